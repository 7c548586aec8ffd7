// The simulator's control commands: a device's display as PNG on each line, its keys, and
// what a mistyped command answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "simulator/sim_control.h"
#include "tests/simulator/sim_fixture.h"
#include "tests/support/build_paths.h"

namespace zm::sim::test {
namespace {

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's header chunk.
std::pair<int, int> png_size(const std::vector<char>& png) {
    const auto word = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return png.size() > 24 ? std::pair{word(16), word(20)} : std::pair{0, 0};
}

struct ControlBench {
    Simulator simulator;
    std::filesystem::path folder = scratch_folder() / "control";

    ControlBench() {
        std::filesystem::create_directories(folder);
        // A ZM84-2 device, an F device and an X device, from their own libraries; a second
        // ZM84-2 device runs without the display its line shows on the first.
        for (const auto& [address, library] : {std::pair{5, "ZB84N03"}, std::pair{6, "ZB84F02"}, std::pair{7, "ZB84X09"},
                                               std::pair{8, "ZB84N03"}}) {
            DeviceProfile p;
            p.address = address;
            std::string error;
            std::shared_ptr<Catalogue> catalogue = Catalogue::load(std::string(zm::test::bin_dir()) + "/" + library + ".so", &error);
            EXPECT_TRUE(catalogue) << error;
            EXPECT_TRUE(simulator.add_device(std::make_shared<SimDevice>(p, catalogue), "", &error)) << error;
        }
    }
    ~ControlBench() { std::filesystem::remove_all(folder); }
    std::string run(const std::string& line) { return control_command(simulator, line); }
    std::vector<char> picture(int address) {
        const std::string path = (folder / ("d" + std::to_string(address) + ".png")).string();
        EXPECT_EQ(run("png " + std::to_string(address) + " " + path), "ok " + path);
        return bytes_of(path);
    }
};

TEST(Control, EachLineWritesItsDisplayAndTakesItsKeys) {
    ControlBench b;
    ASSERT_EQ(b.run("tick 20"), "ok");
    EXPECT_EQ(png_size(b.picture(5)), (std::pair{320, 240}));
    EXPECT_EQ(png_size(b.picture(6)), (std::pair{320, 160})) << "160 x 80, each pixel doubled";
    EXPECT_EQ(png_size(b.picture(7)), (std::pair{256, 128})) << "128 x 64, each pixel doubled";
    // Down moves each menu's cursor; a press is seen once, a held key repeats.
    for (int address : {6, 7}) {
        const std::string a = std::to_string(address);
        const std::vector<char> before = b.picture(address);
        ASSERT_EQ(b.run("key " + a + " down"), "ok");
        ASSERT_EQ(b.run("tick 3"), "ok");
        const std::vector<char> once = b.picture(address);
        EXPECT_NE(once, before) << address;
        ASSERT_EQ(b.run("press " + a + " down"), "ok");
        ASSERT_EQ(b.run("tick 30"), "ok");
        ASSERT_EQ(b.run("release " + a + " down"), "ok");
        ASSERT_EQ(b.run("tick 3"), "ok");
        EXPECT_NE(b.picture(address), once) << address << ": the held key moved on";
    }
}

// A client swaps a folder of the png path between a real folder and a link to the state
// folder while it asks for pictures there. Whatever the moment of the swap, the state file
// stays as it was and no temporary file is left beside it: the folder checked is the folder
// written.
TEST(Control, PngFolderSwappedForALinkNeverReachesTheStateFile) {
    namespace fs = std::filesystem;
    const fs::path root = scratch_folder() / "swap";
    fs::remove_all(root);
    fs::create_directories(root / "state");
    // "path" is a real folder and "other" a link to the state folder, or the other way round:
    // each exchange is atomic, so the path always names one of them.
    fs::create_directories(root / "path");
    fs::create_directory_symlink("state", root / "other");
    const fs::path state = root / "state" / "device.state";
    const auto device = [] { return std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, n03()); };
    std::string error;
    {
        Simulator first; // the state file as a first run leaves it
        ASSERT_TRUE(first.add_device(device(), state.string(), &error)) << error;
    }
    const std::vector<char> state_before = bytes_of(state.string());
    ASSERT_FALSE(state_before.empty());
    auto simulator_owner = std::make_unique<Simulator>();
    Simulator& simulator = *simulator_owner;
    ASSERT_TRUE(simulator.add_device(device(), state.string(), &error)) << error;
    ASSERT_EQ(control_command(simulator, "tick 3"), "ok");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            ::renameat2(AT_FDCWD, (root / "path").c_str(), AT_FDCWD, (root / "other").c_str(),
                        RENAME_EXCHANGE);
        }
    });
    const std::string target = (root / "path" / "device.state").string();
    int written = 0, refused = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string answer = control_command(simulator, "png 5 " + target);
        if (answer == "ok " + target) {
            ++written;
        } else {
            EXPECT_EQ(answer, "error: " + target + " is one of the simulator's own files");
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_TRUE(bytes_of(state.string()) == state_before) << written << " written, " << refused << " refused";
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(root / "state"))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"device.state"});
    simulator_owner.reset(); // it saves its state on the way
    fs::remove_all(root);
}

