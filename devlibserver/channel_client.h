#pragma once
// The client's side of the request channel: it finds a running server (one started by
// hand first) or starts the server program, and performs one request at a time. A request
// answers the server's result, or DEVLIB_NO_ANSWER with the reason in last_failure(): a
// server that died fails the next request at once, and a request whose acknowledgement did
// not come in time is never answered later with that stale result.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zm::devlib {

enum class ClientFailure {
    none,
    not_connected,
    server_gone, // the serving process ended
    timed_out,   // no acknowledgement within the time-out
    busy,        // the server still works on a request that timed out earlier, or another
                 // client's turn outlasted the time-out
};

// Ends, from another thread, a connect that still waits for the server it started: the
// connect ends that server, waits until it is reaped and answers null. One that has
// already found its server answers it as ever.
class ConnectAbort {
public:
    void abort();
    void reset();
    bool aborted() const;
    // Waits up to `limit`; true as soon as aborted.
    bool wait(std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool aborted_ = false;
};

class ChannelClient {
public:
    // Opens the channel of a running server; null when it is not there, not ready, not this
    // user's own or not private to the user. With a `start_token`, only the server that a
    // start handed that number, on its process number's base or beside it; without, only a
    // server that was given none.
    static std::unique_ptr<ChannelClient> open(std::uint32_t process_number, std::string* error = nullptr,
                                               std::uint64_t start_token = 0);
    // First removes what killed servers of this namespace left, in a quarter of
    // start_timeout_ms at most. A server started by hand (process number 0) when one runs,
    // with acknowledgements awaited without limit; else starts `program` (its standard files
    // on /dev/null, none of this process's other files open) and looks for its channel, soon
    // at first and then every 100 ms, until start_timeout_ms from the call have passed (the
    // error then says that the start timed out) or `abort` ends the wait. The server
    // it started is known by a number handed to that start alone: a server of the same
    // process number in another PID namespace is never taken for it. A started
    // server that does not serve is ended. A serving one is told to watch this process
    // (request -3), so it ends as soon as this process is gone, and it is reaped when it
    // ends.
    static std::unique_ptr<ChannelClient> connect(const std::filesystem::path& program, int start_timeout_ms,
                                                  std::string* error = nullptr, ConnectAbort* abort = nullptr);
    ~ChannelClient();
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    // Takes the channel's access lock (other clients of the server take turns on it), writes
    // the data area, code, argument and the preset result, signals the server, waits for its
    // acknowledgement of this very request and reads the data area back. One time-out covers
    // it all.
    std::int32_t request(std::int32_t code, std::int32_t argument = 0);
    ClientFailure last_failure() const { return failure_; }

    // The data area, written before a request and read after it: this client's own, which
    // travels with its requests, so another client of the server never writes into it.
    std::uint8_t* data() const;
    // The server's answer to request -2 when the channel was opened.
    std::int32_t data_size() const { return data_size_; }
    // Negative: without limit (still ending when the server dies).
    void set_ack_timeout(int ms) { ack_timeout_ms_ = ms; }
    int ack_timeout() const { return ack_timeout_ms_; }
    std::int32_t server_pid() const;
    // Whether the serving process still runs.
    bool serving() const { return server_alive(); }
    // The process this client started, or -1.
    pid_t started_server() const;
    // After the end request: waits up to timeout_ms for the started server to end and be
    // reaped, then kills it. A server that outlived its client would be handed to whatever
    // adopts orphans, and where that never reaps (a container's first process) it would
    // stay a zombie. True when it ended by itself (or none was started).
    bool await_server_end(int timeout_ms);

    static constexpr int kAckTimeoutMs = 5000;

private:
    struct Objects;
    explicit ChannelClient(std::unique_ptr<Objects> objects);
    static std::unique_ptr<ChannelClient> open_base(const std::string& base, std::uint64_t start_token,
                                                    std::string* error);
    // None: without limit.
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    bool server_alive() const;
    bool acknowledged(std::uint32_t sequence) const;
    // Waits for the acknowledgement numbered `sequence` until `until`.
    ClientFailure await(std::uint32_t sequence, const Deadline& until);
    // One request, in this client's turn.
    ClientFailure exchange(std::int32_t code, std::int32_t argument, bool holder_died, const Deadline& until);

    std::unique_ptr<Objects> objects_;
    ClientFailure failure_ = ClientFailure::none;
    std::int32_t data_size_ = 0;
    int ack_timeout_ms_ = kAckTimeoutMs;
    struct Started;
    std::shared_ptr<Started> started_;
};

} // namespace zm::devlib
