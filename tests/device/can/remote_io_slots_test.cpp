// The slot blocks of a remote I/O coupler: their configuration jobs in the node's SDO
// sequence, the module check and the conversions of the process data.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "blockserver/blocks/can_remote_io/qm_ai.h"
#include "blockserver/blocks/can_remote_io/qm_ao.h"
#include "blockserver/core/can_registry.h"
#include "blockserver/core/instances.h"
#include "blockserver/blocks/frame/can_link.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/display/oppage_record.h"
#include "tests/device/can/can_bench.h"
#include "tests/device/can/peers.h"

namespace zm::device {
namespace {

using blockserver::ParameterWriteMessage;
using Sdo = ScriptedPeer::SdoEntry;

constexpr int kDi = 100, kAi = 101, kAo = 102, kDo = 103, kAi736 = 104, kAiPlus = 105, kWrongDi = 106,
              kAiTc = 107;
constexpr int kAoSource = 110; // ABSV 110..113: |0 x a + a0| = a0


BlockEntry slot_block(int type, int number, int slot) {
    return BlockEntry{type, number, 1, 0, {{static_cast<int16_t>(kNode), static_cast<int16_t>(slot)}}, {}};
}

class RemoteIoSlots : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<BlockEntry> blocks{BlockEntry{14, kNode, 1, 0, {}, {}}};
        for (int i = 0; i < 4; ++i) {
            blocks.push_back(BlockEntry{1, kAoSource + i, 1, 0, {{0, 0}}, {}});
        }
        blocks.push_back(slot_block(15, kDi, 1));
        blocks.push_back(slot_block(17, kAi, 2));
        BlockEntry ao = slot_block(18, kAo, 3);
        for (int i = 0; i < 4; ++i) {
            ao.analog.push_back({static_cast<int16_t>(kAoSource + i), 1});
        }
        blocks.push_back(ao);
        BlockEntry dout = slot_block(16, kDo, 4);
        for (int n = 1; n <= 8; ++n) { // the digital outputs follow the digital inputs
            dout.digital.push_back({static_cast<int16_t>(kDi), static_cast<int16_t>(3 + n)});
        }
        blocks.push_back(dout);
        blocks.push_back(slot_block(17, kAi736, 5));
        blocks.push_back(BlockEntry{19, kAiPlus, 1, 0, {{kNode, 6}}, {{0, 0}, {0, 0}}});
        blocks.push_back(slot_block(15, kWrongDi, 7));
        blocks.push_back(slot_block(17, kAiTc, 8));
        const std::vector<CanDevice::Config> config{
            {kDi, {1, 1, 0, 1}},                                        // QM 756, inputs 1 and 3 inverse
            {kAi, {0, 52, 0, 0, 51}, {{3051, -50.0f}, {3052, 150.0f}}}, // QM 735-0: 0...20mA, 4...20mA
            {kAo, {0, 20, 1, 20, 0, 21, 0, 10}, {{3056, 10.0f}, {3057, 110.0f}}}, // output 4 over 10..110
            {kDo, {0, 1, 1, 0}}, // QM 765, output 1 inverse, reacting with state 0
            {kAi736, {0}},       // QM 735-0 expected, a QM 736-0 plugged
            {kAiPlus, {1, 40}, {{1001, 10.0f}, {1003, 210.0f}}}, // QM 735-1, 0...10V; y = 2 x + 10
            {kWrongDi, {0}},                                     // QM 755 expected, a QM 757 plugged
            {kAiTc, {6, 2, 0, 0, 6, 1}},                         // QM 738-1: K in degC, S in degF
        };
        ASSERT_EQ(device.load_and_start(blocks, config), "");
    }
    void run(int cycles) {
        for (int i = 0; i < cycles; ++i) {
            device.tick();
            coupler.step();
        }
    }
    void run_until_valid() {
        for (int i = 0; i < 400 && device.dout(kNode, 3) == 0; ++i) {
            run(1);
        }
        ASSERT_EQ(device.dout(kNode, 3), 1);
        run(3);
    }

