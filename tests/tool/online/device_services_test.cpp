// Reading block values back from a device, the project record and the service telegrams:
// a download into the simulator read back into a scrambled engineering, and a scripted
// device for the malformed and missing answers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/model/model_fixture.h"
#include "tests/tool/online/simulated_device.h"
#include "tool/model/block_types.h"
#include "tool/online/device_link.h"
#include "tool/online/device_services.h"
#include "tool/online/download.h"
#include "tests/support/build_paths.h"

using namespace zm::online;
using zm::model::test::ModelOn;

namespace {

// A local time: years since 1900, months from 0.
std::tm local_time(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// ABSV with texts, a controller with more than 22 parameter floats and a value slot.
struct ServicesFixture {
    int absv, contr;
    explicit ServicesFixture(ModelOn& on) {
        auto& t = on.t();
        absv = on.add_block(1, 100, 300, 200);
        contr = on.add_block(90, 104, 900, 200);
        for (int row = 0; row < t.block_count; ++row) {
            t.row(row).sample_code = 11;
            t.row(row).value_slot = -1;
        }
        t.row(contr).value_slot = on.m().records.value_slots.allocate_value_slot();
        on.m().records.value_slots.set_slot_float(t.row(contr).value_slot, 42.5f);
        on.m().records.value_slots.set_slot_int(t.row(contr).value_slot, 1);
        t.float_value(absv, 0) = 2.5f;
        std::memcpy(t.text(absv, 0).data(), "Abs \xB0" "C\xB2 \x80 \xB3     ", 16);
        t.float_value(contr, 25) = 99.5f;
        assign_predecessors(t);
    }
};

class ValueReadOnSimulator : public zm::online::test::SimulatedDevice {
protected:
    void SetUp() override { start(); }
    void tick(int ticks) {
        for (int i = 0; i < ticks; ++i)
            simulator_.tick_all();
    }

    ModelOn on_{33, zm::test::bin_dir()};
};

TEST_F(ValueReadOnSimulator, ReadingBackADownloadRestoresEveryValue) {
    ServicesFixture f(on_);
    ASSERT_EQ(download_engineering(on_.m(), session_, DownloadMode::send, false), kDownloadDone)
        << session_.error_text(1, session_.last_comm_error());
    auto& t = on_.t();
    // A fixed function (one with values) lives on the sheet only.
    int fixed = -1;
    for (int type = 130; type < 150 && fixed < 0; ++type) {
        if (on_.index_of(type) < 0) continue;
        const auto& c = on_.m().types.kind_counts(on_.index_of(type));
        if (c.fp + c.fc + c.sp + c.sc > 0) fixed = on_.add_block(type, 1, 600, 600);
    }
    ASSERT_GE(fixed, 0);
    const auto downloaded = std::make_unique<zm::model::EngineeringTables>(t);
    auto& slots = on_.m().records.value_slots;
    const int slot = t.row(f.contr).value_slot;

    // Everything a read replaces is scrambled, the fixed function's values too.
    const auto scramble = [&](int row) {
        const auto& c = on_.m().types.kind_counts(t.row(row).type_index);
        for (int i = 0; i < c.fp + c.fc; ++i) t.float_value(row, i) = -7.0f;
        for (int i = 0; i < c.sp + c.sc; ++i) t.int_value(row, i) = -7;
        for (int i = 0; i < c.tx; ++i) std::memset(t.text(row, i).data(), 'Z', 16);
    };
    for (int row = 0; row < t.block_count; ++row) scramble(row);
    slots.set_slot_float(slot, 0.0f);
    slots.set_slot_int(slot, 0);

    std::vector<int> positions;
    int questions = 0;
    ValueReadEvents events;
    events.progress = [&](int position, const std::string&) { positions.push_back(position); };
    events.go_on = [&](int, int) { return ++questions, true; };
    EXPECT_EQ(read_block_values(on_.m(), session_, 0, events), kValuesRead);
    EXPECT_EQ(questions, 0);

    for (int row : {f.absv, f.contr}) {
        const auto& r = t.row(row);
        const auto& c = on_.m().types.kind_counts(r.type_index);
        SCOPED_TRACE(r.block_number);
        for (int i = 0; i < c.fp + c.fc; ++i) EXPECT_EQ(t.float_value(row, i), downloaded->float_value(row, i)) << i;
        for (int i = 0; i < c.sp + c.sc; ++i) EXPECT_EQ(t.int_value(row, i), downloaded->int_value(row, i)) << i;
        for (int i = 0; i < c.tx; ++i) EXPECT_EQ(t.text(row, i), downloaded->text(row, i)) << i;
    }
    // The controller's 26th float came with the continuation of its parameter record.
    EXPECT_EQ(t.float_value(f.contr, 25), 99.5f);
    // The device signs came back as the tool's: degree, superscript two and three, euro.
    EXPECT_EQ(std::string(t.text(f.absv, 0).data(), 16), "Abs \xB0" "C\xB2 \x80 \xB3     ");
    EXPECT_EQ(slots.get_slot_float(slot), 42.5f);
    EXPECT_EQ(slots.get_slot_int(slot), 1);
    const auto& fc = on_.m().types.kind_counts(t.row(fixed).type_index);
    EXPECT_EQ(fc.fp + fc.fc > 0 ? t.float_value(fixed, 0) : float(t.int_value(fixed, 0)), -7.0f)
        << "a fixed function keeps its values";
    // 80 % to 100 % of the bar, ending at its end.
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions.front(), 400);
    EXPECT_EQ(positions.back(), 500);

    // One block: only its row is read.
    t.float_value(f.absv, 0) = -1.0f;
    t.float_value(f.contr, 0) = -1.0f;
    EXPECT_EQ(read_block_values(on_.m(), session_, f.contr + 1, {}), kValuesRead);
    EXPECT_EQ(t.float_value(f.absv, 0), -1.0f);
    EXPECT_EQ(t.float_value(f.contr, 0), downloaded->float_value(f.contr, 0));
}

TEST_F(ValueReadOnSimulator, TheProjectRecordAndTheClockServices) {
    ServicesFixture f(on_);
    on_.m().records.project_info.info.name = "Kiln";
    on_.m().records.project_info.info.change_date = "07-MAR-2024 10:20:30";
    ASSERT_EQ(download_engineering(on_.m(), session_, DownloadMode::send, false), kDownloadDone);
    ProjectRecord r;
    ASSERT_TRUE(read_device_clock(session_, 33, r));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.name.data()), 4), "Kiln");

    EXPECT_EQ(send_device_clock(session_, local_time(126, 4, 17, 8, 9)), 0);
    tick(10); // the device takes the date it was given ten calculations after its last field
    ASSERT_TRUE(read_device_clock(session_, 33, r));
    EXPECT_EQ(r.year, 2026);
    EXPECT_EQ(r.month, 5);
    EXPECT_EQ(r.day, 17);
    EXPECT_EQ(r.hour, 8);
    EXPECT_EQ(r.minute, 9);

    EXPECT_EQ(send_pwrchk_status(session_), 0);
    ASSERT_EQ(session_.send("0021,0,0=1").rc, 0);
    EXPECT_EQ(read_online_state(session_), 1);
    EXPECT_EQ(send_switch_online(session_), 0);
    EXPECT_EQ(read_online_state(session_), 0);
    (void)f;
}

