// libFuzzer target: the reading of a note's stored XML (XmlComoGuardado) on arbitrary bytes.
// Nothing may crash or read out of bounds; what comes back is the input less some of its CR and
// LF characters, and less all of them when the input holds no signature.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/data/xml_content.h"

namespace {

std::string SemQuebras(std::string text) {
    std::erase(text, '\n');
    std::erase(text, '\r');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = app::data::XmlComoGuardado(in);
    if (out.size() > in.size() || SemQuebras(out) != SemQuebras(in)) __builtin_trap();
    if (!app::data::XmlAssinado(in) && out != SemQuebras(in)) __builtin_trap();
    return 0;
}
