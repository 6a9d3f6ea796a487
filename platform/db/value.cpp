/*
 * Converts a database Value between its kinds (null, integer, float, money, date-time, text and
 * blob) and lets callers walk query results. Numbers and money live in int_ or float_, texts and
 * blobs in text_. A text is parsed on demand, and one that fails raises EConvertError through
 * NotA. ResultColumns resolves names to indexes. DataSet holds one or more results, keeps a
 * current result and row, and rebuilds its column index when it moves to the next result. Row and
 * DataSet both hand out Field objects that pair a column name with its value.
 */
#include <cmath>
#include <limits>

#include "platform/db/db.h"
#include "platform/db/sql_text.h"
#include "platform/text.h"

namespace plat::db {

namespace {

[[noreturn]] void NotA(std::string_view what, std::string_view text) {
    throw EConvertError(Format("'%s' não é %s", std::string(text), std::string(what)));
}

// Surrounding blanks are trimmed; a sign alone or an empty text gives nothing. The overflow check
// runs before each multiply. For "9223372036854775808", the last step has v = 922337203685477580,
// which is above (INT64_MAX - 8) / 10, so it is refused. A leading "-" raises the limit by one, so
// INT64_MIN is accepted.
std::optional<int64_t> ParseInt64(std::string_view text) {
    const std::string t = Trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(t[i] - '0');
        const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
        if (v > (limit - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int64_t RoundToInt64(double v, std::string_view original) {
    const double r = std::nearbyint(v);  // banker's rounding, as the field conversions of the old runtime
    // Also refuses NaN and infinities. Only values inside the range of int64_t reach the cast,
    // which keeps the cast defined.
    if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
        throw EConvertError(Format("Valor fora da faixa de inteiro: %s", std::string(original)));
    return static_cast<int64_t>(r);
}

}  // namespace

// A date-time is kept in float_ as a day count, as AsDateTime reads a number back.
Value Value::Date(TDateTime v) {
    Value out;
    out.kind_ = ValueKind::DateTime;
    out.float_ = v;
    return out;
}

Value Value::Blob(std::string bytes) {
    Value out;
    out.kind_ = ValueKind::Blob;
    out.text_ = std::move(bytes);
    return out;
}

std::string Value::AsString() const {
    switch (kind_) {
        case ValueKind::Null: return {};
        case ValueKind::Integer: return std::to_string(int_);
        case ValueKind::Float: return FloatToStrGeneral(float_);
        case ValueKind::Currency: return Currency::FromRaw(int_).ToString();
        case ValueKind::DateTime: {
            const std::string text = DateTimeToSqlText(float_);
            // Drops a zero millisecond part, so a whole-second time reads "yyyy-mm-dd hh:nn:ss".
            return EndsWith(text, ".000") ? text.substr(0, text.size() - 4) : text;
        }
        case ValueKind::Text:
        case ValueKind::Blob: return text_;
    }
    return {};
}

int64_t Value::AsInt64() const {
    switch (kind_) {
        case ValueKind::Null: return 0;
        case ValueKind::Integer: return int_;
        case ValueKind::Float:
        case ValueKind::DateTime: return RoundToInt64(float_, AsString());
        case ValueKind::Currency: {
            // Money is stored as a raw integer scaled by 10000, and here it rounds half away from
            // zero. Raw 125000 (12.5) gives 12 + 1 = 13, and raw -125000 gives -12 - 1 = -13. A
            // Float of 12.5 instead goes through nearbyint and gives 12.
            const int64_t whole = int_ / 10000, rest = int_ % 10000;
            return whole + (rest >= 5000 ? 1 : rest <= -5000 ? -1 : 0);
        }
        case ValueKind::Text:
        case ValueKind::Blob: {
            // An exact integer is tried first, so large values do not lose digits on the way
            // through double. Only then is the text read as a float and rounded, so "2.5" gives 2.
            if (auto v = ParseInt64(text_)) return *v;
            double d = 0;
            if (TryStrToFloat(Trim(text_), d)) return RoundToInt64(d, text_);
            NotA("um número inteiro válido", text_);
        }
    }
    return 0;
}

int32_t Value::AsInteger() const {
    const int64_t v = AsInt64();
    // Widened through AsInt64 first, so a value that rounds outside 32 bits is refused instead of
    // cut.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EConvertError(Format("Valor fora da faixa de inteiro: %s", AsString()));
    return static_cast<int32_t>(v);
}

double Value::AsFloat() const {
    switch (kind_) {
        case ValueKind::Null: return 0.0;
        case ValueKind::Integer: return static_cast<double>(int_);
        case ValueKind::Float:
        case ValueKind::DateTime: return float_;
        case ValueKind::Currency: return Currency::FromRaw(int_).ToDouble();
        case ValueKind::Text:
        case ValueKind::Blob: {
            double d = 0;
            if (TryStrToFloat(Trim(text_), d)) return d;
            NotA("um número válido", text_);
        }
    }
    return 0.0;
}

Currency Value::AsCurrency() const {
    switch (kind_) {
        case ValueKind::Null: return Currency();
        case ValueKind::Integer:
            // Checked before multiplying by 10000, so the scaled raw value cannot overflow.
            if (int_ > INT64_MAX / 10000 || int_ < INT64_MIN / 10000)
                throw EConvertError(Format("Valor fora da faixa monetária: %s", AsString()));
            return Currency::FromRaw(int_ * 10000);
        case ValueKind::Float:
        case ValueKind::DateTime: return Currency::FromDouble(float_);
        case ValueKind::Currency: return Currency::FromRaw(int_);
        case ValueKind::Text:
        case ValueKind::Blob: {
            // The decimal reader keeps exact cents. Texts it refuses, such as "1e3", fall back to
            // a double and Currency::FromDouble.
            if (auto c = DecimalTextToCurrency(text_)) return *c;
            double d = 0;
            if (TryStrToFloat(Trim(text_), d)) return Currency::FromDouble(d);
            NotA("um número válido", text_);
        }
    }
    return Currency();
}

TDateTime Value::AsDateTime() const {
    // Every kind that is not text, money included, is read through AsFloat as a count of days.
    if (kind_ != ValueKind::Text && kind_ != ValueKind::Blob) return AsFloat();  // a number counts days
    if (auto dt = SqlTextToDateTime(text_)) return *dt;
    NotA("uma data e hora válida", text_);
}

bool Value::AsBoolean() const {
    switch (kind_) {
        case ValueKind::Null: return false;
        case ValueKind::Integer:
        case ValueKind::Currency: return int_ != 0;
        case ValueKind::Float:
        case ValueKind::DateTime: return float_ != 0.0;
        case ValueKind::Text:
        case ValueKind::Blob: {
            // LowerUtf8 lets "NÃO" match "não"; words in Portuguese and English are accepted. Any
            // other numeric text counts by its value, so "0.0" is false.
            const std::string t = LowerUtf8(Trim(text_));
            if (t == "true" || t == "t" || t == "s" || t == "sim" || t == "y" || t == "yes") return true;
            if (t == "false" || t == "f" || t == "n" || t == "não" || t == "nao" || t == "no") return false;
            double d = 0;
            if (TryStrToFloat(t, d)) return d != 0.0;
            NotA("um valor lógico válido", text_);
        }
    }
    return false;
}

std::string Value::Describe() const {
    switch (kind_) {
        case ValueKind::Null: return "NULL";
        case ValueKind::Integer: return "Integer " + AsString();
        case ValueKind::Float: return "Float " + AsString();
        case ValueKind::Currency: return "Currency " + AsString();
        // Unlike AsString, this keeps the milliseconds even when they are zero.
        case ValueKind::DateTime: return "DateTime " + DateTimeToSqlText(float_);
        case ValueKind::Text: return "Text '" + text_ + "'";
        case ValueKind::Blob: return Format("Blob (%d bytes)", static_cast<int>(text_.size()));
    }
    return {};
}

bool operator==(const Value& a, const Value& b) {
    // Equal values must also have the same kind, so Integer 1 differs from Float 1.0, and a NaN
    // float differs from itself.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case ValueKind::Null: return true;
        case ValueKind::Integer:
        case ValueKind::Currency: return a.int_ == b.int_;
        case ValueKind::Float:
        case ValueKind::DateTime: return a.float_ == b.float_;
        case ValueKind::Text:
        case ValueKind::Blob: return a.text_ == b.text_;
    }
    return false;
}

// ---- DataSet ----

ResultColumns::ResultColumns(std::vector<std::string> names) : names_(std::move(names)) {
    for (int i = 0; i < Count(); ++i) {
        // emplace keeps the first column of each case-folded name. exact_ maps every spelling to
        // that first index. With columns "Id" and "ID", both "id" and either spelling resolve to
        // 0.
        const int first = index_.emplace(LowerUtf8(names_[i]), i).first->second;
        exact_.emplace(names_[i], first);
    }
}

const std::string& ResultColumns::Name(int index) const {
    if (index < 0 || index >= Count())
        throw EDatabaseError(Format("Coluna %d fora do resultado (%d colunas).", index, Count()));
    return names_[index];
}

// Returns -1 when no column matches, with or without case folding.
int ResultColumns::IndexOf(std::string_view name) const {
    // Most lookups name the column as the statement wrote it: spare them the case folding.
    if (const auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
    const auto it = index_.find(LowerUtf8(name));
    return it == index_.end() ? -1 : it->second;
}

Field Row::FieldByIndex(int index) const { return Field(columns_->Name(index), (*values_)[index]); }

std::optional<Field> Row::FindField(int index) const {
    // Takes IndexOf's -1 for a missing column and turns it into nothing.
    if (index < 0) return std::nullopt;
    return FieldByIndex(index);
}

DataSet::DataSet(std::vector<ResultSetData> results, int64_t rowsAffected)
    : results_(std::move(results)), rowsAffected_(rowsAffected) {
    // An empty list gets one empty result, so Current() always has a result to read.
    if (results_.empty()) results_.emplace_back();
    columns_ = ResultColumns(Current().columns);
}

bool DataSet::Eof() const { return row_ >= Current().rows.size(); }
bool DataSet::IsEmpty() const { return Current().rows.empty(); }
void DataSet::First() { row_ = 0; }
void DataSet::Next() {
    // Stops at Eof, so repeated calls never move past the row count.
    if (!Eof()) ++row_;
}
std::size_t DataSet::RecordCount() const { return Current().rows.size(); }
int DataSet::FieldCount() const { return columns_.Count(); }

const std::string& DataSet::FieldName(int index) const {
    columns_.Name(index);  // raises for an index outside the result
    return Current().columns[index];  // lives as long as the data set, past NextResultSet
}

bool DataSet::FieldExists(std::string_view name) const { return columns_.IndexOf(name) >= 0; }

Field DataSet::FieldByIndex(int index) const {
    static const Value kNull;
    const std::string& name = FieldName(index);
    // At Eof, and on an empty result, the field still has its name but holds a null value.
    return Eof() ? Field(name, kNull) : Field(name, Current().rows[row_][index]);
}

std::optional<Field> DataSet::FindField(std::string_view name) const {
    const int index = columns_.IndexOf(name);
    if (index < 0) return std::nullopt;
    return FieldByIndex(index);
}

Field DataSet::FieldByName(std::string_view name) const {
    if (auto field = FindField(name)) return *field;
    throw EDatabaseError(Format("Campo '%s' não encontrado no resultado.", std::string(name)));
}

bool DataSet::NextResultSet() {
    // On the last result it returns false and leaves the current result and row as they are.
    if (current_ + 1 >= results_.size()) return false;
    ++current_;
    row_ = 0;
    columns_ = ResultColumns(Current().columns);
    return true;
}

}  // namespace plat::db