TEST(Control, MistakesAreAnswered) {
    ControlBench b;
    struct Case {
        const char* line;
        const char* answer;
    };
    for (const Case& c : {Case{"", "error: empty command"},
                          Case{"jump 5", "error: unknown command jump (try help)"},
                          Case{"png 5", "error: usage: png ADDR FILE"},
                          Case{"key 9 down", "error: no device at address 9"},
                          Case{"key x down", "error: bad device address x"},
                          Case{"press 5 left", "error: unknown key left (f, down, up, enter, esc)"},
                          Case{"tick 0", "error: usage: tick [N]"},
                          Case{"png 5 /no/such/folder/d.png",
                               "error: cannot open the folder of /no/such/folder/d.png: No such file or directory"},
                          Case{"key 6 esc", "error: the device has no key esc (its keys: f, down, up, enter)"},
                          Case{"press 7 5", "error: the device has no key 5 (its keys: f, down, up, enter)"},
                          Case{"png 8 d.png", "error: the device runs without its display: another device of its line shows it"},
                          Case{"key 8 down", "error: the device has no display"},
                          Case{"refuse 5", "error: usage: refuse ADDR BLOCK|offline"},
                          Case{"accept 5 0", "error: bad block number 0"},
                          Case{"refuse 9 100", "error: no device at address 9"},
                          Case{"refuse-read 5", "error: usage: refuse-read ADDR BLOCK"},
                          Case{"accept-read 5 x", "error: bad block number x"},
                          Case{"refuse-read 5 offline", "error: bad block number offline"},
                          Case{"lose 5", "error: usage: lose ADDR offline"},
                          Case{"lose 5 100", "error: usage: lose ADDR offline"}}) {
        EXPECT_EQ(b.run(c.line), c.answer) << c.line;
    }
    EXPECT_EQ(b.run("help").rfind("ok ", 0), 0u);
}

// A refused block's configuration and parameters: every write is refused as a layout the
// device does not run (status 21,0,2 says so), reads still answer, and accept ends it.
TEST(Control, RefusedRecordsUntilAccepted) {
    ControlBench b;
    SimDevice& d = *b.simulator.device(5);
    ASSERT_EQ(d.handle("21,0,0=1", true).kind, Reply::ack);
    const auto layout = Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so")->layout(90);
    ASSERT_TRUE(layout);
    std::string wiring = "B4,100,0=90,0," + std::to_string(2 * (layout->analog_inputs + layout->digital_inputs) + 4) +
                         ",1,0," + std::to_string(layout->analog_inputs);
    for (int i = 0; i < layout->analog_inputs; ++i) wiring += ",0,0";
    wiring += "," + std::to_string(layout->digital_inputs);
    for (int i = 0; i < layout->digital_inputs; ++i) wiring += ",0,0";
    ASSERT_EQ(d.handle(wiring, true).kind, Reply::ack);
    // Each record written back as the device reads it.
    const auto write_back = [&](const std::string& head) {
        const Reply read = d.handle(head, false);
        EXPECT_EQ(read.kind, Reply::data) << head;
        return d.handle(read.text, true).kind;
    };
    for (const char* head : {"B2,100,0", "B3,100,0"}) {
        SCOPED_TRACE(head);
        EXPECT_EQ(write_back(head), Reply::ack);
        ASSERT_EQ(b.run("refuse 5 100"), "ok");
        EXPECT_EQ(write_back(head), Reply::nak);
        EXPECT_EQ(d.handle("21,0,2", false).text, "21=122") << "another layout";
        ASSERT_EQ(b.run("accept 5 100"), "ok");
        EXPECT_EQ(write_back(head), Reply::ack);
    }
}

// A refused read: the record of the block number is refused whether a block is there or
// not, its neighbours still answer, and accept-read ends it.
TEST(Control, RefusedReadsUntilAccepted) {
    ControlBench b;
    SimDevice& d = *b.simulator.device(5);
    ASSERT_EQ(d.handle("21,0,0=1", true).kind, Reply::ack);
    ASSERT_EQ(d.handle("B4,7,0=1,0,6,1,0,1,0,0,0", true).kind, Reply::ack);
    for (const char* number : {"7", "1"}) {
        SCOPED_TRACE(number);
        const std::string head = "B4," + std::string(number) + ",0";
        const Reply answered = d.handle(head, false);
        ASSERT_EQ(answered.kind, Reply::data);
        ASSERT_EQ(b.run("refuse-read 5 " + std::string(number)), "ok");
        EXPECT_EQ(d.handle(head, false).kind, Reply::nak);
        EXPECT_EQ(d.handle("B4,2,0", false).kind, Reply::data);
        ASSERT_EQ(b.run("accept-read 5 " + std::string(number)), "ok");
        EXPECT_EQ(d.handle(head, false).text, answered.text);
    }
}

} // namespace
} // namespace zm::sim::test
