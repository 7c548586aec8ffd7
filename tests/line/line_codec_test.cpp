// Frames, answer checks, value texts, type tables and address headers: the parts of the
// line driver that need no line.
#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "drivers/line/codes.h"
#include "drivers/line/comm_log.h"
#include "drivers/line/demo.h"
#include "drivers/line/encodings.h"
#include "drivers/line/framing.h"
#include "drivers/line/services.h"
#include "tests/support/kept_environment.h"
#include "tests/support/shared_folder.h"

using namespace zm::line;

namespace {

// Lays the text behind two EOT bytes, as build_frame expects, and returns exactly the bytes from
// frame.start over frame.length. The copy takes the closing zero along because build_frame gets no
// length and must find the end of the text itself.
std::string frame_of(const std::string& text, FrameKind kind, Frame* frame_out = nullptr) {
    std::uint8_t area[area_size] = {EOT, EOT};
    std::memcpy(area + 2, text.c_str(), text.size() + 1);
    Frame frame;
    EXPECT_EQ(build_frame(area, kind, &frame), 0);
    if (frame_out != nullptr) *frame_out = frame;
    return std::string(reinterpret_cast<char*>(area) + frame.start, static_cast<std::size_t>(frame.length));
}

// Works out the check byte independently of the driver, so a wrong range in build_frame or
// check_answer shows up as a mismatch.
char xor_of(const std::string& s) {
    unsigned char x = 0;
    for (unsigned char c : s) x ^= c;
    return static_cast<char>(x);
}

} // namespace

TEST(Framing, PrefixFormReadAndWrite) {
    Frame f;
    // The "ZM" marker is not sent: one EOT, eight characters and ENQ make the 10 bytes, with no
    // check byte on a read. The literal is split after \x04 because a hex escape would swallow the
    // digits that follow it.
    EXPECT_EQ(frame_of("ZM0021,0,0", FrameKind::read, &f), "\x04" "0021,0,0\x05");
    EXPECT_EQ(f.length, 10);
    EXPECT_EQ(f.prefix_flag, 2);
    EXPECT_EQ(f.negative_code, -108);
    // In this form the BCC starts after STX and runs through ETX, so neither the "00" nor the STX
    // is in it.
    const std::string body = "21,0,0=1\x03";
    EXPECT_EQ(frame_of("ZM00\x02" "21,0,0=1", FrameKind::write, &f), "\x04" "00\x02" + body + xor_of(body));
    EXPECT_EQ(f.negative_code, -105);
}

TEST(Framing, NumericPrefixFormChecksEverything) {
    // Without "ZM" both EOTs are sent and the BCC covers the text from its first digit, STX
    // included. Whether the EOTs are counted cannot be seen here, since two equal bytes cancel out
    // under XOR.
    const std::string text = "0105\x02" "21,0,0=1";
    EXPECT_EQ(frame_of(text, FrameKind::write), "\x04\x04" + text + "\x03" + xor_of(text + "\x03"));
    // A read in this form carries a BCC after ENQ, unlike the read with the "ZM" marker.
    const std::string read = "010521,0,0";
    EXPECT_EQ(frame_of(read, FrameKind::read), "\x04\x04" + read + "\x05" + xor_of(read + "\x05"));
}

TEST(Framing, TextLongerThanTheAreaIsRefused) {
    std::uint8_t area[area_size];
    std::memset(area, 'A', sizeof area); // not even terminated inside the area
    area[0] = area[1] = EOT;
    Frame f;
    EXPECT_EQ(build_frame(area, FrameKind::read, &f), too_many_values);
    // The text fills indexes 2 to 517, so the closing byte replaces this zero at 518 and the BCC
    // lands at 519, giving 520 bytes in all.
    area[2 + 516] = 0; // the longest text that leaves room for closing byte and BCC
    EXPECT_EQ(build_frame(area, FrameKind::read, &f), 0);
    EXPECT_EQ(f.length, 2 + 516 + 2);
}

