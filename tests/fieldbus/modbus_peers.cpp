/*
 * Plays the far end of a Modbus link for tests: socat joining two ptys, libmodbus servers over a
 * register table, and scripted peers that pass each request to a callback and write back the
 * pieces it returns. The servers and scripted peers finish their set-up before starting a worker
 * thread, which polls briefly so that it notices the atomic stop_. Their destructors set stop_ and
 * join the thread before closing what it uses. A scripted peer's request list is shared with the
 * test under a mutex.
 */
#include "modbus_peers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>


extern char** environ;

namespace zm::fieldbus::test {

namespace fs = std::filesystem;

// The peers' own CRC (table-free, from the published definition), so a fault in the
// driver's CRC cannot hide behind the same code on both sides.
Bytes with_crc(Bytes frame) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : frame) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    // Low byte first: 01 03 00 00 00 01 gives 0x0A84 and so ends in 84 0A.
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

PtyPair::PtyPair() {
    // The process number and object address keep parallel test runs and several live pairs in
    // separate folders.
    folder_ = (fs::temp_directory_path() / ("zm_mb_pty_" + std::to_string(getpid()) + "_" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this))))
                  .string();
    fs::create_directories(folder_);
    a_ = folder_ + "/a";
    b_ = folder_ + "/b";
    // Raw mode without echo keeps the terminal layer from altering binary frames or sending them
    // back to their writer.
    const std::string left = "pty,raw,echo=0,link=" + a_;
    const std::string right = "pty,raw,echo=0,link=" + b_;
    const char* argv[] = {"/usr/bin/socat", left.c_str(), right.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns an error number. On failure pid_ stays -1, which skips the wait below
    // and the destructor's kill; kill(-1) would signal every process it may.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // Waits up to 300 times 10 ms, 3 s in all, for both links; otherwise ready_ stays false.
    for (int i = 0; i < 300 && pid_ > 0; ++i) {
        if (fs::exists(a_) && fs::exists(b_)) {
            ready_ = true;
            break;
        }
        usleep(10000);
    }
}

PtyPair::~PtyPair() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

std::unique_ptr<LibmodbusServer> LibmodbusServer::rtu(const std::string& device, int baud) {
    std::unique_ptr<LibmodbusServer> s(new LibmodbusServer());
    s->ctx_ = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
    // Addresses 0 to 999 exist, so a read of 20 registers from 990 is answered with an exception.
    s->mapping_ = modbus_mapping_new(16, 16, 1000, 1000);
    for (int i = 0; i < 1000; ++i) s->mapping_->tab_registers[i] = static_cast<std::uint16_t>(i);
    modbus_set_slave(s->ctx_, 1);
    // On failure the unique_ptr's destructor frees the context and mapping; no thread has started
    // yet.
    if (modbus_connect(s->ctx_) != 0) return nullptr;
    s->thread_ = std::thread([p = s.get()] { p->run_rtu(); });
    return s;
}

std::unique_ptr<LibmodbusServer> LibmodbusServer::tcp() {
    std::unique_ptr<LibmodbusServer> s(new LibmodbusServer());
    s->ctx_ = modbus_new_tcp("127.0.0.1", 0);
    s->mapping_ = modbus_mapping_new(16, 16, 1000, 1000);
    for (int i = 0; i < 1000; ++i) s->mapping_->tab_registers[i] = static_cast<std::uint16_t>(i);
    s->listen_fd_ = modbus_tcp_listen(s->ctx_, 4);
    if (s->listen_fd_ < 0) return nullptr;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // Port 0 let the kernel choose, so the real number has to be read back from the socket.
    getsockname(s->listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    s->port_ = ntohs(address.sin_port);
    s->thread_ = std::thread([p = s.get()] { p->run_tcp(); });
    return s;
}

LibmodbusServer::~LibmodbusServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ctx_ != nullptr) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    if (mapping_ != nullptr) modbus_mapping_free(mapping_);
}

void LibmodbusServer::run_rtu() {
    std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_) {
        pollfd pfd{modbus_get_socket(ctx_), POLLIN, 0};
        // Without this poll, modbus_receive could wait for a first byte indefinitely and the
        // destructor's join would hang.
        if (poll(&pfd, 1, 20) <= 0) continue;
        const int rc = modbus_receive(ctx_, query);
        // A result of 0 is a request for another slave: it is neither counted nor answered.
        if (rc > 0) {
            ++requests_;
            modbus_reply(ctx_, query, rc, mapping_);
        }
    }
}

