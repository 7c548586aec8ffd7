// The device services the block families call: clock arithmetic, CAN registration, the
// serial frame buffers, input sources and the password digest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "blockserver/core/can_registry.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_password.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/input_sources.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/interface_buffers.h"
#include "blockserver/core/server_state.h"

namespace zm::blockserver {
namespace {

// Exercises the device services by calling their functions and comparing the results with worked
// values or with the C and C++ calendar functions. The fixture resets the server state before each
// test, because the CAN tables, the serial frames and the key counters are shared and not passed
// in. Within a test the calls form one sequence: a list is filled before a refusal is checked, and
// a frame must arrive before it can be stepped, read or dropped. Expectations further down
// therefore depend on the calls above them, and moving a call changes what they mean.
class Services : public ::testing::Test {
protected:
    void SetUp() override { reset_state(); }
};

// Every day of the device's years, at a time of day that uses every field: the seconds are
// timegm's and the weekday is the calendar's.
TEST_F(Services, ClockSecondsAndWeekdayForEveryDay) {
    using namespace std::chrono;
    // Counted in the header of the day loop, so it also checks days_in_month, which sets that
    // loop's bound: one wrong month length would shift the total.
    int days = 0;
    for (int year = kFirstYear; year <= kLastYear; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= days_in_month(year, month); ++day, ++days) {
                const ClockFields c{static_cast<int16_t>(year),
                                    static_cast<int16_t>(month),
                                    static_cast<int16_t>(day),
                                    23,
                                    59,
                                    58};
                std::tm tm{};
                // std::tm counts years from 1900 and months from 0, so 2069 becomes 169 and
                // December 11. timegm reads the fields as UTC, which keeps the host's time zone
                // out of the comparison.
                tm.tm_year = year - 1900;
                tm.tm_mon = month - 1;
                tm.tm_mday = day;
                tm.tm_hour = 23;
                tm.tm_min = 59;
                tm.tm_sec = 58;
                // The cast to unsigned keeps dates after January 2038 comparable, where the count
                // passes 31 bits. ASSERT stops at the first wrong day instead of reporting
                // thousands.
                ASSERT_EQ(clock_seconds(c), static_cast<uint32_t>(timegm(&tm)))
                    << year << "-" << month << "-" << day;
                // The weekday comes from the day count of the calendar library. c_encoding numbers
                // Sunday 0 to Saturday 6, and weekday_of has to use the same numbering: 1 January
                // 1970, a Thursday, is 4.
                const weekday w{sys_days{std::chrono::year{year} / month / day}};
                ASSERT_EQ(weekday_of(c), static_cast<int>(w.c_encoding()))
                    << year << "-" << month << "-" << day;
            }
        }
    }
    // 1970 to 2069 is 100 years of 365 days plus 25 leap days, 1972 to 2068, with 2000 among them.
    EXPECT_EQ(days, 36525);
    // The last second is 36525 * 86400 - 1 = 3155759999, which needs the full unsigned 32 bits; a
    // signed count would turn negative.
    EXPECT_GT(clock_seconds(ClockFields{2069, 12, 31, 23, 59, 59}), 0x80000000u) << "beyond 31 bits";
}

TEST_F(Services, YearsAndMonthLengths) {
    struct Case {
        int written, year;
    };
    // Two-digit years pivot at 70: 69 is 2069 and 70 is 1970. Four-digit years pass unchanged
    // inside 1970 to 2069, and both ends are tried with their outside neighbours. Anything else
    // gives -1, including 100, which is neither form.
    for (const Case c : {Case{0, 2000},
                         {69, 2069},
                         {70, 1970},
                         {99, 1999},
                         {100, -1},
                         {1969, -1},
                         {1970, 1970},
                         {2069, 2069},
                         {2070, -1},
                         {-1, -1}}) {
        EXPECT_EQ(full_year(c.written), c.year) << c.written;
        // The two functions must agree: a year is valid exactly when full_year finds one. Zero
        // counts as valid, since it means 2000.
        EXPECT_EQ(year_is_valid(c.written), c.year >= 0) << c.written;
    }
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(days_in_month(2000, 2), 29);
    EXPECT_EQ(days_in_month(2023, 2), 28);
    // A month outside 1 to 12 gives a length of 1, not 0 or an error, so a caller cannot recognise
    // a bad month by a zero length.
    EXPECT_EQ(days_in_month(2023, 0), 1);
    EXPECT_EQ(days_in_month(2023, 13), 1);
}

