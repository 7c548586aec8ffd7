// Reading the engineering back from a device: download then upload through the simulator
// gives the same engineering; the sheet rebuild (connections, positions, the grid); the
// answer parsers keep to the block's own values whatever a device sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "simulator/simulator.h"
#include "tests/model/model_fixture.h"
#include "tests/tool/online/simulated_device.h"
#include "tool/model/block_types.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "tool/online/sheet_rebuild.h"
#include "tool/online/upload.h"
#include "tool/online/verify.h"
#include "tests/support/build_paths.h"

using namespace zm::online;
using zm::model::test::ModelOn;

namespace {

// A device that answers each telegram by a rule of the test (the text behind "ZMaa").
class RuleDevice final : public DeviceLink {
public:
    std::function<Reply(const std::string&)> rule;
    std::vector<std::string> sent;

    std::int16_t open(const LineSettings&) override {
        open_ = true;
        return 0;
    }
    std::int16_t close() override {
        open_ = false;
        return 0;
    }
    bool is_open() const override { return open_; }
    Reply exchange(const std::string& telegram) override {
        sent.push_back(telegram.substr(4));
        return rule ? rule(telegram.substr(4)) : Reply{-7, {}};
    }
    std::int16_t check_line(std::int16_t) override { return 1; }

private:
    bool open_ = false;
};

// The rows of an engineering by block number, fixed functions left out.
std::map<int, int> rows_by_number(const zm::model::Model& m) {
    std::map<int, int> out;
    for (int r = 0; r < m.tables.block_count; ++r) {
        if (!zm::model::is_fixed_block_type(m.types.get_block_type_of_index(m.tables.row(r).type_index))) {
            out[m.tables.row(r).block_number] = r;
        }
    }
    return out;
}

using Wire = std::tuple<int, int, int, int>; // source number, pin, destination number, pin
std::set<Wire> wires(const zm::model::Model& m) {
    std::set<Wire> out;
    const auto& t = m.tables;
    for (int c = 0; c < t.connection_count; ++c) {
        const auto& con = t.connection(c);
        out.emplace(t.row(con.source_row).block_number, con.source_pin, t.row(con.dest_row).block_number, con.dest_pin);
    }
    return out;
}

// A text as the device keeps it: up to its end, blank-padded to 16.
std::string padded(const zm::model::text_value& v) {
    std::string s(v.data(), strnlen(v.data(), v.size()));
    s.resize(v.size(), ' ');
    return s;
}

// Everything of one engineering that a device carries, per block, in one comparable form.
void expect_same_engineering(zm::model::Model& want, zm::model::Model& got) {
    const auto a = rows_by_number(want), b = rows_by_number(got);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [number, ra] : a) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(b.count(number));
        const int rb = b.at(number);
        const auto &x = want.tables.row(ra), &y = got.tables.row(rb);
        EXPECT_EQ(want.types.get_block_type_of_index(x.type_index), got.types.get_block_type_of_index(y.type_index));
        EXPECT_EQ(x.sample_code, y.sample_code);
        EXPECT_EQ(x.predecessor, y.predecessor);
        EXPECT_EQ(std::max(x.x, 0), y.x);
        EXPECT_EQ(std::max(x.y, 0), y.y);
        const auto& d = want.tables.descriptor_of_row(ra);
        for (int i = 0; i < d.n_float; ++i) EXPECT_EQ(want.tables.float_value(ra, i), got.tables.float_value(rb, i)) << i;
        for (int i = 0; i < d.n_int; ++i) EXPECT_EQ(want.tables.int_value(ra, i), got.tables.int_value(rb, i)) << i;
        for (int i = 0; i < d.n_text; ++i) EXPECT_EQ(padded(want.tables.text(ra, i)), padded(got.tables.text(rb, i))) << i;
        EXPECT_EQ(x.value_slot >= 0, y.value_slot >= 0);
        if (x.value_slot >= 0 && y.value_slot >= 0) {
            EXPECT_EQ(want.records.value_slots.get_slot_float(x.value_slot), got.records.value_slots.get_slot_float(y.value_slot));
            EXPECT_EQ(want.records.value_slots.get_slot_int(x.value_slot), got.records.value_slots.get_slot_int(y.value_slot));
        }
    }
    EXPECT_EQ(wires(want), wires(got));
}

// Engineerings of types that compute, each a different shape of table.
struct UploadFixture {
    const char* name;
    std::function<void(ModelOn&)> build;
};

void slice_all(ModelOn& on) {
    for (int row = 0; row < on.t().block_count; ++row) on.t().row(row).sample_code = 11;
}

