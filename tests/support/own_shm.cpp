#include "tests/support/own_shm.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/build_paths.h"

namespace zm::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* filler = "/dev/shm/zm-test-filler";

} // namespace

OwnSharedMemory::OwnSharedMemory(std::size_t size) {
    system_ = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (system_ < 0) {
        why_ = std::string("cannot open this thread's mount namespace: ") + std::strerror(errno);
        return;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("no mount namespace of its own (needs root): ") + std::strerror(errno);
        close(system_);
        system_ = -1;
        return;
    }
    const std::string options = "size=" + std::to_string(size) + ",mode=1777";
    // Nothing mounted here reaches the system's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        give_up("cannot make the mounts its own: ");
        return;
    }
    // A clone below /dev/shm would be hidden by the tmpfs, its build and its sources: its entry
    // there is held before (in this namespace, where a bind may take it from) and bound again
    // at its own path inside.
    std::error_code ec;
    const fs::path below = fs::canonical(build_dir(), ec).lexically_relative("/dev/shm");
    if (!ec && !below.empty() && *below.begin() != "..")
        build_entry_ = below.begin()->string();
    const fs::path entry = "/dev/shm/" + build_entry_;
    const int held = build_entry_.empty() ? -1 : open(entry.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        give_up("cannot mount a tmpfs over /dev/shm: ");
    } else if (!build_entry_.empty()) {
        const std::string link = "/proc/self/fd/" + std::to_string(held);
        if (held < 0 || !fs::create_directory(entry, ec) ||
            mount(link.c_str(), entry.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            give_up("cannot bind the clone below /dev/shm again: ");
    }
    if (held >= 0)
        close(held);
}

void OwnSharedMemory::give_up(const char* what) {
    why_ = what + std::string(std::strerror(errno));
    setns(system_, CLONE_NEWNS);
    close(system_);
    system_ = -1;
}

OwnSharedMemory::~OwnSharedMemory() {
    if (system_ < 0) return;
    // The namespace and its tmpfs go with the last process in it.
    setns(system_, CLONE_NEWNS);
    close(system_);
}

void OwnSharedMemory::fill(std::size_t room) {
    const int fd = open(filler, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> page(4096, 'x');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    struct stat st {};
    const off_t whole = fstat(fd, &st) == 0 ? st.st_size / 4096 * 4096 : 0;
    const off_t keep = whole - static_cast<off_t>(room / 4096 * 4096);
    [[maybe_unused]] const int cut = ftruncate(fd, keep > 0 ? keep : 0); // else full all the same
    close(fd);
}

void OwnSharedMemory::make_room() { unlink(filler); }

std::set<std::string> OwnSharedMemory::objects() const {
    std::set<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && "/dev/shm/" + name != filler && name != build_entry_)
                found.insert(name);
        }
        closedir(dir);
    }
    return found;
}

} // namespace zm::test
