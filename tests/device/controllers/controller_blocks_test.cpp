// CONTR, CONTR+ and PIDMA through the device runtime: parameter writes, the cascade, the
// parameter-set selection, and the PIDMA engine against a first-order-plus-dead-time process
// simulated here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include "blockserver/blocks/controllers/contr.h"
#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/controllers/pidma_engine.h"
#include "blockserver/core/instances.h"
#include "device/device_runtime.h"
#include "tests/device/controllers/controller_fixture.h"

namespace zm::device {
namespace {

using blocks::ControllerPage;
using blocks::PidmaEngine;

constexpr int kContr = 90, kContrPlus = 91, kPidma = 93;
constexpr int kSource = 1;  // ABSV: one analog output a test sets

int digital_inputs(int type) { return type == kPidma ? 19 : 22; }
int analog_inputs(int type) { return type == kContrPlus ? 11 : 10; }

// One controller 200 behind a source 100 on X1, and further analog inputs by (input, source).
struct Bench {
    DeviceRuntime rt;
    int16_t bad = 0;

    explicit Bench(int type, std::vector<std::pair<int, InputSource>> extra = {}) {
        std::vector<InputSource> analog(static_cast<std::size_t>(analog_inputs(type)));
        analog[0] = {100, 1};
        std::vector<BlockEntry> blocks{{kSource, 100, 1, 0, {{0, 0}}, {}}, {kSource, 101, 1, 100, {{0, 0}}, {}}};
        for (auto& [n, src] : extra) {
            analog[static_cast<std::size_t>(n - 1)] = src;
        }
        blocks.push_back({type, 200, 1, 101, analog,
                          std::vector<InputSource>(static_cast<std::size_t>(digital_inputs(type)))});
        EXPECT_EQ(rt.load(blocks), "");
    }
    uint8_t f(int16_t code, float v) { return rt.write(ParameterWriteMessage::single_float(200, code, v), &bad); }
    uint8_t s(int16_t code, int16_t v) { return rt.write(ParameterWriteMessage::single_short(200, code, v), &bad); }
    uint8_t group(int16_t code, std::initializer_list<int16_t> shorts, std::initializer_list<float> floats) {
        return rt.write(ParameterWriteMessage::group(200, code, shorts, floats), &bad);
    }
    void x(float v) { rt.unit(100).set_aout(1, v); }
    void cycle() { rt.calc(200); }
    float out(int n) { return rt.unit(200).aout(n); }
    ControllerPage page() {
        ControllerPage p;
        EXPECT_TRUE(blocks::controller_page(200, &p));
        return p;
    }
};

// The 22 float parameters of a CONTR block write, at their defaults.
std::vector<float> contr_defaults() {
    return {0, 100, 100, -32000, -32000, -32000, 0, 1, 0.2f, 0.3f, 30, 1, -32000, 1, 0, 0, 0, 0, 100, 0, 0, 100};
}

ParameterWriteMessage group_of(int16_t code, std::vector<int16_t> shorts, std::vector<float> floats) {
    ParameterWriteMessage m = ParameterWriteMessage::group(200, code, {}, {});
    m.bytes[4] = static_cast<uint8_t>(shorts.size() + 1);
    m.bytes[5] = static_cast<uint8_t>(floats.size());
    int at = 8;
    for (int16_t v : shorts) {
        m.put<int16_t>(at, v);
        at += 2;
    }
    for (float v : floats) {
        m.put<float>(at, v);
        at += 4;
    }
    return m;
}

TEST(ControllerBlocks, WriteCodes) {
    Bench b(kContr);
    // Setpoint limits bound each other; W2 lies between them.
    EXPECT_EQ(b.f(1001, 50), 0);     // W100
    EXPECT_EQ(b.f(1000, 60), 108);   // W0 above W100
    EXPECT_EQ(b.f(1000, 40), 0);
    EXPECT_EQ(b.f(1002, 30), 108);   // W2 below W0
    EXPECT_EQ(b.f(1003, 0.0005f), 108);  // gradient below 0.001
    EXPECT_EQ(b.f(1003, -32000), 0);     // or off
    EXPECT_EQ(b.f(1012, -32000), 0);     // LW off
    EXPECT_EQ(b.f(1012, -30000), 108);
    EXPECT_EQ(b.f(1999, 1), 105);
    EXPECT_EQ(b.bad, 0);

    // Block writes: the bad element counted over the shorts, then the floats.
    std::vector<float> floats = contr_defaults();
    floats[1] = 50;  // W100
    floats[2] = 200;  // W2 above W100: element 4
    const ParameterWriteMessage bad_w2 = group_of(4000, {3}, floats);
    EXPECT_EQ(b.rt.write(bad_w2, &b.bad), 108);
    EXPECT_EQ(b.bad, 4);
    EXPECT_EQ(b.rt.unit(200).fp_pending(2), 50.0f);  // nothing of the message applied
    EXPECT_EQ(b.rt.write(group_of(4000, {7}, contr_defaults()), &b.bad), 108);
    EXPECT_EQ(b.bad, 1);
    EXPECT_EQ(b.rt.write(group_of(4000, {3, 0}, contr_defaults()), &b.bad), 121);
    std::vector<float> short_list = contr_defaults();
    short_list.pop_back();
    EXPECT_EQ(b.rt.write(group_of(4000, {3}, short_list), &b.bad), 122);
    // One parameter set, each value within its record.
    EXPECT_EQ(b.rt.write(group_of(4001, {}, {50, 50, 20, 0, 5, 0.1f}), &b.bad), 108);
    EXPECT_EQ(b.bad, 6);
    EXPECT_EQ(b.rt.write(group_of(4001, {}, {50, 50, 20, 0, 5, 5}), &b.bad), 0);
    EXPECT_EQ(b.rt.unit(200).fp(23), 50.0f);
    // Configuration: CFunc "Stepping" drops COVC "OVC+/OVC-" and an out-of-range Ymin.
    EXPECT_EQ(b.s(3006, 3), 0);  // COVC
    EXPECT_EQ(b.f(1017, 0), 0);
    EXPECT_EQ(b.s(3000, 7), 0);
    EXPECT_EQ(b.rt.unit(200).sc_pending(7), 0);
    EXPECT_EQ(b.s(3005, 3), 108);  // CFail at most 2 for stepping
    // Read codes answer the value and its length.
    b.rt.start();
    b.cycle();
    ParameterWriteMessage read = ParameterWriteMessage::single_short(200, -18, 0);
    EXPECT_EQ(b.rt.write(read, &b.bad), 0);
    EXPECT_EQ(b.bad, 1);
    read = ParameterWriteMessage::single_short(200, -309, 0);
    EXPECT_EQ(b.rt.write(read, &b.bad), 0);
    EXPECT_EQ(b.bad, 4);
    EXPECT_EQ(read.float_value(), 100.0f);  // the retained internal setpoint
    EXPECT_EQ(b.s(-999, 0), 105);
}

// A Ymin that the new CFunc's range does not hold (here one below every range, as a stored
// state may carry it) becomes -100 for "Stepping", and Ymax 100, when CFunc is written.
TEST(ControllerBlocks, ContrSteppingResetsAnOutOfRangeYmin) {
    Bench b(kContr);
    const blocks::Unit u = b.rt.unit(200);
    const float out_of_range = -110, above = 104;
    std::memcpy(&blockserver::state().data_pool[u.fp_word(18, true)], &out_of_range, sizeof(float));
    std::memcpy(&blockserver::state().data_pool[u.fp_word(19, true)], &above, sizeof(float));
    ASSERT_EQ(u.fp_pending(18), -110.0f);
    EXPECT_EQ(b.s(3000, 7), 0);  // Stepping
    EXPECT_EQ(u.fp_pending(18), -100.0f);
    EXPECT_EQ(u.fp_pending(19), 100.0f);
}

TEST(ControllerBlocks, TwoContrInCascadePassTheSetpoint) {
    // The master's number above or below the slave's: the link holds either way.
    for (const auto& [ma, sl] : {std::pair{200, 201}, std::pair{201, 200}}) {
        const auto master_no = static_cast<int16_t>(ma), slave_no = static_cast<int16_t>(sl);
        DeviceRuntime rt;
        int16_t bad = 0;
        std::vector<InputSource> master(10), slave(10);
        master[0] = {100, 1};
        slave[0] = {101, 1};
        slave[3] = {master_no, 3};  // Wext := master's Y
        slave[9] = {master_no, 8};  // Casc := master's Bl-no
        ASSERT_EQ(rt.load({{kSource, 100, 1, 0, {{0, 0}}, {}},
                           {kSource, 101, 1, 100, {{0, 0}}, {}},
                           {kContr, master_no, 1, 101, master, std::vector<InputSource>(22)},
                           {kContr, slave_no, 1, master_no, slave, std::vector<InputSource>(22)}}),
                  "");
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(slave_no, 3002, 1), &bad), 0);   // SP/Casc
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(master_no, 1024, 0), &bad), 0);  // P only
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(slave_no, 3010, 1), &bad), 0);   // Disp XW
        rt.start();
        // The display starts on the first block's page; the operator goes back to the list,
        // so that neither page is shown until the test shows the slave's.
        rt.tick();
        rt.press_key(FrontKey::kEscape);
        rt.release_key(FrontKey::kEscape);
        rt.unit(100).set_aout(1, 40);
        for (int i = 0; i < 20; ++i) {
            rt.tick();
        }
        const float y = rt.unit(master_no).aout(3);
        EXPECT_GT(y, 0.0f);
        EXPECT_FLOAT_EQ(rt.unit(slave_no).aout(1), y);  // slave's Weff
        ControllerPage m, s;
        ASSERT_TRUE(blocks::controller_page(master_no, &m));
        ASSERT_TRUE(blocks::controller_page(slave_no, &s));
        EXPECT_NE(s.link & blocks::kLinkSlave, 0) << ma;
        EXPECT_EQ(s.link & blocks::kLinkBadWiring, 0) << ma;
        EXPECT_NE(m.link & blocks::kLinkMaster, 0) << ma;
        EXPECT_EQ(rt.unit(master_no).aout(8), static_cast<float>(ma));
        // The slave's page, shown with its Disp "XW", turns the master's bargraph to XW for as
        // long as it is shown.
        EXPECT_EQ(m.display_flags & 0x0F, 9);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(blocks::controller_page(slave_no, &s));
            s.link |= blocks::kLinkShown;
            std::memcpy(&blockserver::pool_word(blockserver::state().instances[slave_no].page_record),
                        static_cast<const void*>(&s), sizeof s);
            rt.tick();
        }
        ASSERT_TRUE(blocks::controller_page(master_no, &m));
        EXPECT_EQ(m.display_flags & 0x0F, 5) << ma;
        rt.tick();
        rt.tick();
        ASSERT_TRUE(blocks::controller_page(master_no, &m));
        EXPECT_EQ(m.display_flags & 0x0F, 9) << ma;
    }

    std::vector<InputSource> slave(10);
    slave[0] = {101, 1};
    ControllerPage s;
    // A Casc wired to anything but a Bl-no output stops the block.
    DeviceRuntime rt2;
    slave[9] = {100, 1};
    ASSERT_EQ(rt2.load({{kSource, 100, 1, 0, {{0, 0}}, {}},
                        {kSource, 101, 1, 100, {{0, 0}}, {}},
                        {kContr, 201, 1, 101, slave, std::vector<InputSource>(22)}}),
              "");
    rt2.start();
    rt2.unit(101).set_aout(1, 40);
    rt2.tick();
    ASSERT_TRUE(blocks::controller_page(201, &s));
    EXPECT_NE(s.link & blocks::kLinkBadWiring, 0);
    EXPECT_EQ(rt2.unit(201).aout(2), 0.0f);  // X never taken over
}

