#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/futex.h>
#include <new>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/ipc/object_places.h"
#include "platform/ipc/port_locks.h"
#include "platform/ipc/shared_memory.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

using namespace zm::platform;

namespace {

constexpr uid_t kNobody = 65534;

// A count that the processes of a test share; each rise wakes whoever waits for it.
struct Count {
    std::atomic<int> value{0};
    void raise() {
        value.fetch_add(1);
        syscall(SYS_futex, &value, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    }
    // False when it stays below `target` for a minute: a process on the way died.
    bool await(int target) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int seen; (seen = value.load()) < target;) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            const timespec slice{0, 100'000'000};
            syscall(SYS_futex, &value, FUTEX_WAIT, seen, &slice, nullptr, 0);
        }
        return true;
    }
};

// Memory that a test's processes share, also with one that became another user.
template <class T> T* shared_between_processes() {
    void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : new (p) T();
}

// Entries of /dev/shm whose names begin with `stem`.
std::vector<std::string> entries_beginning(const std::string& stem) {
    std::vector<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            if (std::strncmp(e->d_name, stem.c_str(), stem.size()) == 0) found.emplace_back(e->d_name);
        }
        closedir(dir);
    }
    return found;
}

// This user's objects at the places of `name`: the name itself and "<name>~<n>".
int own_objects_at_places(const std::string& name) {
    const std::string stem = ipc_object_name(name).substr(1);
    int own = 0;
    for (const std::string& entry : entries_beginning(stem)) {
        const std::string rest = entry.substr(stem.size());
        const bool place = rest.empty() || (rest.size() > 1 && rest[0] == '~' &&
                                            rest.find_first_not_of("0123456789", 1) == std::string::npos);
        struct stat st {};
        if (place && lstat(("/dev/shm/" + entry).c_str(), &st) == 0 && st.st_uid == geteuid()) ++own;
    }
    return own;
}

// A process of another user (nobody) that piles `junk` empty entries of its own into
// /dev/shm and then makes and removes `entries` again and again, as fast as it can, until
// it is told to stop. It ends with the test, taking along everything it made.
class AnotherUser {
public:
    AnotherUser(std::vector<std::string> entries, int junk, Count* rounds) {
        int said[2], stop[2];
        if (pipe2(said, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(said[0]);
            close(stop[1]);
            const bool nobody = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                                setresuid(kNobody, kNobody, kNobody) == 0;
            const std::string stem = "/dev/shm/" + junk_stem(getpid());
            int made = 0;
            for (; nobody && made < junk; ++made) {
                const int fd = ::open((stem + std::to_string(made)).c_str(),
                                      O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                if (fd < 0) break;
                close(fd);
            }
            const char ok = nobody && made == junk ? 'y' : 'n';
            [[maybe_unused]] auto n = write(said[1], &ok, 1);
            pollfd told{stop[0], POLLIN, 0};
            while (ok == 'y' && poll(&told, 1, 0) == 0) {
                for (const std::string& e : entries) {
                    const int fd = ::open(e.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
                    if (fd >= 0) close(fd);
                }
                rounds->raise();
                // The sticky folder keeps what this user did not make.
                for (const std::string& e : entries) unlink(e.c_str());
                sched_yield();
            }
            for (int i = 0; i < made; ++i) unlink((stem + std::to_string(i)).c_str());
            _exit(0);
        }
        close(said[1]);
        close(stop[0]);
        stop_ = stop[1];
        char ok = 0;
        started_ = pid_ > 0 && read(said[0], &ok, 1) == 1 && ok == 'y';
        close(said[0]);
    }
    ~AnotherUser() {
        if (stop_ >= 0) close(stop_);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
            // Whatever it could not take along, were it killed.
            for (const std::string& e : entries_beginning(junk_stem(pid_))) unlink(("/dev/shm/" + e).c_str());
        }
    }
    AnotherUser(const AnotherUser&) = delete;
    AnotherUser& operator=(const AnotherUser&) = delete;
    bool started() const { return started_; }

private:
    // With the run's namespace: the process number alone is shared by runs in PID namespaces
    // of their own on one /dev/shm, and one's junk would refuse or lose the other's.
    static std::string junk_stem(pid_t pid) {
        const char* run = std::getenv("ZM_TEST_IPC_NAMESPACE");
        return "zm84junk." + std::string(run != nullptr ? run : "") + "." + std::to_string(pid) + ".";
    }
    pid_t pid_ = -1;
    int stop_ = -1;
    bool started_ = false;
};

// The children a test started, killed and reaped however it ends.
struct Children {
    std::vector<pid_t> pids;
    ~Children() {
        for (const pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit code of each, in order (-1: it did not exit).
    std::vector<int> reap() {
        std::vector<int> codes;
        for (const pid_t pid : pids) {
            int status = 0;
            codes.push_back(waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        pids.clear();
        return codes;
    }
};

constexpr int kProcesses = 8;
constexpr int kTakes = 20;
constexpr int kLine = 4; // its port lock is "SEM32_COM5"

struct Meeting {
    Count go, joined, looked, counted;
    std::atomic<int> inside{0}, overlaps{0}, apart{0};
};

// One of the user's driver processes: joins the lock users and opens its line's port lock
// when all start, sees all the others on the users' table, and takes the lock again and
// again, counting itself in while it holds it. Its exit code tells where it failed.
int driver_process(Meeting* m) {
    if (!m->go.await(1)) return 10;
    std::string error;
    auto users = join_lock_users(&error);
    if (!users) return 11;
    auto port = open_port_lock(kLine, &error);
    if (!port) return 12;
    m->joined.raise();
    if (!m->joined.await(kProcesses)) return 13;
    if (users->live_processes() != kProcesses) m->apart.fetch_add(1);
    m->looked.raise();
    for (int i = 0; i < kTakes; ++i) {
        if (!port->lock(port_lock_wait_ms).held()) return 14;
        if (m->inside.fetch_add(1) != 0) m->overlaps.fetch_add(1);
        sched_yield();
        m->inside.fetch_sub(1);
        port->unlock();
    }
    // Nobody leaves before every one looked at the table and the objects were counted.
    if (!m->looked.await(kProcesses) || !m->counted.await(1)) return 15;
    leave_lock_users(*users);
    return 0;
}

class ObjectPlaces : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override { setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("places").c_str(), 1); }
    void TearDown() override {
        for (const char* n : {"ZM84.lock_users", "SEM32_COM1", "SEM32_COM5"}) SharedMemory::unlink(n);
    }
};

} // namespace

// Another user makes and removes the first two places of the lock users' table and of a
// port lock as fast as it can, with 20,000 entries of its own piled up in /dev/shm. Eight
// processes of this user start at once, again and again: all meet on one users' table and
// one port lock, and nobody ever holds that lock beside another.
TEST_F(ObjectPlaces, ProcessesMeetAtOnePlaceWhatAnotherUserMakesAndRemovesThere) {
    // Being another user takes root here: no other way to one exists, and a pass without one
    // would say nothing. A run as another user than root is told as skipped, as every test
    // of another user's process is.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as another user (nobody) here";
    std::vector<std::string> entries;
    for (const char* name : {"ZM84.lock_users", "SEM32_COM5"}) {
        for (const char* place : {"", "~1"}) entries.push_back("/dev/shm" + ipc_object_name(name) + place);
    }
    Count* flips = shared_between_processes<Count>();
    ASSERT_NE(flips, nullptr);
    AnotherUser other(entries, 20000, flips);
    ASSERT_TRUE(other.started()) << "the other user did not start";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Meeting* m = shared_between_processes<Meeting>();
        ASSERT_NE(m, nullptr);
        Children children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) _exit(driver_process(m));
            children.pids.push_back(pid);
        }
        // All start while the other user is at it.
        const int flipped = flips->value.load();
        ASSERT_TRUE(flips->await(flipped + 1));
        m->go.raise();
        ASSERT_TRUE(m->joined.await(kProcesses)) << "not every process joined";
        EXPECT_EQ(own_objects_at_places("ZM84.lock_users"), 1);
        EXPECT_EQ(own_objects_at_places("SEM32_COM5"), 1);
        m->counted.raise();
        EXPECT_EQ(children.reap(), std::vector<int>(kProcesses, 0));
        EXPECT_EQ(m->apart.load(), 0) << "processes that did not see all others on their users' table";
        EXPECT_EQ(m->overlaps.load(), 0) << "takes of the port lock while another held it";
        // The last one out took everything along.
        EXPECT_EQ(own_objects_at_places("ZM84.lock_users"), 0);
        EXPECT_EQ(own_objects_at_places("SEM32_COM5"), 0);
        munmap(m, sizeof(Meeting));
        if (HasFailure()) break;
    }
}

