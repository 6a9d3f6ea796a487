/*
 * Turns an NFC-e's XML text into a TZarpelKovaNotaParseada by looking up elements by name, without
 * regard to letter case, depth first. ParsearNota loads the text through the document layer and
 * finds infNFe. It then reads ide, ICMSTot, protNFe, each det and each pag/detPag with BuscarNo,
 * TextoNo and ValorNo, which give empty text or 0 when a node is absent. Only a missing infNFe or
 * a missing or bad dhEmi stops the parse. LerDataHoraEmissao parses the issue time by hand, and
 * LerImpostosItem takes an item's ICMS from the first group in GruposIcms with a nonzero vICMS.
 */
#include "pos/nota_xml.h"

#include <cctype>

#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/tamanho_xml.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"

namespace pos {

namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }

// "0" when the text holds no digits at the start.
int LerInteiro(std::string_view s, std::size_t& pos, std::size_t digitos) {
    // Reads exactly `digitos` digits starting at pos and moves pos past each one. It returns -1 as
    // soon as the text ends or a non-digit appears, so callers test for a negative result. For
    // "2024-" with 4 digits it gives 2024 and leaves pos on the '-'.
    int v = 0;
    for (std::size_t i = 0; i < digitos; ++i, ++pos) {
        if (pos >= s.size() || !Digito(s[pos])) return -1;
        v = v * 10 + (s[pos] - '0');
    }
    return v;
}

// The text is trimmed, then parsed. Empty or unparseable text gives 0.0, so an absent element and
// a written "0" read the same.
double Numero(const std::string& texto) {
    double v = 0;
    return plat::TryStrToFloat(plat::Trim(texto), v) ? v : 0.0;
}

}  // namespace

// Built once, on the first call. The order decides which group LerImpostosItem takes when a det
// carries more than one group with a vICMS.
const std::vector<std::string_view>& GruposIcms() {
    static const std::vector<std::string_view> grupos = {
        "ICMS00",    "ICMS02",    "ICMS10",    "ICMS15",    "ICMS20",    "ICMS30",    "ICMS40",
        "ICMS51",    "ICMS53",    "ICMS60",    "ICMS61",    "ICMS70",    "ICMS90",    "ICMSPart",
        "ICMSST",    "ICMSSN101", "ICMSSN102", "ICMSSN201", "ICMSSN202", "ICMSSN500", "ICMSSN900",
    };
    return grupos;
}

std::string DescricaoPagamento(std::string_view codigo) {
    static const std::pair<std::string_view, std::string_view> kNomes[] = {
        {"01", "DINHEIRO"},       {"02", "CHEQUE"},          {"03", "CREDITO GENERICO"}, {"04", "DEBITO GENERICO"},
        {"05", "Credito Loja"},   {"10", "Vale Alimentacao"}, {"11", "Vale Refeicao"},    {"12", "Vale Presente"},
        {"13", "Vale Combustivel"}, {"15", "Boleto"},         {"17", "PIX"},              {"18", "CarteiraDigital"},
    };
    // The match is exact and case-sensitive, so "1" or " 01" fall through to "Outros".
    for (const auto& [c, nome] : kNomes)
        if (c == codigo) return std::string(nome);
    return "Outros";
}