    InProcessBus bus;
    CanDevice device{bus, 1};
    // QM 756, QM 735-0, QM 745-0, QM 765, QM 736-0, QM 735-1, QM 757, QM 738-1, empty.
    ScriptedCoupler coupler{bus, kCoupler, "SW-V01.27", {6, 4, 5, 1, 11, 68, 9, 8, 0}};
};

TEST_F(RemoteIoSlots, SlotJobsGoOutBetweenTheModuleListAndTheNodeSettings) {
    run_until_valid();
    // Module positions: digital modules count bytes, analog modules four channels each.
    std::vector<Sdo> expected{{false, 0x100A, 0, {}}};
    for (uint8_t k = 1; k <= 9; ++k) {
        expected.push_back({false, 0x5002, k, {}});
    }
    expected.push_back({true, 0x6002, 1, le(0x05, 1)}); // slot 1: inversion bits
    auto analog_in = [&](uint8_t first, std::initializer_list<int> sensors,
                         std::initializer_list<int> units) {
        auto unit = units.begin();
        uint8_t sub = first;
        for (int code : sensors) {
            expected.push_back({true, 0x6110, sub, le(static_cast<uint32_t>(code), 2)});
            if (code < 40) {
                expected.push_back({true, 0x6131, sub, le(static_cast<uint32_t>(0x3010 + 0x10 * *unit), 2)});
            }
            // Filter 0.5 s: 255 x 0.1 / 0.6 = 42.5
            expected.push_back({true, 0x5100, sub, le(42, 1)});
            ++unit;
            ++sub;
        }
    };
    analog_in(1, {52, 51, 52, 52}, {0, 0, 0, 0}); // slot 2
    // Slot 3: output types; output 1 freezes on a failure.
    expected.push_back({true, 0x6310, 1, le(20 | 0x8000, 2)});
    expected.push_back({true, 0x6310, 2, le(20, 2)});
    expected.push_back({true, 0x6310, 3, le(21, 2)});
    expected.push_back({true, 0x6310, 4, le(10, 2)});
    expected.push_back({true, 0x6202, 1, le(0x01, 1)}); // slot 4: inversion, reaction, state
    expected.push_back({true, 0x6206, 1, le(0x01, 1)});
    expected.push_back({true, 0x6207, 1, le(0x00, 1)});
    analog_in(5, {52, 52, 52, 52}, {0, 0, 0, 0}); // slot 5, the second analog module
    // Slot 6 (QM_AI+, third analog module): voltage 0...10V, and 41 where nothing was set.
    for (uint8_t n = 0; n < 4; ++n) {
        const uint8_t sub = static_cast<uint8_t>(9 + n);
        expected.push_back({true, 0x6110, sub, le(n == 0 ? 40u : 41u, 2)});
        expected.push_back({true, 0x5100, sub, le(42, 1)});
        expected.push_back({true, 0x7124, sub, le(0, 2)});
    }
    // Slot 8: QM 738-1 with thermocouples K and S; inputs 3 and 4 settle on the last offered
    // type, PT100.
    analog_in(13, {2, 6, 30, 30}, {0, 1, 0, 0});
    expected.push_back({true, 0x100D, 0, le(6, 1)});
    expected.push_back({true, 0x100C, 0, le(1000, 2)});
    for (uint16_t p = 0; p < 6; ++p) {
        expected.push_back({true, static_cast<uint16_t>(0x1800 + p), 3, le(1000, 2)});
    }
    EXPECT_EQ(coupler.sdo_log(), expected);
}

