/*
 * Reads an NF-e event document into TRetEventoNFe: a processed event, a batch as sent, a batch
 * answer, a bare evento or an NFeDFe wrapper. LerXml parses XmlRetorno and picks a path by the
 * root's local name. LerInfEvento fills InfEvento and then calls LerDetEvento, whose
 * event-specific lists depend on the tpEvento it has just read. LerRetEnvEvento fills the batch
 * answer fields and appends one retEvento per answer through LerRetInfEvento. The file-local
 * helpers turn a named child into text, numbers or date-times, and codes the tables lack become
 * entries in alertas_, which all the methods share.
 */
#include "nfe/reader/ret_env_evento.h"

#include <exception>

#include "nfe/model/layout.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace nfe::evento;
using T = TIbiraTipoCampo;

namespace {

// The first child of that local name, any namespace prefix.
const TIbiraXmlNode* Filho(const TIbiraXmlNode* no, std::string_view nome) {
    // A null parent gives null, so lookups can be chained, as in Filho(Filho(raiz, ...), ...),
    // without checking each step.
    return no ? no->Childrens().FindAnyNs(nome) : nullptr;
}
TIbiraXmlNodeArray Todos(const TIbiraXmlNode* no, std::string_view nome) {
    return no ? no->Childrens().FindAll(nome) : TIbiraXmlNodeArray{};
}
std::string Texto(const TIbiraXmlNode* no, std::string_view nome) {
    return ObterConteudoTag(Filho(no, nome), T::tcStr).AsString();
}
int Inteiro(const TIbiraXmlNode* no, std::string_view nome) {
    // The 64-bit reading is narrowed to int.
    return static_cast<int>(ObterConteudoTag(Filho(no, nome), T::tcInt).AsInt64());
}
double Decimal(const TIbiraXmlNode* no, std::string_view nome, T tipo = T::tcDe2) {
    return ObterConteudoTag(Filho(no, nome), tipo).AsDouble();
}
plat::Currency Fixo(const TIbiraXmlNode* no, std::string_view nome, T tipo = T::tcDe2) {
    // The amount passes through double before it becomes a Currency.
    return plat::Currency::FromDouble(Decimal(no, nome, tipo));
}
plat::TDateTime Data(const TIbiraXmlNode* no, std::string_view nome, T tipo = T::tcDatHor) {
    return ObterConteudoTag(Filho(no, nome), tipo).AsDouble();
}
// A date-time and the UTC offset it was written with.
void DataHora(const TIbiraXmlNode* no, std::string_view nome, plat::TDateTime& valor, std::string& fuso) {
    // The value and its UTC offset come from the same child's text, so both always describe the
    // same written instant.
    valor = Data(no, nome);
    fuso = nfe::leiaute::FusoDoTexto(Texto(no, nome));
}
std::string Atributo(const TIbiraXmlNode* no, std::string_view nome) {
    return no ? ObterConteudoAtributo(no->Attributes()[nome]) : std::string();
}
// The CNPJ child's text, or the CPF child's when that is blank.
std::string CnpjCpf(const TIbiraXmlNode* no, std::string_view cnpj = "CNPJ", std::string_view cpf = "CPF") {
    const std::string v = Texto(no, cnpj);
    // Only a CNPJ that is blank after trimming falls back to the CPF; a non-blank CNPJ is returned
    // untrimmed. For example, a CNPJ of "  " returns the CPF child's text.
    return plat::Trim(v).empty() ? Texto(no, cpf) : v;
}

// Reads a coded child through a lookup reading; a code the table lacks is kept as read,
// with an alert. With `seNaoVazio` an empty text leaves the member as it was.
template <class E>
void Codigo(std::vector<std::string>& alertas, nfe::TCodigo<E>& membro, const TIbiraXmlNode* no, std::string_view nome,
            E (*ler)(bool&, std::string_view), bool seNaoVazio = false) {
    const std::string texto = Texto(no, nome);
    // Keeps a value already present when the optional tag is absent.
    if (seNaoVazio && texto.empty()) return;
    bool ok = false;
    const E valor = ler(ok, texto);
    // An empty text without seNaoVazio still assigns whatever the lookup gives for "", and adds no
    // alert.
    if (ok || texto.empty()) {
        membro = valor;
        return;
    }
    // Stores the lookup's fallback value together with the original text, so the unknown code
    // survives a later write.
    membro.Definir(static_cast<int>(valor), texto);
    alertas.push_back(std::string(nome) + ": código desconhecido, mantido como lido [" + texto + "]");
}

}  // namespace

