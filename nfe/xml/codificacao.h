#pragma once
// The encoding a document is read in: one rule for every reader of a document from outside
// (the notes collection, a note's text, a file, the parser), and the turning of its bytes into
// the program's UTF-8.
//
// A document is read in what it declares where its bytes may be that: a declared ISO-8859-1
// whose bytes happen to be valid UTF-8 stays ISO-8859-1. A document that declares nothing, or
// UTF-8, is read by its bytes: UTF-8 when they are, Windows-1252 (as the program reads it
// everywhere, plat::AnsiToUtf8) otherwise; so is one whose declaration names an encoding its
// bytes cannot be (UTF-16 or UTF-32 written over a byte a character: the label other
// platforms' string writers put on text they then save as UTF-8). A UTF-16 document is told by
// its byte-order mark or its first characters. What the program does not read is refused with
// the reason in Portuguese.
#include <string>
#include <string_view>

#include <libxml/encoding.h>

#include "nfe/xml/inicio_do_documento.h"

namespace nfe::xml {

// The declaration of a text in UTF-8, which every note's text carries.
inline constexpr std::string_view kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Makes sure libxml2 is initialised (once, under a process-wide lock).
void EnsureLibXml2();

// The refusal of a declaration that is none: written in another case, without a blank after
// its name, or left open before the next "<".
inline constexpr const char* kDeclaracaoMalformada =
    "A declaração <?xml ... ?> do início do documento está malformada: ela se escreve \"<?xml\", em minúsculas, "
    "e um espaço, e termina no seu \"?>\", antes de qualquer \"<\".";
// Why a declaration (its text in UTF-8, "<?xml" through its "?>") is none, as libxml2 reads
// its syntax (a version first, then an encoding and a standalone, in that order, each value
// quoted): kDeclaracaoForaDaSintaxe with libxml2's words; empty when it is well formed.
inline constexpr const char* kDeclaracaoForaDaSintaxe =
    "A declaração <?xml ... ?> do início do documento não segue a sintaxe do XML: ela traz a versão "
    "(version=\"1.0\") e pode trazer encoding e standalone, nessa ordem, cada valor entre aspas";
std::string MotivoDaDeclaracao(std::string_view declaracao);

// The refusals of an encoding.
inline constexpr const char* kBytesForaDaCodificacao = "Os bytes do XML não são da codificação que ele declara.";
inline constexpr const char* kCodificacaoDetectadaNaoLida =
    "O XML está numa codificação que o programa não lê (UTF-32 ou EBCDIC).";
// "O XML declara a codificação "<nome>", que o programa não lê: …", for a name unknown or one
// CodificacaoLida refuses.
std::string CodificacaoNaoLida(std::string_view nome);
// A UTF-16 document whose own declaration names another encoding.
std::string Utf16QueDeclaraOutra(std::string_view nome);

// What an encoding name stands for. One normalisation of names for every check: letter case,
// "-", "_" and blanks count for nothing, so that "utf_8", "UTF8" and "utf-8" are one name, and
// "iso_8859-1", "ISO8859-1" and "ISO-8859-1" another.
enum class TFamiliaDaCodificacao {
    Nenhuma,      // no name
    Utf8,
    Utf16,        // UTF-16 and UCS-2, in either order (the document's bytes tell which)
    Utf32,        // UTF-32 and UCS-4: four bytes a character
    Windows1252,  // read as the program reads it everywhere (kWindows1252DoPrograma)
    UmByte,       // US-ASCII and the ISO-8859 and other Windows code pages
    NaoLida,      // a stateful encoding (UTF-7, ISO-2022), a multibyte one, EBCDIC, an unknown name
};
struct TNomeDaCodificacao {
    TFamiliaDaCodificacao familia = TFamiliaDaCodificacao::Nenhuma;
    // For UmByte, the name the system's converter and the parser take ("ISO-8859-1",
    // "WINDOWS-1250", "US-ASCII", "LATIN2"); empty otherwise.
    std::string nome;
};
TNomeDaCodificacao NomeDaCodificacao(std::string_view declarado);
// The encodings a text of documents is read in: UTF-8, UTF-16, US-ASCII and the single-byte
// ISO-8859 and Windows code pages, whose characters the parser counts back into the text's
// bytes one for one. A stateful encoding (UTF-7, ISO-2022) does not count back so, and where
// its document ends could not be told.
bool CodificacaoLida(std::string_view nome);

// The name under which a document is read as Windows-1252 the way the program reads it
// everywhere (plat::AnsiToUtf8: the five bytes the code page leaves unassigned are the C1
// controls). No declaration can name it (a name holds no blank).
inline constexpr std::string_view kWindows1252DoPrograma = "windows-1252 do programa";

// How a document is read.
struct TCodificacao {
    // The name its bytes are read in, by the system's converter and the parser alike:
    // "UTF-16LE", "UTF-16BE", kWindows1252DoPrograma or a name CodificacaoLida takes. Empty:
    // by the bytes themselves (CodificacaoPelosBytes).
    std::string nome;
    // Not empty: the document cannot be read, and why.
    std::string recusa;
    // The refusal is of a declaration whose syntax libxml2 refuses (MotivoDaDeclaracao).
    bool declaracaoForaDaSintaxe = false;
};
// The rule, from what stands before the document.
TCodificacao CodificacaoDoDocumento(const TInicioDoDocumento& inicio);
// The name for a document read by its bytes: empty (UTF-8) when they are valid UTF-8, else
// kWindows1252DoPrograma.
std::string_view CodificacaoPelosBytes(std::string_view bytes);
// Bytes read by their own rule, as a text of this program: UTF-8 as they are when valid,
// Windows-1252 otherwise.
std::string Utf8PelosBytes(std::string bytes);
// A document's bytes as UTF-8, read in `nome` (empty: by the bytes). False, with the reason in
// `erro`, for a name the converter does not know or bytes not of it.
bool DecodificarDocumento(std::string_view bytes, std::string_view nome, std::string& utf8, std::string& erro);

// All that follows what InicioDoDocumento passed over in `texto`, as UTF-8, read by the rule
// (CodificacaoDoDocumento, then DecodificarDocumento) over all of it: for a text that does not
// read as a document (a document is read by LerComoUmDocumento, judged on its own bytes). False,
// with the refusal in `recusa`, where the rule refuses it or its bytes are not of the encoding
// it gives.
bool Utf8PelaRegra(std::string_view texto, const TInicioDoDocumento& inicio, std::string& utf8, std::string& recusa);

// The parser's handler of `nome` (a name DecodificarDocumento takes, not empty): libxml2's own,
// or, for kWindows1252DoPrograma, the program's Windows-1252, registered with libxml2 once.
// Null for a name libxml2 does not know.
xmlCharEncodingHandler* ManipuladorDaCodificacao(std::string_view nome);

}  // namespace nfe::xml
