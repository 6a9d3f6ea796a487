#pragma once
// The notes the emitter component works on. Each NotaFiscal binds one document model
// (TNFe), read by the NF-e reader and written by its own NF-e writer, to the note's XML
// texts: the text as loaded or last generated (XMLOriginal) and the signed text
// (XMLAssinado). Both hold the document as UTF-8 behind the declaration
// <?xml version="1.0" encoding="UTF-8"?>.
//
// A signed note is never rewritten: its signature and the QR code printed on the
// consumer's receipt cover its bytes. It is validated and transmitted as it is, and after
// authorisation its XML is the nfeProc envelope of exactly those bytes and the protNFe the
// authority returned. Only a note loaded without signature is written from its model,
// signed, given its QR code and written again here.
#include <memory>
#include <string>
#include <vector>

#include "nfe/model/nota.h"
#include "nfe/xml/inicio_do_documento.h"

class TIbiraNFe;
class TNFeXmlWriter;
class TNotasFiscais;

class NotaFiscal {
public:
    // A new note with the component's defaults in its model (model, layout version,
    // environment, issuing form, and the fixed defaults of an outgoing note).
    explicit NotaFiscal(TNotasFiscais& colecao);
    ~NotaFiscal();
    NotaFiscal(const NotaFiscal&) = delete;
    NotaFiscal& operator=(const NotaFiscal&) = delete;

    nfe::nota::TNFe& NFe() { return *nfe_; }
    const nfe::nota::TNFe& NFe() const { return *nfe_; }

    // XMLOriginal := AXML (the XMLOriginal rule below), then the NF-e reader reads the text
    // (NFe, nfeProc or procNFe) into the model, which starts again from a new note's
    // defaults. The reader's failures propagate as it raises them. Returns true.
    bool LerXML(const std::string& AXML);
    // A signed note: its text as it is, or, once the model holds a protocol number, the
    // nfeProc envelope of its signed NFe element and that protocol (the protocol text as
    // received when it is that protocol's, else written from the record). A note without
    // signature: written again from the model by the NF-e writer with the configuration's
    // options and time zone, its alerts kept in Alertas. Returns XMLOriginal.
    std::string GerarXML();

    const std::string& XMLOriginal() const { return xmlOriginal_; }
    // Stored as UTF-8 behind the UTF-8 declaration, read by the one rule of the encodings
    // (ConverterXmlParaUTF8: bytes that are not UTF-8 under a UTF-8 declaration are read as
    // Windows-1252, as LerXML and the collection read them); XMLAssinado becomes the same text
    // when it holds a signature, else empty.
    void XMLOriginal(const std::string& v);
    // The signed text; a note without one is signed first.
    const std::string& XMLAssinado();
    bool Assinada() const { return !xmlAssinado_.empty(); }

    // The reader's alerts of the last LerXML (codes the tables do not hold, elements of
    // infNFe it did not read, each named by its path), then the writer's of the last
    // generation; one per line (CR LF between them).
    const std::string& Alertas() const { return alertas_; }
    const std::string& ErroValidacao() const { return erroValidacao_; }
    const std::string& ErroValidacaoCompleto() const { return erroValidacaoCompleto_; }
    const std::string& NomeArq() const { return nomeArq_; }
    // Where the note stood in the bytes of the text the collection loaded it from (for a note
    // cut out of a lot, from the end of its start tag through its end tag); empty for a note not
    // loaded so.
    const nfe::xml::TTrecho& Origem() const { return origem_; }
    void NomeArq(const std::string& v) { nomeArq_ = v; }

    bool Confirmada() const;
    bool Processada() const;
    bool Cancelada() const;
    int cStat() const;
    std::string Msg() const;
    // The access key: the infNFe Id without its prefix.
    std::string NumID() const;

    // Checks that the certificate is the issuer's (unless a signing hook is set). A note
    // without signature is then generated, signed with the certificate, its signature read
    // back into the model and, when it is an NFC-e (or a simplified-print NF-e), given its
    // QR code and consult address and generated again with both; a signed note keeps its
    // text.
    void Assinar();
    // Validates the NFe element of the signed (else the loaded) text against the schema of
    // its layout; raises EIbiraNFeException with ErroValidacao (ErroValidacaoCompleto under
    // ExibirErroSchema) when it does not validate.
    void Validar();
    // The signature of infNFe verifies; otherwise false with the reason in ErroValidacao.
    bool VerificarAssinatura();

private:
    friend class TNotasFiscais;  // Repor checks where a note belongs; the loads read through Ler