bool TRetEventoNFe::LerXml() {
    // Only the error is reset here; alerts and lists keep growing if the object is reused.
    erro_.clear();
    if (XmlRetorno.empty()) {
        erro_ = "Retorno vazio.";
        return false;
    }
    try {
        TIbiraXmlDocument doc;
        doc.LoadFromXml(XmlRetorno);
        const TIbiraXmlNode* raiz = doc.Root();
        // A document with no root element reads as success and leaves everything untouched.
        if (!raiz) return true;
        const std::string nome = raiz->LocalName();
        if (nome == "procEventoNFe" || nome == "envEvento") {
            versao = Atributo(raiz, "versao");
            const TIbiraXmlNode* evento = Filho(raiz, "evento");
            if (!evento) throw plat::Exception("Elemento evento não encontrado em " + nome + ".");
            LerInfEvento(Filho(evento, "infEvento"));
            // The same root is read again as a batch answer, so answer fields and retEvento
            // children found beside the event are also taken. Its versao attribute is written once
            // more, with the same value.
            LerRetEnvEvento(raiz);
        }
        if (nome == "NFeDFe") {
            // NFeDFe carries a procEventoNFe that itself holds a procEventoNFe, and the event and
            // its version are read from the inner one.
            const TIbiraXmlNode* proc = Filho(Filho(raiz, "procEventoNFe"), "procEventoNFe");
            if (!proc) throw plat::Exception("Elemento procEventoNFe não encontrado em NFeDFe.");
            versao = Atributo(proc, "versao");
            const TIbiraXmlNode* evento = Filho(proc, "evento");
            if (!evento) throw plat::Exception("Elemento evento não encontrado em procEventoNFe.");
            LerInfEvento(Filho(evento, "infEvento"));
            // Passes the wrapper rather than proc, so LerRetEnvEvento keeps the event's version
            // when the wrapper has none.
            LerRetEnvEvento(raiz);
        }
        if (nome == "retEnvEvento") LerRetEnvEvento(raiz);
        if (nome == "evento") LerInfEvento(Filho(raiz, "infEvento"));
        // Uses Find rather than FindAnyNs, and only a Signature directly under the root is read.
        LerSignature(raiz->Childrens().Find("Signature"), signature);
        return true;
    } catch (const std::exception& e) {
        // Any std::exception, whether a parse failure, an exact code reading or a conversion, ends
        // the read. Members filled before the failure keep their values.
        erro_ = e.what();
        return false;
    }
}

void TRetEventoNFe::LerInfEvento(const TIbiraXmlNode* no) {
    if (!no) return;
    TInfEvento& ev = InfEvento;
    ev.id = Atributo(no, "Id");
    // cOrgao is set through a call rather than an assignment.
    ev.cOrgao(Inteiro(no, "cOrgao"));
    Codigo(alertas_, ev.tpAmb, no, "tpAmb", StrToTpAmb);
    ev.CNPJ = CnpjCpf(no);
    ev.chNFe = Texto(no, "chNFe");
    DataHora(no, "dhEvento", ev.dhEvento, ev.dhEventoFuso);
    // tpEvento must be read before detEvento, because LerDetEvento chooses its event-specific
    // groups from InfEvento.tpEvento.
    Codigo(alertas_, ev.tpEvento, no, "tpEvento", StrToTpEventoNFe);
    ev.nSeqEvento = Inteiro(no, "nSeqEvento");
    ev.versaoEvento = Texto(no, "verEvento");
    LerDetEvento(Filho(no, "detEvento"));
}

