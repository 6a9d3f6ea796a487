/*
 * Builds the names and paths of note XML files from series, RP and key that are checked to be
 * digits only, and finds a note's XML either in its stored content or in the first of its files
 * that holds more than blanks. The name is checked before it is joined to the company folder.
 * TextoDaNota then decodes what XmlDaNota found, naming the source file in any refusal.
 */
#include "app/services/comum/arquivo_xml.h"

#include "core/configuration.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/tamanho_xml.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace app::servicos {

namespace {

// `tamanho` 0: any number of digits, none included (a blank series or RP is ordinary data and
// leaves its part of the name empty); otherwise exactly that many.
void ExigirDigitos(std::string_view valor, std::string_view oque, std::size_t tamanho = 0) {
    // An empty value passes only when no size is fixed. A key must have exactly 44 digits, so an
    // empty key or a 43-digit key raises.
    if (tamanho == 0 && valor.empty()) return;
    if (plat::IsAllDigits(valor) && (tamanho == 0 || valor.size() == tamanho)) return;
    throw plat::Exception(plat::Format("Nota recusada: %s \"%s\" não serve para nome de arquivo (só dígitos).",
                                       std::string(oque), std::string(valor)));
}

}  // namespace

std::string NomeArquivoXmlNota(std::string_view serie, std::string_view rp, double numero, std::string_view chave) {
    ExigirDigitos(serie, "a série");
    ExigirDigitos(rp, "o RP");
    ExigirDigitos(chave, "a chave", 44);
    // "%.0f" prints the number with no decimals, so 123.0 becomes "123".
    return plat::Format("serie_%s_rp_%s_numero_%.0f_chave_%s-nfe.xml", std::string(serie), std::string(rp), numero,
                        std::string(chave));
}

std::string CaminhoArquivoXmlNota(std::string_view idEmpresa, std::string_view serie, std::string_view rp,
                                  double numero, std::string_view chave) {
    const std::string nome = NomeArquivoXmlNota(serie, rp, numero, chave);
    return TZarpelResources::PathXmlNFCe(idEmpresa) + nome;
}

std::string BytesDoArquivoDaNota(const std::string& caminho) {
    return nfe::xml::BytesDoArquivoXmlSeHouver(plat::NativePath(caminho));
}

TXmlDaNota XmlDaNota(std::string conteudo, std::initializer_list<std::string> arquivos) {
    // Stored content that holds more than blanks is returned untrimmed, with no file name.
    if (!plat::Trim(conteudo).empty()) return {std::move(conteudo), {}};
    for (const std::string& caminho : arquivos) {
        std::string bytes = BytesDoArquivoDaNota(caminho);
        // Files are tried in the order given, and the first one that holds more than blanks wins.
        if (!plat::Trim(bytes).empty()) return {std::move(bytes), plat::NativePath(caminho)};
    }
    return {};
}

std::string TextoDaNota(const TXmlDaNota& lido) {
    return nfe::xml::NomeandoOArquivoXml(lido.arquivo, [&] { return nfe::xml::TextoUtf8DoDocumento(lido.xml); });
}

}  // namespace app::servicos
