#pragma once
// The simulator's faces: the devices it serves, reached through the simulator channel
// (by device address, or by a simulated port), through the device side of a pty
// (ISO 1745 frames as on a serial cable) and through a TCP port on 127.0.0.1 (a
// serial-to-Ethernet bridge).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/simulator/sim_channel.h"
#include "platform/simulator/sim_device.h"

namespace zm::sim {

// One request frame as a device reads it.
struct RequestFrame {
    int address = -1;
    bool write = false;
    bool double_eot = false; // framed without the "ZM" prefix: the check covers the address
    bool check_ok = true;
    std::string text;
};

// Takes the first whole frame from `bytes`: the number of bytes it used (garbage before
// its EOT included), 0 while it is incomplete. A frame that grows past 600 bytes
// without its end is dropped as garbage.
std::size_t take_frame(const std::vector<std::uint8_t>& bytes, RequestFrame* frame);
// STX text ETX BCC, ACK or NAK.
std::vector<std::uint8_t> answer_frame(const Reply& reply, bool double_eot);

class Simulator {
public:
    Simulator() = default;
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The state of a device is saved to `state_file` after every write it took (when
    // not empty), and loaded from it now when it exists.
    bool add_device(std::shared_ptr<SimDevice> device, const std::string& state_file, std::string* error);
    SimDevice* device(int address);

    // The answer to one frame; empty when no device has the frame's address.
    std::vector<std::uint8_t> handle(const std::vector<std::uint8_t>& frame_bytes);

    // Faces; each runs on its own thread until stop().
    bool serve_addresses(std::string* error);             // "Adr%02u" per device
    bool serve_port(int port_number, std::string* error); // "Com%02d": every device on one port
    // The pty's device path (give it to the driver as ZM84_COM<n>), or empty.
    std::string serve_pty(std::string* error);
    // The TCP port listened on (port 0 takes a free one), or -1.
    int serve_tcp(int port, std::string* error);
    // Receive requests but never answer (a device that hangs).
    void set_silent(bool silent) { silent_ = silent; }
    void stop();
    std::uint64_t requests() const { return requests_.load(); }

private:
    void serve_stream(int fd);
    void serve_channel(std::unique_ptr<ChannelServer> channel);
    struct DeviceEntry {
        std::shared_ptr<SimDevice> device;
        std::string state_file;
    };
    std::mutex mutex_;
    std::map<int, DeviceEntry> devices_;
    std::vector<std::unique_ptr<ChannelServer>> channels_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<std::uint64_t> requests_{0};
};

} // namespace zm::sim
