// Values that are no number, as a fieldbus word read as a float brings them, in a zm84sim
// process: A2BYTE makes a float of four bytes from a CONST. The bargraph page shows a mark
// that is no number as one outside its range (and a mark that leaves the range at an end goes
// whole), and a state file that holds such a value is read again at the next start, each
// value as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "operated_device.h"

namespace zm::sim::test {
namespace {

constexpr int kConst = 126, kA2byte = 2, kRecipe = 37;

// CONST 99 with C 1..16 the given bytes (the rest 0).
std::string const_bytes(const std::vector<int>& bytes) {
    std::string t = "B2,99,0=126,16";
    for (std::size_t i = 0; i < 16; ++i)
        t += "," + std::to_string(i < bytes.size() ? bytes[i] : 0);
    return t + ",0";
}

// The four bytes of a float, lowest first, as A2BYTE takes them in its "Float" format.
std::vector<int> float_bytes(std::uint32_t bits) {
    return {int(bits & 0xFF), int(bits >> 8 & 0xFF), int(bits >> 16 & 0xFF), int(bits >> 24)};
}

// A2BYTE `block` behind `predecessor`, its four byte inputs CONST's outputs first..first + 3
// and its input format "Float".
std::string a2byte_float(int block, int predecessor, int first) {
    return wiring(block, kA2byte, predecessor,
                  {{99, first}, {99, first + 1}, {99, first + 2}, {99, first + 3}, {0, 0}}, {});
}
std::string float_format(int block) {
    return "B3," + std::to_string(block) + ",0=2,0,2,6,0";
}

// VBAR 101, its bars' range 0..100, across or upright, whose "Mark11" is A2BYTE 100's float of
// CONST 99's bytes, downloaded with the mark's bits `mark`.
void download_bar(OperatedDevice& d, int upright, std::uint32_t mark) {
    Pins bar = open_pins(8);
    bar[4] = {100, 1};
    d.download({wiring(99, kConst, 0, {}, {}), a2byte_float(100, 0, 1), wiring(101, kVbar, 100, bar, open_pins(3))},
               {float_format(100), "B3,101,0=97,6,0,100,0,0,100,0,5,1,1,1,1," + std::to_string(upright),
                texts_telegram(101, kVbar, {"BAR"}), const_bytes(float_bytes(mark))});
}

// VBAR 101's "Mark11" comes from A2BYTE 100, on the page across and on the upright one: a mark
// that is no number, or an infinity, stands off the bar as the mark below the range that the
// page showed first (the simulator drew it at the display's edge, and its sanitizer build halted
// on it); a mark inside the range is drawn, and goes once it is no number.
TEST(NoNumberProcess, BargraphMarkThatIsNoNumberIsNotDrawn) {
    for (const int upright : {0, 1}) {
        SCOPED_TRACE(upright ? "upright" : "across");
        OperatedDevice d({}, "5:33", "ZM84-2");
        ASSERT_TRUE(d.ready());
        download_bar(d, upright, 0xC0A00000); // -5
        // The device shows the only block's page; the page draws its marks within a few ticks (a
        // whole number of blink phases each time).
        constexpr const char* kShown = "tick 16";
        d.keys(kShown);
        const std::string below = d.picture();
        struct Mark {
            const char* name;
            std::uint32_t bits;
        };
        for (const Mark& m :
             {Mark{"NaN", 0x7FC00000}, Mark{"infinity", 0x7F800000}, Mark{"-infinity", 0xFF800000},
              Mark{"3.4e38", 0x7F7FFFFF}, Mark{"NaN with a payload", 0xFFC00001}}) {
            d.telegrams({const_bytes(float_bytes(m.bits))});
            d.keys(kShown);
            EXPECT_TRUE(d.picture() == below) << m.name << ": shown as no mark";
        }
        d.telegrams({const_bytes(float_bytes(0x42480000))}); // 50
        d.keys(kShown);
        EXPECT_TRUE(d.picture() != below) << "a mark inside the range is drawn";
        d.telegrams({const_bytes(float_bytes(0x7FC00000))});
        d.keys(kShown);
        EXPECT_TRUE(d.picture() == below) << "a drawn mark that becomes no number goes";
    }
}

// VBAR 101's "Mark11" at either end of its bar's range 0..100, then moved below the range (-5):
// the mark goes whole, and the page is again the one of the mark below the range from the start,
// across and upright (a mark at an end of the range stands a pixel past the bar's ends).
TEST(BargraphProcess, AMarkThatLeavesTheRangeAtAnEndLeavesNoTrace) {
    constexpr std::uint32_t kBelow = 0xC0A00000; // -5
    for (const int upright : {0, 1}) {
        SCOPED_TRACE(upright ? "upright" : "across");
        OperatedDevice d({}, "5:33", "ZM84-2");
        ASSERT_TRUE(d.ready());
        download_bar(d, upright, kBelow);
        constexpr const char* kShown = "tick 16";
        d.keys(kShown);
        const std::string below = d.picture();
        for (const std::uint32_t end : {0x00000000u, 0x42C80000u}) { // 0, 100
            SCOPED_TRACE(end);
            d.telegrams({const_bytes(float_bytes(end))});
            d.keys(kShown);
            EXPECT_TRUE(d.picture() != below) << "the mark at the end is drawn";
            d.telegrams({const_bytes(float_bytes(kBelow))});
            d.keys(kShown);
            EXPECT_TRUE(d.picture() == below) << "the mark went whole";
        }
    }
}

// The line of block `block` in a state file; empty when it has none.
std::string block_line(const std::string& file, int block) {
    std::istringstream in(file);
    const std::string head = "block " + std::to_string(block) + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) == 0)
            return line;
    }
    return {};
}

