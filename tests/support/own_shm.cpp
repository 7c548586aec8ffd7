#include "tests/support/own_shm.h"

#include <algorithm>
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
    // A clone below /dev/shm would be hidden by the tmpfs, its build and its sources, and so
    // would the temporary folder (a test's own folder) where it lies there: the entries of
    // /dev/shm that hold them are held before (in this namespace, where a bind may take them
    // from) and bound again at their own paths inside.
    std::error_code ec;
    const fs::path shm = fs::canonical("/dev/shm", ec);
    for (const fs::path& kept : {fs::path(build_dir()), fs::temp_directory_path(ec)}) {
        const fs::path below = fs::canonical(kept, ec).lexically_relative(shm);
        if (ec || below.empty() || *below.begin() == ".." || *below.begin() == ".")
            continue;
        const std::string entry = below.begin()->string();
        if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end())
            entries_.push_back(entry);
    }
    std::vector<int> held;
    for (const std::string& entry : entries_)
        held.push_back(open(("/dev/shm/" + entry).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        give_up("cannot mount a tmpfs over /dev/shm: ");
    } else {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::string link = "/proc/self/fd/" + std::to_string(held[i]);
            const fs::path entry = "/dev/shm/" + entries_[i];
            if (held[i] < 0 || !fs::create_directory(entry, ec) ||
                mount(link.c_str(), entry.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                give_up("cannot bind a folder below /dev/shm again: ");
                break;
            }
        }
    }
    for (const int fd : held) {
        if (fd >= 0)
            close(fd);
    }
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
            if (name != "." && name != ".." && "/dev/shm/" + name != filler &&
                std::find(entries_.begin(), entries_.end(), name) == entries_.end())
                found.insert(name);
        }
        closedir(dir);
    }
    return found;
}

} // namespace zm::test
