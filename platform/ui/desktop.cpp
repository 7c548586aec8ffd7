/*
 * Opens documents through xdg-open and starts programs as child processes; the recording variant
 * only notes the request. The system side tests the path with access, then calls spawn, which
 * returns once the child is started. A result of 0 or true therefore says nothing about how the
 * child ended.
 */
#include "platform/ui/desktop.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace zm::platform {

namespace {

bool readable(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

// Starts file (searched in PATH when it has no slash) with argv; the child is waited for
// on a detached thread so that it leaves no zombie.
bool spawn(const std::string& file, const std::vector<std::string>& args) {
    // The array must end in a null pointer, hence size + 2: "xdg-open" with one path makes three
    // entries. The strings stay owned by file and args.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    // pid is captured by value, as this frame is gone while the thread still waits; an interrupted
    // wait is taken up again.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

int SystemDesktop::open_document(const std::string& path) {
    if (!readable(path)) {
        return 2;
    }
    return spawn("xdg-open", {path}) ? 0 : 31;
}

int SystemDesktop::open_document_at(const std::string& path, const std::string& anchor) {
    if (!readable(path)) {
        return 2;
    }
    // front() relies on readable having refused an empty path. A relative path is opened as it
    // stands, without its anchor.
    const std::string url = "file://" + (path.front() == '/' ? path : std::string()) + (anchor.empty() ? "" : "#" + anchor);
    return spawn("xdg-open", {path.front() == '/' ? url : path}) ? 0 : 31;
}

bool SystemDesktop::start_program(const std::string& path, const std::vector<std::string>& args) {
    if (::access(path.c_str(), X_OK) != 0) {
        return false;
    }
    return spawn(path, args);
}

int RecordingDesktop::open_document(const std::string& path) {
    opened.push_back(path);
    return readable(path) ? 0 : 2;
}

int RecordingDesktop::open_document_at(const std::string& path, const std::string& anchor) {
    opened.push_back(path + "#" + anchor);
    return readable(path) ? 0 : 2;
}

bool RecordingDesktop::start_program(const std::string& path, const std::vector<std::string>&) {
    started.push_back(path);
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace zm::platform