void TRetEventoNFe::LerDetEvento(const TIbiraXmlNode* no) {
    if (!no) return;
    TDetEvento& det = InfEvento.detEvento;
    det.versao = Atributo(no, "versao");
    det.descEvento = Texto(no, "descEvento");
    det.xCorrecao = Texto(no, "xCorrecao");
    // xCondUso is also set through a call.
    det.xCondUso(Texto(no, "xCondUso"));
    det.nProt = Texto(no, "nProt");
    det.xJust = Texto(no, "xJust");
    det.cOrgaoAutor = Inteiro(no, "cOrgaoAutor");
    // The optional codes pass seNaoVazio, so an absent tag leaves the member as it was instead of
    // resetting it to the lookup's value for "".
    Codigo(alertas_, det.tpAutor, no, "tpAutor", StrToTpAutor, true);
    det.verAplic = Texto(no, "verAplic");
    DataHora(no, "dhEmi", det.dhEmi, det.dhEmiFuso);
    Codigo(alertas_, det.tpNF, no, "tpNF", StrToTpNF, true);
    det.IE = Texto(no, "IE");
    DataHora(no, "dhEntrega", det.dhEntrega, det.dhEntregaFuso);
    det.nDoc = Texto(no, "nDoc");
    det.xNome = Texto(no, "xNome");
    det.latGPS = Decimal(no, "latGPS", T::tcDe6);
    det.longGPS = Decimal(no, "longGPS", T::tcDe6);
    det.hashComprovante = Texto(no, "hashComprovante");
    DataHora(no, "dhHashComprovante", det.dhHashComprovante, det.dhHashComprovanteFuso);
    det.nProtEvento = Texto(no, "nProtEvento");
    det.idPedidoCancelado = Texto(no, "idPedidoCancelado");
    Codigo(alertas_, det.tpAutorizacao, no, "tpAutorizacao", StrToTpAutorizacao, true);
    DataHora(no, "dhTentativaEntrega", det.dhTentativaEntrega, det.dhTentativaEntregaFuso);
    det.nTentativa = Inteiro(no, "nTentativa");
    Codigo(alertas_, det.tpMotivo, no, "tpMotivo", StrToTpMotivo);
    det.xJustMotivo = Texto(no, "xJustMotivo");
    det.hashTentativaEntrega = Texto(no, "hashTentativaEntrega");
    DataHora(no, "dhHashTentativaEntrega", det.dhHashTentativaEntrega, det.dhHashTentativaEntregaFuso);

    // vNF, vICMS and vST are read from inside dest but stored on det itself.
    if (const TIbiraXmlNode* dest = Filho(no, "dest")) {
        det.dest.UF = Texto(dest, "UF");
        det.dest.CNPJCPF = CnpjCpf(dest);
        det.dest.idEstrangeiro = Texto(dest, "idEstrangeiro");
        det.dest.IE = Texto(dest, "IE");
        det.vNF = Fixo(dest, "vNF");
        det.vICMS = Fixo(dest, "vICMS");
        det.vST = Fixo(dest, "vST");
    }
    // Only the first autXML child is read, so at most one entry is added per call.
    if (const TIbiraXmlNode* aut = Filho(no, "autXML")) det.autXML.New().CNPJCPF = CnpjCpf(aut);
    for (const TIbiraXmlNode* el : Todos(no, "itemPedido")) {
        auto& item = det.itemPedido.New();
        item.numItem = Inteiro(el, "numItem");
        // The quantity is read with four decimals and stored as a Currency.
        item.qtdeItem = Fixo(el, "qtdeItem", T::tcDe4);
    }
    for (const TIbiraXmlNode* el : Todos(no, "detPag")) {
        auto& pag = det.detPag.New();
        pag.indPag = StrToIndPag(Texto(el, "indPag"));  // exact: an unknown indicator fails the reading
        Codigo(alertas_, pag.tPag, el, "tPag", StrToTPag, true);
        pag.xPag = Texto(el, "xPag");
        pag.vPag = Fixo(el, "vPag");
        pag.dPag = Data(el, "dPag", T::tcDat);
        pag.CNPJPag = Texto(el, "CNPJPag");
        pag.UFPag = Texto(el, "UFPag");
        pag.CNPJIF = Texto(el, "CNPJIF");
        Codigo(alertas_, pag.tBand, el, "tBand", StrToTBand, true);
        pag.cAut = Texto(el, "cAut");
        pag.CNPJReceb = Texto(el, "CNPJReceb");
        pag.UFReceb = Texto(el, "UFReceb");
    }

    // The lists of the tax-reform events number their items by position.
    const auto itens = [&](std::string_view nome, auto& lista, auto&& ler) {
        // nItem comes from the element's position, counting from 1, and not from the XML. Three
        // gCredito elements, for example, get 1, 2 and 3.
        int n = 0;
        for (const TIbiraXmlNode* el : Todos(no, nome)) {
            auto& item = lista.New();
            item.nItem = ++n;
            ler(el, item);
        }
    };
    // A list whose items carry IBS and CBS amounts and a stock group of a quantity (four
    // decimals) and its unit; `mais` reads what an item has beyond that.
    const auto nada = [](const TIbiraXmlNode*, const TIbiraXmlNode*, auto&) {};
    // Each group type names its quantity and unit fields differently, so they arrive as pointers
    // to members. The `mais` callback receives the item element and its gControleEstoque child for
    // any extra fields.
    const auto estoque = [&](std::string_view nome, auto& lista, std::string_view quantidade, std::string_view unidade,
                             auto membroQuantidade, auto membroUnidade, auto&& mais) {
        itens(nome, lista, [&](const TIbiraXmlNode* el, auto& item) {
            item.vIBS = Decimal(el, "vIBS");
            item.vCBS = Decimal(el, "vCBS");
            // g may be null when the item has no gControleEstoque; Filho then returns null for
            // every child looked up under it.
            const TIbiraXmlNode* g = Filho(el, "gControleEstoque");
            item.gControleEstoque.*membroQuantidade = Decimal(g, quantidade, T::tcDe4);
            item.gControleEstoque.*membroUnidade = Texto(g, unidade);
            mais(el, g, item);
        });
    };
    using E = TIbiraTipoEvento;
    // A tpEvento outside these cases reads no event-specific group.
    switch (InfEvento.tpEvento.Valor()) {
        case E::teCancSubst:
            det.chNFeRef = Texto(no, "chNFeRef");
            break;
        case E::teCancGenerico:
            det.tpEventoAut = Texto(no, "tpEventoAut");
            det.nProtEvento = Texto(no, "nProtEvento");
            break;
        case E::teImporALCZFM:
            estoque("gConsumo", det.gConsumoZFM, "qtde", "unidade", &TgControleEstoqueZFM::qtde,
                    &TgControleEstoqueZFM::unidade, nada);
            break;
        case E::tePerecPerdaRouboFurtoTranspContratFornec:
            estoque("gPerecimento", det.gPerecimentoForn, "qPerecimento", "uPerecimento",
                    &TgControleEstoquePerecimentoForn::qPerecimento, &TgControleEstoquePerecimentoForn::uPerecimento,
                    [](const TIbiraXmlNode*, const TIbiraXmlNode* g, auto& item) {
                        // This variant also carries IBS and CBS amounts inside gControleEstoque,
                        // besides those at the item level.
                        item.gControleEstoque.vIBS = Decimal(g, "vIBS");
                        item.gControleEstoque.vCBS = Decimal(g, "vCBS");
                    });
            break;
        case E::teFornecNaoRealizPagAntec:
            estoque("gItemNaoFornecido", det.gItemNaoFornecido, "qNaoFornecida", "uNaoFornecida",
                    &TgControleEstoqueItemNaoFornecido::qNaoFornecida, &TgControleEstoqueItemNaoFornecido::uNaoFornecida, nada);
            break;
        case E::teSolicApropCredPres:
            itens("gCredPresOper", det.gCredPres, [&](const TIbiraXmlNode* el, auto& item) {
                item.vBCCredPres = Decimal(el, "vBCCredPres");
                item.cCredPres = StrToCCredPres(Texto(el, "cCredPres"));  // exact: an unknown code fails
                // The IBS and CBS groups are independent and each is optional; a missing one
                // leaves its member untouched.
                for (auto [nome, grupo] : {std::pair{"gIBSCredPres", &item.gIBSCredPres}, std::pair{"gCBSCredPres", &item.gCBSCredPres}})
                    if (const TIbiraXmlNode* g = Filho(el, nome)) {
                        grupo->pCredPres = Decimal(g, "pCredPres");
                        grupo->vCredPres = Decimal(g, "vCredPres");
                    }
            });
            break;
        case E::teDestItemConsPessoal:
            estoque("gConsumo", det.gConsumo, "qConsumo", "uConsumo", &TgControleEstoque::qConsumo, &TgControleEstoque::uConsumo,
                    [](const TIbiraXmlNode* el, const TIbiraXmlNode*, auto& item) {
                        if (const TIbiraXmlNode* ref = Filho(el, "DFeReferenciado")) {
                            item.DFeReferenciado.nItem = Inteiro(ref, "nItem");
                            item.DFeReferenciado.chaveAcesso = Texto(ref, "chaveAcesso");
                        }
                    });
            break;
        case E::tePerecPerdaRouboFurtoTranspContratAqu:
            estoque("gPerecimento", det.gPerecimento, "qPerecimento", "uPerecimento",
                    &TgControleEstoquePerecimento::qPerecimento, &TgControleEstoquePerecimento::uPerecimento, nada);
            break;
        case E::teAceiteDebitoApuracaoNotaCredito:
        case E::teManifPedTransfCredIBSSucessao:
        case E::teManifPedTransfCredCBSSucessao:
            det.indAceitacao = StrToIndAceitacao(Texto(no, "indAceitacao"));  // "0" or "1", else the reading fails
            break;
        case E::teImobilizacaoItem:
            estoque("gImobilizacao", det.gImobilizacao, "qImobilizado", "uImobilizado",
                    &TgControleEstoqueImobilizacao::qImobilizado, &TgControleEstoqueImobilizacao::uImobilizado, nada);
            break;
        case E::teSolicApropCredCombustivel:
            estoque("gConsumoComb", det.gConsumoComb, "qComb", "uComb", &TgControleEstoqueComb::qComb,
                    &TgControleEstoqueComb::uComb, nada);
            break;
        case E::teSolicApropCredBensServicos:
            itens("gCredito", det.gCredito, [&](const TIbiraXmlNode* el, auto& item) {
                item.vCredIBS = Decimal(el, "vCredIBS");
                item.vCredCBS = Decimal(el, "vCredCBS");
            });
            break;
        case E::teAtualizacaoDataPrevisaoEntrega:
            // A date without a time (tcDat), unlike the date-times above.
            det.dPrevEntrega = Data(no, "dPrevEntrega", T::tcDat);
            break;
        default:
            break;
    }
}

