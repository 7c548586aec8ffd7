#pragma once
// Peers for the Modbus driver's tests: libmodbus servers (RTU on a pty, TCP on loopback),
// a socat pty pair, and scripted peers that answer with whatever a test wants.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <memory>
#include <mutex>

#include <modbus/modbus.h>

namespace zm::fieldbus::test {

using Bytes = std::vector<std::uint8_t>;

// Two linked ptys made by socat; ends with the object.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }
    bool ready() const { return ready_; }

private:
    std::string folder_, a_, b_;
    int pid_ = -1;
    bool ready_ = false;
};

// A libmodbus server with 1000 holding registers (register i holds i) on slave 1.
class LibmodbusServer {
public:
    // RTU on a device path.
    static std::unique_ptr<LibmodbusServer> rtu(const std::string& device, int baud = 19200);
    // TCP on 127.0.0.1, an ephemeral port.
    static std::unique_ptr<LibmodbusServer> tcp();
    ~LibmodbusServer();
    int port() const { return port_; }
    modbus_mapping_t* mapping() { return mapping_; }
    int requests() const { return requests_.load(); }

private:
    LibmodbusServer() = default;
    void run_rtu();
    void run_tcp();
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Answers each request (read whole, after a short quiet time) with what `answer` makes;
// an empty answer sends nothing. Requests are kept for the test to look at.
using Script = std::function<std::vector<Bytes>(const Bytes& request, int index)>;

// On the master side of a pty; the driver opens slave_path().
class ScriptedSerialPeer {
public:
    explicit ScriptedSerialPeer(Script script);
    ~ScriptedSerialPeer();
    std::string slave_path() const { return slave_path_; }
    std::vector<Bytes> requests();

private:
    void run();
    Script script_;
    int master_ = -1, slave_ = -1;
    std::string slave_path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// A TCP peer on 127.0.0.1; each request chunk is answered by the script (several pieces
// are sent as separate writes with a pause between them).
class ScriptedTcpPeer {
public:
    explicit ScriptedTcpPeer(Script script);
    ~ScriptedTcpPeer();
    int port() const { return port_; }
    std::vector<Bytes> requests();

private:
    void run();
    Script script_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

Bytes with_crc(Bytes frame);

} // namespace zm::fieldbus::test
