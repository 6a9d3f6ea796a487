/*
 * Builds a typed in-memory table row by row and serializes it as a JSON data packet through
 * nlohmann's ordered_json. All fields must be added before the first Append. Each Append adds a
 * row of empty cells, and Set writes into the last row only, cutting texts to their size and
 * rounding currency to four decimals. DataPacket then writes the field definitions followed by the
 * rows, in order.
 */
#include "platform/memory_table.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace plat {

namespace {

// Falls back to "text" for a value outside the enum.
const char* TypeName(FieldType type) {
    switch (type) {
        case FieldType::Text: return "text";
        case FieldType::DateTime: return "datetime";
        case FieldType::Float: return "float";
        case FieldType::Currency: return "currency";
        case FieldType::Boolean: return "boolean";
        case FieldType::Integer: return "integer";
    }
    return "text";
}

// The first `size` characters of a UTF-8 text.
std::string CutToCharacters(const std::string& text, int size) {
    // Counts UTF-8 lead bytes and cuts just before the one that would start character size+1, so
    // "ação" with size 2 gives "aç". A size of 0 or less keeps the whole text.
    if (size <= 0) return text;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == static_cast<std::size_t>(size)) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

}  // namespace

void RowTable::AddField(std::string name, FieldType type, int size) {
    // Each row was sized by the field count at Append, so a field added later would leave existing
    // rows short.
    if (!rows_.empty()) throw Exception("Campos da tabela em memória devem ser definidos antes das linhas.");
    fields_.push_back(FieldDef{std::move(name), type, size});
}

int RowTable::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (SameText(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

void RowTable::Append() { rows_.emplace_back(fields_.size()); }

void RowTable::Set(int field, FieldValue value) {
    // Throws when no row exists or the index is out of range; rows before the last cannot be
    // changed here.
    if (rows_.empty() || field < 0 || static_cast<std::size_t>(field) >= fields_.size())
        throw Exception("Campo ou linha inexistente na tabela em memória.");
    const FieldDef& def = fields_[static_cast<std::size_t>(field)];
    if (def.type == FieldType::Text) {
        if (auto* text = std::get_if<std::string>(&value)) value = CutToCharacters(*text, def.size);
    } else if (def.type == FieldType::Currency) {
        // Rounds to four decimals: 1.23456 becomes 1.2346.
        if (auto* number = std::get_if<double>(&value)) value = std::round(*number * 10000.0) / 10000.0;
    }
    rows_.back()[static_cast<std::size_t>(field)] = std::move(value);
}

std::string RowTable::DataPacket() const {
    nlohmann::ordered_json packet;
    packet["fields"] = nlohmann::ordered_json::array();
    for (const FieldDef& f : fields_) {
        nlohmann::ordered_json def{{"name", f.name}, {"type", TypeName(f.type)}};
        if (f.type == FieldType::Text) def["size"] = f.size;
        packet["fields"].push_back(std::move(def));
    }
    packet["rows"] = nlohmann::ordered_json::array();
    for (const auto& row : rows_) {
        nlohmann::ordered_json cells = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < row.size(); ++i) {
            const FieldValue& v = row[i];
            if (std::holds_alternative<std::monostate>(v)) {
                cells.push_back(nullptr);
            } else if (const auto* text = std::get_if<std::string>(&v)) {
                cells.push_back(*text);
            } else if (const auto* number = std::get_if<double>(&v)) {
                // Numbers in date-time fields are written as formatted text, and all other numbers
                // as JSON numbers.
                if (fields_[i].type == FieldType::DateTime)
                    cells.push_back(FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", *number));
                else
                    cells.push_back(*number);
            } else if (const auto* flag = std::get_if<bool>(&v)) {
                cells.push_back(*flag);
            } else {
                cells.push_back(std::get<int64_t>(v));
            }
        }
        packet["rows"].push_back(std::move(cells));
    }
    // Compact output with non-ASCII kept as UTF-8; invalid UTF-8 is replaced instead of making
    // dump throw.
    return packet.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace plat
