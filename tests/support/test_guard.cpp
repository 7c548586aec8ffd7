// zm_test_guard PROGRAM [ARGUMENT...]: runs a test program so that every process it starts
// ends with it, however it ends.
//
// A test starts simulators, the trend program and servers, and these inherit the test's
// output. When the test crashes or is killed, a child left running keeps that output open:
// the test runner then waits for it until the test's time limit, reports a crash as a
// time-out, and the child runs on after the suite. The guard makes itself the reaper of
// every process the test leaves behind (PR_SET_CHILD_SUBREAPER), and once the test has ended
// it ends each of them: first asked (SIGTERM), so that a simulator removes its named
// objects, then, those that are still there after a while, killed. It ends as the test did:
// with its exit status, or by its signal. As they are the guard's, the runner's own end of a
// test that ran out of time reaches them too.
//
// It signals only processes it can prove are its own: its children as this PID namespace's
// /proc lists them. A /proc of another namespace (a PID namespace made without its own
// /proc) numbers other processes: there the guard ends nothing but its test.
//
// Each run gets a namespace of its own for the system's named shared objects
// (ZM84_IPC_NAMESPACE), so that no test meets the tables, port locks and channels of the
// user's own tool, drivers and simulators, nor those of another test; whatever the run
// leaves under it is removed at the end.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "tests/support/run_namespace.h"

namespace {

volatile sig_atomic_t test_pid = 0;

// A stop asked of the guard (the runner's, or a user's Ctrl+C) goes to the test, which ends
// its own children as it would; the rest is ended after it.
void forward(int sig) {
    if (test_pid > 0) {
        kill(test_pid, sig);
    }
}

// Whether /proc is this process's PID namespace's: then the numbers it lists are the ones
// kill() takes. Its NSpid line lists the process's number in each namespace from /proc's
// own down to the process's: one number, and ours, only when /proc is of our namespace.
bool proc_is_ours() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("NSpid:", 0) != 0) {
            continue;
        }
        std::vector<long> numbers;
        const char* at = line.c_str() + 6;
        char* end = nullptr;
        for (long n = std::strtol(at, &end, 10); end != at; n = std::strtol(at, &end, 10)) {
            numbers.push_back(n);
            at = end;
        }
        return numbers.size() == 1 && numbers[0] == getpid();
    }
    return false; // a kernel without the line, or no /proc: nothing can be told
}

// This process's children, from /proc: the processes the test left, once they are ours.
// A child is not reaped before the next scan, so its number cannot pass to another process
// between the scan and the signal.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return out;
    }
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold blanks and parentheses: the fields after it count.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
            out.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return out;
}

std::string name_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Reaps every child that has ended; whether the test was among them, its status then.
void reap(int* test_status, bool* test_ended) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            return;
        }
        if (pid == test_pid) {
            *test_status = status;
            *test_ended = true;
        }
    }
}

// Waits for a child to end, at most until `deadline`; false when the time is up.
bool wait_for_a_child(const timespec& deadline, const sigset_t& child_signal) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left_ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    if (left_ns <= 0) {
        return false;
    }
    const timespec left{static_cast<time_t>(left_ns / 1000000000LL), static_cast<long>(left_ns % 1000000000LL)};
    return sigtimedwait(&child_signal, nullptr, &left) == SIGCHLD || errno == EINTR;
}

timespec seconds_from_now(int seconds) {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += seconds;
    return at;
}

// Ends every process the test left: asked first, killed after `grace_seconds`. Those that
// a child of ours starts while it ends become ours as well and are ended in their turn. One
// that a kill does not end (stuck in the kernel) is named and left after a while.
void end_the_rest(const sigset_t& child_signal, int grace_seconds) {
    int dummy_status = 0;
    bool dummy_ended = false;
    std::set<pid_t> told;
    timespec deadline = seconds_from_now(grace_seconds);
    bool killing = false;
    for (;;) {
        reap(&dummy_status, &dummy_ended);
        const std::vector<pid_t> left = children();
        if (left.empty()) {
            return;
        }
        if (killing) {
            for (const pid_t pid : left) {
                kill(pid, SIGKILL);
            }
            if (!wait_for_a_child(deadline, child_signal)) {
                for (const pid_t pid : left) {
                    std::fprintf(stderr, "zm_test_guard: process %d (%s) does not end even when killed; left to it\n",
                                 static_cast<int>(pid), name_of(pid).c_str());
                }
                return;
            }
            continue;
        }
        for (const pid_t pid : left) {
            if (told.insert(pid).second) {
                std::fprintf(stderr, "zm_test_guard: ending process %d (%s), which the test left running\n",
                             static_cast<int>(pid), name_of(pid).c_str());
                kill(pid, SIGTERM);
                // A process that stopped itself hears SIGTERM only once it goes on.
                kill(pid, SIGCONT);
            }
        }
        if (!wait_for_a_child(deadline, child_signal)) {
            killing = true;
            deadline = seconds_from_now(10);
        }
    }
}

