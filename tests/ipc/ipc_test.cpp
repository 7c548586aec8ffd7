#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include "platform/ipc/object_places.h"
#include "platform/ipc/per_process.h"
#include "platform/ipc/port_locks.h"
#include "platform/ipc/robust_event.h"
#include "platform/ipc/shared_memory.h"
#include "platform/ipc/shared_table.h"
#include "platform/os/owner_lock.h"
#include "tests/support/processes.h"
#include "tests/support/squatter.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

using namespace zm::platform;

namespace {

// Each test run keeps its own names, so parallel runs never meet.
class IpcTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        const std::string ns = zm::test::test_namespace("ipctest");
        setenv("ZM84_IPC_NAMESPACE", ns.c_str(), 1);
    }
    void TearDown() override {
        for (const char* n : {"SEM32_COM1", "SEM32_COM2", "table", "plain", "event", "ZM84.lock_users"}) SharedMemory::unlink(n);
    }
};

// Runs `body` in a child that ends without cleaning up (as a crash would) and waits for it.
template <class F> void in_child(F body) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// A process in a PID namespace of its own, where it is process 1: a number that names
// another process here (or none), as a program in a container or sandbox on the same
// /dev/shm has. It runs the first step at once and each further one when `next` asks for
// it, and after the last (or when `end` is called) ends as a crash would, without cleaning
// up.
class OtherNamespace {
public:
    using Step = std::function<bool()>;
    explicit OtherNamespace(Step body) : OtherNamespace(std::vector<Step>{std::move(body)}) {}
    explicit OtherNamespace(std::vector<Step> steps) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Of what it inherits it keeps its own pipes alone: another such process's pipe
            // held open here would keep that one from hearing its end.
            const unsigned low = static_cast<unsigned>(std::min(ready[1], go[0]));
            const unsigned high = static_cast<unsigned>(std::max(ready[1], go[0]));
            close_range(3, low - 1, 0);
            close_range(low + 1, high - 1, 0);
            close_range(high + 1, ~0u, 0);
            char said = 'n';
            if (unshare(CLONE_NEWPID) != 0) {
                [[maybe_unused]] auto n = write(ready[1], &said, 1);
                _exit(0);
            }
            const pid_t inner = fork(); // process 1 of the new namespace
            if (inner == 0) {
                char c = 0;
                for (std::size_t i = 0; i < steps.size(); ++i) {
                    if (i > 0 && read(go[0], &c, 1) != 1) _exit(0);
                    said = getpid() == 1 && steps[i]() ? 'y' : 'f';
                    [[maybe_unused]] auto n = write(ready[1], &said, 1);
                }
                [[maybe_unused]] auto m = read(go[0], &c, 1);
                _exit(0);
            }
            int status = 0;
            waitpid(inner, &status, 0);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        ready_ = ready[0];
        said_ = heard();
    }
    ~OtherNamespace() { end(); }
    // 'y' when it runs there and the first step did its part, 'n' when no namespace may be
    // made.
    char said() const { return said_; }
    // Runs the next step: 'y' when it did its part.
    char next() {
        const char c = 1;
        return go_ >= 0 && write(go_, &c, 1) == 1 ? heard() : 0;
    }
    void end() {
        if (go_ >= 0) close(go_);
        go_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (ready_ >= 0) close(ready_);
        ready_ = -1;
    }

private:
    char heard() {
        char said = 0;
        return read(ready_, &said, 1) == 1 ? said : 0;
    }
    pid_t pid_ = -1;
    int go_ = -1;
    int ready_ = -1;
    char said_ = 0;
};

