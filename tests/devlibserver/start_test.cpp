// The start of a device-library server by its client, with real processes: a client killed
// at any point of the start takes its server along, and another user who watches /dev/shm
// and takes the names of every base it sees being made stops no start.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "devlibserver/channel_client.h"
#include "devlibserver/channel_objects.h"
#include "include/zb84_devlib.h"
#include "platform/ipc/shared_memory.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/spawn.h"

using namespace zm::devlib;

namespace {

const std::filesystem::path kServerProgram = std::filesystem::path(zm::test::bin_dir()) / DEVLIB_PROGRAM;

// The names in /dev/shm (as it lists them) of every base of this namespace's channels.
std::string channels_stem() {
    const std::string any = channel_base(0);
    return zm::platform::ipc_object_name(any.substr(0, any.size() - 8)).substr(1);
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// This process's children that run the server program.
std::vector<pid_t> servers_of_this_process() {
    std::vector<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string number = e.path().filename();
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid()) continue;
        if (stat.substr(open + 1, close - open - 1) == DEVLIB_PROGRAM) found.push_back(std::stoi(number));
    }
    return found;
}

// Waits up to timeout_ms for the end of the process, which is this process's child, and
// reaps it: true when it ended by itself; it is killed otherwise. `status` gets its status.
bool ends_by_itself(pid_t pid, int timeout_ms, int* status) {
    const int end = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (end >= 0) {
        pollfd p{end, POLLIN, 0};
        ended = poll(&p, 1, timeout_ms) == 1;
        close(end);
    }
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return ended;
}

// The names standing in /dev/shm that begin with `stem`, each once: while other processes
// make and remove names there, a look through the folder may list a name twice.
std::vector<std::string> names_beginning(const std::string& stem) {
    std::set<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            if (std::string(e->d_name).rfind(stem, 0) == 0) found.insert(e->d_name);
        }
        closedir(dir);
    }
    return {found.begin(), found.end()};
}

} // namespace

