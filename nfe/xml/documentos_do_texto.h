#pragma once
// The documents of a text that holds one after another: files joined (each with its byte-order
// mark and declaration, in its own encoding), a copy saved after another, a batch. One reading
// for every entry that turns a note's bytes into text (LerDocumentos, and for one document
// LerComoUmDocumento): what stands before each document (InicioDoDocumento) is passed over, the
// parser says where each document ends, and each document is read in the encoding the rule of
// codificacao.h gives it, judged on its own bytes (what follows its root never changes how it
// reads). A document's text keeps the bytes of a UTF-8 document (a signed note's bytes never
// change on their way in).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/xml/inicio_do_documento.h"

namespace nfe::xml {

// One document of a text.
struct TDocumentoDoTexto {
    // Its bytes in the text: from what follows the marks, blanks and declarations before it
    // through the end tag of its root element.
    std::size_t inicio = 0, fim = 0;
    // Those bytes as UTF-8, without declaration.
    std::string texto;
    // The encoding they were read in (a name DecodificarDocumento takes); empty: UTF-8, and
    // `texto` is those bytes as they are.
    std::string codificacao;
};

// Where places of a document's text (its UTF-8) stand in the bytes of the text it came from.
// The places are asked in order, never back: going through a document's places costs in
// proportion to the document, however many there are.
class TPosicoesNoTexto {
public:
    explicit TPosicoesNoTexto(const TDocumentoDoTexto& doc) : doc_(doc) {}
    std::size_t NoTexto(std::size_t noDocumento);

private:
    const TDocumentoDoTexto& doc_;
    std::size_t noDocumento_ = 0, noTexto_ = 0;
};

// Where and why a text could not be read on from some point.
struct TFalhaDoTexto {
    std::size_t posicao = 0;  // in the whole text
    std::string motivo;       // in Portuguese, as ParseXmlSafely words its reasons
    // No document begins there, after nothing but what XML allows before one: text that is
    // no XML.
    bool semDocumento = false;
    // The element asked about (by default a note's NFe) started before the failure, ended
    // before it; started and the text just stops inside its document (a copy cut short).
    bool abriu = false, fechou = false, interrompido = false;
    // The element may follow whatever the rest holds: a document begins there that cannot be
    // read (a declaration or a byte-order mark stands before it, or its encoding is refused).
    bool podeHaverElemento = false;
};

// Whether the element asked about follows where a text could not be read on.
enum class TElementoAdiante {
    Nenhum,  // nothing of it there
    Talvez,  // it may: a document was announced there (TFalhaDoTexto::podeHaverElemento)
    Certo,   // it began or ended before the failure, and the text does not just stop inside it
};

// The documents one after another; the cost is in proportion to the text. The text must
// outlive the object.
class TDocumentosDoTexto {
public:
    // With `declaracoes`, the declarations passed over are appended to it, where each stands
    // in the text.
    explicit TDocumentosDoTexto(std::string_view texto, std::string_view elemento = "NFe",
                                std::vector<TTrecho>* declaracoes = nullptr);

    // The next document into `doc`. False at the end of the text, or when what follows
    // cannot be read as a document (Falhou, Falha). A document type declaration raises
    // EIbiraXmlException.
    bool Proximo(TDocumentoDoTexto& doc);
    bool Falhou() const { return falhou_; }
    const TFalhaDoTexto& Falha() const { return falha_; }
    // After a failure: whether the element asked about follows it, as far as the failure
    // tells. What the rest of the text holds is not looked into here: LerDocumentos asks
    // FimDeElementoFora (fim_de_elemento.h) of the whole text once it is done.
    TElementoAdiante ElementoAdiante() const;
    // After a failure where no document begins: on from the next "<" after it, as between
    // documents. False when there is none (the text is at its end). What stands at that "<"
    // announces no document: a failure there where the element asked about did not open is
    // more of that text (semDocumento), whatever its first bytes look like.
    bool AvancarAteMarcacao();
    // "linha L, coluna C" of a position of the text (the column in bytes).
    std::string Onde(std::size_t posicao) const;

private:
    // The line of posicao_, counted on from where it was last counted.
    int Linha();

