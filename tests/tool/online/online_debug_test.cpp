// The online debug view's list and cycle: display blocks wired to blocks in the simulator
// show the values the device computes (the control loop fixture settles there as its
// reference says), displays of one source share its telegram, and a lost line or a foreign
// answer ends the view with its box.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/model/model_fixture.h"
#include "platform/os/numbers.h"
#include "tests/tool/online/control_loop.h"
#include "tests/tool/online/simulated_device.h"
#include "tool/model/block_types.h"
#include "tool/model/edg_file.h"
#include "tool/online/device_link.h"
#include "tool/online/download.h"
#include "tool/online/online_debug.h"
#include "tests/support/build_paths.h"

using namespace zm::online;
using zm::model::test::ModelOn;

namespace {

struct Drawn {
    int row, x, y, text_x, text_y;
    std::string text;
};

MonitorView whole_view() { return MonitorView{0, 0, 2000, 2000, [](int) { return std::array<int, 4>{0, 0, 60, 40}; }}; }

// A library type with at least two analog outputs and a digital one.
int source_type(ModelOn& on) {
    auto& types = on.m().types;
    for (int index = 0; index < types.type_count(); ++index) {
        const int type = types.get_block_type_of_index(index);
        if (type <= 0 || zm::model::is_fixed_block_type(type)) continue;
        types.select_block_type(type);
        zm::model::pin_counts p{};
        types.get_type_pin_count(p);
        if (p.analog_out >= 2 && p.digital_out >= 1) return type;
    }
    return 0;
}

class OnlineDebugOnSimulator : public zm::online::test::SimulatedDevice {
protected:
    void SetUp() override {
        start();
        type_ = source_type(on_);
        ASSERT_NE(type_, 0);
        on_.m().types.select_block_type(type_);
        on_.m().types.get_type_pin_count(pins_);
    }
    // The source block as a device holds it after a download.
    void into_device(int number) {
        const auto layout = catalogue_->layout(type_);
        ASSERT_TRUE(layout);
        ASSERT_EQ(session_.send("0021,0,0=1").rc, 0);
        ASSERT_EQ(session_.send(wiring_telegram(number, type_, 1, 0, std::vector<InputSource>(layout->analog_inputs),
                                                std::vector<InputSource>(layout->digital_inputs)))
                      .rc,
                  0);
    }
    MonitorPainter painter() {
        return [this](int row, int x, int y, int tx, int ty, const std::string& text) {
            drawn_.push_back({row, x, y, tx, ty, text});
        };
    }

