// The value editor driven tick by tick as the menu drives it: stepping and its
// acceleration, the limits and the off value, and what leaves the editor (one parameter job
// on Enter, nothing on Escape or the idle time-out).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blockserver/core/rings.h"
#include "blockserver/core/server_state.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/value_editor.h"

namespace zm::blockserver::display {
namespace {

uint8_t accept(const ParameterWriteMessage*, int16_t*) { return 0; }

struct EditorBench : ::testing::Test {
    void SetUp() override { reset_state(); }

    // Starts editing a float of `decimals` decimals in a 6-character field.
    void start_float(float v, float lo, float hi, int decimals) {
        value = v;
        item.kind = kEditFloat;
        item.value = &value;
        item.write = accept;
        item.code = 17;
        item.float_min = lo;
        item.float_max = hi;
        item.decimals = decimals;
        begin();
    }
    void begin() {
        std::memset(line, 0, sizeof line);
        std::memset(attrs, 0, sizeof attrs);
        editor.set_target(line, attrs, 6, &dirty);
        editor.begin(item, 200);
        tick(); // the first tick draws the field
    }
    int tick() { return editor.key(keys); }
    // A brief press: one tick with the press flag, then the key is idle again.
    int press(bool up) {
        keys = {};
        (up ? keys.up : keys.down) = true;
        const int r = tick();
        keys = {};
        keys.idle_ticks = 2;
        return r;
    }
    std::string field() const { return std::string(line, 6); }

    std::vector<ParamJob> jobs() {
        std::vector<ParamJob> out;
        while (ParamJob* j = next_param_job()) {
            out.push_back(*j);
            j->busy = 0;
        }
        return out;
    }

    float value = 0;
    EditItem item;
    ValueEditor editor;
    KeyState keys;
    char line[8];
    char attrs[8];
    int16_t dirty = 0;
};

TEST_F(EditorBench, StepsAcrossADecimalBoundaryAndBack) {
    start_float(9999.9f, -1000.0f, 999999.0f, 1);
    EXPECT_EQ(field(), "9999.9");
    press(true);
    EXPECT_EQ(editor.value(), 10000);
    EXPECT_EQ(editor.decimals(), 0);
    EXPECT_EQ(field(), " 10000");
    press(false);
    EXPECT_EQ(editor.value(), 99999);
    EXPECT_EQ(editor.decimals(), 1);
    EXPECT_EQ(field(), "9999.9");
}

TEST_F(EditorBench, OffValueStaysOnDownAndBecomesTheMinimumOnUp) {
    item.off_allowed = true;
    start_float(-32000.0f, 0.0f, 50.0f, 0);
    EXPECT_EQ(field().substr(0, 4), "----");
    press(false);
    EXPECT_EQ(editor.value(), -32000);
    press(true);
    EXPECT_EQ(editor.value(), 0);
    EXPECT_EQ(field(), "     0");
    press(false); // below the minimum with off allowed: off again
    EXPECT_EQ(editor.value(), -32000);
}

TEST_F(EditorBench, ClampsAtTheLimitsWithTheirDecimals) {
    start_float(49.5f, 0.0f, 50.0f, 1);
    EXPECT_EQ(editor.value(), 495);
    EXPECT_EQ(editor.decimals(), 1);
    for (int i = 0; i < 20; ++i) press(true);
    EXPECT_EQ(field(), "  50.0");
    start_float(0.3f, 0.2f, 50.0f, 1);
    for (int i = 0; i < 5; ++i) press(false);
    EXPECT_EQ(field(), "   0.2");
}

// A value that is no number is edited from the minimum; limits at the ends of a float are the
// ends of the editor's count.
TEST_F(EditorBench, ValueThatIsNoNumberAndLimitsAtTheEndsOfAFloat) {
    start_float(std::numeric_limits<float>::quiet_NaN(), 10.0f, 50.0f, 1);
    EXPECT_EQ(editor.value(), 100);
    EXPECT_EQ(field(), "  10.0");
    start_float(5.0f, -3.4e38f, 3.4e38f, 0);
    press(true);
    EXPECT_EQ(editor.value(), 6);
    EXPECT_EQ(field(), "     6");
}

TEST_F(EditorBench, HoldingAKeyRepeatsWithAcceleration) {
    start_float(0.0f, 0.0f, 100000.0f, 0);
    keys = {};
    std::vector<int32_t> after; // the value after each tick of the hold
    for (int t = 0; t < 40; ++t) {
        keys.up = t == 0;
        tick();
        after.push_back(editor.value());
        ++keys.up_hold;
    }
    EXPECT_EQ(after[0], 1);  // the press itself
    EXPECT_EQ(after[7], 1);  // nothing more before the 8th tick
    EXPECT_EQ(after[8], 2);
    EXPECT_EQ(after[9], 2);  // every second tick
    EXPECT_EQ(after[10], 3);
    EXPECT_EQ(after[31], 13);
    EXPECT_EQ(after[32], 14); // every tick from the 32nd
    EXPECT_EQ(after[39], 21);
}

TEST_F(EditorBench, EnterQueuesOneJobWithTheItemsCode) {
    display_words().store_change_flags = 0;
    start_float(12.5f, 0.0f, 100.0f, 1);
    press(true);
    keys = {};
    keys.enter = true;
    EXPECT_EQ(tick(), 1);
    const std::vector<ParamJob> queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].block, 200);
    EXPECT_EQ(queued[0].code, 17);
    EXPECT_EQ(queued[0].entry, &accept);
    float written = 0;
    std::memcpy(&written, queued[0].payload.data(), 4);
    EXPECT_FLOAT_EQ(written, 12.6f);
    EXPECT_EQ(value, 12.5f); // the block applies it, not the editor
    EXPECT_EQ(attrs[0], kAttrInverse);
    EXPECT_EQ(display_words().store_change_flags, 0x18) << "a change, made offline";
}

