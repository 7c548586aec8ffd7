// The records an engineering carries beside its tables, and their file lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "tool/model/engineering_records.h"
#include "tool/model/scan_numbers.h"

namespace zm::model {
namespace {

// Checks how the engineering records turn into file lines and telegram fields and back, and how
// they handle short, long or malformed input. Most tests build a record with its defaults, feed it
// lines or device answers, then compare return codes, stored values and the lines written out.
// Steps within a test share that one record, so a later expectation often rests on what an earlier
// read left behind, and reordering them changes the results. The last test stands apart: it runs
// scan_numbers against scan_c on fixed and seeded pseudo-random texts.
TEST(EthernetRecord, LinesTelegramsAndAnswers) {
    EthernetSettings e;
    EXPECT_EQ(e.ethernet_line(), "ethernet = 0 0 192 168 0 100 255 255 255 0 192 168 0 1");
    EXPECT_EQ(e.host_name_line(), "lhn = ZM84-2 xx-yy-zz");
    // Missing numbers keep the defaults.
    EXPECT_EQ(e.read_ethernet_line("ethernet = 1 0 10 0 0 5"), 6);
    // The line's six numbers end with the IP address, so the mask, seventh to tenth of the
    // fourteen, is not reached.
    EXPECT_EQ(e.values.mask, (std::array<std::int32_t, 4>{255, 255, 255, 0}));
    // Three-digit numbers everywhere run past 59 characters and still read whole.
    EXPECT_EQ(e.read_ethernet_line("ethernet = 0 0 192 168 100 100 255 255 255 255 192 168 100 254"), 14);
    EXPECT_EQ(e.values.gateway[3], 254);
    e.values.host_name = "abcdefghijklmnopqrst";
    // The formatted name is always 16 characters wide: 20 letters are cut after "p", and the five
    // of "abcde" are filled up with blanks.
    EXPECT_EQ(e.format_host_name(), "abcdefghijklmnop");
    e.values.host_name = "abcde";
    EXPECT_EQ(e.format_host_name(), "abcde           ");
    e.read_host_name_line("lhn = 12345678901234567890");
    EXPECT_EQ(e.values.host_name, "1234567890123456");
    EXPECT_EQ(e.format_ethernet_values(), "0,0,192,168,100,100,255,255,255,255,192,168,100,254");
    e.values.ip = {10, 0, 0, 5};
    // Each address part is padded to three digits but the two leading numbers are not, so the
    // first 20 characters are "0,0," plus four groups of four.
    EXPECT_EQ(e.format_ethernet_values().substr(0, 20), "0,0,010,000,000,005,");
    EXPECT_EQ(e.parse_ethernet_answer("00B2,0,05=0,0,14,1,0,10,0,0,5"), -2);
    EXPECT_EQ(e.values.dhcp, 1);
    EXPECT_EQ(e.values.ip, (std::array<std::int32_t, 4>{10, 0, 0, 5}));
    EXPECT_EQ(e.values.gateway, (std::array<std::int32_t, 4>{192, 168, 0, 1}));
    e.parse_host_name_answer("00B2,0,82=0,0,1,plant 7");
    EXPECT_EQ(e.values.host_name, "plant 7");
    // A device's name goes into a line of the file and a telegram: its control bytes are blanks.
    e.parse_host_name_answer("00B2,0,82=0,0,1,plant\n7\x03");
    EXPECT_EQ(e.values.host_name, "plant 7 ");
}

TEST(DeviceSettingsRecord, LinesAndDefaults) {
    DeviceSettings d;
    // \xE4 is one Latin-1 byte. The escape ends there because "t" is no hex digit; a letter from a
    // to f next would be taken into it.
    EXPECT_EQ(d.device_settings_line(), "ger\xE4te_einstellung = 3 0 0 1 0 0 0 0 0");
    EXPECT_EQ(d.read_device_settings_line("ger\xE4te_einstellung = 1 1 2 0 4 1 1 30 1"), 9);
    // All nine numbers count as read, yet the 0 in fourth place is stored as 1.
    EXPECT_EQ(d.values, (device_settings{1, 1, 2, 1, 4, 1, 1, 30, 1}));
    EXPECT_EQ(d.read_can_line("CANdata = 7"), 1);
    EXPECT_EQ(d.can, (can_settings{7, 1}));
    EXPECT_EQ(d.can_line(), "CANdata = 7 1");
}

TEST(DeviceRecordOrderCode, ThreePartsPerLine) {
    // In these four cases the third value is the first digit of the last part. A fourth value of
    // -1 goes with an "x" at the end, while 1 and 2 go with a closing digit.
    EXPECT_EQ(format_order_code({0, 1, 2, 1, 0, 0, 0, 0}), "5316 965 21xx1");
    EXPECT_EQ(format_order_code({1, 0, 3, 2, 0, 0, 4, 0}), "ZM84 111 320x0");
    EXPECT_EQ(format_order_code({0, 0, 2, -1, 1, 8, 6, 1}), "ZM84 212 2018x");
    EXPECT_EQ(format_order_code({0, 1, 1, -1, 0, 0, 7, 0}), "ZM84 200 1100x");
}

TEST(ProjectInfoRecord, DescriptionSplitsAndReadsBack) {
    ProjectInfo p;
    p.info.description = "A\r\n\r\nB\r\n\r\n";
    const auto lines = p.project_description_lines();
    // The empty line between A and B is kept as a bare "!", but the empty line at the end gets
    // none. That is why the text read back ends in one line break instead of two.
    EXPECT_EQ(lines, (std::vector<std::string>{"X=========================================", "!A", "!", "!B"}));
    ProjectInfo q;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        q.add_description_line(lines[i]);
    }
    EXPECT_EQ(q.info.description, "A\r\n\r\nB\r\n");
    // A description the dialog accepts in full reads back whole.
    ProjectInfo big;
    big.info.description = std::string(kDescriptionSize, 'x');
    ProjectInfo back;
    EXPECT_TRUE(back.add_description_line(big.project_description_lines()[1]));
    EXPECT_FALSE(back.add_description_line("!more"));
    // The two extra characters are the line break added behind the line read. The refused "!more"
    // left the text unchanged.
    EXPECT_EQ(back.info.description.size(), kDescriptionSize + 2);
}

TEST(ProjectInfoRecord, ChangeDateInTheLanguageAndParsed) {
    ProjectInfo p;
    p.now = [] { return std::time_t{1557100800 + 12 * 3600}; }; // 6 May 2019, noon UTC
    p.set_change_date_now(0);
    // Only the date and its blank are compared, since the time of day depends on the zone the test
    // runs in.
    EXPECT_EQ(p.info.change_date.substr(0, 12), "06-MAI-2019 ");
    const auto lines = p.project_info_lines(1);
    // The date was stored with the month name of language 0, and writing with language 1 turns MAI
    // into MAY. "Proj_upd:" is 9 characters, plus 12 for the date.
    EXPECT_EQ(lines[2].substr(0, 21), "Proj_upd:06-MAY-2019 ");
    p.info.change_date = "15-AOU-2018 10:20:30";
    const auto d = p.parse_project_change_date(1);
    // The month is recognised in a language other than the one passed: AOU is French, the argument
    // is 1. An unknown name such as XYZ gives 13, outside the real months.
    EXPECT_EQ(d.month, 8);
    EXPECT_EQ(d.day, 15);
    EXPECT_EQ(d.year, 2018);
    EXPECT_EQ(d.second, 30);
    p.info.change_date = "15-XYZ-2018 10:20:30";
    EXPECT_EQ(p.parse_project_change_date(1).month, 13);
    EXPECT_EQ(p.read_project_info_line("Proj_nam:" + std::string(60, 'n')), 1);
    EXPECT_EQ(p.info.name.size(), kProjectFieldSize);
}

// The change date names the local day beside the local time: in a zone 14 hours ahead
// of UTC, noon UTC on 6 May is 2 o'clock on 7 May.
TEST(ProjectInfoRecord, ChangeDateIsTheLocalDate) {
    const char* tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards tz serves
    // only to tell whether the variable was set, so that the zone is put back for later tests.
    const std::string saved = tz ? tz : "";
    ::setenv("TZ", "ZZZ-14", 1);
    ::tzset();
    ProjectInfo p;
    p.now = [] { return std::time_t{1557100800 + 12 * 3600}; };
    p.set_change_date_now(1);
    if (tz) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(p.info.change_date, "07-MAY-2019 02:00:00");
}

TEST(TitleBlockRecord, LinesInRisingOrderFillThePool) {
    TitleBlock t;
    EXPECT_EQ(t.field(0), "Text 1");
    EXPECT_EQ(t.field(22), "Text 23");
    const auto lines = t.title_block_lines();
    ASSERT_EQ(lines.size(), 21u);
    // Index 4 holds ZE5, so one number below 5 has no line: 23 fields give 21 lines.
    EXPECT_EQ(lines[4], "ZE5=Text 6");
    EXPECT_EQ(t.read_title_block_line("ZE0=Plant"), 1);
    EXPECT_EQ(t.read_title_block_line("ZE1=123456789012345678901234567890"), 1);
    // "ZE1=" takes 4 of the 25 characters, which leaves 21 for the text.
    EXPECT_EQ(t.field(1), "123456789012345678901"); // the first 25 characters of the line count
    EXPECT_EQ(t.read_title_block_line("ZE23=x"), 0);
    EXPECT_EQ(t.read_title_block_line("ZEx=x"), 0);
    // "ZEx" was refused and not read as number 0, which would have overwritten this field.
    EXPECT_EQ(t.field(0), "Plant");
}

// The writer always puts "=" right behind the number. A line without one in its first 20
// characters (a hand-edited file) gives its field no text rather than a stray piece of
// the line from the 22nd character on; the fields behind it still take their lines.
TEST(TitleBlockRecord, LineWithoutEqualsSignGivesAnEmptyField) {
    TitleBlock t;
    EXPECT_EQ(t.read_title_block_line("ZE0=Plant"), 1);
    EXPECT_EQ(t.read_title_block_line("ZE1 Project north hall, line 2"), 1);
    // Here "=" is the 21st character, just past the 20 that are searched, so the field stays empty
    // although the line has one.
    EXPECT_EQ(t.read_title_block_line("ZE2 nineteen chars..=x"), 1);
    EXPECT_EQ(t.read_title_block_line("ZE3=Hall"), 1);
    EXPECT_EQ(t.field(0), "Plant");
    EXPECT_EQ(t.field(1), "");
    EXPECT_EQ(t.field(2), "");
    EXPECT_EQ(t.field(3), "Hall");
}

TEST(TextObjectRecord, LinesPoolAndDeletion) {
    TextObjects t;
    EXPECT_EQ(t.read_text_object_line("TXT=10 20 two words"), 1);
    EXPECT_EQ(t.get_text_string(0), "two words");
    EXPECT_EQ(t.read_text_object_line("TXT=10 20"), 1);
    EXPECT_EQ(t.get_text_string(1), "");
    EXPECT_EQ(t.read_text_object_line("TXT=10"), 0);
    EXPECT_EQ(t.text_line(0), "TXT=10 20 two words");
    t.clear_texts();
    t.add_text(0, 0, "a");
    t.add_text(0, 0, "bc");
    t.add_text(0, 0, "d");
    // Each text takes its length plus a terminating zero: "a" at 0, "bc" at 2, "d" at 5, next free
    // 7.
    EXPECT_EQ(t.free_offset(), 7);
    t.delete_text(1);
    // Deleting "bc" closes its gap of three bytes: "d" moves from 5 to 2 and the free offset from
    // 7 to 4. Later texts also move down one index, so indexes held across a deletion go stale.
    EXPECT_EQ(t.object(1).offset, 2);
    EXPECT_EQ(t.get_text_string(1), "d");
    EXPECT_EQ(t.free_offset(), 4);
    EXPECT_EQ(t.add_text(0, 0, ""), 2);
    // add_text stores an empty text as two blanks, while the line read above without a text stayed
    // empty.
    EXPECT_EQ(t.get_text_string(2), "  ");
    for (int i = 3; i < kMaxTexts; ++i) {
        t.add_text(i, i, "x");
    }
    EXPECT_EQ(t.read_text_object_line("TXT=1 2 full"), kTextsFull);
}

TEST(TrendRecord, LinesOnlyOnceChanged) {
    Trends t;
    // Untouched defaults give no lines; one line read in makes the whole table be written.
    EXPECT_TRUE(t.trend_lines().empty());
    // 0 means the line was taken, 1 that it was refused.
    EXPECT_EQ(t.read_trend_line("Trend03.b02: 0 255 -1.500000 20.000000 t=Pressure"), 0);
    EXPECT_EQ(t.table[3].analog[2].scale_min, -1.5f);
    EXPECT_EQ(t.table[3].analog[2].name, "Pressure");
    EXPECT_EQ(t.read_trend_line("Trend20.a00: 1 2 3 4 5 6 7 8 9 t=x"), 1);
    EXPECT_EQ(t.read_trend_line("Trend03.b07: 0 255 1 2 t=x"), 1);
    // Indexes from outside the table, either side.
    EXPECT_EQ(t.read_trend_line("Trend-1.a00: 1 2 3 4 5 6 7 8 9 t=x"), 1);
    EXPECT_EQ(t.read_trend_line("Trend03.b-1: 0 255 1 2 t=x"), 1);
    EXPECT_EQ(t.read_trend_line("Trend03.c12: 0 7 t=x"), 1);
    EXPECT_EQ(t.read_trend_line("Trend03.c00: 0 t=x"), 1);
    EXPECT_EQ(t.read_trend_line("Trend03.c01: 0 7"), 1);
    EXPECT_EQ(t.table[3].digital[1].colour, 7); // stored, though the name is missing
    const auto lines = t.trend_lines();
    // 20 trends of 20 lines each: one a, seven b (b00 to b06) and twelve c (c00 to c11). So b02 of
    // trend 3 is at 3 * 20 + 3.
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines[0], "Trend00.a00: 1 2 3000 0 1 1 2 0 1 t=Trend_1");
    EXPECT_EQ(lines[3 * 20 + 3], "Trend03.b02: 0 255 -1.500000 20.000000 t=Pressure");
    EXPECT_EQ(lines[19], "Trend00.c11: 1 0 t=Digital 12");
}