TEST(Framing, AnswerChecks) {
    struct Case {
        std::string bytes;
        int start, negative, rc, length;
        std::string text;
    };
    const std::string good = "\x02" "21=1\x03";
    // Start 2 leaves STX out of the check, start 0 counts it. For "21=1" and ETX the XOR is
    // 32^31^3D^31^03 = 0C, and with STX it becomes 0E. The length counts only the four text
    // characters. NAK and EOT return the caller's negative code, while a broken or short answer
    // gives -102 whatever that code is.
    const Case cases[] = {
        {good + xor_of("21=1\x03"), 2, -108, 0, 4, "21=1"},                 // form 1
        {good + static_cast<char>(xor_of("21=1\x03") ^ 1), 2, -108, -102, 0, ""}, // bad BCC
        {good + xor_of(good), 0, -108, 0, 4, "21=1"},                        // form 2 covers STX
        {"\x06", 2, -105, 0, 0, ""},                                          // ACK
        {"\x15", 2, -105, -105, 0, ""},                                       // NAK after a write
        {"\x15", 2, -108, -108, 0, ""},                                       // NAK after a read
        {"\x04", 2, -108, -108, 0, ""},                                       // EOT
        {"\x02\x03", 0, -108, -102, 0, ""},                                   // shorter than 4 bytes
    };
    for (const Case& c : cases) {
        std::uint8_t area[area_size] = {};
        std::memcpy(area, c.bytes.data(), c.bytes.size());
        // Starting at -1 proves that check_answer sets the length on failures too, where 0 is
        // expected.
        int length = -1;
        EXPECT_EQ(check_answer(area, static_cast<int>(c.bytes.size()), c.start, c.negative, &length), c.rc)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(length, c.length);
        if (c.rc == 0 && c.length > 0) {
            // Reading a C string from behind STX only matches if check_answer has put a zero where
            // ETX stood.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(area) + 1), c.text);
        }
    }
}

TEST(ValueTexts, Writers) {
    struct Case {
        std::string (*write)(int* rc);
        std::string text;
        int rc;
    };
    // Turns write_real, which fills a string and returns a code, into a call that yields the text
    // and hands the code out through a pointer.
    auto real = [](double v, int digits) {
        return [=](int* rc) {
            std::string s;
            *rc = write_real(s, v, digits);
            return s;
        };
    };
    // Up to five digits the surplus is cut, not rounded: 12.3456 gives "12.34". With 6 the text is
    // held to six characters, so 1.23456 gives "1.2346" but the sign costs a decimal in "-1.234".
    // A zero before the point is dropped. Values too large become nines with code 121, yet -32000
    // passes whole.
    const std::tuple<double, int, std::string, int> reals[] = {
        {12.5, 4, "12.5", 0},      {12.3456, 4, "12.34", 0}, {1234.5678, 4, "1234", 0},  {0.5, 4, ".5", 0},
        {0.05, 4, ".05", 0},       {-12.5, 4, "-12.5", 0},   {10000.0, 4, "9999", 121},  {-32000.0, 4, "-32000", 0},
        {0.00004, 4, "0", 0},      {-10000.0, 5, "-9999", 121}, {100000.0, 5, "99999", 121}, {12345.6, 5, "12345", 0},
        {123456.0, 6, "123456", 0}, {1.23456, 6, "1.2346", 0}, {-1.23456, 6, "-1.234", 0},
    };
    for (const auto& [v, digits, text, rc] : reals) {
        int got = -1;
        EXPECT_EQ(real(v, digits)(&got), text) << v << " with " << digits;
        EXPECT_EQ(got, rc) << v;
    }
    // A value out of range still produces text of the right width, zeros or nines, together with
    // 121. The exception is -32000, which write_integer passes unchanged although -10000 is
    // already too low; the readers below return the same number for dashes.
    const std::tuple<int (*)(std::string&, int), int, std::string, int> ints[] = {
        {write_two_digits, 7, "07", 0},   {write_two_digits, 100, "00", 121}, {write_two_hex, 0xB2, "B2", 0},
        {write_two_hex, 256, "00", 121},  {write_one_digit, 10, "0", 121},    {write_integer, -32000, "-32000", 0},
        {write_integer, -10000, "-9999", 121}, {write_integer, 0, "0", 0},   {write_integer, -42, "-42", 0},
    };
    for (const auto& [writer, v, text, rc] : ints) {
        std::string s;
        EXPECT_EQ(writer(s, v), rc) << v;
        EXPECT_EQ(s, text) << v;
    }
    std::string hex;
    // 1.0f is 3F800000, sent lowest byte first. Each half byte is added to '0', so F becomes '?'
    // (0x30 + 15) and not a letter.
    write_hex_real(hex, 1.0f);
    EXPECT_EQ(hex, "0000803?");
    std::string state;
    // Bit 7 is dropped and bit 6 set: 0x85 becomes 0x45, which is 'E'.
    write_state_char(state, 0x85);
    EXPECT_EQ(state, "E");
}

