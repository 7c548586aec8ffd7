// The range check of block values: field texts read back in the three languages, the
// findings in the engineering error list, text values at and past their limits, the
// interactive questions, and the check of a whole engineering on the real block server.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "model_fixture.h"
#include "tool/model/param_check.h"
#include "tests/support/build_paths.h"

namespace zm::model::test {
namespace {

constexpr int kTimer = 67;  // 7 short parameters with ranges, 2 enumerated configuration values
constexpr int kContr = 90;  // W0, W100, an off-capable Grw+, a 7-character unit text, a value slot
// The short values start with V_Data, followed by pairs of a block number and the number of a
// value in that block.
constexpr int kPnwrit = 172;

// Reading a field turns free text into a stored value, and showing it turns the value back, so the
// two directions are tested together.
TEST(ParamFields, TextsReadBackIntoStoredValues) {
    struct IntCase {
        const char* typed;
        std::int32_t value;
    };
    // The off word is found in upper or lower case and also behind other characters, as in "x
    // hors" or inside "OFFSET". A text that starts with seven digits stays a number even with
    // "off" behind it. Letters without an off word read as 0, and digits are read up to the first
    // character that does not belong to them, so "  12x" gives 12.
    const IntCase ints[] = {
        {"aus", kOffValue}, {"Off", kOffValue},  {"HORS", kOffValue}, {"OFFSET", kOffValue}, {"x hors", kOffValue},
        {"12", 12},         {"-7", -7},          {"abc", 0},          {"  12x", 12},          {"1234567 off", 1234567},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(read_int_field(c.typed), c.value) << c.typed;
    }
    struct FloatCase {
        const char* typed;
        int block_type, position, language;
        float value;
        const char* shown;
    };
    // The stored value is the one the shown text stands for, not the one typed. 12345.67 is shown
    // as "12345.7" and stored as 12345.7, and 99.9999 becomes 100. Comma and point both separate
    // decimals whatever the language, which decides between AUS, OFF and HORS. For the digit mask,
    // 102.5 turns into 101 and is shown with six digits.
    const FloatCase floats[] = {
        {"3,5", 20, 0, 0, 3.5f, "3.500"},
        {"3.5", 20, 0, 1, 3.5f, "3.500"},
        {"-0,25", 20, 0, 1, -0.25f, "-0.250"},
        {"1234567", 20, 0, 1, 1234567.0f, "1234567"},
        {"123456.7", 20, 0, 1, 123457.0f, "123457."},
        {"12345.67", 20, 0, 1, 12345.7f, "12345.7"},
        {"99.9999", 20, 0, 1, 100.0f, "100.000"},
        {"x", 20, 0, 1, 0.0f, "0.000"},
        {"aus", 20, 0, 0, -32000.0f, "AUS"},
        {"Off", 20, 0, 1, -32000.0f, "OFF"},
        {"hors", 20, 0, 2, -32000.0f, "HORS"},
        // The digital programmer keeps a digit mask at its odd positions.
        {"102.5", 28, 1, 1, 101.0f, "000101"},
        {"102.5", 28, 2, 1, 102.5f, "102.500"},
    };
    for (const auto& c : floats) {
        const FloatField f = read_float_field(c.typed, c.block_type, c.position, c.language);
        EXPECT_EQ(f.value, c.value) << c.typed;
        EXPECT_EQ(f.text, c.shown) << c.typed;
        // Formatting the rounded value must give the same text again, otherwise a field would
        // change each time its dialog is opened and confirmed.
        EXPECT_EQ(float_field_text(f.value, c.block_type, c.position, c.language), c.shown) << c.typed;
    }
    EXPECT_EQ(int_field_text(kOffValue, 0), "AUS");
    EXPECT_EQ(int_field_text(kOffValue, 1), "OFF");
    EXPECT_EQ(int_field_text(kOffValue, 2), "HORS");
}

// The result is the position of the first refused character, counted from 1, so that 0 can mean
// that none was found. In "Pump 1~" the tilde is character 7.
TEST(ParamFields, TextCharacters) {
    EXPECT_EQ(first_bad_text_char("Pump 1"), 0);
    // The literal is split after \xB0 because a hex escape takes in the hex digits that follow it,
    // and the C would become part of the character code.
    EXPECT_EQ(first_bad_text_char("T\xF6pfe \xB0" "C \xE9t\xE9 \x80"), 0) << "umlauts, degree sign, accents, euro";
    EXPECT_EQ(first_bad_text_char("Pump 1~"), 7);
    EXPECT_EQ(first_bad_text_char("`quoted"), 1);
    EXPECT_EQ(first_bad_text_char("\xA7"), 1);
    EXPECT_EQ(first_bad_text_char("sixteen chars ok~"), 0) << "only the first 16 count";
}

// Version 33 on the server from the build's binary folder, so the parameter names and limits in
// the expected texts are those of the real block types.
struct Checked : ModelOn {
    Checked() : ModelOn(33, zm::test::bin_dir()) {}
    // The row's values into the context, changed by `edit`, and checked as the load does.
    template <class Edit> int check(int row, Edit edit) {
        // The row has to be loaded before the edit, since loading fills the context from the table
        // and would replace the edited value. The edit changes the context but not the row, and
        // the values are handed to the server before the check runs.
        m().params.prepare_block_values_at(row, false);
        edit(m().params);
        m().params.write_values_to_server();
        return m().check.check_block_parameters(false);
    }
    // Taking the text empties the list and resets its first block, so whatever else a test wants
    // from the list has to be read before this call.
    std::string errors() { return m().check.errors().take(); }
};

const char kHeader[] = "The Engineering contains the following errors:\r\nClose this window via the menu window.\r\n\r\n";

TEST(ParamCheck, OutOfRangeValuesGiveTheirErrorLines) {
    struct Case {
        int type;
        void (*edit)(ParamContext&);
        int result;
        // The position tells the kind of field as well as its index: short values count from 0,
        // floats from 1000, texts from 2000 and the value slot from 3000. Float 3 is therefore
        // 1003. Without a finding it is -1.
        int position;
        const char* line;
    };
    // Grw+ shows both sides of the off rule: 0.0 is below its minimum of 0.001 and is a finding,
    // while the far lower off value passes. The NaN case matters because NaN compares false with
    // both limits, so a plain pair of less-than and greater-than tests would let it through.
    const Case cases[] = {
        {kTimer, [](ParamContext& c) { c.set_int_value(0, 13); }, 1, 0,
         "Block 100: Maximum exceeded-- Value 13 for parameter \"TS.Mo\" is larger than 12\r\n"},
        {kTimer, [](ParamContext& c) { c.set_int_value(3, -1); }, 1, 3,
         "Block 100: Below minimum-- Value -1 for parameter \"TS.Mi\" is less than 0\r\n"},
        // The off value needs the off flag: TIMER's parameters have none.
        {kTimer, [](ParamContext& c) { c.set_int_value(1, kOffValue); }, 1, 1,
         "Block 100: Below minimum-- Value -32000 for parameter \"TS.Dy\" is less than 0\r\n"},
        {kTimer, [](ParamContext& c) { c.set_int_value(8, 5); }, 1, 8,
         "Block 100: Selection error-- Value 5 for parameter \"Func 2\" not contained in valid list\r\n"},
        {kContr, [](ParamContext& c) { c.set_float_value(0, -30000.0f); }, 1, 1000,
         "Block 100: Below minimum-- Value -30000.000 for parameter \"W0\" is less than -29999.000000\r\n"},
        {kContr, [](ParamContext& c) { c.set_float_value(3, 0.0f); }, 1, 1003,
         "Block 100: Below minimum-- Value 0.000 for parameter \"Grw+\" is less than 0.001000\r\n"},
        {kContr, [](ParamContext& c) { c.set_float_value(3, kOffValue); }, 0, -1, ""},
        // No device takes a value that is not a number: refused as an infinity is.
        {kContr, [](ParamContext& c) { c.set_float_value(2, std::numeric_limits<float>::infinity()); }, 1,
         1002, "Block 100: Maximum exceeded-- Value inf for parameter \"W2\" is larger than 100.000000\r\n"},
        {kContr, [](ParamContext& c) { c.set_float_value(2, std::numeric_limits<float>::quiet_NaN()); }, 1,
         1002, "Block 100: Maximum exceeded-- Value nan for parameter \"W2\" is larger than 100.000000\r\n"},
        {kContr, [](ParamContext& c) { c.set_text_value(0, "Pump 1~"); }, 1, 2000,
         "Block 100: Error into textparameter \"title\" at Char7 text:\"Pump 1~\"\r\n"},
        // The value slot: the internal set point within W0 and W100, A/H 0 or 1.
        {kContr, [](ParamContext& c) { c.set_slot_values(2, 50.0f); }, 1, 3001,
         "Block 100: \"A/M\" is larger than 1\r\n"},
        {kContr, [](ParamContext& c) { c.set_slot_values(0, 150.0f); }, 1, 3003,
         "Block 100: \"W int\" is larger than \"W100\"\r\n"},
    };
    for (const auto& c : cases) {
        // A new model for each case keeps findings, prompts and the error position of one case out
        // of the next.
        Checked f;
        const int row = f.add_block(c.type, 100);
        // The controller gets a slot of its own for the set point cases. The timer has none, which
        // -2 stands for, as it lies outside the slot range.
        f.t().row(row).value_slot = c.type == kContr ? f.m().records.value_slots.allocate_value_slot() : -2;
        EXPECT_EQ(f.check(row, c.edit), c.result) << c.line;
        EXPECT_EQ(f.m().check.error_position(), c.position) << c.line;
        EXPECT_EQ(f.errors(), c.result == 0 ? std::string() : kHeader + std::string(c.line));
        EXPECT_TRUE(f.prompt.asked().empty()) << c.line;
    }
}

TEST(ParamCheck, ErrorListStaysBelowItsLimit) {
    EngineeringErrorList list;
    // Forty entries of 100 characters make at least 4000, about twice the limit, so the list is
    // certain to fill up on the way.
    const std::string text(100, 'x');
    for (int i = 0; i < 40; ++i) {
        list.append_error_detail(1, 100 + i, "Below minimum", &text);
    }
    // The first block is kept from the first entry, and the later ones up to 139 do not replace
    // it.
    EXPECT_EQ(list.first_block(), 100);
    EXPECT_LT(list.text().size(), 2006u);
    EXPECT_EQ(list.text().substr(list.text().size() - 6), ">>>>\r\n");
    EXPECT_EQ(list.append_error_line(1, std::string(100, 'y')), 1);
    list.take();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.first_block(), -1);
}

// An opened engineering may have a finding in every block: each counts, and the list
// reads as if every entry had been offered to it, though a full one is offered no more.
TEST(ParamCheck, FindingsPastAFullListCountButAddNothing) {
    Checked f;
    // This second list is the yardstick: it is offered all 60 entries directly, and its text must
    // equal that of the list the model fills during its check.
    EngineeringErrorList offered;
    const std::string text = "Value 13 for parameter \"TS.Mo\" is larger than 12";
    for (int b = 100; b < 160; ++b) {
        const int row = f.add_block(kTimer, b);
        // The value goes straight into the table, past the context, as it would stand there after
        // loading. 13 is one above the maximum of 12, which gives one finding per block.
        f.t().int_value(row, 0) = 13;
        offered.append_error_detail(1, b, "Maximum exceeded", &text);
    }
    EXPECT_EQ(f.m().check.check_all_blocks(), 60);
    // This must be read before errors() on the next line, because taking the text sets the first
    // block back to -1.
    EXPECT_EQ(f.m().check.errors().first_block(), 100);
    EXPECT_EQ(f.errors(), offered.text());
    // Proves that the 60 entries really went past the limit. With a list that still had room, the
    // comparison above would say nothing about a full one.
    EXPECT_TRUE(offered.full());
}

// Texts that are too long are warnings and not findings: the result stays 0, no box opens, and the
// sentences are collected in text_warnings(). A title keeps 16 characters, so the 20 of "Twenty
// characters ok" end after "Twenty character". A unit keeps 7, so "degC1234" loses its 4.
TEST(ParamCheck, TextsAtAndPastTheirLimitsWarnInteractively) {
    struct Case {
        const char* title;
        const char* unit;
        const char* warnings;
    };
    const Case cases[] = {
        {"Sixteen chars ok", "degC", ""},
        {"Twenty characters ok", "degC", "Only \"Twenty character\" of the text parameter \"title\" will be saved.\n"},
        {"Boiler", "degC1234",
         "Only \"degC123\" of the text parameter \"X unit\" will be displayed on the ZM 84.\n"},
        // Trailing blanks do not count.
        {"Boiler      ", "degC123   ", ""},
    };
    for (const auto& c : cases) {
        Checked f;
        const int row = f.add_block(kContr, 100);
        f.m().params.prepare_block_values_at(row, false);
        f.m().params.set_text_value(0, c.title);
        f.m().params.set_text_value(1, c.unit);
        // The second argument is the block number as entered. Giving the block its own number 100
        // keeps the number check quiet, so that the texts alone decide the outcome.
        EXPECT_EQ(f.m().check.check_block_parameters(true, 100), 0) << c.title;
        EXPECT_EQ(f.m().check.text_warnings(), c.warnings);
        EXPECT_TRUE(f.prompt.asked().empty());
    }
}

TEST(ParamCheck, InteractiveFindingsAskAndCancelEndsTheCheck) {
    Checked f;
    const int row = f.add_block(kTimer, 100);
    f.m().params.prepare_block_values_at(row, false);
    f.m().params.set_int_value(0, 13);
    f.m().params.set_int_value(2, 24);
    // OK goes on to the second finding, Cancel there ends the check.
    f.prompt.answer(platform::Answer::ok);
    // The answers are used up in the order they were queued. Cancel makes the check return -2
    // instead of a count of findings.
    f.prompt.answer(platform::Answer::cancel);
    EXPECT_EQ(f.m().check.check_block_parameters(true, 100), -2);
    ASSERT_EQ(f.prompt.asked().size(), 2u);
    EXPECT_EQ(f.prompt.asked()[1].caption, "Maximum exceeded");
    // In a box the kind of finding is the caption and the text breaks before "is larger", whereas
    // the error list writes both on one line.
    EXPECT_EQ(f.prompt.asked()[1].text, "Value 24 for parameter \"TS.Hr\"\nis larger than 23");
    // The position stays at the first finding, short value 0, although the check ended at value 2.
    // The findings were shown in boxes, so the error list stays empty.
    EXPECT_EQ(f.m().check.error_position(), 0);
    EXPECT_TRUE(f.m().check.errors().empty());
}

TEST(ParamCheck, EnteredBlockNumbers) {
    struct Case {
        int entered;
        platform::Answer answer;
        int result, number;
        const char* caption;
    };
    // -10000 says that the entered number was not accepted as it stands, and the number beside it
    // is what the check puts in its place: 1950 for 5000, 100 for 50, and the block's own 110 when
    // the user declines to move the others.
    const Case cases[] = {
        {150, platform::Answer::ok, 0, 150, nullptr},
        {5000, platform::Answer::ok, -10000, 1950, "Block number set to max."},
        {50, platform::Answer::ok, -10000, 100, "Block number set to min."},
        // 120 is taken: the following blocks may move up, unless the user says no.
        {120, platform::Answer::ok, 0, 120, "Caution!"},
        {120, platform::Answer::cancel, -10000, 110, "Caution!"},
    };
    for (const auto& c : cases) {
        Checked f;
        const int row = f.add_block(kTimer, 110);
        f.add_block(kTimer, 120);
        f.m().params.prepare_block_values_at(row, false);
        f.prompt.answer(c.answer);
        EXPECT_EQ(f.m().check.check_block_parameters(true, c.entered), c.result) << c.entered;
        EXPECT_EQ(f.m().check.checked_block_number(), c.number) << c.entered;
        // A replaced number is reported by the check but not yet taken over: after entering 5000
        // the check holds 1950 while the context still holds 110.
        EXPECT_EQ(f.m().params.block_number(), c.result == 0 ? c.entered : 110) << c.entered;
        ASSERT_EQ(f.prompt.asked().size(), c.caption ? 1u : 0u) << c.entered;
        if (c.caption) {
            EXPECT_EQ(f.prompt.asked()[0].caption, c.caption);
        }
    }
}

TEST(ParamCheck, ValidityIdOfTheProfinetOutputIsNoBlockReference) {
    Checked f;
    const int target = f.add_block(kTimer, 300);
    const int row = f.add_block(kPnwrit, 100);
    // There is no block 5 here, so if this value were taken for a block reference, the first check
    // below would report it.
    f.t().int_value(row, 0) = 5;       // V_Data, 0 to 255
    f.t().int_value(row, 1) = 300;     // Block1
    // Value numbers count from 1, so 3 means the short value with index 2.
    f.t().int_value(row, 2) = 3;       // Num 1: TS.Hr of the TIMER
    f.m().params.prepare_block_values_at(row, false);
    EXPECT_EQ(f.m().params.is_choice(), (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                   1, 1, 1}));
    EXPECT_EQ(f.m().check.check_block_parameters(false), 0) << f.errors();
    // A reference to a block that does not exist is still found.
    f.t().int_value(row, 3) = 301;    // Block2
    f.t().int_value(row, 4) = 2;      // Num 2
    // The context still holds the values of the previous load, so the row has to be loaded again
    // after the table was changed.
    f.m().params.prepare_block_values_at(row, false);
    EXPECT_EQ(f.m().check.check_block_parameters(false), 2) << "the block and its value number";
    EXPECT_EQ(f.m().check.error_position(), 3);
    (void)target;
}

