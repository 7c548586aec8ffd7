// VALARM through the device runtime: blocks 41 and 44 with their alarm inputs fed from
// words the test sets, calculated in block order, 44 being the master.
#include <gtest/gtest.h>

#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/valarm.h"
#include "device/device_runtime.h"

namespace zm::blockserver::display {
namespace {

// Both blocks are loaded with no input connected, then their digital inputs are pointed at pool
// words that the tests write directly.
struct ValarmBench {
    device::DeviceRuntime rt;
    static constexpr uint32_t kInputs = kDataPoolWords - 64; // 8 words per block, free pool end

    ValarmBench() { load(rt); }
    // Static and given its runtime, so that the two-device test can load a runtime it does not get
    // from a ValarmBench. The blocks must be loaded before their input pointers can be looked up.
    static void load(device::DeviceRuntime& rt) {
        const std::vector<device::InputSource> analog(1), digital(10); // none connected
        EXPECT_EQ(rt.load({{kTypeValarm, 41, 1, 0, analog, digital}, {kTypeValarm, 44, 1, 0, analog, digital}}), "");
        for (int b : {41, 44}) {
            for (int n = 1; n <= 10; ++n) {
                uint32_t word = 0;
                // The call yields the pool index of the word that holds the input's pointer.
                // Storing input_word() there makes the block read the test's word from then on.
                EXPECT_EQ(digital_input_ptr(b, n, &word), 1);
                set_pool_u32(word, input_word(b, n));
            }
        }
        rt.start();
    }
    // Inputs 1 to 10 of block 41 lie at kInputs + 1 to + 10, those of block 44 at + 17 to + 26, so
    // the two ranges do not overlap and stay inside the 64 words.
    static uint32_t input_word(int block, int n) { return kInputs + (block == 41 ? 0 : 16) + n; }
    // Alarm input a1..a8 of a block.
    static void set(int block, int alarm, int16_t v) { state().data_pool[input_word(block, 2 + alarm)] = v; }
    // valarm_calc() takes no argument and works on current_instance, which must be set before each
    // call. Block 41 comes first, so the master 44 sees its alarms of the same cycle.
    static void cycle() {
        for (int b : {41, 44}) {
            state().device.current_instance = static_cast<int16_t>(b);
            zm::blocks::valarm_calc();
        }
    }
    int16_t out(int block, int alarm) { return rt.unit(block).dout(alarm); }
};

TEST(Valarm, QuitAlarmStaysUntilAcknowledgedAndNumbersCloseUp) {
    ValarmBench v;
    ValarmRecord* r41 = valarm_record(41);
    ValarmRecord* r44 = valarm_record(44);
    ASSERT_NE(r41, nullptr);
    ASSERT_NE(r44, nullptr);
    EXPECT_EQ(r41->master, 44);
    EXPECT_EQ(r41->head.type, kTypeValarm);
    EXPECT_EQ(std::string(r41->head.title, 6), "VALARM");
    // page_record is the record's offset from the start of the pool, counted in 16-bit words and
    // not in bytes.
    EXPECT_EQ(state().instances[41].page_record,
              static_cast<uint32_t>(reinterpret_cast<int16_t*>(r41) - state().data_pool.data()));
    EXPECT_EQ(v.rt.unit(44).aout(1), 44.0f);

    v.set(44, 3, 1); // raised first, in the master
    v.cycle();
    v.set(41, 1, 1);
    v.cycle();
    // The record's arrays count from 0 and the inputs from 1: alarm 3 of block 44 is sequence[2].
    // It was raised a cycle earlier, so it has number 1 and the alarm of block 41 number 2.
    EXPECT_EQ(r44->alarms.sequence[2], 1);
    EXPECT_EQ(r41->alarms.sequence[0], 2);
    EXPECT_EQ(r41->alarms.numbered, 2);
    v.set(44, 3, 0); // gone, not acknowledged: stays numbered, output on
    v.cycle();
    EXPECT_EQ(r44->alarms.state[2], kAlarmGone);
    EXPECT_EQ(v.out(44, 3), 1);
    // This takes the array index, 2 for alarm 3, whereas set() and out() take the alarm number.
    alarm_acknowledge(r44->alarms, 2);
    v.cycle();
    EXPECT_EQ(v.out(44, 3), 0);
    EXPECT_EQ(r41->alarms.sequence[0], 1) << "renumbered by the master";
    EXPECT_EQ(r44->alarms.numbered, 1);
    // The alarm of block 41 is still standing and was never acknowledged.
    EXPECT_TRUE(alarm_counters().unack);
}

// Two devices in one process (the simulator's case): each numbers its own alarms and keeps
// its own display words.
TEST(Valarm, EachDeviceOfAProcessHasItsOwnNumberingAndDisplay) {
    device::OwnedRuntime a(catalogue_ZB84N03()), b(catalogue_ZB84N03());
    auto raise = [](int alarms, int16_t target) {
        // Captured by value, because the returned lambda runs after raise() has returned.
        return [=](device::DeviceRuntime& rt) {
            ValarmBench::load(rt);
            for (int n = 1; n <= alarms; ++n) {
                // One cycle for each alarm, so that they are numbered in the order of n.
                ValarmBench::set(41, n, 1);
                ValarmBench::cycle();
            }
            display_words().call_target = target;
        };
    };
    a.run(raise(2, 41));
    b.run(raise(1, 44));
    // Device a is checked only after b has run, so state shared between the two would show here.
    a.run([](device::DeviceRuntime&) {
        EXPECT_EQ(valarm_record(41)->alarms.sequence[1], 2);
        EXPECT_EQ(alarm_counters().next_number, 3);
        EXPECT_EQ(display_words().call_target, 41);
    });
    b.run([](device::DeviceRuntime&) {
        EXPECT_EQ(valarm_record(41)->alarms.sequence[0], 1);
        EXPECT_EQ(alarm_counters().next_number, 2) << "not counted on from the other device's alarms";
        EXPECT_EQ(display_words().call_target, 44);
    });
}

TEST(Valarm, ParameterWrites) {
    ValarmBench v;
    struct Case {
        int16_t code;
        int16_t value;
        uint8_t want;
    } cases[] = {{3000, 1, 0}, {3007, 2, 108}, {3050, 0, 108}, {4000, 0, 121}, {3100, 0, 105}};
    // Only the first write is accepted with 0; the pending flag checked below is expected after
    // the four refused ones as well.
    for (const Case& c : cases) {
        ParameterWriteMessage m{};
        m.put<int16_t>(0, 44);
        m.put<int16_t>(2, c.code);
        m.put<int16_t>(4, c.value);
        EXPECT_EQ(v.rt.write(m), c.want) << c.code;
    }
    EXPECT_EQ(v.rt.unit(44).sc_pending(1), 1) << "configuration acts at the next init";
}

} // namespace
} // namespace zm::blockserver::display
