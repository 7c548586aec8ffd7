// The download of an engineering: the telegrams it sends (a golden trace), what the
// simulated device holds afterwards, and the refusal, failure and cancel rules against a
// scripted device.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "simulator/simulator.h"
#include "tests/model/model_fixture.h"
#include "tests/tool/online/simulated_device.h"
#include "tool/model/block_types.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "tool/online/download_identity.h"
#include "tool/online/protocol_link.h"
#include "tests/support/build_paths.h"

using namespace zm::online;
using zm::model::test::ModelOn;

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::filesystem::path scratch_folder() {
    return std::filesystem::temp_directory_path() / ("zm_download_" + std::to_string(getpid()));
}

std::filesystem::path scratch(const std::string& name) {
    std::filesystem::create_directories(scratch_folder());
    return scratch_folder() / name;
}

// A small engineering of types that compute: ABSV feeds a comparator, whose digital output
// feeds NOT; a characteristic with configuration floats; a controller with more than 22
// parameter floats, texts and a value slot.
struct SmallEngineering {
    explicit SmallEngineering(ModelOn& on) {
        auto& t = on.t();
        const int absv = on.add_block(1, 100, 300, 200);
        const int cmp = on.add_block(161, 101, 600, 200);
        const int inv = on.add_block(61, 102, 900, 200);
        const int chr = on.add_block(21, 103, 300, 500);
        const int contr = on.add_block(90, 104, 7000, 900);
        for (int row = 0; row < t.block_count; ++row) {
            t.row(row).sample_code = 11;
            t.row(row).value_slot = -1;
        }
        t.row(contr).value_slot = on.m().records.value_slots.allocate_value_slot();
        on.m().records.value_slots.set_slot_float(t.row(contr).value_slot, 42.5f);
        on.m().records.value_slots.set_slot_int(t.row(contr).value_slot, 1);
        // ABSV: Y 1 is pin 7, X 1 pin 8. CMP: its digital output pin 7, inputs 8 and 9. NOT:
        // output 7, input 8.
        on.connect(absv, 7, cmp, 8);
        on.connect(cmp, 7, inv, 8);
        t.float_value(absv, 0) = 2.5f;
        t.float_value(absv, 1) = 1234567.0f;
        std::memcpy(t.text(absv, 0).data(), "Abs \xB0" "C\xB2         ", 16);
        t.float_value(chr, 3) = -0.25f;
        t.float_value(contr, 25) = 99.5f;
        assign_predecessors(t);
        (void)inv;
    }
};

class DownloadOnSimulator : public zm::online::test::SimulatedDevice {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        SimulatedDevice::TearDown();
        std::filesystem::remove_all(scratch_folder());
    }

    void expect_device_holds_the_engineering();

    ModelOn on_{33, zm::test::bin_dir()};
};

TEST(AssignPredecessors, BlocksOfOneCodeFollowEachOtherByNumber) {
    ModelOn on(33, zm::test::bin_dir());
    struct Case {
        int number, code, predecessor;
    };
    const Case cases[] = {{300, 21, 205}, {120, 21, 0}, {205, 21, 120}, {150, 11, 0}, {160, 0, 0}, {170, 0, 0}};
    for (const Case& c : cases) {
        const int row = on.add_block(1, c.number);
        on.t().row(row).sample_code = c.code;
        on.t().row(row).predecessor = 77;
    }
    assign_predecessors(on.t());
    for (int row = 0; row < on.t().block_count; ++row) {
        EXPECT_EQ(on.t().row(row).predecessor, cases[row].predecessor) << cases[row].number;
    }
}