TEST(ParamCheck, VariableNamesUsedTwiceAreAskedAboutEvenWithoutDialog) {
    Checked f;
    const int a = f.add_block(kTypeYVar, 2300);
    const int b = f.add_block(kTypeYVar, 2301);
    f.t().text(a, 0) = make_text("Flow");
    f.t().text(b, 0) = make_text("Flow");
    f.m().params.prepare_block_values_at(b, false);
    EXPECT_EQ(f.m().check.check_block_parameters(false), 1);
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "Name more then once");
    // The comparison starts at " = " and leaves the wording before it open. If that separator were
    // missing, substr would throw and the test would fail.
    EXPECT_EQ(f.prompt.asked()[0].text.substr(f.prompt.asked()[0].text.find(" = ")), " = Flow");
}

TEST(ParamCheck, OneBlockOfEveryTypePassesWithItsDefaults) {
    Checked f;
    auto& types = f.m().types;
    int blocks = 0;
    for (int index = 0; index < types.type_count(); ++index) {
        const int type = types.get_block_type_of_index(index);
        // An index without a positive type number has no block to add.
        if (type <= 0) {
            continue;
        }
        const auto ranges = f.m().services.allowed_ranges(type);
        // A type without allowed ranges starts at 2000 plus its index, which differs from type to
        // type. The same number serves further down when the search for a free one gives a
        // negative result.
        const int first = ranges.empty() ? 2000 + index : ranges.front().first;
        const auto [number, last] = f.m().services.first_free_number(type, first, f.t().block_count);
        const int row = f.add_block(type, number < 0 ? 2000 + index : number);
        ASSERT_GE(row, 0) << type;
        f.t().row(row).value_slot = uses_value_slot(type) ? f.m().records.value_slots.allocate_value_slot() : -2;
        ++blocks;
        (void)last;
    }
    // Guards against an empty run: with few or no types the check below would pass without having
    // tested much.
    EXPECT_GT(blocks, 130);
    f.m().params.prepare_block_values_at(0, false);
    // The streamed errors() runs just when the comparison fails, so in a good run it does not
    // empty the list before the next line looks at it.
    EXPECT_EQ(f.m().check.check_all_blocks(), 0) << f.errors();
    EXPECT_TRUE(f.m().check.errors().empty());
    EXPECT_TRUE(f.prompt.asked().empty());
}

TEST(ParamContext, ChoiceNamesAreKeptWithinTheirSlots) {
    ModelOn f(7);
    const int a = f.add_block(1, 10);
    f.m().params.prepare_block_values_at(a, false);
    ASSERT_EQ(f.m().params.load_param_choice_list(ZB84_SHORT_CONFIG, 0), 3);
    // The expected name has exactly 21 characters and breaks off there.
    const auto& entry = f.m().params.choice_list()[1];
    EXPECT_EQ(entry.short_name, "c1 with a name past 2");
}

} // namespace
} // namespace zm::model::test
