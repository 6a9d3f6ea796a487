#pragma once
// printf-style formats (the Format family) and number texts in the Brazilian manner.
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace plat {

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
    return fmt::sprintf(format, args...);
}

// FormatFloat with a pattern such as "#,##0.00", "0.00", "0", "#,##0": ',' in the pattern
// asks for thousands grouping, the count of '0'/'#' after '.' gives the decimals (zeros
// are kept, '#' decimals drop trailing zeros). Output uses '.' for thousands and ',' for
// decimals, rounding half away from zero on the decimal text. Text before and after the
// digits in the pattern (such as "R$ ") is copied.
std::string FormatFloatBR(std::string_view pattern, double value);

// General form with at most 15 significant digits, no trailing zeros, '.' as separator
// (12.5, 100, 0.1, 1E20 written as 1E20).
std::string FloatToStrGeneral(double value);

}  // namespace plat
