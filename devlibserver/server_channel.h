#pragma once
// The server's side of the request channel: it makes the named objects, serves every
// request on one worker thread (the only thread that runs the request handler), answers
// the channel's own codes -1, -2 and -3 itself, and after -3 watches the client process:
// serving ends as soon as the client has ended.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zm::devlib {

// handler(code, argument, data area) -> result.
using RequestHandler = std::function<std::int32_t(std::int32_t, std::int32_t, std::uint8_t*)>;

class ServerChannel {
public:
    // Makes the objects of the base for `process_number` and starts the worker. Without a
    // `start_token` (a server started by hand) refused (null, `error` says why) when a
    // living server already serves that base or what is not this user's stands under its
    // request event's name. With the token that the client that started this server handed
    // it, a request event's name that is not free moves the server to the base with that
    // number after it, and from there to fresh bases, up to kFreshBases of them. The other
    // three objects of a base go aside each on its own where their names are taken (the
    // request event says where). Nothing found under a name is opened, changed or removed.
    // Every object carries the token.
    static std::unique_ptr<ServerChannel> start(std::uint32_t process_number, RequestHandler handler,
                                                std::string* error = nullptr, std::uint64_t start_token = 0);
    // Stops the worker and the watchdog and removes the names.
    ~ServerChannel();
    ServerChannel(const ServerChannel&) = delete;
    ServerChannel& operator=(const ServerChannel&) = delete;

    // Waits up to timeout_ms (negative: without limit) for the end of serving: request -1,
    // or the watched client gone. True when serving has ended.
    bool wait_finished(int timeout_ms);
    // Ends serving from outside (a signal): the worker finishes the request in hand first.
    void stop();
    // Polls readable from the moment serving ends or is asked to end, so that a caller
    // waiting for other things as well learns of it at once; -1 when the system gave none.
    int end_fd() const { return wake_fd_; }
    const std::string& base() const;

    // Period of the watchdog's look at the client process where the system cannot tell
    // the watchdog of its end at once.
    static constexpr int kWatchPeriodMs = 1000;
    // Bases a start tries beside its own before it gives up: each of them was taken as it
    // was made.
    static constexpr int kFreshBases = 256;
    // Names aside that a start tries for one of the objects after the request event: each
    // is a new number nobody knew, so only a failure of another kind ends them early.
    static constexpr int kAsideTries = 64;

private:
    struct Objects;
    static std::unique_ptr<Objects> make_objects(const std::string& base, std::uint64_t start_token, bool reclaim,
                                                 std::string* error, bool* taken);
    explicit ServerChannel(std::unique_ptr<Objects> objects, RequestHandler handler);
    void worker();
    void watch(std::int32_t pid, std::uint64_t start_time);
    void finish();
    // Wakes a watchdog that waits for the client's end.
    void wake_watchdog();

    std::unique_ptr<Objects> objects_;
    RequestHandler handler_;
    std::mutex mutex_;
    std::condition_variable finished_cv_;
    bool finished_ = false;
    bool stopping_ = false;
    std::thread worker_;
    std::thread watchdog_;
    int wake_fd_ = -1;
};

} // namespace zm::devlib