TEST_F(DownloadOnSimulator, SendsTheGoldenTelegramsAndTheDeviceHoldsTheEngineering) {
    SmallEngineering fixture(on_);
    const auto trace_path = scratch("download.trace");
    on_.m().settings.values().trace_file_name = trace_path.string();
    on_.m().records.project_info.info.name = "Kiln";
    on_.m().records.project_info.info.change_date = "07-MAR-2024 10:20:30";
    std::vector<double> progress;
    DownloadEvents events;
    events.progress = [&](double share) { progress.push_back(share); };
    ASSERT_EQ(download_engineering(on_.m(), session_, DownloadMode::send, false, events), kDownloadDone)
        << session_.error_text(1, session_.last_comm_error()) << "\n"
        << read_file(trace_path);

    const std::string golden = read_file(std::string(zm::test::source_dir()) + "/tests/tool/online/data/download_small.trace");
    EXPECT_EQ(read_file(trace_path), golden);

    ASSERT_EQ(progress.size(), 10u);
    EXPECT_DOUBLE_EQ(progress[4], 0.5);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    expect_device_holds_the_engineering();
    // The wiring names each source by block number and output from 1.
    const auto& blocks = device_->blocks();
    EXPECT_EQ(blocks.at(101).wiring, (std::vector<std::int32_t>{1, 100, 2, 100, 1, 0, 0, 0}));
    EXPECT_EQ(blocks.at(102).wiring, (std::vector<std::int32_t>{1, 101, 0, 1, 101, 1}));
    // Texts in the device's signs.
    EXPECT_EQ(blocks.at(100).texts[0], "Abs `C\x7F         ");
}

// The same engineering over every other way a device is reached: Modbus TCP, and a serial
// cable (the simulator's pty as COM 1) with each protocol. The protocol link picks the
// driver as the settings' protocol says.
TEST_F(DownloadOnSimulator, OverModbusTcpAndOverAPtyWithBothProtocols) {
    SmallEngineering fixture(on_);
    std::string error;
    const int tcp = simulator_.serve_tcp(0, &error, true);
    ASSERT_GT(tcp, 0) << error;
    const std::string pty = simulator_.serve_pty(&error);
    ASSERT_FALSE(pty.empty()) << error;
    setenv("ZM84_COM1", pty.c_str(), 1);
    struct Case {
        bool modbus;
        int line;
        const char* ip;
    } cases[] = {{true, kEthernetLine, "127.0.0.1"}, {false, 0, ""}, {true, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(device_->handle("21,0,0=1", true).kind, zm::sim::Reply::ack);
        ASSERT_EQ(device_->handle("24,0,0=1", true).kind, zm::sim::Reply::ack);
        ASSERT_TRUE(device_->blocks().empty());
        ProtocolLink link(tcp);
        link.select(c.modbus);
        link.bridge().set_value_slot_blocks(value_slot_blocks(on_.m()));
        DeviceSession session(link);
        session.set_modbus(c.modbus);
        session.set_link_parameters(c.line, 19200, 5, c.ip);
        ASSERT_EQ(download_engineering(on_.m(), session, DownloadMode::send, false, {}), kDownloadDone)
            << session.error_text(1, session.last_comm_error());
        session.close();
        expect_device_holds_the_engineering();
    }
    unsetenv("ZM84_COM1");
}

void DownloadOnSimulator::expect_device_holds_the_engineering() {
    // The device holds what the engineering holds, block by block.
    EXPECT_EQ(device_->online_word(), 0);
    const auto& t = on_.t();
    const auto& blocks = device_->blocks();
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(t.block_count));
    for (int row = 0; row < t.block_count; ++row) {
        const auto& r = t.row(row);
        SCOPED_TRACE(r.block_number);
        const auto it = blocks.find(r.block_number);
        ASSERT_NE(it, blocks.end());
        const zm::sim::BlockRecord& d = it->second;
        const auto& c = on_.m().types.kind_counts(r.type_index);
        EXPECT_EQ(d.type, on_.m().types.get_block_type_of_index(r.type_index));
        EXPECT_EQ(std::vector<float>(&t.float_value_pool[r.float_offset], &t.float_value_pool[r.float_offset] + c.fp),
                  d.param_floats);
        EXPECT_EQ(std::vector<float>(&t.float_value_pool[r.float_offset + c.fp],
                                     &t.float_value_pool[r.float_offset + c.fp] + c.fc),
                  d.config_floats);
        EXPECT_EQ(std::vector<std::int32_t>(&t.int_value_pool[r.int_offset], &t.int_value_pool[r.int_offset] + c.sp),
                  d.param_ints);
        EXPECT_EQ(std::vector<std::int32_t>(&t.int_value_pool[r.int_offset + c.sp],
                                            &t.int_value_pool[r.int_offset + c.sp] + c.sc),
                  d.config_ints);
        ASSERT_EQ(d.texts.size(), static_cast<std::size_t>(c.tx));
        EXPECT_EQ(d.position, (std::array<int, 4>{r.x / 256, r.x % 256, r.y / 256, r.y % 256}));
        EXPECT_EQ(d.wiring[1], r.predecessor);
    }
    // The controller's value slot.
    EXPECT_FLOAT_EQ(blocks.at(104).slot_float, 42.5f);
    EXPECT_EQ(blocks.at(104).slot_int, 1);
}

