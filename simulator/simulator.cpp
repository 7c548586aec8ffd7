#include "simulator/simulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "drivers/fieldbus/frames.h"
#include "platform/os/atomic_file.h"
#include "platform/os/os_error.h"
#include "platform/os/text_file.h"

namespace zm::sim {

namespace {

constexpr std::uint8_t EOT = 4, STX = 2, ETX = 3, ENQ = 5, ACK = 6, NAK = 21;
constexpr std::size_t max_frame = 600;

} // namespace

std::size_t take_frame(const std::vector<std::uint8_t>& bytes, RequestFrame* frame) {
    std::size_t start = 0;
    while (start < bytes.size() && bytes[start] != EOT) ++start;
    if (start == bytes.size()) return bytes.size(); // nothing but garbage
    std::size_t at = start;
    while (at < bytes.size() && bytes[at] == EOT) ++at;
    *frame = RequestFrame{};
    frame->double_eot = at - start >= 2;
    const std::size_t fields = at;
    for (std::size_t i = fields; i < bytes.size(); ++i) {
        if (i - start > max_frame) return i; // never ends: dropped
        if (bytes[i] == EOT && i > fields) return i; // a new frame began: the old one is garbage
        if (bytes[i] == ENQ || (bytes[i] == ETX && i + 1 < bytes.size())) {
            if (i < fields + 2) return i + 1;
            const auto digit = [&](std::size_t k) { return bytes[k] >= '0' && bytes[k] <= '9' ? bytes[k] - '0' : -100; };
            frame->address = digit(fields) * 10 + digit(fields + 1);
            frame->write = fields + 2 < bytes.size() && bytes[fields + 2] == STX;
            if (frame->write != (bytes[i] == ETX)) {
                frame->check_ok = false;
                return bytes[i] == ETX ? i + 2 : i + 1;
            }
            if (!frame->write) {
                frame->text.assign(bytes.begin() + static_cast<long>(fields + 2), bytes.begin() + static_cast<long>(i));
                return i + 1;
            }
            std::uint8_t bcc = 0;
            for (std::size_t k = frame->double_eot ? fields : fields + 3; k <= i; ++k) bcc ^= bytes[k];
            frame->check_ok = bcc == bytes[i + 1];
            frame->text.assign(bytes.begin() + static_cast<long>(fields + 3), bytes.begin() + static_cast<long>(i));
            return i + 2;
        }
    }
    return 0;
}

std::vector<std::uint8_t> answer_frame(const Reply& reply, bool double_eot) {
    if (reply.kind == Reply::ack) return {ACK};
    if (reply.kind == Reply::nak) return {NAK};
    std::vector<std::uint8_t> out{STX};
    out.insert(out.end(), reply.text.begin(), reply.text.end());
    out.push_back(ETX);
    std::uint8_t bcc = double_eot ? STX : 0;
    for (std::size_t i = 1; i < out.size(); ++i) bcc ^= out[i];
    out.push_back(bcc);
    return out;
}

Simulator::~Simulator() { stop(); }

bool Simulator::add_device(std::shared_ptr<SimDevice> device, const std::string& state_file, std::string* error) {
    if (!state_file.empty()) {
        // No file yet is a new device; a file that is there must be read whole. Opened without
        // waiting and judged by what was opened: a FIFO swapped in at the name (as another user
        // can in a folder open to all) cannot hold up the start. Its links are followed as the
        // saves follow them, so what is read is what is written.
        std::string why;
        // No state of this device is larger: a file beyond it is refused before it is read.
        const std::size_t most = device->largest_state_bytes();
        const platform::TextFile file = platform::read_saved_file(state_file, most);
        switch (file.fault) {
        case platform::FileFault::missing:
            break;
        case platform::FileFault::folder:
            why = state_file + ": is a folder, not a state file";
            break;
        case platform::FileFault::unreadable:
            // The system's reason (naming the file, or the link that was not followed), or
            // none: a FIFO, a socket, a device.
            why = file.error != 0 ? file.problem : state_file + ": is not a regular file";
            break;
        case platform::FileFault::too_large:
            why = state_file + ": is too large for a state file (at most " + std::to_string(most) + " bytes)";
            break;
        default:
            if (!device->load(file.text, &why) && why.empty())
                why = "not a simulator state file";
            if (!why.empty())
                why = state_file + ": " + why;
            break;
        }
        if (!why.empty()) {
            if (error != nullptr)
                *error = why;
            return false;
        }
    }
    const int address = device->profile().address;
    auto modbus = std::make_shared<ModbusSlave>(device);
    std::lock_guard<std::mutex> guard(mutex_);
    devices_[address] = {std::move(device), state_file, std::move(modbus)};
    return true;
}

bool Simulator::entry(int address, DeviceEntry* out) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = devices_.find(address);
    if (it == devices_.end()) return false;
    *out = it->second;
    return true;
}