const UploadFixture kFixtures[] = {
    {"a chain, a characteristic and a controller with texts and a value slot",
     [](ModelOn& on) {
         auto& t = on.t();
         const int absv = on.add_block(1, 100, 300, 200);
         const int cmp = on.add_block(161, 101, 600, 200);
         const int inv = on.add_block(61, 102, 900, 200);
         const int chr = on.add_block(21, 103, 300, 500);
         const int contr = on.add_block(90, 104, 7000, 900);
         for (int row = 0; row < t.block_count; ++row) t.row(row).value_slot = -2;
         auto& slots = on.m().records.value_slots;
         t.row(contr).value_slot = slots.allocate_value_slot();
         slots.set_slot_float(t.row(contr).value_slot, 42.5f);
         slots.set_slot_int(t.row(contr).value_slot, 1);
         on.connect(absv, 7, cmp, 8);
         on.connect(cmp, 7, inv, 8);
         t.float_value(absv, 0) = 2.5f;
         t.float_value(absv, 1) = 1234567.0f;
         std::memcpy(t.text(absv, 0).data(), "Abs \xB0" "C\xB2 \x80      ", 16);
         (void)chr; // its characteristic as the server gives it: the device sorts what it gets
         t.float_value(contr, 25) = 99.5f;
         t.float_value(contr, 3) = 7.125f;
         slice_all(on);
     }},
    {"numbers out of table order, one source feeding two inputs, a digital chain",
     [](ModelOn& on) {
         auto& t = on.t();
         const int inv2 = on.add_block(61, 310, 1500, 40);
         const int cmp = on.add_block(161, 205, 900, 600);
         const int absv = on.add_block(1, 120, 0, 0);
         const int inv = on.add_block(61, 260, 60000, 2);
         for (int row = 0; row < t.block_count; ++row) t.row(row).value_slot = -2;
         on.connect(absv, 7, cmp, 8);
         on.connect(absv, 7, cmp, 9);
         on.connect(cmp, 7, inv, 8);
         on.connect(inv, 7, inv2, 8);
         t.float_value(absv, 0) = -12.5f;
         slice_all(on);
     }},
};

class UploadOnSimulator : public zm::online::test::SimulatedDevice {
protected:
    void SetUp() override { start(); }
    void download(ModelOn& from) {
        assign_predecessors(from.t());
        std::ostringstream trace;
        ASSERT_EQ(download_engineering(from.m(), session_, DownloadMode::send, false, {}, &trace), kDownloadDone)
            << session_.error_text(1, session_.last_comm_error()) << "\n" << trace.str();
    }
};

