#pragma once
// JSON texts as the cloud layer handles them below the models: what an answer holds, the
// compact ASCII form of a JSON body, the texts that reach the log hooks (secrets masked),
// and member and element texts read as written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace vq {

// An answer's bytes as text: UTF-8 as it came, any other bytes read as Windows-1252.
std::string AsUtf8Text(std::string_view bytes);
// The text without a UTF-8 byte-order mark in front.
std::string_view WithoutBom(std::string_view text);

enum class JsonShape {
    Empty,    // nothing but blanks, or the literal null
    Object,
    Array,
    Other,    // a string, number or boolean
    NotJson,  // anything that does not parse
};
// A UTF-8 byte-order mark in front is allowed.
JsonShape ClassifyJson(std::string_view text);

// The JSON text without blanks between tokens, UTF-8 kept (for messages).
std::string CompactJson(std::string_view json);

// The JSON text without blanks between tokens and with every character below 32 or above
// 127 inside strings written as a \u escape (pairs above U+FFFF), so it is plain ASCII.
// Number and string literals stay as written. Raises plat::Exception when the result is
// not JSON.
std::string CompactAsciiJson(std::string_view json);

// Indented by 4, with the values of secret members (below) replaced by "***"; empty when
// the text is not JSON or is empty.
std::string PrettyMaskedJson(std::string_view json);

// Members whose values never reach a log: passwords, client secrets, tokens and
// certificate (PFX) contents. Names are compared without regard to letter case: any name
// holding "password", "senha", "secret" or "token", and "certificado", "pfx", "dadosPFX".
bool IsSecretMember(std::string_view name);

// The elements of a JSON array, each as written (blanks around it removed). Raises
// plat::Exception when the text is not a JSON array.
std::vector<std::string> ArrayElements(std::string_view arrayJson);

// A member of a JSON object as text: a string's content, a number or boolean as written,
// an object or array as its compact JSON; nothing when the member is absent, null, or the
// text is not a JSON object.
std::optional<std::string> MemberText(std::string_view objectJson, std::string_view name);

// Appends `text` as a whole JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);


}  // namespace vq