TEST(ValueSlotTable, SlotsAndVuserCount) {
    ValueSlots v;
    for (int i = 0; i < kValueSlots; ++i) {
        EXPECT_EQ(v.allocate_value_slot(), i);
    }
    EXPECT_EQ(v.allocate_value_slot(), -1);
    // Slot -1, the answer of a full table, may be used without a check: reads give fixed values
    // and writes do nothing.
    EXPECT_EQ(v.get_slot_float(-1), 100.0f);
    EXPECT_EQ(v.get_slot_int(-1), 0);
    v.set_slot_int(-1, 5);
    // 1 means the slot was already taken; after clearing, the same claim answers 0 and takes it.
    EXPECT_EQ(v.claim_value_slot(3), 1);
    v.clear_value_slots();
    EXPECT_EQ(v.claim_value_slot(3), 0);
    v.set_slot_int(3, 1);
    v.set_slot_int(4, 1); // not taken: ignored
    EXPECT_EQ(v.get_slot_int(3), 1);
    EXPECT_EQ(v.get_slot_int(4), 0);
    EXPECT_EQ(ValueSlots::get_mode_range_text(1, 2), "\"A/M\" is larger than 1");
    EXPECT_EQ(ValueSlots::get_mode_range_text(1, 1), "");
    EXPECT_EQ(ValueSlots::get_setpoint_range_text(1, 0.0f, 0.0f, 100.0f), "");
    // Both limits belong to the range: 0 and 100 give no message, -1 does.
    EXPECT_EQ(ValueSlots::get_setpoint_range_text(1, 100.0f, 0.0f, 100.0f), "");
    EXPECT_EQ(ValueSlots::get_setpoint_range_text(1, -1.0f, 0.0f, 100.0f), "\"W int\" is less than \"W0\"");
    for (int i = 0; i < kMaxVuserBlocks; ++i) {
        EXPECT_EQ(v.increment_vuser_count(), 1);
    }
    EXPECT_EQ(v.increment_vuser_count(), 0);
    EXPECT_EQ(v.vuser_count(), kMaxVuserBlocks);
}

} // namespace
} // namespace zm::model