TEST_F(UploadOnSimulator, DownloadThenUploadGivesTheSameEngineering) {
    for (const UploadFixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        ModelOn sent(33, zm::test::bin_dir());
        f.build(sent);
        sent.m().records.project_info.info.name = "Kiln 4";
        sent.m().records.project_info.info.change_date = "07-MAR-2024 10:20:30";
        download(sent);

        ModelOn read(33, zm::test::bin_dir());
        read.add_block(1, 999); // whatever was open goes
        session_.query_device_state();
        std::vector<double> progress;
        UploadEvents events;
        events.progress = [&](double share) { progress.push_back(share); };
        const UploadResult r = read_engineering_from_device(read.m(), session_, events);
        ASSERT_EQ(r.end, UploadEnd::done) << r.comm_result << " at " << r.block;
        expect_same_engineering(sent.m(), read.m());
        EXPECT_EQ(read.m().records.project_info.info.name, "Kiln 4");
        EXPECT_FALSE(read.m().records.project_info.info.change_date.empty()); // the device's date
        ASSERT_FALSE(progress.empty());
        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// The device keeps the project name as numbers, any byte among them: a name with a line
// break and a tab, as another tool sent it, reads back as one line.
TEST_F(UploadOnSimulator, ANameWithALineBreakOnTheDeviceReadsBackAsOneLine) {
    ModelOn sent(33, zm::test::bin_dir());
    kFixtures[0].build(sent);
    sent.m().records.project_info.info.name = "Kiln\r\n4\t";
    download(sent);
    ModelOn read(33, zm::test::bin_dir());
    session_.query_device_state();
    const UploadResult r = read_engineering_from_device(read.m(), session_, {});
    ASSERT_EQ(r.end, UploadEnd::done) << r.comm_result << " at " << r.block;
    EXPECT_EQ(read.m().records.project_info.info.name, "Kiln 4 ");
}

TEST_F(UploadOnSimulator, ADeviceThatStopsAnsweringEndsTheReadWithTheLineResult) {
    ModelOn sent(33, zm::test::bin_dir());
    kFixtures[0].build(sent);
    download(sent);
    ModelOn read(33, zm::test::bin_dir());
    session_.query_device_state();
    UploadEvents events;
    int asked = 0;
    events.cancel_requested = [&] {
        // The fourth record: the look for a first block (1 names 100, 100 is one), then the
        // read from there, 100 and 101.
        if (++asked == 4) simulator_.set_silent(true);
        return false;
    };
    const UploadResult r = read_engineering_from_device(read.m(), session_, events);
    EXPECT_EQ(r.end, UploadEnd::failed);
    EXPECT_EQ(r.comm_result, -7);
    EXPECT_EQ(r.block, 101);
    ASSERT_FALSE(read.prompt.asked().empty());
    EXPECT_NE(read.prompt.asked().back().text.find("Interface not responding"), std::string::npos);
}

// A scripted device of operating version 33 with the given block records ("type,0,c,...").
struct ScriptedUpload {
    ModelOn on{33, zm::test::bin_dir()};
    RuleDevice link;
    DeviceSession session{link};
    std::map<int, std::string> records;
    std::map<std::string, std::string> answers; // further telegrams and their answers

    ScriptedUpload() {
        session.set_link_parameters(18, 9600, 5, "");
        link.rule = [this](const std::string& t) -> Reply {
            if (t.rfind("B4,", 0) == 0) {
                const int n = std::atoi(t.c_str() + 3);
                const auto it = records.find(n);
                if (it != records.end()) return {0, t + "=" + it->second};
                const auto next = records.upper_bound(n);
                return {0, t + "=0,0,4,0,0,0," + std::to_string(next == records.end() ? 0 : next->first)};
            }
            const auto it = answers.find(t);
            if (it != answers.end()) return {0, it->second};
            return {-105, {}};
        };
    }
    UploadEvents events;
    UploadResult run(int version = 0) { return read_engineering_from_device(on.m(), session, events, version); }
    std::vector<std::string> sent(const std::string& head) const {
        std::vector<std::string> out;
        for (const auto& s : link.sent) {
            if (s.rfind(head, 0) == 0) out.push_back(s);
        }
        return out;
    }
};

TEST(UploadScripted, TheRecordPassJumpsToTheNextUsedNumberAndStopsWhenNoneFollows) {
    ScriptedUpload u;
    u.records[5] = "1,0,6,1,0,1,0,0,0";
    u.records[140] = "1,0,6,1,0,1,5,1,0";
    const UploadResult r = u.run();
    EXPECT_EQ(r.end, UploadEnd::done);
    // The look for a first block (1 answers "next is 5", 5 is a block), then the read from
    // there: 6 says 140, 140 is a block, 141 says none.
    EXPECT_EQ(u.sent("B4,"),
              (std::vector<std::string>{"B4,1,0", "B4,5,0", "B4,5,0", "B4,6,0", "B4,140,0", "B4,141,0"}));
    ASSERT_EQ(u.on.t().block_count, 2);
    EXPECT_EQ(u.on.t().row(0).block_number, 5);
    EXPECT_EQ(u.on.t().row(1).block_number, 140);
    EXPECT_EQ(wires(u.on.m()), (std::set<Wire>{{5, 7, 140, 8}}));
}

TEST(UploadScripted, ADeviceWithoutBlocksLeavesTheEngineeringAsItWas) {
    ScriptedUpload u;
    const int row = u.on.add_block(1, 101);
    u.on.m().records.project_info.info.name = "kept";
    const UploadResult r = u.run();
    EXPECT_EQ(r.end, UploadEnd::empty);
    EXPECT_FALSE(r.replaced);
    ASSERT_EQ(u.on.t().block_count, row + 1);
    EXPECT_EQ(u.on.t().row(row).block_number, 101);
    EXPECT_EQ(u.on.m().records.project_info.info.name, "kept");
    // Only block records were asked, up to where the device says that none follows.
    EXPECT_EQ(u.sent("B4,").size(), u.link.sent.size());
    EXPECT_EQ(u.sent("B4,").back(), "B4,101,0");
    EXPECT_TRUE(u.on.prompt.asked().empty());
}

// The look for a first block asks by the numbers of the device's version: every number of an
// older device (no "next used" answer) up to its highest, once, with the status line and the
// bar where it is. Nothing on the PC changes before a block is found.
TEST(UploadScripted, TheLookForAFirstBlockAsksByTheDevicesVersionAndShowsWhereItIs) {
    struct Case {
        int version;
        int block;   // the device's one block, 0 none
        int highest; // the last number the look asks
    };
    const Case cases[] = {
        {4, 0, 250},   // an older X device
        {24, 0, 450},  // an F device
        {33, 0, 101},  // "none follows" ends it beyond 100
        {4, 200, 200}, // the read goes on from the block found
        {24, 449, 449},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " block " << c.block);
        ScriptedUpload u;
        // An older device answers an empty number without naming the next.
        const auto rule = u.link.rule;
        const bool older = c.version < 31 && c.version % 20 < 5;
        u.link.rule = [&, rule, older](const std::string& t) -> Reply {
            if (older && t.rfind("B4,", 0) == 0 && !u.records.count(std::atoi(t.c_str() + 3))) return {0, t + "=0,0,0"};
            return rule(t);
        };
        const int row = u.on.add_block(1, 101);
        if (c.block != 0) u.records[c.block] = "1,0,6,1,0,1,0,0,0";
        std::vector<std::string> status;
        int bar = 0, replacing = 0;
        std::size_t sent_at_replacing = 0;
        u.events.status = [&](const std::string& text) { status.push_back(text); };
        u.events.progress = [&](double share) { bar = std::max(bar, static_cast<int>(share * 500 + 0.5)); };
        u.events.replacing = [&] {
            ++replacing;
            sent_at_replacing = u.link.sent.size();
            // Nothing changed yet.
            EXPECT_EQ(u.on.t().block_count, row + 1);
            return true;
        };
        const UploadResult r = u.run(c.version);
        std::vector<std::string> asked = u.sent("B4,");
        std::vector<std::string> look;
        for (int n = 1; n <= c.highest; ++n) look.push_back("B4," + std::to_string(n) + ",0");
        ASSERT_GE(asked.size(), look.size());
        EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + static_cast<long>(look.size())), look);
        ASSERT_FALSE(status.empty());
        if (c.block == 0) {
            EXPECT_EQ(r.end, UploadEnd::empty);
            EXPECT_FALSE(r.replaced);
            EXPECT_EQ(asked, look);
            EXPECT_EQ(replacing, 0);
            EXPECT_EQ(u.on.t().row(row).block_number, 101);
            EXPECT_NE(status.back().find("function block " + std::to_string(c.highest)), std::string::npos)
                << status.back();
            EXPECT_EQ(bar, static_cast<int>(c.highest * 0.1));
        } else {
            EXPECT_EQ(r.end, UploadEnd::done);
            // The read starts at the block found: that number is asked a second time, no other.
            EXPECT_EQ(asked.at(look.size()), look.back());
            EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), asked.size() - 1);
            EXPECT_EQ(replacing, 1);
            EXPECT_EQ(sent_at_replacing, look.size()) << "only the look came before";
            ASSERT_EQ(u.on.t().block_count, 1);
            EXPECT_EQ(u.on.t().row(0).block_number, c.block);
        }
    }
}

