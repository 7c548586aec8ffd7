// The Ethernet transport: ISO 1745 frames over TCP to a serial-to-Ethernet bridge or a
// device with an Ethernet port (line kinds 60 to 91), and the COM-to-Ethernet slots that
// redirect a COM index to such a bridge.
//
// Each process makes its own connection: a socket is never shared between processes, so
// an entry connected by one process answers "in use" (10048) to the others.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "drivers/line/ethernet.h"
#include "drivers/line/transport.h"
#include "platform/os/clock.h"
#include "platform/os/fd_write.h"
#include "platform/os/registry.h"
#include "platform/os/tcp_connect.h"
#include "platform/os/win_errors.h"

namespace zm::line {

namespace {

constexpr char free_ip[] = "000.000.000.000";
constexpr int in_progress = 10001, other_connect_running = 10002, in_use = 10048, no_socket = 10064;
constexpr int reset_by_peer = 10054;
// A line whose connection broke and could not be made again: it keeps a handle (so the
// next send tries once more) but has no socket.
constexpr int broken_handle = -2;

bool is_ethernet(int kind) { return kind >= ethernet_first && kind <= ethernet_last; }

EthernetEntry& entry_of(int kind) { return process()->shared->ethernet[kind - ethernet_first]; }

// One connect attempt, shared by the opener and its thread. The thread's "publish the
// socket" and the opener's "give up" exclude each other under the mutex: either the opener
// sees the attempt finished and takes the socket, or the thread sees it abandoned and
// closes it. Never both, never neither.
struct Attempt {
    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    int result = in_progress;
    bool ended() {
        std::lock_guard<std::mutex> guard(mutex);
        return finished;
    }
};

struct EthernetProcessState {
    std::array<std::atomic<int>, 32> result{};
    long longest_ms = -1;
};

EthernetProcessState& state() {
    static auto* s = new EthernetProcessState(); // threads may outlive static destruction
    return *s;
}

int socket_error(int error) { return platform::wsa_error_from_errno(error); }

// Connects with a bound on the wait; the result is 0 and the socket, or a socket error.
int connect_socket(const char* ip, int port, int cap_ms, int* out) {
    *out = -1;
    const auto address = parse_ipv4(ip);
    if (!address || port < 0) return socket_failed;
    // A close resets the connection at once: the bridge is free for the next client.
    const platform::TcpConnection c = platform::tcp_connect(*address, static_cast<std::uint16_t>(port), cap_ms, true);
    if (c.fd < 0) return socket_error(c.error);
    *out = c.fd;
    return ok;
}

void connect_thread(int kind, std::string ip, int port, int cap_ms, std::shared_ptr<Attempt> attempt) {
    Process* p = process();
    EthernetEntry& e = entry_of(kind);
    EthernetProcessState& s = state();
    int rc = other_connect_running;
    int fd = -1;
    const bool connecting = e.connecting <= 0;
    if (connecting) {
        e.connecting = 1;
        rc = connect_socket(ip.c_str(), port, cap_ms, &fd);
    }
    std::lock_guard<std::mutex> guard(attempt->mutex);
    if (rc == ok && attempt->abandoned) {
        // The opener gave up: no line owns this socket, and nobody would ever close it.
        ::close(fd);
        rc = in_progress;
    } else if (rc == ok) {
        e.socket = fd;
        ++p->shared->connection_count;
    }
    if (connecting) e.connecting = 0;
    s.result[kind - ethernet_first] = rc;
    attempt->result = rc;
    attempt->finished = true;
}

// Makes the entry's connection for this process; 0 and the socket, or a result code.
int ethernet_connect(int h_line, int kind, int timeout_ms, int* out) {
    Process* p = process();
    EthernetEntry& e = entry_of(kind);
    EthernetProcessState& s = state();
    *out = -1;
    std::atomic<int>& result = s.result[kind - ethernet_first];
    if (const int r = result.load(); r < 10004 || r > 11004) result = in_progress;
    log_text(h_line, 'I', "Start Openthread; TimeOut>=" + std::to_string(timeout_ms) + " ms");
    auto attempt = std::make_shared<Attempt>();
    const int cap = timeout_ms > 100 ? timeout_ms : 100;
    // The 16-bit port word holds ports above 32767 as negative numbers.
    std::thread(connect_thread, kind, std::string(e.ip), static_cast<int>(static_cast<std::uint16_t>(e.port)), cap, attempt)
        .detach();
    platform::SteadyClock steady;
    const std::uint32_t deadline = steady.tick_ms() + static_cast<std::uint32_t>(std::max(timeout_ms, 0));
    for (;;) {
        if (attempt->ended()) break;
        steady.sleep_ms(10);
        if (attempt->ended() || platform::deadline_reached(steady.tick_ms(), deadline)) break;
    }
    int rc = in_progress;
    {
        std::lock_guard<std::mutex> guard(attempt->mutex);
        attempt->abandoned = true;
        // Unfinished, the attempt reports the last error a connect of the entry left; a
        // success of another attempt is none of this opener's.
        rc = attempt->finished ? attempt->result : result.load();
        if (!attempt->finished && rc == ok) rc = in_progress;
    }
    log_text(h_line, 'I', "Wait for Openthread end with rc = " + std::to_string(rc));
    if (rc != ok) return rc;
    *out = e.socket;
    e.owner_pid = p->owner;
    return ok;
}

int ethernet_open(int h_line, int kind, int, int, int, int timeout_ms) {
    if (!is_ethernet(kind)) return bad_line;
    Process* p = process();
    EthernetEntry& e = entry_of(kind);
    if (p->shared->kind_use_count[kind] > 0 && e.owner_pid != p->owner) return in_use;
    // A further line of this process on a connected entry shares the connection.
    if (e.socket >= 0 && e.owner_pid == p->owner && p->shared->kind_use_count[kind] > 0) {
        p->line_fd[h_line] = e.socket;
        return ok;
    }
    int fd = -1;
    const int rc = ethernet_connect(h_line, kind, timeout_ms, &fd);
    if (rc != ok) return rc;
    p->line_fd[h_line] = fd;
    return ok;
}

int disconnect(int kind, int fd, bool final) {
    Process* p = process();
    EthernetEntry& e = entry_of(kind);
    if (fd < 0 || e.socket < 0) return not_open;
    int rc = 0;
    if (e.owner_pid == p->owner) {
        if (::shutdown(e.socket, SHUT_RDWR) != 0) rc = socket_error(errno);
        if (::close(e.socket) != 0 && rc == 0) rc = socket_error(errno);
        if (p->shared->connection_count > 0) --p->shared->connection_count;
    }
    e.socket = -1;
    if (final && p->shared->connection_count < 0) p->shared->connection_count = 0;
    return rc;
}

int ethernet_close(int h_line, int kind) {
    if (!is_ethernet(kind)) return bad_line;
    Process* p = process();
    const int fd = p->line_fd[h_line];
    p->line_fd[h_line] = -1;
    // The count is lowered after the transport's close: above 1, other lines of this
    // process still use the connection.
    if (p->shared->kind_use_count[kind] > 1) return ok;
    return disconnect(kind, fd, true);
}

// What is waiting on the line's connection: the number of bytes, 0, or -1 with the error.
// A peer that closed the connection counts as an error (10054): nothing will come.
int read_waiting(std::uint8_t* buffer, int room, int kind, int h_line, int* error) {
    Process* p = process();
    const int fd = p->line_fd[h_line];
    if (fd < 0 || entry_of(kind).socket < 0) return 0;
    int count = 0;
    while (count < room) {
        const int asked = room - count;
        const ssize_t n = ::recv(fd, buffer + count, static_cast<std::size_t>(asked), MSG_DONTWAIT);
        if (n > 0) {
            count += static_cast<int>(n);
            // Less than asked for: nothing more was there, and asking again costs a call.
            if (n < asked) break;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        if (count > 0) break; // the bytes first; the close is seen by the next read
        *error = n == 0 ? reset_by_peer : socket_error(errno);
        return -1;
    }
    return count;
}

// A full send queue gets two seconds of real time to drain.
bool send_all(int fd, const std::uint8_t* bytes, int length, int* error) {
    platform::SteadyClock steady;
    const int rc = platform::write_all(fd, bytes, length, steady, 2000, platform::RoomWait::poll_10ms, true);
    if (rc != 0) *error = socket_error(rc < 0 ? ETIMEDOUT : rc);
    return rc == 0;
}

int send_with_reconnect(int h_line, int kind, const std::uint8_t* bytes, int length, int broken_code) {
    Process* p = process();
    SharedLineTable* t = p->shared;
    EthernetEntry& e = entry_of(kind);
    int& handle = p->line_fd[h_line];
    int code = broken_code;
    if (code == 0 && handle >= 0 && e.socket >= 0) {
        if (send_all(handle, bytes, length, &code)) return ok;
        log_text(h_line, 'I', "SendError: " + std::to_string(code));
    } else if (code == 0) {
        if (t->reconnect_count[kind - ethernet_first] <= 0) return no_reconnect;
        code = no_socket;
    }
    ++t->reconnect_count[kind - ethernet_first];
    disconnect(kind, handle, false);
    handle = -1;
    int fd = -1;
    if (ethernet_connect(h_line, kind, t->transfer[h_line].answer_timeout_ms, &fd) != ok) {
        handle = broken_handle;
        return code;
    }
    t->reconnect_count[kind - ethernet_first] = 0;
    handle = fd;
    int error = 0;
    return send_all(handle, bytes, length, &error) ? ok : error;
}

int ethernet_send(int h_line, int kind, const std::uint8_t* bytes, int length, int timeout_ms, int) {
    if (!is_ethernet(kind)) return bad_line;
    Process* p = process();
    if (p->line_fd[h_line] == -1) return not_open;
    TransferRecord& tr = p->shared->transfer[h_line];
    EthernetEntry& e = entry_of(kind);
    // A line of this process whose entry was reconnected by another line takes the new socket.
    if (e.socket >= 0 && e.owner_pid == p->owner && p->line_fd[h_line] != e.socket) p->line_fd[h_line] = e.socket;
    tr.answer_timeout_ms = static_cast<std::int16_t>(timeout_ms >= 3000 ? timeout_ms : 10000);
    int broken = 0;
    for (int i = 0; i < 5 && broken == 0; ++i) {
        std::uint8_t scratch[255];
        int error = 0;
        const int n = read_waiting(scratch, sizeof scratch, kind, h_line, &error);
        if (n > 0) log_bytes(h_line, 'W', scratch, n);
        if (n < 0) {
            // The peer went away: the send below makes the connection again.
            log_text(h_line, 'I', "Read before SendError: " + std::to_string(error));
            broken = error;
        }
        if (n == 0) break; // nothing left over: no need to wait for more
    }
    log_bytes(h_line, 'T', bytes, length);
    const int rc = send_with_reconnect(h_line, kind, bytes, length, broken);
    if (rc != ok) return rc;
    tr.answer_timeout_ms = static_cast<std::int16_t>(timeout_ms > 99 ? timeout_ms : 110);
    log_text(h_line, 'I', "TimeOutVal=" + std::to_string(tr.answer_timeout_ms) + " ms");
    if (e.socket >= 0 && e.socket != p->line_fd[h_line]) p->line_fd[h_line] = e.socket;
    return ok;
}

int ethernet_receive(int h_line, int kind, std::uint8_t* answer, int* length) {
    *length = 0;
    if (!is_ethernet(kind)) return bad_line;
    Process* p = process();
    const int fd = p->line_fd[h_line];
    if (fd == -1) return not_open;
    TransferRecord& tr = p->shared->transfer[h_line];
    tr.answer_length = 0;
    // Timed on the process clock: a test that injects one sees every deadline exactly.
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t t = tr.answer_timeout_ms >= 100 ? tr.answer_timeout_ms : 100;
    const std::uint32_t start = clock.tick_ms();
    const std::uint32_t first_deadline = start + t;
    std::uint32_t deadline = first_deadline;
    int count = 0;
    bool after_etx = false;
    // The answer cannot be there yet right after the send: the first look waits for it.
    // (Without a socket of its own at the start, the line reads each time, as it may get one.)
    bool look = fd < 0;
    for (;;) {
        int error = 0;
        const int n = look ? read_waiting(answer + count, max_answer + 1 - count, kind, h_line, &error) : 0;
        if (n < 0) {
            log_text(h_line, 'I', "ReadError: " + std::to_string(error));
            return timed_out;
        }
        if (n > 0) log_bytes(h_line, 'r', answer + count, n);
        for (int i = 0; i < n; ++i) {
            const std::uint8_t byte = answer[count++];
            // Each byte extends the wait, by at most 2 x t in all.
            if (deadline - first_deadline < 2 * t) deadline = std::min(clock.tick_ms() + t, first_deadline + 2 * t);
            if (count > max_answer) {
                tr.answer_length = 0;
                log_text(h_line, 'O', "");
                return answer_too_long;
            }
            if (after_etx || byte == ACK || byte == NAK) {
                *length = count;
                tr.answer_length = static_cast<std::int16_t>(count);
                log_bytes(h_line, after_etx ? 'R' : byte == ACK ? 'A' : 'N', answer, count);
                const long took = static_cast<long>(clock.tick_ms() - start);
                if (after_etx && took > state().longest_ms) {
                    state().longest_ms = took;
                    log_text(h_line, 'C', "MaxTime = " + std::to_string(took) + " ms");
                }
                return ok;
            }
            if (byte == ETX) after_etx = true;
        }
        if (n > 0) continue;
        if (platform::deadline_reached(clock.tick_ms(), deadline)) break;
        // Wakes at once when bytes come; otherwise the 1 ms wait passes on the clock. A clock
        // that moved meanwhile (the steady one) has seen it pass: no second wait.
        pollfd pfd{fd >= 0 ? fd : -1, POLLIN, 0};
        const std::uint32_t before = clock.tick_ms();
        const int ready = poll(&pfd, 1, 1);
        if (ready == 0 && clock.tick_ms() == before) clock.sleep_ms(1);
        look = fd < 0 || ready != 0;
    }
    if (count == 0) {
        log_text(h_line, 'U', "TimeOut>=" + std::to_string(tr.answer_timeout_ms) + " ms");
        return timed_out;
    }
    log_bytes(h_line, 'U', answer, count);
    const long moved = static_cast<long>(deadline - first_deadline);
    log_text(h_line, 'U', "TimeOut =" + std::to_string(tr.answer_timeout_ms) + " ms; TimeDiff = " +
                              std::to_string(moved) + " ms");
    return answer_unfinished;
}

constexpr Transport ethernet_table{"ethernet", ethernet_open, ethernet_close, ethernet_send, ethernet_receive};

} // namespace

std::optional<std::uint32_t> parse_ipv4(const char* text) {
    // Decimal parts with leading zeros allowed ("192.168.000.010"), never octal.
    std::uint32_t value = 0;
    const char* c = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *c++ != '.') return std::nullopt;
        int digits = 0, number = 0;
        while (*c >= '0' && *c <= '9' && digits < 3) {
            number = number * 10 + (*c++ - '0');
            ++digits;
        }
        if (digits == 0 || number > 255) return std::nullopt;
        value = value << 8 | static_cast<std::uint32_t>(number);
    }
    if (*c != '\0') return std::nullopt;
    return value;
}

