// Parameter and configuration writes through the block units' write entries, the limit
// checks, pending parameters and the rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/server_state.h"
#include "device/device_runtime.h"

namespace zm::device {
namespace {

using namespace zm::blockserver;

// Sends writes to a loaded runtime and checks the result code, the position of a bad value and
// where the value then sits: live, pending or queued for retained memory. Offline, an accepted
// parameter is live at once. After start() it normally waits in a pending copy, with a mark on its
// block, until that block's calc takes it over and queues the retained write, which
// drain_nv_writes() carries out. Later tests widen a block type beyond the group write's buffers,
// call the limit checks directly and repeat the writes on older builds, some of which skip the
// waiting.
constexpr int kBlock = 300;

// One ADSU (five float parameters) and one A2BYTE (two short configuration values).
class Writes : public ::testing::Test {
protected:
    // Each entry gives type, block number, slot and predecessor, then the inputs, all unwired
    // here. The second block names the first as its predecessor, so the order matters.
    void SetUp() override {
        ASSERT_EQ(rt.load({{3, kBlock, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}},
                           {2, kBlock + 1, 1, kBlock, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}}}),
                  "");
    }
    uint8_t write(const ParameterWriteMessage& m) { return rt.write(m, &bad); }
    float live(int n) { return rt.unit(kBlock).fp(n); }
    float pending(int n) { return rt.unit(kBlock).fp_pending(n); }
    // Holds the mark for changed float parameters of kBlock. It is set by an online write that
    // changes something and goes back to 0 once the calc has managed to queue the retained write.
    uint8_t pending_byte() { return state().device.param_pending[kBlock]; }

    DeviceRuntime rt;
    // Starts at -1, which is no position, so a later 0 shows that the write itself filled it in.
    int16_t bad = -1;
};

TEST_F(Writes, ResultCodes) {
    struct Case {
        ParameterWriteMessage m;
        uint8_t result;
        int16_t bad;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows run in order on the same offline blocks, so accepted values stay in place for the
    // rows after them. Single writes report position 0 even when refused with 108; a group reports
    // the first offender counted from 1, so {1, 2, -40000, 4, 1e7} gives 3 although the fifth
    // value is too large as well. A wrong number of shorts gives 121, a wrong number of floats
    // 122.
    const Case cases[] = {
        {ParameterWriteMessage::single_float(kBlock, 1000, 2.0f), 0, 0},
        {ParameterWriteMessage::single_float(kBlock, 1004, 999999.0f), 0, 0},
        {ParameterWriteMessage::single_float(kBlock, 1004, 1e6f), 108, 0},
        {ParameterWriteMessage::single_float(kBlock, 1000, -30000.0f), 108, 0},
        {ParameterWriteMessage::single_float(kBlock, 1000, -32000.0f), 108, 0}, // off only where the record allows it
        {ParameterWriteMessage::single_float(kBlock, 1000, nan), 108, 0},
        {ParameterWriteMessage::single_float(kBlock, 1005, 1.0f), 105, 0},  // past the count
        {ParameterWriteMessage::single_short(kBlock, 1250, 1), 105, 0},     // no short parameters
        {ParameterWriteMessage::single_short(kBlock, 3000, 1), 105, 0},     // no configuration
        {ParameterWriteMessage::group(kBlock, 4010, {}, {}), 105, 0},
        {ParameterWriteMessage::group(kBlock, 4000, {}, {1, 2, 3, 4, 5}), 0, 0},
        {ParameterWriteMessage::group(kBlock, 4000, {7}, {1, 2, 3, 4, 5}), 121, 0},
        {ParameterWriteMessage::group(kBlock, 4000, {}, {1, 2, 3, 4}), 122, 0},
        {ParameterWriteMessage::group(kBlock, 4000, {}, {1, 2, -40000, 4, 1e7f}), 108, 3},
        {ParameterWriteMessage::group(kBlock + 1, 4010, {6, 2}, {}), 0, 0},
        {ParameterWriteMessage::group(kBlock + 1, 4010, {6, 7}, {}), 108, 2},
        {ParameterWriteMessage::single_short(kBlock + 1, 3001, 7), 108, 0},
        {ParameterWriteMessage::single_short(kBlock + 1, 3001, -1), 108, 0},
        {ParameterWriteMessage::group(kBlock + 1, 4000, {}, {}), 105, 0},
        {ParameterWriteMessage::single_float(kBlock + 1, 1000, 0.0f), 105, 0},
        {ParameterWriteMessage::single_short(kBlock + 1, 3002, 0), 105, 0},
        {ParameterWriteMessage::single_short(kBlock + 5, 3000, 0), 105, 0}, // no such block
    };
    int i = 0;
    for (const Case& c : cases) {
        bad = -1;
        EXPECT_EQ(write(c.m), c.result) << "case " << i;
        EXPECT_EQ(bad, c.bad) << "case " << i;
        ++i;
    }
}

// The values 5 and 6 are within limits and come before the bad third one, so applying values while
// checking them would leave the first two changed. All five must still hold their defaults, 1, 1,
// 1, 1 and 0, in the live and the pending copy.
TEST_F(Writes, RefusedGroupAppliesNothing) {
    ASSERT_EQ(write(ParameterWriteMessage::group(kBlock, 4000, {}, {5, 6, -40000, 8, 9})), 108);
    EXPECT_EQ(bad, 3);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(live(n), n == 5 ? 0.0f : 1.0f) << n;
        EXPECT_EQ(pending(n), live(n)) << n;
    }
}

