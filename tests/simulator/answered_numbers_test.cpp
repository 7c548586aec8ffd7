// The numbers a device answers, as the line driver reads them: a zm84sim process on the
// simulated line, its answers read through the driver's telegram and real-read services.
#include <gtest/gtest.h>

#include <string>

#include "sim_process.h"

namespace zm::sim::test {
namespace {

struct AnsweredNumber {
    const char* written;  // as a telegram gives it to the device
    const char* answered; // as the device answers it
    float read;           // what the driver's real reader makes of the answer
};

// Four decimals, their trailing zeros dropped, and never an exponent.
constexpr AnsweredNumber answered_numbers[] = {
    {"100000", "100000", 100000.0f},
    {"0.0001", "0.0001", 0.0001f},
    {"-0.0004", "-0.0004", -0.0004f},
    {"1000000", "1000000", 1000000.0f},
    {"-12.5", "-12.5", -12.5f},
    {"-32000", "-32000", -32000.0f}, // the off marker
    {"0", "0", 0.0f},
    {"-0.00004", "0", 0.0f}, // below the last decimal: no "-0"
    {"0.123456", "0.1235", 0.1235f},
    {"123456.789", "123456.7891", 123456.789f},
    {"999999.9", "999999.875", 999999.9f}, // the float nearest to it
    {"1e30", "2147483647", 2147483647.0f}, // where the reader's long integers end
};

TEST(AnsweredNumbers, ParametersAndTheValueSlotInTheFormTheDriverReads) {
    SimProcess sim({}, "5:31:1000");
    ASSERT_TRUE(sim.ready);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    const auto zm = [h](const std::string& text) { return send(h, "ZM05" + text); };

    // CONST 99 with its sixteen constants, the last ones 0.
    std::string written = "126,16", answered = "126,16";
    for (std::size_t i = 0; i < 16; ++i) {
        written += std::string(",") + (i < std::size(answered_numbers) ? answered_numbers[i].written : "0");
        answered += std::string(",") + (i < std::size(answered_numbers) ? answered_numbers[i].answered : "0");
    }
    const std::string download[] = {"21,0,0=1", "24,0,0=1", "B4,99,0=126,0,4,1,0,0,0", "25,0,0=1",
                                    "B2,99,0=" + written + ",0", "21,0,0=0"};
    for (const std::string& t : download) ASSERT_EQ(zm(t).rc, 0) << t;
    const Answer record = zm("B2,99,0");
    EXPECT_EQ(record.rc, 0);
    EXPECT_EQ(record.text, "B2,99,0=" + answered + ",0");

    // The value slot, read by the real-read service: block 99 and item 1 in the address
    // word, "ZM0531,99,01" on the line.
    for (const AnsweredNumber& n : answered_numbers) {
        SCOPED_TRACE(n.written);
        ASSERT_EQ(zm(std::string("31,99,1=") + n.written).rc, 0);
        EXPECT_EQ(zm("31,99,1").text, std::string("31=") + n.answered);
        float value = -1;
        EXPECT_EQ(dll_ali_real_read(h, 5, 99 | 1 << 8, 0x31, &value, -2), 0);
        EXPECT_EQ(value, n.read);
    }
    // What is no number the device refuses, and keeps the value it had.
    for (const char* none : {"inf", "-inf", "nan"}) EXPECT_EQ(zm(std::string("31,99,1=") + none).rc, -105) << none;
    EXPECT_EQ(zm("31,99,1").text, "31=2147483647");
    EXPECT_EQ(dll_vexo_close(h), 0);
}

} // namespace
} // namespace zm::sim::test
