#pragma once
// The base of the XML readers: the document's text, the tree it was parsed into and the
// typed reading of an element's content.
#include <iosfwd>
#include <memory>
#include <string>

#include "nfe/codes/codes.h"
#include "nfe/xml/variant.h"
#include "nfe/xml/xml_document.h"

class TIbiraXmlReader {
public:
    TIbiraXmlReader();
    virtual ~TIbiraXmlReader();
    TIbiraXmlReader(const TIbiraXmlReader&) = delete;
    TIbiraXmlReader& operator=(const TIbiraXmlReader&) = delete;

    // The document to read, as its bytes (handed unchanged to the parser, which decodes
    // them by the document's own declaration).
    const std::string& Arquivo() const { return arquivo_; }
    TIbiraXmlReader& Arquivo(std::string bytes) {
        arquivo_ = std::move(bytes);
        return *this;
    }
    // The tree of the last read; cleared and refilled by each LerXml.
    TIbiraXmlDocument& Document() { return *document_; }
    const TIbiraXmlDocument& Document() const { return *document_; }

    virtual bool LerXml() = 0;
    // The element's typed content (ObterConteudoTag); `no` may be null.
    virtual TIbiraVariant ObterConteudo(const TIbiraXmlNode* no, TIbiraTipoCampo tipo) const;
    // The "CNPJ" child's text, or the "CPF" child's when that is blank.
    std::string ObterCNPJCPF(const TIbiraXmlNode* no) const;

    // Arquivo from a file (a UTF-8 byte-order mark dropped) or from the rest of a stream.
    // A file that cannot be read raises plat::EFileError.
    bool CarregarArquivo(const std::string& caminhoArquivo);
    bool CarregarArquivo(std::istream& stream);

private:
    std::string arquivo_;
    std::unique_ptr<TIbiraXmlDocument> document_;
};