    ModelOn on_{33, zm::test::bin_dir()};
    int type_ = 0;
    zm::model::pin_counts pins_{};
    std::vector<Drawn> drawn_;
};

// Two analog displays on two outputs of one block and a digital display on a digital
// output: one telegram per round, every display drawn in the same cycle. The source is a
// controller in manual mode: its outputs are its internal set point (Weff), its process
// value X (nothing wired: 0) and the manual state (a/m), as its last calculation left them.
TEST_F(OnlineDebugOnSimulator, DisplaysOfOneSourceShareItsTelegram) {
    type_ = 90;
    on_.m().types.select_block_type(type_);
    on_.m().types.get_type_pin_count(pins_);
    const int source = on_.add_block(type_, 100, 100, 100);
    const int first = on_.add_block(kAnalogDisplay, 1, 400, 100);
    const int second = on_.add_block(kAnalogDisplay, 2, 400, 200);
    const int digital = on_.add_block(kDigitalDisplay, 3, 400, 300);
    on_.connect(source, 7, first, 8);
    on_.connect(source, 8, second, 8);
    on_.connect(source, 7 + pins_.analog_out + 4, digital, 8); // a/m
    into_device(100);
    ASSERT_EQ(session_.send("0031,100,1=12.5").rc, 0);
    ASSERT_EQ(session_.send("0023,100,0=1").rc, 0);
    ASSERT_EQ(session_.send("0021,0,0=0").rc, 0);
    device_->tick();

    MonitorList list;
    const MonitorView view{50, 20, 2000, 2000, whole_view().extent};
    ASSERT_EQ(list.build(on_.m(), view), 0);
    ASSERT_EQ(list.rows().size(), 3u);
    EXPECT_EQ(list.rows()[0].read_flag, 1);
    EXPECT_EQ(list.rows()[0].next_row, 1);
    EXPECT_EQ(list.rows()[1].read_flag, 0);
    EXPECT_EQ(list.rows()[1].next_row, 2);
    EXPECT_EQ(list.rows()[2].source_output, pins_.analog_out + 4);

    const auto before = simulator_.requests();
    EXPECT_EQ(list.update(on_.m(), session_, view, painter()), 0);
    EXPECT_EQ(simulator_.requests() - before, 1u);
    ASSERT_EQ(drawn_.size(), 3u);
    // Analog text at (+24, +2) of the block on the screen, digital at (+2, +21).
    EXPECT_EQ(drawn_[0].row, first);
    EXPECT_EQ(drawn_[0].x, 350);
    EXPECT_EQ(drawn_[0].text_x, 374);
    EXPECT_EQ(drawn_[0].text_y, 82);
    EXPECT_EQ(drawn_[0].text, "12.500");
    EXPECT_EQ(drawn_[1].text, "0.000");
    EXPECT_EQ(drawn_[2].text, "1");
    EXPECT_EQ(drawn_[2].text_x, 352);
    EXPECT_EQ(drawn_[2].text_y, 301);

    // The rows read by the first one are passed over; the next round shows what the device
    // holds now.
    // A new set point, as the tool sends it after the parameter dialog: stored and in use.
    ASSERT_EQ(session_.send("0031,100,1=33").rc, 0);
    ASSERT_EQ(session_.send("0032,100,1=33").rc, 0);
    device_->tick();
    drawn_.clear();
    EXPECT_EQ(list.position(), 1u);
    EXPECT_EQ(list.update(on_.m(), session_, view, painter()), 0);
    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(list.position(), 0u);
    EXPECT_EQ(list.update(on_.m(), session_, view, painter()), 0);
    ASSERT_EQ(drawn_.size(), 3u);
    EXPECT_EQ(drawn_[0].text, "33.000");
}

// The control loop fixture, downloaded as the tool downloads it, runs on the simulated
// device tick by tick: its process value follows the closed-loop reference and settles on
// the set point, and the debug view's reads show the values the device computed.
class ControlLoopOnSimulator : public OnlineDebugOnSimulator {
protected:
    void SetUp() override {
        OnlineDebugOnSimulator::SetUp();
        ASSERT_TRUE(zm::model::read_engineering_file(on_.m(), zm::online::test::control_loop_file()).ok());
        ASSERT_EQ(download_engineering(on_.m(), session_, DownloadMode::send, false, {}), kDownloadDone)
            << session_.error_text(1, session_.last_comm_error());
    }
    int row_of(int number) {
        for (int row = 0; row < on_.t().block_count; ++row) {
            if (on_.t().row(row).block_number == number) return row;
        }
        return -1;
    }
};

TEST_F(ControlLoopOnSimulator, SettlesAsTheReferenceSaysAndTheDebugViewShowsIt) {
    using zm::online::test::ControlLoop;
    constexpr int ticks = 900;
    const auto reference = zm::online::test::control_loop_reference(ticks);
    const double tolerance = zm::online::test::control_loop_tolerance(reference);
    ASSERT_GT(tolerance, 0.0);
    ASSERT_LT(tolerance, 3.0) << "the reference moves too fast for a check at this tick";
    // The view's displays (their one pin is 7) on the plant's output and on the controller's output Y.
    const int x_row = on_.add_block(kAnalogDisplay, 11, 1300, 200), y_row = on_.add_block(kAnalogDisplay, 12, 700, 500);
    on_.connect(row_of(ControlLoop::second_lag), 7, x_row, 7);
    on_.connect(row_of(ControlLoop::controller), 9, y_row, 7);
    MonitorList list;
    ASSERT_EQ(list.build(on_.m(), whole_view()), 0);
    ASSERT_EQ(list.rows().size(), 2u);
    for (int k = 1; k <= ticks; ++k) {
        device_->tick();
        if (k % 25 != 0) continue;
        SCOPED_TRACE("tick " + std::to_string(k));
        // One round reads one source: two rounds show both displays.
        drawn_.clear();
        for (int round = 0; round < 2; ++round) ASSERT_EQ(list.update(on_.m(), session_, whole_view(), painter()), 0);
        std::map<int, double> shown;
        for (const Drawn& d : drawn_) shown[d.row] = zm::platform::strtod_c(d.text.c_str(), nullptr);
        ASSERT_EQ(shown.count(x_row), 1u);
        ASSERT_EQ(shown.count(y_row), 1u);
        EXPECT_NEAR(shown[x_row], reference[static_cast<std::size_t>(k)].x, tolerance);
        // The output moves with the error: the same ticks bound it, scaled by the gain
        // and the first lag.
        EXPECT_NEAR(shown[y_row], reference[static_cast<std::size_t>(k)].y, tolerance * 2);
    }
    // Settled: on the set point, within the display's resolution.
    const auto x = device_->handle("B1,102,1", false);
    ASSERT_EQ(x.kind, zm::sim::Reply::data);
    // "B1,102,1=52,1,<Y 1>,0": type, one analog output, its value, no digital one.
    const std::string values = x.text.substr(x.text.find('=') + 1);
    const double settled =
        zm::platform::strtod_c(values.substr(values.find(',', values.find(',') + 1) + 1).c_str(), nullptr);
    EXPECT_NEAR(settled, ControlLoop::set_point, 0.01) << x.text;
    EXPECT_NEAR(reference.back().x, ControlLoop::set_point, 0.01);
}

// What is listed: displays in view on the sheet shown, fed (through nets) by a library block.
TEST_F(OnlineDebugOnSimulator, OnlyVisibleDisplaysFedByALibraryBlockAreListed) {
    const int source = on_.add_block(type_, 100, 100, 100);
    const int shown = on_.add_block(kAnalogDisplay, 1, 400, 100);
    const int far = on_.add_block(kAnalogDisplay, 2, 3000, 100);
    on_.add_block(kAnalogDisplay, 3, 400, 300); // unconnected
    const int elsewhere = on_.add_block(kAnalogDisplay, 6, 400, 400);
    on_.t().row(elsewhere).sheet_id = 2001;
    on_.connect(source, 7, elsewhere, 8);
    const int fixed = on_.add_block(132, 4, 100, 500);
    const int fed_by_fixed = on_.add_block(kAnalogDisplay, 5, 400, 500);
    on_.connect(source, 7, shown, 8);
    on_.connect(source, 8, far, 8);
    on_.connect(fixed, 7, fed_by_fixed, 8);
    MonitorList list;
    ASSERT_EQ(list.build(on_.m(), whole_view()), 0);
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0].display_row, shown);
    // Scrolled to the far one, the near one leaves the list.
    ASSERT_EQ(list.build(on_.m(), MonitorView{2500, 0, 800, 600, whole_view().extent}), 0);
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0].display_row, far);
    // A block whose right edge is just in view counts.
    ASSERT_EQ(list.build(on_.m(), MonitorView{460, 0, 800, 600, whole_view().extent}), 0);
    EXPECT_EQ(list.rows()[0].display_row, shown);
}

