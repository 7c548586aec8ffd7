// Entries made at the device that the field sweep showed dropped, as a user makes them: a
// zm84sim process of each line, the engineering downloaded over the line, the front keys and
// ticks through the control face, and what the blocks then hold read back over the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "operated_device.h"

namespace zm::sim::test {
// Named: the test programs build their files as one unit.
namespace field_entries {

struct Line {
    const char* name;
    std::vector<std::string> extra;
    const char* device;
    const char* open; // from the start to the first listed block's page
};
const Line kColour{"ZM84-2", {}, "5:33", "tick 3"};
const Line kF{"F", {"--catalogue", bin() + "/ZB84F02.so"}, "5:22", "tick 3 enter tick 3 enter"};
const Line kX{"X", {"--catalogue", bin() + "/ZB84X09.so"}, "5:9", "tick 3 enter tick 3 enter"};

// VWERT 101, its lines shown and adjustable, each line's value its own output: line 1 analog
// with one decimal, line 2 digital, line 3 a toggle. On each line the analog line takes 0.3
// (Enter, Up three times, Enter) and the digital line 1; on the colour and F lines key 1 turns
// the toggle line on. The block's outputs Y 1, z 2 and z 3 hold what was entered; the colour
// page's digital line took no value before, the F page's toggle line no key.
TEST(FieldEntriesProcess, ValueListLinesOfEachLine) {
    struct Case {
        const Line& line;
        bool toggle; // the page works toggle lines with key 1
    };
    for (const Case& c : {Case{kColour, true}, Case{kF, true}, Case{kX, false}}) {
        SCOPED_TRACE(c.line.name);
        OperatedDevice d(c.line.extra, c.line.device, std::string("vwert-") + c.line.name);
        ASSERT_TRUE(d.ready());
        Pins analog = open_pins(7), digital = open_pins(9);
        for (int n = 1; n <= 6; ++n) {
            analog[static_cast<size_t>(n - 1)] = {101, n};
            digital[static_cast<size_t>(1 + n)] = {101, n};
        }
        // "Disp" adjustable, "Mode" analog, digital, toggle, then analog, "Dp" 1 on line 1.
        std::string config = "B3,101,0=96,0,18";
        const int shorts[18] = {0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        for (int v : shorts)
            config += "," + std::to_string(v);
        d.download({wiring(101, kVwert, 0, analog, digital)}, {config});
        d.keys(std::string(c.line.open) + " tick 10");
        d.keys("down enter up up up enter tick 20");
        EXPECT_FLOAT_EQ(d.outputs(101).analog(1), 0.3f) << "Y 1";
        d.keys("down enter up enter tick 20");
        EXPECT_EQ(d.outputs(101).digital(2), 1) << "z 2";
        if (c.toggle) {
            d.keys("down f tick 20");
            EXPECT_EQ(d.outputs(101).digital(3), 1) << "z 3";
        }
    }
}

std::vector<std::string> comma_parts(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t comma = text.find(',', at);
        parts.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            return parts;
        at = comma + 1;
    }
}

// APROG 101 behind APROGD 100 (one segment: 10 s to 50), "manfree" from CONST 99's constant
// 1, on the colour and F lines' profile page. From no field Up goes to the command field, then
// the manual switch and the preset time: a preset time of 3 s is the net time TNetto; the switch
// to "manual" makes the programmer manual; then the manual setpoint, which the page offers only
// in manual mode, goes up from the 15 of 3 s to 20 and is Wp. The preset time stood on other
// cells and started from 0, the manual setpoint was taken outside manual mode and dropped.
TEST(FieldEntriesProcess, ProfilePagePresetAndManualSetpoint) {
    for (const Line* line : {&kColour, &kF}) {
        SCOPED_TRACE(line->name);
        OperatedDevice d(line->extra, line->device, std::string("profile-") + line->name);
        ASSERT_TRUE(d.ready());
        Pins analog = open_pins(5), digital = open_pins(9);
        analog[1] = {100, 1};
        digital[8] = {99, 2}; // CONST's constant 1
        d.telegrams({"21,0,0=1", "24,0,0=1"});
        d.telegrams({"B4,99,0=126,0,4,1,0,0,0", wiring(100, 25, 0, open_pins(1), {}),
                     wiring(101, 24, 100, analog, digital), "25,0,0=1"});
        std::vector<std::string> segments =
            comma_parts(d.read("B2,100,0").substr(d.read("B2,100,0").find('=') + 1));
        ASSERT_GE(segments.size(), 4u);
        segments[2] = "10"; // Tp 1
        segments[3] = "50"; // Wp 1
        std::string record = "B2,100,0=";
        for (size_t i = 0; i < segments.size(); ++i)
            record += (i ? "," : "") + segments[i];
        d.telegrams({record, "21,0,0=0"});
        d.keys(std::string(line->open) + " tick 20");
        d.keys("up up up enter up up up enter tick 20");
        EXPECT_FLOAT_EQ(d.outputs(101).analog(2), 3.0f) << "TNetto";
        d.keys("down enter up enter tick 20");
        EXPECT_EQ(d.outputs(101).digital(6), 1) << "manual";
        d.keys("up up enter up up up up up enter tick 20");
        EXPECT_FLOAT_EQ(d.outputs(101).analog(1), 20.0f) << "Wp, from 15 at 3 s";
    }
}

} // namespace field_entries
} // namespace zm::sim::test
