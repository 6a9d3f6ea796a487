#pragma once
// What stands before a document, where a text holds one after another (files joined, each with
// its own byte-order mark and declaration, a copy saved after another, a batch): one rule for
// every reader of such a text, read off the text's bytes alone (no parser).
//
// A declaration is "<?xml" and a blank through its own "?>", which comes before any "<". Only
// before a document is it looked for: the same characters anywhere else (inside a CDATA
// section, a comment or a processing instruction) are the document's content.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nfe::xml {

// How the characters around a document are written: a byte each (UTF-8, ASCII, the ISO-8859
// and Windows code pages), or two (UTF-16, in either order).
enum class TForma { Bytes, Utf16LE, Utf16BE };

// A stretch of a text: [inicio, inicio + tamanho).
struct TTrecho {
    std::size_t inicio = 0, tamanho = 0;
};

struct TInicioDoDocumento {
    // Bytes before the document: byte-order marks, blanks and declarations, as many as follow
    // one another (an empty file joined in brings its own); between documents also comments
    // and processing instructions, which a file carries after its root or a program writes
    // between files.
    std::size_t tamanho = 0;
    // The form the document is written in: the one the text had before it, unless a
    // byte-order mark or the first characters ("<?" in UTF-16) say another.
    TForma forma = TForma::Bytes;
    // The last declaration, in UTF-8 (empty when there is none, or a byte-order mark follows
    // it: a file of its own that declares nothing), and the encoding it names, as written
    // (empty when it names none). Its syntax is libxml2's to judge (CodificacaoDoDocumento).
    std::string declaracao, codificacao;
    // A declaration or a byte-order mark stands before the document: a document begins there.
    bool anunciado = false;
    // The document's first bytes are those of an encoding the program does not read (UTF-32,
    // in any order or with its mark, or EBCDIC), as the parser would tell them.
    bool formaNaoLida = false;
    // What follows begins as a declaration ("<?xml", "<?XML", ...) but is none: written in
    // another case, without a blank after its name, or without its "?>" before the next "<".
    bool falsaDeclaracao = false;
};

// At the start of a text (`entreDocumentos` false) only marks, blanks and declarations stand
// before the document: a comment there is the document's own, and a declaration after it
// stands where no document begins. `forma` is how the text before went (between documents,
// the form of the one before). With `declaracoes`, the declarations passed over are appended
// to it, where each stands in `texto`.
TInicioDoDocumento InicioDoDocumento(std::string_view texto, bool entreDocumentos, TForma forma = TForma::Bytes,
                                     std::vector<TTrecho>* declaracoes = nullptr);

// The declaration that begins a text written a byte a character, after a byte-order mark and
// blanks, as a view into it; empty (no data) when none.
std::string_view DeclaracaoNoInicio(std::string_view texto);
// The value of the encoding a declaration names; empty when it names none.
std::string CodificacaoDeclarada(std::string_view declaracao);

}  // namespace nfe::xml