// The line to the simulated device, which runs `before_field` (ticks) before each clock
// field arrives: a line as slow as the device's own time.
class PacedLink final : public DeviceLink {
public:
    PacedLink(DeviceLink& line, std::function<void()> before_field)
        : line_(line), before_field_(std::move(before_field)) {}
    std::int16_t open(const LineSettings& settings) override { return line_.open(settings); }
    std::int16_t close() override { return line_.close(); }
    bool is_open() const override { return line_.is_open(); }
    Reply exchange(const std::string& telegram) override {
        if (telegram.find(",0,25=") != std::string::npos)
            before_field_();
        return line_.exchange(telegram);
    }
    std::int16_t check_line(std::int16_t line) override { return line_.check_line(line); }

private:
    DeviceLink& line_;
    std::function<void()> before_field_;
};

// The PC's date and time reach the device from whatever date it showed, on a line fast enough
// for one set of fields and on one slow enough (12 ticks between two fields) for the device to
// apply or drop each set on the way: the fields in their own order would pass through dates
// that do not exist (31 February from 31 March, 29 February of 2027 from 2028's).
TEST_F(ValueReadOnSimulator, TheClockReachesThePcsDateFromAnyDateAtAnyPace) {
    struct Case {
        std::array<int, 5> device; // year (two digits), month, day, hour, minute
        std::tm pc;
        int ticks; // between two fields
    };
    const Case cases[] = {
        {{27, 3, 31, 12, 0}, local_time(127, 1, 28, 8, 9), 12},
        {{27, 3, 31, 12, 0}, local_time(127, 1, 28, 8, 9), 0},
        {{27, 1, 31, 12, 0}, local_time(127, 1, 28, 8, 9), 12},
        {{28, 2, 29, 12, 0}, local_time(127, 1, 28, 8, 9), 12},
        {{27, 2, 28, 12, 0}, local_time(128, 1, 29, 23, 59), 12},
        {{27, 4, 30, 12, 0}, local_time(127, 4, 31, 0, 0), 12},
    };
    for (const Case& c : cases) {
        const std::tm& pc = c.pc;
        SCOPED_TRACE(::testing::Message()
                     << "from " << ::testing::PrintToString(c.device) << " to " << 1900 + pc.tm_year << "-"
                     << pc.tm_mon + 1 << "-" << pc.tm_mday << ", " << c.ticks << " ticks between two fields");
        for (int i = 0; i < 5; ++i) {
            const std::string field = "4" + std::to_string(i + 1) + ",0,25=" + std::to_string(c.device[i]);
            ASSERT_EQ(device_->handle(field, true).kind, zm::sim::Reply::ack) << field;
        }
        tick(10);
        PacedLink paced(link_, [&] { tick(c.ticks); });
        DeviceSession slow(paced);
        slow.set_link_parameters(18, 9600, 5, "");
        EXPECT_EQ(send_device_clock(slow, pc), 0);
        slow.close();
        tick(10);
        ProjectRecord r;
        ASSERT_TRUE(read_device_clock(session_, 33, r));
        session_.close(); // the line is the slow session's again
        EXPECT_EQ((std::vector<int>{r.year, r.month, r.day, r.hour, r.minute}),
                  (std::vector<int>{1900 + pc.tm_year, pc.tm_mon + 1, pc.tm_mday, pc.tm_hour, pc.tm_min}));
    }
}

