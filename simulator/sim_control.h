#pragma once
// The simulator's control commands, for a user who wants to see and operate a device's
// display: one command a line, one answer line ("ok ...", or "error: ..."), taken from the
// standard input and from a local socket in the user's runtime folder.
//
//   png ADDR FILE        writes the device's display as a PNG file
//   key ADDR KEY         a short press: down for one tick, then up
//   press ADDR KEY       the key goes down and stays held (its repeat runs) until
//   release ADDR KEY     it goes up
//   tick [N]             runs N ticks (default 1) of every device now (with --tick-by-hand)
//   refuse ADDR BLOCK    a fault to try the tool on: the device refuses every write of the
//   accept ADDR BLOCK    block's configuration and of its parameters' first record (the
//                        first 22 values), until accepted again
//   refuse-read ADDR BLOCK  another fault: the device refuses every read of the block
//   accept-read ADDR BLOCK  number's record, until accepted again
//   refuse ADDR offline  and another: the device refuses the switch to offline and stays
//   accept ADDR offline  online, until accepted again
//   lose ADDR offline    the device takes the switch to offline, but its answer is lost: a
//                        Modbus master gets a gateway's exception 11, until accepted again
//   help
//
// KEY: f (the function key), down, up, enter, esc, or its number 1..5; the F and X devices
// have no esc. FILE is a new file or a regular one, never a link, folder, FIFO, socket,
// device or one of the simulator's own files.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zm::platform::dde {
class EndpointLock;
} // namespace zm::platform::dde

namespace zm::sim {

class Simulator;

// One command line's answer.
std::string control_command(Simulator& simulator, const std::string& line);

// The longest command line taken (without its newline); a longer one is answered
// "error: line too long".
inline constexpr std::size_t kMaxControlLine = 4096;
// Clients the socket serves at once; one more is answered "error: too many clients".
inline constexpr std::size_t kMaxControlClients = 16;

// Cuts the bytes of a client into command lines, each byte looked at once.
class LineSplitter {
public:
    enum class Next { kNone, kLine, kTooLong };
    void add(const char* bytes, std::size_t n);
    // The next whole line; kTooLong for a line over kMaxControlLine (its bytes are dropped,
    // up to its newline), kNone until more bytes come.
    Next next(std::string* line);

private:
    std::string pending_;
    std::size_t scanned_ = 0; // no newline before this
    bool discarding_ = false;
};

// Serves the commands on a stream socket at <runtime folder>/zm84/zm84sim.<pid>.sock (the
// folder is private to the user), each client on a thread of its own, until destroyed.
class ControlSocket {
public:
    static std::unique_ptr<ControlSocket> open(Simulator& simulator, std::string* error);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;
    const std::string& path() const { return path_; }

private:
    ControlSocket(Simulator& simulator, int fd, std::string path,
                  std::unique_ptr<platform::dde::EndpointLock> lock);
    void serve();
    void serve_client(int client);
    Simulator& simulator_;
    int fd_ = -1;
    int wake_[2] = {-1, -1}; // a byte here ends serve()
    std::string path_;
    std::unique_ptr<platform::dde::EndpointLock> lock_; // holds path_ for this process
    std::thread thread_;
};

// Reads commands from standard input on a thread of its own and prints the answers on
// standard output, until the end of the input or until destroyed. Destroyed before the
// simulator: it ends the thread wherever that waits (for input that may never come, for room
// on an output nobody reads) and joins it, so no command outlives the simulator.
class StandardInputCommands {
public:
    explicit StandardInputCommands(Simulator& simulator);
    ~StandardInputCommands();
    StandardInputCommands(const StandardInputCommands&) = delete;
    StandardInputCommands& operator=(const StandardInputCommands&) = delete;

private:
    void serve();
    bool print(const std::string& line);
    Simulator& simulator_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable ended_signal_;
    bool ended_ = false; // under mutex_
    std::thread thread_;
};

} // namespace zm::sim
