#include "platform/money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plat {

Currency Currency::FromDouble(double v) {
    // Round on the decimal text so that 0.615 (stored as 0.61499999...) is not cut down.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v * 10000.0);
    return FromRaw(static_cast<int64_t>(std::llround(std::strtod(buf, nullptr))));
}

std::string Currency::ToString() const {
    const bool neg = raw_ < 0;
    const uint64_t a = neg ? static_cast<uint64_t>(-(raw_ + 1)) + 1 : static_cast<uint64_t>(raw_);
    std::string s = std::to_string(a / 10000);
    uint64_t frac = a % 10000;
    if (frac != 0) {
        std::string f = std::to_string(frac);
        f = std::string(4 - f.size(), '0') + f;
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return neg ? "-" + s : s;
}

}  // namespace plat