struct Scripted {
    FakeDeviceLink link;
    DeviceSession session{link};
    ModelOn on{33, zm::test::bin_dir()};
    Scripted() { session.set_link_parameters(18, 9600, 5, ""); }
};

// Each broken answer leads to the question for its block; Cancel ends the read there and
// OK goes on with the block's next record.
TEST(ValueRead, BrokenAnswersAskAndCancelEnds) {
    struct Case {
        const char* name;
        std::vector<Reply> script; // for block 100 (ABSV: parameters, configuration, texts)
        bool answer;               // to the question
        int result;
        std::size_t sent;          // telegrams sent
    };
    const Reply params{0, "B2,100,0=1,2,2.5,3.5,0"};
    const Reply config{0, "B3,100,0=1,0,0"};
    const Case cases[] = {
        {"no '=' in the first 21 characters", {{0, "B2,100,0,,,,,,,,,,,,,,,=1,0,0"}, config, {0, "B2,100,80=1,0,1,Text"}}, true, kValuesRead, 3},
        {"another type", {{0, "B2,100,0=90,0,0"}}, false, kValuesStopped, 1},
        {"fewer floats than counted", {{0, "B2,100,0=1,3,1.5"}}, false, kValuesStopped, 1},
        {"more ints than the type has", {{0, "B2,100,0=1,0,9,1,2,3,4,5,6,7,8,9"}}, false, kValuesStopped, 1},
        {"no answer to the configuration", {params, {-7, {}}}, false, kValuesStopped, 2},
        {"texts without separators", {params, config, {0, "B2,100,80=1"}}, false, kValuesStopped, 3},
    };
    for (const Case& c : cases) {
        Scripted s;
        const int row = s.on.add_block(1, 100);
        s.on.t().row(row).value_slot = -1;
        for (const Reply& r : c.script) s.link.answer(r.rc, r.text);
        std::vector<int> asked;
        ValueReadEvents events;
        events.go_on = [&](int block, int type) {
            asked.push_back(block * 1000 + type);
            return c.answer;
        };
        EXPECT_EQ(read_block_values(s.on.m(), s.session, 0, events), c.result) << c.name;
        EXPECT_EQ(asked, std::vector<int>{100001}) << c.name;
        EXPECT_EQ(s.link.sent().size(), c.sent) << c.name;
        (void)row;
    }
}

