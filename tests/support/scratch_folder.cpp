#include "tests/support/scratch_folder.h"

#include <string>
#include <system_error>
#include <unistd.h>

namespace zm::test {
namespace {

namespace fs = std::filesystem;

struct ProcessFolder {
    ProcessFolder()
        : owner(::getpid()),
          // Short: the tests make sockets below it, and a socket's path has little room.
          path(fs::temp_directory_path() / ("zm-" + std::to_string(owner))) {
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::create_directories(path);
    }
    // A forked child that exits normally runs this too: only the process that made the folder
    // removes it.
    ~ProcessFolder() { remove(); }
    void remove() const {
        if (::getpid() != owner)
            return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    pid_t owner;
    fs::path path;
};

ProcessFolder& folder() {
    static ProcessFolder f;
    return f;
}

} // namespace

const fs::path& process_folder() { return folder().path; }

void remove_process_folder() { folder().remove(); }

RemovedFolder::RemovedFolder(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
}

RemovedFolder::~RemovedFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

} // namespace zm::test
