// The data logger through the device runtime and its file writer: file names from the clock,
// the file change, one record per scan period (or per trigger edge, at most one a second), CSV
// lines with the decimal comma read back by Python's csv module as a spreadsheet reads them,
// the extensions' columns, and values that would not fit their field.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "blockserver/blocks/logger/logger_record.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/server_state.h"
#include "tests/device/fieldbus/fieldbus_bench.h"
#include "tests/support/shared_folder.h"
#include "tests/support/shell_word.h"

namespace zm::device {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr int kLogger = 89, kAlogex = 300, kDlogex = 301;
// Digital sources: 150 trigger, 151 pause, 152 new file, 153..158 d1..d6, 159..166 DLOGEX d1..d8.
constexpr int kTrigger = 0, kPause = 1, kNewFile = 2;

struct Csv {
    std::vector<std::string> header;
    struct Row {
        std::string when;
        std::vector<double> values;
        std::vector<std::string> cells;
    };
    std::vector<Row> rows;
};

// Reads the file with Python's csv module (";" separated, as a spreadsheet of the decimal-comma
// locales reads it) and converts every cell after the date to a number.
Csv read_csv(const fs::path& file) {
    const std::string script = fs::temp_directory_path() / ("read_logger_csv_" + std::to_string(getpid()) + ".py");
    std::ofstream(script) << "import csv, sys\n"
                             "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
                             "    rows = list(csv.reader(f, delimiter=';'))\n"
                             "print('H|' + '|'.join(rows[0]))\n"
                             "for r in rows[1:]:\n"
                             "    print('R|' + r[0] + '|' + ' '.join(repr(float(x.replace(',', '.'))) for x in r[1:])"
                             " + '|' + '|'.join(r[1:]))\n";
    Csv csv;
    FILE* p = popen(
        ("python3 " + zm::test::shell_word(script) + " " + zm::test::shell_word(file.string())).c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "python3 does not run";
        return csv;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string l(line);
        l.erase(l.find_last_not_of("\r\n") + 1);
        std::vector<std::string> parts;
        std::stringstream ss(l);
        for (std::string part; std::getline(ss, part, '|');) {
            parts.push_back(part);
        }
        if (parts.empty()) {
            continue;
        }
        if (parts[0] == "H") {
            csv.header.assign(parts.begin() + 1, parts.end());
        } else if (parts.size() >= 3) {
            Csv::Row row{parts[1], {}, {parts.begin() + 3, parts.end()}};
            std::stringstream values(parts[2]);
            for (double v; values >> v;) {
                row.values.push_back(v);
            }
            csv.rows.push_back(row);
        }
    }
    EXPECT_EQ(pclose(p), 0) << "the csv module refused " << file;
    fs::remove(script);
    return csv;
}

class Logger : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("logger_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // LOGGER with X1..X4 wired (X3 open when `open_x3`), trigger and d1..d6 wired, pause and
    // new file as asked; extensions behind it when `extensions`.
    void load(bool extensions, bool pause = false, bool new_file = false, bool open_x3 = false,
              int16_t mode = 1, int16_t file_type = 1) {
        Engineering e(8, 17);
        std::vector<InputSource> a = analog_sources(4);
        if (open_x3) {
            a[2] = kOpen;
        }
        a.push_back(extensions ? from(kAlogex) : kOpen);
        std::vector<InputSource> d = digital_sources(9);
        d[kPause] = pause ? d[kPause] : kOpen;
        d[kNewFile] = new_file ? d[kNewFile] : kOpen;
        if (extensions) {
            std::vector<InputSource> ax = analog_sources(4, 4);
            ax.push_back(from(kDlogex));
            e.add(151, kAlogex, ax);
            e.add(152, kDlogex, {loop ? from(kAlogex) : kOpen}, digital_sources(8, 9));
        }
        e.add(150, kLogger, a, d);
        e.load(rt, false);
        int16_t bad = 0;
        ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(kLogger, 3000, mode), &bad), 0);
        ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(kLogger, 3001, file_type), &bad), 0);
        blockserver::set_hardware2(0, 0, 1); // the device has the logger
        rt.storage().set_folder(folder);
        rt.set_clock({2019, 3, 5, 14, 7, 9});
        ASSERT_TRUE(rt.start());
        rt.go_offline();
    }
    // One scan: the extensions, LOGGER, then the file writer.
    void scan(int times = 1) {
        for (int i = 0; i < times; ++i) {
            rt.calc(kAlogex);
            rt.calc(kDlogex);
            rt.calc(kLogger);
            rt.storage().service();
        }
    }
    void set_second(int s) { rt.set_clock({2019, 3, 5, 14, 7 + s / 60, s % 60}); }
    void set_text(int block, int n, const char* text) {
        uint32_t word = 0;
        ASSERT_NE(blockserver::text_field_ptr(block, n, &word), 0);
        char field[16];
        std::memset(field, ' ', sizeof field);
        std::memcpy(field, text, std::strlen(text));
        std::memcpy(&blockserver::state().data_pool[word], field, sizeof field);
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> v;
        for (const auto& f : fs::directory_iterator(folder)) {
            v.push_back(f.path().filename());
        }
        std::sort(v.begin(), v.end());
        return v;
    }

    bool loop = false;
    fs::path folder;
    DeviceRuntime rt;
};

