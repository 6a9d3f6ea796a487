/*
 * Builds XML as a plain string, tag by tag, in ArquivoFormatoXML. When LayoutArquivoTXT has lines,
 * it also fills a flat text in ArquivoFormatoTXT. wGrupo opens and closes groups, keeps TagNivel
 * (the path of open groups that alerts quote) and moves the indentation level, which is held in
 * the options. wCampo formats a field, records its alerts and writes the element. gtNivel appends
 * a group's layout lines, gtCampo fills one placeholder within them, and gtAjustarRegistros,
 * called once everything is written, drops the lines left untouched and strips what is left over.
 * SalvarArquivo writes one of the two texts.
 */
#include "nfe/xml/gerador.h"

#include <algorithm>
#include <iterator>
#include <regex>

#include "nfe/exception.h"
#include "nfe/model/dfe_util.h"
#include "nfe/xml/campo.h"
#include "nfe/xml/xml_text.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// "|a|b|" lists: does the tag (without "/" and attributes) begin with a listed name?
bool Listada(std::string_view lista, std::string_view tag) {
    // A closing tag is matched against the same list as its opening tag.
    if (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
    // The match is a prefix match, so "|det|" also catches "detExport" and "det nItem=...". Empty
    // names from a leading or trailing "|" are skipped because they would match every tag.
    for (const auto& nome : plat::Split(lista, '|'))
        if (!nome.empty() && plat::StartsWith(tag, nome)) return true;
    return false;
}

// Layout lines carry "|NAME" followed by these two bytes where a field goes. gtCampo replaces
// them, and gtAjustarRegistros clears those never filled.
constexpr std::string_view kMarcaCampo = "\xC2\xA8";  // the placeholder end mark of a layout line

}  // namespace

// With indentation on, each line gets nivel × TamanhoIdentacao blanks and a CR LF ending. For
// example, level 2 and size 3 give 6 blanks, and a negative level gives none. With indentation
// off, the level is ignored and nothing separates the tags.
void TGerador::Escrever(const std::string& linha, int nivel) {
    if (opcoes_.IdentarXML()) {
        ArquivoFormatoXML += std::string(static_cast<std::size_t>(std::max(0, nivel * opcoes_.TamanhoIdentacao())), ' ');
        ArquivoFormatoXML += linha + "\r\n";
    } else {
        ArquivoFormatoXML += linha;
    }
}