// RECIPE 104 stores four floats from A2BYTE 100..103 as its recipe 1 at its first cycle: two
// NaNs with payloads (one negative) and both infinities. The simulator saves them in its state
// file, starts again from it (it refused its own file before), and the values it then holds are
// saved again as they were.
TEST(NoNumberProcess, RetainedValuesThatAreNoNumberSurviveARestart) {
    Scratch scratch;
    const std::string state = (scratch.folder / "dev.state").string();
    const std::array<std::uint32_t, 4> values = {0x7FC00001, 0xFFC00002, 0x7F800000, 0xFF800000};
    std::vector<int> bytes;
    for (const std::uint32_t v : values) {
        const std::vector<int> b = float_bytes(v);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    ASSERT_EQ(bytes[0], 1) << "CONST's Y 1 is also the recipe number";
    std::string saved;
    {
        SimProcess sim({"--state", state});
        ASSERT_TRUE(sim.ready);
        ControlClient control(sim.control_path);
        std::int16_t h = -1;
        ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
        std::vector<std::string> telegrams = {"21,0,0=1", "24,0,0=1", wiring(99, kConst, 0, {}, {})};
        for (int k = 0; k < 4; ++k)
            telegrams.push_back(a2byte_float(100 + k, k == 0 ? 0 : 99 + k, 1 + 4 * k));
        // "store" is CONST's constant 1: a rising edge at the recipe's first cycle.
        telegrams.push_back(
            wiring(104, kRecipe, 103, {{100, 1}, {101, 1}, {102, 1}, {103, 1}, {99, 1}}, {{99, 2}, {0, 0}}));
        telegrams.push_back("25,0,0=1");
        for (int k = 0; k < 4; ++k)
            telegrams.push_back(float_format(100 + k));
        telegrams.push_back(const_bytes(bytes));
        telegrams.push_back("21,0,0=0");
        send_all(h, telegrams);
        EXPECT_EQ(control.run("tick 2"), "ok");
        dll_vexo_close(h);
        std::string output;
        EXPECT_EQ(sim.end(&output), 0) << output;
        saved = block_line(file_text(state), 104);
        EXPECT_NE(saved.find(" 20 nan:7fc00001 nan:ffc00002 inf -inf 0 0 "), std::string::npos) << saved;
    }
    SimProcess again({"--state", state});
    std::string output;
    const bool ready = again.ready;
    EXPECT_EQ(again.end(&output), 0) << output;
    ASSERT_TRUE(ready) << output;
    EXPECT_EQ(block_line(file_text(state), 104), saved) << "what the device took from its file";
}

} // namespace
} // namespace zm::sim::test