TEST(ValueTexts, Readers) {
    // The third entry is the position where reading stopped. Dashes mean -32000; letters and
    // numbers too large mean -30000. "A12" stops at 0, but "40000" and "EEEE" are consumed whole,
    // and a comma ends the number without being consumed.
    const std::tuple<const char*, int, std::size_t> ints[] = {
        {"40000", -30000, 5}, {"A12", -30000, 0}, {"-32000", -32000, 6}, {"--.--", -32000, 5},
        {"----", -32000, 4},  {"EEEE", -30000, 4}, {"123,45", 123, 3},   {"-17", -17, 3},
    };
    for (const auto& [text, value, end] : ints) {
        int v = 0;
        EXPECT_EQ(read_integer(text, 0, &v), end) << text;
        EXPECT_EQ(v, value) << text;
    }
    // "1.23456" comes back rounded to four decimals. "0000803?" and "123456.5" are both eight
    // characters long, so length alone cannot tell the hex form from a decimal number.
    const std::tuple<const char*, float> reals[] = {
        {"12.5", 12.5f},    {"-0.25", -0.25f},       {"-.5", -0.5f},       {"1.23456", 1.2346f},
        {"123456.5", 123456.5f}, {"----", -32000.0f}, {"0000803?", 1.0f},    {"0.5,7", 0.5f},
    };
    for (const auto& [text, value] : reals) {
        float v = 0;
        read_value(text, 0, &v);
        EXPECT_FLOAT_EQ(v, value) << text;
    }
    // Magnitudes of 2^99 and more are no device value.
    const unsigned char huge[4] = {0, 0, 0, 0x71};
    // The bytes are lowest first, giving 0x71000000: exponent 226 - 127 = 99, so this is exactly
    // 2^99 and the limit itself is already refused.
    EXPECT_EQ(read_raw_real(huge), -30000.0f);
    // Halves round away from zero on both sides; truncation or rounding to even would give 2 and
    // -2.
    EXPECT_EQ(value_to_integer(2.5f), 3);
    EXPECT_EQ(value_to_integer(-2.5f), -3);
    EXPECT_EQ(value_to_integer(40000.0f), -30000);
}

TEST(ValueTexts, TypeTablesAndGroups) {
    EXPECT_EQ(lookup_function_type(0x23, 3), 0x34);
    EXPECT_EQ(lookup_function_type(0x00, 3), 0x80);
    EXPECT_EQ(lookup_function_type(0xB9, 3), 0xff);  // position 119, the table's last
    EXPECT_EQ(lookup_function_type(0xC0, 3), 0x00);  // past the end
    EXPECT_EQ(lookup_function_type(0x23, -1), 0x00); // no table for that mode
    const auto g0 = lookup_code_group(0x00, 3);
    // Must stop the test on a mismatch, because the next lines index up to element 7.
    ASSERT_EQ(g0.size(), 8u);
    EXPECT_EQ(g0[0], 0x01);
    EXPECT_EQ(g0[7], 0x08);
    EXPECT_EQ(lookup_code_group(0x72, 8).size(), 28u);
    EXPECT_EQ(lookup_code_group(0x30, 9).size(), 2u);
    EXPECT_TRUE(lookup_code_group(0x21, 3).empty());
    std::size_t values = 0;
    // On success the third argument receives the index of the first value, 3 for "21=". The echo
    // must match the function in capital hex digits and be followed by '='.
    EXPECT_EQ(check_echo(0x21, "21=1", &values), 0);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(check_echo(0x21, "22=1", &values), 107);
    EXPECT_EQ(check_echo(0xB2, "b2=1", &values), 107);
    EXPECT_EQ(check_echo(0x21, "21", &values), 107);
}