TEST(ControllerBlocks, ContrPlusSetSelection) {
    Bench b(kContrPlus, {{10, {101, 1}}});
    b.rt.start();
    struct Row { float parno; float set; };
    for (const Row& r : {Row{2.7f, 2}, Row{9, 6}, Row{1, 1}, Row{-3, 1}, Row{5.99f, 5}}) {
        b.rt.unit(101).set_aout(1, r.parno);
        b.cycle();
        b.cycle();
        EXPECT_EQ(b.out(8), r.set) << r.parno;
        EXPECT_EQ(b.page().set_field.value, r.set) << r.parno;
    }
    // With ParNo wired the operator's choice has no effect.
    b.rt.unit(101).set_aout(1, 2);
    EXPECT_EQ(b.f(318, 4), 0);
    b.cycle();
    b.cycle();
    EXPECT_EQ(b.out(8), 2.0f);

    // Unwired, the operator's choice selects, and survives a restart as retained state.
    Bench op(kContrPlus);
    op.rt.start();
    EXPECT_EQ(op.f(318, 7), 108);
    EXPECT_EQ(op.f(318, 4.6f), 0);
    op.cycle();
    op.cycle();
    EXPECT_EQ(op.out(8), 4.0f);
    op.rt.start();
    op.cycle();
    EXPECT_EQ(op.out(8), 4.0f);
}