TEST_F(Services, PasswordRules) {
    EXPECT_EQ(password_digest("Abc"), password_digest("aBC"));
    // The hex escapes end before p and P because those are not hex digits. A following letter from
    // a to f would be taken into the escape and change the string.
    EXPECT_EQ(password_digest("\xE4pfel"), password_digest("\xC4PFEL")) << "the character set's umlauts too";
    EXPECT_NE(password_digest("abc"), password_digest("abd"));
    EXPECT_EQ(password_digest("abc"), password_digest("abc             ")) << "padded to 16";
    // The first 16 characters decide, after case folding: XYZ is cut off, and abcdef equals
    // ABCDEF.
    EXPECT_EQ(password_digest("0123456789abcdefXYZ"), password_digest("0123456789ABCDEF")) << "16 characters";

    PasswordState p;
    // Both fields get values that set_password has to replace, 150 by 10 and 7 by 0, so the checks
    // below cannot pass on leftovers.
    p.allowed_failures = 150;
    p.mode = 7;
    set_password(p, "abc");
    EXPECT_EQ(p.state, kPasswordSet);
    EXPECT_EQ(p.allowed_failures, 10);
    EXPECT_EQ(p.mode, 0);
    EXPECT_EQ(check_password(p, "ABC"), PasswordCheck::match);
    // With one failure allowed, the first two wrong tries return wrong and leave the state armed,
    // and the third returns erase. The erase also clears the state and puts the digest back to
    // that of a fresh PasswordState.
    p.allowed_failures = 1;
    EXPECT_EQ(check_password(p, "x"), PasswordCheck::wrong);
    EXPECT_EQ(check_password(p, "x"), PasswordCheck::wrong);
    EXPECT_EQ(p.state, kPasswordArmed);
    EXPECT_EQ(check_password(p, "x"), PasswordCheck::erase);
    EXPECT_EQ(p.state, kPasswordNone);
    EXPECT_EQ(p.digest, PasswordState().digest);
    set_password(p, "");
    EXPECT_EQ(p.state, kPasswordNone);
}

// One sender per identifier; receivers share the object.
TEST_F(Services, CanObjectRegistration) {
    uint8_t* rx = can_register_receive_object(0x181);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(can_register_receive_object(0x181), rx) << "a second reader gets the same buffer";
    uint8_t* tx = can_register_send_object(0x201);
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(can_register_send_object(0x201), nullptr) << "a second sender is refused";
    EXPECT_NE(can_register_send_object(0x181), nullptr) << "the directions are separate";
    EXPECT_TRUE(can_tables().changed);
    // Registers kCanObjects - 1 further identifiers, which together with 0x181 fill the receive
    // table. The send objects registered above take none of these places.
    for (uint32_t id = 1; id < kCanObjects; ++id) {
        ASSERT_NE(can_register_receive_object(0x300 + id), nullptr) << id;
    }
    EXPECT_EQ(can_register_receive_object(0x400), nullptr) << "the 40th";
    // Lookup has to come before the check for a full table, otherwise a second reader of a known
    // identifier would be refused here.
    EXPECT_EQ(can_register_receive_object(0x181), rx) << "a registered one is still found";
}