void TRetEventoNFe::LerRetEnvEvento(const TIbiraXmlNode* no) {
    if (!no) return;
    // an NFeDFe wrapper has no version of its own: the event's stays
    if (const std::string v = Atributo(no, "versao"); !v.empty() || no->LocalName() != "NFeDFe") versao = v;
    // Read as a 64-bit integer, matching the int64_t member.
    idLote = ObterConteudoTag(Filho(no, "idLote"), T::tcInt64).AsInt64();
    if (const std::string amb = Texto(no, "tpAmb"); !amb.empty()) {
        bool ok = false;
        // tpAmb is a plain enumeration with no place for the text as read, so an unknown code
        // keeps the lookup's value and only the alert records the text.
        tpAmb = StrToTpAmb(ok, amb);
        if (!ok) alertas_.push_back("tpAmb: código desconhecido [" + amb + "]");
    }
    verAplic = Texto(no, "verAplic");
    cOrgao = Inteiro(no, "cOrgao");
    cStat = Inteiro(no, "cStat");
    xMotivo = Texto(no, "xMotivo");
    // One answer entry is added for each retEvento, in document order; a retEvento without
    // infEvento adds nothing.
    for (const TIbiraXmlNode* ret : Todos(no, "retEvento")) LerRetInfEvento(Filho(ret, "infEvento"));
}

