#pragma once
// The value of a field as the writers take it and the value parser gives it: empty, text,
// integer, floating (date-times are floating: days since 1899-12-30) or Boolean.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

class TIbiraVariant {
public:
    TIbiraVariant() = default;
    TIbiraVariant(const char* s) : v_(std::string(s ? s : "")) {}
    TIbiraVariant(std::string s) : v_(std::move(s)) {}
    TIbiraVariant(std::string_view s) : v_(std::string(s)) {}
    TIbiraVariant(int i) : v_(static_cast<int64_t>(i)) {}
    TIbiraVariant(int64_t i) : v_(i) {}
    TIbiraVariant(double d) : v_(d) {}
    TIbiraVariant(bool b) : v_(b) {}

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsString() const { return std::holds_alternative<std::string>(v_); }
    bool IsInteger() const { return std::holds_alternative<int64_t>(v_); }
    bool IsFloat() const { return std::holds_alternative<double>(v_); }
    bool IsBoolean() const { return std::holds_alternative<bool>(v_); }

    // The value's text: integers in decimal, floating numbers in the general form with
    // '.', Booleans as "True"/"False", empty as "".
    std::string AsString() const;
    // 0 when the value is no whole number.
    int64_t AsInt64() const;
    // A text that is no number gives `ok` false and 0.
    double AsDouble(bool* ok = nullptr) const;
    bool AsBoolean() const;

    bool operator==(const TIbiraVariant& o) const { return v_ == o.v_; }

private:
    std::variant<std::monostate, std::string, int64_t, double, bool> v_;
};