TEST(Addresses, ModesKindsAndHeaders) {
    struct Case {
        int mode, prefix, address, rc;
        std::string header;
    };
    // In mode -2 the low byte of the address goes first: 0x0203 gives ",03,02". Mode -1 writes
    // prefix, address and function as "01", "07", "23". A bad prefix gives 114 and a bad address
    // 115; 25 is too high for mode -1 while mode 8 takes 31. Refused cases have no header to
    // compare.
    const Case cases[] = {
        {-2, 5, 0x0203, 0, "ZM0523,03,02"}, // block and item carried in the address
        {-1, 1, 7, 0, "010723"},
        {0, 5, -1, 0, "ZM0523"},
        {-1, 40, 1, 114, ""},
        {-1, 1, 25, 115, ""},
        {8, 1, 31, 0, "013123"},
        {1, 1, 1, 118, ""},
        {2, 1, 1, 118, ""},
        {4, 1, 1, 118, ""},
        {12, 1, 1, 118, ""},
    };
    for (const Case& c : cases) {
        RequestRecord r;
        r.mode = static_cast<std::int16_t>(c.mode);
        r.prefix = static_cast<std::int16_t>(c.prefix);
        r.address = static_cast<std::int16_t>(c.address);
        r.function = 0x23;
        EXPECT_EQ(check_address_range(r), c.rc) << "mode " << c.mode;
        if (c.rc == 0) {
            EXPECT_EQ(build_address_header(r, false), c.header) << "mode " << c.mode;
        }
    }
    RequestRecord w;
    // A prefix of -1 is written as "00". For a write, STX stands before the function and '='
    // closes the header, ready for the values; the result has the shape the framing test feeds to
    // build_frame.
    w.prefix = -1;
    w.address = 0;
    w.function = 0xB2;
    w.block = 12;
    EXPECT_EQ(build_address_header(w, true), "ZM00\x02" "B2,12=");
}

TEST(CommLogText, ControlCharactersSpelledAndPasswordsMasked) {
    const std::string t = "\x04" "0121\x05";
    EXPECT_EQ(render_telegram(reinterpret_cast<const std::uint8_t*>(t.data()), 6), "(EOT)0121(ENQ)");
    const std::string odd = "\x80\x1b\x06\x15\x02\x03";
    EXPECT_EQ(render_telegram(reinterpret_cast<const std::uint8_t*>(odd.data()), 6),
              "(0x80)(0x1B)(ACK)(NAK)(STX)(ETX)");
    // The third spelling has leading zeros, so the items must be recognised by their numbers and
    // not by comparing text.
    for (const char* item : {"B2,0,80=", "B2,0,81=", "B2,00,080="}) {
        const std::string frame = std::string("\x04" "00\x02") + item + "0,0,1,secret12\x03" + "K";
        const std::string shown =
            render_telegram(reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<int>(frame.size()));
        // All 14 characters after '=' are starred, not just the password. The check byte 'K' is
        // starred as well, since a BCC depends on the hidden characters.
        EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
        EXPECT_EQ(shown, std::string("(EOT)00(STX)") + item + "**************(ETX)*");
    }
}

