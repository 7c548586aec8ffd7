#pragma once
// The simulator's faces: the devices it serves, reached through the simulator channel
// (by device address, or by a simulated port), through the device side of a pty (as on a
// serial cable) and through a TCP port on 127.0.0.1 (a serial-to-Ethernet bridge, or a
// Modbus TCP server). Every face but Modbus TCP takes both protocols a device speaks:
// ISO 1745 text telegrams (a frame begins with EOT) and Modbus RTU frames (any other first
// byte; so the Modbus slave 4 is not reachable there).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/common/sim_channel.h"
#include "simulator/sim_device.h"
#include "simulator/sim_modbus.h"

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

    // The state of a device is kept in `state_file` (when not empty), and loaded from it now
    // when it exists. A write taken through a face is saved by a thread of its own, at most
    // one save per `save_spacing`, so no answer waits for a save: a simulator killed loses
    // the writes of its last moments, as a device that loses power before its non-volatile
    // copy is written. A tick saves at once what it changed, and stop() saves everything.
    bool add_device(std::shared_ptr<SimDevice> device, const std::string& state_file, std::string* error);
    SimDevice* device(int address);
    // The simulator's own files: the devices' state files, and those added here (its
    // catalogue, its control socket). A command that writes a file may not name them, by any
    // path or link: the target's opened folder and name are what is compared.
    void add_own_file(const std::string& path);
    bool own_file(const platform::SaveTarget& target);

    // The answer to one frame; empty when no device has the frame's address.
    std::vector<std::uint8_t> handle(const std::vector<std::uint8_t>& frame_bytes);
    // The answer to a Modbus RTU request (CRC checked) or Modbus TCP request (MBAP header
    // on); empty when no device has its slave address, as a bus stays silent.
    std::vector<std::uint8_t> handle_rtu(const std::vector<std::uint8_t>& frame);
    std::vector<std::uint8_t> handle_mbap(const std::vector<std::uint8_t>& frame);

    // Faces; each runs on its own thread until stop().
    bool serve_addresses(std::string* error);             // "Adr%02u" per device
    bool serve_port(int port_number, std::string* error); // "Com%02d": every device on one port
    // The pty's device path (give it to the driver as ZM84_COM<n>), or empty.
    std::string serve_pty(std::string* error);
    // The TCP port listened on (port 0 takes a free one), or -1. `modbus_tcp`: Modbus TCP
    // frames with the MBAP header instead of the bytes of a serial line. Up to
    // `max_connections` clients are served at once, each on its own thread; one more is
    // closed at once.
    int serve_tcp(int port, std::string* error, bool modbus_tcp = false);
    static constexpr std::size_t max_connections = 16;
    static constexpr std::chrono::milliseconds save_spacing{100};
    // A TCP client that sends nothing for this long is disconnected (0: never).
    void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }
    // Receive requests but never answer (a device that hangs).
    void set_silent(bool silent) { silent_ = silent; }
    // How answers go out on a pty or TCP face; the default writes them whole. Set before
    // serving (a slow line writes them byte by byte with gaps).
    using Writer = std::function<void(int fd, const std::vector<std::uint8_t>& bytes)>;
    void set_writer(Writer writer) { writer_ = std::move(writer); }
    static void write_all(int fd, const std::uint8_t* bytes, std::size_t length);
    // Ticks every device once: the engineerings run one 100 ms step. A device whose tick
    // changed a retained value saves its state file. Tests drive the devices by hand this way,
    // and the devices' clocks move on 100 ms a tick; while the devices tick on their own the
    // clocks keep the PC's time and a tick by hand leaves them.
    void tick_all();
    // Runs the ticks every 100 ms of the monotonic clock on its own thread until stop(); the
    // devices' clocks move on by the time that passed between two ticks. A
    // tick that starts a whole tick or more late counts as behind; how far is printed on
    // stderr once per change of whole seconds (and once when the ticks caught up).
    void start_ticking();
    bool ticking() const { return ticking_.load(); }
    // How late the last tick started, in ms, when that was a whole tick or more; else 0.
    std::int64_t behind_ms() const { return behind_ms_.load(); }
    // The end has come: a control command still running gives up (a key waiting for its
    // ticks, ticks by hand), so that the threads that run commands end at once.
    void begin_end() { ending_ = true; }
    bool ending() const { return ending_.load(); }
    // Stops every face and the ticks, and saves each device's state file.
    void stop();
    // Some save of a state file failed (each failure is said on stderr as it happens).
    bool save_failed() const { return save_failed_.load(); }
    std::uint64_t requests() const { return requests_.load(); }
    // Bytes a pty or TCP face dropped because they made no frame.
    std::uint64_t garbage_bytes() const { return garbage_.load(); }

private:
    // Serves one pty or connection until stop() (a connection also until its peer closes
    // it or it stays idle for the idle time-out).
    void serve_stream(int fd, bool modbus_tcp, bool connection);
    void serve_channel(std::unique_ptr<ChannelServer> channel);
    void tick_devices(std::uint32_t clock_ms);
    struct DeviceEntry {
        std::shared_ptr<SimDevice> device;
        std::string state_file;
        std::shared_ptr<ModbusSlave> modbus;
    };
    bool entry(int address, DeviceEntry* out);
    // A Modbus PDU's answer; a write the device took is kept in its state file.
    std::vector<std::uint8_t> modbus_answer(const DeviceEntry& device, const std::uint8_t* pdu, std::size_t length);
    void save_state(const DeviceEntry& device);
    // Hands a write taken through a face to the saver thread (started by the first one).
    void note_write(const DeviceEntry& device);
    void run_saver();
    std::mutex mutex_;
    std::mutex dirty_mutex_;
    std::condition_variable save_wake_;
    std::map<std::string, DeviceEntry> dirty_; // by state file
    std::thread saver_;
    std::mutex save_mutex_;
    std::map<std::string, std::string> save_failures_; // by state file: the last failure, under save_mutex_
    std::atomic<bool> save_failed_{false};
    std::map<int, DeviceEntry> devices_;
    std::vector<std::string> own_files_;
    std::vector<std::unique_ptr<ChannelServer>> channels_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ending_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> ticking_{false};
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint64_t> garbage_{0};
    std::atomic<std::int64_t> behind_ms_{0};
    std::atomic<std::chrono::milliseconds> idle_timeout_{std::chrono::seconds(60)};
    Writer writer_;
};

} // namespace zm::sim
