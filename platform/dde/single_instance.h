#pragma once
// One running copy of a program per user, found through a socket of its name in the
// private runtime folder (endpoint_path): the first start holds the name, a later start
// asks the holder to come to the front and ends. The tool uses it to find a running trend
// program. The holder answers each knock with a byte, so a holder that takes none (stopped,
// or hung) is found out within a short limit instead of keeping the knocker waiting. A holder
// that answers aside does so on a thread of its own, so that one whose loop is busy (starting,
// loading, waiting for the tool) still answers at once, whatever the load of the machine.
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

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
    // From here on the knocks are answered at once on a thread of this object's own, however
    // long the holder's loop is kept from fd(); the loop learns of the requests through fd()
    // as before. False (and the loop answers) where no thread can be had. The peer check is
    // set before.
    bool answer_aside();
    // Readable when another start knocked (-1 before a claim).
    int fd() const { return answering_.joinable() ? requests_[0] : fd_; }
    // Takes the knocks that have arrived and answers each of this user's (or, answering aside,
    // the requests the thread passed on): true when one asked us to come to the front.
    bool take_raise_requests();
    void set_peer_check(PeerCheck check) { peer_check_ = std::move(check); }

private:
    // Answers the knocks that have arrived; `pass_to` (or -1) gets a byte for each of ours.
    bool answer_knocks(int pass_to);
    void stop_answering();

    int fd_ = -1;
    EndpointLock lock_;
    std::filesystem::path fault_;
    PeerCheck peer_check_ = same_user;
    std::thread answering_;
    int requests_[2] = {-1, -1}; // a byte for each request the thread answered
    int stop_[2] = {-1, -1};     // closed to end the thread
};

// What a knock at the holder of a name found.
enum class Knock {
    nobody, // no process of this user holds the name
    raised, // the holder answered: it comes to the front
    silent, // a process holds the name but did not answer within the limit (stopped, or hung)
};

// Long enough for a holder whose thread answering aside waits for a busy machine, or whose
// loop answers and is busy with a read from its device; short enough not to pass for a hang of
// the one who knocks.
inline constexpr int kKnockAnswerMs = 5000;

// Asks the holder of the name to come to the front and waits at most `answer_ms` for its
// answer; never blocks beyond that, also when the holder takes no knocks at all. `knocked`
// runs once the knock is in and before the answer is waited for (tests order their steps
// by it).
Knock raise_running_instance(std::string_view name, int answer_ms = kKnockAnswerMs,
                             const std::function<void()>& knocked = {});

} // namespace zm::platform::dde
