// Trend sets and the trend-set file: a round trip through our writer and reader, the
// file's exact line forms, and where reading stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/support/shared_folder.h"
#include "trend/core/trend_file.h"
#include "trend/core/trend_sets.h"

namespace zm::trend {
namespace {

// Names as the reader leaves them: zero after their end.
template <std::size_t N> void set_name(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

TrendTables defaults(int language = 1) {
    TrendTables t;
    trend_init_sets(t, language);
    return t;
}

TEST(TrendSets, DefaultsNameEveryChannelBySetAndLanguage) {
    const TrendTables t = defaults(0);
    EXPECT_STREQ(t.sets[0].t, "--kein Name--");
    EXPECT_STREQ(defaults(2).sets[19].t, "#--no Name--");
    EXPECT_STREQ(t.channels[3].analog[6].szName, "tr03aCh6");
    EXPECT_STREQ(t.channels[3].digital[11].szSource, "q:tr03dCh11");
    EXPECT_EQ(t.channels[3].analog[0].fScaleMax, 150.0f);
    EXPECT_EQ(t.channels[3].analog[7].bVisible, 0); // the records beyond the seven stay zero
    EXPECT_EQ(t.channels[3].digital[12].szName[0], 0);
    EXPECT_EQ(t.sets[5].ns, 2000);
    EXPECT_EQ(t.sets[5].bI, 1);
}

TEST(TrendFile, RoundTripKeepsEverySetField) {
    TrendTables t = defaults();
    t.defined[1] = t.defined[7] = t.defined[20] = 1;
    TrendSet& s = t.sets[6];
    s.bl = 7;
    s.ts = 16000;
    s.ns = 100;
    s.bI = 0;
    std::strcpy(s.t, "Boiler 16 chars!");
    zcl_channel_config& c = t.channels[6];
    c.iScaleLeft = 3;
    c.iScaleRight = 6;
    c.bAbsTime = 1;
    c.bChangeTime = 0;
    set_name(c.analog[6].szName, "Temp \xe4u\xdf" "en"); // 1252 bytes stay bytes
    set_name(c.analog[6].szSource, "CONTR 105 x(actual value) 32 ch");
    c.analog[6].crLine = 0x00FF8000;
    c.analog[6].fScaleMin = -12.5f;
    c.analog[6].fScaleMax = 1234567.0f;
    c.digital[11].bVisible = 0;
    c.digital[11].crLine = -1;
    set_name(c.digital[11].szName, "alarm");
    t.sets[19].bl = 20;

    const std::string text = trend_file_text(t);
    TrendTables back = defaults(0); // another language: every title comes from the file
    read_trend_text(text, back);
    EXPECT_EQ(trend_file_text(back), text);
    EXPECT_EQ(back.defined, t.defined);
    EXPECT_STREQ(back.sets[6].t, "Boiler 16 chars!");
    EXPECT_EQ(back.sets[6].ts, 16000);
    EXPECT_EQ(back.sets[6].bI, 0);
    EXPECT_EQ(std::memcmp(&back.channels[6], &c, sizeof c), 0);
    EXPECT_EQ(back.sets[19].bl, 20);

    // Through a file on disk as well.
    const auto path = std::filesystem::temp_directory_path() / ("zm_trend_" + std::to_string(getpid()) + ".dat");
    ASSERT_TRUE(write_trend_set_file(path, t));
    TrendTables from_disk = defaults();
    read_trend_set_file(path, from_disk);
    std::filesystem::remove(path);
    EXPECT_EQ(trend_file_text(from_disk), text);
    EXPECT_FALSE(write_trend_set_file("/nonexistent-folder/x.dat", t));
}

// Written as root, the trend-set file follows no link another user made in a folder open to
// all (1777, as /tmp): neither to a private file nor to one it would make in a private folder.
TEST(TrendFile, NoLinkOfAnotherUserInAFolderOpenToAllIsFollowed) {
    const zm::test::RemovedFolder root(zm::test::process_folder() / "trend_links");
    const zm::test::SharedFolder s(root.path());
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    ASSERT_EQ(s.plant("sets.dat", "new.dat"), "");
    for (const char* link : {"sets.dat", "new.dat"}) {
        EXPECT_FALSE(write_trend_set_file(s.shared / link, defaults())) << link;
        EXPECT_TRUE(std::filesystem::is_symlink(s.shared / link)) << link;
    }
    EXPECT_EQ(s.private_changes(), "");
}

// A title or a name that holds a line break or another control character is written with a
// blank there: it ends no line, and every set behind it reads back.
TEST(TrendFile, ANameEndsNoLine) {
    TrendTables t = defaults();
    set_name(t.sets[0].t, "Boiler\nbl=9");
    set_name(t.channels[0].analog[0].szName, "a\r\nb\tc");
    set_name(t.channels[0].digital[0].szSource, "q:\rx");
    t.sets[19].bl = 20;
    const std::string text = trend_file_text(t);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
    TrendTables back = defaults(0);
    read_trend_text(text, back);
    EXPECT_STREQ(back.sets[0].t, "Boiler bl=9");
    EXPECT_STREQ(back.channels[0].analog[0].szName, "a b c");
    EXPECT_STREQ(back.channels[0].digital[0].szSource, "q: x");
    EXPECT_EQ(back.sets[19].bl, 20);
}

TEST(TrendFile, ChannelIndexesAreWrittenInTheirOwnWidthsAndBothReadBack) {
    const std::string text = trend_file_text(defaults());
    EXPECT_NE(text.find("\r\n0a6:szName=tr00aCh6\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n2a0:bVisible=1 crLine=0 fScaleMin=0.000000 fScaleMax=150.000000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n0d05:szName=tr00dCh5\r\n1d05:szSource=q:tr00dCh5\r\n2d05:bVisible=1 crLine=0\r\n"),
              std::string::npos);
    EXPECT_EQ(text.rfind("------------\r\n"), text.size() - 14);

    TrendTables t = defaults();
    read_trend_text("bl=2 ts=3 ns=400 ak=0 bI=1 t=x\n2d5:bVisible=0 crLine=9\n2d06:bVisible=0 crLine=8\n"
                    "0a05:szName=five\n",
                    t);
    EXPECT_EQ(t.channels[0].digital[5].crLine, 9);
    EXPECT_EQ(t.channels[0].digital[6].crLine, 8);
    EXPECT_STREQ(t.channels[0].analog[5].szName, "five");
}

TEST(TrendFile, ReadingStopsAtTheFirstBadLineAndKeepsWhatItRead) {
    struct Case {
        const char* name;
        std::string text;
        int set1_bl;   // the block of set 1 after reading (defaults 1)
        int set1_ts;   // its sample time (default 2)
        const char* set1_title;
    };
    const std::string set0 = "def:1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \r\nbl=4 ts=5 ns=600 ak=0 bI=0 t=zero\r\n------------\r\n";
    const Case cases[] = {
        {"a set line without a title ends reading there", set0 + "bl=9 ts=9 ns=900 ak=0 bI=1\r\nbl=8 ts=8 ns=800 ak=0 bI=1 t=late\r\n", 1, 2,
         "--no Name--"},
        {"an unknown line ends reading", set0 + "bl=9 ts=7 ns=900 ak=0 bI=1 t=one\r\n?x\r\n0a0:szName=late\r\n", 9, 7, "one"},
        {"channel lines outside the channels are skipped", set0 + "0a7:szName=x\r\n2d12:bVisible=0 crLine=1\r\nbl=3 ts=6 ns=900 ak=0 bI=1 t=on\r\n", 3, 6,
         "on"},
        {"long titles are cut to 16", set0 + "bl=3 ts=6 ns=900 ak=0 bI=1 t=0123456789abcdefXYZ\r\n", 3, 6, "0123456789abcdef"},
        {"values out of range are bounded", set0 + "bl=999 ts=0 ns=900 ak=0 bI=1 t=b\r\n", 20, 1, "b"},
        {"a short numeric line ends reading", set0 + "bl=3 ts=6 ns=900 ak=0 bI=1 t=ok\r\n2a0:bVisible=1 crLine=0 fScaleMin=1\r\n", 3, 6, "ok"},
    };
    for (const Case& c : cases) {
        TrendTables t = defaults();
        read_trend_text(c.text, t);
        EXPECT_EQ(t.sets[0].bl, 4) << c.name;
        EXPECT_EQ(t.sets[0].bI, 0) << c.name;
        EXPECT_EQ(t.defined[2], 1) << c.name;
        EXPECT_EQ(t.sets[1].bl, c.set1_bl) << c.name;
        EXPECT_EQ(t.sets[1].ts, c.set1_ts) << c.name;
        EXPECT_STREQ(t.sets[1].t, c.set1_title) << c.name;
        EXPECT_STREQ(t.sets[2].t, "--no Name--") << c.name; // sets the file does not reach keep their values
    }
    // A missing file changes nothing.
    TrendTables t = defaults();
    t.sets[0].bl = 17;
    read_trend_set_file("/nonexistent-folder/x.dat", t);
    EXPECT_EQ(t.sets[0].bl, 17);
}

TEST(TrendFile, StaleWindowFlagsAreCleared) {
    TrendTables t = defaults();
    read_trend_text("bl=4 ts=5 ns=600 ak=1 bI=0 t=zero\r\n", t);
    EXPECT_EQ(t.sets[0].ak, 1);
    t.sets[1].ak = 1;
    t.sets[1].window = 42;
    clear_stale_windows(t);
    EXPECT_EQ(t.sets[0].ak, 0);
    EXPECT_EQ(t.sets[1].ak, 1);
}

} // namespace
} // namespace zm::trend