// A record telegram that fails or that the device refuses before a block is found ends the
// read there: the box says why, and nothing on the PC changes (no new engineering).
TEST(UploadScripted, ALookThatFailsBeforeABlockLeavesTheEngineeringAndSaysWhy) {
    struct Case {
        int failing;    // the number whose record fails
        std::int16_t rc;
        const char* said;
    };
    // A device's NAK to a read is -108 on the line.
    for (const Case& c : {Case{1, -108, "Received NAK response for read request"},
                          Case{5, -108, "Received NAK response for read request"},
                          Case{1, -7, "Interface not responding"}}) {
        SCOPED_TRACE(c.failing);
        ScriptedUpload u;
        u.on.m().language = 1;
        const int row = u.on.add_block(1, 101);
        u.on.m().records.project_info.info.name = "kept";
        u.records[5] = "1,0,6,1,0,1,0,0,0";
        const auto device = u.link.rule;
        u.link.rule = [&, device](const std::string& t) -> Reply {
            if (t == "B4," + std::to_string(c.failing) + ",0") return {c.rc, {}};
            return device(t);
        };
        const UploadResult r = u.run();
        EXPECT_EQ(r.end, UploadEnd::failed);
        EXPECT_EQ(r.comm_result, c.rc);
        EXPECT_EQ(r.block, c.failing);
        EXPECT_FALSE(r.replaced);
        ASSERT_EQ(u.on.t().block_count, row + 1);
        EXPECT_EQ(u.on.t().row(row).block_number, 101);
        EXPECT_EQ(u.on.m().records.project_info.info.name, "kept");
        EXPECT_EQ(u.sent("B4,").back(), "B4," + std::to_string(c.failing) + ",0");
        ASSERT_EQ(u.on.prompt.asked().size(), 1u);
        EXPECT_NE(u.on.prompt.asked()[0].text.find(c.said), std::string::npos) << u.on.prompt.asked()[0].text;
    }
}