namespace {

// Where the process that makes an object stops, and whom it tells.
PlaceStep stop_step = PlaceStep::made;
int stop_told = -1;

void stop_at_step(PlaceStep at) {
    if (at != stop_step) return;
    const char c = 's';
    [[maybe_unused]] auto n = write(stop_told, &c, 1);
    for (;;) pause();
}

} // namespace

// A process killed at any point of making the object of a name leaves nothing that keeps
// the next one from it: that one comes up on an object that a third process meets too, and
// one object of the name stands.
TEST_F(ObjectPlaces, MakerKilledAtEachStepLeavesTheNameToTheNext) {
    for (const PlaceStep at : {PlaceStep::made, PlaceStep::held, PlaceStep::sized, PlaceStep::kept}) {
        SCOPED_TRACE("killed at step " + std::to_string(static_cast<int>(at)));
        int told[2];
        ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
        Children maker;
        maker.pids.push_back(fork());
        ASSERT_GE(maker.pids[0], 0);
        if (maker.pids[0] == 0) {
            stop_step = at;
            stop_told = told[1];
            set_place_step_hook(stop_at_step);
            open_port_lock(0);
            _exit(0);
        }
        close(told[1]);
        char said = 0;
        EXPECT_EQ(read(told[0], &said, 1), 1);
        close(told[0]);
        ASSERT_EQ(said, 's') << "it never came to the step";
        kill(maker.pids[0], SIGKILL);
        maker.reap();
        std::string error;
        auto lock = open_port_lock(0, &error);
        ASSERT_TRUE(lock) << error;
        ASSERT_TRUE(lock->lock(1000).held());
        Children other;
        other.pids.push_back(fork());
        ASSERT_GE(other.pids[0], 0);
        if (other.pids[0] == 0) {
            auto same = open_port_lock(0);
            _exit(same && same->lock(50).result == LockResult::timed_out ? 0 : 1);
        }
        EXPECT_EQ(other.reap(), std::vector<int>{0}) << "the other process took a lock of its own";
        EXPECT_EQ(lock->unlock(), 0);
        EXPECT_EQ(own_objects_at_places("SEM32_COM1"), 1);
        SharedMemory::unlink("SEM32_COM1");
    }
}
