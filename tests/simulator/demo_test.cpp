// The demo line plays a generated demo data file back against the injected clock.
#include <cstdio>
#include <fstream>

#include "drivers/line/demo.h"
#include "platform/os/clock.h"
#include "platform/os/numbers.h"
#include "sim_fixture.h"

using namespace zm::sim::test;
namespace fs = std::filesystem;

namespace {

// Four slots; slot 0 has `values` per line and the given lines, the others one line.
std::string demo_file(const std::vector<std::pair<int, std::vector<float>>>& lines, int values) {
    const int c = 11 + 7 * values;
    const int a = 5, b = a + static_cast<int>(lines.size()) - 1;
    std::string out;
    char text[64];
    for (int d = 0; d < 4; ++d) {
        std::snprintf(text, sizeof text, "%2d=%5d;%5d;%5d\r\n", d, a, d == 0 ? b : a, c);
        out += text;
    }
    auto line = [&](int duration, const std::vector<float>& v) {
        std::snprintf(text, sizeof text, "  0%6d", duration);
        std::string l = text;
        for (int k = 0; k < values; ++k) {
            zm::platform::snprintf_c(text, sizeof text, ";%6.1f", k < static_cast<int>(v.size()) ? v[k] : 0.0f);
            l += text;
        }
        return l + "\r\n";
    };
    for (const auto& [duration, v] : lines) out += line(duration, v);
    for (int pad = 0; pad < 5; ++pad) out += std::string(c - 2, ' ') + "\r\n"; // gap to the next block
    for (int d = 1; d < 4; ++d) {
        out += line(10, {static_cast<float>(d)});
        for (int pad = 0; pad < 5; ++pad) out += std::string(c - 2, ' ') + "\r\n";
    }
    return out;
}

std::vector<std::uint8_t> read_request(const std::string& text) {
    std::vector<std::uint8_t> r{4};
    r.insert(r.end(), text.begin(), text.end());
    r.push_back(5);
    return r;
}

std::string answer_text(zm::line::DemoPlayer& demo, const std::string& request, std::uint32_t now, int* rc) {
    const auto r = read_request(request);
    std::uint8_t out[300];
    int length = 0;
    *rc = demo.advance(r.data(), static_cast<int>(r.size()), now);
    if (*rc == 0) *rc = demo.answer(r.data(), static_cast<int>(r.size()), now, out, &length);
    return length > 3 ? std::string(out + 1, out + length - 2) : std::string();
}

TEST(DemoLine, RampAnswersHalfWayAtHalfTime) {
    std::vector<float> first(20), second(20);
    first[0] = 3;
    second[0] = 3;
    for (int i = 1; i < 20; ++i) first[i] = static_cast<float>(i);
    first[10] = 0;
    second = first;
    second[10] = 100;
    std::ofstream(scratch_folder() / "DEMODATA.QXS", std::ios::binary) << demo_file({{10, first}, {10, second}}, 20);
    ASSERT_EQ(dll_setDemoPath("\\DEMODATA.QXS"), 0);
    zm::platform::ManualClock clock(1000000);
    zm::platform::ScopedClock scoped(clock);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(20, 9600, 7, 0, 200, &h), 0);
    // Code 21 folds to 11 on a slot of 20 values: the value of index 10.
    EXPECT_EQ(send(h, "ZM0421").text, "21=0");
    clock.advance(5000);
    EXPECT_EQ(send(h, "ZM0421").text, "21=50");
    // A group code answers nine items from its base.
    clock.advance(5000);
    EXPECT_EQ(send(h, "ZM0410").text, "11=100,12=11,13=12,14=13,15=14,16=15,17=16,18=17,19=18");
    // The first two values are one character with bit 6 set; address 7 is slot 3.
    EXPECT_EQ(send(h, "ZM0401").text, "01=C");
    EXPECT_EQ(send(h, "ZM0701").text, "01=C");
    // A write is not a read: 101.
    EXPECT_EQ(send(h, "ZM04\x02" "21=5").rc, 101);
    dll_vexo_close(h);
}

TEST(DemoLine, FilesThatCannotPlayAreRefused) {
    zm::line::DemoPlayer demo;
    const fs::path path = scratch_folder() / "bad.qxs";
    int rc = 0;
    // A recording that begins with its end marker would restart for ever.
    std::string marker = demo_file({{10, {1}}, {10, {2}}}, 2);
    const std::size_t first_line = 88;
    marker.replace(first_line, 7, "*******");
    std::ofstream(path, std::ios::binary) << marker;
    ASSERT_EQ(demo.open(path.string()), 0);
    answer_text(demo, "0421", 10, &rc);
    EXPECT_EQ(rc, zm::line::demo_file_invalid);
    // Reversed ranges.
    std::string reversed = demo_file({{10, {1}}, {10, {2}}}, 2);
    reversed.replace(3, 11, "    9;    5");
    std::ofstream(path, std::ios::binary) << reversed;
    ASSERT_EQ(demo.open(path.string()), 0);
    answer_text(demo, "0421", 10, &rc);
    EXPECT_EQ(rc, zm::line::demo_file_invalid);
    // The recording restarts after its last line.
    std::ofstream(path, std::ios::binary) << demo_file({{10, {0, 0, 10}}, {10, {0, 0, 20}}}, 3);
    ASSERT_EQ(demo.open(path.string()), 0);
    EXPECT_EQ(answer_text(demo, "0403", 0, &rc), "03=10");
    EXPECT_EQ(answer_text(demo, "0403", 10, &rc), "03=20");
    EXPECT_EQ(answer_text(demo, "0403", 25, &rc), "03=20");
    EXPECT_EQ(answer_text(demo, "0403", 35, &rc), "03=10");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(answer_text(demo, "A403", 25, &rc), "");
    EXPECT_EQ(rc, 114);
    EXPECT_EQ(answer_text(demo, "04B1", 25, &rc), "");
    EXPECT_EQ(rc, -997);
}

} // namespace
