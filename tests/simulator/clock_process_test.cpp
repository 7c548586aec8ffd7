// The simulated device's clock in a zm84sim process ticked by hand: it runs 100 ms a tick from
// the date and time the line set, the blocks that switch on it follow, and the date page on
// the device's display moves with it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "sim_process.h"
#include "tests/support/golden_png.h"

namespace zm::sim::test {
namespace {

std::vector<std::string> fields_of(const std::string& answer) {
    std::vector<std::string> fields;
    std::string field;
    for (std::istringstream in(answer.substr(answer.find('=') + 1)); std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

// The clock's seconds since the line set it (11:58:00), from "day month year hour minute second".
int seconds_on(const std::string& clock) {
    std::istringstream in(clock);
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    in >> day >> month >> year >> hour >> minute >> second;
    return in ? (hour - 11) * 3600 + (minute - 58) * 60 + second : -1;
}

// The date and time as the device reads them back: day, month, year - 1900, hour, minute and
// second at the end of its project record.
std::string clock_of(const std::string& answer) {
    const std::vector<std::string> f = fields_of(answer);
    if (f.size() < 6)
        return "bad answer";
    std::string s;
    for (std::size_t i = f.size() - 6; i < f.size(); ++i)
        s += (s.empty() ? "" : " ") + f[i];
    return s;
}
std::string clock_read(std::int16_t h) {
    return clock_of(send(h, "ZM05B2,0,85").text);
}

// The block servers of a device of each line ("" the ZM84-2 line's own), and the simulator's
// options for one.
const char* const kLines[] = {"", "ZB84F02.so", "ZB84X09.so"};
std::vector<std::string> line_options(const char* catalogue) {
    if (!*catalogue)
        return {};
    return {"--catalogue", std::string(zm::test::bin_dir()) + "/" + catalogue};
}

// A zm84sim process ticked by hand, with its line open and its control socket connected.
struct LinedSim {
    explicit LinedSim(const std::vector<std::string>& extra) : sim(extra) {}
    ~LinedSim() { end(); }
    bool open() {
        if (!sim.ready || dll_vexo_open(18, 9600, 8, 0, 5000, &h) != 0)
            return false;
        control = std::make_unique<ControlClient>(sim.control_path);
        return control->connected();
    }
    // The line sets the date and time (two-digit year, month, day, hour, minute), ticked on
    // until the device took it (ten ticks later, the F line's clock at the next), so that it
    // runs from there on every line alike.
    void set_clock(int year, int month, int day, int hour, int minute) {
        std::vector<std::string> telegrams;
        int code = 41;
        for (int v : {year, month, day, hour, minute})
            telegrams.push_back(std::to_string(code++) + ",0,25=" + std::to_string(v));
        send_all(h, telegrams);
        std::ostringstream set;
        set << day << ' ' << month << ' ' << (year < 70 ? year + 100 : year) << ' ' << hour << ' ' << minute
            << " 0";
        for (int i = 0; i < 10 && clock_of(send(h, "ZM05B2,0,85").text) != set.str(); ++i)
            EXPECT_EQ(control->run("tick 1"), "ok");
        EXPECT_EQ(clock_of(send(h, "ZM05B2,0,85").text), set.str());
    }
    int end() {
        if (h >= 0)
            dll_vexo_close(h);
        h = -1;
        return sim.end();
    }
    SimProcess sim;
    std::int16_t h = -1;
    std::unique_ptr<ControlClient> control;
};

// TIME2 201 started by an edge (its "start" behind NOT 150, whose open input makes it 1), no
// delay and one minute on, downloaded to a device whose clock the line set to 2026-03-04
// 11:58: "z 1" is 1 from the first ticks until 600 ticks of 100 ms have passed, then "end"
// is 1 again; the device's clock reads one minute on. On each line's device.
TEST(ClockProcess, Time2SwitchesBackAfterAMinuteOfTicks) {
    for (const char* catalogue : kLines) {
        SCOPED_TRACE(*catalogue ? catalogue : "N03");
        LinedSim d(line_options(catalogue));
        ASSERT_TRUE(d.open());
        const std::int16_t h = d.h;
        d.set_clock(26, 3, 4, 11, 58);
        EXPECT_EQ(clock_read(h), "4 3 126 11 58 0");
        send_all(h, {"21,0,0=1", "B4,150,0=61,0,6,1,0,0,1,0,0", "B4,201,0=70,0,10,1,150,0,3,0,0,0,0,150,1",
                     "B2,201,0=70,0,6,0,0,0,0,0,1", "21,0,0=0"});
        EXPECT_EQ(send(h, "ZM0521,0,0").text, "21=0") << "online";
        // "70,1,<Week-D>,2,<z 1>,<end>"
        const auto outputs = [&] {
            const std::vector<std::string> f = fields_of(send(h, "ZM05B1,201,1").text);
            return f.size() == 6 ? f[2] + " " + f[4] + " " + f[5] : "bad answer";
        };
        ASSERT_EQ(d.control->run("tick 10"), "ok");
        EXPECT_EQ(outputs(), "3 1 0") << "on, Wednesday";
        ASSERT_EQ(d.control->run("tick 585"), "ok");
        EXPECT_EQ(outputs(), "3 1 0") << "still on at 59.5 s";
        ASSERT_EQ(d.control->run("tick 20"), "ok");
        EXPECT_EQ(outputs(), "3 0 1") << "off after a minute";
        EXPECT_EQ(clock_read(h), "4 3 126 11 59 1");
        EXPECT_EQ(d.end(), 0);
    }
}

// Over the line a date is written one field a telegram, and the device takes the set it makes
// as a whole date only: 31 January with the month 2 is no date and is dropped (each answer
// still acknowledges its field), while the 28th and then February are taken together, ten
// ticks after the last of them. On each line's device.
TEST(ClockProcess, ASetOfFieldsThatIsNoDateIsDropped) {
    for (const char* catalogue : kLines) {
        SCOPED_TRACE(*catalogue ? catalogue : "N03");
        LinedSim d(line_options(catalogue));
        ASSERT_TRUE(d.open());
        d.set_clock(27, 1, 31, 12, 0);
        send_all(d.h, {"42,0,25=2"});
        EXPECT_EQ(clock_read(d.h), "31 1 127 12 0 0") << "the running clock until the set is applied";
        ASSERT_EQ(d.control->run("tick 20"), "ok");
        EXPECT_EQ(clock_read(d.h), "31 1 127 12 0 2") << "31 February was dropped";
        send_all(d.h, {"43,0,25=28", "42,0,25=2"});
        ASSERT_EQ(d.control->run("tick 10"), "ok");
        EXPECT_EQ(clock_read(d.h), "28 2 127 12 0 0");
        EXPECT_EQ(d.end(), 0);
    }
}

// The date page on the device's own keys (Escape to the main menu, Up to the device settings,
// Enter twice) shows the date and time the line set, 2026-02-28 23:59, and 600 ticks later
// the next day's 00:00.
TEST(ClockProcess, DatePageMovesWithTheTicks) {
    Scratch s;
    LinedSim d({});
    ASSERT_TRUE(d.open());
    d.set_clock(26, 2, 28, 23, 59);
    ControlClient& control = *d.control;
    keys(control, "tick 5 esc tick 5 up tick 3 enter tick 3 enter tick 10");
    const auto picture = [&](const std::string& name) {
        const std::string path = (s.folder / name).string();
        EXPECT_EQ(control.run("png 5 " + path), "ok " + path);
        return zm::test::compare_png_with_golden(path, name);
    };
    EXPECT_EQ(picture("sim_date_page_2359.png"), "");
    keys(control, "tick 600");
    EXPECT_EQ(picture("sim_date_page_0000.png"), "");
    EXPECT_EQ(clock_read(d.h), "1 3 126 0 0 3");
    EXPECT_EQ(d.end(), 0);
}

// A field of the date page under edit keeps what the keys made of it while the running clock
// moves past it, and Enter writes it into the clock as the other fields now stand: the
// minute made 3 at 12:00:30 and confirmed at 12:01:10 gives 12:03; the day made 13 at
// 23:59:30 of 10 June and confirmed past midnight gives 13 June 00:00. A day made 30 at
// 23:59:30 of 31 January stays within February once the clock is there, and Enter gives
// 28 February. An edit left alone for 600 ticks ends unwritten, and the Enter after it
// opens the field anew.
TEST(ClockProcess, DatePageWritesTheFieldAsConfirmedWhileTheClockRuns) {
    struct Case {
        int month, day, hour, minute; // of 2027
        int ticks_before;
        const char* edit; // from the date label: to the field, Enter, and the steps
        int ticks_under_edit;
        const char* reads; // day month year-1900 hour minute, once the clock took the Enter
    };
    const Case cases[] = {
        {6, 10, 12, 0, 300, "down down down down down enter up up up", 400, "10 6 127 12 3"},
        {6, 10, 23, 59, 300, "down enter up up up", 400, "13 6 127 0 0"},
        {1, 31, 23, 59, 300, "down enter down", 400, "28 2 127 0 0"},
        {6, 10, 12, 0, 5, "down down down down down enter up up up", 700, "10 6 127 12 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reads);
        LinedSim d({});
        ASSERT_TRUE(d.open());
        d.set_clock(27, c.month, c.day, c.hour, c.minute);
        keys(*d.control, "tick " + std::to_string(c.ticks_before) +
                             " esc tick 5 up tick 3 enter tick 3 enter tick 10 " + c.edit);
        ASSERT_EQ(d.control->run("tick " + std::to_string(c.ticks_under_edit)), "ok");
        keys(*d.control, "enter tick 20");
        const std::string clock = clock_read(d.h);
        EXPECT_EQ(clock.substr(0, clock.rfind(' ')), c.reads);
        EXPECT_EQ(d.end(), 0);
    }
}

// A month or a year set on the date page that leaves the day past the month's end keeps the
// day at that end: 31 March 2028 with February gives 29 February, 29 February 2028 with 2029
// gives 28 February. Under edit the day cell already shows the day that Enter sets, pixel for
// pixel as once the clock took it; Escape leaves the date and its day cell as they were.
TEST(ClockProcess, AMonthOrYearThatLeavesTheDayPastTheMonthsEndKeepsItAtTheEnd) {
    struct Case {
        int month, day;    // of 2028, 12:00
        const char* edit;  // from the date label: to the field, Enter, and the steps
        const char* ends;  // the key that ends the edit
        const char* reads; // day month year-1900 hour minute, once the clock took the Enter
    };
    const Case cases[] = {
        {3, 31, "down down enter down", "enter", "29 2 128 12 0"},
        {2, 29, "down down down enter up", "enter", "28 2 129 12 0"},
        {3, 31, "down down enter down", "esc", "31 3 128 12 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.ends);
        Scratch s;
        LinedSim d({});
        ASSERT_TRUE(d.open());
        d.set_clock(28, c.month, c.day, 12, 0);
        // The day cell of the date page in a picture of the display.
        int shots = 0;
        const auto day_cell = [&] {
            const std::string path = (s.folder / ("date" + std::to_string(++shots) + ".png")).string();
            EXPECT_EQ(d.control->run("png 5 " + path), "ok " + path);
            return QImage(QString::fromStdString(path)).copy(184, 62, 36, 22);
        };
        keys(*d.control, "esc tick 5 up tick 3 enter tick 3 enter tick 10");
        const QImage before = day_cell();
        ASSERT_FALSE(before.isNull());
        keys(*d.control, std::string(c.edit) + " tick 5");
        const QImage under_edit = day_cell();
        keys(*d.control, std::string(c.ends) + " tick 20");
        const std::string clock = clock_read(d.h);
        EXPECT_EQ(clock.substr(0, clock.rfind(' ')), c.reads);
        const QImage after = day_cell();
        EXPECT_FALSE(under_edit == before) << "under edit the day is within the month";
        if (std::string(c.ends) == "esc") {
            EXPECT_TRUE(after == before) << "the day as it was";
        } else {
            EXPECT_TRUE(under_edit == after) << "the day under edit is the day set";
        }
        EXPECT_EQ(d.end(), 0);
    }
}

// A simulator that ticks on its own keeps the PC's pace: from the time the line set, its
// device's clock moves on as the monotonic clock does, and ticks by hand in between (600 of
// them, a minute if they counted) leave it.
TEST(ClockProcess, ClockKeepsThePcPaceWhileTheDevicesTickOnTheirOwn) {
    Simulator sim;
    std::string error;
    ASSERT_TRUE(
        sim.add_device(std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, n03()), "", &error))
        << error;
    SimDevice& d = *sim.device(5);
    // Taken before the ticks start, so that no tick's span begins before it.
    const auto set_at = std::chrono::steady_clock::now();
    sim.start_ticking();
    for (const char* t : {"41,0,25=26", "42,0,25=3", "43,0,25=4", "44,0,25=11", "45,0,25=58"})
        ASSERT_EQ(d.handle(t, true).kind, Reply::ack) << t;
    for (int i = 0; i < 600; ++i)
        sim.tick_all();
    // Until the device's own ticks moved its clock on by two seconds, or long past that.
    int moved = 0;
    const auto deadline = set_at + std::chrono::seconds(60);
    while ((moved = seconds_on(clock_of(d.handle("B2,0,85", false).text))) < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto passed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - set_at);
    sim.stop();
    EXPECT_GE(moved, 2) << "the clock runs";
    EXPECT_LE(moved, passed.count() + 1) << "no faster than the PC's time";
}

} // namespace
} // namespace zm::sim::test