// A first-order lag with dead time, exact for an input held over each cycle.
struct Fopdt {
    long double k, dead, lag, ts, x = 0;
    std::deque<long double> line;
    Fopdt(long double gain, long double l, long double t, long double step)
        : k(gain), dead(l), lag(t), ts(step), line(static_cast<std::size_t>(std::llround(l / step)), 0.0L) {}
    long double step(long double u) {
        line.push_back(u);
        const long double delayed = line.front();
        line.pop_front();
        x += (k * delayed - x) * (1 - std::exp(-ts / lag));
        return x;
    }
};

// A tuning run from manual (output 0) on K = 2, dead time 5 s, T = 20 s, to its end.
void tune_on_fopdt(Bench& b, PidmaEngine* e) {
    Fopdt plant(2, 5, 20, 0.1L);
    ASSERT_EQ(b.s(502, 1), 0);  // manual, output 0
    b.x(0);
    for (int i = 0; i < 5; ++i) {
        b.cycle();
    }
    ASSERT_EQ(b.s(503, 1), 0);  // self-tuning
    bool ran = false;
    for (int i = 0; i < 20000; ++i) {
        b.cycle();
        b.x(static_cast<float>(plant.step(b.out(3))));
        ASSERT_TRUE(blocks::controller_engine(200, e));
        ran = ran || e->running;
        if (ran && !e->running) {
            break;
        }
    }
    ASSERT_TRUE(ran);
}

TEST(ControllerBlocks, PidmaIdentifiesAFirstOrderProcessWithDeadTime) {
    Bench b(kPidma);
    ASSERT_EQ(b.f(1022, 40), 0);  // Tn: PI
    ASSERT_EQ(b.f(1023, 0), 0);   // Tv
    b.rt.start();
    PidmaEngine e;
    tune_on_fopdt(b, &e);
    ASSERT_EQ(e.error, 0) << "outcome " << e.phase;
    // The pulse-response moments of the process: K, Tm = L + T, V = T^2.
    EXPECT_NEAR(e.model_k, 2.0, 0.03 * 2);
    EXPECT_NEAR(e.model_tm, 25.0, 0.03 * 25);
    EXPECT_NEAR(e.model_v, 400.0, 0.05 * 400);
    b.cycle();
    // The stored set is rounded and within the parameters' limits (a PI rule gives VD 0).
    const blocks::Unit u = b.rt.unit(200);
    EXPECT_EQ(u.fp(27), 1.0f);  // VD
    EXPECT_GE(u.fp(22), 0.001f);
    EXPECT_NEAR(u.fp(22), e.result[0], 0.0006);
    EXPECT_NEAR(u.fp(23), e.result[1], 0.0006);
}