SimDevice* Simulator::device(int address) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second.device.get();
}

std::vector<std::uint8_t> Simulator::handle(const std::vector<std::uint8_t>& bytes) {
    ++requests_;
    RequestFrame frame;
    if (take_frame(bytes, &frame) == 0 || frame.address < 0) return {};
    DeviceEntry device;
    if (!entry(frame.address, &device)) return {};
    if (!frame.check_ok) return {NAK};
    const Reply reply = device.device->handle(frame.text, frame.write);
    if (frame.write && reply.kind == Reply::ack && !device.state_file.empty()) note_write(device);
    return answer_frame(reply, frame.double_eot);
}


std::vector<std::uint8_t> Simulator::handle_rtu(const std::vector<std::uint8_t>& frame) {
    ++requests_;
    DeviceEntry device;
    if (frame.size() < 4 || !entry(frame[0], &device)) return {};
    const std::uint16_t crc = fieldbus::crc16(frame.data(), frame.size() - 2);
    if (frame[frame.size() - 2] != static_cast<std::uint8_t>(crc) ||
        frame[frame.size() - 1] != static_cast<std::uint8_t>(crc >> 8)) {
        return {}; // a slave never answers a frame it did not get whole
    }
    std::vector<std::uint8_t> out{frame[0]};
    const auto pdu = modbus_answer(device, frame.data() + 1, frame.size() - 3);
    out.insert(out.end(), pdu.begin(), pdu.end());
    const std::uint16_t out_crc = fieldbus::crc16(out.data(), out.size());
    out.push_back(static_cast<std::uint8_t>(out_crc));
    out.push_back(static_cast<std::uint8_t>(out_crc >> 8));
    return out;
}

std::vector<std::uint8_t> Simulator::handle_mbap(const std::vector<std::uint8_t>& frame) {
    ++requests_;
    DeviceEntry device;
    if (frame.size() < 8 || !entry(frame[6], &device)) return {};
    const auto pdu = modbus_answer(device, frame.data() + 7, frame.size() - 7);
    std::vector<std::uint8_t> out(frame.begin(), frame.begin() + 7);
    fieldbus::put_u16(out.data() + 4, static_cast<std::uint16_t>(pdu.size() + 1));
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

std::vector<std::uint8_t> Simulator::modbus_answer(const DeviceEntry& device, const std::uint8_t* pdu,
                                                   std::size_t length) {
    auto answer = device.modbus->answer(pdu, length);
    const bool wrote = length > 0 && (pdu[0] == 6 || pdu[0] == 16 || pdu[0] == 23);
    if (wrote && !answer.empty() && answer[0] < 0x80 && !device.state_file.empty()) note_write(device);
    return answer;
}

void Simulator::add_own_file(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    own_files_.push_back(path);
}

bool Simulator::own_file(const platform::SaveTarget& target) {
    std::vector<std::string> own;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        own = own_files_;
        for (const auto& [address, entry] : devices_) {
            if (!entry.state_file.empty())
                own.push_back(entry.state_file);
        }
    }
    // The same entry (the same folder and name, whether the file exists yet or not), or the
    // same file by another name (a second hard link, a link at the name).
    const auto same = [](const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    };
    struct stat folder {};
    if (::fstat(target.folder(), &folder) != 0)
        return true; // what cannot be judged is not written
    struct stat st {};
    const bool exists = ::fstatat(target.folder(), target.name().c_str(), &st, 0) == 0;
    for (const std::string& file : own) {
        const std::filesystem::path own_path(file);
        const std::filesystem::path own_folder = own_path.has_parent_path() ? own_path.parent_path() : ".";
        struct stat other {};
        if (own_path.filename() == target.name() && ::stat(own_folder.c_str(), &other) == 0 &&
            same(other, folder))
            return true;
        if (exists && ::stat(file.c_str(), &other) == 0 && same(other, st))
            return true;
    }
    return false;
}

void Simulator::save_state(const DeviceEntry& device) {
    // One save at a time: the state is taken and written under the lock, so the last
    // file written holds every write taken before it, whichever face took them. Not
    // flushed to disk: a flush per save on a busy disk would hold the device up.
    std::lock_guard<std::mutex> guard(save_mutex_);
    platform::OsError error;
    const bool saved =
        platform::replace_file_unflushed(device.state_file, device.device->save(), &error, 0600);
    // Said once when the saves of a file begin to fail (or fail for another reason), and
    // once when they work again; the device goes on answering either way.
    std::string& last = save_failures_[device.state_file];
    if (!saved) {
        save_failed_ = true;
        if (error.message != last) {
            std::fprintf(stderr, "zm84sim: device %02d: its state is not saved: %s\n",
                         device.device->profile().address, error.message.c_str());
        }
        last = error.message;
    } else if (!last.empty()) {
        std::fprintf(stderr, "zm84sim: device %02d: its state is saved again in %s\n",
                     device.device->profile().address, device.state_file.c_str());
        last.clear();
    }
}