// Number fields: the fast paths must read what sscanf reads, value and length alike, for
// every form the writer produces and for the odd ones older files may hold; a %d beyond
// int's range is told instead of the wrapped value sscanf leaves.
TEST(ScanNumbers, NumbersReadAsSscanfReadsThem) {
    const char* float_texts[] = {"0",       "-0",      "+1.5",   "1.500000", "-123456.789", ".5",    "5.",
                                 "1e10",    "1E-3",    "1.5e",   "1.5e+",    "2e-50",       "0x1p3", "+-5",
                                 "3.4e38",  "1e-45",   "7,5",    "12abc",    "-.25 9",      "1.17549435e-38"};
    const char* int_texts[] = {"0",           "-0",          "+7",          "-2147483648", "2147483647",
                               "2147483648",  "-2147483649", "4294967296",  "99999999999999999999999",
                               "-0000000000000000000000012", "+-5",        "-+5",         "- 5",
                               "12abc",       "-",           "+",           " \t42",       "3.5",
                               "0x1F",        "\xB2"};
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> floats(std::begin(float_texts), std::end(float_texts));
    std::vector<std::string> ints(std::begin(int_texts), std::end(int_texts));
    for (int i = 0; i < 20000; ++i) {
        float f;
        const uint32_t bits = static_cast<uint32_t>(random());
        std::memcpy(&f, &bits, sizeof f);
        // The shift by 0 to 30 bits spreads the integers from ten digits down to one. This stands
        // before the finite check, so bit patterns that are no usable float still give an integer.
        ints.push_back(std::to_string(static_cast<int32_t>(bits) >> (i % 31)));
        if (!std::isfinite(f)) continue;
        // Large enough for the longest "%f" of a float: a sign, 39 digits, the point and six
        // decimals.
        char buffer[64];
        zm::platform::snprintf_c(buffer, sizeof buffer, i % 3 == 0 ? "%f" : i % 3 == 1 ? "%g" : "%.9e", static_cast<double>(f));
        floats.emplace_back(buffer);
    }
    for (const std::string& number : floats) {
        // The character after the number shows where each scan stopped.
        const std::string text = number + "|";
        float expected = 0.0f, got = 0.0f;
        char expected_next = 0, got_next = 0;
        const int expected_n = zm::platform::scan_c(text.c_str(), "%f%c", &expected, &expected_next);
        const int got_n = zm::model::scan_numbers(text.c_str(), "%f%c", &got, &got_next);
        // Where scan_c leaves an infinity, scan_numbers must report the range error instead, so
        // there is no value to compare.
        if (expected_n >= 1 && !std::isfinite(expected)) {
            EXPECT_EQ(got_n, zm::model::kNumberOutOfRange) << text;
            continue;
        }
        ASSERT_EQ(got_n, expected_n) << text;
        if (expected_n >= 1) {
            // Compares bytes because == would let 0 pass for -0.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
            EXPECT_EQ(got_next, expected_next) << text;
        }
    }
    for (const std::string& number : ints) {
        const std::string text = number + "|";
        int expected = 0, got = 0;
        char expected_next = 0, got_next = 0;
        const int expected_n = zm::platform::scan_c(text.c_str(), "%d%c", &expected, &expected_next);
        const int got_n = zm::model::scan_numbers(text.c_str(), "%d%c", &got, &got_next);
        // strtoll sets errno only on failure, so an old ERANGE would otherwise count against this
        // number.
        errno = 0;
        const long long wide = std::strtoll(text.c_str(), nullptr, 10);
        // The wider parse finds what %d cannot show: 2147483648 fits a long long but not an int.
        // Texts without a number, such as "-", skip this branch and only have their counts
        // compared.
        if (expected_n >= 1 && (wide < INT_MIN || wide > INT_MAX || errno == ERANGE)) {
            EXPECT_EQ(got_n, zm::model::kNumberOutOfRange) << text;
            continue;
        }
        ASSERT_EQ(got_n, expected_n) << text;
        if (expected_n >= 1) {
            EXPECT_EQ(got, expected) << text;
            EXPECT_EQ(got_next, expected_next) << text;
        }
    }
}
