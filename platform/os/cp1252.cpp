/*
 * Converts between 1252 bytes and UTF-8 by way of code points. One table of 32 entries serves both
 * directions: indexed by byte towards UTF-8, searched by value on the way back. Every byte has a
 * code point, so only the way from UTF-8 needs a replacement, and it checks each sequence in full
 * before it looks for a byte.
 */
#include "platform/os/cp1252.h"

#include <array>
#include <cstdint>

namespace zm::platform {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the table is Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t to_code_point(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHigh[byte - 0x80];
    }
    return byte;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Three bytes are enough, as no code point in the table exceeds 0xFFFF: byte 0x80 is
        // 0x20AC and comes out as E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int from_code_point(char32_t cp) {
    // 0x80 to 0x9F must go through the table: the value 0x80 is not in it and gives -1, while 0x81
    // is and gives 0x81.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<int>(cp);
    }
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == cp) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

} // namespace

std::string cp1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        append_utf8(out, to_code_point(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string utf8_to_cp1252(std::string_view utf8, char replacement, bool* lossless) {
    std::string out;
    out.reserve(utf8.size());
    bool all = true;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
        }
        // len is still 0 for a stray continuation byte or a first byte of 0xF8 and up; the second
        // test keeps the loop inside the text when the last sequence is cut short.
        bool ok = len != 0 && i + len <= utf8.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // Overlong forms are malformed too.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(replacement);
            all = false;
            // Only one byte is passed over, so that a good character behind a broken one is not
            // lost: E2 82 41 gives two replacements and then A.
            ++i;
            continue;
        }
        const int byte = from_code_point(cp);
        // A well-formed character outside 1252 costs one replacement, whatever its length.
        if (byte < 0) {
            out.push_back(replacement);
            all = false;
        } else {
            out.push_back(static_cast<char>(byte));
        }
        i += len;
    }
    if (lossless != nullptr) {
        *lossless = all;
    }
    return out;
}

} // namespace zm::platform