void Simulator::note_write(const DeviceEntry& device) {
    std::lock_guard<std::mutex> guard(dirty_mutex_);
    if (stop_) return; // stop() saves every device
    dirty_[device.state_file] = device;
    if (!saver_.joinable()) saver_ = std::thread([this] { run_saver(); });
    save_wake_.notify_one();
}

void Simulator::run_saver() {
    // Taking the state of a large engineering holds the device for a while: one save per
    // spacing however fast the writes come, each holding every write before it.
    std::unique_lock<std::mutex> lock(dirty_mutex_);
    while (!stop_) {
        save_wake_.wait(lock, [this] { return stop_ || !dirty_.empty(); });
        if (stop_) break;
        const std::map<std::string, DeviceEntry> due = std::move(dirty_);
        dirty_.clear();
        lock.unlock();
        for (const auto& [file, device] : due) save_state(device);
        lock.lock();
        save_wake_.wait_for(lock, save_spacing, [this] { return stop_.load(); });
    }
}

bool Simulator::serve_addresses(std::string* error) {
    std::vector<int> addresses;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [address, entry] : devices_) addresses.push_back(address);
    }
    for (int address : addresses) {
        // Addresses above 99 are Modbus slaves only: no telegram's two digits reach them.
        auto channel = ChannelServer::create(address > 99 ? channel_for_slave(address) : channel_for_address(address), error);
        if (!channel) return false;
        serve_channel(std::move(channel));
    }
    return true;
}

void Simulator::serve_channel(std::unique_ptr<ChannelServer> channel) {
    ChannelServer* c = channel.get();
    channels_.push_back(std::move(channel));
    threads_.emplace_back([this, c] {
        std::vector<std::uint8_t> request;
        while (!stop_) {
            bool binary = false;
            if (!c->wait_request(&request, 100, &binary) || silent_) continue;
            if (!binary) {
                const auto answer = handle(request);
                c->answer(answer.data(), static_cast<int>(answer.size()));
            } else if (const auto answer = handle_rtu(request); !answer.empty()) {
                c->answer(answer.data(), static_cast<int>(answer.size()) | 0x8000);
            }
        }
    });
}

bool Simulator::serve_port(int port_number, std::string* error) {
    auto channel = ChannelServer::create(channel_for_port(port_number), error);
    if (!channel) return false;
    serve_channel(std::move(channel));
    return true;
}

void Simulator::write_all(int fd, const std::uint8_t* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t w = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        const ssize_t written = w < 0 && errno == ENOTSOCK ? ::write(fd, bytes + done, length - done) : w;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

void Simulator::serve_stream(int fd, bool modbus_tcp, bool connection) {
    std::vector<std::uint8_t> pending;
    auto last_input = std::chrono::steady_clock::now();
    // A connection waits in its read, 100 ms at most: one call per request, not a poll and
    // a read.
    const timeval wait{0, 100000};
    if (connection) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    while (!stop_) {
        std::uint8_t buffer[512];
        ssize_t n = -1;
        bool quiet = false;
        if (connection) {
            n = ::recv(fd, buffer, sizeof buffer, 0);
            quiet = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        } else {
            pollfd pfd{fd, POLLIN, 0};
            quiet = poll(&pfd, 1, 100) <= 0;
            if (!quiet) n = read(fd, buffer, sizeof buffer);
        }
        if (quiet) {
            // A quiet line ends what was begun: a part frame is garbage, as on a bus.
            garbage_ += pending.size();
            pending.clear();
            // A connection that stays quiet too long is dropped, so it holds no place.
            const auto idle = idle_timeout_.load();
            const bool quiet_too_long = std::chrono::steady_clock::now() - last_input >= idle;
            if (connection && idle.count() > 0 && quiet_too_long) return;
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) return;
        if (n < 0) continue;
        last_input = std::chrono::steady_clock::now();
        pending.insert(pending.end(), buffer, buffer + n);
        while (!pending.empty()) {
            std::vector<std::uint8_t> frame;
            const bool iso = !modbus_tcp && pending[0] == EOT;
            std::size_t used = 0;
            if (iso) {
                RequestFrame parsed;
                used = take_frame(pending, &parsed);
                if (used > 0) frame.assign(pending.begin(), pending.begin() + static_cast<long>(used));
            } else {
                used = modbus_tcp ? take_mbap_request(pending, &frame) : take_rtu_request(pending, &frame);
                if (used > 0 && frame.empty()) garbage_ += used;
            }
            if (used == 0) break;
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
            if (frame.empty() || silent_) continue;
            const auto answer = iso ? handle(frame) : modbus_tcp ? handle_mbap(frame) : handle_rtu(frame);
            if (answer.empty()) continue;
            if (writer_) {
                writer_(fd, answer);
            } else {
                write_all(fd, answer.data(), answer.size());
            }
        }
    }
}

std::string Simulator::serve_pty(std::string* error) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error != nullptr) *error = std::string("openpty: ") + platform::error_text(errno);
        return {};
    }
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The slave stays open here too, so the master sees no hang-up between the driver's opens.
    fds_.push_back(master);
    fds_.push_back(slave);
    threads_.emplace_back([this, master] { serve_stream(master, false, false); });
    return name;
}

