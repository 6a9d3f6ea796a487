#pragma once
// The documents of a text that holds one after another: files joined (each with its byte-order
// mark and declaration, in its own encoding), a copy saved after another, a batch. One rule for
// every reader of such a text: what stands before each document (InicioDoDocumento) is passed
// over, the parser says where each document ends, and each document is read in the encoding
// the rule of codificacao.h gives it. A document's text keeps the bytes of a UTF-8 document (a
// signed note's bytes never change on their way in).
#include <cstddef>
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
    // tells. What the rest of the text holds is not looked into here: a reader that passes
    // over what it could not read asks FimDeElementoFora (fim_de_elemento.h) of the whole
    // text once it is done.
    TElementoAdiante ElementoAdiante() const;
    // After a failure where no document begins: on from the next "<" after it, as between
    // documents. False when there is none (the text is at its end).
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
    // How the text went where the last document ended.
    TForma forma_ = TForma::Bytes;
    bool falhou_ = false;
    TFalhaDoTexto falha_;
};

// A text taken as one document, in UTF-8 behind the declaration kDeclaracaoUTF8 (or, without
// `comDeclaracao`, without any), by the same rule: what stands before the document is passed
// over, and the rest is read in the encoding the rule gives it. What follows the document is
// kept for the parser to judge. Raises EIbiraXmlException for a malformed declaration and for
// an encoding refused or belied by the bytes.
std::string TextoUtf8DoDocumento(std::string_view texto, bool comDeclaracao = true);

}  // namespace nfe::xml
