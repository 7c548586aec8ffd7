// The name a simulator keeps a device's state under (--state), when what lies there is no
// state file of this user's: a FIFO, its own or another user's in a folder open to all (as
// /tmp), swapped in at any moment, or another user's link there. The start ends at once and
// says why; it never waits on a FIFO for a writer that does not come.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim_process.h"
#include "tests/support/shared_folder.h"

namespace zm::sim::test {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<SimDevice> unconfigured_device() {
    return std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, nullptr);
}

// A state file as a first run leaves it.
void make_state_file(const fs::path& path) {
    Simulator first;
    std::string error;
    ASSERT_TRUE(first.add_device(unconfigured_device(), path.string(), &error)) << error;
}

// Another user swaps a FIFO and the state file in and out at the name while one start after
// another reads it: each start takes the state or says the name is no regular file, and none
// waits on the FIFO. (A start that looked at the name first and opened it after could find
// the FIFO in between, and wait for a writer for ever.)
TEST(StateName, AFifoSwappedInAtTheNameNeverHoldsUpTheStart) {
    Scratch s;
    const fs::path state = s.folder / "device.state";
    make_state_file(state);
    // Further names of the state file and of a FIFO, each put at the state name in turn by a
    // rename over it: the name is never missing.
    const fs::path file = s.folder / "file", fifo = s.folder / "fifo", next = s.folder / "next";
    fs::create_hard_link(state, file);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> swapping{true};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (swapping) {
            for (const fs::path* what : {&fifo, &file}) {
                if (::link(what->c_str(), next.c_str()) == 0)
                    ::rename(next.c_str(), state.c_str());
            }
            ++swaps;
        }
    });
    // The starts run on a thread of their own, so that one that waits on the FIFO is seen.
    constexpr int kStarts = 2000;
    std::mutex mutex;
    std::condition_variable progress;
    int started = 0, loaded = 0;
    std::vector<std::string> other_answers;
    // Its end saves the state: once the swaps are over, onto the file.
    Simulator simulator;
    std::thread starts([&] {
        for (int i = 0; i < kStarts; ++i) {
            std::string error;
            const bool ok = simulator.add_device(unconfigured_device(), state.string(), &error);
            std::lock_guard<std::mutex> guard(mutex);
            ++started;
            loaded += ok ? 1 : 0;
            if (!ok && error != state.string() + ": is not a regular file")
                other_answers.push_back(error);
            progress.notify_all();
        }
    });
    bool waited = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (int seen = -1; started < kStarts && !waited;) {
            seen = started;
            // Only a start that waits on the FIFO takes this long: the limit ends the test.
            waited = !progress.wait_for(lock, std::chrono::seconds(60), [&] { return started != seen; });
        }
    }
    swapping = false;
    swapper.join();
    if (waited) {
        // A writer that comes and goes lets the waiting start go on.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    starts.join();
    EXPECT_FALSE(waited) << "a start waited on the FIFO";
    EXPECT_TRUE(other_answers.empty()) << other_answers.front();
    EXPECT_GT(loaded, 0);
    EXPECT_GT(swaps.load(), 0);
}

// What lies at the state name and is no state file of this user's ends the start of zm84sim at
// once with why, and leaves it as it was: a FIFO of its own, another user's FIFO in a folder
// open to all, another user's link there to a state file. This user's own link there is
// followed, as the saves follow it.
TEST(StateName, WhatIsNoStateFileEndsTheStartWithWhy) {
    Scratch s;
    const zm::test::SharedFolder shared(s.folder);
    const fs::path state = shared.private_folder / "device.state";
    make_state_file(state);
    const fs::path own_fifo = s.folder / "own.fifo";
    ASSERT_EQ(::mkfifo(own_fifo.c_str(), 0600), 0);
    const auto in_shared = [&](const char* name) { return (shared.shared / name).string(); };
    struct Case {
        std::string path;
        std::string why; // what follows "zm84sim: "; empty: it starts
        bool another_user;
    } cases[] = {
        {own_fifo.string(), own_fifo.string() + ": is not a regular file", false},
        {in_shared("their.fifo"), in_shared("their.fifo") + ": is not a regular file", true},
        {in_shared("their.link"),
         "cannot follow the link " + in_shared("their.link") +
             ": it is another user's (uid 65534), in a folder open to all",
         true},
        {in_shared("own.link"), "", false},
    };
    if (shared.skip.empty()) {
        ASSERT_EQ(shared.fifo_as(shared.kOther, "their.fifo"), "");
        ASSERT_EQ(shared.link_as(shared.kOther, state, "their.link"), "");
    }
    fs::create_symlink(state, shared.shared / "own.link");
    const std::string state_before = file_text(state);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.another_user && !shared.skip.empty()) {
            std::printf("skipped %s: %s\n", c.path.c_str(), shared.skip.c_str());
            continue;
        }
        zm::test::Child child = zm::test::spawn_reading(
            {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", "5:33", "--state", c.path}, true);
        ASSERT_GT(child.pid, 0);
        std::string said;
        if (c.why.empty()) {
            said = zm::test::read_until(child, "ready\n");
            EXPECT_NE(said.find("ready\n"), std::string::npos) << said;
            ::kill(child.pid, SIGTERM);
            EXPECT_EQ(zm::test::finish_within(child, 60000, &said), 0) << said;
            continue;
        }
        // Only a start that waits takes this long: the limit ends the test.
        EXPECT_EQ(zm::test::finish_within(child, 60000, &said), 1) << said;
        EXPECT_EQ(said, "zm84sim: " + c.why + "\n");
        struct stat st {};
        EXPECT_EQ(::lstat(c.path.c_str(), &st), 0);
        EXPECT_EQ(file_text(state), state_before);
    }
}

// A FIFO put at the state name while the simulator runs is not written to: the save says so
// at once, the device goes on answering, and the end (which saves again) comes on SIGTERM.
TEST(StateName, AFifoAtTheNameWhileItRunsHoldsUpNoSave) {
    Scratch s;
    const fs::path state = s.folder / "device.state";
    make_state_file(state);
    SimProcess sim({"--state", state.string()});
    ASSERT_TRUE(sim.ready);
    const fs::path fifo = s.folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::rename(fifo, state);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    EXPECT_EQ(send(h, "ZM0521,0,0=1").rc, 0);
    EXPECT_EQ(sim.next_line(), "zm84sim: device 05: its state is not saved: cannot replace " +
                                   state.string() + ": it is a FIFO");
    EXPECT_EQ(send(h, "ZM0521,0,0").text, "21=1") << "the device goes on answering";
    dll_vexo_close(h);
    EXPECT_EQ(sim.end(), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(state.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
} // namespace zm::sim::test