TEST_F(Writes, OfflineParametersActAtOnce) {
    ASSERT_EQ(write(ParameterWriteMessage::single_float(kBlock, 1001, 3.0f)), 0);
    EXPECT_EQ(live(2), 3.0f);
    EXPECT_EQ(pending_byte(), 0);
}

TEST_F(Writes, OnlineParametersWaitForTheCalcAndAreRetained) {
    rt.start();
    // Empties the ring first, so that the count of 1 further down is the calc's own write.
    rt.drain_nv_writes();
    // Two values before the next calc: the second goes live, one retained write follows.
    ASSERT_EQ(write(ParameterWriteMessage::single_float(kBlock, 1000, 2.0f)), 0);
    ASSERT_EQ(write(ParameterWriteMessage::single_float(kBlock, 1000, 4.0f)), 0);
    EXPECT_EQ(live(1), 1.0f);
    EXPECT_EQ(pending_byte(), 1);
    rt.calc(kBlock);
    EXPECT_EQ(live(1), 4.0f);
    EXPECT_EQ(pending_byte(), 0);
    EXPECT_EQ(rt.drain_nv_writes(), 1);
    // The retained copy carries the new value.
    const uint32_t at = state().instances[kBlock].stored;
    ASSERT_NE(at, 0u);
    float stored = 0;
    // number, size, type, slot, predecessor, two output counts, 4 + 1 analog input bytes... then the
    // float parameter count byte and the values.
    const uint32_t first = at + 2 + 2 + 1 + 1 + 2 + 1 + 1 + 1 + 3 * 4 + 1 + 1;
    // The sizes above add up to 25, so the first float lies 25 bytes past the start of the stored
    // block. It is copied out because that address need not be aligned for a float.
    std::memcpy(&stored, &rt.nv_memory()[first], sizeof stored);
    EXPECT_EQ(stored, 4.0f);
}

// A value equal to the live one cannot simply be skipped while another is pending. Here 7 waits
// and 1 is live; if writing 1 did nothing, the next calc would still bring in the 7.
TEST_F(Writes, LiveValueWrittenWhileAnotherIsPendingWins) {
    rt.start();
    ASSERT_EQ(write(ParameterWriteMessage::single_float(kBlock, 1000, 7.0f)), 0);
    ASSERT_EQ(write(ParameterWriteMessage::single_float(kBlock, 1000, 1.0f)), 0); // the live value
    rt.calc(kBlock);
    EXPECT_EQ(live(1), 1.0f) << "the stale pending value must not go live";
}

TEST_F(Writes, WritingTheLiveValuesChangesNothing) {
    rt.start();
    ASSERT_EQ(write(ParameterWriteMessage::single_float(kBlock, 1000, 1.0f)), 0);
    // These are the block's defaults, so the group path has to detect "no change" just as the
    // single write does; otherwise the calc would store values that are already stored.
    ASSERT_EQ(write(ParameterWriteMessage::group(kBlock, 4000, {}, {1, 1, 1, 1, 0})), 0);
    EXPECT_EQ(pending_byte(), 0);
}