// The X07..X05 list of posted write jobs: a kind-4 record per job, refused at 11, and a
// job that ends leaves it.
TEST_F(Services, PostedSdoListHoldsEleven) {
    // Twelve jobs, one more than the list holds. Each has its own node number, because
    // can_sdo_finish picks the job by node.
    std::vector<SdoJob> jobs(12);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].node = static_cast<uint8_t>(i + 1);
        jobs[i].index = static_cast<uint16_t>(0x6200 + i);
        jobs[i].subindex = 2;
        jobs[i].length = 1;
        jobs[i].data[0] = static_cast<uint8_t>(0x10 + i);
    }
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(can_post_sdo(&jobs[static_cast<std::size_t>(i)]), 1) << i;
        EXPECT_EQ(jobs[static_cast<std::size_t>(i)].state, 1) << "busy";
    }
    EXPECT_EQ(can_post_sdo(&jobs[11]), 0) << "11 queued";
    // A reference to the first place in the list, not a copy. Its fields are checked before
    // can_sdo_finish, since the next job's record moves into this place afterwards.
    const SdoPost& first = can_tables().posted[0];
    EXPECT_EQ(first.kind, kCanMessageSdoWrite);
    EXPECT_EQ(first.index, 0x6200);
    EXPECT_EQ(first.subindex, 2);
    EXPECT_EQ(first.length, 1);
    EXPECT_EQ(first.data[0], 0x10);
    // Ending node 1 takes the count from 11 to 10, and that free place is what lets the twelfth
    // job in below.
    can_sdo_finish(1, kSdoDone);
    EXPECT_EQ(can_tables().posted_count, 10);
    EXPECT_EQ(can_tables().posted[0].node, 2) << "the list closes up";
    EXPECT_EQ(can_post_sdo(&jobs[11]), 1);
}

TEST_F(Services, SdoJobsAndTheMailbox) {
    // Eleven jobs fill the pending list, the twelfth is refused and later sent, and the thirteenth
    // meets the busy mailbox.
    std::vector<SdoJob> jobs(13);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].node = static_cast<uint8_t>(i + 1);
        jobs[i].index = 0x2000;
    }
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(can_register_sdo(&jobs[static_cast<std::size_t>(i)]), 1) << i;
        EXPECT_EQ(jobs[static_cast<std::size_t>(i)].state, 1);
    }
    EXPECT_EQ(can_register_sdo(&jobs[11]), 0) << "the 12th pending job";
    EXPECT_EQ(can_send_sdo(&jobs[11]), 0);
    // The argument is the node, so this ends jobs[0]: its state returns to 0 and a pending place
    // becomes free for the send below.
    can_sdo_done(1);
    EXPECT_EQ(jobs[0].state, 0);

    jobs[11].data.fill(0x5A);
    ASSERT_EQ(can_send_sdo(&jobs[11]), 1);
    // A copy on purpose: the refused send below is compared with this snapshot, and a reference
    // would compare the mailbox with itself.
    const CanMailbox first = can_tables().mailbox;
    EXPECT_TRUE(first.busy);
    EXPECT_EQ(first.bytes[0], kCanMessageSdo);
    EXPECT_EQ(first.bytes[6], 0x5A);
    // Frees the pending place of jobs[11] but not the mailbox. The refusal that follows can then
    // come from the mailbox alone and not from a full list.
    can_sdo_done(12);
    jobs[12].data.fill(0x11);
    EXPECT_EQ(can_send_sdo(&jobs[12]), 0) << "the mailbox is busy";
    EXPECT_EQ(can_tables().mailbox.bytes, first.bytes) << "a busy mailbox is not overwritten";
    EXPECT_EQ(can_tables().mailbox.length, first.length);
    EXPECT_EQ(jobs[12].state, 0);
    // Reporting the mailbox as sent is a separate event from a job being done, and it is what
    // allows the next send.
    can_mailbox_sent();
    EXPECT_EQ(can_send_sdo(&jobs[12]), 1);
}

TEST_F(Services, SerialFrames) {
    const uint8_t reply[3] = {1, 2, 3};
    EXPECT_EQ(queue_reply_frame(reply, 3), 2) << "the interface is not enabled";
    state().serial.status = 1;
    // The bad lengths 257 and -1 must leave no reply pending. If they did, the valid call after
    // them would return 2, as the repeated one does.
    EXPECT_EQ(queue_reply_frame(reply, 257), 3);
    EXPECT_EQ(queue_reply_frame(reply, -1), 3);
    EXPECT_EQ(queue_reply_frame(reply, 3), 3);
    EXPECT_EQ(queue_reply_frame(reply, 3), 2) << "a reply is pending";

    // Reads never pass the frame that arrived nor the caller's buffer.
    std::vector<uint8_t> frame(300, 0x33);
    // 300 bytes arrive and are cut to kFrameBytes. The reads continue where the last one stopped:
    // 100, 100 and 56 make 256, then 0.
    serial_frame_received(frame.data(), static_cast<int>(frame.size()), 0);
    EXPECT_EQ(serial_frames().received_length, kFrameBytes);
    uint8_t buffer[100] = {};
    uint16_t errors = 0xFFFF;
    EXPECT_EQ(take_received_frame(buffer, 100, &errors), 100);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(take_received_frame(buffer, 100, &errors), 100);
    EXPECT_EQ(take_received_frame(buffer, 100, &errors), 56);
    EXPECT_EQ(take_received_frame(buffer, 100, &errors), 0) << "emptied once read to its end";
    serial_frame_received(frame.data(), 4, 0x08);
    // A negative buffer size copies nothing, yet the error bits of the frame are still handed
    // over.
    EXPECT_EQ(take_received_frame(buffer, -5, &errors), 0);
    EXPECT_EQ(errors, 0x08);
    EXPECT_EQ(serial_frames().receive_errors, 1);
}

