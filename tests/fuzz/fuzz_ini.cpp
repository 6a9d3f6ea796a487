// libFuzzer target: the INI text reader that takes the services table file from beside the
// program. Nothing may crash, leak or read out of bounds, and the text it writes back must
// read into the same sections and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::MemIniFile ini;
    ini.SetText(text);
    for (const auto& section : ini.Sections()) {
        for (const auto& [key, value] : ini.ReadSectionValues(section)) {
            (void)ini.ReadString(section, key, "");
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, false);
        }
        (void)ini.ReadString(section, "Usar", "");
    }
    plat::MemIniFile copy;
    copy.SetText(ini.Text());
    if (copy.Sections() != ini.Sections()) std::abort();
    for (const auto& section : ini.Sections())
        if (copy.ReadSectionValues(section) != ini.ReadSectionValues(section)) std::abort();
    return 0;
}