TEST_F(DownloadOnSimulator, ADeviceThatStopsAnsweringEndsTheDownloadWithTheLineMessage) {
    SmallEngineering fixture(on_);
    const auto before = std::make_unique<zm::model::EngineeringTables>(on_.t());
    const int modified = on_.m().project.set_project_modified(-1);
    DownloadEvents events;
    // The device goes away once the wiring is through.
    events.progress = [&](double share) {
        if (share > 0.5) simulator_.set_silent(true);
    };
    std::ostringstream trace;
    EXPECT_EQ(download_engineering(on_.m(), session_, DownloadMode::send, false, events, &trace), kDownloadFailed);
    EXPECT_EQ(session_.last_comm_error(), -7);
    EXPECT_NE(session_.error_text(1, session_.last_comm_error()).find("Interface not responding"), std::string::npos)
        << session_.error_text(1, session_.last_comm_error());
    EXPECT_NE(trace.str().find(";ZLK_send return= -7"), std::string::npos);
    // The engineering on the PC is only read.
    EXPECT_TRUE(on_.t().block_table == before->block_table);
    EXPECT_TRUE(on_.t().float_value_pool == before->float_value_pool);
    EXPECT_EQ(on_.m().project.set_project_modified(-1), modified);
}

// An engineering the device's check refuses: the device takes the records but refuses to
// go online, and its status word says so (8 for a type it cannot compute, 103 from the
// device block's own check).
TEST_F(DownloadOnSimulator, AnEngineeringTheDeviceCannotRunIsRefusedAtTheSwitchOnline) {
    SmallEngineering fixture(on_);
    const int row = on_.add_block(151, 105);
    on_.t().row(row).sample_code = 11;
    on_.t().row(row).value_slot = -1;
    std::ostringstream trace;
    EXPECT_EQ(download_engineering(on_.m(), session_, DownloadMode::send, false, {}, &trace), kDownloadFailed);
    EXPECT_EQ(session_.last_comm_error(), -105);
    const std::string text = session_.error_text(1, session_.last_comm_error());
    EXPECT_NE(text.find("0521,0,0=0"), std::string::npos) << text;
    EXPECT_TRUE(text.find("21=8\n") != std::string::npos || text.find("21=103") != std::string::npos) << text;
    EXPECT_EQ(device_->online_word(), 1);
}

TEST_F(DownloadOnSimulator, CancelStopsBeforeTheNextBlockAndLeavesTheDeviceOffline) {
    SmallEngineering fixture(on_);
    int asked = 0;
    DownloadEvents events;
    events.cancel_requested = [&] { return ++asked == 3; };
    std::ostringstream trace;
    EXPECT_EQ(download_engineering(on_.m(), session_, DownloadMode::send, false, events, &trace), kDownloadCancelled);
    EXPECT_EQ(device_->online_word(), 1);
    EXPECT_EQ(device_->blocks().size(), 2u);
    EXPECT_EQ(trace.str().find("0021,0,0=0"), std::string::npos);
}

