// The framework's string with its own decimal separator and the text, number, time and
// checksum helpers beside it, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unistd.h>

#include "paramdialog/dialog_strings.h"
#include "paramdialog/string_x.h"
#include "paramdialog/time_helpers.h"
#include "platform/os/clock.h"

namespace zm::paramdialog {
namespace {

namespace fs = std::filesystem;

// The CStringX tests drive the class through small tables, each row holding an input and the exact
// text, position or count expected back. Here the rows fix the constructors' edges: a negative
// repeat count gives an empty string, a length of 5 on "ab" stops at its two characters, and
// resource id 9999 gives an empty string.
TEST(CStringX, ConstructorsStartWithAPointSeparator) {
    struct Case {
        CStringX made;
        const char* text;
    };
    // Runs before the table below is built, because its StringResource entries become text while
    // the array is being initialised.
    install_resource_strings();
    const Case cases[] = {
        {CStringX(), ""},
        {CStringX('-', 3), "---"},
        {CStringX('-', -2), ""},
        {CStringX("abcdef", 3), "abc"},
        {CStringX("ab", 5), "ab"},
        {CStringX("hELLO wORLD", TextCase::lower), "hello world"},
        {CStringX("hello", TextCase::upper), "HELLO"},
        {CStringX("hELLO wORLD", TextCase::capitalised), "Hello world"},
        {CStringX(StringResource{19}), "Parameter"},
        {CStringX(StringResource{22}), "Configurations"},
        {CStringX(StringResource{8}), "Server '%1' not available."},
        {CStringX(StringResource{9999}), ""},
        {CStringX(3.14159), "3.142"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.text);
        EXPECT_EQ(c.made.decimal_separator(), '.');
    }
}

TEST(CStringX, NumbersFollowTheSeparator) {
    struct Case {
        double value;
        int width, decimals;
        char separator;
        const char* text;
    };
    // A positive width limits the digits before the decimals count: 3.14159 with 3 decimals gives
    // "3.1" at width 2 and "3.142" at width 4. A negative width can fill with zeros, so 12 at -4
    // becomes "12.00", yet 123 at -4 stays "123" without a separator.
    const Case cases[] = {
        {3.14159, 4, 3, '.', "3.142"}, {3.14159, 2, 3, '.', "3.1"}, {-2.5, 4, 1, '.', "-2.5"},
        {3.14159, 4, 3, ',', "3,142"}, {12, -4, 0, '.', "12.00"},   {123, -4, 0, '.', "123"},
        {12, -4, 0, ',', "12,00"},     {0.5, 6, -1, ',', "0,5"},
    };
    for (const Case& c : cases) {
        CStringX s;
        s.SetDecimalSeparator(c.separator);
        EXPECT_EQ(s.NumberToText(c.value, c.width, c.decimals), c.text) << c.value << " " << c.width;
    }
    CStringX s("1.5;2.5");
    s.SetDecimalSeparator(',');
    EXPECT_EQ(s.ReplaceChar('.', 0), 2) << "zero stands for the separator";
    EXPECT_EQ(s, "1,5;2,5");
    // Zero works on the search side too: it matches the comma set above, so both commas turn back
    // into points while the semicolon stays.
    EXPECT_EQ(s.ReplaceChar(0, '.'), 2);
    EXPECT_EQ(s, "1.5;2.5");
    // Zero is not stored as the separator. What replaces it depends on the environment, so the
    // check asks for no particular character.
    s.SetDecimalSeparator(0);
    EXPECT_NE(s.decimal_separator(), 0) << "the environment's own, or a comma";
}

TEST(CStringX, FindReplacePadAndTrailingNumber) {
    const CStringX text("Alpha beta ALPHA");
    EXPECT_EQ(text.FindNoCase("alpha"), 0);
    // Starting at 1 skips the match at 0, and the result still counts from the beginning of the
    // text: "ALPHA" begins at 11.
    EXPECT_EQ(text.FindNoCase("alpha", 1), 11);
    // An empty needle is not found, unlike std::string::find, which would answer the start
    // position.
    EXPECT_EQ(text.FindNoCase(""), -1);
    EXPECT_EQ(text.FindNoCase("gamma"), -1);
    EXPECT_EQ(text.FindNoCase("a", 99), -1);

    struct Replace {
        const char* text;
        const char* old_text;
        const char* new_text;
        bool ignore_case;
        int count;
        const char* result;
    };
    // Text just inserted is not searched again. In "abab" each "ab" becomes "abab", giving eight
    // characters and a count of 2; rescanning the replacement would find "ab" in it without end.
    // An empty old text replaces nothing.
    const Replace replaces[] = {
        {"Alpha beta ALPHA", "alpha", "x", true, 2, "x beta x"},
        {"Alpha beta ALPHA", "alpha", "x", false, 0, "Alpha beta ALPHA"},
        {"aaaa", "aa", "b", false, 2, "bb"}, // no overlap
        {"abab", "ab", "abab", false, 2, "abababab"},
        {"", "a", "b", false, 0, ""},
        {"abc", "", "x", false, 0, "abc"},
    };
    for (const Replace& r : replaces) {
        CStringX s(r.text);
        EXPECT_EQ(s.ReplaceText(r.old_text, r.new_text, r.ignore_case), r.count) << r.text;
        EXPECT_EQ(s, r.result);
    }

    struct PadCase {
        const char* text;
        char c;
        int width;
        const char* result;
    };
    // The sign of the width picks the side: 5 fills "ab" on the right, -5 on the left, both up to
    // five characters. Text already as long as the width is left whole, not cut.
    const PadCase pads[] = {{"ab", ' ', 5, "ab   "}, {"ab", ' ', -5, "   ab"}, {"abcdef", '*', 3, "abcdef"},
                            {"ab", '0', -2, "ab"},   {"", '.', 3, "..."}};
    for (const PadCase& p : pads) EXPECT_EQ(CStringX(p.text).Pad(p.c, p.width), p.result) << p.text << p.width;

    struct Trailing {
        const char* text;
        long number;
    };
    // The digits must stand at the very end, so "12a" has no number and answers -1, which no run
    // of plain digits can yield. Leading zeros are dropped, and a number too large for long stops
    // at its maximum instead of wrapping.
    const Trailing trailing[] = {{"Grid12", 12}, {"a007", 7}, {"42", 42}, {"12a", -1}, {"", -1},
                                 {"x99999999999999999999999", std::numeric_limits<long>::max()}};
    for (const Trailing& t : trailing) {
        EXPECT_EQ(TrailingNumber(t.text), t.number) << t.text;
        EXPECT_EQ(CStringX(t.text).TrailingNumber(), t.number);
    }
}

TEST(CStringX, CNotationRoundTripsEveryByte) {
    std::string all;
    // Zero is left out, so this gives 255 bytes. The counter is an int because a char could not
    // reach 256 to end the loop.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    // The last two characters are a real backslash and the letter n. They must return as those two
    // and not as a line break, so the backslash itself has to be escaped.
    all += "\\\"'?\\n";
    CStringX s(all);
    s.ToCNotation();
    for (const char c : s) EXPECT_TRUE(c >= 32 && c < 127) << int(c);
    EXPECT_EQ(s.FromCNotation(), all);

    // One escape at a time, and what follows stays.
    struct Next {
        const char* text;
        char c;
        int used;
    };
    // An octal escape takes at most three digits: "\1234" reads 123 octal, which is 83 or 'S', and
    // leaves the 4. An unknown escape such as "\q" gives the backslash alone and uses one
    // character, so the q is read next.
    const Next next[] = {{"\\n.", '\n', 2}, {"\\101B", 'A', 4}, {"\\7x", '\a', 2}, {"\\x41z", 'A', 4},
                         {"\\x4", 4, 3},    {"\\q", '\\', 1},   {"\\", '\\', 1},   {"a", 'a', 1},
                         {"\\1234", 'S', 4}};
    for (const Next& n : next) {
        // NextCChar moves this pointer past what it read, so its distance from the start is the
        // number of characters used.
        const char* p = n.text;
        EXPECT_EQ(NextCChar(p, n.text + std::strlen(n.text)), n.c) << n.text;
        EXPECT_EQ(p - n.text, n.used) << n.text;
    }
    const char* end = "";
    EXPECT_EQ(NextCChar(end, end), 0);
}

TEST(TextHelpers, FormatAndResourcesStayWithin1024) {
    install_resource_strings();
    std::string out = "keep";
    EXPECT_TRUE(FormatResource(out, 3, "PID", "Regler", 7));
    EXPECT_EQ(out, "Parametrierung von PID (Regler - 7)");
    EXPECT_TRUE(FormatResource(out, 7, "PID", "Regler", 7));
    EXPECT_EQ(out, "Configure PID (Regler - blocknumber: 7) ");
    out = "keep";
    // A failed call, be it an unknown id or a result that is too long, leaves the earlier text as
    // it was.
    EXPECT_FALSE(FormatResource(out, 5000));
    EXPECT_EQ(out, "keep");
    EXPECT_FALSE(FormatResource(out, 3, std::string(1100, 'x').c_str(), "", 0));
    EXPECT_EQ(out, "keep");

    out = "a";
    EXPECT_TRUE(AppendFormat(out, "%d-%s", 5, "b"));
    EXPECT_EQ(out, "a5-b");
    // The limit covers the existing text plus the addition: 1020 and 4 make exactly 1024, which is
    // accepted, and one more character is refused without changing the string.
    out.assign(1020, 'x');
    EXPECT_TRUE(AppendFormat(out, "%s", "1234"));
    EXPECT_FALSE(AppendFormat(out, "%s", "5")) << "the whole past 1024";
    EXPECT_EQ(out.size(), 1024u);
    out = "<";
    EXPECT_TRUE(AppendFormatResource(out, 20));
    EXPECT_EQ(out, "<Parameter");

    std::string text;
    EXPECT_TRUE(LoadResourceText(text, 21));
    EXPECT_EQ(text, "Konfigurationen");
    EXPECT_FALSE(LoadResourceText(text, 1));

    for (const auto& [in, trimmed] : std::initializer_list<std::pair<std::string, std::string>>{
             {"  a b \t\r\n", "a b"}, {" \t ", ""}, {"", ""}, {"x", "x"}}) {
        std::string t = in;
        EXPECT_EQ(TrimBoth(t), trimmed);
    }
    // The sign counts towards the width: -7 at width 4 is "-007". A number wider than asked, such
    // as 1234 at 2, keeps all its digits.
    for (const auto& [value, width, expected] :
         std::initializer_list<std::tuple<long, int, const char*>>{{7, 3, "007"}, {-7, 4, "-007"}, {1234, 2, "1234"}}) {
        std::string s = ">";
        AppendNumber(s, value, width);
        EXPECT_EQ(s, std::string(">") + expected);
    }
}

TEST(TextHelpers, FilesWholeAndBytewise) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("zm_stringx_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "a.txt").string();
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 4 + 2 + 1 + 1 + 3 = 11. The literal is split before "end" because the e would otherwise be
    // read as another hex digit of \xFF.
    const std::string bytes("line\r\n\0\xFF" "end", 11);
    EXPECT_TRUE(WriteFileText(bytes, path));
    EXPECT_EQ(fs::file_size(path), bytes.size()) << "no terminator";
    std::string back = "old";
    EXPECT_TRUE(ReadFileText(back, path));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(WriteFileText("x", path));
    EXPECT_TRUE(ReadFileText(back, path));
    EXPECT_EQ(back, "x") << "truncated";
    back = "kept";
    EXPECT_FALSE(ReadFileText(back, (dir / "missing").string()));
    EXPECT_EQ(back, "kept");
    EXPECT_FALSE(WriteFileText("x", (dir / "no" / "folder").string()));
    fs::remove_all(dir);
}

TEST(NumberHelpers, ClampAndRound) {
    struct IntCase {
        int value, low, high, after;
    };
    // The clamped value goes back through the pointer while the return value is the one that came
    // in: for -1 in 0 to 10 the call returns -1 and leaves 0.
    for (const IntCase& c : {IntCase{5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {0, 0, 0, 0}}) {
        int v = c.value;
        EXPECT_EQ(ClampInt(&v, c.low, c.high), c.value);
        EXPECT_EQ(v, c.after);
        std::int16_t s = static_cast<std::int16_t>(c.value);
        EXPECT_EQ(ClampShort(&s, static_cast<std::int16_t>(c.low), static_cast<std::int16_t>(c.high)), c.value);
        EXPECT_EQ(s, c.after);
        char ch = static_cast<char>(c.value);
        ClampChar(&ch, static_cast<char>(c.low), static_cast<char>(c.high));
        EXPECT_EQ(ch, c.after);
    }
    struct RealCase {
        double value, low, high, after;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN ends at the low bound. It compares false with both limits, so a clamp that tests only
    // for below and above would let it through. The low bound of -2 tells this result apart from a
    // plain zero.
    for (const RealCase& c : {RealCase{0.5, 0, 1, 0.5}, {-0.1, 0, 1, 0}, {1.5, 0, 1, 1}, {nan, -2, 1, -2}}) {
        double d = c.value;
        ClampDouble(&d, c.low, c.high);
        EXPECT_EQ(d, c.after);
        float f = static_cast<float>(c.value);
        ClampFloat(&f, static_cast<float>(c.low), static_cast<float>(c.high));
        EXPECT_EQ(f, static_cast<float>(c.after));
    }
    struct Round {
        float value;
        long rounded;
    };
    // Halves go away from zero on both sides: 2.5 to 3 and -2.5 to -3. Values beyond long stop at
    // its limits, which has to be settled before any cast, since converting such a float is
    // undefined.
    for (const Round& r : {Round{2.5f, 3}, {2.49f, 2}, {-2.5f, -3}, {-2.49f, -2}, {0.0f, 0}, {-0.5f, -1}, {1e30f, LONG_MAX},
                           {-1e30f, LONG_MIN}}) {
        EXPECT_EQ(RoundToLong(r.value), r.rounded) << r.value;
    }
}

TEST(Checksum, BufferStartsFromAllOnes) {
    // For more than one byte the result is not the common CRC-32, which is 0x352441C2 for "abc",
    // so a library's routine cannot stand in for this one.
    EXPECT_EQ(CrcBuffer("abc"), 2801777840u);
    EXPECT_EQ(CrcBuffer(""), 0xFFFFFFFFu);
    // One byte agrees with the common CRC-32 of it ("a": 0xE8B7BE43).
    EXPECT_EQ(CrcBuffer("a"), 0xE8B7BE43u);
    // A result can be fed back as the next start value, so data taken in pieces gives the same sum
    // as in one go.
    EXPECT_EQ(CrcBuffer("abc"), CrcUpdate(CrcUpdate(0xFFFFFFFFu, "a"), "bc"));
}

// Sets the process to UTC around each test, so that the expected date texts do not depend on the
// machine's time zone.
class UtcTime : public ::testing::Test {
protected:
    UtcTime() {
        const char* tz = std::getenv("TZ");
        // The value is copied before setenv, which may invalidate the pointer from getenv. An
        // unset TZ stays distinct from an empty one, so the destructor can restore either.
        saved_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcTime() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(UtcTime, DurationTicksAndVmsTexts) {
    struct Duration {
        double ms;
        const char* text;
    };
    // 90061.5 ms is 1 minute, 30 seconds and 61.5 ms. The text is rounded to a thousandth of a
    // millisecond, so 0.0005 shows as .001 and 0.0004 as .000. Hours run on past 24 and past two
    // digits.
    for (const Duration& d : {Duration{90061.5, "00:01:30,061.500"}, {0, "00:00:00,000.000"}, {0.0004, "00:00:00,000.000"},
                              {0.0005, "00:00:00,000.001"}, {360000000, "100:00:00,000.000"}}) {
        std::string out;
        FormatDuration(d.ms, out);
        EXPECT_EQ(out, d.text) << d.ms;
    }
    struct Ticks {
        std::int64_t ticks;
        int tick_ms, decimals;
        const char* text;
    };
    // Ticks times tick_ms gives milliseconds: 37 x 100 is 3.7 seconds. Decimals are cut, not
    // rounded, so 3.456 seconds shows .45 at two places. One to three places are shown; 0 and 4
    // give none.
    for (const Ticks& t : {Ticks{3723456, 1, 2, "01:02:03.45"}, {3723456, 1, 1, "01:02:03.4"}, {3723456, 1, 3, "01:02:03.456"},
                           {3723456, 1, 4, "01:02:03"}, {3723456, 1, 0, "01:02:03"}, {37, 100, 1, "00:00:03.7"},
                           {37, 100, 3, "00:00:03.700"}, {360000, 1000, 0, "100:00:00"}}) {
        std::string out;
        FormatTicks(out, t.ticks, t.tick_ms, t.decimals);
        EXPECT_EQ(out, t.text) << t.ticks << " x " << t.tick_ms;
    }
    struct Vms {
        std::time_t time;
        const char* time_text;
        const char* date_text;
    };
    // The time text pads a one-digit day with a blank and the date text does not, though both
    // carry the clock time. A negative time gives the start of 1970 in the date text; its null
    // entry skips the other check.
    for (const Vms& v : {Vms{1767323045, " 2-JAN-2026 03:04:05", "2-JAN-2026 03:04:05"},
                         {1766016000, "18-DEC-2025 00:00:00", "18-DEC-2025 00:00:00"},
                         {-5, nullptr, "1-JAN-1970 00:00:00"}}) {
        std::string out;
        FormatVmsDate(v.time, out);
        EXPECT_EQ(out, v.date_text);
        if (v.time_text != nullptr) {
            FormatVmsTime(out, v.time);
            EXPECT_EQ(out, v.time_text);
        }
    }
    std::string now;
    FormatVmsTime(now, 0);
    EXPECT_EQ(now.size(), 20u) << "the current time for 0";
    EXPECT_FALSE(IsDaylightSaving()) << "UTC has none";
}

// Counts pump calls by their flag: index 1 with dispatch, index 0 without.
int g_pumped[2];
void count_pump(bool dispatch) { ++g_pumped[dispatch ? 1 : 0]; }

TEST(Waits, TicksPumpOnTheProcessClock) {
    // The start is 6 ticks short of 2^32, so a wait of 20 passes zero and ends at 14. Comparing
    // against an absolute end tick would break here; elapsed time has to come from unsigned
    // subtraction.
    platform::ManualClock clock(4294967290u); // across the tick's wrap
    platform::ScopedClock scoped(clock);
    SetMessagePump(&count_pump);
    g_pumped[0] = g_pumped[1] = 0;
    EXPECT_EQ(WaitTicks(20, true), 20u);
    EXPECT_EQ(clock.tick_ms(), 14u);
    EXPECT_EQ(g_pumped[1], 20);
    EXPECT_EQ(WaitTicks(5, false), 5u);
    EXPECT_EQ(g_pumped[0], 5) << "without pump it only looks";
    // The pump is set outside this test's own objects, so it is taken out again before other tests
    // wait.
    SetMessagePump(nullptr);
}

TEST(Waits, WorkerEndsInTimeOrIsStopped) {
    CWorkerThread quick([](std::stop_token) {});
    EXPECT_EQ(WaitThread(quick, 5000), 1);
    EXPECT_TRUE(quick.finished());

    // Declared before the worker that refers to it, so it is destroyed after the worker.
    std::atomic<bool> saw_stop = false;
    CWorkerThread stuck([&](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        saw_stop = true;
    });
    CPerfTimer timer;
    // The worker ends only on a stop request, so 0 means that the 30 ms ran out. The call must
    // have asked for the stop and seen the thread end before it returned.
    EXPECT_EQ(WaitWorkerThread(&stuck, 30), 0);
    EXPECT_TRUE(stuck.finished()) << "ended when the answer comes";
    EXPECT_TRUE(saw_stop);
    // Elapsed is in seconds; 0.025 leaves 5 ms of slack below the 30 ms wait.
    EXPECT_GE(timer.Elapsed(), 0.025);
    EXPECT_EQ(WaitWorkerThread(nullptr, 30), 0);
}

TEST(WindowsVersion, NamesTheKnownOnesOnly) {
    struct Case {
        int platform, major, minor, answer;
        const char* name;
    };
    // Platform and version decide together: 4.0 is Windows 95 on platform 1 and Windows NT on
    // platform 2. An unknown combination answers 0 but still writes a name.
    for (const Case& c : {Case{0, 3, 1, 1, "WIN32s"}, {1, 4, 0, 1, "Windows 95"}, {1, 4, 90, 1, "Windows ME"},
                          {1, 4, 10, 1, "Windows 98"}, {2, 4, 0, 1, "Windows NT"}, {2, 5, 0, 1, "Windows 2000"},
                          {2, 5, 1, 1, "Windows XP"}, {2, 6, 1, 0, "Windows ???"}, {3, 5, 1, 0, "Windows ???"}}) {
        std::string out;
        EXPECT_EQ(WindowsVersionName(c.platform, c.major, c.minor, out), c.answer);
        EXPECT_EQ(out, c.name);
    }
    std::string out;
    EXPECT_EQ(GetWindowsVersionText(out), 0);
    EXPECT_EQ(out, "Windows ???");
}

} // namespace
} // namespace zm::paramdialog
