// The choice fields of the controllers' and programmers' pages as a user steps them with the
// device's keys: a zm84sim process of each line, an engineering downloaded over the line, the
// front keys and ticks through the control face, and what the block then does read back over
// the line.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "operated_device.h"

namespace zm::sim::test::choice_fields {
namespace {

inline constexpr int kConst = 126, kContrPlus = 91, kPidma = 93, kAprog = 24, kAprogd = 25;

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string p; std::getline(in, p, ',');)
        parts.push_back(p);
    return parts;
}

std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : ",") + p;
    return text;
}

// What a read answers behind its '='.
std::string answer(OperatedDevice& d, const std::string& telegram) {
    const std::string text = d.read(telegram);
    const std::size_t eq = text.find('=');
    return eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

// CONST 99's sixteen constants, the first ones given.
std::string constants(const std::vector<std::string>& first) {
    std::vector<std::string> c = {std::to_string(kConst), "16"};
    for (int i = 0; i < 16; ++i)
        c.push_back(i < static_cast<int>(first.size()) ? first[static_cast<size_t>(i)] : "0");
    c.push_back("0");
    return "B2,99,0=" + join(c);
}

// A download as a tool makes it, whose values are the block's own defaults as the device
// reads them back after the wiring, changed by `change` (record telegram -> its values).
using Change = std::function<void(const std::string& record, std::vector<std::string>& values)>;
void download(OperatedDevice& d, const std::vector<std::string>& wirings,
              const std::vector<std::string>& records, const std::vector<std::string>& plain,
              const Change& change) {
    d.telegrams({"21,0,0=1", "24,0,0=1"});
    d.telegrams(wirings);
    d.telegrams({"25,0,0=1"});
    for (const std::string& r : records) {
        std::vector<std::string> values = split(answer(d, r));
        ASSERT_GE(values.size(), 2u) << r;
        change(r, values);
        d.telegrams({r + "=" + join(values)});
    }
    d.telegrams(plain);
    d.telegrams({"21,0,0=0"});
    EXPECT_EQ(d.read("21,0,0"), "21=0") << "online";
}

// A device line: its picture's name, the simulator's arguments, its device and the keys that
// show the first listed block's page after a download.
struct Line {
    const char* name;
    std::vector<std::string> extra;
    const char* device;
    const char* to_page;
};
const Line& choice_colour_line() {
    // The ZM84-2 device shows the first listed block's page of its own.
    static const Line l{"ZM84-2", {}, "5:33", "tick 3"};
    return l;
}
const Line& choice_f_line() {
    // The F device starts on its main menu: the operating pages, the first listed block.
    static const Line l{"F", {"--catalogue", bin() + "/ZB84F02.so"}, "5:22", "tick 3 enter enter tick 3"};
    return l;
}

// Self-tuning started at the controller's sub-page: CONST 99 (C 1 = 50) into X 1 of controller
// 101, 60 ticks; Down, Enter (the sub-page), Down to the tuning command ("OFF/OK"), Enter, Up,
// Enter, 45 ticks. The command offers "Start" from rest and the block starts the tuning: its
// "o run" output goes to 1.
TEST(ChoiceFieldsProcess, SelfTuningStartsFromTheControllersSubPage) {
    struct Case {
        const Line& line;
        int type;
        const char* to_tuning; // on the sub-page, from no field
        int o_run;             // digital output
    };
    const Case cases[] = {
        {choice_colour_line(), kContr, "down down", 9},
        {choice_colour_line(), kContrPlus, "down down down", 9},
        {choice_colour_line(), kPidma, "down down", 8},
        {choice_f_line(), kContr, "down down", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.name) + ", type " + std::to_string(c.type));
        OperatedDevice d(c.line.extra, c.line.device, c.line.name);
        ASSERT_TRUE(d.ready());
        Pins analog = open_pins(c.type == kContrPlus ? 11 : 10);
        analog[0] = {99, 1};
        const int digital = c.type == kPidma ? 19 : 22;
        d.download({"B4,99,0=126,0,4,1,0,0,0", wiring(101, c.type, 0, analog, open_pins(digital))},
                   {constants({"50"})});
        d.keys(std::string(c.line.to_page) + " tick 60");
        ASSERT_EQ(d.outputs(101).digitals.size(), static_cast<size_t>(c.type == kPidma ? 10 : 12));
        EXPECT_EQ(d.outputs(101).digital(c.o_run), 0) << "at rest";
        d.keys(std::string("down enter tick 3 ") + c.to_tuning + " enter up enter tick 45");
        EXPECT_EQ(d.outputs(101).digital(c.o_run), 1) << "the tuning runs";
    }
}