TEST_F(Writes, FullNvRingKeepsThePendingByteUntilQueued) {
    rt.start();
    rt.drain_nv_writes();
    // Empty entries are enough to occupy the ring's 16 places.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(queue_nv_write(nullptr, 0, 0), 0);
    }
    EXPECT_EQ(queue_nv_write(nullptr, 0, 0), 1) << "a full ring refuses";
    ASSERT_EQ(write(ParameterWriteMessage::single_float(kBlock, 1000, 3.0f)), 0);
    rt.calc(kBlock);
    EXPECT_EQ(live(1), 3.0f) << "the new value is in use at once";
    EXPECT_EQ(pending_byte(), 1);
    // The mark doubles as the retry: each calc that finds it set tries to queue again, and it
    // stays at 1 while the ring is full. Clearing it earlier would lose the retained copy,
    // although the live value is already 3.
    rt.calc(kBlock);
    EXPECT_EQ(pending_byte(), 1);
    rt.drain_nv_writes();
    rt.calc(kBlock);
    EXPECT_EQ(pending_byte(), 0);
}

TEST_F(Writes, ParameterJobsGoThroughTheirEntry) {
    int16_t result = -1;
    const float value = 6.0f;
    // The job carries the write entry of the block's own type, here row 3 for the ADSU, and the
    // drain calls it. Code 1002 is the third float parameter, hence live(3) below.
    const CatalogueRow& row = catalogue_row(3);
    ASSERT_EQ(queue_param_job(kBlock, 1002, &value, sizeof value, row.write_param, &result), 0);
    EXPECT_EQ(rt.drain_param_jobs(), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(live(3), 6.0f);
    // 32 entries, then the ring is full.
    for (int i = 0; i < 32; ++i) {
        // The first job has been drained, so the ring starts empty and all 32 places can be
        // counted. A job may go without a result address.
        ASSERT_EQ(queue_param_job(kBlock, 1002, &value, sizeof value, row.write_param, nullptr), 0) << i;
    }
    EXPECT_EQ(queue_param_job(kBlock, 1002, &value, sizeof value, row.write_param, nullptr), 1);
    // An over-long payload is cut to the entry's eight bytes.
    rt.drain_param_jobs();
    const char long_payload[32] = {};
    EXPECT_EQ(queue_param_job(kBlock, 1002, long_payload, sizeof long_payload, row.write_param, nullptr), 0);
}

TEST_F(Writes, WarmStartKeepsOutputs) {
    // An output of 5 can only survive if the start leaves outputs alone, so the warm start comes
    // first and the cold start then has to clear the same value.
    rt.start();
    rt.unit(kBlock).set_aout(1, 5.0f);
    rt.start(true);
    EXPECT_EQ(rt.unit(kBlock).aout(1), 5.0f);
    rt.start(false);
    EXPECT_EQ(rt.unit(kBlock).aout(1), 0.0f);
}

// The N03 catalogue with ADSU widened to 70 float parameters (0 by default, -1000..1000):
// a future type with more values than a group write's save buffers hold.
class WideBuild {
public:
    // Float parameters use codes from 1000 on, so 70 of them reach up to 1069.
    static constexpr int kFloats = 70;
    WideBuild() {
        const BuildData& n03 = catalogue_ZB84N03();
        // The rows are copied so that widening row 3 leaves the shared catalogue untouched.
        std::copy_n(n03.rows, rows_.size(), rows_.begin());
        CatalogueRow& r = rows_[3];
        const int16_t* t = r.block_template;
        const TemplateInfo info = read_template(t);
        const int old_floats = t[info.float_params];
        const int end = info.locals + 1 + info.initialised_locals + 1;
        template_.assign(t, t + info.float_params);
        template_.push_back(kFloats);
        // Each default is a float held in two 16-bit words, so 140 zero words give 70 defaults of
        // 0.0.
        template_.insert(template_.end(), 2 * kFloats, int16_t{0});
        template_.insert(template_.end(), t + info.float_params + 1 + 2 * old_floats, t + end);
        // The block grows by four bytes for each added float: from 5 to 70 that is 65 * 4 = 260
        // bytes.
        template_[tmpl::kSize] = static_cast<int16_t>(info.size + 4 * (kFloats - old_floats));
        floats_.assign(kFloats, FloatLimitRecord{-1000.0f, 1000.0f, nullptr, nullptr, 1});
        // The limit records of the float configuration values follow those of the parameters in
        // one array, so they have to be moved behind the 70 new ones.
        floats_.insert(floats_.end(), r.limits.floats + old_floats,
                       r.limits.floats + old_floats + r.float_configs);
        // The row is redirected last: the old template and limits are read until here, and a
        // vector that still grew could move its storage and leave these pointers dangling.
        r.block_template = template_.data();
        r.limits.floats = floats_.data();
        r.float_params = kFloats;
        build_ = n03;
        build_.rows = rows_.data();
    }
    // Selects the N03 catalogue again before the arrays die, since the widened build points into
    // this object. The test declares its runtime after this object, so the runtime is destroyed
    // first.
    ~WideBuild() { select_build(catalogue_ZB84N03()); }
    const BuildData& build() const { return build_; }

private:
    std::array<CatalogueRow, 256> rows_{};
    std::vector<int16_t> template_;
    std::vector<FloatLimitRecord> floats_;
    BuildData build_{};
};

TEST(WideType, GroupWriteBeyondTheSaveBuffersIsRefusedAndSingleWritesWork) {
    WideBuild wide;
    DeviceRuntime rt(wide.build());
    // Only made in memory: the engineering store keeps at most 60 values a group.
    ASSERT_EQ(create_block_instance(3, kBlock), 0);
    // Filled in by hand: block number at byte 0, code at byte 2, float count at byte 5 and the
    // values from byte 8, so the last of the 70 floats ends at byte 288.
    ParameterWriteMessage m;
    m.put<int16_t>(0, kBlock);
    m.put<int16_t>(2, kCodeAllParams);
    m.bytes[4] = 1;
    m.bytes[5] = WideBuild::kFloats;
    for (int i = 0; i < WideBuild::kFloats; ++i) {
        m.put<float>(8 + 4 * i, 5.0f);
    }
    int16_t bad = -1;
    EXPECT_EQ(rt.write(m, &bad), kWriteUnknownCode);
    EXPECT_EQ(bad, 0);
    for (int n = 1; n <= WideBuild::kFloats; ++n) {
        ASSERT_EQ(rt.unit(kBlock).fp_pending(n), 0.0f) << n;
    }
    // Offset 69 is the seventieth parameter, since codes count from 0 and fp() from 1. The runtime
    // has not been started, so the value is live without a calc.
    EXPECT_EQ(rt.write(ParameterWriteMessage::single_float(kBlock, kCodeFloatParam + 69, 7.0f)), kWriteOk);
    EXPECT_EQ(rt.unit(kBlock).fp(70), 7.0f);
}

// Limit checks with records built here.
int16_t choices_0_and_3_next(int16_t, int16_t v) { return v < 0 ? 0 : v < 3 ? 3 : v == 3 ? 3 : 0; }
// Together with the function above it describes the set {0, 3}: 0 is its own predecessor and 3 its
// own successor. A value outside the set, such as 1 or 5, is returned by neither.
int16_t choices_0_and_3_prev(int16_t, int16_t v) { return v == 3 ? 0 : 0; }
int16_t min_callback_100(int16_t) { return 100; }

TEST(Limits, ShortRecords) {
    const ShortLimitRecord enumerated{kEnumerated, kEnumerated, nullptr, nullptr, &choices_0_and_3_prev,
                                      &choices_0_and_3_next};
    for (int v : {0, 3}) {
        EXPECT_EQ(check_short_limits(static_cast<int16_t>(v), &enumerated, 100), 1) << v;
    }
    for (int v : {1, 2, 5, -1}) {
        EXPECT_EQ(check_short_limits(static_cast<int16_t>(v), &enumerated, 100), 0) << v;
    }
    // The callback's minimum of 100 lies above the fixed maximum of 50, so 10 is refused because
    // of the callback, while the off value still passes. The exemption comes from the record's own
    // minimum being kOffValue; the next record has the same callback but starts at 0 and refuses
    // it.
    const ShortLimitRecord off{kOffValue, 50, &min_callback_100, nullptr, nullptr, nullptr};
    EXPECT_EQ(check_short_limits(kOffValue, &off, 100), 1) << "off passes whatever the callback says";
    EXPECT_EQ(check_short_limits(10, &off, 100), 0) << "below the callback's minimum";
    const ShortLimitRecord plain{0, 50, &min_callback_100, nullptr, nullptr, nullptr};
    EXPECT_EQ(check_short_limits(kOffValue, &plain, 100), 0);
    const ShortLimitRecord broken{kEnumerated, kEnumerated, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(check_short_limits(0, &broken, 100), 0) << "an enumeration without callbacks allows nothing";
}

TEST(Limits, FloatRecords) {
    const FloatLimitRecord off{kOffFloat, 100.0f, nullptr, nullptr, 1};
    const FloatLimitRecord plain{-29999.0f, 100.0f, nullptr, nullptr, 1};
    EXPECT_EQ(check_float_limits(-32000.0f, &off, 100), 1);
    EXPECT_EQ(check_float_limits(-31999.0f, &off, 100), 1) << "inside the range that starts at -32000";
    EXPECT_EQ(check_float_limits(-32000.0f, &plain, 100), 0);
    EXPECT_EQ(check_float_limits(100.5f, &plain, 100), 0);
    // NaN compares false with both bounds, so a check that merely looks for "below" or "above"
    // would let it through.
    EXPECT_EQ(check_float_limits(std::numeric_limits<float>::quiet_NaN(), &off, 100), 0);
    EXPECT_EQ(check_float_limits(std::numeric_limits<float>::infinity(), &plain, 100), 0);
}

// ---- The older lines ----

using BuildFn = const BuildData& (*)();

// Instances fit the device's numbering: 450 blocks in F and X09..X05, 250 (one byte) below.
TEST(OlderLines, BlockNumbersStopAtTheDevicesLast) {
    struct Case {
        BuildFn build;
        int number;
        uint8_t result;
    };
    const Case cases[] = {{catalogue_ZB84F02, 450, 0},   {catalogue_ZB84F02, 451, kSlotNotFree},
                          {catalogue_ZB84X05, 451, kSlotNotFree}, {catalogue_ZB84X04, 250, 0},
                          {catalogue_ZB84X04, 251, kSlotNotFree}, {catalogue_ZB84X01, 251, kSlotNotFree},
                          {catalogue_ZB84N03, 1950, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build().name << " " << c.number);
        // The runtime comes first because create_block_instance() takes no build: the last
        // permitted number follows from the one the runtime was made with.
        DeviceRuntime rt(c.build());
        EXPECT_EQ(create_block_instance(3, c.number), c.result);
    }
}

// X04..X01 keep one copy: a parameter written online is in use at once and still marked for
// the calc to store; configuration goes live at once too. X05 and the newer line wait.
TEST(OlderLines, OldestBuildsWriteTheLiveValueAtOnce) {
    constexpr int kAdsu = 3, kTimer = 67, kAdsuBlock = 200, kTimerBlock = 201;
    struct Case {
        BuildFn build;
        bool at_once;
    };
    // Both kinds of build end alike: 2.5 and then 3 are written, the calc leaves 3 live, and the
    // two writes share one retained write. They differ before the calc, where a waiting build
    // still shows the default 1.
    for (const Case& c : {Case{catalogue_ZB84X04, true}, Case{catalogue_ZB84X01, true},
                          Case{catalogue_ZB84X05, false}, Case{catalogue_ZB84N03, false}}) {
        SCOPED_TRACE(c.build().name);
        DeviceRuntime rt(c.build());
        ASSERT_EQ(rt.load({{kAdsu, kAdsuBlock, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}},
                           {kTimer, kTimerBlock, 1, kAdsuBlock, {}, {{0, 0}}}}),
                  "");
        ASSERT_TRUE(rt.start());
        rt.drain_nv_writes();
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kAdsuBlock, 1000, 2.5f)), 0);
        EXPECT_EQ(rt.unit(kAdsuBlock).fp(1), c.at_once ? 2.5f : 1.0f);
        EXPECT_EQ(state().device.param_pending[kAdsuBlock], 1);
        ASSERT_EQ(rt.write(ParameterWriteMessage::group(kAdsuBlock, 4000, {}, {3, 1, 1, 1, 0})), 0);
        EXPECT_EQ(rt.unit(kAdsuBlock).fp(1), c.at_once ? 3.0f : 1.0f) << "the group write";
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kTimerBlock, 3001, 2)), 0);
        EXPECT_EQ(rt.unit(kTimerBlock).sc(2), c.at_once ? 2 : 0) << "configuration";
        EXPECT_EQ(rt.unit(kTimerBlock).sc_pending(2), 2);
        rt.calc(kAdsuBlock);
        EXPECT_EQ(rt.unit(kAdsuBlock).fp(1), 3.0f);
        EXPECT_EQ(state().device.param_pending[kAdsuBlock], 0);
        EXPECT_EQ(rt.drain_nv_writes(), 1) << "stored as retained values";
    }
}

