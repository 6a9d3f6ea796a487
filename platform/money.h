#pragma once
// Fixed-point money: a signed 64-bit count of ten-thousandths (four decimals), as the
// cloud models carry monetary values.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

class Currency {
public:
    constexpr Currency() = default;
    static constexpr Currency FromRaw(int64_t tenThousandths) {
        Currency c;
        c.raw_ = tenThousandths;
        return c;
    }
    // Rounds half away from zero to four decimals.
    static Currency FromDouble(double v);
    // A decimal text with '.' ("12.5", "-0.00005", "1E3"; blanks around it allowed),
    // rounded half away from zero to four decimals from its digits, so no binary fraction
    // moves the last place. False for anything else and for values out of range.
    static bool TryFromText(std::string_view text, Currency& out);
    constexpr int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / 10000.0; }
    // Plain decimal text with '.' and no trailing zeros ("12.5", "100", "-0.0001").
    std::string ToString() const;

    friend constexpr bool operator==(Currency a, Currency b) { return a.raw_ == b.raw_; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.raw_ <=> b.raw_; }
    friend constexpr Currency operator+(Currency a, Currency b) { return FromRaw(a.raw_ + b.raw_); }
    friend constexpr Currency operator-(Currency a, Currency b) { return FromRaw(a.raw_ - b.raw_); }
    Currency& operator+=(Currency o) { raw_ += o.raw_; return *this; }
    Currency& operator-=(Currency o) { raw_ -= o.raw_; return *this; }

private:
    int64_t raw_ = 0;
};

}  // namespace plat
