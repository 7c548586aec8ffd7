/*
 * Checks that number formatting and parsing give the same results whatever locale is in force. The
 * formatters are compared with printf output or fixed strings, and the append forms must match
 * byte for byte over a table of hard values and then random ones. Two tables settle which texts
 * the parsers accept. The last two tests share a fixture that prepares a decimal-comma locale and
 * a helper that first shows plain snprintf writing a comma, so a pass cannot come from a locale
 * that was not in effect.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <clocale>
#include <cstdio>
#include <locale.h>

#include "platform/os/numbers.h"
#include "tests/support/decimal_comma.h"

// glibc leaks the parsed $LOCPATH list on every newlocale; not ours to fix.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its C symbol name, so the linkage and the default
    // visibility on the signature are both needed.
    return "leak:__argz_add_sep\n";
}

namespace zm::platform {
namespace {

// In the loop format_c serves as the reference, and the last line pins format_c itself to a
// literal. The size check adds sign, 309 integer digits, point and 100 decimals, so a request for
// 1000 decimals is cut to 100.
TEST(Numbers, FixedAndGeneralMatchPrintfInTheCLocale) {
    const double values[] = {0.0, -0.0, 1.5, -1.5, 0.125, 2.5, 123.456, 1e20, 1e-7, -99999.5, 0.1};
    for (double v : values) {
        for (int decimals : {0, 1, 2, 3, 6}) {
            // The comparison is on text, so -0.0 must keep its sign, which a numeric comparison
            // would miss.
            EXPECT_EQ(format_fixed(v, decimals), format_c("%.*f", decimals, v)) << v << " " << decimals;
            EXPECT_EQ(format_general(v, decimals), format_c("%.*g", decimals, v)) << v << " " << decimals;
        }
    }
    // As in printf, a negative precision counts as not given, which means six decimals.
    EXPECT_EQ(format_fixed(1.5, -1), "1.500000");
    EXPECT_EQ(format_general(0.0001234), "0.0001234");
    // With six significant digits the exponent 6 is no longer below the precision, so the
    // scientific form is chosen and 1.234567 rounds to 1.23457.
    EXPECT_EQ(format_general(1234567.0), "1.23457e+06");
    // The widest value at the most decimals still fits.
    EXPECT_EQ(format_fixed(-DBL_MAX, 1000).size(), 1 + 309 + 1 + 100u);
    EXPECT_EQ(format_int(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(format_c("%6f|%-4d|%s", 2.0, 7, "ab"), "2.000000|7   |ab");
}

// The append forms stand in for "%3d" and "%6f" in the engineering file, so they must
// give printf's bytes exactly: rounding ties, signs of zero, widths, NaN and infinities.
TEST(Numbers, AppendFormsMatchPrintfInTheCLocale) {
    const auto printf_c = [](const char* fmt, auto... args) {
        char buf[512];
        // uselocale hands back the locale it replaces. The second call, inside freelocale,
        // therefore returns the "C" locale just taken out of use, so it is freed only once the
        // thread has left it.
        const locale_t previous = ::uselocale(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
        std::snprintf(buf, sizeof buf, fmt, args...); // the locale on purpose: set just above
        ::freelocale(::uselocale(previous));
        return std::string(buf);
    };
    // The leading "x" shows that the call appends: a version that cleared the string, or counted
    // the old content towards the width, would not match after substr(1).
    const auto fixed = [](double v, int width, int decimals) {
        std::string out = "x";
        append_fixed(out, v, width, decimals);
        return out.substr(1);
    };
    // ASSERT_EQ returns from the lambda alone, so after a mismatch the loops below still go on to
    // their next value.
    const auto check_double = [&](double v) {
        for (const int width : {0, 6, 12}) {
            ASSERT_EQ(fixed(v, width, 6), printf_c("%*f", width, v)) << v << " width " << width;
        }
        for (const int decimals : {0, 1, 3, 7}) {
            ASSERT_EQ(fixed(v, 0, decimals), printf_c("%.*f", decimals, v)) << v << " decimals " << decimals;
        }
    };
    const auto check_int = [&](std::int64_t v) {
        for (const int width : {0, 2, 3, 4}) {
            std::string out = "x";
            append_int(out, v, width);
            // The cast gives the argument the type that %lld demands, since std::int64_t may be
            // plain long.
            ASSERT_EQ(out.substr(1), printf_c("%*lld", width, static_cast<long long>(v))) << v;
        }
    };
    // Several entries are exact binary fractions that tie at the sixth decimal and go to the even
    // digit: 0.0078125 gives 0.007812, while 0.0234375 gives 0.023438.
    const double tricky[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 0.0078125, 0.0234375, -0.0078125, 1.0000005,
                             0.0000005, 0.0000015, 2.5e-7, -2.5e-7, -1e-9, 0.1, 0.3, 999999.9999995, 1e-6,
                             123456789.125, 1e15 + 0.5, 9007199254740993.0, 1e22, 3.4028234663852886e38,
                             -3.4028234663852886e38, 1.17549435e-38, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN,
                             HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")};
    for (const double v : tricky) {
        check_double(v);
    }
    const std::int64_t tricky_ints[] = {0,    1,          -1,          9,         -9,       99, -99, 999, -999,
                                        1000, -1000, 2147483647, -2147483648LL, INT64_MAX, INT64_MIN};
    for (const std::int64_t v : tricky_ints) {
        check_int(v);
    }
    // The file holds floats: every kind of float bit pattern, then doubles and integers at random.
    std::mt19937_64 random(20261213);
    // The seed is fixed, so a failing value comes back on the next run. Dividing an integer by 128
    // gives at most seven decimals, and an odd integer ends in 5 there, so about half of those
    // values are exact ties at six decimals.
    for (int i = 0; i < 30000; ++i) {
        const auto bits = static_cast<std::uint32_t>(random());
        float f = 0;
        // Copying the bytes reinterprets them without breaking the aliasing rules; the patterns
        // include NaNs, infinities and subnormals.
        std::memcpy(&f, &bits, sizeof f);
        check_double(static_cast<double>(f));
        // Values near the sixth decimal, where ties and carries live.
        check_double(static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) / 128.0);
        const std::uint64_t dbits = random();
        double d = 0;
        std::memcpy(&d, &dbits, sizeof d);
        check_double(d);
        check_int(static_cast<std::int32_t>(random()));
    }
}

TEST(Numbers, ParseIntNeedsTheWholeText) {
    struct Case {
        const char* text;
        Blanks blanks;
        std::optional<int> expected;
    };
    // Blanks::allow covers blanks around the number and not inside it, so "4 2" and "- 1" fail
    // even then. One sign is accepted, and 2147483648 is one past the int range.
    const Case cases[] = {
        {"42", Blanks::reject, 42},
        {"-42", Blanks::reject, -42},
        {"+42", Blanks::reject, 42},
        {" 42", Blanks::reject, std::nullopt},
        {" \t42 ", Blanks::allow, 42},
        {"4 2", Blanks::allow, std::nullopt},
        {"42x", Blanks::reject, std::nullopt},
        {"", Blanks::allow, std::nullopt},
        {"  ", Blanks::allow, std::nullopt},
        {"+", Blanks::reject, std::nullopt},
        {"+-1", Blanks::reject, std::nullopt},
        {"- 1", Blanks::allow, std::nullopt},
        {"2147483647", Blanks::reject, 2147483647},
        {"2147483648", Blanks::reject, std::nullopt},
        {"1.0", Blanks::reject, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_int<int>(c.text, c.blanks), c.expected) << '"' << c.text << '"';
    }
    // The limits come from the template type: 32768 is one too many for 16 signed bits, and "-1"
    // must be refused instead of wrapping to 65535.
    EXPECT_EQ(parse_int<std::int16_t>("32768"), std::nullopt);
    EXPECT_EQ(parse_int<std::uint16_t>("-1"), std::nullopt);
    EXPECT_EQ(parse_int<std::uint16_t>("ffff", Blanks::reject, 16), 0xFFFF);
}

TEST(Numbers, ParseDoubleNeedsTheWholeTextAndAFiniteValue) {
    struct Case {
        const char* text;
        Blanks blanks;
        std::optional<double> expected;
    };
    // A value beyond the range of double, such as 1e999, gives no result instead of infinity, and
    // hexadecimal text is refused although strtod would take it.
    const Case cases[] = {
        {"1.5", Blanks::reject, 1.5},
        {"-2e-3", Blanks::reject, -2e-3},
        {".5", Blanks::reject, 0.5},
        {"5.", Blanks::reject, 5.0},
        {"+7", Blanks::reject, 7.0},
        {" 1.5\t", Blanks::allow, 1.5},
        {" 1.5", Blanks::reject, std::nullopt},
        {"1,5", Blanks::reject, std::nullopt},
        {"1.5.", Blanks::reject, std::nullopt},
        {"", Blanks::reject, std::nullopt},
        {"inf", Blanks::reject, std::nullopt},
        {"nan", Blanks::reject, std::nullopt},
        {"1e999", Blanks::reject, std::nullopt},
        {"0x10", Blanks::reject, std::nullopt},
    };
    for (const auto& c : cases) {
        // The optionals are compared exactly, so the parser must round to the same double as the
        // compiler does for the literal.
        EXPECT_EQ(parse_double(c.text, c.blanks), c.expected) << '"' << c.text << '"';
    }
}

// The process in a locale that writes "1,5", as a German desktop's program runs; the
// thread-locale case takes the same locale by name.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs, which is why it has
        // to cope with a null locale_.
        ASSERT_TRUE(german_.ok());
        locale_ = ::newlocale(LC_ALL_MASK, german_.name().c_str(), static_cast<locale_t>(nullptr));
        ASSERT_NE(locale_, nullptr);
    }
    void TearDown() override {
        if (locale_ != nullptr) {
            ::freelocale(locale_);
        }
    }

    zm::test::GermanLocale german_;
    locale_t locale_ = nullptr;
};

// The ASSERT leaves this helper and not the calling test, so the caller still gets to put its
// locale back.
void expect_locale_independent(const char* how) {
    char raw[32];
    std::snprintf(raw, sizeof raw, "%.1f", 1.5); // the locale on purpose
    ASSERT_STREQ(raw, "1,5") << how << ": the locale is not in effect";
    EXPECT_EQ(format_fixed(1.5, 1), "1.5") << how;
    EXPECT_EQ(format_general(0.25), "0.25") << how;
    EXPECT_EQ(format_c("%6f;%g", 1.5, 2.5), "1.500000;2.5") << how;
    EXPECT_EQ(parse_double("1.5"), 1.5) << how;
    EXPECT_EQ(parse_double("1,5"), std::nullopt) << how;
    char fixed[32];
    // The return value is the length without the terminator: five for " 1.50", one for the bar and
    // four for "0.25".
    EXPECT_EQ(snprintf_c(fixed, sizeof fixed, "%5.2f|%g", 1.5, 0.25), 10) << how;
    EXPECT_STREQ(fixed, " 1.50|0.25") << how;
    char* end = nullptr;
    // The text holds both separators. Parsing must take the point and stop at the comma, four
    // characters in; by the comma locale's rules it would stop after the "2".
    const char* text = "2.75,1";
    EXPECT_EQ(strtod_c(text, &end), 2.75) << how;
    EXPECT_EQ(end, text + 4) << how;
    EXPECT_EQ(strtof_c(text, &end), 2.75f) << how;
    EXPECT_EQ(*end, ',') << how;
    // The thread's locale is restored after format_c.
    std::snprintf(raw, sizeof raw, "%.1f", 1.5); // the locale on purpose
    EXPECT_STREQ(raw, "1,5") << how;
}

TEST_F(DecimalCommaLocale, NumbersIgnoreTheThreadLocale) {
    // Only this thread's locale writes the comma: the process is in "C" meanwhile.
    std::setlocale(LC_ALL, "C");
    // The old thread locale has to be back before TearDown, because freeing locale_ while the
    // thread still uses it is undefined.
    const locale_t previous = ::uselocale(locale_);
    expect_locale_independent("thread locale");
    ::uselocale(previous);
    // The process gets back the locale the fixture had set, before german_ is destroyed.
    std::setlocale(LC_ALL, german_.name().c_str());
}

TEST_F(DecimalCommaLocale, NumbersIgnoreTheProcessLocale) {
    // The fixture set it as Qt does at start-up.
    expect_locale_independent("process locale");
}

} // namespace
} // namespace zm::platform