// Refusals against a scripted device: what the download sends after each answer.
struct ScriptedDownload {
    ModelOn on{33, zm::test::bin_dir()};
    FakeDeviceLink link;
    DeviceSession session{link};
    std::ostringstream trace;

    ScriptedDownload() { session.set_link_parameters(18, 9600, 5, ""); }
    int run(DownloadMode mode = DownloadMode::adapt) {
        return download_engineering(on.m(), session, mode, false, {}, &trace);
    }
    // Lines of the trace that begin with the text.
    std::vector<std::string> traced(const std::string& head) const {
        std::vector<std::string> out;
        std::istringstream in(trace.str());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(head, 0) == 0) out.push_back(line);
        }
        return out;
    }
};

constexpr std::int16_t kNak = -105;

TEST(DownloadRefusals, AWiringRefusalIsFittedToTheDevicesInputs) {
    struct Case {
        const char* name;
        std::vector<std::string> status; // answers to the status word, one per refusal
        int result;
        std::vector<std::string> wiring; // the wiring telegrams sent for the block
    };
    const std::string ok = "00B4,101,0=161,0,8,1,0,2,0,0,0,0,0";
    const Case cases[] = {
        {"accepted at once", {}, kDownloadDone, {ok}},
        {"one analog input more",
         {"21=121"},
         kDownloadDone,
         {ok, "00B4,101,0=161,0,10,1,0,3,0,0,0,0,0,0,0"}},
        {"more analog, then one moved to the digital inputs",
         {"21=121", "21=122"},
         kDownloadDone,
         {ok, "00B4,101,0=161,0,10,1,0,3,0,0,0,0,0,0,0", "00B4,101,0=161,0,10,1,0,2,0,0,0,0,1,0,0"}},
        {"moving would leave fewer analog inputs than the type has", {"21=122"}, kDownloadFailed, {ok}},
        {"six adaptations at most",
         {"21=121", "21=121", "21=121", "21=121", "21=121", "21=121", "21=121"},
         kDownloadFailed,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDownload d;
        const int row = d.on.add_block(161, 101);
        d.on.t().row(row).sample_code = 11;
        d.on.t().row(row).value_slot = -1;
        d.link.answer(0); // offline
        d.link.answer(0); // erase
        for (const std::string& status : c.status) {
            d.link.answer(kNak);
            d.link.answer(0, status);
        }
        if (c.result == kDownloadDone) {
            d.link.answer(0); // the last wiring
            for (int i = 0; i < 20; ++i) d.link.answer(0);
        }
        EXPECT_EQ(d.run(), c.result) << d.trace.str();
        const auto sent = d.traced("00B4");
        if (!c.wiring.empty()) {
            EXPECT_EQ(sent, c.wiring);
        } else {
            EXPECT_EQ(sent.size(), 7u);
        }
    }
}

TEST(DownloadRefusals, ARefusalWithoutAdaptingEndsTheDownload) {
    ScriptedDownload d;
    d.on.add_block(1, 100);
    d.on.t().row(0).value_slot = -1;
    d.link.answer(0);
    d.link.answer(0);
    d.link.answer(kNak);
    EXPECT_EQ(d.run(DownloadMode::send), kDownloadFailed);
    EXPECT_EQ(d.session.last_comm_error(), kNak);
    EXPECT_EQ(d.link.unanswered(), 0u);
    EXPECT_EQ(d.traced("0021,0,2").size(), 0u);
}

TEST(DownloadRefusals, ALayoutRefusalReadsTheDevicesCountsRebuildsOnceThenAsks) {
    // CMP: one float and one short parameter. The device answers a layout of two floats
    // and two shorts; its values fill the positions the engineering lacks.
    struct Case {
        const char* name;
        bool refused_again;
        zm::platform::Answer answer;
        int result;
    };
    const Case cases[] = {
        {"rebuilt telegram accepted", false, zm::platform::Answer::yes, kDownloadDone},
        {"refused again, the user skips the record", true, zm::platform::Answer::yes, kDownloadDone},
        {"refused again, the user stops", true, zm::platform::Answer::no, kDownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDownload d;
        const int row = d.on.add_block(161, 101);
        d.on.t().row(row).value_slot = -1;
        d.on.t().float_value(row, 0) = 0.5f;
        d.on.t().int_value(row, 0) = 3;
        for (int i = 0; i < 4; ++i) d.link.answer(0); // offline, erase, wiring, end of wiring
        d.link.answer(kNak);
        d.link.answer(0, "B2,101,0=161,2,9.5,7.25,2,8,9");
        d.link.answer(c.refused_again ? kNak : 0);
        for (int i = 0; i < 20; ++i) d.link.answer(0);
        d.on.prompt.answer(c.answer);
        EXPECT_EQ(d.run(), c.result) << d.trace.str();
        const auto records = d.traced("00B2,101,0=");
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0], "00B2,101,0=161,1,0.5,1,3");
        EXPECT_EQ(records[1], "00B2,101,0=161,2,0.5,7.25,2,3,9");
        EXPECT_EQ(d.traced(">>B2,101,0=").size(), 1u);
        EXPECT_EQ(d.on.prompt.asked().size(), c.refused_again ? 1u : 0u);
        // Skipping goes on with the block's next telegram: its sheet position.
        EXPECT_EQ(d.traced("00B2,101,85=").size(), c.result == kDownloadDone ? 1u : 0u);
    }
}

