/*
 * Checks the reader of engineering files from its smallest part to the whole request. First the
 * version line and the device line are parsed alone, then whole files go through read_engineering,
 * which fills a list of BlockRecord and a DeviceRecord with the help of a DeviceLibrary, and last
 * a RequestServer is asked to read a file named in its data area. Expected values are written into
 * the tests, except the number of blocks in the stored files, which a small second parser counts.
 * Tests that need a special file write it to the temporary folder and remove it after reading.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "devlibserver/engineering_reader.h"
#include "devlibserver/requests.h"
#include "include/zb84_devlib.h"
#include "platform/os/line_io.h"
#include "tests/support/build_paths.h"

using namespace zm::devlib;

namespace {

const std::filesystem::path kModelData = std::filesystem::path(zm::test::source_dir()) / "tests/model/data";

// The process number in the name keeps test processes running side by side apart; a second call
// with the same name in one process overwrites the first file. Binary mode keeps the CR LF bytes
// as given. The stream is a temporary, so the file is flushed and closed before the path is
// returned. The caller removes the file.
std::filesystem::path write_temp(const std::string& name, const std::string& bytes) {
    const auto path = std::filesystem::temp_directory_path() / (name + std::to_string(getpid()) + ".edg");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Block lines whose type the block server of `version` takes (the variable blocks it
// refuses are not the server's matter).
int count_served_blocks(const std::filesystem::path& path, const char* folder, int version) {
    // A library of its own, so that counting does not touch the one under test. If it cannot be
    // loaded the answer is -1, which no list size equals, so the comparison fails instead of
    // passing by chance.
    DeviceLibrary probe(folder);
    if (!probe.load(version)) return -1;
    auto reader = zm::platform::LineReader::open(path);
    int n = 0;
    while (auto line = reader->next()) {
        if (line->empty() || line->front() != '>') continue;
        const std::string text(*line);
        // The type is the first number after the second '=': "> 0=  10  20   0=   1   0" gives 1.
        // With fewer than two '=' the search ends in npos, npos + 1 wraps to 0, the whole line is
        // read from its '>' and the type stays 0.
        std::istringstream after(text.substr(text.find('=', text.find('=') + 1) + 1));
        int type = 0;
        after >> type;
        if (probe.select_type(type)) ++n;
    }
    return n;
}

} // namespace

TEST(EngineeringReader, VersionLineInEveryForm) {
    // After BVf or BVn a single digit gets its tens from the letter: f=2 gives 22, n=3 gives 33.
    // Two digits stand as they are, so f=33 is 33, and so does the number after a plain BV. No
    // number at all, or one that cannot be read, gives 0.
    const std::pair<const char*, int> cases[] = {
        {"version_a:6.3.1 31.01.2019 BV=7", 7},   {"version_a:7.1.12 31.01.2019 BVf=2", 22},
        {"version_a:7.0.0 31.01.2019 BVn=3", 33}, {"version_a:7.0.0 31.01.2019 BVn=1", 31},
        {"version_a:7.0.0 31.01.2019 BVf=33", 33}, {"version_a:7.0.0 31.01.2019", 0},
        {"version_a:7.0.0 31.01.2019 BVn=x", 0},
    };
    for (const auto& [line, version] : cases) EXPECT_EQ(version_of_line(line), version) << line;
}

TEST(EngineeringReader, DeviceLineInBothForms) {
    struct Case {
        const char* line;
        const char* name;
        int po, rel, m1, m2, so, sb, sc, gg;
    };
    // The third group of the order code ends at its x and is filled with zeros to five digits:
    // 2018x becomes 02018, 210x0 becomes 00210. A value the line does not give, such as sb in the
    // first case, is expected as 0. \xE4 is one byte, so these lines are not UTF-8.
    const Case cases[] = {
        {"Ger\xE4t ZM84 123 45678 po=1 rel=2 m1=3 m2=4 so=0 gg=1", "ZM84-123-45678-000", 1, 2, 3, 4, 0, 0, 0, 1},
        {"Ger\xE4t ZM84 211 2018x po=1 rel=1 m1=2 m2=-1 sb=1 sc=8 gg=6", "ZM84-211-02018-000", 1, 1, 2, -1, 0, 1, 8, 6},
        {"Ger\xE4t ZM84 104 210x0 po=0 rel=1 m1=2 m2=1 so=0 gg=3", "ZM84-104-00210-000", 0, 1, 2, 1, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        // A new record for each line, so that no value can be left over from the case before.
        DeviceRecord d;
        ASSERT_TRUE(read_device_line(c.line, &d)) << c.line;
        EXPECT_EQ(d.name, c.name);
        // Compared as whole lists, so that a failure prints all eight values side by side.
        EXPECT_EQ((std::vector<int>{d.po, d.rel, d.m1, d.m2, d.so, d.sb, d.sc, d.gg}),
                  (std::vector<int>{c.po, c.rel, c.m1, c.m2, c.so, c.sb, c.sc, c.gg}))
            << c.line;
    }
    // Only the family's own device line: not the settings line, nor the order code of
    // another family.
    for (const char* line : {"geraete_einstellung = 3 0 2", "Ger\xE4t 5316 975 21xx1 po=0 rel=1 m1=2 m2=1 so=0 gg=1",
                             "Ger\xE4t ZM84"}) {
        DeviceRecord d;
        EXPECT_FALSE(read_device_line(line, &d)) << line;
        // The second line does carry gg=1, so the 0 shows that a refused line does not pass this
        // value on.
        EXPECT_EQ(d.gg, 0) << line;
    }
}

// Every engineering file the tool's writer wrote: its version and device, and all of its
// blocks when its block server is at hand.
TEST(EngineeringReader, ReadsEveryFileTheWriterWrote) {
    struct Case {
        std::filesystem::path file;
        const char* folder;
        // The expected answer of read_engineering. Where it is false, version and device must
        // still be filled from the file; only the block checks are left out.
        bool served;
        std::int32_t version;
        const char* device;
        int gg;
    };
    const Case cases[] = {
        {kModelData / "full_n03.edg", zm::test::bin_dir(), true, 33, "ZM84-211-02018-000", 6},
        {kModelData / "line_f02.edg", zm::test::fake_dir(), true, 22, "ZM84-104-00210-000", 3},
        // The oldest devices' line names no ZM84 order code: the file has no device line.
        {kModelData / "old_x07.expected.edg", zm::test::bin_dir(), false, 7, "ZM84-000-00000-000", 0},
        {std::filesystem::path(zm::test::source_dir()) / "tests/editor/data/control_loop.edg", zm::test::bin_dir(), true, 31,
         "ZM84-200-00000-000", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        DeviceLibrary library(c.folder);
        std::vector<BlockRecord> blocks;
        DeviceRecord device;
        EXPECT_EQ(read_engineering(c.file, library, &blocks, &device), c.served);
        EXPECT_EQ(device.version, c.version);
        EXPECT_EQ(device.name, c.device);
        EXPECT_EQ(device.gg, c.gg);
        // The library is unloaded again whether or not the blocks could be read. The read request
        // of RequestServer differs: after it the library is loaded.
        EXPECT_FALSE(library.loaded());
        if (!c.served) continue;
        EXPECT_EQ(static_cast<int>(blocks.size()), count_served_blocks(c.file, c.folder, c.version));
        // Without this, a reader and a count that both found nothing would agree and pass.
        EXPECT_FALSE(blocks.empty());
        for (const BlockRecord& b : blocks) {
            // Only the sum is checked here; how values are divided between parameters and
            // configuration is tested with known values in the next test.
            EXPECT_EQ(b.short_param.size() + b.short_config.size(),
                      static_cast<std::size_t>(b.short_params + b.short_configs)) << "block " << b.number;
            EXPECT_EQ(b.float_param.size() + b.float_config.size(),
                      static_cast<std::size_t>(b.float_params + b.float_configs)) << "block " << b.number;
            EXPECT_EQ(b.texts.size(), static_cast<std::size_t>(b.text_count)) << "block " << b.number;
        }
    }
}

TEST(EngineeringReader, ValuesFillParametersFirstAndSkipWhatIsNotABlock) {
    DeviceLibrary library(zm::test::fake_dir());
    // Type 1 of the small server: one short and two float parameters, one short and one
    // float configuration value, one text. Type 0 and the stray line take nothing with them.
    const std::string file = "version_a:7.1.12 31.01.2019 BVf=2\r\n"
                             "Ger\xE4t ZM84 104 210x0 po=0 rel=1 m1=2 m2=1 so=0 gg=3\r\n"
                             "> 0=  10  20   0=   1   0   0   0   5   0  -1  -1\r\n"
                             " I_para:   5 :   6 :   7 ;\r\n"
                             " F_para:1.5 :2.5 :3.5 ;\r\n"
                             " T_para:Boiler\r\n"
                             " R_para: 0 0.000000\r\n"
                             "> 1=  10  20   0=   0   0   0   0   6   0  -1  -1\r\n"
                             " I_para:   9 ;\r\n"
                             "stray line\r\n"
                             "> 2=  10  20   0=   1   0   0   0   8   0  -1  -1\r\n"
                             " I_para;\r\n"
                             " F_para;\r\n"
                             " Verdrahtungs Liste\r\n"
                             "V 0=   0   0    2   1 0\r\n";
    // Also as a file converted to CR LF once more, whose lines end with CR CR LF.
    for (const std::string end : {"\r\n", "\r\r\n"}) {
        SCOPED_TRACE(end.size() == 2 ? "CR LF" : "CR CR LF");
        std::string bytes;
        // Cuts the text at each CR LF and puts the other line end in its place. The text must end
        // with CR LF: otherwise find returns npos, npos + 2 wraps to 1 and the loop never ends.
        for (std::size_t at = 0, next = 0; at < file.size(); at = next + 2) {
            next = file.find("\r\n", at);
            bytes += file.substr(at, next - at) + end;
        }
        const auto path = write_temp("values", bytes);
        std::vector<BlockRecord> blocks;
        DeviceRecord device;
        ASSERT_TRUE(read_engineering(path, library, &blocks, &device));
        // Removed before the values are checked, so that a wrong value does not leave the file
        // behind.
        std::filesystem::remove(path);
        // Three block lines, two blocks: the one of type 0, number 6, is dropped together with its
        // value 9. The test must stop here on another count, because both places are indexed
        // below.
        ASSERT_EQ(blocks.size(), 2u);
        const BlockRecord& b = blocks[0];
        // The block's number is the fifth value after the second '=', not the running number after
        // '>', which is 0 here.
        EXPECT_EQ(b.number, 5);
        ASSERT_EQ(b.short_param.size(), 1u);
        EXPECT_EQ(b.short_param[0].value, 5);
        ASSERT_EQ(b.short_config.size(), 2u); // the surplus goes on as configuration
        EXPECT_EQ(b.short_config[0].value, 6);
        EXPECT_EQ(b.short_config[1].value, 7);
        ASSERT_EQ(b.float_param.size(), 2u);
        // Of 1.5, 2.5 and 3.5 the first two fill the two float parameters and the third becomes
        // configuration. All three are exact in binary, so they can be compared for equality.
        EXPECT_EQ(b.float_param[1].value, 2.5f);
        ASSERT_EQ(b.float_config.size(), 1u);
        EXPECT_EQ(b.float_config[0].value, 3.5f);
        EXPECT_EQ(b.float_config[0].mark, 1);
        ASSERT_EQ(b.texts.size(), 1u);
        // No CR may stay at the end of the text, not even when the line ends with CR CR LF.
        EXPECT_EQ(b.texts[0], "Boiler");
        EXPECT_EQ(blocks[1].number, 8);
    }
}

TEST(EngineeringReader, RequestReadsTheFileAndLoadsItsVersion) {
    RequestServer server(zm::test::bin_dir());
    // One area carries both the question and the answer, so each answer may overwrite the path and
    // it is copied in again before the next read request.
    std::vector<std::uint8_t> data(DEVLIB_DATA_SIZE, 0);
    const std::string path = (kModelData / "full_n03.edg").string();
    std::memcpy(data.data(), path.c_str(), path.size() + 1);
    // The answer is the operating version found in the file, here 33 from full_n03.edg.
    EXPECT_EQ(server.dispatch(DEVLIB_REQ_READ_ENGINEERING, 0, data.data()), 33);
    EXPECT_TRUE(server.library().loaded());
    EXPECT_FALSE(server.blocks().empty());
    server.dispatch(DEVLIB_REQ_GET_DEVICE, 0, data.data());
    std::int16_t version = 0;
    // The version is a 16-bit field at a byte offset; copying it out needs no alignment.
    std::memcpy(&version, data.data() + DEVLIB_DEVICE_VERSION, 2);
    EXPECT_EQ(version, 33);
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data() + DEVLIB_DEVICE_NAME), "ZM84-211-02018-000");

    // A file without a device line names no order code, whatever was read before it.
    const std::string bare =
        write_temp("bare", "version_a:7.0.0 31.01.2019 BVn=3\r\nVerdrahtungs Liste\r\n").string();
    std::memcpy(data.data(), bare.c_str(), bare.size() + 1);
    // A file without any block line still answers with its version.
    EXPECT_EQ(server.dispatch(DEVLIB_REQ_READ_ENGINEERING, 0, data.data()), 33);
    std::filesystem::remove(bare);
    server.dispatch(DEVLIB_REQ_GET_DEVICE, 0, data.data());
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data() + DEVLIB_DEVICE_NAME), "ZM84-000-00000-000");

    const std::string missing = "/nonexistent/file.edg";
    std::memcpy(data.data(), missing.c_str(), missing.size() + 1);
    // 0 means that nothing was read; version_of_line gives the same number for a line without a
    // version.
    EXPECT_EQ(server.dispatch(DEVLIB_REQ_READ_ENGINEERING, 0, data.data()), 0);
    EXPECT_TRUE(server.blocks().empty());
}
