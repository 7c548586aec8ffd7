// Every service export against the fake device: the request text it sends and what it
// makes of the answer. Runs in the pty test binary, whose environment keeps the driver's
// shared objects and files private.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/line/encodings.h"
#include "fake_device.h"
#include "zlink32.h"
#include "tests/support/kept_environment.h"

using zm::line::test::FakeDevice;

namespace {

constexpr char EOT = 4, STX = 2;

// The text of a frame without its framing; STX shows as "|".
std::string request_text(std::string frame) {
    // This has to be tested before the erase below, because it decides whether one or two leading
    // bytes are dropped.
    const bool form2 = frame.size() > 1 && frame[1] == EOT;
    frame.erase(0, form2 ? 2 : 1);
    // The index counts from the text already stripped at the front: in "01|B2,02=..." or
    // "00|21,0,0=1" the STX stands right after two characters. A head of four characters, as in
    // "0102|23=12.5", does not match here, so such a frame loses two trailing bytes only through
    // form2.
    const bool has_bcc = form2 || (frame.size() > 2 && frame[2] == STX);
    // A frame needs at least its leading and trailing bytes. With fewer, the unsigned subtraction
    // wraps round and resize throws.
    frame.resize(frame.size() - (has_bcc ? 2 : 1));
    for (char& c : frame) {
        if (c == STX) c = '|';
    }
    return frame;
}

// The four bytes go out in the byte order of the machine running the test. The explicit length
// matters: 1.5f contains zero bytes, and a string built from a plain char pointer would stop at
// the first of them.
std::string raw(float v) {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    return std::string(bytes, 4);
}

// Uses the driver's own encoder, so cases built with it check that decoding agrees with that
// encoder; they do not pin the digits independently.
std::string hex(float v) {
    std::string out;
    zm::line::write_hex_real(out, v);
    return out;
}

// The offset is in bytes, not in floats. Copying avoids reading a float through a byte pointer,
// which need not be aligned for it.
float real_at(const std::uint8_t* record, int offset) {
    float v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

zlk_fb_value_record fb(int selector, int item = 0) {
    // Value initialisation zeroes the counts, status and values. A -31000 found in a record after
    // a read was therefore put there by the export, not by the test.
    zlk_fb_value_record rec{};
    rec.selector = static_cast<std::uint8_t>(selector);
    rec.item = static_cast<std::uint8_t>(item);
    return rec;
}

// A function-block read or write of a record that carries only selector and item.
std::function<int(std::int16_t)> fb_read_of(int selector, int item, int address) {
    // Captures by value, since the returned function runs long after the arguments are gone. The
    // record is local and dropped after the call, so this suits cases where just the request and
    // the return code matter.
    return [=](std::int16_t h) {
        zlk_fb_value_record rec = fb(selector, item);
        return dll_ali_fb_read(h, 1, static_cast<std::int16_t>(address), &rec);
    };
}

// Both counts and the status stay zero, which is enough for a write expected to be refused because
// of its selector.
std::function<int(std::int16_t)> fb_write_of(int selector, int item, int address) {
    return [=](std::int16_t h) {
        zlk_fb_value_record rec = fb(selector, item);
        return dll_ali_fb_write(h, 1, static_cast<std::int16_t>(address), &rec);
    };
}

// Items "code=value," for the codes of a code group; kinds: i integer, r hex real, c character.
std::string code_items(const std::vector<const char*>& codes, const char* kinds, const std::string& character) {
    // codes and kinds run in parallel, so kinds needs at least one letter per code. Codes 25 and
    // 56 with kinds "ri" give "25=" with the hex form of 2.0, then ",56=3". A letter other than i
    // or r selects the character.
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) text += ',';
        text += std::string(codes[i]) + "=";
        text += kinds[i] == 'i' ? std::string("3") : kinds[i] == 'r' ? hex(2.0f) : character;
    }
    return text;
}

