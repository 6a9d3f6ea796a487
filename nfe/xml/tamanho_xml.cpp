/*
 * Words the size refusals and reads XML files under the one limit. TamanhoEOLimite states a size
 * against kTamanhoMaximoXml in Brazilian number format. ErroDeTamanho and BytesDoArquivoXml each
 * put their own opening before it.
 */
#include "nfe/xml/tamanho_xml.h"

#include "nfe/xml/xml_exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace nfe::xml {

namespace {

// "XML tem 7,2 MB (7.549.747 bytes); o limite é de 5 MB (5.242.880 bytes).": what a text or a
// file over the limit is told.
std::string TamanhoEOLimite(std::size_t bytes) {
    // Binary megabytes: 7.549.747 bytes / 1.048.576 gives 7,2 under "#,##0.0", and the limit gives
    // exactly 5.
    constexpr double kMB = 1024.0 * 1024.0;
    return "XML tem " + plat::FormatFloatBR("#,##0.0", static_cast<double>(bytes) / kMB) + " MB (" +
           plat::FormatFloatBR("#,##0", static_cast<double>(bytes)) + " bytes); o limite é de " +
           plat::FormatFloatBR("#,##0", static_cast<double>(kTamanhoMaximoXml) / kMB) + " MB (" +
           plat::FormatFloatBR("#,##0", static_cast<double>(kTamanhoMaximoXml)) + " bytes).";
}

}  // namespace

std::string ErroDeTamanho(std::size_t bytes) {
    // A text of exactly kTamanhoMaximoXml bytes is still taken; an empty string means no refusal.
    if (bytes <= kTamanhoMaximoXml) return {};
    return "O " + TamanhoEOLimite(bytes);
}

void ExigirTamanhoMaximo(std::size_t bytes) {
    if (std::string erro = ErroDeTamanho(bytes); !erro.empty()) throw EIbiraXmlException(erro);
}

std::string BytesDoArquivoXml(const std::string& caminho) {
    std::string bytes;
    // The reader stops at the limit; a count above it marks a larger file, and `bytes` goes
    // unused.
    const std::size_t tamanho = plat::ReadRegularFileUpTo(caminho, kTamanhoMaximoXml, bytes);
    if (tamanho > kTamanhoMaximoXml)
        throw EIbiraXmlException("Não foi possível ler o arquivo \"" + caminho + "\": o " + TamanhoEOLimite(tamanho));
    return bytes;
}

std::string BytesDoArquivoXmlSeHouver(const std::string& caminho) {
    // A blank or missing path is no file, not an error; any other path goes on to raise what it
    // raises.
    if (plat::Trim(caminho).empty() || !plat::PathExists(caminho)) return {};
    return BytesDoArquivoXml(caminho);
}

std::string ArquivoNaoLidoComoXml(const std::string& caminho, const std::string& motivo) {
    return "O arquivo \"" + caminho + "\" não pôde ser lido como XML: " + motivo;
}

std::string NotaDoArquivoNaoLida(const std::string& caminho, const std::string& motivo) {
    return "A nota do arquivo \"" + caminho + "\" não pôde ser lida: " + motivo;
}

}  // namespace nfe::xml