TEST_F(RemoteIoSlots, ProcessDataIsConvertedBothWays) {
    const float ao[4] = {75.0f, 150.0f, 50.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(device.write(ParameterWriteMessage::single_float(kAoSource + i, 1001, ao[i])), 0);
    }
    coupler.digital_in[0] = 0x96;
    coupler.analog_in[1] = {10000, 8000, -300, 20000};
    coupler.analog_in[5] = {2500, 0, 0, 0};
    coupler.analog_in[7] = {2345, 1000, 0, 0};
    run_until_valid();
    run(4);

    // QM_DI: the module delivers the (inverted) input bits; di n = bit n-1.
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(device.dout(kDi, 3 + n), (0x96 >> (n - 1)) & 1) << "di " << n;
    }
    // QM_DO follows them: output n set where its input is.
    EXPECT_EQ(coupler.digital_out(4), std::optional<uint8_t>(0x96));

    // QM_AI: 0...20mA over 20000 counts, 4...20mA over 16000, scaled onto x0..x100.
    auto scaled = [](long double raw, long double span, long double x0, long double x100) {
        return static_cast<float>(raw * (x100 - x0) / span + x0);
    };
    EXPECT_FLOAT_EQ(device.aout(kAi, 1), scaled(10000, 20000, -50, 150));
    EXPECT_FLOAT_EQ(device.aout(kAi, 2), scaled(8000, 16000, 0, 100));
    EXPECT_FLOAT_EQ(device.aout(kAi, 3), scaled(-300, 20000, 0, 100));
    EXPECT_FLOAT_EQ(device.aout(kAi, 4), scaled(20000, 20000, 0, 100));
    // QM_AI+: 0...10V over 10000 counts, then the correction y = 2 x + 10.
    EXPECT_FLOAT_EQ(device.aout(kAiPlus, 1), static_cast<float>(2.0L * scaled(2500, 10000, 0, 100) + 10.0L));
    // Temperatures in tenths; a type S thermocouple in degF reads 2000 more.
    EXPECT_FLOAT_EQ(device.aout(kAiTc, 1), 234.5f);
    EXPECT_FLOAT_EQ(device.aout(kAiTc, 2), 2100.0f);
    EXPECT_EQ(device.dout(kAi736, 2), 0) << "a QM 736-0 passes for a QM 735-0";

    // QM_AO: onto 0...20000 (outputs 1, 2), 0...16000 (3) and 0...10000 (4), within the range.
    const auto out = coupler.analog_out(3);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)[0], 15000);
    EXPECT_EQ((*out)[1], 20000) << "above x100: the top of the range";
    EXPECT_EQ((*out)[2], 8000);
    EXPECT_EQ((*out)[3], 0) << "below x0: the bottom of the range";
}

// A status read that another part of the device asks for reaches the module's fail outputs:
// of an eight-output module, flag k stands for outputs 2k-1 and 2k.
TEST_F(RemoteIoSlots, AStatusReadFillsTheFailOutputs) {
    run_until_valid();
    coupler.set_object(0x5200, 1, {0x05});
    coupler.clear_sdo_log();
    uint8_t* request = nullptr;
    device.run([&](DeviceRuntime&) {
        request = blocks::instance_bytes(kNode, 47 + 27 * 3) + 46; // slot 4: the QM 765
        request[0] = 1;
    });
    run(10);
    const std::vector<Sdo> reads{{false, 0x5200, 1, {}}};
    EXPECT_EQ(coupler.sdo_log(), reads);
    EXPECT_EQ(device.run([&](DeviceRuntime&) { return request[0]; }), 3) << "answer stored";
    const int fail[8] = {1, 1, 0, 0, 1, 1, 0, 0};
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(device.dout(kDo, 3 + n), fail[n - 1]) << "fail " << n;
    }
}

TEST_F(RemoteIoSlots, AWrongModuleIsReportedAndGetsNoJobs) {
    run_until_valid();
    EXPECT_EQ(device.dout(kWrongDi, 2), 1) << "id_err";
    EXPECT_EQ(device.dout(kWrongDi, 3), 0) << "valid";
    EXPECT_EQ(device.dout(kDi, 2), 0);
    EXPECT_EQ(device.dout(kDi, 3), 1);
    for (const Sdo& e : coupler.sdo_log()) {
        EXPECT_FALSE(e.write && e.index == 0x6002 && e.subindex == 2) << "the QM 757 is not configured";
    }
}