TEST_F(Logger, FileNamesComeFromTheClockAndTheBaseNameUpToItsFirstBlank) {
    load(false);
    scan(2); // close first, then name the file
    EXPECT_EQ(files(), std::vector<fs::path>{"DataLogger_2019_03_05__14_07_09.csv"});
    set_text(kLogger, 12, "Oven 3");
    rt.set_clock({2020, 12, 31, 23, 59, 58});
    rt.start();
    rt.go_offline();
    scan(2);
    EXPECT_EQ(rt.storage().current_file().filename(), "Oven_2020_12_31__23_59_58.csv");
}

// The base name is a block text anybody with the engineering can set: no spelling of it
// leads the file out of the card's folder.
TEST_F(Logger, HostileBaseNamesStayInTheFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"../../escape", ".._.._escape"}, {"/tmp/abs", "_tmp_abs"}, {"..\\..\\win", ".._.._win"},
        {"..", ".."},                     {"a/../../b", "a_.._.._b"}, {"/", "_"},
    };
    load(false);
    for (const auto& [text, base] : cases) {
        set_text(kLogger, 12, text);
        rt.set_clock({2020, 12, 31, 23, 59, 58});
        rt.start();
        rt.go_offline();
        scan(2);
        const fs::path file = rt.storage().current_file();
        EXPECT_EQ(file.parent_path(), folder) << text;
        EXPECT_EQ(file.filename(), std::string(base) + "_2020_12_31__23_59_58.csv") << text;
        EXPECT_TRUE(fs::exists(file)) << text;
    }
}