TEST_F(EditorBench, WithoutAHandlerTheValueIsWrittenStraight) {
    uint8_t written = 0;
    item.write_flag = &written;
    start_float(1.0f, 0.0f, 10.0f, 0);
    item.write = nullptr;
    editor.begin(item, 200);
    press(true);
    keys = {};
    keys.enter = true;
    EXPECT_EQ(tick(), 1);
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(value, 2.0f);
    EXPECT_EQ(written, 1);
}

TEST_F(EditorBench, EscapeAbortAndIdleTimeOutEndWithoutWriting) {
    for (int way = 0; way < 3; ++way) {
        start_float(5.0f, 0.0f, 10.0f, 0);
        press(true);
        keys = {};
        keys.idle_ticks = 599;
        EXPECT_EQ(tick(), 0) << way;
        if (way == 0) keys.idle_ticks = kEditTimeout;
        if (way == 1) keys.escape = 1;
        if (way == 2) editor.abort_request = true;
        EXPECT_EQ(tick(), 1) << way;
        EXPECT_TRUE(jobs().empty()) << way;
        EXPECT_EQ(value, 5.0f) << way;
        EXPECT_EQ(attrs[0], kAttrInverse) << way;
    }
}

int16_t prev_choice(int16_t, int16_t v) { return static_cast<int16_t>(v - 3); }
int16_t next_choice(int16_t, int16_t v) { return static_cast<int16_t>(v + 3); }

TEST_F(EditorBench, EnumeratedShortStepsOnlyThroughItsChoices) {
    int16_t choice = 4;
    item = {};
    item.kind = kEditShort;
    item.value = &choice;
    item.write = accept;
    item.code = 9;
    item.short_min = kEnumerated;
    item.short_max = kEnumerated;
    item.prev_choice = prev_choice;
    item.next_choice = next_choice;
    begin();
    press(true);
    EXPECT_EQ(editor.value(), 7);
    press(false);
    press(false);
    EXPECT_EQ(editor.value(), 1);
    keys = {};
    keys.enter = true;
    tick();
    const std::vector<ParamJob> queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].code, 9);
    EXPECT_EQ(queued[0].payload[0], 1); // an enumerated value goes as one byte
}