// A short request frame: the reply carries what arrived and zeros, never bytes of an
// earlier, longer frame.
TEST_F(Services, EngineeringRequestReadsOnlyWhatArrived) {
    SerialFrames& f = state().serial;
    f.status = 0x80; // enabled; reading a frame clears only the low seven bits
    // Three words that a request must start with. They arrive low byte first, so 0x1234 is 0x34,
    // 0x12 in the frame below.
    f.request_words = {0x1234, 0x5678, 0x9ABC};
    f.sent_records[0].fill(0xAA);
    f.sent_records[1].fill(0xBB);
    std::vector<uint8_t> frame(200, 0xEE); // an earlier, long frame
    serial_frame_received(frame.data(), 200, 0);
    uint8_t taken[200];
    // Reads the long frame to its end before the short one arrives. Its 0xEE bytes are what a
    // reply built from stale data would show.
    take_received_frame(taken, 200, nullptr);
    // Six bytes of matching words, four zeros, then the record data from offset 10. With 13 bytes
    // arrived, the first record gets 1, 2, 3 and zeros from its fourth byte on.
    frame = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0, 0, 0, 0, 1, 2, 3};
    serial_frame_received(frame.data(), static_cast<int>(frame.size()), 0);
    f.frame_status = 9;
    ASSERT_EQ(serial_engineering_request(), 1);
    EXPECT_EQ(f.reply_length, kRequestReplyBytes);
    EXPECT_EQ(f.received_records[0][0], 1);
    EXPECT_EQ(f.received_records[0][2], 3);
    EXPECT_EQ(f.received_records[0][3], 0) << "not from the earlier frame";
    EXPECT_EQ(f.received_records[1][0], 0);
    EXPECT_EQ(f.reply[0], 0xAA);
    EXPECT_EQ(f.reply[26], 0xBB);
    EXPECT_EQ(f.reply[52], 0) << "beyond the records: the frame's bytes, none arrived";
    EXPECT_EQ(f.reply[56], 9) << "the frame status";

    // Turns the first word into 0x1235. One differing word is enough for the frame to be counted
    // as foreign and go unanswered.
    frame[0] = 0x35;
    serial_frame_received(frame.data(), static_cast<int>(frame.size()), 0);
    EXPECT_EQ(serial_engineering_request(), 0);
    EXPECT_EQ(f.foreign_frames, 1);
}

TEST_F(Services, FrameAddresses) {
    set_device_setting(kSettingAddress, 7);
    struct Case {
        std::vector<uint8_t> frame;
        bool ours;
    };
    // Under this protocol address 7 is sent as the two digits '0' and '7' behind two bytes of 4.
    // The user data then starts at index 4, which is what check_frame_address reports through
    // first.
    const Case iso[] = {
        {{4, 4, '0', '7', 'A', 'B'}, true},    {{4, 4, '0', '8', 'A', 'B'}, false},
        {{4, '0', '7', 'A', 'B'}, false}, // five bytes
        {{5, '0', '7', 'A', 'B', 'C'}, false}, {{4, 4, 4, 4, 4, 4}, false},
    };
    for (const Case& c : iso) {
        int first = -1;
        EXPECT_EQ(check_frame_address(c.frame.data(), static_cast<int>(c.frame.size()), &first), c.ours);
        if (c.ours) {
            EXPECT_EQ(first, 4);
        }
    }
    set_device_setting(kSettingProtocol, kProtocolModbus);
    select_serial_protocol();
    const std::vector<uint8_t> modbus = {7, 3, 0, 0, 0, 1, 0, 0};
    // Eight bytes starting with the device address pass; seven bytes, or a first byte of 8, do
    // not. A caller that does not need the start position may pass null.
    EXPECT_TRUE(check_frame_address(modbus.data(), 8, nullptr));
    EXPECT_FALSE(check_frame_address(modbus.data(), 7, nullptr));
    const std::vector<uint8_t> other = {8, 3, 0, 0, 0, 1, 0, 0};
    EXPECT_FALSE(check_frame_address(other.data(), 8, nullptr));
}