// The trigonometric unit's write in X04..X01: the mode is in use at once; online the block is
// also marked, and its calc stores the mode's one byte.
TEST(OlderLines, TrigonometricModeWriteIsLiveAtOnceAndStoredOnline) {
    // This kBlock hides the outer one, whose 300 is beyond the 250 blocks this build can number.
    constexpr int kSin = 80, kBlock = 200;
    DeviceRuntime rt(catalogue_ZB84X04());
    ASSERT_EQ(rt.load({{kSin, kBlock, 1, 0, {{0, 0}}, {}}}), "");
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kBlock, 1250, 1)), 0);
    EXPECT_EQ(rt.unit(kBlock).sp(1), 1) << "offline";
    EXPECT_EQ(state().device.short_param_pending[kBlock], 0);
    ASSERT_TRUE(rt.start());
    rt.drain_nv_writes();
    ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kBlock, 1250, 0)), 0);
    EXPECT_EQ(rt.unit(kBlock).sp(1), 0) << "online";
    EXPECT_EQ(state().device.short_param_pending[kBlock], 1);
    // The mode to be stored is 0, which the byte might hold already. With 0xEE planted there, a 0
    // afterwards must come from the calc's write.
    state().store_image[state().instances[kBlock].stored + 17] = 0xEE; // where the calc's byte goes
    rt.calc(kBlock);
    EXPECT_EQ(state().device.short_param_pending[kBlock], 0);
    ASSERT_EQ(rt.drain_nv_writes(), 1);
    EXPECT_EQ(rt.nv_memory()[state().instances[kBlock].stored + 17], 0);
}

