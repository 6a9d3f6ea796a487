/*
 * Makes random GUID texts from the current random generator, and brings company ids to the form
 * they are kept in.
 */
#include "platform/guid.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/text.h"

namespace plat {

std::string NewGuidText() {
    unsigned char b[16];
    // Four 32-bit draws fill the 16 bytes, the low byte of each draw first.
    for (int i = 0; i < 16; i += 4) {
        const uint32_t v = Random().NextUInt32();
        b[i] = static_cast<unsigned char>(v);
        b[i + 1] = static_cast<unsigned char>(v >> 8);
        b[i + 2] = static_cast<unsigned char>(v >> 16);
        b[i + 3] = static_cast<unsigned char>(v >> 24);
    }
    // Sets the version nibble to 4 and the top two bits of byte 8 to 10, as a version 4 GUID
    // requires.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[40];
    std::snprintf(out, sizeof out,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string NormalizeCompanyId(std::string_view id) {
    std::string r;
    for (char c : LowerUtf8(id))
        if (c != '{' && c != '}') r += c;
    return r;
}

}  // namespace plat