// The setpoint switch of a CONTR whose "W Block" is "None" (W2 = 30) offers only the switches
// the controller has: without an external setpoint ("Set-point") "W->W2" alone, which Enter
// carries out (Weff 30); with one ("SP/Casc", Wext 70 from CONST 99's C 2, in use from the
// start) "We->W" and "W->W2". The process value stands on the setpoint, so the page stays as it
// is but for the field under edit: on the colour line each choice shows whole, the page
// differs from one choice to the next.
TEST(ChoiceFieldsProcess, SetpointSwitchOffersTheSwitchesTheControllerHas) {
    struct Case {
        const Line& line;
        bool external;
        double before, after; // Weff, before and after the switch
    };
    const Case cases[] = {
        {choice_colour_line(), false, 100, 30},
        {choice_colour_line(), true, 70, 100},
        {choice_f_line(), false, 100, 30},
        {choice_f_line(), true, 70, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.name) + (c.external ? ", with Wext" : ", without Wext"));
        OperatedDevice d(c.line.extra, c.line.device, c.line.name);
        ASSERT_TRUE(d.ready());
        Pins analog = open_pins(10);
        analog[0] = {99, 1};
        if (c.external)
            analog[3] = {99, 2};
        download(d, {"B4,99,0=126,0,4,1,0,0,0", wiring(101, kContr, 0, analog, open_pins(22))},
                 {"B2,101,0", "B3,101,0"}, {constants({c.external ? "70" : "100", "70"})},
                 [&](const std::string& record, std::vector<std::string>& v) {
                     if (record[1] == '2') {
                         v[4] = "30";    // W2
                         v.back() = "3"; // W Block "None"
                     } else {
                         v[8] = c.external ? "1" : "0"; // SPfunc
                     }
                 });
        d.keys(std::string(c.line.to_page) + " tick 60");
        ASSERT_EQ(d.outputs(101).analogs.size(), 8u);
        EXPECT_EQ(d.outputs(101).analog(1), c.before) << "Weff";
        d.keys("down down enter"); // the cascade selector is a cascade slave's only
        const std::string exit = d.picture();
        d.keys("up");
        const std::string first = d.picture();
        d.keys("up");
        const std::string second = d.picture();
        EXPECT_TRUE(first != exit);
        if (c.external) {
            EXPECT_TRUE(second != first) << "\"W->W2\" after \"We->W\"";
            d.keys("down");
            EXPECT_TRUE(d.picture() == first) << "\"We->W\" again";
        } else {
            EXPECT_TRUE(second == first) << "nothing after \"W->W2\"";
        }
        d.keys("enter tick 30");
        EXPECT_EQ(d.outputs(101).analog(1), c.after) << "Weff";
    }
}

// APROG's command field at the profile page offers what the programmer acts on: at rest
// "run", which Enter carries out (its "run" output goes to 1), and while it runs "stop". APROG
// 101 runs the program of APROGD 100 (one segment of 10).
TEST(ChoiceFieldsProcess, ProgrammerCommandFieldRunsAndStopsTheProgram) {
    for (const Line* line : {&choice_colour_line(), &choice_f_line()}) {
        SCOPED_TRACE(line->name);
        OperatedDevice d(line->extra, line->device, line->name);
        ASSERT_TRUE(d.ready());
        Pins analog = open_pins(5);
        analog[1] = {100, 1};
        download(d,
                 {wiring(100, kAprogd, 0, open_pins(1), {}), wiring(101, kAprog, 100, analog, open_pins(9))},
                 {"B2,100,0"}, {}, [](const std::string&, std::vector<std::string>& v) {
                     v[2] = "10"; // Tp 1
                     v[3] = "50"; // Wp 1
                 });
        d.keys(std::string(line->to_page) + " tick 20");
        ASSERT_EQ(d.outputs(101).digitals.size(), 6u);
        EXPECT_EQ(d.outputs(101).digital(1), 0) << "at rest";
        // Up from no field: the command field, the page's last.
        d.keys("up enter up enter tick 20");
        EXPECT_EQ(d.outputs(101).digital(1), 1) << "the program runs";
        d.keys("enter up enter tick 20");
        EXPECT_EQ(d.outputs(101).digital(1), 0) << "the program stopped";
    }
}

} // namespace
} // namespace zm::sim::test::choice_fields