// The fields have fixed widths: a 4-digit year and 2-digit month, day, hour and minute. Seconds, a
// fraction and an offset are optional, in that order, and each is validated only when present.
bool LerDataHoraEmissao(std::string_view texto, plat::TDateTime& out) {
    const std::string t = plat::Trim(texto);
    std::size_t p = 0;
    const int ano = LerInteiro(t, p, 4);
    if (ano < 0 || p >= t.size() || t[p++] != '-') return false;
    const int mes = LerInteiro(t, p, 2);
    if (mes < 0 || p >= t.size() || t[p++] != '-') return false;
    const int dia = LerInteiro(t, p, 2);
    // The 'T' is tested without advancing, hence the separate ++p after the check.
    if (dia < 0 || p >= t.size() || (t[p] != 'T' && t[p] != 't')) return false;
    ++p;
    const int hora = LerInteiro(t, p, 2);
    if (hora < 0 || p >= t.size() || t[p++] != ':') return false;
    const int minuto = LerInteiro(t, p, 2);
    if (minuto < 0) return false;
    int segundo = 0, ms = 0;
    // Without a ':' after the minutes, seconds and milliseconds stay 0.
    if (p < t.size() && t[p] == ':') {
        ++p;
        segundo = LerInteiro(t, p, 2);
        if (segundo < 0) return false;
        if (p < t.size() && t[p] == '.') {
            ++p;
            int casas = 0;
            while (p < t.size() && Digito(t[p])) {
                // Only the first three fraction digits count; later ones are consumed and dropped.
                // Fewer digits are scaled up below, so ".5" gives 5 and then 500, and ".1234"
                // gives 123.
                if (casas < 3) ms = ms * 10 + (t[p] - '0');
                ++casas;
                ++p;
            }
            // A '.' with no digit after it rejects the whole text.
            if (casas == 0) return false;
            for (; casas < 3; ++casas) ms *= 10;
        }
    }
    // the offset says where the wall time was read; it is checked and not applied
    if (p < t.size()) {
        if (t[p] == 'Z' || t[p] == 'z') {
            ++p;
        } else if (t[p] == '+' || t[p] == '-') {
            ++p;
            const int oh = LerInteiro(t, p, 2);
            // The offset hour must be 0 to 14 and be followed by ':' and two digits. The minutes
            // are read only to validate them, and their value is discarded.
            if (oh < 0 || oh > 14 || p >= t.size() || t[p++] != ':' || LerInteiro(t, p, 2) < 0) return false;
        } else {
            return false;
        }
    }
    // Any character left after the offset, such as trailing text, rejects the whole text.
    if (p != t.size()) return false;
    // Month, day and clock ranges are not checked above; the result of plat::TryEncodeDateTime
    // decides them.
    return plat::TryEncodeDateTime(ano, mes, dia, hora, minuto, segundo, ms, out);
}

std::string NumeroCupomDoPedido(std::string_view infCpl) {
    const std::size_t pedido = infCpl.find("Pedido");
    if (pedido == std::string_view::npos) return "0";
    std::string numero;
    // The scan starts at the "P" of the first "Pedido", so the first run of digits after it is
    // taken, whatever lies between. "Pedido nº 0452 x" gives "0452", with the leading zero kept.
    for (std::size_t i = pedido; i < infCpl.size(); ++i) {
        if (Digito(infCpl[i]))
            numero += infCpl[i];
        else if (!numero.empty())
            break;
    }
    return numero.empty() ? "0" : numero;
}

// Preorder search: the node is tested before its children, so BuscarNo(infNFe, "infNFe") returns
// infNFe itself. A null node gives null, which lets calls be chained without checks.
TIbiraXmlNode* BuscarNo(TIbiraXmlNode* no, std::string_view nome) {
    if (!no) return nullptr;
    if (no->NodeType() == TIbiraXmlNodeType::ntElement && plat::SameText(no->Name(), nome)) return no;
    for (TIbiraXmlNode* filho : no->Childrens())
        if (TIbiraXmlNode* achado = BuscarNo(filho, nome)) return achado;
    return nullptr;
}

void ListarNos(TIbiraXmlNode* no, std::string_view nome, TIbiraXmlNodeArray& lista) {
    if (!no) return;
    // Matching does not stop the descent, so nested elements with the same name are listed too.
    // The list is appended to and never cleared.
    if (no->NodeType() == TIbiraXmlNodeType::ntElement && plat::SameText(no->Name(), nome)) lista.push_back(no);
    for (TIbiraXmlNode* filho : no->Childrens()) ListarNos(filho, nome, lista);
}

std::string TextoNo(TIbiraXmlNode* no, std::string_view nome) {
    TIbiraXmlNode* achado = BuscarNo(no, nome);
    return achado ? achado->Content() : std::string();
}

double ValorNo(TIbiraXmlNode* no, std::string_view nome) { return Numero(TextoNo(no, nome)); }

void LerImpostosItem(TIbiraXmlNode* det, TZarpelKovaNotaItem& item) {
    // When det has no imposto, the inner null makes the outer call return null, so the function
    // ends here.
    TIbiraXmlNode* icms = BuscarNo(BuscarNo(det, "imposto"), "ICMS");
    if (!icms) return;
    for (std::string_view nome : GruposIcms()) {
        TIbiraXmlNode* grupo = BuscarNo(icms, nome);
        if (!grupo) continue;
        const double valor = ValorNo(grupo, "vICMS");
        // A group with a missing or zero vICMS is passed over. An item whose groups all hold 0
        // keeps the struct's defaults.
        if (valor == 0) continue;
        // All four fields come from one and the same group.
        item.ValorIcms = valor;
        item.BaseCalculoIcms = ValorNo(grupo, "vBC");
        item.ValorIcmsDesonerado = ValorNo(grupo, "vICMSDeson");
        item.MotivoIcmsDesonerado = TextoNo(grupo, "motDesICMS");
        return;
    }
}