const std::vector<const char*> group22 = {"11", "21", "22", "23", "24", "31", "32", "33", "34", "35",
                                          "36", "37", "41", "42", "43", "44", "45", "46", "47", "48",
                                          "49", "51", "52", "53", "54", "55", "61", "62"};
// One letter for each of the 28 codes in group22, in the same order: 14 reals, 13 integers and one
// character, at code 42. The counts expected for selector 191 follow from this string, so a change
// here changes those too.
constexpr const char* group22_kinds = "irriirirrirriciiriiiiirrrrrr";

// The cases fill this by position, so the order of the members is part of the table's format. An
// empty requests list is itself a check: the export must return its code without sending a frame.
struct ServiceCase {
    const char* name;
    std::vector<std::string> answers;  // texts the device answers the reads with, in order
    std::vector<std::string> requests; // what the export sent
    int rc;
    std::function<int(std::int16_t h)> call; // the call, and checks of what it decoded
};

std::vector<ServiceCase> service_cases() {
    return {
        {"dir read", {"21=5"}, {"0021,0,0"}, 0,
         [](std::int16_t h) {
             char answer[16] = {};
             std::int16_t length = -1;
             // The "ZM" in front is not sent; the rest becomes the request. The same export also
             // writes: with "=1" appended, the next case expects an STX after the first two
             // characters.
             const int rc = dll_ali_dir(h, sizeof answer, answer, "ZM0021,0,0", &length);
             EXPECT_STREQ(answer, "21=5");
             EXPECT_EQ(length, 4);
             return rc;
         }},
        {"dir write", {}, {"00|21,0,0=1"}, 0,
         [](std::int16_t h) {
             // Left uninitialised because a write delivers no text; the reported length of 0 is
             // what is checked.
             char answer[16];
             std::int16_t length = -1;
             const int rc = dll_ali_dir(h, sizeof answer, answer, "ZM0021,0,0=1", &length);
             EXPECT_EQ(length, 0);
             return rc;
         }},
        {"real read", {"23=12.5"}, {"010223"}, 0,
         [](std::int16_t h) {
             float v = 0;
             const int rc = dll_ali_real_read(h, 1, 2, 0x23, &v, -1);
             EXPECT_EQ(v, 12.5f);
             return rc;
         }},
        {"real read, mode 1 taken as 0", {"23=" + hex(1.0f)}, {"0123,02"}, 0,
         [](std::int16_t h) {
             float v = 0;
             // The answer is in hex form although the mode differs from the case before, and the 2
             // moves from its place before the code to behind it, after a comma.
             const int rc = dll_ali_real_read(h, 1, 2, 0x23, &v, 1);
             EXPECT_EQ(v, 1.0f);
             return rc;
         }},
        {"int read", {"21=17.6"}, {"010221"}, 0,
         [](std::int16_t h) {
             std::int16_t v = 0;
             const int rc = dll_ali_int_read(h, 1, 2, 0x21, &v, 3);
             // Rounded to the nearest integer: truncation of 17.6 would give 17.
             EXPECT_EQ(v, 18);
             return rc;
         }},
        {"state read", {"03=A"}, {"010203"}, 0,
         [](std::int16_t h) {
             std::int16_t v = 0;
             const int rc = dll_ali_state_read(h, 1, 2, 0x03, &v, 3);
             // The whole character code, 65, is returned here, without the masking that the block
             // and function-block reads apply.
             EXPECT_EQ(v, 'A');
             return rc;
         }},
        {"str read", {"21=hello"}, {"010221"}, 0,
         [](std::int16_t h) {
             char text[16] = {};
             std::int16_t length = 0;
             const int rc = dll_ali_str_read(h, 1, 2, 0x21, sizeof text, text, -1, &length);
             EXPECT_STREQ(text, "hello");
             EXPECT_EQ(length, 5);
             return rc;
         }},
        {"real write", {}, {"0102|23=12.5"}, 0,
         [](std::int16_t h) { return dll_ali_real_write(h, 1, 2, 0x23, 12.5f, -1); }},
        {"real write, not a number", {}, {}, 121,
         [](std::int16_t h) { return dll_ali_real_write(h, 1, 2, 0x23, std::nanf(""), -1); }},
        {"int write", {}, {"0102|41=-5"}, 0, [](std::int16_t h) { return dll_ali_int_write(h, 1, 2, 0x41, -5, 3); }},
        {"cntrl write", {}, {"0102|13=C"}, 0, [](std::int16_t h) { return dll_ali_cntrl_write(h, 1, 2, 0x13, 3, -1); }},
        {"str write", {}, {"0102|21=abc"}, 0, [](std::int16_t h) { return dll_ali_str_write(h, 1, 2, 0x21, "abc", -1); }},
        {"cluster read", {"05=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24"}, {"010005"}, 0,
         [](std::int16_t h) {
             // The 24 values are numbered from 1, so checking the first and the last catches a
             // shift by one position as well as a short copy.
             float reals[24] = {};
             const int rc = dll_ali_cluster_read(h, 1, 5, reals);
             EXPECT_EQ(reals[0], 1.0f);
             EXPECT_EQ(reals[23], 24.0f);
             return rc;
         }},
        {"tmx47 state read", {"11=A,12=" + [] {
                                  std::string groups;
                                  // Builds 24 groups "ABC" with commas between them. With the
                                  // single character of item 11 in front, that makes 1 + 24 * 3 =
                                  // 73 states, the size of the buffer in the call.
                                  for (int g = 0; g < 24; ++g) groups += std::string(g ? "," : "") + "ABC";
                                  return groups;
                              }()},
         {"010010"}, 0,
         [](std::int16_t h) {
             std::uint8_t states[73] = {};
             const int rc = dll_ali_tmx47_state_read(h, 1, states);
             EXPECT_EQ(states[0], 'A');
             EXPECT_EQ(states[1], 'A');
             EXPECT_EQ(states[72], 'C');
             return rc;
         }},
        {"tmx47 answer of the wrong length", {"11=A,12=ABC"}, {"010010"}, 107,
         [](std::int16_t h) {
             std::uint8_t states[73];
             return dll_ali_tmx47_state_read(h, 1, states);
         }},
        {"block 0 read, items", {"04=1.5,05=2.5,01=B"}, {"0100,03,02"}, 0,
         [](std::int16_t h) {
             zlk_block_record rec{};
             const int rc = dll_ali_block_0_read(h, 1, 0x0203, &rec, 0); // block 3, item 2
             EXPECT_EQ(rec.layout, 9);
             EXPECT_EQ(rec.state[0], 'B');
             // The answer carries no item for this position, so it holds the filler -31000. Items
             // 04 and 05 land at indexes 1 and 2 whatever their order relative to item 01.
             EXPECT_EQ(rec.reals[0], -31000.0f);
             EXPECT_EQ(rec.reals[1], 1.5f);
             EXPECT_EQ(rec.reals[2], 2.5f);
             return rc;
         }},
        {"block state real read, mode 8", {"AB" + hex(1.0f) + hex(2.0f) + hex(3.0f) + hex(4.0f) + "C"}, {"010274"}, 0,
         [](std::int16_t h) {
             zlk_block_record rec{};
             // Code 0x20 is asked for, yet mode 8 sends 74. The answer has no "code=" parts and is
             // split by position: two states, four hex reals, then the third state.
             const int rc = dll_ali_block_state_real_read(h, 1, 2, 0x20, &rec, 8);
             EXPECT_EQ(rec.layout, 8);
             EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.state), 3), "ABC");
             EXPECT_EQ(rec.reals[3], 4.0f);
             EXPECT_EQ(rec.reals[4], -31000.0f);
             return rc;
         }},
        {"block state real read, plain list", {"A,B,1,2,,4,5,6,7"}, {"0120,02"}, 0,
         [](std::int16_t h) {
             zlk_block_record rec{};
             // This layout takes nine fields, two states and seven reals. An empty field still
             // uses up its position, so the 4 after it goes to reals[3] and the 7 to reals[6].
             const int rc = dll_ali_block_state_real_read(h, 1, 2, 0x20, &rec, -2);
             EXPECT_EQ(rec.layout, 11);
             EXPECT_EQ(rec.state[1], 'B');
             EXPECT_EQ(rec.reals[1], 2.0f);
             EXPECT_EQ(rec.reals[2], -31000.0f); // empty: left alone
             EXPECT_EQ(rec.reals[6], 7.0f);
             return rc;
         }},
        {"block state real read, six values", {"A,B,1,2,3,4,5,6"}, {"0120,02"}, 107,
         [](std::int16_t h) {
             zlk_block_record rec{};
             return dll_ali_block_state_real_read(h, 1, 2, 0x20, &rec, -2);
         }},
        {"block state real read, four states", {"03=A,03=B,03=C,03=D"}, {"010220"}, 107,
         [](std::int16_t h) {
             zlk_block_record rec{};
             return dll_ali_block_state_real_read(h, 1, 2, 0x20, &rec, -1);
         }},
        {"block real read", {"40=1,2,,4"}, {"010240"}, 0,
         [](std::int16_t h) {
             float nine[9] = {};
             const int rc = dll_ali_block_real_read(h, 1, 2, 0x40, nine, -1);
             EXPECT_EQ(nine[1], 2.0f);
             EXPECT_EQ(nine[2], -31000.0f);
             EXPECT_EQ(nine[3], 4.0f);
             return rc;
         }},
        {"block int read, items", {"41=1.6,43=B"}, {"010240"}, 0,
         [](std::int16_t h) {
             std::int16_t nine[9] = {};
             const int rc = dll_ali_block_int_read(h, 1, 2, 0x40, nine, -1);
             // The index comes from the code, not from the order of arrival: 41 goes to 0 and 43
             // to 2, while 42 was not answered and keeps the filler at 1. The value 1.6 is rounded
             // to 2.
             EXPECT_EQ(nine[0], 2);
             EXPECT_EQ(nine[1], -31000);
             EXPECT_EQ(nine[2], 2); // 'B' AND 0x3F
             return rc;
         }},
        {"cntrl bit read", {"02=A"}, {"010202"}, 0,
         [](std::int16_t h) {
             std::int16_t bit = -1;
             const int rc = dll_ali_cntrl_bit_read(h, 1, 2, 1, &bit, -1);
             // 'A' is 0x41, whose lowest bit is set, hence 1. The starting value of -1 shows that
             // the export stored a result.
             EXPECT_EQ(bit, 1);
             return rc;
         }},
        {"cntrl bit write", {}, {"0102|14=B"}, 0,
         [](std::int16_t h) { return dll_ali_cntrl_bit_write(h, 1, 2, 4, 1, -1); }},
        {"cntrl bit write of bit 0 reads first", {"11=C"}, {"010211", "0102|11=B"}, 0,
         [](std::int16_t h) { return dll_ali_cntrl_bit_write(h, 1, 2, 0, 0, -1); }},
        {"group list read", {"16=5,-32000,7"}, {"019216"}, 0,
         [](std::int16_t h) {
             std::int16_t list[11] = {};
             const int rc = dll_ali_group_list_read(h, 1, 2, list);
             EXPECT_EQ(list[1], -32000);
             // The export ends the list with -1 after the three numbers received. The array
             // started as zeros, so this mark cannot be left over from the test.
             EXPECT_EQ(list[3], -1);
             return rc;
         }},
        {"group list write", {}, {"0191|16=5,-32000,7"}, 0,
         [](std::int16_t h) {
             // The closing -1 ends the list and is not sent. The -32000 in the middle is sent, so
             // a negative number as such does not end it.
             const std::int16_t list[] = {5, -32000, 7, -1};
             return dll_ali_group_list_write(h, 1, 1, list);
         }},
        {"group read, sub-service 0", {"Q" "ABC" + raw(1.5f) + raw(2.5f) + raw(3.5f) + raw(4.5f) + raw(5.5f)},
         {"019100"}, 0,
         [](std::int16_t h) {
             // Eight records of 32 bytes, plus one byte at index 256 for the character that leads
             // the answer.
             std::uint8_t records[257];
             // A pattern other than zero or a filler value, so that the bytes checked below must
             // have been written by the export.
             std::memset(records, 0x77, sizeof records);
             const int rc = dll_ali_group_read(h, 1, 1, 0, records);
             EXPECT_EQ(records[256], 'Q');
             EXPECT_EQ(std::string(reinterpret_cast<char*>(records), 3), "ABC");
             // Two fillers are told apart: -31000 marks a real that an answered record does not
             // carry, -30000 a real in a record the answer never reached. In this layout the five
             // reals sent start at offset 8, leaving 4 and 28 without a value.
             EXPECT_EQ(real_at(records, 4), -31000.0f);
             EXPECT_EQ(real_at(records, 8), 1.5f);
             EXPECT_EQ(real_at(records, 24), 5.5f);
             EXPECT_EQ(real_at(records, 28), -31000.0f);
             // Records the answer does not reach.
             EXPECT_EQ(records[32], 0);
             EXPECT_EQ(real_at(records, 32 + 4), -30000.0f);
             EXPECT_EQ(real_at(records, 7 * 32 + 24), -30000.0f);
             return rc;
         }},
        {"group read, sub-service 1", {"AB" + raw(1.5f) + raw(2.5f) + raw(3.5f) + raw(4.5f) + "C"}, {"019200"}, 0,
         [](std::int16_t h) {
             // Ten records of 32 bytes, with no extra byte. Here the reals start at offset 4, and
             // the third state comes after them in the answer but is stored next to the first two.
             std::uint8_t records[320];
             const int rc = dll_ali_group_read(h, 1, 2, 1, records);
             EXPECT_EQ(std::string(reinterpret_cast<char*>(records), 3), "ABC");
             EXPECT_EQ(real_at(records, 16), 4.5f);
             EXPECT_EQ(real_at(records, 20), -31000.0f);
             EXPECT_EQ(real_at(records, 9 * 32 + 4), -30000.0f);
             return rc;
         }},
        {"group read, sub-service 2", {"ABC" + raw(1.5f) + "DEF" + raw(2.5f)}, {"019371"}, 0,
         [](std::int16_t h) {
             // Thirty records of 8 bytes. A record takes 7 bytes in the answer, three states and a
             // raw real, and 8 in memory because the real sits at offset 4.
             std::uint8_t records[240];
             const int rc = dll_ali_group_read(h, 1, 3, 2, records);
             EXPECT_EQ(real_at(records, 8 + 4), 2.5f);
             EXPECT_EQ(records[16], 0);
             EXPECT_EQ(real_at(records, 29 * 8 + 4), -30000.0f);
             return rc;
         }},
        {"group read, answer not whole records", {"ABC" + raw(1.5f) + "D"}, {"019371"}, 107,
         [](std::int16_t h) {
             // The answer is 8 bytes long: one whole record of 7 and a stray byte. The entire
             // answer is refused; the whole record does not rescue it.
             std::uint8_t records[240];
             return dll_ali_group_read(h, 1, 3, 2, records);
         }},
        {"group read, group 4", {}, {}, 117,
         [](std::int16_t h) {
             std::uint8_t records[257];
             return dll_ali_group_read(h, 1, 4, 0, records);
         }},
        {"group read, sub-service 3", {}, {}, 117,
         [](std::int16_t h) {
             std::uint8_t records[257];
             return dll_ali_group_read(h, 1, 1, 3, records);
         }},
        {"fb read 178", {"B2=0,2,1.5,2.5,1,7"}, {"0103B2,05"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(178, 5);
             const int rc = dll_ali_fb_read(h, 1, 2, &rec);
             // The answer reads as status, number of reals, the reals, number of integers, the
             // integers: 0, then 2 with 1.5 and 2.5, then 1 with 7. The selector goes out in hex,
             // 178 being B2.
             EXPECT_EQ(rec.real_count, 2);
             EXPECT_EQ(rec.reals[1], 2.5f);
             EXPECT_EQ(rec.int_count, 1);
             EXPECT_EQ(rec.ints[0], 7);
             return rc;
         }},
        {"fb read 178, count over 100", {"B2=0,101,1"}, {"0103B2,05"}, 107,
         fb_read_of(178, 5, 2)},
        {"fb read 178, fewer values than counted", {"B2=0,3,1.5"}, {"0103B2,05"}, 107,
         fb_read_of(178, 5, 2)},
        {"fb write 178", {}, {"0103|B2,05=03,2,12.5,.5,1,7"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(178, 5);
             rec.status = 3;
             rec.real_count = 2;
             rec.reals[0] = 12.5f;
             rec.reals[1] = 0.5f;
             rec.int_count = 1;
             rec.ints[0] = 7;
             return dll_ali_fb_write(h, 1, 2, &rec);
         }},
        {"fb write 178, count over 100", {}, {}, 110,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(178, 5);
             // The limit is checked before anything is sent, with code 110; the same excess in an
             // answer gives 107.
             rec.real_count = 101;
             return dll_ali_fb_write(h, 1, 2, &rec);
         }},
        {"fb read 176, selector tables",
         {"08=0,0,1,2,3,4,5,6,7,8,9,10,11,12,13,16=4,5.5,6.5,7.5,18=1,2,3,4"}, {"010299"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(176);
             const int rc = dll_ali_fb_read(h, 1, 2, &rec);
             EXPECT_EQ(rec.item, 2); // the device address
             EXPECT_EQ(rec.status, 99); // a group 16 followed by a group 18
             // Thirteen reals come from group 08, after its two leading values, and three from
             // group 16, so 5.5 to 7.5 fill indexes 13 to 15.
             EXPECT_EQ(rec.real_count, 16);
             EXPECT_EQ(rec.reals[0], 1.0f);
             EXPECT_EQ(rec.reals[12], 13.0f);
             EXPECT_EQ(rec.reals[15], 7.5f);
             // This count is no bound on the positions used: the last value of group 18 is
             // expected at index 7.
             EXPECT_EQ(rec.int_count, 6);
             EXPECT_EQ(rec.ints[0], 4);
             EXPECT_EQ(rec.ints[1], 0); // the position used up between the groups
             EXPECT_EQ(rec.ints[7], 4);
             return rc;
         }},
        {"fb read 187, more values than table positions",
         {"08=" + [] {
              std::string values = "0";
              // Makes 41 values in all, the leading 0 and forty ones, to overrun the table for
              // this selector.
              for (int i = 1; i < 41; ++i) values += ",1";
              return values;
          }()},
         {"010299"}, 107,
         fb_read_of(187, 0, 2)},
        {"fb read 186, short answer", {"08=1,2,3"}, {"010299"}, 107,
         fb_read_of(186, 0, 2)},
        {"fb read 191, one part", {code_items(group22, group22_kinds, "A")}, {"010272"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(191);
             const int rc = dll_ali_fb_read(h, 1, 2, &rec);
             EXPECT_EQ(rec.status, 121);
             EXPECT_EQ(rec.real_count, 14);
             EXPECT_EQ(rec.int_count, 14);
             EXPECT_EQ(rec.reals[13], 2.0f);
             EXPECT_EQ(rec.ints[13], 3);
             // Six integer codes come before code 42 in group22, so its value sits at index 6,
             // between the plain integers.
             EXPECT_EQ(rec.ints[6], 1); // code 42: 'A' AND 0x1F
             EXPECT_EQ(rec.reals[14], -31000.0f);
             EXPECT_EQ(rec.ints[99], -31000);
             return rc;
         }},
        {"fb read 191, second part",
         {code_items(group22, group22_kinds, "b"), code_items({"25", "38", "56", "57", "58"}, "rriii", "")},
         {"010272", "010275"}, 0,
         [](std::int16_t h) {
             // The first answer differs from the previous case only in its character, 'b' instead
             // of 'A', and that alone brings on the second request. The second answer adds two
             // reals and three integers: 14 + 2 = 16 and 14 + 3 = 17.
             zlk_fb_value_record rec = fb(191);
             const int rc = dll_ali_fb_read(h, 1, 2, &rec);
             EXPECT_EQ(rec.status, 122);
             EXPECT_EQ(rec.real_count, 16);
             EXPECT_EQ(rec.int_count, 17);
             EXPECT_EQ(rec.ints[6], 2); // 'b' AND 0x1F
             return rc;
         }},
        {"fb read 191, item missing", {"11=3,21=" + hex(1.0f)}, {"010272"}, 107,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(191);
             const int rc = dll_ali_fb_read(h, 1, 2, &rec);
             // An incomplete answer must not leave counts behind that would make part of it look
             // valid.
             EXPECT_EQ(rec.real_count, 0);
             EXPECT_EQ(rec.int_count, 0);
             return rc;
         }},
        {"fb read 193", {"B2=0,1,2.5,0"}, {"01B2,13"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(193);
             const int rc = dll_ali_fb_read(h, 1, 3, &rec); // block 3 + 10
             EXPECT_EQ(rec.real_count, 1);
             EXPECT_EQ(rec.reals[0], 2.5f);
             return rc;
         }},
        {"fb read 195: no block", {"B3=0,0,0"}, {"01B3"}, 0,
         fb_read_of(195, 0, 3)},
        {"fb read 177, block up to 511", {"B1=0,0,0"}, {"01B1,255"}, 0,
         fb_read_of(177, 0, 0xFF)},
        {"fb read 194, block 9", {}, {}, 115,
         fb_read_of(194, 0, 9)},
        {"fb read 200", {}, {}, 108,
         fb_read_of(200, 0, 2)},
        {"fb write 207: selector 198, six digits", {}, {"01|B2,02=01,1,123456,0"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(207);
             rec.status = 1;
             rec.real_count = 1;
             rec.reals[0] = 123456.0f;
             const int rc = dll_ali_fb_write(h, 1, 2, &rec);
             // The export rewrites the selector in the caller's own record, so a record reused for
             // another write then goes out as 198, with the five-digit limit of the next case.
             EXPECT_EQ(rec.selector, 198);
             return rc;
         }},
        {"fb write 198: five digits, the substitute is sent", {}, {"01|B2,02=01,1,99999,0"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(198);
             rec.status = 1;
             rec.real_count = 1;
             // The value does not fit in five digits, so 99999 goes out in its place and the call
             // still returns 0.
             rec.reals[0] = 123456.0f;
             return dll_ali_fb_write(h, 1, 2, &rec);
         }},
        {"fb write 176", {}, {}, 108,
         fb_write_of(176, 0, 2)},
        {"fb read 197", {"20=1.5,2,3,4,5,6,A,B"}, {"0120,05,03"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(197, 3);
             const int rc = dll_ali_fb_read(h, 1, 5, &rec);
             // This answer carries no status of its own; the field receives the selector instead.
             // The eight values split into six reals and two characters.
             EXPECT_EQ(rec.status, 197);
             EXPECT_EQ(rec.real_count, 6);
             EXPECT_EQ(rec.reals[5], 6.0f);
             EXPECT_EQ(rec.int_count, 2);
             EXPECT_EQ(rec.ints[1], 2); // 'B' AND 0x3F
             return rc;
         }},
        {"fb read 196", {"30=7,2.5"}, {"0130,05"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(196, 9);
             const int rc = dll_ali_fb_read(h, 1, 5, &rec);
             // The record came in with item 9. The request has no item, and the export resets the
             // field to 0. The integer comes first in the answer, before the real.
             EXPECT_EQ(rec.item, 0);
             EXPECT_EQ(rec.ints[0], 7);
             EXPECT_EQ(rec.reals[0], 2.5f);
             return rc;
         }},
        {"fb read 197, item 21", {}, {}, 115,
         fb_read_of(197, 21, 5)},
        {"fb read 196, block 16", {}, {}, 115,
         fb_read_of(196, 0, 16)},
        {"fb write 197", {}, {"01|20,05,03=1.5,2,3,3,4,5,A,B"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(197, 3);
             rec.real_count = 6;
             // The first real is sent with its fraction, but the second and third are rounded: 2.4
             // goes out as 2 and 2.6 as 3. The integers 1 and 2 become 'A' and 'B' by adding 0x40.
             const float reals[6] = {1.5f, 2.4f, 2.6f, 3.0f, 4.0f, 5.0f};
             for (int i = 0; i < 6; ++i) rec.reals[i] = reals[i];
             rec.int_count = 2;
             rec.ints[0] = 1;
             rec.ints[1] = 2;
             const int rc = dll_ali_fb_write(h, 1, 5, &rec);
             EXPECT_EQ(rec.status, 197);
             return rc;
         }},
        {"fb write 197, a character that is no character", {}, {}, 121,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(197, 3);
             rec.real_count = 6;
             rec.int_count = 2;
             // Adding 0x40 to -61 gives 3, a control code that would end the text early inside the
             // frame.
             rec.ints[1] = -61; // would be ETX
             return dll_ali_fb_write(h, 1, 5, &rec);
         }},
        {"fb write 196", {}, {"01|30,05=7,2.5"}, 0,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(196);
             rec.real_count = 1;
             rec.reals[0] = 2.5f;
             rec.int_count = 1;
             rec.ints[0] = 7;
             return dll_ali_fb_write(h, 1, 5, &rec);
         }},
        {"fb write 196, two reals", {}, {}, 110,
         [](std::int16_t h) {
             zlk_fb_value_record rec = fb(196);
             // This selector takes exactly the shape of the previous case, one real and one
             // integer; the second real alone causes the refusal.
             rec.real_count = 2;
             rec.int_count = 1;
             return dll_ali_fb_write(h, 1, 5, &rec);
         }},
    };
}