// A tuning run needs an I part: with Tn = 0 it ends in its first cycle with outcome 7; in
// automatic, an output that saturates while the run checks the process ends it with
// outcome 6.
TEST(ControllerBlocks, PidmaTuningRefusedWithoutIntegralAndStoppedBySaturation) {
    struct Row {
        const char* what;
        float kp, tn, w;
        int outcome;
        int cycles; // the run has ended within these
    };
    for (const Row& r : {Row{"Tn = 0: P or PD", 1, 0, 0, 7, 1}, Row{"saturating output", 50, 40, 80, 6, 20}}) {
        Bench b(kPidma);
        ASSERT_EQ(b.f(1021, r.kp), 0);
        ASSERT_EQ(b.f(1022, r.tn), 0);
        ASSERT_EQ(b.f(309, 0), 0);
        b.rt.start();
        b.x(0);
        for (int i = 0; i < 5; ++i) b.cycle();
        ASSERT_EQ(b.f(310, r.w), 0);  // automatic, driven into its limit by the deviation
        b.cycle();
        ASSERT_EQ(b.s(503, 1), 0);    // self-tuning
        PidmaEngine e;
        for (int i = 0; i < r.cycles; ++i) b.cycle();
        ASSERT_TRUE(blocks::controller_engine(200, &e));
        EXPECT_FALSE(e.running) << r.what;
        EXPECT_EQ(e.error, 1) << r.what;
        EXPECT_EQ(e.outcome, r.outcome) << r.what;
    }
}

// After a successful run a CSpeed change derives the set again from the same model and
// stores it; once the operator has written Kp, a CSpeed change leaves the set alone.
TEST(ControllerBlocks, PidmaCSpeedRederivesUntilTheOperatorEditsKp) {
    Bench b(kPidma);
    ASSERT_EQ(b.f(1022, 40), 0);  // PI
    ASSERT_EQ(b.f(1023, 0), 0);
    b.rt.start();
    PidmaEngine e;
    tune_on_fopdt(b, &e);
    ASSERT_EQ(e.error, 0) << "outcome " << e.phase;
    for (int i = 0; i < 3; ++i) b.cycle();
    const blocks::Unit u = b.rt.unit(200);
    const float slow_kp = u.fp(22), slow_tn = u.fp(23);
    ASSERT_EQ(b.s(1252, 3), 0);  // CSpeed fast
    for (int i = 0; i < 3; ++i) b.cycle();
    EXPECT_NE(u.fp(22), slow_kp) << "fast control derives another gain from the same model";
    EXPECT_NE(u.fp(23), slow_tn);
    const float fast_kp = u.fp(22);
    ASSERT_EQ(b.s(1252, 1), 0);  // back to slow: the first set again
    for (int i = 0; i < 3; ++i) b.cycle();
    EXPECT_FLOAT_EQ(u.fp(22), slow_kp);
    ASSERT_EQ(b.f(1021, 1.234f), 0);  // the operator's own Kp
    for (int i = 0; i < 3; ++i) b.cycle();
    ASSERT_EQ(b.s(1252, 3), 0);
    for (int i = 0; i < 3; ++i) b.cycle();
    EXPECT_FLOAT_EQ(u.fp(22), 1.234f) << "not " << fast_kp;
}

// The stepping module's switching thresholds follow the deviation's side of 0.2 x 100 / Kp:
// recomputed when the deviation crosses it and when Kp is written (a reinit), kept while
// the deviation moves on one side.
TEST(ControllerBlocks, PidmaSteppingThresholdsChangeWithTheDeviationsSide) {
    Bench b(kPidma);
    ASSERT_EQ(b.s(3000, 6), 0);   // Stepping
    ASSERT_EQ(b.f(1021, 5), 0);   // Kp 5: the sides part at a deviation of 4 %
    ASSERT_EQ(b.f(309, 0), 0);
    b.rt.start();
    ASSERT_EQ(b.f(310, 50), 0);
    PidmaEngine e;
    auto p_at = [&](float x) {
        b.x(x);
        b.cycle();
        b.cycle();
        EXPECT_TRUE(blocks::controller_engine(200, &e));
        return e.step.p;
    };
    const float near = p_at(50);
    EXPECT_EQ(p_at(47), near) << "still near";
    const float far = p_at(40);
    EXPECT_NE(far, near) << "crossed";
    EXPECT_EQ(p_at(30), far) << "still far";
    EXPECT_EQ(p_at(49), near) << "crossed back";
    const float q = e.step.q;
    ASSERT_EQ(b.f(1021, 10), 0);  // Kp: a reinit recomputes on the same side
    p_at(49);
    EXPECT_NE(e.step.q, q);
}

TEST(ControllerBlocks, PidmaSetpointStepMatchesClosedForm) {
    Bench b(kPidma);
    const double kp = 2, tn = 40, w = 10, ts = 0.1;
    ASSERT_EQ(b.f(1021, static_cast<float>(kp)), 0);
    ASSERT_EQ(b.f(1022, static_cast<float>(tn)), 0);
    ASSERT_EQ(b.f(1023, 0), 0);  // PI
    ASSERT_EQ(b.f(309, 0), 0);   // internal setpoint 0
    b.rt.start();
    b.x(0);
    for (int i = 0; i < 10; ++i) {
        b.cycle();
    }
    ASSERT_EQ(b.out(3), 0.0f);
    ASSERT_EQ(b.f(310, static_cast<float>(w)), 0);
    int k = -1;
    for (int i = 0; i < 200; ++i) {
        b.cycle();
        if (k < 0 && b.out(1) == w) {
            k = 0;
        }
        if (k >= 0) {
            // P part at once; the trapezoid integral of a constant deviation.
            const double expected = kp * w * (1 + ts * (k + 0.5) / tn);
            ASSERT_NEAR(b.out(3), expected, 1e-3 * expected) << k;
            ++k;
        }
    }
    EXPECT_GT(k, 100);
}