TEST_F(EditorBench, TextShownValuesStayInsideTheField) {
    // A six-character field followed by the rest of the line: the two texts for 0 and
    // non-zero are 16 characters, a choice text may be longer than the field.
    int16_t flag = 0;
    item = {};
    item.kind = kEditShort;
    item.value = &flag;
    item.write = accept;
    item.short_min = 0;
    item.short_max = 1;
    for (int variant = 0; variant < 2; ++variant) {
        char wide_line[24];
        std::memset(wide_line, '#', sizeof wide_line);
        if (variant == 0) {
            editor.set_target(wide_line, attrs, 6, &dirty, 0, "Manual operation", "Automatic mode");
        } else {
            editor.set_target(wide_line, attrs, 6, &dirty, 1); // any text of the table
        }
        editor.begin(item, 200);
        keys = {};
        tick();
        keys.up = true;
        tick();
        for (size_t i = 6; i < sizeof wide_line; ++i) {
            ASSERT_EQ(wide_line[i], '#') << "variant " << variant << " wrote at " << i;
        }
        if (variant == 0) {
            EXPECT_EQ(std::string(wide_line, 6), "Automa");
        }
    }
}

TEST_F(EditorBench, DigitSwitchValueEditedOneDigitAtATime) {
    uint8_t wide = 0;
    editor.set_wide_cells(&wide);
    value = 101100.0f;
    item.kind = kEditFloat;
    item.value = &value;
    item.write = accept;
    item.code = 21;
    item.float_min = 0;
    item.float_max = kMaxDigitSwitch;
    item.on_value_page = true;
    std::memcpy(line, "101100", 6);
    std::memset(attrs, 0, sizeof attrs);
    editor.set_target(line, attrs, 6, &dirty);
    editor.begin(item, 200);
    EXPECT_EQ(wide, 1);
    keys = {};
    tick();
    EXPECT_EQ(attrs[0], kAttrBlink);
    EXPECT_EQ(attrs[1], 0) << "only the digit under the cursor is marked";
    press(false); // first digit 1 -> 0
    EXPECT_EQ(field(), "001100");
    const auto enter = [&] {
        keys = {};
        keys.enter = true;
        return tick();
    };
    EXPECT_EQ(enter(), 0); // to the second digit
    press(true);
    EXPECT_EQ(field(), "011100");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(enter(), 0);
    press(true); // the last digit 0 -> 1
    EXPECT_EQ(field(), "011101");
    EXPECT_EQ(attrs[5], kAttrInverse) << "a step shows the digit steady, not blinking";
    EXPECT_EQ(attrs[0], 0);
    EXPECT_EQ(enter(), 1);
    const std::vector<ParamJob> queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    float written = 0;
    std::memcpy(&written, queued[0].payload.data(), 4);
    EXPECT_EQ(written, 11101.0f);
}

TEST(StepValue, DigitBoundariesAndZero) {
    struct Case {
        int32_t value, delta;
        int hold;
        int32_t want;
        int want_hold;
    } cases[] = {
        {10000, -1, 40, 9999, 32},   // one digit less: slowed twice
        {10000, -50, 100, 9999, 36}, // 100 -> 68 -> 36
        {9999, 1, 100, 10000, 68},   // one digit more: slowed once
        {3, -5, 20, -1, 32},         // crossing zero stops there
        {-2, 5, 20, 0, 32},
        {500, 7, 10, 507, 10},
    };
    for (const Case& c : cases) {
        int hold = c.hold;
        EXPECT_EQ(ValueEditor::step_value(c.value, c.delta, hold), c.want) << c.value << c.delta;
        EXPECT_EQ(hold, c.want_hold) << c.value << c.delta;
    }
}

} // namespace
} // namespace zm::blockserver::display
