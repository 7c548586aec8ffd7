/*
 * Converts text between Windows-1252 and UTF-16 by way of UTF-8, so the code page table stays in
 * the cp1252 helpers and only bit packing is done here. Both directions handle one UTF-16 unit at
 * a time and never build surrogate pairs.
 */
#include "platform/draw/emf_records.h"
#include "platform/os/cp1252.h"

namespace zm::platform::emf {

std::u16string cp1252_to_utf16(std::string_view bytes) {
    // Every 1252 byte maps to one character of the basic plane.
    const std::string utf8 = cp1252_to_utf8(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto c = uint8_t(utf8[i]);
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out.push_back(char16_t((c & 0x1F) << 6 | (uint8_t(utf8[i + 1]) & 0x3F)));
            i += 2;
        } else if (i + 2 < utf8.size()) {
            // Three-byte form: the euro sign, 1252 byte 0x80, is E2 82 AC in UTF-8 and gives
            // 0x2000 | 0x80 | 0x2C = 0x20AC.
            out.push_back(char16_t((c & 0x0F) << 12 | (uint8_t(utf8[i + 1]) & 0x3F) << 6 |
                                   (uint8_t(utf8[i + 2]) & 0x3F)));
            i += 3;
        } else {
            // A sequence cut short at the end stops the loop; what was decoded before it is still
            // returned.
            break;
        }
    }
    return out;
}

std::string utf16_to_cp1252(std::u16string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80) {
            utf8.push_back(char(c));
        } else if (c < 0x800) {
            utf8.push_back(char(0xC0 | c >> 6));
            utf8.push_back(char(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c < 0xE000) {
            utf8.push_back('?'); // a surrogate half has no 1252 form
        } else {
            utf8.push_back(char(0xE0 | c >> 12));
            utf8.push_back(char(0x80 | (c >> 6 & 0x3F)));
            utf8.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return utf8_to_cp1252(utf8);
}

} // namespace zm::platform::emf