// PIDMA's own values: its write codes, its configuration rules and which writes reload the set.
TEST(ControllerBlocks, PidmaWrites) {
    Bench b(kPidma);
    EXPECT_EQ(b.s(501, 1), 105);   // no P-only command
    EXPECT_EQ(b.s(-501, 0), 105);
    EXPECT_EQ(b.f(1017, -50), 0);  // dYopt may be negative
    EXPECT_EQ(b.s(3000, 6), 0);    // Stepping
    EXPECT_EQ(b.s(3004, 3), 108);  // CFail at most 2
    EXPECT_EQ(b.s(3005, 3), 108);  // COVC at most 2
    EXPECT_EQ(b.s(3000, 2), 0);    // 3-point: Ymin may go to -100
    EXPECT_EQ(b.f(1014, -100), 0);
    EXPECT_EQ(b.s(3000, 1), 0);    // Cont: Ymin -100 is out of range, both limits reset
    EXPECT_EQ(b.rt.unit(200).fp(15), 0.0f);
    EXPECT_EQ(b.rt.unit(200).fp(16), 100.0f);
    // Block write: PType, Drift, CSpeed, W Block, then W0..Kp; the element numbering follows.
    std::vector<float> floats = {0, 100, 100, -32000, -32000, -32000, 0, 1, 0.1f, 0.3f, 30,
                                 0.2f, 0.2f, 0, 0, 100, 0, 20, 10, 30, 30, 0.0001f};
    EXPECT_EQ(b.rt.write(group_of(4000, {1, 0, 1, 0}, floats), &b.bad), 108);
    EXPECT_EQ(b.bad, 26);
    EXPECT_EQ(b.rt.write(group_of(4000, {3, 0, 1, 0}, floats), &b.bad), 108);
    EXPECT_EQ(b.bad, 1);
    EXPECT_EQ(b.rt.write(group_of(4001, {}, {40, 10, 5, 5, 4, 1, 0, 10}), &b.bad), 122);
    EXPECT_EQ(b.rt.write(group_of(4010, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 100, 1}), &b.bad), 0);

    // Online: Tp1 asks for a bumpless reload; Tn also drops the tuned mark of the set.
    b.rt.start();
    b.cycle();
    blocks::ControllerBlock cb;
    EXPECT_EQ(b.f(1024, 6), 0);  // Tp1
    EXPECT_EQ(b.rt.unit(200).fp(25), 5.0f);  // waits for the calc
    b.cycle();
    EXPECT_EQ(b.rt.unit(200).fp(25), 6.0f);
    EXPECT_EQ(blockserver::state().device.param_pending[200], 0);
    b.cycle();  // the new value acts from the next cycle on
    ASSERT_TRUE(blocks::controller_block(200, &cb));
    EXPECT_FLOAT_EQ(cb.st.active.tp1, 6.0f);
}

// A configured override needs its input wired; the next restart drops it otherwise.
TEST(ControllerBlocks, OverrideWithoutItsInputFallsBackAtRestart) {
    struct Row { int16_t covc; bool plus, minus; int16_t after; };
    for (const Row& r : {Row{1, false, false, 0}, Row{1, true, false, 1}, Row{2, false, true, 2},
                         Row{3, false, true, 2}, Row{3, true, false, 1}, Row{3, true, true, 3}}) {
        std::vector<std::pair<int, InputSource>> extra;
        if (r.plus) extra.push_back({5, {101, 1}});
        if (r.minus) extra.push_back({6, {101, 1}});
        Bench b(kContr, extra);
        ASSERT_EQ(b.s(3006, r.covc), 0);
        b.rt.start();
        EXPECT_EQ(b.rt.unit(200).sc(7), r.after) << r.covc << r.plus << r.minus;
    }
}

