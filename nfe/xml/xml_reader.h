#pragma once
// The base of the XML readers: the document's text, the tree it was parsed into and the
// typed reading of an element's content.
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

#include "nfe/codes/codes.h"
#include "nfe/xml/variant.h"
#include "nfe/xml/tamanho_xml.h"
#include "nfe/xml/xml_document.h"

class TIbiraXmlReader {
public:
    TIbiraXmlReader();
    virtual ~TIbiraXmlReader();
    TIbiraXmlReader(const TIbiraXmlReader&) = delete;
    TIbiraXmlReader& operator=(const TIbiraXmlReader&) = delete;

    // The document to read, as its bytes (handed unchanged to the parser, which decodes
    // them by the document's own declaration). With `tamanhoDado`, a text the caller made
    // from one of that size (a declaration put in front, another encoding turned into
    // UTF-8) is held to the size limit by that size, not its own.
    const std::string& Arquivo() const { return arquivo_; }
    TIbiraXmlReader& Arquivo(std::string bytes, std::size_t tamanhoDado = nfe::xml::kTamanhoProprio) {
        arquivo_ = std::move(bytes);
        tamanhoDado_ = tamanhoDado;
        caminho_.clear();
        return *this;
    }
    // The size the limit applies to: the one given with Arquivo, else the text's own.
    std::size_t TamanhoDado() const {
        return tamanhoDado_ == nfe::xml::kTamanhoProprio ? arquivo_.size() : tamanhoDado_;
    }
    // The tree of the last read; cleared and refilled by each LerXml.
    TIbiraXmlDocument& Document() { return *document_; }
    const TIbiraXmlDocument& Document() const { return *document_; }

    virtual bool LerXml() = 0;
    // The element's typed content (ObterConteudoTag); `no` may be null.
    virtual TIbiraVariant ObterConteudo(const TIbiraXmlNode* no, TIbiraTipoCampo tipo) const;
    // The "CNPJ" child's text, or the "CPF" child's when that is blank.
    std::string ObterCNPJCPF(const TIbiraXmlNode* no) const;

    // Arquivo from a file (nfe::xml::BytesDoArquivoXml: a regular file within the size limit) or
    // from the rest of a stream. A file that cannot be read raises plat::EFileError, one over the
    // limit EIbiraXmlException, each naming the file; the text read keeps the file's name, for
    // LerDocumento.
    bool CarregarArquivo(const std::string& caminhoArquivo);
    bool CarregarArquivo(std::istream& stream);

protected:
    // Parses Arquivo into Document() (LoadFromXml, held to TamanhoDado).
    void LerDocumento();
    // Runs a reading of Arquivo (LerDocumento and what is read of the tree) so that, when the
    // text came from a file, every refusal names the file: the parser's and the reader's own
    // alike (nfe::xml::NomeandoOArquivoXml).
    template <class Ler>
    auto DoArquivo(Ler&& ler) {
        return nfe::xml::NomeandoOArquivoXml(caminho_, std::forward<Ler>(ler));
    }

private:
    std::string caminho_;  // the file Arquivo was read from; empty for a text or a stream
    std::string arquivo_;
    std::size_t tamanhoDado_ = nfe::xml::kTamanhoProprio;
    std::unique_ptr<TIbiraXmlDocument> document_;
};
