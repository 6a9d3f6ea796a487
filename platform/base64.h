#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Standard alphabet, padded, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Same, with a CR LF after every `lineLength` characters (not after the last line), the
// form the local tables keep note contents in.
std::string Base64EncodeLines(std::string_view bytes, std::size_t lineLength = 76);
// Lenient: characters outside the alphabet (line breaks, blanks) are skipped; decoding
// stops at the first '='; a trailing group of one character is dropped.
std::string Base64Decode(std::string_view text);
// Strict: false when the text holds anything but the alphabet, padding at the end and
// CR/LF, or when its length (without line breaks) is not a multiple of four.
bool TryBase64DecodeStrict(std::string_view text, std::string& out);

}  // namespace plat
