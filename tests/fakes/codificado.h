#pragma once
// A text written in an encoding of the system's converter (EBCDIC as IBM037, UTF-7, UTF-16
// without a mark): what another program may write.
#include <iconv.h>

#include <string>

namespace fakes {

// The UTF-8 text in `codificacao`; empty when the converter does not know it.
inline std::string Codificado(const std::string& utf8, const char* codificacao) {
    iconv_t cd = ::iconv_open(codificacao, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(utf8.size() * 8 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    ::iconv(cd, &in, &inLeft, &o, &outLeft);
    ::iconv(cd, nullptr, nullptr, &o, &outLeft);  // a stateful encoding ends its last run
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace fakes
