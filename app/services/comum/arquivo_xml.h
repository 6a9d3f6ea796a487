#pragma once
// The XML files of the notes: the name a note's file gets in the company's XML folder, and
// the reading of an XML file a note names.
//
// Files are bytes: the services write a note's XML exactly as they hold it (UTF-8, as its
// declaration says), never re-encoded nor broken into lines again, since the signature and
// the QR code of a signed note cover those bytes. They write it with plat::StagedFile, so
// that it appears only once its database rows are committed.
//
// Shared by the services that write or read note files.
#include <initializer_list>
#include <string>
#include <string_view>

namespace app::servicos {

// "serie_<series>_rp_<RP>_numero_<number without decimals>_chave_<key>-nfe.xml". The series,
// the RP number and the key come from outside (the ERP, the cloud, the local issuing
// product) and become part of a file name, so each may hold digits only, the key exactly 44
// of them; a series or RP may also be empty (a blank or NULL series is ordinary data: its
// part of the name stays empty, "serie__rp_..."). Anything else raises "Nota recusada: <what>
// \"<value>\" não serve para nome de arquivo (só dígitos).", and no value can lead a file
// out of its folder. Callers pass the values trimmed of blanks.
std::string NomeArquivoXmlNota(std::string_view serie, std::string_view rp, double numero, std::string_view chave);

// The same name in the company's XML folder (TZarpelResources::PathXmlNFCe, created when
// missing).
std::string CaminhoArquivoXmlNota(std::string_view idEmpresa, std::string_view serie, std::string_view rp,
                                  double numero, std::string_view chave);

// The bytes of the XML file a note names (a path the local base keeps, with Windows
// separators), as they are: empty when the name is blank or names nothing. They are read
// once, by the one rule of the encodings, where the XML is read (the notes collection, the
// tree): decoding them here first would read them twice, a declared ISO-8859-1 as Windows-1252
// UTF-8 and a UTF-16 document without its mark as no text at all. The file is read as every XML
// file is (nfe::xml::BytesDoArquivoXml): a folder, a FIFO, a device, a file over the size limit
// or one that cannot be read raises, naming the file and what it is.
std::string BytesDoArquivoDaNota(const std::string& caminho);

// A note's XML as a service found it: the text, and the file it was read from (the native path
// read), empty when it came from the local base, which keeps no file of it. The file goes with
// the text to whatever reads it (TZarpelComponentsEmissorIbira::CarregarNota,
// nfe::xml::NomeandoOArquivoXml), so that every refusal of a text read from a file names it.
struct TXmlDaNota {
    std::string xml;
    std::string arquivo;
};

// The stored content when it holds more than blanks, else the bytes of the first of the note's
// files that does (BytesDoArquivoDaNota), with that file; empty when none does.
TXmlDaNota XmlDaNota(std::string conteudo, std::initializer_list<std::string> arquivos);

// The note's XML as the notes collection reads its document (nfe::xml::TextoUtf8DoDocumento),
// UTF-8 behind the UTF-8 declaration, whether it was stored or read from its file: what goes up
// to the cloud. Its refusal names the file it came from.
std::string TextoDaNota(const TXmlDaNota& lido);

}  // namespace app::servicos