std::unique_ptr<TZarpelKovaNotaParseada> ParsearNota(std::string_view xml) {
    TIbiraXmlDocument documento;
    // the note's document as every entry reads it (what follows it never changes how it reads);
    // raises on text that is not one well-formed document
    documento.LoadFromXml(nfe::xml::TextoUtf8DoDocumento(xml));
    TIbiraXmlNode* raiz = documento.Root();
    // infNFe is searched anywhere below the root, so it need not be the root's direct child.
    TIbiraXmlNode* infNFe = BuscarNo(raiz, "infNFe");
    if (!infNFe) throw plat::Exception("XML da NFC-e sem o grupo infNFe.");
    // ide may be null; every TextoNo on it then gives empty text.
    TIbiraXmlNode* ide = BuscarNo(infNFe, "ide");

    auto nota = std::make_unique<TZarpelKovaNotaParseada>();
    if (TIbiraXmlAttribute* id = infNFe->Attributes().Items("Id")) {
        std::string chave = id->Content();
        const auto nfe = chave.find("NFe");
        // Only the first "NFe" is erased, wherever it sits: an Id of "NFe" followed by digits
        // leaves just the digits. Without an Id attribute the key stays empty.
        if (nfe != std::string::npos) chave.erase(nfe, 3);
        nota->ChaveEletronica = chave;
    }
    nota->NumeroSerie = TextoNo(ide, "serie");
    nota->NumeroNota = plat::StrToInt64Def(TextoNo(ide, "nNF"), 0);
    const std::string dhEmi = TextoNo(ide, "dhEmi");
    // dhEmi is the only ide value whose absence raises. It is tested before the conversion, so a
    // missing value and an invalid one get different messages.
    if (dhEmi.empty()) throw plat::Exception("XML da NFC-e sem a data de emissão (dhEmi).");
    if (!LerDataHoraEmissao(dhEmi, nota->DataEmissao))
        throw plat::Exception("Data de emissão inválida no XML da NFC-e: " + dhEmi);
    nota->NumeroCupom = NumeroCupomDoPedido(TextoNo(infNFe, "infCpl"));

    // Without ICMSTot, all four totals below are 0.
    TIbiraXmlNode* total = BuscarNo(infNFe, "ICMSTot");
    nota->ValorProdutos = ValorNo(total, "vProd");
    nota->ValorTotalNota = ValorNo(total, "vNF");
    nota->ValorDescontoTotal = ValorNo(total, "vDesc");
    nota->ValorTotalIcms = ValorNo(total, "vICMS");
    // protNFe is searched from the root, not from infNFe; without it, Protocolo stays empty.
    nota->Protocolo = TextoNo(BuscarNo(raiz, "protNFe"), "nProt");

    TIbiraXmlNodeArray dets;
    // Items keep the document order of the det elements.
    ListarNos(infNFe, "det", dets);
    for (TIbiraXmlNode* det : dets) {
        TIbiraXmlNode* prod = BuscarNo(det, "prod");
        TZarpelKovaNotaItem item;
        // A missing or non-numeric nItem leaves 0.
        if (TIbiraXmlAttribute* n = det->Attributes().Items("nItem")) item.NumeroItem = plat::StrToIntDef(n->Content(), 0);
        item.CodigoProduto = plat::StrToInt64Def(TextoNo(prod, "cProd"), 0);
        // The text is kept alongside its parsed number, so the quantity can be shown exactly as
        // the note writes it.
        item.QuantidadeTexto = TextoNo(prod, "qCom");
        item.Quantidade = Numero(item.QuantidadeTexto);
        item.ValorUnitario = ValorNo(prod, "vUnCom");
        item.ValorDesconto = ValorNo(prod, "vDesc");
        LerImpostosItem(det, item);
        nota->Itens.push_back(std::move(item));
    }

    // Without pag, ValorTroco is 0 and Pagamentos stays empty.
    TIbiraXmlNode* pag = BuscarNo(infNFe, "pag");
    nota->ValorTroco = ValorNo(pag, "vTroco");
    TIbiraXmlNodeArray detPags;
    ListarNos(pag, "detPag", detPags);
    for (TIbiraXmlNode* detPag : detPags) {
        TZarpelKovaNotaPagamento p;
        p.CodigoPagamento = TextoNo(detPag, "tPag");
        p.TipoPagamento = DescricaoPagamento(p.CodigoPagamento);
        p.Valor = ValorNo(detPag, "vPag");
        nota->Pagamentos.push_back(std::move(p));
    }
    return nota;
}

std::string LerArquivoXml(std::string_view path) { return nfe::xml::BytesDoArquivoXmlSeHouver(plat::Trim(path)); }

}  // namespace pos