// The card's folder open to all (1777, as /tmp), where another user put their link (to root's
// private file) or their FIFO, which they hold open, under the name of the next file: the
// writer writes neither through the link nor into the FIFO, and the private file keeps its
// content. The next name free in the folder is made and written.
TEST_F(Logger, NoFileThroughAnotherUsersLinkOrIntoTheirFifo) {
    const zm::test::SharedFolder s(folder);
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const uid_t other = zm::test::SharedFolder::kOther;
    ASSERT_EQ(s.link_as(other, s.secret, "Linked_2020_12_31__23_59_58.csv"), "");
    const int theirs = s.held_fifo_as(other, "Fifo_2020_12_31__23_59_58.csv", "");
    ASSERT_GE(theirs, 0);
    load(false);
    rt.storage().set_folder(s.shared);
    for (const char* base : {"Linked", "Fifo", "Free"}) {
        SCOPED_TRACE(base);
        set_text(kLogger, 12, base);
        rt.set_clock({2020, 12, 31, 23, 59, 58});
        rt.start();
        rt.go_offline();
        scan(2);
        // Records of three scan periods, a second apart.
        for (int tick = 1; tick <= 30; ++tick) {
            rt.set_clock({2021, 1, 1, 0, 0, tick / 10});
            scan();
        }
    }
    rt.storage().set_folder({});
    EXPECT_EQ(s.private_changes(), "");
    char got[64];
    EXPECT_LT(::read(theirs, got, sizeof got), 0) << "the other user read what the logger wrote";
    ::close(theirs);
    std::ifstream in(s.shared / "Free_2020_12_31__23_59_58.csv", std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(written.rfind("Date Time;X1", 0), 0u) << written;
    EXPECT_NE(written.find("01.01.2021 00:00:0"), std::string::npos) << written;
}

TEST_F(Logger, OneCsvRecordPerScanPeriodWithDecimalComma) {
    load(true);
    set_digital(rt, {0, 0, 0, 1, 0, 1, 0, 0, 1});
    set_digital(rt, {1, 0, 0, 0, 0, 0, 0, 1}, 9);
    scan(2);
    // Scan T = 1 s at 0.1 s a scan: a record at every tenth tick, the clock a second on each time.
    for (int tick = 1; tick <= 100; ++tick) {
        set_second(9 + tick / 10);
        set_analog(rt, {tick * 0.5f, -12.5f, 1e6f, 0.0005f, 1, 2, 3, 4.25f});
        scan();
    }
    scan(); // the writer counted the last record after LOGGER's calc
    EXPECT_EQ(rt.unit(kLogger).aout(1), 10.0f) << "Samples";
    EXPECT_EQ(rt.unit(kLogger).dout(1), 1) << "run";
    rt.storage().set_folder({}); // the card comes out: the file is closed
    const Csv csv = read_csv(folder / "DataLogger_2019_03_05__14_07_09.csv");
    const std::vector<std::string> header{"Date Time", "X1", "X2", "X3", "X4", "D1", "D2", "D3", "D4", "D5",
                                          "D6", "X1", "X2", "X3", "X4", "D1", "D2", "D3", "D4", "D5",
                                          "D6", "D7", "D8"};
    EXPECT_EQ(csv.header, header);
    ASSERT_EQ(csv.rows.size(), 10u);
    for (std::size_t k = 0; k < csv.rows.size(); ++k) {
        const Csv::Row& r = csv.rows[k];
        const int tick = 10 * static_cast<int>(k + 1);
        char when[32];
        std::snprintf(when, sizeof when, "05.03.2019 14:07:%02d", 9 + tick / 10);
        EXPECT_EQ(r.when, when);
        const std::vector<double> expected{tick * 0.5, -12.5, 1e6, 0.001, 1, 0, 1, 0, 0, 1,
                                           1, 2, 3, 4.25, 1, 0, 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(r.values, expected) << when;
    }
    EXPECT_EQ(csv.rows[0].cells[0], "5,000");
    EXPECT_EQ(csv.rows[0].cells[2], "1000000,000");
}

TEST_F(Logger, PauseStopsPeriodicRecordsButNotTriggerEdgesAtMostOneASecond) {
    load(false, true);
    set_digital(rt, {0, 1});
    scan(2);
    set_second(20);
    scan(30);
    EXPECT_EQ(rt.unit(kLogger).aout(1), 0.0f) << "no periodic record while paused";
    // "Samples" shows the writer's count as LOGGER's calc found it: one scan behind.
    set_digital(rt, {1, 1});
    scan(2);
    EXPECT_EQ(rt.unit(kLogger).aout(1), 1.0f) << "the trigger edge records";
    set_digital(rt, {0, 1});
    scan();
    set_digital(rt, {1, 1});
    scan(5);
    EXPECT_EQ(rt.unit(kLogger).aout(1), 1.0f) << "a second request in the same second waits";
    set_second(21);
    scan(2);
    EXPECT_EQ(rt.unit(kLogger).aout(1), 2.0f) << "and is recorded in the next second";
}

TEST_F(Logger, NewFileOnRequestEdgeAndCardOrOptionMissing) {
    load(false, false, true, false, 2);
    scan(2);
    set_second(30);
    set_digital(rt, {0, 0, 1}); // the edge of "new file"
    scan(3);
    EXPECT_EQ(files(), (std::vector<fs::path>{"DataLogger_2019_03_05__14_07_09.csv",
                                               "DataLogger_2019_03_05__14_07_30.csv"}));
    const blocks::Unit u = rt.unit(kLogger);
    rt.storage().set_folder({});
    scan(2);
    EXPECT_EQ(u.dout(2), 1) << "sd error without a card";
    EXPECT_EQ(u.aout(1), 0.0f);
    rt.storage().set_folder(folder);
    blockserver::set_hardware2(0, 0, 0);
    scan(2);
    EXPECT_EQ(u.dout(2), 0);
    EXPECT_EQ(u.dout(1), 0);
    EXPECT_EQ(u.aout(1), -31000.0f);
}

TEST_F(Logger, ValuesNeverOverrunTheirField) {
    load(true, false, false, true);
    scan(2);
    set_second(10);
    const float values[] = {1e30f, -1e11f, NAN, 1e10f, -0.00049f, -29999.0f, 999999.0f, 12.5f};
    // X3 of LOGGER is not wired: its field is ";0" whatever it reads.
    const char* shown[] = {"1,000e+30", "-1,000e+11", "0", "10000000000,000", "-0,000", "-29999,000",
                           "999999,000", "12,500"};
    std::initializer_list<float> x{values[0], values[1], values[2], values[3]};
    std::initializer_list<float> ax{values[4], values[5], values[6], values[7]};
    set_analog(rt, x);
    set_analog(rt, ax, 4);
    scan(10); // the tenth tick of the file is due
    rt.storage().set_folder({}); // the card comes out: the file is closed
    const Csv csv = read_csv(folder / "DataLogger_2019_03_05__14_07_09.csv");
    ASSERT_EQ(csv.rows.size(), 1u);
    const std::vector<std::string>& cells = csv.rows[0].cells;
    for (int i : {0, 1, 2, 3}) {
        EXPECT_EQ(cells[static_cast<std::size_t>(i)], shown[i]) << "X" << i + 1;
    }
    for (int i : {4, 5, 6, 7}) {
        EXPECT_EQ(cells[static_cast<std::size_t>(i + 6)], shown[i]) << "ALOGEX X" << i - 3;
    }
    // The same fields through the extension's buffer alone: NaN and infinities take the
    // over-range mark, every field within its 16 characters.
    set_analog(rt, {NAN, -INFINITY, 3.4e38f, -123456789012.0f}, 4);
    rt.calc(kAlogex);
    const blocks::StateWords s(kAlogex);
    const std::string buffer(blocks::logger::buffer_text(s, blocks::logger::kExtensionBuffer));
    EXPECT_EQ(buffer, ";1,500e+37;-1,500e+37;3,400e+38;-1,235e+11");
}

// The binary form: per record the seconds since 1970 and LOGGER's four values, its digital
// byte, then ALOGEX's four values and DLOGEX's byte, read back from the file.
TEST_F(Logger, LbiRecordsCarryTheSecondsAndTheRawValues) {
    load(true, false, false, true, 1, 0);
    set_digital(rt, {0, 0, 0, 1, 1, 0, 0, 0, 1});
    set_digital(rt, {0, 1, 0, 0, 0, 0, 0, 1}, 9);
    set_analog(rt, {1.5f, -2.25f, 99.0f, 1e30f, 5, 6, 7, 8});
    scan(2);
    set_second(10);
    scan(10);
    rt.storage().set_folder({});
    std::ifstream in(folder / "DataLogger_2019_03_05__14_07_09.lbi", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4u + 16u + 1u + 16u + 1u);
    uint32_t seconds = 0;
    std::memcpy(&seconds, bytes.data(), 4);
    using namespace std::chrono;
    const auto when = sys_days{year{2019} / 3 / 5} + hours{14} + minutes{7} + std::chrono::seconds{10};
    EXPECT_EQ(seconds, static_cast<uint32_t>(duration_cast<std::chrono::seconds>(when.time_since_epoch()).count()));
    float v[8];
    std::memcpy(v, bytes.data() + 4, 16);
    std::memcpy(v + 4, bytes.data() + 21, 16);
    EXPECT_EQ((std::vector<float>(v, v + 8)), (std::vector<float>{1.5f, -2.25f, 0.0f, 1e30f, 5, 6, 7, 8}))
        << "X3 is not wired: 0";
    EXPECT_EQ(static_cast<uint8_t>(bytes[20]), 0x23) << "d1, d2 and d6";
    EXPECT_EQ(static_cast<uint8_t>(bytes[37]), 0x82);
}

TEST_F(Logger, AnExtensionChainThatLoopsIsCutWhereItWouldClose) {
    loop = true; // LOGGER names ALOGEX, ALOGEX names DLOGEX, DLOGEX names ALOGEX
    load(true);
    scan(2);
    // DLOGEX linked at its init, when ALOGEX already showed its number; ALOGEX's link, made in
    // its calc, would close the loop and is refused.
    EXPECT_EQ(blocks::StateWords(kDlogex).word(blocks::logger::kNext), kAlogex);
    EXPECT_EQ(blocks::StateWords(kAlogex).word(blocks::logger::kNext), 0) << "the closing link is refused";
    set_second(10);
    scan(10); // the tenth tick of the file is due
    rt.storage().set_folder({}); // the card comes out: the file is closed
    const Csv csv = read_csv(folder / "DataLogger_2019_03_05__14_07_09.csv");
    EXPECT_EQ(csv.header.size(), 15u) << "the date, LOGGER's ten columns and ALOGEX's four, once";
    ASSERT_EQ(csv.rows.size(), 1u);
    EXPECT_EQ(csv.rows[0].values.size(), 14u);
}

} // namespace
} // namespace zm::device