// The X04..X01 interfaces deliver {u8 block, i16 code, values}: a single short value at
// byte 3, a block write's values at byte 7. The other builds deliver the entries' own form.
TEST(OlderLines, OldestBuildsTakeTheOneByteBlockNumber) {
    constexpr int kAdsu = 3, kSin = 80;
    DeviceRuntime rt(catalogue_ZB84X04());
    ASSERT_EQ(rt.load({{kAdsu, 200, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}}, {kSin, 201, 1, 200, {{0, 0}}, {}}}),
              "");
    // The code is sent low byte first: 0xE2, 0x04 is 0x04E2 = 1250, the first short parameter. In
    // the group below, 0xA0, 0x0F is 0x0FA0 = 4000.
    std::vector<uint8_t> single = {201, 0xE2, 0x04, 1, 0};
    EXPECT_EQ(rt.write_delivered(single), 0);
    EXPECT_EQ(rt.unit(201).sp(1), 1);

    std::vector<uint8_t> group = {200, 0xA0, 0x0F, 1, 5, 0, 0};
    for (float f : {4.0f, 1.0f, 1.0f, 1.0f, 0.0f}) {
        const auto* b = reinterpret_cast<const uint8_t*>(&f);
        group.insert(group.end(), b, b + 4);
    }
    EXPECT_EQ(rt.write_delivered(group), 0);
    EXPECT_EQ(rt.unit(200).fp(1), 4.0f);
    // 4.0 is 0x40800000 with its highest byte last, so replacing 0x40 by 0x7F gives 0x7F800000,
    // which is infinity.
    group[7 + 3] = 0x7F; // 4.0 becomes far above ADSU's limit: the bad position is the first value
    int16_t bad = 0;
    EXPECT_EQ(rt.write_delivered(group, &bad), kWriteOutOfLimits);
    EXPECT_EQ(bad, 1);

    DeviceRuntime n03;
    ASSERT_EQ(n03.load({{kSin, 201, 1, 0, {{0, 0}}, {}}}), "");
    // Here the block number takes two bytes, which moves the code to byte 2 and the value to byte
    // 4.
    std::vector<uint8_t> wide = {201, 0, 0xE2, 0x04, 1, 0};
    EXPECT_EQ(n03.write_delivered(wide), 0);
    EXPECT_EQ(n03.unit(201).sp(1), 1);
}

} // namespace
} // namespace zm::device
