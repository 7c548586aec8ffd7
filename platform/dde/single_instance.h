#pragma once
// One running copy of a program per user, found through a socket of its name in the
// private runtime folder (endpoint_path): the first start holds the name, a later start
// asks the holder to come to the front and ends. The tool uses it to find a running trend
// program.
#include <filesystem>
#include <string_view>

#include "platform/dde/endpoint.h"

namespace zm::platform::dde {

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Holds the name for this process; false when a live process of this user holds it
    // (error EADDRINUSE), or when an entry of the private folder that is not ours to remove
    // keeps it (fault() names that entry, or the folder).
    bool claim(std::string_view name, OsError* error = nullptr);
    const std::filesystem::path& fault() const { return fault_; }
    // Readable when another start knocked (-1 before a claim).
    int fd() const { return fd_; }
    // Takes the knocks that have arrived: true when one asked us to come to the front.
    bool take_raise_requests();
    void set_peer_check(PeerCheck check) { peer_check_ = std::move(check); }

private:
    int fd_ = -1;
    EndpointLock lock_;
    std::filesystem::path fault_;
    PeerCheck peer_check_ = same_user;
};

// Asks the holder of the name to come to the front: true when a process holds it.
bool raise_running_instance(std::string_view name);

} // namespace zm::platform::dde