bool exists(const char* text) {
    const int fd = shm_open(ipc_object_name(text).c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

} // namespace

TEST_F(IpcTest, NamesCarryUserAndKeepTheirText) {
    const std::string name = ipc_object_name("SEM32_COM1");
    EXPECT_EQ(name.rfind("/zm84." + std::to_string(geteuid()) + ".", 0), 0u);
    EXPECT_NE(name.find("SEM32_COM1"), std::string::npos);
    EXPECT_EQ(ipc_object_name("a/b c").find('/', 1), std::string::npos);
    EXPECT_EQ(port_lock_name(0), "SEM32_COM1");
    EXPECT_EQ(port_lock_name(127), "SEM32_COM128");
    EXPECT_EQ(port_lock_name(128), "");
    EXPECT_EQ(port_lock_name(-1), "");
}

TEST_F(IpcTest, ObjectsArePrivateAndForeignOnesRefused) {
    bool created = false;
    auto m = SharedMemory::open("plain", 4096, &created);
    ASSERT_TRUE(m);
    EXPECT_TRUE(created);
    const int fd = shm_open(ipc_object_name("plain").c_str(), O_RDONLY, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto again = SharedMemory::open("plain", 4096, &created);
    ASSERT_TRUE(again);
    EXPECT_FALSE(created);
    // An object others may write is someone's trap: refused.
    fchmod(shm_open(ipc_object_name("plain").c_str(), O_RDWR, 0), 0666);
    std::string error;
    EXPECT_FALSE(SharedMemory::open("plain", 4096, nullptr, &error));
    EXPECT_NE(error.find("refusing"), std::string::npos);
}

TEST_F(IpcTest, LockTimesOutWhileAnotherProcessHoldsIt) {
    auto lock = open_port_lock(0);
    ASSERT_TRUE(lock);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto child = open_port_lock(0);
        child->lock(1000);
        char c = 1;
        (void)!write(go[1], &c, 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(go[0], &c, 1), 1);
    EXPECT_EQ(lock->lock(50).result, LockResult::timed_out);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The holder was killed: the next waiter gets the lock at once and is told why.
    const LockOutcome after = lock->lock(50);
    EXPECT_EQ(after.result, LockResult::owner_died);
    EXPECT_TRUE(after.held());
    EXPECT_EQ(lock->unlock(), 0);
    EXPECT_EQ(lock->lock(50).result, LockResult::obtained);
    // Locking twice from one thread fails instead of hanging.
    EXPECT_EQ(lock->lock(50).result, LockResult::failed);
    lock->unlock();
    close(go[0]);
    close(go[1]);
}

// Threads of one process share its open file of the lock, and still take turns: one waits
// for another's hold, cannot let it go for it, and takes it once let go.
TEST_F(IpcTest, ThreadsOfOneProcessTakeTurnsOnALock) {
    auto lock = open_port_lock(0);
    ASSERT_TRUE(lock);
    ASSERT_EQ(lock->lock(50).result, LockResult::obtained);
    std::thread([&] {
        EXPECT_EQ(lock->lock(50).result, LockResult::timed_out);
        EXPECT_EQ(lock->unlock(), EPERM);
    }).join();
    EXPECT_EQ(lock->unlock(), 0);
    std::thread([&] {
        EXPECT_EQ(lock->lock(50).result, LockResult::obtained);
        EXPECT_EQ(lock->unlock(), 0);
    }).join();
}

// The event resets itself when taken, a reset drops a set that nobody took, a set from
// another process wakes a waiter here, and a waiter killed in its wait does not block it.
TEST_F(IpcTest, RobustEventIsTakenOnceAndSurvivesADeadHolder) {
    bool created = false;
    auto memory = SharedMemory::open("event", sizeof(RobustEvent), &created);
    ASSERT_TRUE(memory && created);
    auto* event = static_cast<RobustEvent*>(memory->data());
    init_robust_event(event);
    EXPECT_FALSE(wait_robust_event(event, 0));
    set_robust_event(event);
    EXPECT_TRUE(wait_robust_event(event, 0));
    EXPECT_FALSE(wait_robust_event(event, 0));
    set_robust_event(event);
    reset_robust_event(event);
    EXPECT_FALSE(wait_robust_event(event, -1));

    in_child([event] { set_robust_event(event); });
    EXPECT_TRUE(wait_robust_event(event, 5000));

    const pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) _exit(wait_robust_event(event, 60000) ? 0 : 1);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    set_robust_event(event);
    EXPECT_TRUE(wait_robust_event(event, 0));
    EXPECT_FALSE(wait_robust_event(event, 0));
}

TEST_F(IpcTest, PortsHaveSeparateLocks) {
    auto one = open_port_lock(0);
    auto two = open_port_lock(1);
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(one->lock(50).held());
    in_child([] { _exit(open_port_lock(1)->lock(50).result == LockResult::obtained ? 0 : 1); });
    one->unlock();
}

TEST_F(IpcTest, TableResetsForFirstProcessAndSweepsTheDead) {
    int resets = 0;
    std::vector<int> dead;
    auto reset = [&](void* p) {
        ++resets;
        *static_cast<int*>(p) = 7;
    };
    auto on_dead = [&](void*, std::int32_t pid) { dead.push_back(pid); };

    bool was_reset = false;
    auto table = SharedTable::attach("table", 64, reset, on_dead, &was_reset);
    ASSERT_TRUE(table);
    EXPECT_TRUE(was_reset);
    EXPECT_EQ(*static_cast<int*>(table->payload()), 7);
    *static_cast<int*>(table->payload()) = 42;

    // A second process sees the data and is not the first; when it dies without
    // detaching, its entry is swept.
    pid_t child = fork();
    if (child == 0) {
        bool r = true;
        auto t = SharedTable::attach("table", 64, [](void*) {}, nullptr, &r);
        _exit(t && !r && *static_cast<int*>(t->payload()) == 42 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    table->sweep(on_dead);
    ASSERT_EQ(dead.size(), 1u);
    // What the dead one's entries carry: its number below, its place on the list above.
    EXPECT_EQ(dead[0] & ((1 << 22) - 1), child);
    EXPECT_NE(dead[0], table->owner());
    EXPECT_EQ(table->live_processes(), 1);

    // All gone: the next one to come starts afresh.
    table->detach();
    auto again = SharedTable::attach("table", 64, reset, on_dead, &was_reset);
    ASSERT_TRUE(again);
    EXPECT_TRUE(was_reset);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(*static_cast<int*>(again->payload()), 7);
    // Another layout under the same name is refused while a process uses it, not misread;
    // once nobody does (a table left by an older build), it is started anew.
    std::string error;
    EXPECT_FALSE(SharedTable::attach("table", 128, reset, on_dead, nullptr, &error));
    again->detach();
    auto renewed = SharedTable::attach("table", 128, reset, on_dead, &was_reset, &error);
    ASSERT_TRUE(renewed) << error;
    EXPECT_TRUE(was_reset);
}

TEST_F(IpcTest, ProcessIdentityNotFooledByZombies) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    const std::uint64_t start = process_start_time(child);
    // Ended but not reaped: a zombie is dead.
    siginfo_t info{};
    waitid(P_PID, child, &info, WEXITED | WNOWAIT);
    EXPECT_FALSE(process_alive(child, start));
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(process_alive(getpid(), process_start_time(getpid())));
    EXPECT_FALSE(process_alive(getpid(), process_start_time(getpid()) + 1));
}

// A child after fork never uses its parent's per-process state: the parent's is forgotten
// and attached anew under the child's id, also in a grandchild and after a fork from
// another thread, although the id is not asked for on every call.
TEST_F(IpcTest, ForkedChildAttachesItsOwnProcessState) {
    struct State {
        std::int32_t pid = 0;
        void* shared = nullptr;
        std::unique_ptr<int> table;
        int attaches = 0, forgets = 0;
    } state;
    const auto use = [&state] {
        return attach_per_process(state, [](State& s) { ++s.forgets; },
                                  [](State& s) {
                                      ++s.attaches;
                                      s.table = std::make_unique<int>(s.attaches);
                                      s.shared = s.table.get();
                                      return true;
                                  });
    };
    ASSERT_EQ(use(), &state);
    ASSERT_EQ(use(), &state);
    EXPECT_EQ(state.attaches, 1);
    EXPECT_EQ(state.pid, getpid());
    // The child's exit code: 0 when its state is its own, else which check failed.
    const auto fresh_in_child = [&](int generation) {
        if (use() != &state || state.pid != getpid()) return 1;
        if (state.forgets != generation || state.attaches != generation + 1) return 2;
        return use() == &state && state.attaches == generation + 1 && current_pid() == getpid() ? 0 : 3;
    };
    const auto status_of = [](pid_t pid) {
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = fresh_in_child(1);
        if (rc == 0) {
            const pid_t grandchild = fork();
            if (grandchild == 0) _exit(fresh_in_child(2) + 10);
            rc = grandchild > 0 ? status_of(grandchild) - 10 : 4;
        }
        _exit(rc);
    }
    EXPECT_EQ(status_of(child), 0);
    pid_t from_thread = -1;
    std::thread([&] {
        from_thread = fork();
        if (from_thread == 0) _exit(fresh_in_child(1));
    }).join();
    ASSERT_GT(from_thread, 0);
    EXPECT_EQ(status_of(from_thread), 0);
    // The parent keeps its own.
    EXPECT_EQ(use(), &state);
    EXPECT_EQ(state.pid, getpid());
    EXPECT_EQ(state.attaches, 1);
}

// Nothing outlives the processes that used it: the last one to leave a table removes its
// name, whoever else died attached; a process attached twice leaves once per attach.
TEST_F(IpcTest, LastProcessOutRemovesTheTable) {
    auto first = SharedTable::attach("table", 64, [](void* p) { *static_cast<int*>(p) = 7; }, nullptr);
    auto second = SharedTable::attach("table", 64, [](void*) {}, nullptr);
    ASSERT_TRUE(first && second);
    in_child([] { SharedTable::attach("table", 64, [](void*) {}, nullptr); }); // dies attached
    *static_cast<int*>(first->payload()) = 42;
    EXPECT_FALSE(first->detach());
    EXPECT_TRUE(exists("table"));
    int ran = 0;
    EXPECT_TRUE(second->detach([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(exists("table"));
    // The next one makes it anew, even with the old object still mapped here.
    bool was_reset = false;
    auto fresh = SharedTable::attach("table", 64, [](void* p) { *static_cast<int*>(p) = 7; }, nullptr, &was_reset);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(was_reset);
    EXPECT_EQ(*static_cast<int*>(fresh->payload()), 7);
    EXPECT_EQ(*static_cast<int*>(first->payload()), 42);
    fresh->detach();
}

// The port locks, the open lock and the drivers' line tables go with the last driver
// process of a namespace, also when the others were killed.
TEST_F(IpcTest, LastLockUserOutRemovesTheLocksAndTables) {
    auto users = join_lock_users();
    ASSERT_TRUE(users);
    ASSERT_TRUE(open_port_lock(0));
    ASSERT_TRUE(NamedLock::open(open_lock_name));
    ASSERT_TRUE(SharedTable::attach(line_table_name, 64, [](void*) {}, nullptr));
    in_child([] {
        auto other = join_lock_users();
        open_port_lock(1);
        SharedTable::attach(field_table_name, 64, [](void*) {}, nullptr);
    });
    for (const char* name : {"SEM32_COM1", "SEM32_COM2", open_lock_name, line_table_name, field_table_name}) {
        EXPECT_TRUE(exists(name)) << name;
    }
    leave_lock_users(*users);
    for (const char* name :
         {"SEM32_COM1", "SEM32_COM2", open_lock_name, line_table_name, field_table_name, "ZM84.lock_users"}) {
        EXPECT_FALSE(exists(name)) << name;
    }
}

// A table entry of a process in another PID namespace stays while that process lives:
// its number means another process here, or none. Killed, it is swept as any other.
TEST_F(IpcTest, TableEntryOfAnotherPidNamespaceLivesWithItsProcess) {
    OtherNamespace other([] {
        auto table = SharedTable::attach("table", 64, [](void*) {}, nullptr);
        if (table) new SharedTable(std::move(*table)); // kept until the process ends
        return table.has_value();
    });
    if (other.said() == 'n') GTEST_SKIP() << "this machine makes no new PID namespace (needs CAP_SYS_ADMIN)";
    ASSERT_EQ(other.said(), 'y');
    std::vector<int> dead;
    auto on_dead = [&](void*, std::int32_t pid) { dead.push_back(pid); };
    bool was_reset = true;
    auto table = SharedTable::attach("table", 64, [](void*) {}, on_dead, &was_reset);
    ASSERT_TRUE(table);
    EXPECT_FALSE(was_reset);
    table->sweep(on_dead);
    EXPECT_TRUE(dead.empty());
    EXPECT_EQ(table->live_processes(), 2);
    other.end();
    table->sweep(on_dead);
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0] & ((1 << 22) - 1), 1) << "process 1 of its namespace";
    EXPECT_EQ(table->live_processes(), 1);
    table->detach();
}

// A port lock held by process 1 of one PID namespace and wanted by process 1 of another,
// the same thread number on both sides: the taker waits for it as for any holder, and when
// the holder ends holding it, takes it and hears that its owner died.
TEST_F(IpcTest, PortLockOfTheSameThreadNumberInAnotherPidNamespaceIsWaitedFor) {
    OtherNamespace holder([] {
        auto lock = open_port_lock(0);
        if (!lock || lock->lock(1000).result != LockResult::obtained) return false;
        new NamedLock(std::move(*lock)); // held until the process ends
        return true;
    });
    if (holder.said() == 'n') GTEST_SKIP() << "this machine makes no new PID namespace (needs CAP_SYS_ADMIN)";
    ASSERT_EQ(holder.said(), 'y');
    OtherNamespace waiter([] { return open_port_lock(0)->lock(100).result == LockResult::timed_out; });
    EXPECT_EQ(waiter.said(), 'y') << "the wait did not end by its time-out";
    waiter.end();
    holder.end();
    OtherNamespace after([] {
        auto lock = open_port_lock(0);
        return lock->lock(5000).result == LockResult::owner_died && lock->unlock() == 0 &&
               lock->lock(0).result == LockResult::obtained;
    });
    EXPECT_EQ(after.said(), 'y');
}

// The table's own lock, held by process 1 of one PID namespace and wanted by process 1 of
// another, the same thread number on both sides: the taker waits for it as for any holder,
// and when the holder ends holding it, takes it and hears that its owner died.
TEST_F(IpcTest, TableLockOfTheSameThreadNumberInAnotherPidNamespaceIsWaitedFor) {
    static std::optional<SharedTable> table; // each side's own, in its own process
    const auto attach = [] {
        table = SharedTable::attach("table", 64, [](void*) {}, nullptr);
        return table.has_value();
    };
    OtherNamespace holder({attach, [] { return table->lock(1000).result == LockResult::obtained; }});
    if (holder.said() == 'n') GTEST_SKIP() << "this machine makes no new PID namespace (needs CAP_SYS_ADMIN)";
    ASSERT_EQ(holder.said(), 'y');
    OtherNamespace waiter({attach, [] { return table->lock(100).result == LockResult::timed_out; },
                           [] {
                               const LockOutcome after = table->lock(5000);
                               table->unlock();
                               return after.result == LockResult::owner_died &&
                                      table->lock(0).result == LockResult::obtained;
                           }});
    ASSERT_EQ(waiter.said(), 'y');
    ASSERT_EQ(holder.next(), 'y') << "the holder never got the table's lock";
    EXPECT_EQ(waiter.next(), 'y') << "the lock of a holder of the same thread number was not waited for";
    holder.end();
    EXPECT_EQ(waiter.next(), 'y') << "the holder's end did not reach the next taker as its death";
}

namespace {

// Where the process that runs a lock's step stops, and whom it tells.
LockStep stop_step = LockStep::id_drawn;
int stop_told = -1;

void stop_at_step(LockStep at) {
    if (at != stop_step) return;
    const char c = 's';
    [[maybe_unused]] auto n = write(stop_told, &c, 1);
    for (;;) pause();
}

} // namespace

// A holder killed at any point of a take or a release leaves the lock to the next taker at
// once (and a taker that sleeps on it wakes): free where the word was not yet or no more
// its, and with "owner died" where it was.
TEST_F(IpcTest, HolderKilledAtEachStepOfTakeAndReleaseLeavesTheLockToTheNext) {
    struct Case {
        LockStep step;
        bool holds_first; // the lock is held here while the other process takes it
        bool lets_go;     // the other process takes the lock and lets it go
        LockResult next;  // what the next taker hears
    };
    const Case cases[] = {
        {LockStep::id_drawn, false, false, LockResult::obtained},
        {LockStep::taken, false, false, LockResult::owner_died},
        {LockStep::waiting_marked, true, false, LockResult::obtained},
        {LockStep::releasing, false, true, LockResult::owner_died},
        {LockStep::released, false, true, LockResult::obtained},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        auto lock = open_port_lock(0);
        ASSERT_TRUE(lock);
        if (c.holds_first) {
            ASSERT_EQ(lock->lock(1000).result, LockResult::obtained);
        }
        int told[2], go[2];
        ASSERT_EQ(pipe(told), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            stop_step = c.step;
            stop_told = told[1];
            set_lock_step_hook(stop_at_step);
            auto own = open_port_lock(0);
            if (!own->lock(10000).held()) _exit(1);
            const char held = 'h';
            [[maybe_unused]] auto n = write(told[1], &held, 1);
            char c2;
            if (read(go[0], &c2, 1) == 1) own->unlock();
            for (;;) pause();
        }
        // Only the child writes `told` and reads `go`: its end is an end of input here.
        close(told[1]);
        close(go[0]);
        char said = 0;
        std::atomic<pid_t> waiter_thread{0};
        LockOutcome waited{};
        std::thread waiter;
        // Whatever way the case ends, the child and the waiter end with it.
        struct Ended {
            pid_t pid;
            std::thread& waiter;
            int told, go;
            ~Ended() {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
                if (waiter.joinable()) waiter.join();
                close(told);
                close(go);
            }
        } ended{pid, waiter, told[0], go[1]};
        if (c.lets_go) {
            // Held there; a taker here sleeps on it before it is let go.
            ASSERT_EQ(read(told[0], &said, 1), 1);
            ASSERT_EQ(said, 'h');
            waiter = std::thread([&] {
                waiter_thread = gettid();
                waited = lock->lock(10000);
                if (waited.held()) lock->unlock();
            });
            bool asleep = false;
            for (int i = 0; i < 60000 && !(asleep = zm::test::waits_for_a_lock(waiter_thread.load())); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(asleep) << "the taker here never slept on the lock";
            ASSERT_EQ(write(go[1], "g", 1), 1);
        }
        ASSERT_EQ(read(told[0], &said, 1), 1);
        EXPECT_EQ(said, 's') << "it never came to the step";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ended.pid = -1;
        if (c.holds_first) {
            EXPECT_EQ(lock->unlock(), 0);
        }
        if (waiter.joinable()) {
            waiter.join();
        } else {
            waited = lock->lock(10000);
            EXPECT_EQ(lock->unlock(), 0);
        }
        EXPECT_EQ(waited.result, c.next);
        // And from here on it is a lock as any other, for this process and another.
        EXPECT_EQ(lock->lock(0).result, LockResult::obtained);
        EXPECT_EQ(lock->unlock(), 0);
        in_child([] { _exit(open_port_lock(0)->lock(1000).result == LockResult::obtained ? 0 : 1); });
        SharedMemory::unlink("SEM32_COM1");
    }
}

namespace {

void stop_when_kept(PlaceStep at) {
    if (at == PlaceStep::kept) raise(SIGSTOP);
}

} // namespace

// A maker stopped (Ctrl+Z, a debugger) after it kept a port lock's object and before it made
// it ready keeps its object, however long it stays stopped: an opener waits for it, and once
// it goes on, both take turns on the one lock. A maker killed there leaves the object to the
// opener.
TEST_F(IpcTest, MakerStoppedBeforeItsObjectIsReadyKeepsIt) {
    struct Holders {
        std::atomic<int> now;
        std::atomic<int> overlaps;
    };
    auto* holders = static_cast<Holders*>(
        mmap(nullptr, sizeof(Holders), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(holders, MAP_FAILED);
    const auto take_turns = [holders](NamedLock& lock) {
        for (int i = 0; i < 150; ++i) {
            if (!lock.lock(10000).held()) return false;
            if (holders->now.fetch_add(1) != 0) holders->overlaps.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            holders->now.fetch_sub(1);
            lock.unlock();
        }
        return true;
    };
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "maker killed" : "maker stopped");
        holders->now = 0;
        holders->overlaps = 0;
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t maker = fork();
        ASSERT_GE(maker, 0);
        if (maker == 0) {
            set_place_step_hook(stop_when_kept);
            auto lock = open_port_lock(0);
            char c = 'r';
            if (!lock || write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
            _exit(take_turns(*lock) ? 0 : 2);
        }
        close(ready[1]);
        close(go[0]);
        int status = 0;
        ASSERT_EQ(waitpid(maker, &status, WUNTRACED), maker);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the maker never came to keep its object";
        if (killed) {
            kill(maker, SIGKILL);
            waitpid(maker, nullptr, 0);
        }
        std::optional<NamedLock> opened;
        std::atomic<bool> open_returned{false};
        std::thread opener([&] {
            opened = open_port_lock(0);
            open_returned = true;
        });
        if (!killed) {
            // Stopped for longer than an opener once waited for the object by the clock: the
            // opener still waits, and the maker goes on.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            EXPECT_FALSE(open_returned) << "the opener went past an object its stopped maker keeps";
            kill(maker, SIGCONT);
        }
        opener.join();
        ASSERT_TRUE(opened);
        if (!killed) {
            char c = 0;
            ASSERT_EQ(read(ready[0], &c, 1), 1);
            ASSERT_EQ(write(go[1], "g", 1), 1);
        }
        EXPECT_TRUE(take_turns(*opened));
        if (!killed) {
            ASSERT_EQ(waitpid(maker, &status, 0), maker);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        EXPECT_EQ(holders->overlaps.load(), 0) << "the maker and the opener held the port lock together";
        close(ready[0]);
        close(go[1]);
        opened.reset();
        SharedMemory::unlink("SEM32_COM1");
    }
    munmap(holders, sizeof(Holders));
}

// An object held by its maker stays while the maker lives, in whatever PID namespace, and
// goes once it died.
TEST_F(IpcTest, OwnedObjectGoesOnlyWithItsMaker) {
    const std::string object = ipc_object_name("plain").substr(1);
    OtherNamespace other([] {
        auto made = SharedMemory::take_owned("plain", 4096);
        if (made) new SharedMemory(std::move(*made));
        return made.has_value();
    });
    if (other.said() == 'n') GTEST_SKIP() << "this machine makes no new PID namespace (needs CAP_SYS_ADMIN)";
    ASSERT_EQ(other.said(), 'y');
    EXPECT_FALSE(remove_unowned(object));
    EXPECT_FALSE(SharedMemory::take_owned("plain", 4096)) << "a living maker's object was taken";
    {
        const int fd = shm_open(("/" + object).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(owner_holds(fd));
        close(fd);
    }
    other.end();
    EXPECT_TRUE(remove_unowned(object));
    EXPECT_FALSE(exists("plain"));
    // Made here: the maker's own open file holds it, another sees it held.
    auto mine = SharedMemory::take_owned("plain", 4096);
    ASSERT_TRUE(mine);
    EXPECT_FALSE(remove_unowned(object));
    mine.reset();
    EXPECT_TRUE(remove_unowned(object));
}

// An object left empty: held, its maker is about to size it; free, the maker died before it
// did (or before it locked it: such a maker finds its name gone and makes it again), and the
// next maker must not find the name taken for good.
TEST_F(IpcTest, EmptyObjectGoesOnlyWithoutItsMaker) {
    const std::string object = ipc_object_name("plain").substr(1);
    const int empty = shm_open(("/" + object).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(empty, 0);
    ASSERT_TRUE(lock_owner_byte(empty, 0, false));
    EXPECT_FALSE(remove_unowned(object));
    unlock_owner_byte(empty, 0);
    EXPECT_TRUE(remove_unowned(object));
    EXPECT_FALSE(exists("plain"));
    close(empty);
    EXPECT_TRUE(SharedMemory::take_owned("plain", 4096)) << "not made anew after the empty one";
    SharedMemory::unlink("plain");
}

// A process whose /proc entry cannot be read (no descriptor left, /proc mounted with
// hidepid) is not known to be dead; only one the system says is gone is.
TEST_F(IpcTest, UnreadableProcEntryIsNotDeath) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char c;
        [[maybe_unused]] auto n = read(go[0], &c, 1);
        _exit(0);
    }
    close(go[0]);
    const std::uint64_t start = process_start_time(child);
    ASSERT_NE(start, 0u);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowest); // the next open finds no descriptor
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool alive_without_descriptor = process_alive(child, start);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(alive_without_descriptor);
    close(go[1]);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(process_alive(child, start));
}

namespace {

// Runs `body` in a child and answers its exit code (-1 when it did not exit).
template <class F> int exit_code_in_child(F body) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Under each name of the drivers' shared objects stands what is not this user's own and
// what the user can neither use nor remove: another user's object, a link, a folder or a
// FIFO. The drivers' processes go aside to another place of each name and meet there: a
// lock held here is held for another process too, and both are on the same tables. What
// stood there stays as it stood; the last one out removes only its own.
TEST_F(IpcTest, DriversObjectsStepAroundWhatIsNotTheUsersOwn) {
    using zm::test::PlacedSquatter;
    using zm::test::Squatter;
    const std::string names[] = {"ZM84.lock_users", line_table_name, field_table_name, "SEM32_COM1", open_lock_name};
    for (const Squatter kind : {Squatter::another_users_object, Squatter::link, Squatter::folder, Squatter::fifo}) {
        SCOPED_TRACE("squatter kind " + std::to_string(static_cast<int>(kind)));
        std::vector<std::unique_ptr<PlacedSquatter>> squatters;
        for (const std::string& name : names) {
            squatters.push_back(std::make_unique<PlacedSquatter>(kind, name, std::filesystem::temp_directory_path()));
        }
        if (!squatters[0]->skip.empty()) {
            std::printf("not tried: %s\n", squatters[0]->skip.c_str());
            continue;
        }
        std::string error;
        auto users = join_lock_users(&error);
        ASSERT_TRUE(users) << error;
        auto port = open_port_lock(0, &error);
        ASSERT_TRUE(port) << error;
        auto opens = NamedLock::open(open_lock_name, &error);
        ASSERT_TRUE(opens) << error;
        auto lines = SharedTable::attach(line_table_name, 64, [](void* p) { *static_cast<int*>(p) = 7; }, nullptr,
                                         nullptr, &error);
        ASSERT_TRUE(lines) << error;
        auto fields = SharedTable::attach(field_table_name, 64, [](void*) {}, nullptr, nullptr, &error);
        ASSERT_TRUE(fields) << error;
        ASSERT_TRUE(port->lock(0).held());
        ASSERT_TRUE(opens->lock(0).held());
        *static_cast<int*>(lines->payload()) = 42;
        // Another process, where what stood at the line table's name has gone meanwhile:
        // it still meets this one where it went, rather than making one of its own there.
        squatters[1].reset();
        const int met = exit_code_in_child([] {
            auto other_users = join_lock_users();
            auto other_port = open_port_lock(0);
            auto other_opens = NamedLock::open(open_lock_name);
            auto other_lines = SharedTable::attach(line_table_name, 64, [](void*) {}, nullptr);
            auto other_fields = SharedTable::attach(field_table_name, 64, [](void*) {}, nullptr);
            if (!other_users || !other_port || !other_opens || !other_lines || !other_fields) _exit(1);
            if (other_port->lock(50).result != LockResult::timed_out) _exit(2);
            if (other_opens->lock(50).result != LockResult::timed_out) _exit(3);
            if (*static_cast<int*>(other_lines->payload()) != 42) _exit(4);
            if (other_users->live_processes() != 2 || other_fields->live_processes() != 2) _exit(5);
            _exit(0);
        });
        EXPECT_EQ(met, 0) << "1 not made, 2 and 3 locks apart, 4 and 5 tables apart";
        port->unlock();
        opens->unlock();
        lines->detach();
        fields->detach();
        leave_lock_users(*users);
        for (std::size_t i = 0; i < squatters.size(); ++i) {
            const std::string what = squatters[i] ? squatters[i]->changes() : std::string();
            EXPECT_EQ(what, "") << names[i];
            const std::vector<std::string> left = zm::test::places_of(names[i]);
            const std::vector<std::string> squatted = {ipc_object_name(names[i]).substr(1)};
            EXPECT_EQ(left, squatters[i] ? squatted : std::vector<std::string>{}) << "left at " << names[i];
        }
    }
}