    TIbiraNFe& Componente();
    // LerXML of a text made from a given one of `tamanhoDado` bytes (a document the
    // collection cut out of it), held to that size's limit. With `documentoLido`, AXML is a
    // document the collection already read (UTF-8, without declaration), not read again.
    bool Ler(const std::string& AXML, std::size_t tamanhoDado, bool documentoLido);
    // The defaults of a new note from the component's configuration.
    void Padroes();
    void InserirQRCode(bool noDocumento);
    // The writer run over the model with the configuration's options and time zone, its
    // alerts kept; its document is the note's text not yet written out.
    void Escrever();

    TNotasFiscais& colecao_;
    std::unique_ptr<nfe::nota::TNFe> nfe_;
    std::unique_ptr<TNFeXmlWriter> escritor_;  // bound to *nfe_
    std::string xmlOriginal_, xmlAssinado_, alertas_;
    std::vector<std::string> alertasLeitura_;  // the reader's, of the last LerXML
    std::string erroValidacao_, erroValidacaoCompleto_, nomeArq_;
    nfe::xml::TTrecho origem_;
    // The writer's document holds the tree of XMLOriginal (and XMLAssinado): it was written
    // or signed last, and no text came from elsewhere since.
    bool documentoDoTexto_ = false;
};

class TNotasFiscais {
public:
    explicit TNotasFiscais(TIbiraNFe& owner);
    ~TNotasFiscais();
    TNotasFiscais(const TNotasFiscais&) = delete;
    TNotasFiscais& operator=(const TNotasFiscais&) = delete;

    TIbiraNFe& Owner() { return owner_; }

    NotaFiscal& Add();
    NotaFiscal& Insert(int index);
    // Raises std::out_of_range for an index outside the collection.
    NotaFiscal& Items(int index);
    NotaFiscal& operator[](int index) { return Items(index); }
    int Count() const { return static_cast<int>(notas_.size()); }
    void Clear() { notas_.clear(); }

    // The text's documents as the one reading of a text's bytes gives them
    // (nfe::xml::LerDocumentos: files joined, each with its byte-order mark and declaration, or
    // comments and processing instructions between them; each document read in its own encoding
    // by the one rule of nfe/xml/codificacao.h, judged on its own bytes), and one note per NFe,
    // nfeProc or procNFe among them (a document that is one is kept as it stands; the notes
    // inside any other, a lot, are found by namespace and name and cut out where its one parse
    // found them), read from it; with AGerarNFe each is generated again. Nothing inside a
    // document is touched before the parser reads it. Once a note has been read, what follows is
    // passed over when it holds no further note: text that is not XML, markup that is no
    // document, a copy cut short before its NFe ends. Raises the parser's EIbiraXmlException at
    // a text it cannot read before the first note, at a document with a DOCTYPE, at a note it
    // cannot read, at an envelope or a lot that holds no note, and, after a note, where the text
    // cannot be read on and a note follows or a document was announced that cannot be read; and,
    // whatever was read or passed over, where an NFe's end tag in any form
    // (nfe::xml::FimDeElementoFora) stands outside the notes read (beside them in a lot, in a
    // comment, in another encoding): a whole note may be there. The message says where, in the
    // text's lines and bytes; the notes before that point stay, none after it. True when the
    // collection holds a note afterwards.
    bool LoadFromString(const std::string& AXMLString, bool AGerarNFe = false);
    // The file's bytes, as LoadFromString takes them; NomeArq of the notes added is the
    // file's name. Only a regular file is read (nfe::xml::BytesDoArquivoXml): a folder, a FIFO or
    // a device is refused at once, and a file over the size limit by its size, never read
    // past the limit, each naming the file. What LoadFromString refuses of its text is raised
    // naming the file too ("O arquivo "<caminho>" não pôde ser lido como XML: <motivo>"), the
    // notes read before kept, with the file's name.
    bool LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe = false);

    // Takes every note out (the collection ends empty), and puts notes so taken back at the
    // end: a note read once is kept, as it was read, across work that empties the collection
    // (a consult by key). Notes go back only to the collection they came from.
    std::vector<std::unique_ptr<NotaFiscal>> Retirar();
    void Repor(std::vector<std::unique_ptr<NotaFiscal>> notas);

    // Each note in order; the first failure stops the loop.
    void Assinar();
    void Validar();
    void GerarNFe();
    // False with one line per note that does not verify (or "Nenhuma <model> carregada").
    bool VerificarAssinatura(std::string& Erros);

private:
    TIbiraNFe& owner_;
    std::vector<std::unique_ptr<NotaFiscal>> notas_;
};