void TRetEventoNFe::LerRetInfEvento(const TIbiraXmlNode* no) {
    if (!no) return;
    // A new entry is appended only once infEvento is known to exist.
    TRetInfEvento& r = retEvento.New().RetInfEvento;
    // as the authority wrote it, standing on its own with the namespaces it uses
    r.XML = nfe::xml::TextoDoElemento(XmlRetorno, no->XmlNode(), nfe::xml::TNamespaces::Usados);
    r.Id = Atributo(no, "Id");
    Codigo(alertas_, r.tpAmb, no, "tpAmb", StrToTpAmb);
    r.verAplic = Texto(no, "verAplic");
    r.cOrgao = Inteiro(no, "cOrgao");
    r.cStat = Inteiro(no, "cStat");
    r.xMotivo = Texto(no, "xMotivo");
    r.chNFe = Texto(no, "chNFe");
    Codigo(alertas_, r.tpEvento, no, "tpEvento", StrToTpEventoNFe);
    r.xEvento = Texto(no, "xEvento");
    r.nSeqEvento = Inteiro(no, "nSeqEvento");
    // Same fallback as CNPJ/CPF, with the Dest tag names.
    r.CNPJDest = CnpjCpf(no, "CNPJDest", "CPFDest");
    r.emailDest = Texto(no, "emailDest");
    r.cOrgaoAutor = Inteiro(no, "cOrgaoAutor");
    DataHora(no, "dhRegEvento", r.dhRegEvento, r.dhRegEventoFuso);
    r.nProt = Texto(no, "nProt");
    // Each chNFePend is appended in order.
    for (const TIbiraXmlNode* pend : Todos(no, "chNFePend")) r.chNFePend.New().ChavePend = ObterConteudoTag(pend, T::tcStr).AsString();
}