// Kills a client as its server's start comes to a point, and sees that the server it
// started ends by itself and takes its names along. The points: as the server program is
// opened to run (by any process: another test program's start is a point as good as any),
// and as each of the channel's four names is made, all before the client can have asked the
// server to watch it (request -3). The server comes to this process, which waits for it.
class KillsDuringStart {
public:
    KillsDuringStart() {
        subreaper_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        shm_ = inotify_add_watch(watch_, "/dev/shm", IN_CREATE);
        program_ = inotify_add_watch(watch_, kServerProgram.c_str(), IN_OPEN);
    }
    ~KillsDuringStart() {
        if (watch_ >= 0) close(watch_);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    bool ready() const { return subreaper_ && watch_ >= 0 && shm_ >= 0 && program_ >= 0; }
    static std::vector<std::string> points() {
        return {"", request_name(""), ack_name(""), access_name(""), memory_name("")};
    }

    // Starts the client (`start` answers its process, a child of this one), kills it at
    // `point` ("" for the program's run, else a name's suffix) and waits for what it
    // started. False when a server outlived it.
    bool kill_at(const std::string& point, const std::function<pid_t()>& start) {
        SCOPED_TRACE("killed as " + (point.empty() ? std::string("the program runs") : point + " is made"));
        alignas(inotify_event) char events[4096];
        while (read(watch_, events, sizeof events) > 0) {
        }
        const pid_t client = start();
        if (client <= 0) {
            ADD_FAILURE() << "the client did not start";
            return true;
        }
        const std::string stem = channels_stem();
        bool seen = false;
        for (pollfd p{watch_, POLLIN, 0}; !seen && poll(&p, 1, 60000) == 1;) {
            for (ssize_t n = read(watch_, events, sizeof events), at = 0; !seen && n > 0 && at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                const std::string name = e->len > 0 ? e->name : "";
                seen = point.empty() ? e->wd == program_
                                     : e->wd == shm_ && name.rfind(stem, 0) == 0 && ends_with(name, point);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
        EXPECT_TRUE(seen) << "the start never came to the point";
        // Whatever server the client started has come to this process.
        bool all_ended = true;
        for (const pid_t server : servers_of_this_process()) {
            int status = -1;
            const bool ended = ends_by_itself(server, 30000, &status);
            EXPECT_TRUE(ended) << "server " << server << " outlived its client";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            const std::string own = zm::platform::ipc_object_name(channel_base(server)).substr(1);
            EXPECT_EQ(names_beginning(own), std::vector<std::string>{}) << "the server left its names";
            all_ended = all_ended && ended;
        }
        return all_ended;
    }

private:
    bool subreaper_ = false;
    int watch_ = -1, shm_ = -1, program_ = -1;
};

// A client process of the channel, killed at each point three times.
TEST(ServerStart, NoServerOutlivesAClientKilledWhileItStarts) {
    zm::test::KeptEnvironment kept_environment;
    KillsDuringStart kills;
    ASSERT_TRUE(kills.ready());
    for (const std::string& point : KillsDuringStart::points()) {
        for (int round = 0; round < 3; ++round) {
            const bool none_left = kills.kill_at(point, [] {
                const pid_t client = fork();
                if (client == 0) {
                    auto connected = ChannelClient::connect(kServerProgram, 10000);
                    pause();
                    _exit(0);
                }
                return client;
            });
            ASSERT_TRUE(none_left) << "round " << round;
        }
    }
}

// The engineering tool, which starts the server beside its own start, killed as each of the
// channel's names is made.
TEST(ServerStart, NoServerOutlivesTheToolKilledWhileItStarts) {
    zm::test::KeptEnvironment kept_environment;
    KillsDuringStart kills;
    ASSERT_TRUE(kills.ready());
    const std::filesystem::path tool = std::filesystem::path(zm::test::bin_dir()) / "ZMTOOL";
    // The process's own: a test program of the user beside this one would share a fixed name.
    const zm::test::RemovedFolder config(zm::test::process_folder() / "zm_tool_kills");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const std::string& point : KillsDuringStart::points()) {
        if (point.empty()) continue;
        zm::test::Child child;
        const bool none_left = kills.kill_at(point, [&] {
            child = zm::test::spawn_reading({tool.string()});
            return child.pid;
        });
        close(child.output);
        if (!none_left) break;
    }
    unsetenv("XDG_CONFIG_HOME");
}

// Another user (a process as uid 65534) watches /dev/shm and, as soon as it sees any name of
// a base of this namespace being made, makes the base's other names; before each start it
// makes the four names of the bases of the next process numbers as well, so the server has
// to go aside. However the start and the watcher are scheduled, start after start finds its
// server, which ends when asked; what the other made stays its.
TEST(ServerStart, AnotherUserTakingEveryBaseItSeesStopsNoStart) {
    zm::test::KeptEnvironment kept_environment;
    if (geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user here";
    const std::string stem = channels_stem();
    int said_pipe[2], ask_pipe[2];
    ASSERT_EQ(pipe2(said_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ask_pipe, O_CLOEXEC), 0);
    const pid_t watcher = fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        // The end of the asking pipe tells it to stop: this process keeps none of its write end.
        close(ask_pipe[1]);
        close(said_pipe[0]);
        const int watch = inotify_init1(IN_CLOEXEC);
        const bool nobody = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                            setresuid(65534, 65534, 65534) == 0;
        char said = watch >= 0 && nobody && inotify_add_watch(watch, "/dev/shm", IN_CREATE) >= 0 ? 'y' : 'n';
        (void)!write(said_pipe[1], &said, 1);
        const auto take = [](const std::string& path) {
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
        };
        pollfd p[2] = {{watch, POLLIN, 0}, {ask_pipe[0], POLLIN, 0}};
        while (said == 'y' && poll(p, 2, -1) > 0) {
            if (p[1].revents != 0) {
                char asked = 0;
                if (read(ask_pipe[0], &asked, 1) != 1) break;
                int last = 0;
                if (FILE* f = std::fopen("/proc/sys/kernel/ns_last_pid", "r")) {
                    if (std::fscanf(f, "%d", &last) != 1) last = 0;
                    std::fclose(f);
                }
                for (int pid = last + 1; pid <= last + 64; ++pid) {
                    char number[16];
                    std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(pid));
                    const std::string base = "/dev/shm/" + stem + number;
                    for (const std::string& name : {request_name(base), ack_name(base), access_name(base),
                                                    memory_name(base)}) {
                        take(name);
                    }
                }
                (void)!write(said_pipe[1], &said, 1);
            }
            if (p[0].revents == 0) continue;
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                const std::string name = e->len > 0 ? e->name : "";
                const std::size_t suffix = name.rfind('.');
                if (name.rfind(stem, 0) != 0 || suffix == std::string::npos) continue;
                const std::string base = "/dev/shm/" + name.substr(0, suffix);
                for (const std::string& other :
                     {request_name(base), ack_name(base), access_name(base), memory_name(base)}) {
                    take(other);
                }
            }
        }
        _exit(0);
    }
    close(said_pipe[1]);
    close(ask_pipe[0]);
    // The watcher stops however the test ends.
    std::unique_ptr<int, std::function<void(int*)>> stop_watcher(&ask_pipe[1], [watcher](int* fd) {
        close(*fd);
        waitpid(watcher, nullptr, 0);
    });
    const auto heard = [&] {
        char said = 0;
        return read(said_pipe[0], &said, 1) == 1 && said == 'y';
    };
    ASSERT_TRUE(heard()) << "the watcher did not start as another user";
    for (int start = 0; start < 20; ++start) {
        ASSERT_TRUE(write(ask_pipe[1], "g", 1) == 1 && heard());
        std::string error;
        auto client = ChannelClient::connect(kServerProgram, 10000, &error);
        ASSERT_TRUE(client) << "start " << start << ": " << error;
        EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
        EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
        EXPECT_TRUE(client->await_server_end(10000));
    }
    stop_watcher.reset();
    close(said_pipe[0]);
    // What the watcher made is its own; this user's servers took all of theirs along.
    for (const std::string& name : names_beginning(stem)) {
        struct stat st {};
        const std::string path = "/dev/shm/" + name;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 65534u) << name << " stayed";
        ::unlink(path.c_str());
    }
}