// The page's setpoint-switch selector offers what W Block and SPfunc allow, mirrored into
// the record's link flags, and a choice entered on the page switches the setpoint.
TEST(ControllerBlocks, SetpointSwitchOnThePage) {
    Bench b(kContr, {{4, {101, 1}}});
    ASSERT_EQ(b.s(3002, 1), 0);     // SP/Casc
    ASSERT_EQ(b.s(1250, 3), 0);     // W Block: none
    ASSERT_EQ(b.s(504, 1), 0);      // internal setpoint
    b.rt.start();
    b.cycle();
    using blocks::setpoint_switch_next_choice;
    using blocks::setpoint_switch_prev_choice;
    // Internal in use, W2 off: to external (1) and to W2 (3) are offered.
    EXPECT_EQ(setpoint_switch_next_choice(int16_t{200}, int16_t{0}), 1);
    EXPECT_EQ(setpoint_switch_next_choice(int16_t{200}, int16_t{1}), 3);
    EXPECT_EQ(setpoint_switch_next_choice(int16_t{200}, int16_t{3}), 3);
    EXPECT_EQ(setpoint_switch_prev_choice(int16_t{200}, int16_t{3}), 1);
    const ControllerPage before = b.page();
    EXPECT_EQ(before.link & (blocks::kLinkExternal | blocks::kLinkToW2),
              blocks::kLinkExternal | blocks::kLinkToW2);
    // Entering "W2" on the page.
    ControllerPage pg = before;
    pg.sp_switch.value = 3;
    pg.sp_switch.done = 1;
    std::memcpy(&blockserver::pool_word(blockserver::state().instances[200].page_record),
                static_cast<const void*>(&pg), sizeof pg);
    b.cycle();
    EXPECT_EQ(b.page().sp_switch.done, 0);
    EXPECT_NE(b.page().status & 0x10, 0);  // W2 active
    EXPECT_EQ(setpoint_switch_next_choice(int16_t{200}, int16_t{1}), 4);
    // W Block "Block All" locks the selector.
    ASSERT_EQ(b.s(1250, 0), 0);
    b.cycle();
    b.cycle();
    EXPECT_EQ(b.page().sp_switch.state, 1);
}

// CONTR+ tunes into the set POpt names, closed-form relations of the core's tuning holding.
TEST(ControllerBlocks, ContrPlusTunesIntoSetPopt) {
    Bench b(kContrPlus);
    ASSERT_EQ(b.s(1250, 3), 0);   // POpt
    ASSERT_EQ(b.f(1020, 0), 0);   // YOptm
    ASSERT_EQ(b.f(1024, 20), 0);  // set 1: Tn 20, Tv 0, Tp1 and Tp2 10
    ASSERT_EQ(b.f(1025, 0), 0);
    ASSERT_EQ(b.f(1026, 10), 0);
    ASSERT_EQ(b.f(1027, 10), 0);
    ASSERT_EQ(b.f(309, 90), 0);
    b.rt.start();
    ASSERT_EQ(b.s(503, 1), 0);
    blocks::testing::Pt3 plant(1, 10);
    bool started = false, ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        b.x(static_cast<float>(plant.out()));
        b.cycle();
        plant.step(b.out(3), 0.1L, 4);
        const bool run = b.rt.unit(200).dout(9) != 0;
        started = started || run;
        ended = started && !run;
    }
    ASSERT_TRUE(ended);
    b.cycle();
    auto read = [&](int16_t code) {
        ParameterWriteMessage m = ParameterWriteMessage::single_short(200, code, 0);
        EXPECT_EQ(b.rt.write(m, &b.bad), 0);
        return static_cast<double>(m.float_value());
    };
    const double tu = read(-319), vmax = read(-320);
    ASSERT_GT(tu, 0.0);
    const double v = (tu / 0.1) * (vmax * 0.1);
    const double f = 0.1 / tu + 1;
    const blocks::Unit u = b.rt.unit(200);
    const int set3 = 23 + 12;
    EXPECT_NEAR(u.fp(set3), 2.6 * f * v, 2e-3 * u.fp(set3));  // Xp1 of set 3
    EXPECT_NEAR(u.fp(set3 + 4), tu / 4, 1e-4);                // Tp1
    EXPECT_EQ(u.fp(23), 100.0f);                              // set 1 keeps its band
}

// An output confirmed on the page in manual mode is the controller's absolute output, held
// within the pending Ymin..Ymax as over the line; PIDMA, which has no tuning stage, takes it
// too, from the page and from code 314.
TEST(ControllerBlocks, OutputEnteredOnThePageIsTheAbsoluteOutput) {
    struct Row {
        int type;
        int16_t limit_code; // Ymin or Ymax of the type, 0 none
        float limit, entered, y;
        bool line = false; // written as code 314 instead
    };
    const Row rows[] = {
        {kContr, 0, 0, 42, 42},       {kContr, 1018, 80, 95, 80}, {kContr, 1017, 10, 5, 10},
        {kContrPlus, 0, 0, 42, 42},   {kPidma, 0, 0, 42, 42},     {kPidma, 1015, 60, 95, 60},
        {kPidma, 0, 0, 30, 30, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " " << r.entered << (r.line ? " over the line" : ""));
        Bench b(r.type);
        b.x(50);
        if (r.limit_code != 0) {
            ASSERT_EQ(b.f(r.limit_code, r.limit), 0);
        }
        b.rt.start();
        ASSERT_EQ(b.s(502, 1), 0); // manual
        b.cycle();
        ASSERT_EQ(b.page().output_view.state, 0) << "the operator's in manual mode";
        if (r.line) {
            ASSERT_EQ(b.f(314, r.entered), 0);
        } else {
            ControllerPage pg = b.page();
            pg.output_view.value = r.entered;
            pg.output_view.done = 1;
            std::memcpy(&blockserver::pool_word(blockserver::state().instances[200].page_record),
                        static_cast<const void*>(&pg), sizeof pg);
        }
        b.cycle();
        EXPECT_EQ(b.out(3), r.y);
        EXPECT_EQ(b.page().output_view.done, 0);
        b.cycle();
        EXPECT_EQ(b.out(3), r.y) << "and kept";
        EXPECT_EQ(b.page().output_view.value, r.y) << "the page shows it";
    }
}