// Floats go on behind those already taken; a continuation without values ends the block.
TEST(ValueRead, ParameterContinuationsAndAShortText) {
    Scripted s;
    const int row = s.on.add_block(90, 104);
    s.on.t().row(row).value_slot = -1;
    const auto& c = s.on.m().types.kind_counts(s.on.t().row(row).type_index);
    ASSERT_GT(c.fp, 23);
    std::string first = "B2,104,0=90,22";
    for (int i = 0; i < 22; ++i) first += "," + std::to_string(i);
    first += "," + std::to_string(c.sp);
    for (int i = 0; i < c.sp; ++i) first += ",5";
    s.link.answer(0, first);
    s.link.answer(0, "B2,104,1=90,1,77.5,0");
    s.link.answer(0, "B2,104,2=90,0,0");
    int asked = 0;
    ValueReadEvents events;
    events.go_on = [&](int, int) { return ++asked, false; };
    EXPECT_EQ(read_block_values(s.on.m(), s.session, 0, events), kValuesStopped);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.on.t().float_value(row, 21), 21.0f);
    EXPECT_EQ(s.on.t().float_value(row, 22), 77.5f);
    EXPECT_EQ(s.link.sent().back(), "ZM05B2,104,2");
}

// A device that answers more values or texts than the type has: the block's own places take
// what fits, the next block's stay as they were.
TEST(ValueRead, AnswersNeverReachTheNextBlock) {
    Scripted s;
    const int row = s.on.add_block(1, 100);
    const int next = s.on.add_block(1, 101);
    auto& t = s.on.t();
    t.row(row).value_slot = t.row(next).value_slot = -1;
    const auto& c = s.on.m().types.kind_counts(t.row(row).type_index);
    ASSERT_GT(c.tx, 0);
    const auto counted = [](const char* head, int floats, int ints) {
        std::string a = head + std::to_string(floats);
        for (int i = 0; i < floats; ++i) a += ",8.5";
        a += "," + std::to_string(ints);
        for (int i = 0; i < ints; ++i) a += ",8";
        return a;
    };
    s.link.answer(0, counted("B2,100,0=1,", c.fp + 3, c.sp));
    s.link.answer(0, counted("B3,100,0=1,", c.fc + 2, c.sc));
    std::string texts = "B2,100,80=1,0," + std::to_string(c.tx + 2);
    for (int i = 0; i < c.tx + 2; ++i) texts += ",NNNNNNNNNNNNNNNN";
    s.link.answer(0, texts);
    for (int i = 0; i < c.fp + c.fc; ++i) t.float_value(next, i) = -1.0f;
    for (int i = 0; i < c.sp + c.sc; ++i) t.int_value(next, i) = -1;
    for (int i = 0; i < c.tx; ++i) t.text(next, i) = zm::model::make_text("next");
    ValueReadEvents events;
    events.go_on = [](int block, int) { return block == 100; };
    EXPECT_EQ(read_block_values(s.on.m(), s.session, 0, events), kValuesStopped);
    EXPECT_EQ(t.float_value(row, c.fp + c.fc - 1), 8.5f);
    EXPECT_EQ(std::string(t.text(row, c.tx - 1).data(), 16), std::string(16, 'N'));
    for (int i = 0; i < c.fp + c.fc; ++i) EXPECT_EQ(t.float_value(next, i), -1.0f) << i;
    for (int i = 0; i < c.sp + c.sc; ++i) EXPECT_EQ(t.int_value(next, i), -1) << i;
    for (int i = 0; i < c.tx; ++i) EXPECT_EQ(std::string(t.text(next, i).data()), "next") << i;
}

// A device that keeps failing ends the read even when the user keeps pressing OK.
TEST(ValueRead, TheErrorBudgetEndsARead) {
    Scripted s;
    for (int i = 0; i < 20; ++i) s.on.t().row(s.on.add_block(1, 100 + i)).value_slot = -1;
    int asked = 0;
    ValueReadEvents events;
    events.go_on = [&](int, int) { return ++asked, true; };
    EXPECT_EQ(read_block_values(s.on.m(), s.session, 0, events), kValuesTooManyErrors);
    // Per block two failed records of 20 and the texts of 18: the configuration of the 10th
    // block passes 600 (50 + 9 x 58 + 40).
    EXPECT_EQ(asked, 29);
}

TEST(ProjectRecord, ParsingIsBounded) {
    std::string good = "B2,0,85=0,0,56";
    for (int i = 0; i < 48; ++i) good += "," + std::to_string(i < 4 ? "Kiln"[i] : 0);
    good += ",0,0,7,3,124,10,20,30";
    ProjectRecord r;
    ASSERT_TRUE(parse_project_record(good, r));
    EXPECT_EQ(r.name[0], 'K');
    EXPECT_EQ(r.year, 2024);
    EXPECT_EQ(r.second, 30);

    std::string wide = good;
    wide.replace(wide.find(",75,") + 1, 2, "00000075");
    const std::string cases[] = {
        "",
        "B2,0,85=0",                                           // too few values before the name
        std::string("B2,0,85=") + std::string(45, ' ') + ",0,0,56,75", // the fifth comma too far
        wide,                                                   // a value wider than the field
        good.substr(0, good.size() - 3),                        // the date cut short
        good.substr(0, 60),                                     // the name cut short
    };
    for (const std::string& c : cases) EXPECT_FALSE(parse_project_record(c, r)) << c;
}