// Removes the shared objects (and named semaphores) left under the run's own namespace.
void remove_named_objects(const std::string& ns) {
    const std::string prefix = "zm84." + std::to_string(geteuid()) + "." + ns + ".";
    DIR* shm = opendir("/dev/shm");
    if (shm == nullptr) {
        return;
    }
    std::vector<std::string> left;
    while (const dirent* e = readdir(shm)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) == 0 || name.rfind("sem." + prefix, 0) == 0) {
            left.push_back(name);
        }
    }
    closedir(shm);
    for (const std::string& name : left) {
        unlink(("/dev/shm/" + name).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zm_test_guard PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("zm_test_guard: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    // SIGCHLD is waited for, never handled; the guard's own stops are passed on.
    sigset_t child_signal;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_signal, nullptr);
    struct sigaction pass {};
    pass.sa_handler = forward;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaction(sig, &pass, nullptr);
    }
    // The namespace is the guard's own whatever the caller had set: a user's shell that names
    // one for its own work gives it to its tools, not to the tests. A test program takes it
    // from ZM_TEST_IPC_NAMESPACE (a test that goes elsewhere for a while comes back to it).
    const std::string ns = zm::test::new_run_namespace();
    setenv("ZM84_IPC_NAMESPACE", ns.c_str(), 1);
    setenv("ZM_TEST_IPC_NAMESPACE", ns.c_str(), 1);
    // The leaks of libraries beneath the toolkit are not the test's: the sanitizers' leak
    // check (of a sanitizer build) passes them over, unless the caller names a list of its own.
    // The list's path is quoted, as the options split at colons and blanks; a path the quotes
    // cannot hold, or a list that is not there, is left out rather than ending every test.
    const char* leak_options = std::getenv("LSAN_OPTIONS");
    const std::string leaks = leak_options != nullptr ? leak_options : "";
    const std::string list = ZM_LEAK_SUPPRESSIONS;
    if (leaks.find("suppressions=") == std::string::npos && list.find('"') == std::string::npos &&
        access(list.c_str(), R_OK) == 0) {
        const std::string option = "suppressions=\"" + list + "\"";
        setenv("LSAN_OPTIONS", (leaks.empty() ? option : leaks + ":" + option).c_str(), 1);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("zm_test_guard: fork");
        return 2;
    }
    if (pid == 0) {
        sigprocmask(SIG_UNBLOCK, &child_signal, nullptr);
        execv(argv[1], argv + 1);
        std::fprintf(stderr, "zm_test_guard: cannot start %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    test_pid = pid;
    // What the guard says goes where the test's output goes; a runner that has gone (stopped
    // by its user) reads none of it, and the guard must still end what the test left.
    signal(SIGPIPE, SIG_IGN);
    int status = 0;
    bool ended = false;
    while (!ended) {
        int sig = 0;
        sigwait(&child_signal, &sig);
        reap(&status, &ended);
    }
    test_pid = 0;
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "zm_test_guard: %s ended by signal %d (%s)\n", argv[1], WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
    }
    // A test that ended on its own had its chance to end what it started: the few that still
    // end on their own (a server that follows its client) get a while. After a crash they get
    // a moment to remove their named objects, so that the crash is reported at once.
    if (proc_is_ours()) {
        end_the_rest(child_signal, WIFSIGNALED(status) ? 2 : 10);
        remove_named_objects(ns);
    } else {
        std::fprintf(stderr, "zm_test_guard: /proc is not of this PID namespace: what the test left running is "
                             "not told apart from other processes and is left alone\n");
    }
    if (WIFSIGNALED(status)) {
        // The runner reports the test as it ended: a crash as a crash.
        const int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        prctl(PR_SET_DUMPABLE, 0);
        raise(sig);
        return 128 + sig;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
