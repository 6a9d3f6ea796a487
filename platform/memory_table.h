#pragma once
// An in-memory table: typed columns with sizes, rows appended in order, and the whole
// table handed over as one data packet. The cloud library's "Ole" listings fill one.
//
// The data packet is a JSON text:
//   {"fields":[{"name":"RP","type":"text","size":10}, ...], "rows":[["123", 1.5, ...], ...]}
// with types "text", "datetime", "float", "currency", "boolean", "integer"; date-times as
// "yyyy-mm-ddThh:nn:ss.zzz" (local time), currency with four decimals, an empty cell as null.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/datetime.h"

namespace plat {

enum class FieldType { Text, DateTime, Float, Currency, Boolean, Integer };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    int size = 0;  // characters, for text fields
};

// Empty, a text, a number (date-times, floats and currency), a Boolean or an integer.
using FieldValue = std::variant<std::monostate, std::string, double, bool, int64_t>;

class RowTable {
public:
    bool HasFields() const { return !fields_.empty(); }
    const std::vector<FieldDef>& Fields() const { return fields_; }
    // Fields are defined before the first row.
    void AddField(std::string name, FieldType type, int size = 0);
    // The field of that name, letter case ignored; -1 when there is none.
    int FieldIndex(std::string_view name) const;

    // Appends an empty row, which the setters below fill.
    void Append();
    // Sets a cell of the last row, converted to the field's type: a text is cut to the
    // field's size in characters.
    void Set(int field, FieldValue value);

    std::size_t RecordCount() const { return rows_.size(); }
    const FieldValue& Value(std::size_t row, int field) const { return rows_.at(row).at(static_cast<std::size_t>(field)); }

    std::string DataPacket() const;

private:
    std::vector<FieldDef> fields_;
    std::vector<std::vector<FieldValue>> rows_;
};

}  // namespace plat