// The receive steps over the address check: a frame for the device waits for its reader
// behind the address, a foreign one is dropped; state 2 of the device makes every frame
// foreign; the Modbus steps run only under Modbus.
TEST_F(Services, ReceiveSteps) {
    SerialFrames& f = state().serial;
    set_device_setting(kSettingAddress, 7);
    serial_set_ready();
    EXPECT_EQ(serial_receive(), 0) << "nothing arrived";
    const std::vector<uint8_t> ours = {4, 4, '0', '7', 'A', 'B'};
    serial_frame_received(ours.data(), static_cast<int>(ours.size()), 0);
    // A frame takes two steps: the first call notices it and returns 1, the second checks the
    // address and returns 2 if it is for the device. Reading it then leads to 3.
    EXPECT_EQ(serial_receive(), 1);
    EXPECT_EQ(serial_receive(), 2);
    EXPECT_EQ(f.frames_for_device, 1);
    uint8_t buffer[8] = {};
    ASSERT_EQ(take_received_frame(buffer, 8, nullptr), 2);
    EXPECT_EQ(buffer[0], 'A') << "the reader starts behind the address";
    EXPECT_EQ(serial_receive(), 3);
    const uint8_t reply[2] = {1, 2};
    // In SerialFrames the value 2 also comes back for a refused reply, so the pending bit is
    // checked separately below.
    ASSERT_EQ(queue_reply_frame(reply, 2), 2);
    ASSERT_NE(f.status & kReplyPending, 0) << "the interface stays enabled after a read";
    EXPECT_EQ(serial_receive(), 3) << "until the reply has gone out";
    serial_reply_sent();
    EXPECT_EQ(serial_receive(), 0);

    const std::vector<uint8_t> foreign = {4, 4, '0', '8', 'A', 'B'};
    serial_frame_received(foreign.data(), static_cast<int>(foreign.size()), 0);
    // The first step's result is dropped; the address is judged in the second, which returns to 0
    // for a foreign frame.
    serial_receive();
    EXPECT_EQ(serial_receive(), 0);
    EXPECT_EQ(f.received_length, 0) << "dropped";
    EXPECT_EQ(f.foreign_frames, 1);
    serial_frame_received(ours.data(), static_cast<int>(ours.size()), 0x02);
    serial_receive();
    EXPECT_EQ(serial_receive(), 0) << "a receive error makes the frame foreign";
    EXPECT_EQ(f.receive_errors, 1);
    serial_set_state_2();
    serial_frame_received(ours.data(), static_cast<int>(ours.size()), 0);
    serial_receive();
    EXPECT_EQ(serial_receive(), 0);
    EXPECT_EQ(f.frames_for_device, 1);

    // Modbus: the frame is addressed by its first byte and read from its start.
    serial_set_ready();
    serial_frame_received(ours.data(), static_cast<int>(ours.size()), 0);
    EXPECT_EQ(serial_receive_protocol3(), 0) << "ISO 1745 is in use";
    set_device_setting(kSettingProtocol, kProtocolModbus);
    select_serial_protocol();
    const std::vector<uint8_t> modbus = {7, 3, 0, 0, 0, 1, 0x84, 0x0A};
    serial_frame_received(modbus.data(), static_cast<int>(modbus.size()), 0);
    EXPECT_EQ(serial_receive_protocol3(), 1);
    EXPECT_EQ(serial_receive_protocol3(), 2);
    EXPECT_EQ(f.read_position, 0);
    serial_reset_protocol3();
    EXPECT_EQ(f.receive_state, 0);
    EXPECT_EQ(f.received_length, 0);
}

