#pragma once
// How much of a text or a file is taken as XML, and the reading of an XML file: one limit, one
// reader and one way of naming the file in the refusal of what it holds, for every reader of
// XML in the program.
#include <cstddef>
#include <string>
#include <utility>

#include "nfe/xml/xml_exception.h"

namespace nfe::xml {

// The largest text taken as XML: 5 MB (5 * 1024 * 1024 bytes). The authority takes at most
// 500 KB in one message and the layout at most 990 items, so no note, answer or schema comes
// near it; a larger text is refused before any pass over it, not parsed for seconds into
// gigabytes.
constexpr std::size_t kTamanhoMaximoXml = 5u * 1024 * 1024;
// The refusal of a text of `bytes` bytes, naming its size and the limit ("O XML tem 7,2 MB
// (7.549.747 bytes); o limite é de 5 MB (5.242.880 bytes)."); empty within the limit.
std::string ErroDeTamanho(std::size_t bytes);
// Raises EIbiraXmlException with ErroDeTamanho when a text of `bytes` bytes is over the limit.
void ExigirTamanhoMaximo(std::size_t bytes);
// The limit is the caller's: a text the program made from one a caller gave (a declaration
// put in front, Windows-1252 turned into UTF-8, a document cut out of it) is held to the
// size of the given one, passed as `tamanhoDado`; kTamanhoProprio holds a text to its own.
constexpr std::size_t kTamanhoProprio = static_cast<std::size_t>(-1);

// The bytes of an XML file: a regular file of no more than the limit, read without waiting
// and never past the limit. A folder, a FIFO, a device or a socket raises plat::EFileError at
// once naming the file and what it is, as does a path that names nothing or a file that cannot
// be read; a larger file raises EIbiraXmlException naming the file, its size and the limit
// ("Não foi possível ler o arquivo "<caminho>": o XML tem 7,2 MB (7.549.747 bytes); o limite
// é de 5 MB (5.242.880 bytes).").
std::string BytesDoArquivoXml(const std::string& caminho);
// The same for a file that may be missing: empty when the path is blank or names nothing
// (not even a link that leads somewhere); anything else as BytesDoArquivoXml reads it.
std::string BytesDoArquivoXmlSeHouver(const std::string& caminho);

// The refusal of what an XML file holds: "O arquivo "<caminho>" não pôde ser lido como XML:
// <motivo>".
std::string ArquivoNaoLidoComoXml(const std::string& caminho, const std::string& motivo);
// The refusal of the note an XML file holds by the reader of notes, once the XML was read (a
// document it cannot take, a value that does not read): "A nota do arquivo "<caminho>" não
// pôde ser lida: <motivo>".
std::string NotaDoArquivoNaoLida(const std::string& caminho, const std::string& motivo);
// Runs `ler`, the reading of what the file `caminho` holds, and gives back what it gives; what
// it refuses is raised again naming the file, as the reasons of a text say nothing of where it
// came from: the EIbiraXmlException as one (ArquivoNaoLidoComoXml), any other plat::Exception,
// the reader's, as plat::Exception (NotaDoArquivoNaoLida). An empty `caminho` is a text that
// came from no file: its refusals pass as they are.
template <class Ler>
auto NomeandoOArquivoXml(const std::string& caminho, Ler&& ler) {
    if (caminho.empty()) return std::forward<Ler>(ler)();
    try {
        return std::forward<Ler>(ler)();
    } catch (const EIbiraXmlException& e) {
        throw EIbiraXmlException(ArquivoNaoLidoComoXml(caminho, e.what()));
    } catch (const plat::Exception& e) {
        throw plat::Exception(NotaDoArquivoNaoLida(caminho, e.what()));
    }
}
// The bytes of the XML file `caminho` (BytesDoArquivoXml) handed to `ler`, whose
// EIbiraXmlException names the file (NomeandoOArquivoXml): every loader of an XML file.
template <class Ler>
auto LerArquivoXmlCom(const std::string& caminho, Ler&& ler) {
    std::string bytes = BytesDoArquivoXml(caminho);
    return NomeandoOArquivoXml(caminho, [&] { return std::forward<Ler>(ler)(std::move(bytes)); });
}

}  // namespace nfe::xml
