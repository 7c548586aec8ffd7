// Telegram texts as the device reads them: golden texts of the record telegrams, the float
// texts inside them, the answers the device gives back, and the limits of a telegram.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/online/telegram.h"

using namespace zm::online;

namespace {

// A telegram that is not ok is reported here with its error, but its text still goes into the
// list, so the caller's comparison runs on and shows which position differs.
std::vector<std::string> texts(const std::vector<Telegram>& telegrams) {
    std::vector<std::string> out;
    for (const Telegram& t : telegrams) {
        EXPECT_TRUE(t.ok()) << t.error(1);
        out.push_back(t.text());
    }
    return out;
}

// Consecutive whole numbers make a lost, doubled or swapped float visible by its value:
// counting(3) gives 1, 2, 3, sent as "1.,2.,3.".
std::vector<float> counting(int n, float from = 1) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(from + static_cast<float>(i));
    return v;
}

// Both formats stop at three decimals, so 0.0001 ends as "0.000" and "0.". The decimals shrink as
// the integer part grows: 123.45 has three, -32000 one, 123456.7 none and is rounded to "123457.".
// The trimmed form drops trailing zeros but keeps the point, as in "100.".
TEST(FloatTexts, SixSignificantDigitsAndTheIntegerPartWhole) {
    struct Case {
        double value;
        const char* seven;
        const char* trimmed;
    };
    const Case cases[] = {
        {0.5, "0.500", "0.5"},
        {100, "100.000", "100."},
        {-0.25, "-0.250", "-0.25"},
        {3, "3.000", "3."},
        {12.5, "12.500", "12.5"},
        {123.45, "123.450", "123.45"},
        {-123.45, "-123.450", "-123.45"},
        {0.0001, "0.000", "0."},
        {-32000, "-32000.0", "-32000."},
        {123456.7, "123457.", "123457."},
        {999999.4, "999999.", "999999."},
        // From a million on all integer digits stay: six digits would be a tenth of the value.
        {1000000, "1000000.", "1000000."},
        {1234567, "1234567.", "1234567."},
        {-25000000, "-25000000.", "-25000000."},
        {1e10, "10000000000.", "10000000000."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_float_7(c.value), c.seven) << c.value;
        EXPECT_EQ(format_float_trimmed(c.value), c.trimmed) << c.value;
    }
}

// One character per decimal place, six in all: 1203 is read as 001203 and gives "001101". Sign and
// fraction leave no mark of their own.
TEST(FloatTexts, DigitMaskMarksTheDigitsThatAreNotZero) {
    EXPECT_EQ(format_digit_mask(1203), "001101");
    EXPECT_EQ(format_digit_mask(0), "000000");
    EXPECT_EQ(format_digit_mask(-105.9), "000101");
    EXPECT_EQ(format_digit_mask(999999), "111111");
}

// The first two characters, "xx" or "00", are only a place for the address: they are overwritten
// with two digits, zero-padded, and "ZM" goes in front.
TEST(TelegramAddress, TheAddressGoesIntoTheTwoPlacesBehindThePrefix) {
    EXPECT_EQ(addressed("xx26,0,1", 7), "ZM0726,0,1");
    EXPECT_EQ(addressed("0021,0,0=1", 42), "ZM4221,0,0=1");
    EXPECT_EQ(addressed("0021,0,0=1", 0), "ZM0021,0,0=1");
}

TEST(RecordTelegrams, WiringAndConfigurationAsTheDeviceReadsThem) {
    // The 10 counts the values behind it: 3, 11, the two list lengths and two per pair, so 4 + 2 *
    // 3. With both lists empty it is 4.
    EXPECT_EQ(wiring_telegram(12, 40, 3, 11, {{5, 1}, {0, 0}}, {{7, 2}}).text(),
              "00B4,12,0=40,0,10,3,11,2,5,1,0,0,1,7,2");
    EXPECT_EQ(wiring_telegram(1, 3, 0, 0, {}, {}).text(), "00B4,1,0=3,0,4,0,0,0,0");
    // Each list is preceded by its length, so an empty one still sends its 0.
    EXPECT_EQ(configuration_telegram(100, 90, {0.5f, -32000, 1234567}, {1, -2}).text(),
              "00B3,100,0=90,3,0.5,-32000.,1234567.,2,1,-2");
    EXPECT_EQ(configuration_telegram(4, 7, {}, {}).text(), "00B3,4,0=7,0,0");
}

