#pragma once
// Text helpers. Inside the program text is UTF-8; "byte text" is a std::string of
// raw bytes. Windows-1252 stands for the ANSI code page where a stored file or a
// peer relies on it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// UTF-8 -> Windows-1252. Characters the code page cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 -> UTF-8. The five unassigned bytes map to the C1 controls (U+0081...).
std::string AnsiToUtf8(std::string_view ansi);
bool IsValidUtf8(std::string_view text);
// Decodes a whole UTF-16 byte text (after its byte-order mark) into UTF-8.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
// The bytes of a text in a named encoding ("ISO-8859-1", "windows-1252", "UTF-16LE", any name
// the system's converter knows, in any letter case) as UTF-8, into `utf8`. Every byte must be
// of that encoding: nothing is replaced or dropped.
enum class DecodeResult { Ok, UnknownEncoding, InvalidBytes };
DecodeResult DecodeToUtf8(std::string_view bytes, const std::string& encoding, std::string& utf8);
// Appends the UTF-8 form of one code point (invalid ones become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);
// Decodes the code points of a UTF-8 text; invalid bytes become U+FFFD.
std::u32string Utf8ToCodePoints(std::string_view utf8);

std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);
// Lower/upper-cases Latin-1 letters as well (for texts the operator typed, such as names).
std::string LowerUtf8(std::string_view s);
std::string UpperUtf8(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive

// Blanks are every character <= ' ', as the Pascal Trim family treats them.
std::string Trim(std::string_view s);
// The part of `s` that Trim keeps, without a copy.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
bool ContainsText(std::string_view s, std::string_view sub);  // ASCII case-insensitive
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to);  // ASCII case-insensitive
std::vector<std::string> Split(std::string_view s, char sep);

// Keeps only the characters '0'..'9'.
std::string OnlyDigits(std::string_view s);
// Keeps only the ASCII letters and digits.
std::string OnlyLettersAndDigits(std::string_view s);
bool IsAllDigits(std::string_view s);  // non-empty and digits only
// Left-pads with '0' to width; a longer text is kept whole.
std::string ZeroFill(std::string_view s, std::size_t width);
std::string PadLeft(std::string_view s, std::size_t width, char fill = ' ');
std::string PadRight(std::string_view s, std::size_t width, char fill = ' ');

// Integer conversions in the manner of StrToIntDef: surrounding blanks allowed,
// an optional sign, decimal digits; anything else gives the default.
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
// Decimal number with '.' as separator (also accepts an exponent); false when the text
// is not a number.
bool TryStrToFloat(std::string_view s, double& out);

}  // namespace plat