// No display in view: the first block with outputs is polled and nothing is drawn; a lost
// line then ends the view with its box.
TEST_F(OnlineDebugOnSimulator, WithoutDisplaysALostLineStillEndsTheView) {
    on_.add_block(kAnalogDisplay, 1, 4000, 4000);
    on_.add_block(type_, 100, 100, 100);
    into_device(100);
    MonitorList list;
    ASSERT_EQ(list.build(on_.m(), whole_view()), 0);
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0].display_type, 0);
    EXPECT_EQ(list.update(on_.m(), session_, whole_view(), painter()), 0);
    EXPECT_TRUE(drawn_.empty());

    simulator_.set_silent(true);
    EXPECT_NE(list.update(on_.m(), session_, whole_view(), painter()), 0);
    ASSERT_EQ(on_.prompt.asked().size(), 1u);
    EXPECT_EQ(on_.prompt.asked()[0].text, "Switch ZM84 to online");
    EXPECT_FALSE(session_.is_open());
}

TEST(OnlineDebugList, NothingToPollAndTheRowLimit) {
    ModelOn on(33, zm::test::bin_dir());
    on.add_block(kAnalogDisplay, 1, 0, 0);
    MonitorList list;
    EXPECT_EQ(list.build(on.m(), whole_view()), 1);
    // 101 displays with their own sources: the 101st is not shown.
    const int type = source_type(on);
    for (int i = 0; i < 101; ++i) {
        const int s = on.add_block(type, 100 + i, 0, 0);
        const int d = on.add_block(kAnalogDisplay, 2 + i, 10, 10);
        on.connect(s, 7, d, 8);
    }
    EXPECT_EQ(list.build(on.m(), whole_view()), 0);
    EXPECT_EQ(list.rows().size(), kMonitorRows);
}