TEST(ServiceExports, RequestTextsAndAnswers) {
    // Declared outside the loop so that it spans all the cases, each of which sets the port
    // variable anew.
    zm::test::KeptEnvironment kept_environment;
    for (const ServiceCase& c : service_cases()) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so recorded frames and queued answers cannot carry over to
        // the next one.
        FakeDevice device;
        // Must be set before the open below, which is given only a port number and has to end up
        // at this device's path.
        setenv("ZM84_COM1", device.path().c_str(), 1);
        std::int16_t h = -1;
        // A failed open ends the whole test, since the remaining steps need the handle. The checks
        // after the call merely record a failure, so one bad case does not hide the others.
        ASSERT_EQ(dll_vexo_open(0, 9600, 7, 0, 5000, &h), 0);
        // Queued before the call, because the export waits for its answers inside it.
        for (const std::string& answer : c.answers) device.answer_next(answer);
        EXPECT_EQ(c.call(h), c.rc);
        // A frame sent was answered before the call returned, so it is recorded by now.
        std::vector<std::string> sent;
        for (const std::string& frame : device.frames()) sent.push_back(request_text(frame));
        // Compares number, order and text of the frames, so a repeated or additional request fails
        // the case even when the decoded values are right.
        EXPECT_EQ(sent, c.requests);
        EXPECT_EQ(device.garbled(), 0);
        // Closed while the device still exists; it is destroyed at the end of this pass through
        // the loop.
        dll_vexo_close(h);
    }
}

} // namespace
