#pragma once
// /dev/shm as a small tmpfs of a test's own, which the test can fill: anyone on a machine can
// fill the system's, and what the programs do then is tested here without touching it.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace zm::test {

// Mounts a tmpfs of `size` bytes over /dev/shm in a mount namespace that the calling thread
// enters alone: what it starts from here on (processes and threads) sees the tmpfs, the rest
// of the process keeps the system's /dev/shm. Needs root (CAP_SYS_ADMIN); where it cannot be
// made, why() says so and nothing changed. Back in the system's when it goes. A build that
// lies below /dev/shm stands in it at its own path (the folder of /dev/shm that holds it,
// with the sources beside it), so the programs still start from there; so does the temporary
// folder (a test program's own folder) where it lies below /dev/shm.
class OwnSharedMemory {
public:
    explicit OwnSharedMemory(std::size_t size);
    ~OwnSharedMemory();
    OwnSharedMemory(const OwnSharedMemory&) = delete;
    OwnSharedMemory& operator=(const OwnSharedMemory&) = delete;

    bool made() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // Fills it but for `room` bytes (rounded down to whole pages), with a file of its own.
    void fill(std::size_t room);
    // Removes that file again.
    void make_room();
    // What stands in it besides that file and the folders bound again.
    std::set<std::string> objects() const;

private:
    // Back in the system's namespace, with the reason.
    void give_up(const char* what);

    int system_ = -1; // the mount namespace the thread came from
    std::string why_;
    std::vector<std::string> entries_; // the folders of /dev/shm bound again (the build's, the test's)
};

} // namespace zm::test
