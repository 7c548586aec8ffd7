/*
 * Checks conversion between Windows-1252 bytes and UTF-8 both ways: a round trip over all 256 byte
 * values, fixed pairs, and UTF-8 that is malformed or has no 1252 byte. The lossless flag starts
 * as the opposite of the expected result, so a converter that never writes it fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/os/cp1252.h"

namespace zm::platform {
namespace {

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    bool lossless = false;
    EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(all), '?', &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(Cp1252, HighControlRangeIsNotLatin1) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x80, "\u20AC"}, // euro sign
        {0x81, "\u0081"}, // undefined in 1252: kept as the C1 control
        {0x8A, "\u0160"}, {0x91, "\u2018"}, {0x96, "\u2013"}, {0x99, "\u2122"},
        {0x9F, "\u0178"}, {0xA0, "\u00A0"}, {0xE4, "\u00E4"}, {0xFF, "\u00FF"},
    };
    for (const auto& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        // Cast to int so that a failure prints the byte's number, not a raw character.
        EXPECT_EQ(cp1252_to_utf8(byte), c.utf8) << std::hex << int(c.byte);
        EXPECT_EQ(utf8_to_cp1252(c.utf8), byte) << std::hex << int(c.byte);
    }
}

TEST(Cp1252, MalformedOrForeignInputIsReplacedAndReported) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string expected;
    };
    // The count of marks depends on the fault: three surrogate bytes give one '#', but the two
    // bytes of the overlong slash give two. In the last row the euro sign still converts to 0x80
    // after the replaced character.
    const Case cases[] = {
        {"lone continuation", "a\x80z", "a#z"},
        {"truncated at end", "a\xE2\x82", "a##"},
        {"truncated before ascii", "\xC3z", "#z"},
        {"overlong slash", "\xC0\xAF", "##"},
        {"surrogate", "\xED\xA0\x80", "#"},
        {"beyond unicode", "\xF4\x90\x80\x80", "#"},
        {"invalid lead", "\xFF", "#"},
        {"not in 1252", "\u4E2D\u20AC", "#\x80"},
    };
    for (const auto& c : cases) {
        bool lossless = true;
        EXPECT_EQ(utf8_to_cp1252(c.utf8, '#', &lossless), c.expected) << c.name;
        EXPECT_FALSE(lossless) << c.name;
    }
}

} // namespace
} // namespace zm::platform
