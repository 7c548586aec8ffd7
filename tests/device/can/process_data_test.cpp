// CSEND on one device and CRCV on another, over the in-process bus.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/device/can/can_bench.h"

namespace zm::device {
namespace {

constexpr int kSend = 21;    // CSEND: PDO 1 on 0x180 + own id
constexpr int kReceive = 22; // CRCV of the same identifiers
constexpr int kSenderId = 5;
constexpr int kReceiverId = 6;

class ProcessData : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<BlockEntry> a;
        BlockEntry send{57, kSend, 1, 0, {}, {}};
        for (int k = 0; k < 9; ++k) {
            a.push_back(analog_source(100 + k));
            send.analog.push_back({static_cast<int16_t>(100 + k), 1});
        }
        for (int k = 0; k < 16; ++k) {
            a.push_back(digital_source(150 + k));
            send.digital.push_back({static_cast<int16_t>(150 + k), 1});
        }
        a.push_back(send);
        ASSERT_EQ(sender.load_and_start(a), "");
        ASSERT_EQ(
            receiver.load_and_start({BlockEntry{56, kReceive, 1, 0, {}, {}}}, {{kReceive, {kSenderId}}}), "");
    }
    void cycle(bool sender_calcs = true) {
        sender.cycle(sender_calcs ? std::vector<int>{kSend} : std::vector<int>{});
        receiver.cycle({kReceive});
    }
    void set_x(int k, float v) { sender.set_aout(100 + k - 1, 1, v); }
    float y(int k) { return receiver.aout(kReceive, k); }
    int16_t valid() { return receiver.dout(kReceive, 2); }
    int frames(uint32_t id) {
        int n = 0;
        for (const CanFrame& f : bus.trace()) {
            n += f.id == id ? 1 : 0;
        }
        return n;
    }

    InProcessBus bus;
    CanDevice sender{bus, kSenderId};
    CanDevice receiver{bus, kReceiverId};
};

TEST_F(ProcessData, ValuesAndDigitalInputsArriveAndSmallChangesStayWithTheSender) {
    // Each differs from 0 by delta or more, so the first even cycle places it.
    const float x[9] = {1.5f, -2.25f, 1000.0f, 0.125f, -1e6f, 30.0f, 7.0f, 8.5f, -9.0f};
    for (int k = 1; k <= 9; ++k) {
        set_x(k, x[k - 1]);
    }
    const int pattern = 0xA53C; // di n = bit n-1
    for (int n = 1; n <= 16; ++n) {
        sender.set_dout(150 + n - 1, 1, static_cast<int16_t>((pattern >> (n - 1)) & 1));
    }
    for (int i = 0; i < 8; ++i) {
        cycle();
    }
    EXPECT_EQ(receiver.dout(kReceive, 1), 0) << "id-err";
    EXPECT_EQ(valid(), 1);
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(y(k), x[k - 1]) << "Y " << k;
    }
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(receiver.dout(kReceive, 2 + n), (pattern >> (n - 1)) & 1) << "do " << n;
    }

    // delta is 0.1: a change below it is not sent, one of delta or more is.
    const int before = frames(0x2D4 + kSenderId); // PDO 2 carries X 2 and X 3
    set_x(2, x[1] + 0.05f);
    for (int i = 0; i < 6; ++i) {
        cycle();
    }
    EXPECT_EQ(y(2), x[1]);
    EXPECT_EQ(frames(0x2D4 + kSenderId), before) << "nothing was sent";
    set_x(2, x[1] + 0.125f);
    for (int i = 0; i < 6; ++i) {
        cycle();
    }
    EXPECT_EQ(y(2), x[1] + 0.125f);
    EXPECT_EQ(frames(0x2D4 + kSenderId), before + 1);
}

TEST_F(ProcessData, TheLifeCounterKeepsAQuietSenderValidAndItsSilenceEndsIt) {
    set_x(1, 4.0f);
    for (int i = 0; i < 10; ++i) {
        cycle();
    }
    ASSERT_EQ(valid(), 1);
    const int pdo1 = frames(0x180 + kSenderId);
    for (int i = 0; i < 200; ++i) {
        cycle();
        ASSERT_EQ(valid(), 1) << "cycle " << i;
    }
    // One life-counter step every 20 cycles without a change.
    EXPECT_EQ(frames(0x180 + kSenderId) - pdo1, 10);

    // The sender's calc stops: its node still answers, but nothing changes any more.
    int valid_cycles = 0;
    for (int i = 0; i < 30; ++i) {
        cycle(false);
        valid_cycles += valid();
    }
    EXPECT_EQ(valid(), 0);
    EXPECT_GE(valid_cycles, 1);
    EXPECT_LE(valid_cycles, 21);
}

TEST(ProcessDataStates, ReceiverStopsOnItsOwnIdAndReportsASilentSender) {
    InProcessBus bus;
    CanDevice own{bus, 3};
    ASSERT_EQ(own.load_and_start({BlockEntry{56, kReceive, 1, 0, {}, {}}}, {{kReceive, {3}}}), "");
    own.cycle({kReceive});
    EXPECT_EQ(own.dout(kReceive, 1), 1) << "own node id";

    CanDevice lonely{bus, 4};
    ASSERT_EQ(lonely.load_and_start({BlockEntry{56, kReceive, 1, 0, {}, {}}}, {{kReceive, {9}}}), "");
    int cycles = 0;
    while (lonely.dout(kReceive, 1) == 0 && cycles < 40) {
        lonely.cycle({kReceive});
        ++cycles;
    }
    EXPECT_EQ(cycles, 22) << "more than 21 cycles without an answer";
    EXPECT_EQ(lonely.dout(kReceive, 2), 0);
}

} // namespace
} // namespace zm::device
