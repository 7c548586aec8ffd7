#pragma once
// Folders a test makes under the temporary folder, and their removal whether it passes or fails.
#include <filesystem>

namespace zm::test {

// This test process's own folder, $TMPDIR/zm-<pid>: made on first use and removed
// with everything in it when the process ends. A test that makes its files below it leaves
// nothing behind, also when it fails; only a process killed outright leaves the one folder.
const std::filesystem::path& process_folder();
// Removes the process folder now: for a test that ends the process without running the
// exit handlers (std::_Exit).
void remove_process_folder();

// A folder emptied and made when this is made, removed with all it holds when it goes.
class RemovedFolder {
public:
    explicit RemovedFolder(std::filesystem::path path);
    ~RemovedFolder();
    RemovedFolder(const RemovedFolder&) = delete;
    RemovedFolder& operator=(const RemovedFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace zm::test