// "Slot x" is whatever the user wired: only the slot record of a node block is written.
TEST_F(RemoteIoSlots, AReferenceThatNamesNoSlotRecordIsRefusedWithoutWriting) {
    InProcessBus other;
    CanDevice d{other, 1};
    constexpr int kSource = 120;
    constexpr int kUnder = 130;
    ASSERT_EQ(d.load_and_start({BlockEntry{14, 21, 1, 0, {}, {}}, BlockEntry{56, 22, 1, 0, {}, {}},
                                BlockEntry{1, kSource, 1, 0, {{0, 0}}, {}},
                                BlockEntry{15, kUnder, 1, 0, {{kSource, 1}}, {}}}),
              "");
    expect_reference_checks(d, kSource, kUnder,
                            {
                                {21050.0f, 21, false}, // inside the node's records, not at a slot's start
                                {21020.0f, 21, false}, // the node's own values
                                {21290.0f, 21, false}, // behind the ninth slot
                                {22047.0f, 22, false}, // a slot's place in a block of another type
                                {21074.0f, 21, true},  // slot 2
                            });
    // Slot 2 is taken now: a second block (or a restart of this one alone) finds it so.
    d.init(kUnder);
    EXPECT_EQ(d.dout(kUnder, 1), 1);
}

// A strain gauge runs only with a coupler of version class 20 and above; tare and zero
// commands go to the module one at a time while it runs.
TEST(RemoteIoStrainGauge, ConfiguresMeasuresAndPassesCommands) {
    InProcessBus bus;
    CanDevice device{bus, 1};
    ScriptedCoupler coupler{bus, kCoupler, "SW-V01.27", {10, 0, 0, 0, 0, 0, 0, 0, 0}, 7};
    constexpr int kGauge = 100;
    BlockEntry gauge{22, kGauge, 1, 0, {{kNode, 1}}, {}};
    for (int i = 0; i < 6; ++i) {
        gauge.digital.push_back({static_cast<int16_t>(150 + i), 1});
    }
    std::vector<BlockEntry> blocks{BlockEntry{14, kNode, 1, 0, {}, {}}};
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(digital_source(150 + i));
    }
    blocks.push_back(gauge);
    // Input 2: x0 -500, x100 20000, Cn 2.5; correction y = 2 x + 1 on input 1.
    ASSERT_EQ(device.load_and_start(blocks, {{kGauge,
                                              {0},
                                              {{3054, 2.5f},
                                               {3055, -500.0f},
                                               {3056, 20000.0f},
                                               {3057, 2.5f},
                                               {1001, 1.0f},
                                               {1003, 201.0f}}}}),
              "");
    coupler.strain_in[0] = {12345, -200};
    auto cycle = [&] {
        device.cycle({kGauge, kNode});
        coupler.step();
    };
    for (int i = 0; i < 300 && device.dout(kNode, 3) == 0; ++i) {
        cycle();
    }
    ASSERT_EQ(device.dout(kNode, 3), 1);
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    std::vector<Sdo> expected{{false, 0x100A, 0, {}}};
    for (uint8_t k = 1; k <= 9; ++k) {
        expected.push_back({false, 0x5002, k, {}});
    }
    auto input = [&](uint8_t sub, uint32_t filter, uint32_t x0, uint32_t cn, uint32_t x100) {
        expected.push_back({true, 0x6110, sub, le(71, 2)});
        expected.push_back({true, 0x6131, sub, le(0x702D, 2)});
        expected.push_back({true, 0x5100, sub, le(filter, 1)});
        expected.push_back({true, 0x9121, sub, le(x0, 3)});
        expected.push_back({true, 0x9122, sub, le(cn, 3)});
        expected.push_back({true, 0x9123, sub, le(x100, 3)});
    };
    input(1, 42, 0, 100000, 100000);
    input(2, 9, static_cast<uint32_t>(-500) & 0xFFFFFF, 250000, 20000); // 255 x 0.1 / 2.6 = 9.8
    expected.push_back({true, 0x100D, 0, le(6, 1)});
    expected.push_back({true, 0x100C, 0, le(1000, 2)});
    for (uint16_t p = 0; p < 6; ++p) {
        expected.push_back({true, static_cast<uint16_t>(0x1800 + p), 3, le(1000, 2)});
    }
    EXPECT_EQ(coupler.sdo_log(), expected);
    EXPECT_EQ(device.dout(kGauge, 2), 0) << "id_err";
    EXPECT_FLOAT_EQ(device.aout(kGauge, 1), 2.0f * 12345 + 1);
    EXPECT_FLOAT_EQ(device.aout(kGauge, 2), -200.0f);
    EXPECT_EQ(device.dout(kGauge, 6), 1) << "ready";

    // Set tare on input 1 and zero on input 2 at once: one after the other, in order.
    coupler.clear_sdo_log();
    device.set_dout(150, 1, 1);
    device.set_dout(155, 1, 1);
    cycle();
    EXPECT_EQ(device.dout(kGauge, 6), 0) << "a command in flight";
    for (int i = 0; i < 20; ++i) {
        cycle();
    }
    EXPECT_EQ(device.dout(kGauge, 6), 1);
    const std::vector<Sdo> commands{{true, 0x6139, 1, {'t', 'a', 'r', 'e'}},
                                    {true, 0x6125, 2, {'z', 'e', 'r', 'o'}}};
    EXPECT_EQ(coupler.sdo_log(), commands);
}