// A read whose `replacing` says no (a version switch that failed) changes nothing.
TEST(UploadScripted, ReplacingRefusedLeavesTheEngineeringAsItWas) {
    ScriptedUpload u;
    const int row = u.on.add_block(1, 101);
    u.records[5] = "1,0,6,1,0,1,0,0,0";
    u.events.replacing = [] { return false; };
    const UploadResult r = u.run();
    EXPECT_EQ(r.end, UploadEnd::stopped);
    EXPECT_FALSE(r.replaced);
    ASSERT_EQ(u.on.t().block_count, row + 1);
    EXPECT_EQ(u.on.t().row(row).block_number, 101);
    EXPECT_EQ(u.sent("B4,"), (std::vector<std::string>{"B4,1,0", "B4,5,0"}));
    EXPECT_EQ(u.sent("B4,").size(), u.link.sent.size());
}

TEST(UploadScripted, TheSettingsReadAsksNoBusStructureOfADeviceWithoutInterbus) {
    ScriptedUpload u;
    u.records[100] = "1,0,6,1,0,1,0,0,0";
    for (int code = 71; code <= 75; ++code) {
        u.answers[std::to_string(code) + ",0,35"] = std::to_string(code) + "=1";
    }
    EXPECT_EQ(u.run().end, UploadEnd::done);
    EXPECT_TRUE(u.sent("23,0,3").empty());
    EXPECT_EQ(u.sent("71,0,35").size(), 1u);
    // No " Error=..." box of a failed settings read (the block's values, which this device
    // does not answer, have their own question).
    for (const auto& box : u.on.prompt.asked()) EXPECT_NE(box.text.rfind(" " + box.caption + "=", 0), 0u) << box.text;
}