TEST(DownloadRefusals, AnEmptyEngineeringSendsOnlyTheFrame) {
    ScriptedDownload d;
    for (int i = 0; i < 20; ++i) d.link.answer(0);
    EXPECT_EQ(d.run(DownloadMode::build), kDownloadDone);
    EXPECT_TRUE(d.link.sent().empty());
    std::vector<std::string> telegrams;
    std::istringstream in(d.trace.str());
    for (std::string line; std::getline(in, line);) {
        if (line[0] != ';' && line.rfind("wait", 0) != 0) telegrams.push_back(line.substr(0, 10));
    }
    EXPECT_EQ(telegrams, (std::vector<std::string>{"0021,0,0=1", "0024,0,0=1", "0025,0,0=1", "00B2,0,85=", "0074,0,35=",
                                                   "0075,0,35=", "0076,0,35=", "0077,0,35=", "0078,0,35=", "0079,0,35=",
                                                   "0021,0,0=0"}));
}

// ---- the device identity before a download ----

struct Asked {
    std::vector<int> captions;
    std::string text;
};

// The device answers its version, hardware code and login state, then `more`; the check
// runs against the engineering's device record with the given answer to every question.
IdentityVerdict identity_check(ModelOn& on, int line, const std::vector<std::string>& identity,
                               const std::vector<std::string>& more, bool ok, Asked& asked) {
    FakeDeviceLink link;
    DeviceSession s(link);
    s.set_link_parameters(line, 9600, 5, "");
    for (const std::string& a : identity) a.empty() ? link.answer(-7) : link.answer(0, a);
    s.query_device_state();
    for (const std::string& a : more) link.answer(0, a);
    return check_device_identity(on.m(), s, [&](int caption, const std::string& text) {
        asked.captions.push_back(caption);
        asked.text += text;
        return ok;
    });
}