TEST(RemoteIoStrainGauge, AnOlderCouplerRefusesIt) {
    InProcessBus bus;
    CanDevice device{bus, 1};
    ScriptedCoupler coupler{bus, kCoupler, "SW-V01.27", {10, 0, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_EQ(
        device.load_and_start(
            {BlockEntry{14, kNode, 1, 0, {}, {}},
             BlockEntry{22, 100, 1, 0, {{kNode, 1}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}}),
        "");
    for (int i = 0; i < 300 && device.dout(kNode, 3) == 0; ++i) {
        device.tick();
        coupler.step();
    }
    EXPECT_EQ(device.dout(100, 2), 1) << "id_err";
}

// QM_AI+'s page: kept for the voltage-or-potentiometer modules only, while the module is
// valid; confirming a correction point takes the measured value behind the current
// correction and the operator's value, live and pending.
TEST(RemoteIoCorrectionPage, ConfirmingAPointTakesTheMeasuredValueBehindTheCorrection) {
    InProcessBus bus;
    CanDevice device{bus, 1};
    // QM 736-1, QM 736-2, QM 735-1.
    ScriptedCoupler coupler{bus, kCoupler, "SW-V01.27", {75, 139, 68, 0, 0, 0, 0, 0, 0}};
    constexpr int kAll = 100, kUpper = 101, kPlain = 102, kHide = 150;
    std::vector<BlockEntry> blocks{BlockEntry{14, kNode, 1, 0, {}, {}}, digital_source(kHide)};
    blocks.push_back(BlockEntry{19, kAll, 1, 0, {{kNode, 1}}, {{0, 0}, {kHide, 1}}});
    blocks.push_back(BlockEntry{19, kUpper, 1, 0, {{kNode, 2}}, {{0, 0}, {0, 0}}});
    blocks.push_back(BlockEntry{19, kPlain, 1, 0, {{kNode, 3}}, {{0, 0}, {0, 0}}});
    ASSERT_EQ(device.load_and_start(blocks, {{kAll, {4, 40, 0, 0, 40}}, {kUpper, {5}}, {kPlain, {1, 40}}}), "");
    auto page = [&](int block) {
        return device.run([&](DeviceRuntime&) {
            std::array<uint8_t, 92> bytes{};
            const auto* head = blockserver::display::oppage_head(block);
            if (head != nullptr) {
                std::memcpy(bytes.data(), head, bytes.size());
            }
            return std::make_pair(head != nullptr, bytes);
        });
    };
    auto field = [](const std::array<uint8_t, 92>& b, int at, auto v) {
        std::memcpy(&v, &b[static_cast<std::size_t>(at)], sizeof v);
        return v;
    };
    // The page's edits: a value written with its done byte, as the value editor does.
    auto edit = [&](int block, int at, auto v, int done_at) {
        device.run([&](DeviceRuntime&) {
            auto* p = reinterpret_cast<uint8_t*>(blockserver::display::oppage_head(block));
            std::memcpy(p + at, &v, sizeof v);
            p[done_at] = 1;
        });
    };
    constexpr int kInput = 22, kValue = 34, kPoint1 = 50, kPoint2 = 65, kCommand = 80;
    auto run = [&](int cycles) {
        for (int i = 0; i < cycles; ++i) {
            device.cycle({kAll, kUpper, kPlain, kNode});
            coupler.step();
        }
    };
    run(1);
    EXPECT_FALSE(page(kAll).first) << "no record before the module is valid";
    for (int i = 0; i < 400 && device.dout(kNode, 3) == 0; ++i) {
        run(1);
    }
    coupler.analog_in[0] = {2500, 4000, 0, 0};
    run(6);
    ASSERT_EQ(device.dout(kAll, 3), 1);
    auto [has_all, all] = page(kAll);
    ASSERT_TRUE(has_all);
    EXPECT_EQ(field(all, 4, int16_t{}), 19);
    EXPECT_EQ(field(all, kInput, int16_t{}), 1);
    EXPECT_FLOAT_EQ(field(all, kValue, float{}), 25.0f);
    EXPECT_EQ(field(page(kUpper).second, kInput, int16_t{}), 3) << "MTyp 5 starts at input 3";
    EXPECT_FALSE(page(kPlain).first) << "no page with a 0...10V module";

    struct Rule {
        int block;
        int16_t given, previous, next;
    };
    for (const Rule& r : {Rule{kAll, 1, 1, 2}, Rule{kAll, 3, 2, 4}, Rule{kAll, 4, 3, 4}, Rule{kUpper, 3, 3, 4},
                          Rule{kUpper, 4, 3, 4}, Rule{kUpper, 1, 3, 2}}) {
        device.run([&](DeviceRuntime&) {
            EXPECT_EQ(blocks::qm_aiplus_previous_input(static_cast<int16_t>(r.block), r.given), r.previous)
                << r.block << " " << r.given;
            EXPECT_EQ(blocks::qm_aiplus_next_input(static_cast<int16_t>(r.block), r.given), r.next);
        });
    }

    // Point 1: 25 measured shows 20. Then at 75 the partial correction shows 73.33; point 2
    // must take 75 (not 73.33) for 90, so that 75 reads 90 and 25 still reads 20.
    edit(kAll, kPoint1, 20.0f, kPoint1 + 14);
    edit(kAll, kCommand, int16_t{2}, kCommand + 11);
    run(2);
    EXPECT_EQ(field(page(kAll).second, kCommand, int16_t{}), 4);
    coupler.analog_in[0] = {7500, 4000, 0, 0};
    run(3);
    edit(kAll, kPoint2, 90.0f, kPoint2 + 14);
    edit(kAll, kCommand, int16_t{3}, kCommand + 11);
    run(3);
    EXPECT_EQ(field(page(kAll).second, kCommand, int16_t{}), 5);
    EXPECT_NEAR(device.aout(kAll, 1), 90.0f, 1e-3f);
    device.run([&](DeviceRuntime&) {
        const blocks::Unit u(kAll);
        const float taken[4] = {25.0f, 20.0f, 75.0f, 90.0f}; // x1in, x1out, x2in, x2out
        for (int k = 1; k <= 4; ++k) {
            EXPECT_NEAR(u.fp(k), taken[k - 1], 1e-3f) << k;
            EXPECT_EQ(u.fp_pending(k), u.fp(k)) << "pending " << k;
        }
    });
    coupler.analog_in[0] = {2500, 4000, 0, 0};
    run(6);
    EXPECT_NEAR(device.aout(kAll, 1), 20.0f, 1e-3f);

    // Choosing input 2 shows its value and its own (untouched) correction values.
    edit(kAll, kInput, int16_t{2}, kInput + 11);
    run(2);
    const auto second = page(kAll).second;
    EXPECT_FLOAT_EQ(field(second, kValue, float{}), 40.0f);
    EXPECT_FLOAT_EQ(field(second, kPoint2, float{}), 100.0f);
    EXPECT_EQ(second[0], 0) << "hide pin off";
    device.set_dout(kHide, 1, 1);
    run(1);
    EXPECT_EQ(page(kAll).second[0], 1) << "hide pin on";
}

// X07 and X06 offer QM_AO's output types by the module type alone, the same on every
// channel: 0 gives 10, 20, 21; 1 gives 11, 20, 21; 2 all four.
TEST(OlderRemoteIo, QmAoOutputTypesFollowTheModuleTypeAlone) {
    using BuildFn = const blockserver::BuildData& (*)();
    struct Case {
        BuildFn build;
        int16_t mtyp;
        int16_t otyp;
        int channel;
        uint8_t result;
    };
    const Case cases[] = {{blockserver::catalogue_ZB84X07, 2, 10, 1, 0}, {blockserver::catalogue_ZB84X07, 2, 10, 4, 0},
                          {blockserver::catalogue_ZB84X06, 2, 11, 2, 0}, {blockserver::catalogue_ZB84X06, 1, 11, 1, 0},
                          {blockserver::catalogue_ZB84X06, 1, 10, 3, 108}, {blockserver::catalogue_ZB84X07, 0, 11, 3, 108},
                          {blockserver::catalogue_ZB84X08, 2, 10, 1, 108}, {blockserver::catalogue_ZB84N03, 1, 11, 1, 108}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build().name << " MTyp " << c.mtyp << " OTyp " << c.otyp << " channel "
                                        << c.channel);
        DeviceRuntime rt(c.build());
        ASSERT_EQ(blockserver::create_block_instance(18, 200), 0);
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(200, 3000, c.mtyp)), 0);
        EXPECT_EQ(rt.write(ParameterWriteMessage::single_short(200, static_cast<int16_t>(3001 + 2 * (c.channel - 1)),
                                                               c.otyp)),
                  c.result);
    }
    // The walks of module type 2 in X07, and of type 0.
    DeviceRuntime rt(blockserver::catalogue_ZB84X07());
    ASSERT_EQ(blockserver::create_block_instance(18, 200), 0);
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(200, 3000, 2)), 0);
    EXPECT_EQ(blocks::qm_ao_otyp3_and_otyp4_next(200, 10), 11);
    EXPECT_EQ(blocks::qm_ao_otyp3_and_otyp4_next(200, 11), 20);
    EXPECT_EQ(blocks::qm_ao_otyp1_and_otyp2_first(200, 20), 11);
    EXPECT_EQ(blocks::qm_ao_otyp1_and_otyp2_first(200, 5), 10);
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(200, 3000, 0)), 0);
    EXPECT_EQ(blocks::qm_ao_otyp3_and_otyp4_next(200, 10), 20);
    EXPECT_EQ(blocks::qm_ao_otyp3_and_otyp4_next(200, 5), 21);
}

