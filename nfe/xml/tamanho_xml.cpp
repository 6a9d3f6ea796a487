#include "nfe/xml/tamanho_xml.h"

#include "nfe/xml/xml_exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace nfe::xml {

std::string ErroDeTamanho(std::size_t bytes) {
    if (bytes <= kTamanhoMaximoXml) return {};
    constexpr double kMB = 1024.0 * 1024.0;
    return "O XML tem " + plat::FormatFloatBR("#,##0.0", static_cast<double>(bytes) / kMB) + " MB (" +
           plat::FormatFloatBR("#,##0", static_cast<double>(bytes)) + " bytes); o limite é de " +
           plat::FormatFloatBR("#,##0", static_cast<double>(kTamanhoMaximoXml) / kMB) + " MB (" +
           plat::FormatFloatBR("#,##0", static_cast<double>(kTamanhoMaximoXml)) + " bytes).";
}

void ExigirTamanhoMaximo(std::size_t bytes) {
    if (std::string erro = ErroDeTamanho(bytes); !erro.empty()) throw EIbiraXmlException(erro);
}

std::string BytesDoArquivoXml(const std::string& caminho) {
    std::string bytes;
    ExigirTamanhoMaximo(plat::ReadRegularFileUpTo(caminho, kTamanhoMaximoXml, bytes));
    return bytes;
}

std::string BytesDoArquivoXmlSeHouver(const std::string& caminho) {
    if (plat::Trim(caminho).empty() || !plat::PathExists(caminho)) return {};
    return BytesDoArquivoXml(caminho);
}

}  // namespace nfe::xml