// Answers the view cannot take: the box names what was sent and what came, and the view
// ends with 100.
TEST(OnlineDebugList, ForeignAndBrokenAnswers) {
    // {t} stands for the source's type. The long answer counts more floats than fit in a
    // telegram: those behind the limit are not read.
    std::string long_answer = "B1,100,1={t},70";
    for (int i = 0; i < 70; ++i) long_answer += ",1.5";
    long_answer += ",0";
    const std::string cases[] = {"B1,100,1=7,0,0", "B1,100,1=", "B1,100,1={t},2,1.5", "B1,100,1={t}", "21=0",
                                 "B1,100,1={t},2,1,2,9,1,1,1,1,1,1,1,1,1", long_answer};
    for (std::string answer : cases) {
        ModelOn on(33, zm::test::bin_dir());
        const int type = source_type(on);
        if (const auto at = answer.find("{t}"); at != std::string::npos) answer.replace(at, 3, std::to_string(type));
        const int s = on.add_block(type, 100, 0, 0);
        const int d = on.add_block(kAnalogDisplay, 1, 10, 10);
        on.connect(s, 7, d, 8);
        FakeDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(18, 9600, 5, "");
        link.answer(0, answer);
        MonitorList list;
        ASSERT_EQ(list.build(on.m(), whole_view()), 0);
        int draws = 0;
        EXPECT_EQ(list.update(on.m(), session, whole_view(), [&](int, int, int, int, int, const std::string&) { ++draws; }),
                  kForeignAnswer)
            << answer;
        EXPECT_EQ(draws, 0);
        ASSERT_EQ(on.prompt.asked().size(), 1u);
        EXPECT_EQ(on.prompt.asked()[0].text.rfind("sb=ZM00B1,100,1;rb=" + answer.substr(0, 20), 0), 0u);
        EXPECT_LE(on.prompt.asked()[0].text.size(), 300u);
    }
}

TEST(OnlineDebugList, AnalogTexts) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{12.5f, "12.500"},          {1234567.0f, "1234567"}, {-1234567.0f, "-1234567"},
                          {999999.0f, "999999."},    {-999999.0f, "-999999."}, {123.45f, "123.450"},
                          {1.0e7f, "10000000"}};
    for (const Case& c : cases) EXPECT_EQ(analog_value_text(c.value), c.text) << c.value;
    // The largest float is written whole: 39 digits, nothing cut or run over.
    EXPECT_EQ(analog_value_text(std::numeric_limits<float>::max()).size(), 39u);
    EXPECT_NE(analog_value_text(std::nanf("")).find("nan"), std::string::npos);
}

} // namespace