// The output field is the operator's only in manual mode (so not on a signaller, which has
// no manual mode); a stepping controller's takes the keys only.
TEST(ControllerBlocks, OutputFieldOfThePageByModeAndFunction) {
    struct Row {
        const char* name;
        int type;
        int16_t cfunc; // -1 as it comes
        bool manual;
        uint8_t state, keys_only;
    };
    const Row rows[] = {
        {"automatic", kContr, -1, false, 1, 0},    {"manual", kContr, -1, true, 0, 0},
        {"signaller", kContr, 0, true, 1, 0},      {"stepping", kContr, 7, true, 0, 1},
        {"step+Yp", kContrPlus, 8, true, 0, 1},    {"PIDMA automatic", kPidma, -1, false, 1, 0},
        {"PIDMA stepping", kPidma, 6, true, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b(r.type);
        b.x(50);
        if (r.cfunc >= 0) {
            ASSERT_EQ(b.s(3000, r.cfunc), 0);
        }
        b.rt.start();
        ASSERT_EQ(b.s(502, r.manual ? 1 : 0), 0);
        b.cycle();
        EXPECT_EQ(b.page().output_view.state, r.state);
        EXPECT_EQ(b.page().output_keys_only, r.keys_only);
    }
}

// The selectors' choice rules: auto/manual toggles, tuning start or stop by the state shown.
TEST(ControllerBlocks, PageChoiceRules) {
    Bench b(kPidma);
    b.rt.start();
    b.cycle();
    EXPECT_EQ(blocks::controller_choice_rule_1(200, 1), 0);
    EXPECT_EQ(blocks::controller_choice_rule_2(200, 0), 1);
    EXPECT_EQ(blocks::controller_choice_rule_1(200, 5), 5);
    struct Row { int16_t shown, prev, next; };
    for (const Row& r : {Row{12, 10, 10}, Row{9, 11, 11}, Row{13, 11, 11}, Row{16, 11, 11}, Row{2, 10, 11}}) {
        EXPECT_EQ(blocks::pidma_choice_rule_1(200, r.shown), r.prev) << r.shown;
        EXPECT_EQ(b.page().tuning_selection, r.prev);
        EXPECT_EQ(blocks::pidma_choice_rule_2(200, r.shown), r.next) << r.shown;
    }
    EXPECT_EQ(b.page().tuning.value, 12);  // the engine idles: "OFF/OK"
    Bench c(kContr);
    c.rt.start();
    c.cycle();
    ASSERT_EQ(c.page().tuning.value, 0);  // not tuning: only "start" is offered
    EXPECT_EQ(blocks::contr_choice_rule_1(200, 0), 10);
    EXPECT_EQ(blocks::contr_choice_rule_2(200, 0), 10);
}

// The ostart pin starts self-tuning on its rising edge and withdraws it on its falling edge.
TEST(ControllerBlocks, OstartPinStartsAndAbortsTuning) {
    DeviceRuntime rt;
    std::vector<InputSource> analog(10), digital(19);
    digital[13] = {150, 1};  // ostart from a contact the test sets
    ASSERT_EQ(rt.load({{kSource, 100, 1, 0, {{0, 0}}, {}},
                       {kContr, 150, 1, 100, std::vector<InputSource>(10), std::vector<InputSource>(22)},
                       {kPidma, 200, 1, 150, analog, digital}}),
              "");
    int16_t bad = 0;
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(200, 309, 20), &bad), 0);  // output within its limits
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(200, 1016, 20), &bad), 0);  // Y0
    rt.start();
    PidmaEngine e;
    auto run = [&](int16_t pin, int cycles) {
        rt.unit(150).set_dout(1, pin);
        for (int i = 0; i < cycles; ++i) {
            rt.calc(200);
        }
        EXPECT_TRUE(blocks::controller_engine(200, &e));
    };
    run(0, 3);
    EXPECT_EQ(e.running, 0);
    run(1, 5);
    EXPECT_EQ(e.running, 1);
    EXPECT_EQ(rt.unit(200).dout(8), 1);  // o run
    run(0, 3);
    EXPECT_EQ(e.running, 0);
    EXPECT_EQ(e.outcome, 11);  // withdrawn: manual abort
}