void LibmodbusServer::run_tcp() {
    std::vector<int> clients;
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stop_) {
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
        for (int c : clients) fds.push_back({c, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        if ((fds[0].revents & POLLIN) != 0) {
            const int c = accept(listen_fd_, nullptr, nullptr);
            if (c >= 0) clients.push_back(c);
        }
        // Walks the polled snapshot, so erasing from clients does not disturb the loop; a client
        // accepted above is first polled next round.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // One context serves all connections, so it must point at this client before both
            // receive and reply.
            modbus_set_socket(ctx_, fds[i].fd);
            const int rc = modbus_receive(ctx_, query);
            if (rc > 0) {
                ++requests_;
                modbus_reply(ctx_, query, rc, mapping_);
            } else if (rc < 0) {
                ::close(fds[i].fd);
                std::erase(clients, fds[i].fd);
            }
        }
    }
    for (int c : clients) ::close(c);
    // The clients are closed already; -1 keeps modbus_close in the destructor from closing a
    // descriptor number that may have been reused.
    modbus_set_socket(ctx_, -1);
}

namespace {

// Reads one request: whatever arrives until 5 ms of quiet.
Bytes read_request(int fd, const std::atomic<bool>& stop) {
    Bytes request;
    while (!stop) {
        pollfd pfd{fd, POLLIN, 0};
        const int rc = poll(&pfd, 1, request.empty() ? 20 : 5);
        if (rc <= 0) {
            if (!request.empty()) return request;
            continue;
        }
        std::uint8_t chunk[512];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // An empty result can mean end of stream, a read error or stop_, so callers must handle it
        // as no request.
        if (n <= 0) return request;
        request.insert(request.end(), chunk, chunk + n);
    }
    return request;
}

void send_pieces(int fd, const std::vector<Bytes>& pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The pause also precedes an empty piece, so A, empty, B puts 40 ms between A and B.
        if (i > 0) usleep(20000);
        // A pty is no socket: write() serves both.
        if (!pieces[i].empty() && write(fd, pieces[i].data(), pieces[i].size()) < 0) return;
    }
}

} // namespace

ScriptedSerialPeer::ScriptedSerialPeer(Script script) : script_(std::move(script)) {
    char name[256] = {};
    termios tio{};
    cfmakeraw(&tio);
    // The peer keeps the slave side open too, so reads on the master do not fail while the driver
    // has it closed.
    openpty(&master_, &slave_, name, &tio, nullptr);
    slave_path_ = name;
    thread_ = std::thread([this] { run(); });
}

ScriptedSerialPeer::~ScriptedSerialPeer() {
    stop_ = true;
    thread_.join();
    ::close(master_);
    ::close(slave_);
}

std::vector<Bytes> ScriptedSerialPeer::requests() {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void ScriptedSerialPeer::run() {
    int index = 0;
    while (!stop_) {
        const Bytes request = read_request(master_, stop_);
        if (request.empty()) continue;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Stored before the answer goes out, so a test that has its answer also finds the
            // request. The lock ends before the script runs.
            requests_.push_back(request);
        }
        send_pieces(master_, script_(request, index++));
    }
}

ScriptedTcpPeer::ScriptedTcpPeer(Script script) : script_(std::move(script)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listen_fd_, 4);
    socklen_t size = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

ScriptedTcpPeer::~ScriptedTcpPeer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

std::vector<Bytes> ScriptedTcpPeer::requests() {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

// Serves one client at a time; others wait in the listen queue. The index runs on across
// connections.
void ScriptedTcpPeer::run() {
    int client = -1;
    int index = 0;
    while (!stop_) {
        if (client < 0) {
            pollfd pfd{listen_fd_, POLLIN, 0};
            if (poll(&pfd, 1, 20) > 0) client = accept(listen_fd_, nullptr, nullptr);
            continue;
        }
        const Bytes request = read_request(client, stop_);
        if (request.empty()) {
            pollfd pfd{client, POLLIN, 0};
            if (poll(&pfd, 1, 0) > 0) {
                std::uint8_t b;
                // Peeking tells a closed connection (0) from data that has just arrived, which
                // stays unread for the next read_request.
                if (recv(client, &b, 1, MSG_PEEK) == 0) {
                    ::close(client);
                    client = -1;
                }
            }
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(request);
        }
        send_pieces(client, script_(request, index++));
    }
    if (client >= 0) ::close(client);
}

} // namespace zm::fieldbus::test