TEST(ServiceTelegrams, WhatGoesOut) {
    Scripted s;
    for (int i = 0; i < 9; ++i)
        s.link.answer(i == 8 ? -7 : 0);
    const std::tm now = local_time(99, 0, 2, 3, 4);
    EXPECT_EQ(send_pwrchk_status(s.session), 0);
    EXPECT_EQ(send_switch_online(s.session), 0);
    EXPECT_EQ(send_device_clock(s.session, now), 0);
    // The clock stops at its first failure.
    EXPECT_EQ(send_device_clock(s.session, now), -7);
    EXPECT_EQ(s.link.sent(),
              (std::vector<std::string>{"ZM0527,0,0=1", "ZM0528,0,0=0", "ZM0543,0,25=02", "ZM0541,0,25=99",
                                        "ZM0542,0,25=01", "ZM0543,0,25=02", "ZM0544,0,25=03",
                                        "ZM0545,0,25=04", "ZM0543,0,25=02"}));
    // A day beyond the 28th goes first as the 28th.
    for (int i = 0; i < 6; ++i)
        s.link.answer(0);
    EXPECT_EQ(send_device_clock(s.session, local_time(99, 0, 31, 3, 4)), 0);
    EXPECT_EQ(std::vector<std::string>(s.link.sent().end() - 6, s.link.sent().end()),
              (std::vector<std::string>{"ZM0543,0,25=28", "ZM0541,0,25=99", "ZM0542,0,25=01",
                                        "ZM0543,0,25=31", "ZM0544,0,25=03", "ZM0545,0,25=04"}));
    ProjectRecord r;
    const std::size_t sent = s.link.sent().size();
    EXPECT_FALSE(read_device_clock(s.session, 2, r));
    EXPECT_EQ(s.link.sent().size(), sent) << "versions up to 2 have no record";
}

// The fieldbus transfer bracket: sent only on the Profibus lines (40 and above, Ethernet's 60
// not), the question of flag 2 first, with the link closed; No clears the turbo flag and
// sends nothing, and a closing 0 without the flag sends nothing either.
TEST(FieldbusBracket, OnlyTheFieldbusLinesAndTheQuestionFirst) {
    enum Asked { none, yes, no };
    struct Case {
        int line;
        bool turbo; // before
        int flags;
        Asked answer; // what the question, when asked, is answered
        std::vector<std::string> sent;
        bool turbo_after;
    };
    const std::string on = "ZM0531,00,98=2", off = "ZM0531,00,98=-2";
    const Case cases[] = {
        {0, false, 3, none, {}, false},     {9, false, 1, none, {}, false},  {18, true, 0, none, {}, true},
        {39, false, 3, none, {}, false},    {60, false, 3, none, {}, false}, {60, true, 0, none, {}, true},
        {40, false, 1, none, {on}, true},   {43, false, 3, yes, {on}, true}, {61, false, 1, none, {on}, true},
        {41, false, 3, no, {}, false},      {40, true, 3, no, {}, false},    {40, true, 0, none, {off}, false},
        {40, false, 0, none, {}, false},    {42, false, 2, yes, {off}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + " flags " + std::to_string(c.flags));
        FakeDeviceLink link;
        DeviceSession session(link);
        session.set_link_parameters(c.line, 9600, 5, "");
        for (int i = 0; i < 2; ++i) link.answer(0);
        ASSERT_EQ(session.open(), 0);
        FieldbusBracket bracket;
        bracket.turbo = c.turbo;
        Asked asked = none;
        bool open_at_question = true;
        bracket.ask_turbo = [&] {
            asked = c.answer;
            open_at_question = session.is_open();
            return c.answer == yes;
        };
        EXPECT_EQ(bracket.send(session, c.flags), 0);
        EXPECT_EQ(asked, c.answer);
        if (asked != none) {
            EXPECT_FALSE(open_at_question);
        }
        EXPECT_EQ(link.sent(), c.sent);
        EXPECT_EQ(bracket.turbo, c.turbo_after);
    }
}

} // namespace
