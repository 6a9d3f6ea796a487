#pragma once
// An in-memory table: typed columns (text with its size in characters, floating point,
// currency, date-time, Boolean, integer), rows appended in order, and the whole table handed
// over as one data packet. The packet is JSON text:
//   {"columns":[{"name":"RP","type":"text","size":10},{"name":"valor","type":"currency"}],
//    "rows":[["123",12.5],[null,0]]}
// one array per row with one value per column in column order: null for an empty cell, a
// string for text, a number for floating point, currency (its exact decimal text) and
// integer, "yyyy-mm-ddThh:nn:ss.zzz" for a date-time, true/false for a Boolean.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/money.h"

namespace plat {

enum class ColumnType : uint8_t { Text, Float, Currency, DateTime, Boolean, Integer };

struct MemoryColumn {
    std::string name;
    ColumnType type = ColumnType::Text;
    int size = 0;  // text columns: the most characters a value keeps
};

// An empty cell, or a value of its column's type (date-times as their double).
using MemoryCell = std::variant<std::monostate, std::string, double, Currency, bool, int32_t>;

class MemoryTable {
public:
    void AddColumn(std::string name, ColumnType type, int size = 0);
    const std::vector<MemoryColumn>& Columns() const { return columns_; }
    bool HasColumns() const { return !columns_.empty(); }
    // The column of that name, letter case of ASCII letters ignored; -1 when none.
    int ColumnIndex(std::string_view name) const;

    // Appends a row of empty cells and returns its index.
    int AppendRow();
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Sets a cell. The value must suit the column: text for a text column (cut to the
    // column's size in characters, never inside a character), a double for floating point
    // and date-time, Currency, bool, int32_t; raises plat::Exception otherwise.
    void Set(int row, int column, MemoryCell value);
    const MemoryCell& Get(int row, int column) const;
    // By column name; an unknown name raises plat::Exception.
    const MemoryCell& Get(int row, std::string_view column) const;

    std::string DataPacket() const;
    // The table of a packet made by DataPacket; anything else raises plat::Exception.
    static MemoryTable FromDataPacket(std::string_view packet);

private:
    std::vector<MemoryColumn> columns_;
    std::vector<std::vector<MemoryCell>> rows_;
};

std::string_view ColumnTypeName(ColumnType type);

}  // namespace plat
