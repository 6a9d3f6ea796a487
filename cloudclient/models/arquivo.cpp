// A file carried as text: its name and its bytes in Base64 on one line. Texts are UTF-8
// inside the program and their bytes are taken as they are: the Base64 of a note's XML is
// the Base64 of the XML's own bytes, which its signature covers.
#include <fstream>
#include <iterator>

#include "cloudclient/models/modelos.h"
#include "platform/base64.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"

namespace vq {

namespace {
std::string Resto(std::istream& stream) {
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
}  // namespace

std::string TPluginModeloArquivo::ToBase64(const std::string& fileName) {
    if (!plat::FileExists(fileName)) throw plat::EFileError(plat::Format("Arquivo %s não encontrado.", fileName));
    return plat::Base64Encode(plat::ReadFileBytes(fileName));
}

std::string TPluginModeloArquivo::StreamToBase64(std::istream* stream) {
    if (stream == nullptr) return {};
    return plat::Base64Encode(Resto(*stream));
}

std::unique_ptr<TPluginModeloArquivo> TPluginModeloArquivo::ContentToBase64(std::string_view text) {
    return LoadFromBytes(text);
}

std::unique_ptr<TPluginModeloArquivo> TPluginModeloArquivo::LoadFromFile(const std::string& fileName, bool deleteFile) {
    if (!plat::FileExists(fileName)) throw plat::EFileError(plat::Format("Arquivo %s não encontrado", fileName));
    auto arquivo = std::make_unique<TPluginModeloArquivo>();
    arquivo->fileName(plat::ExtractFileName(fileName));
    arquivo->content(ToBase64(fileName));
    // only once the content is held
    if (deleteFile) plat::DeleteFileIfExists(fileName);
    return arquivo;
}

std::unique_ptr<TPluginModeloArquivo> TPluginModeloArquivo::LoadFromStream(std::istream& stream) {
    return LoadFromBytes(Resto(stream));
}

std::unique_ptr<TPluginModeloArquivo> TPluginModeloArquivo::LoadFromBytes(std::string_view bytes) {
    auto arquivo = std::make_unique<TPluginModeloArquivo>();
    arquivo->content(plat::Base64Encode(bytes));
    return arquivo;
}

std::unique_ptr<std::stringstream> TPluginModeloArquivo::Base64ToStream(std::string_view base64) {
    return std::make_unique<std::stringstream>(plat::Base64Decode(base64),
                                               std::ios::in | std::ios::out | std::ios::binary);
}

void TPluginModeloArquivo::Base64ToFile(std::string_view base64, const std::string& fileName) {
    plat::WriteFileAtomic(fileName, plat::Base64Decode(base64));
}

void TPluginModeloArquivo::ToFile(std::string_view text, const std::string& fileName) {
    // one line per line of the text, each ended by CR LF
    std::string out;
    out.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t fim = text.find_first_of("\r\n", i);
        if (fim == std::string_view::npos) {
            out.append(text.substr(i));
            out += "\r\n";
            break;
        }
        out.append(text.substr(i, fim - i));
        out += "\r\n";
        i = fim + 1;
        if (text[fim] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
    plat::WriteFileAtomic(fileName, out);
}

std::string TPluginModeloArquivo::decode() const {
    // the decoder skips the line breaks of the Base64 text itself; the decoded bytes,
    // line breaks included, are the file's
    return plat::Base64Decode(content_);
}

void TPluginModeloArquivo::saveToFile(const std::string& fileName) const {
    Base64ToFile(content_, fileName.empty() ? fileName_ : fileName);
}

}  // namespace vq