// Manual operation of the stepping module: an entered step of s % runs the motor
// trunc(Tm s / ts) cycles, at most the full travel; every pulse keeps its minimum length and pause.
// Times and steps from a stored set or an input may be any float: a step past any travel runs
// the full travel, one that is no number runs nothing, a travel time that is no number leaves
// no travel to step in, and a pulse time that is none gives the shortest pulse.
TEST(PidmaEngine, SteppingManualStepsAndPulseTimes) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Row { float step; int open, close; float tm = 30, tpuls = 0.3f; };
    for (const Row& r : {Row{0.5f, 150, 0}, Row{-0.2f, 0, 60}, Row{2.0f, 330, 0}, Row{3.4e38f, 330, 0},
                         Row{-kInf, 0, 330}, Row{kNaN, 0, 0}, Row{0.5f, 0, 0, kNaN}, Row{0.5f, 150, 0, 30, kNaN},
                         Row{0.5f, 150, 0, 30, -kInf}}) {
        blocks::SteppingModule m;
        m.ts = 0.1f;
        m.tm = r.tm;
        m.tpuls = r.tpuls;
        m.tpause = 0.1f;
        m.p = 0.01f;
        m.q = 0.005f;
        m.manual = 1;
        m.recompute = 1;
        m.step = r.step;
        int open = 0, close = 0;
        for (int i = 0; i < 1000; ++i) {
            m.step_entered = i >= 2 && i < 4;  // entered once (rising edge)
            blocks::stepping_module_cycle(m, false);
            open += m.y1;
            close += m.y2;
        }
        EXPECT_EQ(open, r.open) << r.step << " Tm " << r.tm << " Tpuls " << r.tpuls;
        EXPECT_EQ(close, r.close) << r.step << " Tm " << r.tm << " Tpuls " << r.tpuls;
        EXPECT_EQ(m.pos, 0.0f);  // no position estimate in manual operation
    }
    // Requests of one cycle still give pulses of n_on cycles with n_off cycles of pause.
    blocks::SteppingModule m;
    m.ts = 0.1f;
    m.tm = 30;
    m.tpuls = 0.5f;  // 5 cycles
    m.tpause = 0.3f;  // 3 cycles
    m.manual = 1;
    m.recompute = 1;
    std::vector<int> runs, pauses;
    int run = 0, pause = 0;
    for (int i = 0; i < 200; ++i) {
        m.inc = i % 2 == 0 && i < 100;  // short, repeated key presses
        blocks::stepping_module_cycle(m, false);
        if (m.y1) {
            if (pause > 0 && run == 0) pauses.push_back(pause);
            pause = 0;
            ++run;
        } else {
            if (run > 0) runs.push_back(run);
            run = 0;
            ++pause;
        }
    }
    ASSERT_FALSE(runs.empty());
    for (int n : runs) EXPECT_GE(n, 5);
    for (int n : pauses) EXPECT_GE(n, 3);
}

// Tuning results are rounded to 0.001 and kept within the parameters' limits.
TEST(PidmaEngine, StoredResultsStayWithinTheirLimits) {
    PidmaEngine e;
    const float results[6] = {0.0003f, 12.3456f, -1.0f, 0.0f, 1.7f, 0.25f};
    std::copy(results, results + 6, e.result);
    blocks::pidma_engine_store_results(e);
    EXPECT_FLOAT_EQ(e.set.kp, 0.001f);
    EXPECT_FLOAT_EQ(e.set.tn, 12.346f);
    EXPECT_FLOAT_EQ(e.set.tv, 0.0f);
    EXPECT_FLOAT_EQ(e.set.vd, 1.0f);
    EXPECT_FLOAT_EQ(e.set.bw_p, 1.0f);
    EXPECT_FLOAT_EQ(e.set.cw_d, 0.25f);
    EXPECT_EQ(e.set_stored, 1);
}

// The P-only stepping module moves the actuator to the working point Y0 plus the output.
TEST(PidmaEngine, SteppingPositionSettlesAtTheWorkingPoint) {
    for (float y0 : {50.0f, 20.0f}) {
        blocks::SteppingModule m;
        m.ts = 0.1f;
        m.tm = 30;
        m.tpuls = 0.3f;
        m.tpause = 0.1f;
        m.p = 0.01f;
        m.q = 0.005f;
        m.p_only = 1;
        m.tsat = 10;
        m.y0 = y0;
        m.y = 0.1f;
        m.recompute = 1;
        for (int i = 0; i < 3000; ++i) {
            blocks::stepping_module_cycle(m, false);
        }
        // It stops within its switching band (q x Tsat) below the target.
        const float target = y0 / 100 + 0.1f;
        EXPECT_LE(m.pos, target) << y0;
        EXPECT_GE(m.pos, target - m.p * m.tsat) << y0;
    }
}

// The tuning request over the line (503) in manual mode: with the manual command (502) the
// tuning starts at once from the manual output; with the a/m pin holding manual it waits,
// kept, and starts once the pin is let go (a request cleared instead would never start it).
TEST(ControllerBlocks, TuningRequestedInManualWaitsForTheAmPin) {
    for (const bool by_pin : {false, true}) {
        SCOPED_TRACE(by_pin ? "a/m pin" : "manual command");
        Bench b(kContr);
        uint32_t slot = 0;
        ASSERT_EQ(blockserver::digital_input_ptr(200, 7, &slot), 1); // a/m
        const uint32_t am = blockserver::kDataPoolWords - 100;
        blockserver::set_pool_u32(slot, am);
        blockserver::state().data_pool[am] = by_pin ? 1 : 0;
        ASSERT_TRUE(b.rt.start());
        b.x(50);
        for (int n = 0; n < 60; ++n)
            b.cycle();
        if (!by_pin) {
            ASSERT_EQ(b.s(502, 1), 0);
        }
        b.cycle();
        ASSERT_EQ(b.rt.unit(200).dout(5), 1) << "manual";
        ASSERT_EQ(b.s(503, 1), 0);
        for (int n = 0; n < 30; ++n)
            b.cycle();
        EXPECT_EQ(b.rt.unit(200).dout(9), by_pin ? 0 : 1) << "o run";
        blockserver::state().data_pool[am] = 0;
        for (int n = 0; n < 10; ++n)
            b.cycle();
        EXPECT_EQ(b.rt.unit(200).dout(9), 1) << "o run once the pin is let go";
        EXPECT_EQ(b.rt.unit(200).dout(5), 0);
    }
}

} // namespace
} // namespace zm::device