// C_QM7x of X07..X05 posts its write jobs to the CAN layer's list; the node still gets its
// modules configured. The newer line registers them without the list.
TEST(OlderRemoteIo, CQm7xPostsItsWriteJobsInX07) {
    using BuildFn = const blockserver::BuildData& (*)();
    for (const auto& [build, posts] : {std::pair<BuildFn, bool>{blockserver::catalogue_ZB84X07, true},
                                       std::pair<BuildFn, bool>{blockserver::catalogue_ZB84N03, false}}) {
        SCOPED_TRACE(build().name);
        InProcessBus bus;
        CanDevice device{bus, 1, true, build()};
        ScriptedCoupler coupler{bus, kCoupler, "SW-V01.27", {6, 0, 0, 0, 0, 0, 0, 0, 0}};
        ASSERT_EQ(device.load_and_start({BlockEntry{14, kNode, 1, 0, {}, {}}, slot_block(15, kDi, 1)},
                                        {{kDi, {1, 1, 0, 1}}}),
                  "");
        int most = 0;
        uint8_t kind = 0;
        for (int i = 0; i < 400 && device.dout(kNode, 3) == 0; ++i) {
            device.tick();
            device.run([&](DeviceRuntime&) {
                const blockserver::CanTables& can = blockserver::can_tables();
                if (can.posted_count > most) {
                    most = can.posted_count;
                    kind = can.posted[0].kind;
                }
            });
            coupler.step();
        }
        EXPECT_EQ(device.dout(kNode, 3), 1) << "valid";
        EXPECT_EQ(most > 0, posts);
        if (posts) {
            EXPECT_EQ(kind, blockserver::kCanMessageSdoWrite);
        }
    }
}

} // namespace
} // namespace zm::device