// The logs' folder open to all (1777, as /tmp): another user's link at a log's name (to root's
// private file), another user's FIFO there that that user holds open with an "Append" line in
// it, and the same as the target of a redirection ("F=", a numbered one made first) are no log
// file. Neither log opens through them, nothing is made or changed in the private folder, and
// the FIFO holds what its user put in, nothing more.
TEST(CommLogFile, NoLogThroughAnotherUsersLinkOrIntoTheirFifo) {
    zm::test::KeptEnvironment kept;
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("zm_comm_log_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const zm::test::SharedFolder s(root);
    if (!s.skip.empty()) {
        // GTEST_SKIP leaves the test at once, so the folder has to be removed first.
        std::filesystem::remove_all(root);
        GTEST_SKIP() << s.skip;
    }
    const std::filesystem::path folder = root / "QXS-DEBUG";
    std::filesystem::create_directory(folder);
    // Set explicitly because the umask would take bits away from a newly created folder.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    ::setenv("ZM84_DRIVE_ROOT", root.c_str(), 1);
    const uid_t other = zm::test::SharedFolder::kOther;
    ASSERT_EQ(s.link_as(other, s.secret, "ZlkDebug.Log", folder), "");
    ASSERT_EQ(s.link_as(other, s.secret, "PbDebug.Log", folder), "");
    ASSERT_EQ(s.link_as(other, s.secret, "linked.log", folder), "");
    ASSERT_EQ(s.link_as(other, s.made, "made7.log", folder), "");
    // This descriptor stays open to the end of the test. With a reader present, opening the FIFO
    // for writing would succeed at once, so only a check of the file type can refuse it.
    const int theirs = s.held_fifo_as(other, "fifo.log", "Append\n", folder);
    ASSERT_GE(theirs, 0);
    const auto opens = [] {
        CommLog comm;
        comm.open(7, "V");
        FieldbusLog fieldbus;
        fieldbus.open(7, "V");
        // Both states are taken before either log is closed.
        const bool either = comm.is_open() || fieldbus.is_open();
        comm.close();
        if (fieldbus.is_open())
            fieldbus.close(0);
        return either;
    };
    EXPECT_FALSE(opens()) << "through the links";
    const std::filesystem::path log = comm_log_path();
    ASSERT_EQ(::unlink(log.c_str()), 0);
    // This link is made by the test's own process, so the refusal has to come from the FIFO it
    // leads to and not from who owns the link.
    ASSERT_EQ(::symlink("fifo.log", log.c_str()), 0);
    {
        CommLog comm;
        comm.open(7, "V");
        EXPECT_FALSE(comm.is_open()) << "into the FIFO";
    }
    for (const char* target : {"linked.log", "fifo.log", "made%ld.log"}) {
        SCOPED_TRACE(target);
        // In the first round this removes the link to the FIFO; otherwise the stream below would
        // follow it and write its "F=" line there.
        ASSERT_EQ(::unlink(log.c_str()), 0);
        // The temporary stream is closed at the end of the statement, so the line is on disk
        // before open reads it. With the number 7, "made%ld.log" becomes made7.log, the link
        // planted above.
        std::ofstream(log, std::ios::binary) << "F=C:\\QXS-DEBUG\\" << target << "\n";
        CommLog comm;
        comm.open(7, "V");
        // Read while the log is still open, so the notice must have reached the file by the time
        // open returns.
        std::ifstream in(log, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(text.find("*** File C:\\QXS-DEBUG\\"), std::string::npos)
            << "the default log says it: " << text;
        comm.close();
    }
    EXPECT_EQ(s.private_changes(), "");
    char held[64];
    // The buffer has room for 64 bytes, so anything added to the FIFO would raise the count above
    // the seven of "Append\n".
    EXPECT_EQ(::read(theirs, held, sizeof held), 7);
    EXPECT_EQ(std::string(held, 7), "Append\n");
    ::close(theirs);
    std::filesystem::remove_all(root);
}

// The demo file's state values: the integer part with bit 6 set, never a conversion out of
// the integer's range.
TEST(DemoValues, StateCharacterHeldToTheIntegerRange) {
    struct Case {
        double value;
        char shown;
    };
    // 3 | 0x40 is 0x43, 'C', and the fraction is dropped. Beyond the integer range the value is
    // held at the nearest limit, whose low byte after setting bit 6 is FF or 40. NaN has no
    // nearest limit and gives the same character as zero.
    const Case cases[] = {
        {3.0, 'C'},
        {3.9, 'C'},
        {0.0, '@'},
        {3e10, static_cast<char>(0xFF)},                                 // INT_MAX | 0x40
        {-3e10, '@'},                                                    // INT_MIN | 0x40
        {std::numeric_limits<double>::infinity(), static_cast<char>(0xFF)},
        {std::numeric_limits<double>::quiet_NaN(), '@'},
    };
    for (const Case& c : cases) EXPECT_EQ(zm::line::demo_state_character(c.value), c.shown) << c.value;
}
