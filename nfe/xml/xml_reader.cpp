/*
 * Loads a reader's bytes from a file or from a whole stream into Arquivo, and parses them into the
 * tree it owns, which exists from construction on.
 */
#include "nfe/xml/xml_reader.h"

#include <istream>
#include <iterator>

#include "nfe/xml/xml_text.h"
#include "nfe/xml/xml_writer.h"
#include "platform/files.h"

TIbiraXmlReader::TIbiraXmlReader() : document_(std::make_unique<TIbiraXmlDocument>()) {}

TIbiraXmlReader::~TIbiraXmlReader() = default;

TIbiraVariant TIbiraXmlReader::ObterConteudo(const TIbiraXmlNode* no, TIbiraTipoCampo tipo) const {
    return ObterConteudoTag(no, tipo);
}

std::string TIbiraXmlReader::ObterCNPJCPF(const TIbiraXmlNode* no) const { return LerCNPJCPF(no); }

bool TIbiraXmlReader::CarregarArquivo(const std::string& caminhoArquivo) {
    Arquivo(nfe::xml::BytesDoArquivoXml(caminhoArquivo));
    // Set after Arquivo, which clears the path, so that DoArquivo can name the file.
    caminho_ = caminhoArquivo;
    return true;
}

bool TIbiraXmlReader::CarregarArquivo(std::istream& stream) {
    // Reads the stream to its end, with the bytes unchanged.
    Arquivo(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()));
    return true;
}

void TIbiraXmlReader::LerDocumento() { document_->LoadFromXml(arquivo_, TamanhoDado()); }