int Simulator::serve_tcp(int port, std::string* error, bool modbus_tcp) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // the bridge is for this machine only
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, static_cast<int>(max_connections)) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (error != nullptr) *error = std::string("tcp: ") + platform::error_text(errno);
        if (listener >= 0) ::close(listener);
        return -1;
    }
    fds_.push_back(listener);
    threads_.emplace_back([this, listener, modbus_tcp] {
        // Each connection has its thread, as each master has its own bridge session; the
        // devices and their Modbus registers keep their own locks.
        struct Connection {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> ended;
        };
        std::vector<Connection> connections;
        while (!stop_) {
            pollfd pfd{listener, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0) continue;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // An answer goes out at once, as from a bridge, not held back for an ACK.
            const int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            for (auto it = connections.begin(); it != connections.end();) {
                if (*it->ended) {
                    it->thread.join();
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
            if (connections.size() >= max_connections) {
                ::close(client); // a full table refuses at once rather than leaving the master waiting
                continue;
            }
            auto ended = std::make_shared<std::atomic<bool>>(false);
            connections.push_back({std::thread([this, client, modbus_tcp, ended] {
                                       serve_stream(client, modbus_tcp, true);
                                       *ended = true; // its place is free once the peer sees the close
                                       ::close(client);
                                   }),
                                   ended});
        }
        for (auto& c : connections) c.thread.join();
    });
    return ntohs(address.sin_port);
}

void Simulator::tick_all() { tick_devices(ticking_ ? 0 : 100); }

void Simulator::tick_devices(std::uint32_t clock_ms) {
    std::vector<DeviceEntry> devices;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [address, entry] : devices_) devices.push_back(entry);
    }
    for (const DeviceEntry& d : devices) {
        if (d.device->tick(clock_ms) && !d.state_file.empty()) save_state(d);
    }
}

void Simulator::start_ticking() {
    ticking_ = true;
    threads_.emplace_back([this] {
        using clock = std::chrono::steady_clock;
        constexpr auto tick = std::chrono::milliseconds(100);
        auto due = clock::now() + tick;
        auto last = clock::now();
        long long reported_seconds = 0;
        while (!stop_) {
            std::this_thread::sleep_until(due);
            if (stop_) break;
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - due).count();
            behind_ms_ = late >= tick.count() ? late : 0;
            const long long seconds = behind_ms_ == 0 ? 0 : 1 + late / 1000;
            if (seconds != reported_seconds) {
                if (seconds == 0) {
                    std::fprintf(stderr, "zm84sim: the ticks keep real time again\n");
                } else {
                    std::fprintf(stderr, "zm84sim: the ticks run %lld ms behind real time\n", static_cast<long long>(late));
                }
                reported_seconds = seconds;
            }
            // The clocks keep the PC's time however late the ticks run.
            const auto now = clock::now();
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
            last += passed;
            tick_devices(static_cast<std::uint32_t>(passed.count()));
            // Every tick runs: one that is late only shortens the wait for the next.
            due += tick;
        }
    });
}

void Simulator::stop() {
    begin_end();
    {
        std::lock_guard<std::mutex> guard(dirty_mutex_);
        stop_ = true;
        dirty_.clear(); // saved below with every other device
    }
    save_wake_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    if (saver_.joinable()) saver_.join();
    threads_.clear();
    channels_.clear();
    for (int fd : fds_) ::close(fd);
    fds_.clear();
    std::vector<DeviceEntry> devices;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [address, entry] : devices_) devices.push_back(entry);
    }
    for (const DeviceEntry& d : devices) {
        if (!d.state_file.empty()) save_state(d);
    }
}

} // namespace zm::sim
