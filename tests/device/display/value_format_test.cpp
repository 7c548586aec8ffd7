// The value formatters against a table of values, widths and decimals. Every case runs in a
// line buffer whose bytes behind the field are marked, so a formatter that writes past its
// width shows in the same row.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "blockserver/display/value_format.h"

namespace zm::blockserver::display {
namespace {

constexpr char kMark = '#';

// The field as written, with the zero shown as '|', and whether the rest stayed marked.
struct Field {
    std::string text;
    bool rest_intact;
};

template <class Fn> Field in_line(int width, Fn&& fn) {
    char line[40];
    std::memset(line, kMark, sizeof line);
    fn(line);
    Field f{std::string(line, static_cast<size_t>(width)), true};
    for (char& c : f.text) {
        if (c == 0) c = '|';
    }
    for (size_t i = static_cast<size_t>(width); i < sizeof line; ++i) {
        f.rest_intact = f.rest_intact && line[i] == kMark;
    }
    return f;
}

TEST(FormatFloat, ValuesWidthsAndDecimals) {
    struct Case {
        float value;
        int decimals, align, width;
        const char* field;
    } cases[] = {
        {12.5f, 1, 1, 6, "  12.5"},
        {123456.7f, 1, 1, 6, "123456"},
        {-100000.0f, 0, 1, 6, "-99999"},
        {1e7f, 2, 1, 6, "999999"},
        {-32000.0f, 1, 1, 6, "----|#"},
        {-32000.0f, 1, 1, 8, "  ----| "},
        {1.2345f, 3, 1, 6, " 1.235"},       // rounding
        {-0.05f, 1, 1, 6, "  -0.1"},        // halves away from zero, as printf rounds them
        {99999.5f, 1, 1, 6, " 99999"},      // the point would be the sixth character
        {12.5f, 1, -1, 8, "12.5  |#"},
        {7.0f, 5, 1, 6, " 7.000"},          // decimals above 3 count as 3
        {42.0f, 0, 0, 5, "   42"},
        {1234.5f, 2, 1, 4, "34.5"},         // a right-aligned text keeps its last characters
        // Narrower fields than the six characters the number takes.
        {12.5f, 1, -1, 4, "12.5"},
        {-100000.0f, 0, 1, 4, "-999"},
        {-32000.0f, 0, 1, 3, "---"},
    };
    for (const Case& c : cases) {
        const Field f = in_line(c.width, [&](char* out) { format_float(out, c.value, c.decimals, c.align, c.width); });
        EXPECT_EQ(f.text, c.field) << c.value << " d" << c.decimals << " a" << c.align << " w" << c.width;
        EXPECT_TRUE(f.rest_intact) << c.value << " d" << c.decimals << " a" << c.align << " w" << c.width;
    }
}

TEST(FormatTimes, MinutesSecondsAndHours) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        bool hms;
        float value;
        int width;
        const char* field;
    } cases[] = {
        {false, 125.4f, 8, "    2:05"},
        {false, 125.4f, 6, "  2:05"},  // leading blanks give way to a narrower field
        {false, -32000.0f, 8, "   --:--"},
        {false, -5.0f, 6, "  0:00"},
        {false, 959999.0f, 8, "15999:59"},
        {false, 959999.0f, 6, "******"}, // does not fit: marked, never spilled
        {true, 61.5f, 8, "01:01:30"},
        {true, 6000.0f, 8, "  100:00"},
        {true, -32000.0f, 9, " --:--:--"},
        {true, 61.5f, 6, "******"},
        // A time that is no number shows as 0; infinities as the ends.
        {false, kNaN, 6, "  0:00"},
        {true, kNaN, 8, "00:00:00"},
        {false, kInf, 8, "15999:59"},
        {true, -kInf, 8, "00:00:00"},
    };
    for (const Case& c : cases) {
        const Field f = in_line(c.width, [&](char* out) {
            c.hms ? format_hms(out, c.value, c.width) : format_min_sec(out, c.value, c.width);
        });
        EXPECT_EQ(f.text, c.field) << c.value << " w" << c.width;
        EXPECT_TRUE(f.rest_intact) << c.value << " w" << c.width;
    }
}

// Three TEXT blocks, 10 and 11, with 11 the second language of 10; block 12 is no TEXT block.
bool is_text(int16_t b) { return b == 10 || b == 11; }
int16_t link_of(int16_t b) { return b == 10 ? 11 : 0; }
const char* user_text(int16_t b, int n) {
    static std::string t;
    t = (b == 10 ? "Heizen " : "Heating ") + std::to_string(n);
    return t.c_str();
}

TEST(FormatTextBlockEntry, EntriesLanguagesAndGaps) {
    const int16_t blocks[] = {10, 12};
    struct Case {
        float value;
        int language, layout, width;
        const char* field;
    } cases[] = {
        {2.0f, 0, 0, 16, "Heizen 2        "},
        {2.9f, 1, 0, 16, "Heating 2       "},
        {5.0f, 0, 0, 16, "----------------"}, // block 12 is no TEXT block
        {5.0f, 0, 2, 16, "Rec  5          "},
        {0.0f, 0, 0, 16, "----------------"},
        {9.0f, 0, 10, 16, "Rec  9          "},
        {3.0f, 0, 0, 9, "Heizen 3 "},        // a narrower field takes its width only
        // No number, or past any entry: no entry, and the number the word holds.
        {std::numeric_limits<float>::quiet_NaN(), 0, 2, 16, "Rec  0          "},
        {3.4e38f, 0, 0, 16, "----------------"},
        {-std::numeric_limits<float>::infinity(), 0, 2, 16, "Rec -2147483648 "},
    };
    for (const Case& c : cases) {
        TextBlockSource src{is_text, link_of, user_text, c.language, c.layout};
        const Field f = in_line(c.width, [&](char* out) {
            format_text_block_entry(out, c.value, blocks, 2, src, c.width);
        });
        EXPECT_EQ(f.text, c.field) << c.value;
        EXPECT_TRUE(f.rest_intact) << c.value;
    }
}

} // namespace
} // namespace zm::blockserver::display