void read_ethernet_slots_from(const platform::Registry& registry, EthernetSlot* slots) {
    constexpr const char* key = "Software\\Qoravex\\ComportToEthernet\\ZLINK32";
    for (int n = 1; n <= 32; ++n) {
        EthernetSlot& slot = slots[n - 1];
        std::memcpy(slot.ip, free_ip, sizeof free_ip);
        slot.port = -1;
        const auto ip = registry.get_string(key, "IP_ADDRESS" + std::to_string(n));
        // A text longer than 15 characters does not fit an entry: the slot stays unset.
        if (!ip || ip->size() > 15) continue;
        const auto port = registry.get_dword(key, "TCP_PORT" + std::to_string(n));
        if (!port) continue;
        std::memset(slot.ip, 0, sizeof slot.ip);
        std::memcpy(slot.ip, ip->data(), ip->size());
        slot.port = static_cast<std::int16_t>(*port & 0xFFFF);
    }
}

void read_ethernet_slots() {
    Process* p = process();
    if (p == nullptr) return;
    read_ethernet_slots_from(platform::Registry::load(), p->shared->ethernet_slot);
}

int redirected_ethernet_slot(int line_number) {
    Process* p = process();
    if (p == nullptr || line_number < 0 || line_number > 31) return -1;
    const EthernetSlot& slot = p->shared->ethernet_slot[line_number];
    return slot.port != -1 && std::strcmp(slot.ip, free_ip) != 0 ? line_number : -1;
}

const Transport& ethernet_transport() { return ethernet_table; }

void forget_connect_result(int kind) {
    if (is_ethernet(kind)) state().result[kind - ethernet_first] = in_progress;
}

} // namespace zm::line