// Hold counters rise to 255 while a key is held; idle calls lower them by 3, never below 0,
// and are counted up to 65000.
TEST_F(Services, FrontKeys) {
    for (int i = 0; i < 300; ++i) {
        front_keys(0x01);
    }
    // Bits 1 and 4 raise those counters to 1, while key 0 stays at 255: a call with any valid key
    // held does not lower the others. The idle call after it gives 255 - 3 = 252 and stops the two
    // at 0.
    front_keys(0x12); // keys 1 and 4
    front_keys(0x20); // no key of the five: idle
    const FrontKeys& k = front_key_state();
    EXPECT_EQ(k.hold[0], 252);
    EXPECT_EQ(k.hold[1], 0) << "1 - 3 stops at 0";
    EXPECT_EQ(k.hold[4], 0);
    EXPECT_EQ(k.idle_calls, 1);
    front_key_held(5); // no such key
    // 84 idle calls bring 252 down to 0. The idle count would reach 1 + 70000 but stops at 65000.
    for (int i = 0; i < 70000; ++i) {
        front_keys_idle();
    }
    EXPECT_EQ(k.hold[0], 0);
    EXPECT_EQ(k.idle_calls, 65000);
}

// ABSV 200 reads ALLP 100 (an alarm block), ABSV 300 reads ABSV 200, ABSV 400 is open.
TEST_F(Services, InputSources) {
    // Pairs of block type and number, 40 for ALLP and 1 for ABSV. Spelling out std::pair in the
    // first entry lets the compiler deduce the list type for the plain braces after it.
    for (auto [type, number] : {std::pair{40, 100}, {1, 200}, {1, 300}, {1, 400}}) {
        ASSERT_EQ(create_block_instance(type, number), 0) << number;
    }
    ASSERT_TRUE(set_wiring(100, 1, 0, {{0, 0}}, {}));
    ASSERT_TRUE(set_wiring(200, 1, 100, {{100, 1}}, {}));
    ASSERT_TRUE(set_wiring(300, 1, 200, {{200, 1}}, {}));
    // Started at -1 so that the zeros written for an open input can be told from variables left
    // alone.
    int16_t source = -1;
    int16_t output = -1;
    EXPECT_EQ(input_source(200, 1, &source, &output), 40);
    EXPECT_EQ(source, 100);
    EXPECT_EQ(output, 1);
    EXPECT_EQ(input_source(300, 1, &source, &output), 1);
    EXPECT_EQ(input_source(400, 1, &source, &output), 0);
    EXPECT_EQ(source, 0);
    EXPECT_EQ(input_source(200, 2, &source, &output), 0) << "ABSV has one input";
    EXPECT_EQ(output, 0);

    // These receive positions in the pool, not the limits themselves; pool_float reads the value
    // there. Starting at 1 makes the clearing to 0 visible when the source is no alarm block.
    uint32_t max = 1;
    uint32_t min = 1;
    ASSERT_EQ(input_from_type(200, 1, &max, &min), 1);
    EXPECT_EQ(pool_float(max), 9999.0f) << "H 1";
    EXPECT_EQ(pool_float(min), -9999.0f) << "L 1";
    EXPECT_EQ(input_from_type(300, 1, &max, &min), 0) << "not an alarm block";
    EXPECT_EQ(max, 0u);
    uint32_t select = 0;
    // Comes last because it changes block 100 in place: after the word is set to 1, the lookup on
    // 200 that succeeded above returns 0.
    ASSERT_EQ(short_config_ptr(100, 1, &select), 1);
    pool_word(select) = 1;
    EXPECT_EQ(input_from_type(200, 1, &max, &min), 0) << "the alarm block watches something else";
}

TEST_F(Services, FloatFromBigEndianBytes) {
    uint8_t bytes[4] = {0x3F, 0x80, 0x00, 0x00};
    float f = 0;
    float_from_be_bytes(&f, bytes);
    EXPECT_EQ(f, 1.0f);
    // In place.
    float g;
    // Copies the bytes unswapped, so source and destination are the same memory in the next call.
    // The function has to read all four bytes before it writes; storing the last byte over the
    // first would lose 0x3F.
    std::memcpy(&g, bytes, 4);
    float_from_be_bytes(&g, reinterpret_cast<const uint8_t*>(&g));
    EXPECT_EQ(g, 1.0f);
}

} // namespace
} // namespace zm::blockserver