    std::string_view texto_, elemento_;
    std::vector<TTrecho>* declaracoes_;
    std::size_t posicao_ = 0;
    // The line posicao_ stands on, counted as the text is gone through (never from its start
    // again), and where it was counted to.
    int linha_ = 1;
    std::size_t contadoAte_ = 0;
    bool entreDocumentos_ = false;
    // Where the walk stands was reached by passing over text that is no XML up to its next
    // "<": what its bytes look like there announces no document.
    bool saltou_ = false;
    // How the text went where the last document ended.
    TForma forma_ = TForma::Bytes;
    bool falhou_ = false;
    TFalhaDoTexto falha_;
};

// The one reading of a text's bytes into its documents, for every entry that takes a text from
// outside: each document, where it begins and ends and its UTF-8 text, is handed to `aoLer` as
// it is read, and `aoLer` gives back the stretches of the text (in its bytes, in order) it took
// as the element asked about (by default a note's NFe): those it read. Before the first of them,
// a text that cannot be read is refused with the parser's reason. After one, what follows is
// passed over as files carry it after their note (text that is no XML, markup that is no
// document, a copy cut short before its element ends); where the text cannot be read on and
// the element follows, or a document was announced there that cannot be read, the text is
// refused saying where. Then, whatever was read or passed over, an end tag of the element in
// any form (FimDeElementoFora) outside the stretches read refuses the text: a whole note may be
// there. What `aoLer` raises, and the refusal of a document type declaration, propagate.
struct TRecusaDoTexto {
    std::string motivo;  // in Portuguese, saying where
    // How many of the stretches `aoLer` gave back (in their order) stand before the point
    // refused: what was read as the others is to be dropped, as the message says none of it
    // was taken.
    std::size_t mantidos = 0;
};
using TAoLerDocumento = std::function<std::vector<TTrecho>(const TDocumentoDoTexto&, const TDocumentosDoTexto&)>;
std::optional<TRecusaDoTexto> LerDocumentos(std::string_view texto, const TAoLerDocumento& aoLer,
                                            std::string_view elemento = "NFe");

// A text taken as one document, as LerDocumentos reads it: the document's UTF-8 text alone, what
// stands before it and what is passed over after it left out.
struct TTextoComoDocumento {
    bool lido = false;  // a document was read (at the start of the text)
    std::string texto;  // its text in UTF-8, without declaration
    std::size_t fim = 0;  // where it ends in the text
    // Not empty: why the text is not that one document (LerDocumentos' refusal, a second
    // document, a document type declaration).
    std::string recusa;
};
TTextoComoDocumento LerComoUmDocumento(std::string_view texto);

// The text of LerComoUmDocumento behind the declaration kDeclaracaoUTF8; an empty text, or one of
// nothing but what may stand before a document, gives no more than the declaration. Raises
// EIbiraXmlException with the refusal.
std::string TextoUtf8DoDocumento(std::string_view texto);

// The whole text in UTF-8, without declaration, for a reader that takes any text and judges
// it itself: the text of LerComoUmDocumento when it is one document. A text that is not loses
// nothing: where a further document or what may hide one follows the first, that rest is kept
// after it, read by its own bytes (UTF-8 as they are when valid, else Windows-1252); where no
// document reads at the start (no XML, a document type declaration), the text after what
// stands before it is read by the rule (Utf8PelaRegra). Where the rule refuses its encoding,
// raises EIbiraXmlException with the reason, or, without `recusarCodificacao`, reads its bytes
// as a text that declares nothing.
std::string TextoUtf8Inteiro(std::string_view texto, bool recusarCodificacao);

}  // namespace nfe::xml