void TGerador::wGrupo(std::string_view tagIn, std::string_view id, bool identar) {
    const bool fecha = !tagIn.empty() && tagIn.front() == '/';
    // The prefix goes after the "/" of a closing tag: "/NFe" with Prefixo "n:" becomes "/n:NFe".
    const std::string tag = fecha ? "/" + Prefixo + std::string(tagIn.substr(1)) : Prefixo + std::string(tagIn);

    // IDNivel changes on closing tags too, and becomes empty when no id is given.
    IDNivel = plat::UpperAscii(id);
    if (!LayoutArquivoTXT.empty()) {
        gtNivel(id);
        // Every name="value" attribute in the tag text becomes a flat-text field of the group. The
        // regex is static, so it is compiled only once.
        static const std::regex atributo(R"re(([A-Za-z_:][-\w:.]*)\s*=\s*"([^"]*)")re");
        for (std::sregex_iterator it(tag.begin(), tag.end(), atributo), fim; it != fim; ++it)
            gtCampo((*it)[1].str(), (*it)[2].str());
    }

    if (!Listada(IgnorarTagNivel, tag)) {
        if (!fecha) {
            // The opening text goes in whole, attributes included.
            TagNivel += "<" + tag + ">";
        } else {
            const std::string nome = tag.substr(1);
            // A "det" group is cut at its first "<det", together with everything opened after it,
            // because its opening may carry attributes that the exact search for "<det>" would not
            // match.
            if (plat::StartsWith(nome, "det")) {
                const auto p = TagNivel.find("<det");
                if (p != std::string::npos) TagNivel.resize(p);
            } else {
                const auto p = TagNivel.find("<" + nome + ">");
                if (p != std::string::npos) TagNivel.erase(p, nome.size() + 2);
            }
        }
    }

    int nivel = opcoes_.NivelIdentacao();
    // A closing tag lowers the level before it is written, so it lines up with its opening tag.
    // For example, at level 1, "NFe" is written at 1 and the level becomes 2, then "/NFe" brings
    // it back to 1 and is written at 1.
    if (fecha && identar) opcoes_.NivelIdentacao(--nivel);
    // Listed tags are drawn one level to the left, but the stored level moves as for any other
    // tag.
    const int escrito = Listada(IgnorarTagIdentacao, tag) ? nivel - 1 : nivel;
    Escrever("<" + tag + ">", escrito);
    if (!fecha && identar) opcoes_.NivelIdentacao(nivel + 1);
}

void TGerador::wAlerta(std::string_view id, std::string_view tag, std::string_view descricao, std::string_view alerta) {
    // Empty or blank messages are dropped, which lets callers pass MensagemCampo's result
    // unchecked.
    if (plat::Trim(alerta).empty()) return;
    const std::string formato = plat::ReplaceAll(opcoes_.FormatoAlerta(), "%TAGNIVEL%", TagNivel);
    ListaDeAlertas.push_back(nfe::xml::FormatarAlerta(formato, id, tag, descricao, alerta));
}

void TGerador::wCampo(TIbiraTipoCampo tipo, std::string_view idIn, std::string_view tagIn, int min, int max,
                      int ocorrencias, const TIbiraVariant& valor, std::string_view descricao, bool parseTextoXml,
                      std::string_view atributoIn) {
    // A negative occurrence count skips the field entirely, alerts included.
    if (ocorrencias < 0) return;
    const std::string id = plat::Trim(idIn);
    const std::string tag = Prefixo + plat::Trim(tagIn);
    const std::string atributo = plat::Trim(atributoIn);
    const auto campo =
        nfe::xml::FormatarCampo(tipo, min, max, ocorrencias, valor, opcoes_.DecimalChar(), opcoes_.SuprimirDecimais());
    if (campo.naoNumerico) wAlerta(id, tag, descricao, "Conteúdo inválido");
    wAlerta(id, tag, descricao, nfe::xml::MensagemCampo(campo, ocorrencias, valor));
    // In validation-only mode, the alerts are kept and nothing is written.
    if (opcoes_.SomenteValidar()) return;

    const std::string attr = atributo.empty() ? std::string() : " " + atributo;
    const int nivel = opcoes_.NivelIdentacao();
    if (campo.vazio) {
        // An empty field is written only when exactly one occurrence is required. Any other count
        // omits it.
        if (ocorrencias != 1) return;
        const std::string a = opcoes_.IdentarXML() ? std::string() : attr;
        Escrever(opcoes_.TagVaziaNoFormatoResumido() ? "<" + tag + a + "/>" : "<" + tag + a + "></" + tag + ">", nivel);
        return;
    }
    const std::string conteudo =
        parseTextoXml ? FiltrarTextoXml(campo.texto, opcoes_.RetirarAcentos(), opcoes_.RetirarEspacos(),
                                        opcoes_.QuebraLinha())
                      : campo.texto;
    Escrever("<" + tag + attr + ">" + conteudo + "</" + tag + ">", nivel);
    if (!LayoutArquivoTXT.empty()) gtCampo(tag, conteudo);
}

void TGerador::wCampoCNPJCPF(std::string_view id1, std::string_view id2, std::string_view cnpjCpf, bool obrigatorio,
                             bool preencheZeros) {
    // The digit count chooses the field. Zero digits, or more than 11, means CNPJ; 1 to 11 means
    // CPF. For example, "123.456.789-09" has 11 digits and goes to CPF. With zero-filling, 12
    // digits are padded to 14, and an empty required value becomes a CNPJ of zeros.
    std::string v = plat::OnlyDigits(plat::Trim(cnpjCpf));
    std::size_t n = v.size();
    const int oc = obrigatorio ? 1 : 0;
    if (n == 0 || n > 11) {
        if (preencheZeros && (obrigatorio || n > 0) && n != 14) {
            v = plat::ZeroFill(v, 14);
            n = v.size();
        }
        wCampo(TIbiraTipoCampo::tcStr, id1, "CNPJ", 0, 14, oc, v);
        if (n > 0 && !ValidarCNPJ(v)) wAlerta(id1, "CNPJ", "CNPJ", "Conteúdo inválido");
    } else {
        // For example, 9 digits are padded to 11 and written as a CPF.
        if (preencheZeros && n != 11) {
            v = plat::ZeroFill(v, 11);
            n = 11;
        }
        wCampo(TIbiraTipoCampo::tcStr, id2, "CPF", 0, 11, oc, v);
        if (!ValidarCPF(v)) wAlerta(id2, "CPF", "CPF", "Conteúdo inválido");
    }
    // A length still other than 0, 11 or 14 gets one more alert naming both ids. For example, 12
    // digits without zero-filling.
    if (n != 0 && n != 11 && n != 14)
        wAlerta(std::string(id1) + "-" + std::string(id2), "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
}

void TGerador::wCampoDocumento(std::string_view id, std::string_view tag, std::string_view numero, int cPais,
                               bool obrigatorio) {
    const bool cnpj = tag == "CNPJ";
    // For any cPais other than 1058 or 0, an empty required element is written and no check runs.
    if (cPais != 1058 && cPais != 0) {
        wCampo(TIbiraTipoCampo::tcStr, id, tag, 0, 0, 1, "");
        return;
    }
    const std::string v = plat::OnlyDigits(numero);
    const int tamanho = cnpj ? 14 : 11;
    const std::string descricao = cnpj ? "CNPJ(MF)" : "CPF";
    // The same value is passed as both minimum and maximum, so only the exact length is accepted.
    wCampo(TIbiraTipoCampo::tcEsp, id, tag, tamanho, tamanho, obrigatorio ? 1 : 0, v, descricao);
    if (!(cnpj ? ValidarCNPJ(v) : ValidarCPF(v))) wAlerta(id, tag, descricao, "Conteúdo inválido");
}

void TGerador::wCampoCNPJ(std::string_view id, std::string_view cnpj, int cPais, bool obrigatorio) {
    wCampoDocumento(id, "CNPJ", cnpj, cPais, obrigatorio);
}

void TGerador::wCampoCPF(std::string_view id, std::string_view cpf, int cPais, bool obrigatorio) {
    wCampoDocumento(id, "CPF", cpf, cPais, obrigatorio);
}

// Replaces linhasNivel_ with every layout line that contains "<ID>" (compared in upper case), and
// appends each one to the flat text followed by a CR.
void TGerador::gtNivel(std::string_view id) {
    const std::string marca = "<" + plat::UpperAscii(id) + ">";
    linhasNivel_.clear();
    for (const auto& linha : LayoutArquivoTXT) {
        if (plat::UpperAscii(linha).find(marca) == std::string::npos) continue;
        linhasNivel_.push_back(linha);
        ArquivoFormatoTXT += linha + "\r";
    }
}

void TGerador::gtCampo(std::string_view tag, std::string_view conteudo) {
    const std::string marca = "|" + plat::UpperAscii(tag) + std::string(kMarcaCampo);
    // only the lines of the current group, which stand at the end of the flat text
    std::size_t inicio = ArquivoFormatoTXT.size();
    // The search starts where the current group's lines begin: each line's length plus its CR is
    // taken back from the end. The min keeps inicio at 0 or above. For example, a text of 100
    // bytes and lines of 10 and 20 give 69.
    for (const auto& l : linhasNivel_) inicio -= std::min(inicio, l.size() + 1);
    const auto p = ArquivoFormatoTXT.find(marca, inicio);
    // Only the first placeholder found is filled, and its leading "|" is kept.
    if (p != std::string::npos) ArquivoFormatoTXT.replace(p, marca.size(), "|" + std::string(conteudo));
}

void TGerador::gtAjustarRegistros(std::string_view id) {
    std::vector<std::string> vazias;
    // Lines that had a placeholder in the layout and are still found unchanged in the text were
    // never filled, and are dropped below.
    for (const auto& l : LayoutArquivoTXT)
        if (l.find(kMarcaCampo) != std::string::npos) vazias.push_back(l);
    std::string saida;
    for (const auto& linha : plat::Split(ArquivoFormatoTXT, '\r')) {
        // Splitting at CR leaves an empty piece after the last line, and that piece is skipped.
        if (linha.empty() || std::find(vazias.begin(), vazias.end(), linha) != vazias.end()) continue;
        std::string l = plat::ReplaceAll(linha, "^ID^", id);
        // A placeholder still unfilled becomes a bare "|", and the group markers "<...>" are then
        // removed.
        static const std::regex resto("\\|[^|]*\xC2\xA8");
        l = std::regex_replace(l, resto, "|");
        static const std::regex marcas("<[^<>]*>");
        l = std::regex_replace(l, marcas, "");
        saida += l + "\r";
    }
    ArquivoFormatoTXT = saida;
}

bool TGerador::SalvarArquivo(const std::string& caminho, bool formatoGravacao) const {
    // The result is true whenever the write returns.
    plat::WriteFileAtomic(caminho, formatoGravacao ? ArquivoFormatoTXT : ArquivoFormatoXML);
    return true;
}
