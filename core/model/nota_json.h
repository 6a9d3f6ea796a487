#pragma once
// The note JSON object that the dead-message tables and the cloud outbox carry, and the
// compact writer of such queue messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/classes.h"
#include "platform/datetime.h"

namespace app {

// A JSON object written member by member in the order given, compactly (no blank
// around the colon), every character below 32 or above 127 as a \u escape, doubles with
// at most 15 significant digits.
class JsonMessageWriter {
public:
    JsonMessageWriter& Text(std::string_view name, std::string_view value);
    JsonMessageWriter& Number(std::string_view name, double value);
    JsonMessageWriter& Integer(std::string_view name, int64_t value);
    JsonMessageWriter& Boolean(std::string_view name, bool value);
    // The object so far, closed.
    std::string Result() const { return body_ + "}"; }

private:
    void Name(std::string_view name);
    std::string body_ = "{";
};

// "2024-03-05T14:07:09" (local time, no zone); empty when the date is not after the zero
// date.
std::string DataParaJson(plat::TDateTime value);

// The note's object, "_id" first, all eighteen members in their order.
std::string NotaEletronicaParaJson(const TZarpelModeloNotaEletronica& nota, std::string_view id);
// The same with a new braced upper-case GUID as "_id".
std::string NotaEletronicaParaJson(const TZarpelModeloNotaEletronica& nota);

// Reads a dead message: no note for text that is not JSON or a note without access key;
// raises "Invalid class typecast" for JSON that is not an object. Members are read as
// text (a number as written); a date without zone is local time, as this program writes it.
std::optional<TZarpelModeloNotaEletronica> JsonParaNotaEletronica(std::string_view text);

}  // namespace app
