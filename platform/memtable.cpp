/*
 * Keeps a table of typed columns and rows of variant cells, and converts it to and from a JSON
 * data packet holding "columns" and "rows". Set checks each value against its column's type
 * through Suits and cuts texts to the column size. FromDataPacket reads the packet into a
 * JsonTree, adds the columns, appends rows and passes every non-null cell through Set, so both
 * paths keep the same rules. DataPacket writes the text by hand, with AppendJsonText for names and
 * strings.
 */
#include "platform/memtable.h"

#include <cmath>

#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/json.h"
#include "platform/text.h"

namespace plat {

namespace {

// ColumnTypeName indexes this array by a ColumnType's numeric value, and FromDataPacket turns a
// matched position back into a ColumnType, so its order must be the enum's order.
constexpr std::string_view kTypeNames[] = {"text", "float", "currency", "datetime", "boolean", "integer"};

// An empty cell suits every column. Date-times share the double alternative with floats, and
// integers must be int32_t.
bool Suits(ColumnType type, const MemoryCell& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    switch (type) {
        case ColumnType::Text: return std::holds_alternative<std::string>(v);
        case ColumnType::Float:
        case ColumnType::DateTime: return std::holds_alternative<double>(v);
        case ColumnType::Currency: return std::holds_alternative<Currency>(v);
        case ColumnType::Boolean: return std::holds_alternative<bool>(v);
        case ColumnType::Integer: return std::holds_alternative<int32_t>(v);
    }
    return false;
}

// The first `chars` characters of a UTF-8 text.
std::string CutToCharacters(std::string text, int chars) {
    std::size_t i = 0;
    // Each step takes one lead byte and then skips its continuation bytes, so "ação" with 2 gives
    // "aç". A count of 0 gives an empty text, but Set only calls this with a positive size.
    for (int n = 0; i < text.size() && n < chars; ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    text.resize(i);
    return text;
}

// The date-time as text without a zone, with milliseconds in three digits.
std::string DateTimeText(double v) {
    const DateTimeParts p = DecodeDateTime(v);
    return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
}

[[noreturn]] void BadPacket(const std::string& why) { throw Exception("Pacote de dados inválido: " + why); }

}  // namespace

std::string_view ColumnTypeName(ColumnType type) { return kTypeNames[static_cast<int>(type)]; }

void MemoryTable::AddColumn(std::string name, ColumnType type, int size) {
    // Only text columns keep a size. Rows already present get an empty cell, so every row stays as
    // wide as columns_.
    columns_.push_back(MemoryColumn{std::move(name), type, type == ColumnType::Text ? size : 0});
    for (auto& r : rows_) r.emplace_back();
}

int MemoryTable::ColumnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (SameText(columns_[i].name, name)) return static_cast<int>(i);
    return -1;
}

int MemoryTable::AppendRow() {
    // A new row is all empty cells; the returned index is what Set and Get take.
    rows_.emplace_back(columns_.size());
    return static_cast<int>(rows_.size()) - 1;
}

void MemoryTable::Set(int row, int column, MemoryCell value) {
    // An unknown column throws std::out_of_range from at(). A value of the wrong kind throws
    // Exception before anything is stored.
    const MemoryColumn& c = columns_.at(static_cast<std::size_t>(column));
    if (!Suits(c.type, value))
        throw Exception(Format("Valor de tipo inválido para a coluna %s (%s)", c.name, std::string(ColumnTypeName(c.type))));
    // Cutting applies only with a positive size, so a text column of size 0 keeps its texts whole.
    if (auto* s = std::get_if<std::string>(&value); s && c.size > 0) *s = CutToCharacters(std::move(*s), c.size);
    rows_.at(static_cast<std::size_t>(row))[static_cast<std::size_t>(column)] = std::move(value);
}

const MemoryCell& MemoryTable::Get(int row, int column) const {
    return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

const MemoryCell& MemoryTable::Get(int row, std::string_view column) const {
    const int i = ColumnIndex(column);
    // A name that matches no column, letter case ignored, throws rather than giving a cell.
    if (i < 0) throw Exception(Format("Coluna %s não encontrada", std::string(column)));
    return Get(row, i);
}

std::string MemoryTable::DataPacket() const {
    std::string out = "{\"columns\":[";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i) out += ',';
        out += "{\"name\":\"";
        AppendJsonText(out, columns_[i].name);
        out += "\",\"type\":\"";
        out += ColumnTypeName(columns_[i].type);
        out += '"';
        if (columns_[i].type == ColumnType::Text) out += ",\"size\":" + std::to_string(columns_[i].size);
        out += '}';
    }
    out += "],\"rows\":[";
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r) out += ',';
        out += '[';
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (i) out += ',';
            const MemoryCell& v = rows_[r][i];
            if (std::holds_alternative<std::monostate>(v)) {
                out += "null";
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                out += '"';
                AppendJsonText(out, *s);
                out += '"';
            } else if (const auto* d = std::get_if<double>(&v)) {
                // Date-times go out as quoted text. NaN and infinities have no JSON form, so they
                // become null.
                if (columns_[i].type == ColumnType::DateTime) out += '"' + DateTimeText(*d) + '"';
                else if (std::isfinite(*d)) out += FloatToStrGeneral(*d);
                else out += "null";
            } else if (const auto* c = std::get_if<Currency>(&v)) {
                out += c->ToString();
            } else if (const auto* b = std::get_if<bool>(&v)) {
                out += *b ? "true" : "false";
            } else {
                out += std::to_string(std::get<int32_t>(v));
            }
        }
        out += ']';
    }
    out += "]}";
    return out;
}