TEST(UploadScripted, WiringBeyondTheTypesInputsIsToldAndNotAdded) {
    struct Case {
        const char* name;
        std::string record; // of block 101, an ABSV (one analog input, one analog output)
        std::set<Wire> wired;
        int told;
    };
    const Case cases[] = {
        {"its one input", "1,0,6,1,0,1,100,1,0", {{100, 7, 101, 8}}, 0},
        {"a second analog input", "1,0,8,1,0,2,100,1,100,1,0", {{100, 7, 101, 8}}, 1},
        {"a second input that is open", "1,0,8,1,0,2,100,1,0,0,0", {{100, 7, 101, 8}}, 0},
        {"a digital input the type lacks", "1,0,8,1,0,1,0,0,1,100,1", {}, 1},
        {"an output the source lacks", "1,0,6,1,0,1,100,2,0", {}, 1},
        {"a source that is not there", "1,0,6,1,0,1,77,1,0", {}, 0},
        {"counts beyond the values sent", "1,0,5,1,0,40,100,1", {{100, 7, 101, 8}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUpload u;
        u.records[100] = "1,0,6,1,0,1,0,0,0";
        u.records[101] = c.record;
        EXPECT_EQ(u.run().end, UploadEnd::done);
        EXPECT_EQ(wires(u.on.m()), c.wired);
        int told = 0;
        for (const auto& box : u.on.prompt.asked()) told += box.text.rfind("Error in connection from", 0) == 0;
        EXPECT_EQ(told, c.told);
    }
}

TEST(UploadScripted, ValuesNeverPassTheBlocksOwnPlaces) {
    // ABSV 100 then ABSV 101: the device answers block 100 with far more values than an
    // ABSV holds; block 101's values stay its own.
    ScriptedUpload u;
    u.records[100] = "1,0,6,1,0,1,0,0,0";
    u.records[101] = "1,0,6,1,0,1,0,0,0";
    std::string floats = "40";
    for (int i = 0; i < 40; ++i) floats += ",9";
    std::string ints = "60";
    for (int i = 0; i < 60; ++i) ints += ",8";
    std::string many_texts;
    for (int i = 0; i < 14; ++i) many_texts += ",ZZZZZZZZZZZZZZZZ";
    u.answers["B2,100,0"] = "B2,100,0=1," + floats + "," + ints;
    u.answers["B3,100,0"] = "B3,100,0=1," + floats + "," + ints;
    u.answers["B2,100,80"] = "B2,100,80=1,0,14" + many_texts;
    const auto before = std::make_unique<ModelOn>(33, zm::test::bin_dir());
    const int reference = before->add_block(1, 101);
    ASSERT_EQ(u.run().end, UploadEnd::done);
    const auto rows = rows_by_number(u.on.m());
    const int r0 = rows.at(100), r1 = rows.at(101);
    const auto& d = u.on.t().descriptor_of_row(r0);
    for (int i = 0; i < d.n_float; ++i) EXPECT_EQ(u.on.t().float_value(r0, i), 9.0f);
    for (int i = 0; i < d.n_float; ++i) EXPECT_EQ(u.on.t().float_value(r1, i), before->t().float_value(reference, i)) << i;
    for (int i = 0; i < d.n_int; ++i) EXPECT_EQ(u.on.t().int_value(r1, i), before->t().int_value(reference, i)) << i;
    for (int i = 0; i < d.n_text; ++i) EXPECT_EQ(padded(u.on.t().text(r1, i)), padded(before->t().text(reference, i)));
}

TEST(UploadScripted, PositionsThatCannotBeReadPlaceTheBlocksOnTheGrid) {
    ScriptedUpload u;
    for (int n = 100; n < 109; ++n) u.records[n] = "1,0,6,1,0,1,0,0,0";
    ASSERT_EQ(u.run().end, UploadEnd::done);
    std::set<std::pair<int, int>> places;
    for (int r = 0; r < u.on.t().block_count; ++r) places.emplace(u.on.t().row(r).x, u.on.t().row(r).y);
    std::set<std::pair<int, int>> grid;
    for (int x : {350, 770, 1190}) {
        for (int y : {200, 380, 560}) grid.emplace(x, y);
    }
    EXPECT_EQ(places, grid);
    EXPECT_EQ(u.sent("B2,100,85").size(), 1u);
    EXPECT_EQ(u.sent("B2,101,85").size(), 0u); // the first failure ends the position pass
}

TEST(SheetRebuild, TheGridFollowsTheWiringAndLowNumbersBeginALine) {
    ModelOn on(33, zm::test::bin_dir());
    // Four blocks: g = 2. Block 100 feeds 102; block 50 (below 67) begins a new line.
    const int a = on.add_block(1, 100);
    const int b = on.add_block(1, 101);
    const int c = on.add_block(1, 102);
    const int low = on.add_block(1, 50);
    on.connect(a, 7, c, 8);
    on.connect(low, 7, b, 8);
    auto_place_blocks(on.m());
    const auto at = [&](int row) { return std::make_pair(on.t().row(row).x, on.t().row(row).y); };
    EXPECT_EQ(at(c), std::make_pair(350, 200));  // behind its source, first
    EXPECT_EQ(at(b), std::make_pair(350, 380));  // a new line for block 50's destination
    EXPECT_EQ(at(a), std::make_pair(770, 380));  // then the unplaced rows in table order
    EXPECT_EQ(at(low), std::make_pair(350, 560));
}

TEST(SheetRebuild, OnlyTheFirstRowsArePlaced) {
    ModelOn on(33, zm::test::bin_dir());
    for (int i = 0; i < 300; ++i) on.add_block(61, 1000 + i, -5, -5);
    auto_place_blocks(on.m());
    EXPECT_EQ(on.t().row(253).x, (253 % 15) * 420 + 350);
    EXPECT_EQ(on.t().row(254).x, -5);
    EXPECT_EQ(on.t().row(299).y, -5);
}

TEST(SheetRebuild, ADigitalOutputTheSourceLacksIsToldWithBothNumbers) {
    ModelOn on(33, zm::test::bin_dir());
    on.add_block(161, 101); // one digital output
    on.add_block(61, 102);
    EXPECT_EQ(add_read_connection(on.m(), ReadGroup::digital, 101, 2, 102, 1), kConnectionBadOutput);
    ASSERT_EQ(on.prompt.asked().size(), 1u);
    EXPECT_EQ(on.prompt.asked()[0].text, "Error in connection from 101 to 102");
    EXPECT_EQ(on.t().connection_count, 0);
    EXPECT_EQ(add_read_connection(on.m(), ReadGroup::digital, 101, 1, 102, 1), kConnectionAdded);
    EXPECT_EQ(on.t().connection(0), (zm::model::connection_row{0, 7, 1, 8, 0}));
}

// `line` is the engineering's: the record the decoding starts from is its default device.
TEST(HardwareCodes, DecodeTheDeviceRecordOrNameTheDigitThatDoesNotFit) {
    struct Case {
        int first, second;
        int line;
        int error, digit;
        zm::model::device_record want; // compared when error is 0
    };
    using R = zm::model::device_record;
    using zm::model::line_f, zm::model::line_n, zm::model::line_x;
    const Case cases[] = {
        // ZM84-2 form: outputs by first % 100, interface by second / 100, extension by % 100.
        {2221, 1007, line_n, 0, 0, R{0, 1, 3, 1, 0, 0, 6, 0}},
        {2201, 200, line_n, 0, 0, R{0, 0, 2, 0, 0, 0, 6, 0}},
        {2202, 200, line_n, 5, 0, {}},
        {2201, 300, line_n, 5, 0, {}},
        {2201, 208, line_n, 5, 0, {}},
        // The older form: device type from the thousands, then outputs, interface, extension.
        {1532, -1, line_f, 0, 0, R{0, 1, 3, 2, 0, 0, 4, 1}},
        {6721, -1, line_x, 0, 0, R{1, 0, 2, 1, 0, 0, 0, 0}},
        {1432, -1, line_f, 2, 4, {}},
        {1552, -1, line_f, 3, 5, {}},
        {1545, -1, line_f, 3, 4, {}},
        {1537, -1, line_f, 4, 7, {}},
        {14300, -1, line_x, 1, 14, {}},
        // The ZM84-2 types by their thousands (12, 13): co stays the order number's 0 or 1,
        // while a ZM84-2 code below 6000 gives it by its thousands.
        {12900, -1, line_n, 0, 0, R{1, 1, 0, -1, 0, 0, 6, 0}},
        {13901, -1, line_n, 0, 0, R{1, 1, 0, -1, 0, 0, 7, 0}},
        {1900, -1, line_n, 0, 0, R{1, 1, 0, -1, 0, 0, 6, 1}},
        // A device of another line than the engineering's.
        {6900, -1, line_n, 1, 6, {}},
        {9510, -1, line_x, 1, 9, {}},
        {3532, -1, line_f, 1, 3, {}},
        {12900, -1, line_f, 1, 12, {}},
        {2201, 200, line_x, 5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " line " + std::to_string(c.line));
        R record = zm::model::default_device(c.line);
        const R before = record;
        const HardwareDecode d = device_from_hardware_codes(c.first, c.second, record);
        EXPECT_EQ(d.error, c.error);
        if (c.error != 0) {
            EXPECT_EQ(d.digit, c.digit);
            EXPECT_EQ(record, before);
        } else {
            EXPECT_EQ(record, c.want);
        }
    }
}

// ---- comparing device and engineering ----

namespace verify_cases {

// Where a seeded difference goes: the first block (table order) that has such a value.
struct Seed {
    const char* name;
    int code;
    // Changes the PC side of the row; false when the row has no such value.
    std::function<bool(ModelOn&, int row)> change;
};

const zm::model::value_counts& counts(ModelOn& on, int row) { return on.m().types.kind_counts(on.t().row(row).type_index); }

const Seed kSeeds[] = {
    {"a parameter float", kVerifyParamFloat,
     [](ModelOn& on, int row) { return counts(on, row).fp > 0 && (on.t().float_value(row, 0) += 1.0f, true); }},
    {"a parameter short", kVerifyParamShort,
     [](ModelOn& on, int row) { return counts(on, row).sp > 0 && (on.t().int_value(row, 0) += 1, true); }},
    {"a float beyond the first 22", kVerifyChunkFloat,
     [](ModelOn& on, int row) { return counts(on, row).fp > 22 && (on.t().float_value(row, 25) += 1.0f, true); }},
    {"a configuration float", kVerifyConfigFloat,
     [](ModelOn& on, int row) {
         const auto& c = counts(on, row);
         return c.fc > 0 && (on.t().float_value(row, c.fp) += 1.0f, true);
     }},
    {"a configuration short", kVerifyConfigShort,
     [](ModelOn& on, int row) {
         const auto& c = counts(on, row);
         return c.sc > 0 && (on.t().int_value(row, c.sp) += 1, true);
     }},
    {"the value slot's float", kVerifySlotFloat,
     [](ModelOn& on, int row) {
         const int slot = on.t().row(row).value_slot;
         if (slot < 0) return false;
         on.m().records.value_slots.set_slot_float(slot, 17.0f);
         return true;
     }},
    {"the value slot's short", kVerifySlotShort,
     [](ModelOn& on, int row) {
         const int slot = on.t().row(row).value_slot;
         if (slot < 0) return false;
         on.m().records.value_slots.set_slot_int(slot, 0);
         return true;
     }},
    {"a text", kVerifyText,
     [](ModelOn& on, int row) { return counts(on, row).tx > 0 && (on.t().text(row, 0)[0] = 'Q', true); }},
};

} // namespace verify_cases

TEST_F(UploadOnSimulator, CompareIsEqualAfterTheDownloadAndNamesEachSeededDifference) {
    ModelOn on(33, zm::test::bin_dir());
    kFixtures[0].build(on);
    download(on);
    EXPECT_EQ(read_engineering_for_verify(on.m(), session_), kVerifyEqual);
    EXPECT_EQ(verify_parameters(on.m(), session_), kVerifyEqual);

    const auto saved = std::make_unique<zm::model::EngineeringTables>(on.t());
    const zm::model::ValueSlots slots = on.m().records.value_slots;
    for (const auto& seed : verify_cases::kSeeds) {
        SCOPED_TRACE(seed.name);
        int row = 0;
        while (row < on.t().block_count && !seed.change(on, row)) ++row;
        ASSERT_LT(row, on.t().block_count) << "the fixture has no block for this difference";
        EXPECT_EQ(read_engineering_for_verify(on.m(), session_), kVerifyEqual);
        EXPECT_EQ(verify_parameters(on.m(), session_), on.t().row(row).block_number * kVerifyCodes + seed.code);
        on.t() = *saved;
        on.m().records.value_slots = slots;
    }

    // Structure: a wire the device lacks, a block it lacks, another type.
    on.t().connection_count = 1; // only ABSV -> CMP stays: NOT 102 loses its input
    EXPECT_EQ(read_engineering_for_verify(on.m(), session_), 102);
    on.t() = *saved;
    const int extra = on.add_block(61, 150);
    on.t().row(extra).sample_code = 11;
    EXPECT_EQ(read_engineering_for_verify(on.m(), session_), 150);
    on.t() = *saved;
    on.t().row(2).type_index = on.index_of(1);
    EXPECT_EQ(read_engineering_for_verify(on.m(), session_), 102);
}

TEST(VerifyScripted, NeverEqualWhenTheStructureCouldNotBeCompared) {
    ScriptedUpload u;
    u.on.add_block(1, 100);
    u.records[100] = "1,0,6,1,0,1,0,0,0";
    const int highest = u.on.m().versions.get_max_block_number();
    // One block needs 5 entries behind the number entries.
    EXPECT_EQ(read_engineering_for_verify(u.on.m(), u.session, {}, highest + 6), kVerifyEqual);
    EXPECT_EQ(read_engineering_for_verify(u.on.m(), u.session, {}, highest + 5), kStructureNotCompared);
    // A block number the device's range does not reach cannot be compared either.
    u.on.t().row(0).block_number = highest + 1;
    EXPECT_EQ(read_engineering_for_verify(u.on.m(), u.session), kStructureNotCompared);
}

TEST(VerifyScripted, ANextBlockThatDoesNotGrowStopsTheComparisonThere) {
    struct Case {
        const char* name;
        std::string answer_of_7; // the device's answer to block 7 of an engineering with 100
        int result;
    };
    const Case cases[] = {
        {"names itself", "0,0,4,0,0,0,7", 7},
        {"names an earlier block", "0,0,4,0,0,0,3", 7},
        {"names the next block", "0,0,4,0,0,0,100", kVerifyEqual},
        {"names one beyond an expected block", "0,0,4,0,0,0,101", 100},
        {"too short to say", "0,0,0", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUpload u;
        u.on.add_block(1, 100);
        u.records[100] = "1,0,6,1,0,1,0,0,0";
        u.link.rule = [&, rule = u.link.rule](const std::string& t) -> Reply {
            if (t == "B4,1,0") return {0, "B4,1,0=0,0,4,0,0,0,7"};
            if (t == "B4,7,0") return {0, "B4,7,0=" + c.answer_of_7};
            return rule(t);
        };
        EXPECT_EQ(read_engineering_for_verify(u.on.m(), u.session), c.result);
        EXPECT_LE(u.sent("B4,7,0").size(), 1u);
    }
}

TEST(VerifyScripted, AFailedTelegramIsADifferenceAtItsBlockAndEscapeSaysNothing) {
    ScriptedUpload u;
    u.on.add_block(1, 12);
    u.records[12] = "1,0,6,1,0,1,0,0,0";
    u.link.rule = [rule = u.link.rule](const std::string& t) -> Reply {
        if (t == "B4,12,0") return {-7, {}};
        return rule(t);
    };
    EXPECT_EQ(read_engineering_for_verify(u.on.m(), u.session), 12);
    EXPECT_EQ(verify_parameters(u.on.m(), u.session), 12 * kVerifyCodes + kVerifyReadFailed);
    VerifyEvents escape;
    escape.cancel_requested = [] { return true; };
    EXPECT_EQ(read_engineering_for_verify(u.on.m(), u.session, escape), kVerifyCancelled);
    EXPECT_EQ(verify_parameters(u.on.m(), u.session, escape), kVerifyCancelled);
}

} // namespace
