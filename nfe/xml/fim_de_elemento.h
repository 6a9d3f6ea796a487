#pragma once
// Where an element ends, looked for in a text's bytes in every form a program may have written
// it, whatever a parser made of the text: the check that no whole note of a text was passed
// over. A note is whole when its end tag is there; a reader that took some documents of a text
// as notes and passed over the rest (what follows a note in its file, a comment, text that is
// no XML, a document in an encoding it does not read) asks here whether an end tag stands
// outside the documents it read. The text is gone through twice, whatever the number of forms:
// once for the byte "<" (a byte a character, and UTF-16 and UTF-32, whose "<" of an ASCII name
// is that byte beside NULs), once for EBCDIC's; the cost is in proportion to its length.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "nfe/xml/inicio_do_documento.h"

namespace nfe::xml {

// How an end tag is written: a byte a character in an ASCII-compatible encoding (UTF-8, the
// ISO-8859 and Windows code pages), UTF-16 or UTF-32 (each looked for in either order), or
// EBCDIC. Each at any byte: a text of joined files may put a document at an odd place. (Where
// ASCII characters run on, a text in one order reads as well in the other, one byte aside:
// which order a tag was written in is not told.)
enum class TEscrita { Bytes, Utf16, Utf32, Ebcdic };

struct TFimDeElemento {
    std::size_t posicao = 0;  // of the byte that holds its "<"
    TEscrita escrita = TEscrita::Bytes;
};

// The first end tag of an element of local name `nome` (ASCII), with a prefix or not and with
// blanks before its ">" ("</NFe>", "</n:NFe >"), that stands outside every stretch of `dentro`
// (in the text's order, not overlapping); none when each stands inside one.
std::optional<TFimDeElemento> FimDeElementoFora(std::string_view texto, std::string_view nome,
                                                const std::vector<TTrecho>& dentro);

// The form in words, to follow a mention of the tag in a message: "" for Bytes, ", escrito em
// UTF-16,", ...
std::string_view EscritaEmPalavras(TEscrita escrita);

}  // namespace nfe::xml