// The first telegram takes up to 22 floats and all the integers; later ones carry a running index
// behind the block number and an integer count of 0. A rest of 12 splits into two chunks of six,
// while a rest of 8 goes out as one telegram of eight.
TEST(RecordTelegrams, EveryParameterFloatIsSentTheRestInChunks) {
    const std::string head22 = "00B2,9,0=50,22,1.,2.,3.,4.,5.,6.,7.,8.,9.,10.,11.,12.,13.,14.,15.,16.,17.,18.,19.,"
                               "20.,21.,22.,1,4";
    struct Case {
        int floats;
        std::vector<std::string> chunks;
    };
    const Case cases[] = {
        {22, {}},
        // Six left: one chunk of six; the last chunk is the one most easily lost.
        {28, {"00B2,9,1=50,6,23.,24.,25.,26.,27.,28.,0"}},
        {34, {"00B2,9,1=50,6,23.,24.,25.,26.,27.,28.,0", "00B2,9,2=50,6,29.,30.,31.,32.,33.,34.,0"}},
        // Not a multiple of six: the rest in one telegram.
        {30, {"00B2,9,1=50,8,23.,24.,25.,26.,27.,28.,29.,30.,0"}},
        {23, {"00B2,9,1=50,1,23.,0"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected{head22};
        expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
        EXPECT_EQ(texts(parameter_telegrams(9, 50, counting(c.floats), {4})), expected) << c.floats << " floats";
    }
    EXPECT_EQ(texts(parameter_telegrams(9, 50, {2.5f}, {})), (std::vector<std::string>{"00B2,9,0=50,1,2.5,0"}));
}

TEST(RecordTelegrams, ATelegramPastTheLimitIsRefusedWholeNeverCut) {
    // 24 floats of nine characters each ("1234567.," ...) do not fit into 255.
    const Telegram t = configuration_telegram(100, 90, std::vector<float>(30, 1234567), {1, 2, 3});
    // Thirty floats at nine characters each, comma included, already take 270.
    EXPECT_FALSE(t.ok());
    EXPECT_GT(t.overflow(), kTelegramLimit);
    // Said in the language of the box that shows it.
    for (const auto& [language, says] : {std::pair{0, "nicht gesendet"}, std::pair{1, "not sent"},
                                         std::pair{2, "pas \xE9t\xE9 envoy\xE9"}}) {
        // The French text is searched by bytes, with \xE9 as a one-byte accented letter, so a
        // UTF-8 message would not match.
        EXPECT_NE(t.error(language).find(says), std::string::npos) << t.error(language);
        EXPECT_NE(t.error(language).find(std::to_string(t.overflow())), std::string::npos) << t.error(language);
    }
    // Exactly at the limit it still fits.
    Telegram edge(std::string(kTelegramLimit - 1, '1'));
    EXPECT_TRUE(edge.append("2").ok());
    // A refused append leaves the text as it was, still exactly at the limit.
    EXPECT_FALSE(edge.append("3").ok());
    EXPECT_EQ(edge.text().size(), kTelegramLimit);
}

// The field is always 16 characters, padded or cut. Masking must cover all 16 even when the
// password holds commas, as "a,b,c" does, and must leave the 85 record readable.
TEST(Passwords, TheFieldIsPaddedAndMaskedWhereverTheTelegramIsShown) {
    EXPECT_EQ(password_field("Geheim"), "Geheim          ");
    EXPECT_EQ(password_field("0123456789abcdefXYZ"), "0123456789abcdef");
    EXPECT_EQ(masked("ZM05B2,0,81=0,0,1,Geheim          "), "ZM05B2,0,81=0,0,1,****************");
    EXPECT_EQ(masked("00B2,0,80=0,0,1,a,b,c           "), "00B2,0,80=0,0,1,****************");
    EXPECT_EQ(masked("00B2,0,85=0,0,56,1,2"), "00B2,0,85=0,0,56,1,2");
    // This telegram is too long, so its error is what gets shown. The search is for any capital S,
    // so the message wording may not contain one either.
    EXPECT_EQ(Telegram("00B2,0,81=0,0,1," + std::string(250, 'S')).error(1).find('S'), std::string::npos);
}

TEST(Answers, RecordAnswersAndTheirErrors) {
    struct Case {
        const char* answer;
        int expected_type;
        int result;
        std::vector<float> floats;
        std::vector<std::int32_t> ints;
    };
    // A result from 0 up is the number of floats stored. Surplus floats are skipped, so three
    // announced with room for two gives 2, but surplus integers fail with -5.
    const Case cases[] = {
        {"B1=5,2,1.5,2.5,1,7", 5, 2, {1.5f, 2.5f}, {7}},
        {"B2=50,0,0", 50, 0, {}, {}},
        {"B2=50,3,1,2,3,0", 50, 2, {1, 2}, {}}, // room for two floats only
        {"B2=50,1,-32000.,2,-30000,4", 50, 1, {-32000}, {-30000, 4}},
        {"B2 50,1,1,0", 50, -1, {}, {}},
        {"B2=51,1,1,0", 50, -6, {}, {}},
        {"B2=50", 50, -2, {}, {}},
        {"B2=50,2,1", 50, -3, {}, {}},
        {"B2=50,1,1", 50, -4, {}, {}},
        {"B2=50,0,4,1,2,3,4", 50, -5, {}, {}}, // room for three integers
        {"0123456789012345678901=50,0,0", 50, -1, {}, {}},
    };
    for (const Case& c : cases) {
        const AnswerValues v = parse_answer_values(c.answer, 2, 3, c.expected_type);
        EXPECT_EQ(v.result, c.result) << c.answer;
        // After a negative result the lists are not compared, so nothing here fixes what they
        // hold.
        if (c.result >= 0) {
            EXPECT_EQ(v.floats, c.floats) << c.answer;
            EXPECT_EQ(v.ints, c.ints) << c.answer;
        }
    }
    // This parser is given no room limits: four integers, which gave -5 above, are all kept, and
    // success is 0 instead of a float count.
    const AnswerValues all = parse_answer_ints("B3=7,3,1,2,3,4,1,2,3,4");
    EXPECT_EQ(all.result, 0);
    EXPECT_EQ(all.floats.size(), 3u);
    EXPECT_EQ(all.ints, (std::vector<std::int32_t>{1, 2, 3, 4}));
}

} // namespace