TEST(DownloadIdentity, OneCodeOfTheZm84TwoLine) {
    ModelOn on(33, zm::test::bin_dir());
    on.m().language = 1;
    struct Case {
        const char* code;   // as the device reports it; hundreds 0 reads 500 on this line
        const char* word22; // data logger, option B, option C
        std::vector<std::string> in_text; // empty: no question
    };
    const Case cases[] = {
        {"28=1000", "22=0", {}},
        {"28=1030", "22=0",
         {"another device", "ZM84-2\n", "2 relays, 2 option module slots\n", "90 .. 250V AC\n", "B: ", "C: "}},
        {"28=1001", "22=0", {"ZM84-2\n"}},
        {"28=1000", "22=1100", {"ZM84-2 Datalogger\n", "B: Digital-I/O"}},
        {"28=1060", "22=0", {"??? unknown interface ???"}},
        {"28=4030", "22=0", {"??? unknown device ???"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.word22);
        for (const bool ok : {true, false}) {
            Asked asked;
            const IdentityVerdict v =
                identity_check(on, 18, {"26=-3", c.code, "23=0"}, {c.word22, "21=2101", "27=0"}, ok, asked);
            if (c.in_text.empty()) {
                EXPECT_TRUE(asked.captions.empty());
                EXPECT_TRUE(v.go && v.keep_settings);
                continue;
            }
            EXPECT_EQ(asked.captions, std::vector<int>{4024});
            for (const std::string& part : c.in_text) EXPECT_NE(asked.text.find(part), std::string::npos) << asked.text;
            // OK writes anyway but leaves the device's communication settings alone.
            EXPECT_EQ(v.go, ok);
            EXPECT_FALSE(v.keep_settings);
        }
    }
}

// The F line with an extension card: code 1423 reads 1523 on this line, its extension 3
// counts as 4; blocks 67..70 must match the device's option slots.
TEST(DownloadIdentity, OptionSlotsOfTheFLine) {
    ModelOn on(33, zm::test::bin_dir());
    on.m().language = 1;
    on.m().device.set_device(zm::model::device_record{0, 1, 2, 3, 0, 0, 4, 0});
    on.add_block(1, 67);
    on.add_block(61, 68);
    on.add_block(21, 69);
    on.add_block(1, 100);
    Asked asked;
    // Slot 0 holds type 1, slot 1 is empty, slot 2 holds type 90.
    IdentityVerdict v = identity_check(on, 1, {"26=3", "28=1423", "23=0"}, {"21=1", "22=0", "23=90"}, false, asked);
    EXPECT_FALSE(v.go);
    ASSERT_EQ(asked.captions, std::vector<int>{4024});
    const int contr = on.m().types.get_type_index(90);
    EXPECT_EQ(asked.text, "Device data are:\n68  ------\n69  " + on.m().types.get_type_name(contr) + "\n");

    // Matching slots ask nothing; the simulated lines have no slots and are not asked.
    for (const int line : {1, 18}) {
        Asked none;
        const std::vector<std::string> slots = line == 1 ? std::vector<std::string>{"21=1", "22=1061", "23=21"}
                                                         : std::vector<std::string>{};
        v = identity_check(on, line, {"26=3", "28=1423", "23=0"}, slots, true, none);
        EXPECT_TRUE(none.captions.empty()) << line << " " << none.text;
        EXPECT_TRUE(v.go && v.keep_settings);
    }
}

// The oldest devices give two codes: outputs in the first, interface and extension in the
// second.
TEST(DownloadIdentity, TwoCodes) {
    ModelOn on(33, zm::test::bin_dir());
    on.m().language = 1;
    struct Case {
        const char *first, *second;
        std::vector<int> captions;
        const char* in_text;
        bool keep_settings;
    };
    const Case cases[] = {
        {"21=2121", "22=0", {}, "", true},
        {"21=2521", "22=0", {152}, "Unknown device type", true},
        {"21=2101", "22=1007", {4024}, "4 relays\n", false},
        {"21=2121", "22=200", {4024}, "another device", false},
        {"21=2202", "22=0", {4025}, "HW1=2202   HW2=0", false},
        {"21=2121", "22=9", {4025}, "HW1=2121   HW2=9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        Asked asked;
        IdentityVerdict v = identity_check(on, 18, {"26=3", "", "23=0"}, {c.first, c.second}, true, asked);
        EXPECT_EQ(asked.captions, c.captions);
        EXPECT_NE(asked.text.find(c.in_text), std::string::npos) << asked.text;
        EXPECT_TRUE(v.go);
        EXPECT_EQ(v.keep_settings, c.keep_settings);
        if (c.captions.empty()) continue;
        Asked cancelled;
        v = identity_check(on, 18, {"26=3", "", "23=0"}, {c.first, c.second}, false, cancelled);
        EXPECT_FALSE(v.go);
    }
}

} // namespace