MemoryTable MemoryTable::FromDataPacket(std::string_view packet) {
    const JsonTree t(packet);
    // Any parse failure, including nesting past JsonTree's limit, becomes an Exception carrying
    // the parser's message.
    if (!t.Ok()) BadPacket(t.Error());
    if (t.At(0).kind != JsonKind::Object) BadPacket("não é um objeto JSON");
    // With duplicate keys, the first "columns" and the first "rows" are the ones used.
    const uint32_t cols = t.Find(0, "columns");
    const uint32_t rows = t.Find(0, "rows");
    if (!cols || t.At(cols).kind != JsonKind::Array || !rows || t.At(rows).kind != JsonKind::Array)
        BadPacket("faltam \"columns\" ou \"rows\"");
    MemoryTable table;
    for (uint32_t c = t.At(cols).first; c; c = t.At(c).next) {
        if (t.At(c).kind != JsonKind::Object) BadPacket("coluna que não é objeto");
        const uint32_t name = t.Find(c, "name"), type = t.Find(c, "type"), size = t.Find(c, "size");
        if (!name || !type) BadPacket("coluna sem nome ou tipo");
        int k = -1;
        // Compares the type text with all six names; the matching position becomes the ColumnType.
        for (int i = 0; i < 6; ++i)
            if (t.At(type).text == kTypeNames[i]) k = i;
        if (k < 0) BadPacket("tipo de coluna " + t.At(type).text);
        // A missing size gives 0, and AddColumn drops the size for non-text columns in any case.
        table.AddColumn(t.At(name).text, static_cast<ColumnType>(k), size ? StrToIntDef(t.At(size).text, 0) : 0);
    }
    for (uint32_t r = t.At(rows).first; r; r = t.At(r).next) {
        const JsonTree::Node& row = t.At(r);
        // Each row must hold exactly one cell per column read above, so the index i below never
        // passes the last column.
        if (row.kind != JsonKind::Array || row.count != table.columns_.size()) BadPacket("linha com outro número de colunas");
        const int index = table.AppendRow();
        int i = 0;
        for (uint32_t v = row.first; v; v = t.At(v).next, ++i) {
            const JsonTree::Node& cell = t.At(v);
            // A null cell is left as the empty cell that AppendRow created.
            if (cell.kind == JsonKind::Null) continue;
            const ColumnType type = table.columns_[static_cast<std::size_t>(i)].type;
            MemoryCell value;
            double d = 0;
            TDateTime dt = 0;
            Currency c;
            switch (type) {
                case ColumnType::Text:
                    if (cell.kind != JsonKind::String) BadPacket("texto esperado");
                    value = cell.text;
                    break;
                case ColumnType::Float:
                    if (cell.kind != JsonKind::Number || !TryStrToFloat(cell.text, d)) BadPacket("número esperado");
                    value = d;
                    break;
                case ColumnType::Currency:
                    if (cell.kind != JsonKind::Number || !Currency::TryFromText(cell.text, c)) BadPacket("valor monetário esperado");
                    value = c;
                    break;
                case ColumnType::DateTime:
                    // A date-time without a zone is read as local time, the zoneless form that
                    // DataPacket writes.
                    if (cell.kind != JsonKind::String || !TryISO8601ToDate(cell.text, dt, ZonelessAs::Local))
                        BadPacket("data e hora esperada");
                    value = dt;
                    break;
                case ColumnType::Boolean:
                    if (cell.kind != JsonKind::Boolean) BadPacket("lógico esperado");
                    // JsonTree stores booleans as "true" or "false", so comparing the text
                    // recovers the value.
                    value = cell.text == "true";
                    break;
                case ColumnType::Integer:
                    if (cell.kind != JsonKind::Number) BadPacket("inteiro esperado");
                    value = StrToIntDef(cell.text, 0);
                    break;
            }
            // Set checks the kind again and cuts texts to the column size, so a packet text longer
            // than its size is shortened, not refused.
            table.Set(index, i, std::move(value));
        }
    }
    return table;
}

}  // namespace plat
