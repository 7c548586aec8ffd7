// Modbus over TCP: Modbus TCP frames with the MBAP header, or RTU frames over the
// connection. Each process connects its own socket for an entry; a socket is never
// shared between processes.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"
#include "platform/os/clock.h"
#include "platform/os/tcp_connect.h"
#include "platform/os/win_errors.h"

namespace zm::fieldbus {

namespace {

// The largest Modbus TCP answer (7-byte header and a 253-byte PDU), and room for a stale
// answer in front of it.
constexpr int mbap_area = 2 * 260;

int index_of(int line) { return line - ethernet_first; }

int socket_error(int error) { return platform::wsa_error_from_errno(error); }

// Non-blocking connect with a deadline; returns the socket or a negative error code.
int connect_entry(const EthernetEntry& e, int timeout_ms, int* fd_out) {
    sockaddr_in address{};
    char ip[16];
    std::memcpy(ip, e.ip, 15);
    ip[15] = 0;
    if (inet_pton(AF_INET, ip, &address.sin_addr) != 1) return socket_failed;
    // A close ends the connection in the ordinary way (no reset).
    const platform::TcpConnection c =
        platform::tcp_connect(ntohl(address.sin_addr.s_addr), static_cast<std::uint16_t>(e.port), timeout_ms, false);
    if (c.timed_out) return connect_running;
    if (c.fd < 0) return socket_error(c.error);
    *fd_out = c.fd;
    return ok;
}

void disconnect(Process* p, int i) {
    if (p->socket[i] < 0) return;
    shutdown(p->socket[i], SHUT_RDWR);
    ::close(p->socket[i]);
    p->socket[i] = -1;
}

int connect_line(int h_line, int line, int timeout_ms) {
    Process* p = process();
    const int i = index_of(line);
    if (p->socket[i] >= 0) return ok;
    const int wait_ms = std::max(timeout_ms, 200);
    log_text(h_line, 'I', "Start Openthread; TimeOut>=" + std::to_string(wait_ms) + " ms");
    int fd = -1;
    const int rc = connect_entry(p->shared->ethernet[i], wait_ms, &fd);
    if (rc != ok) {
        log_text(h_line, 'M', "Error by CreateSocket. (Error: " + std::to_string(rc) + ")");
        return rc;
    }
    p->socket[i] = fd;
    log_text(h_line, 'I', "Wait for Openthread end with rc = 0");
    return ok;
}

int ethernet_open(int h_line, int line, const OpenArgs& a) {
    Process* p = process();
    const int i = index_of(line);
    if (p->socket_users[i] == 0) {
        if (const int rc = connect_line(h_line, line, a.timeout_ms); rc != ok) return rc;
    }
    ++p->socket_users[i];
    p->shared->os_handle[h_line] = line;
    log_text(h_line, 'I', "ZlkSocket_Open = OK");
    return ok;
}

int ethernet_close(int h_line, int line) {
    Process* p = process();
    const int i = index_of(line);
    if (p->shared->os_handle[h_line] < 0) return not_open;
    p->shared->os_handle[h_line] = -1;
    if (p->socket_users[i] > 0) --p->socket_users[i];
    if (p->socket_users[i] > 0) return ok;
    // A detaching process leaves its connection to the system, which closes it.
    if (!p->detaching) {
        if (p->socket[i] < 0) return not_open;
        disconnect(p, i);
    }
    // The last user anywhere: the entry is free for another address, unless an open is under
    // way, which may have chosen it and be connecting to it (the next open frees it then).
    if (use_count(line) == 0) free_unused_entries();
    p->log.close();
    return ok;
}

// Reconnects after a failed send; the line's retries bound the reconnects in a row.
int reconnect(int h_line, int line, int code) {
    Process* p = process();
    const int i = index_of(line);
    ++p->reconnect_count[i];
    disconnect(p, i);
    int rc = connect_line(h_line, line, p->shared->timeout_ms[h_line]);
    if (rc == ok) {
        p->reconnect_count[i] = 0;
    } else {
        rc = code;
    }
    if (p->reconnect_count[i] > p->shared->retries[h_line]) rc = timed_out;
    return rc;
}

int send_all(int fd, const std::uint8_t* bytes, int length) {
    const ssize_t n = send(fd, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n == length) return ok;
    if (n >= 0) {
        // The rest after the socket has room again; a short send is rare on loopback.
        int done = static_cast<int>(n);
        while (done < length) {
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1, 1000) <= 0) return socket_error(ETIMEDOUT);
            const ssize_t m = send(fd, bytes + done, static_cast<std::size_t>(length - done), MSG_NOSIGNAL);
            if (m < 0 && errno != EAGAIN) return socket_error(errno);
            if (m > 0) done += static_cast<int>(m);
        }
        return ok;
    }
    return socket_error(errno);
}

int ethernet_send(int h_line, int line, const std::uint8_t* request, int length) {
    Process* p = process();
    const int i = index_of(line);
    if (p->shared->os_handle[h_line] < 0) return not_open;
    if (p->socket[i] >= 0) {
        // What a late answer left behind would be taken for the next answer.
        std::uint8_t sink[200];
        while (recv(p->socket[i], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    int code = 0;
    if (p->socket[i] < 0) {
        if (p->reconnect_count[i] <= 0) return null_out;
        code = 10064;
    } else {
        code = send_all(p->socket[i], request, length);
        if (code == ok) return ok;
        log_text(h_line, 'U', "SocketError= " + std::to_string(code));
    }
    if (const int rc = reconnect(h_line, line, code); rc != ok) return rc;
    return send_all(p->socket[i], request, length);
}

// Waits for more bytes until the deadline; appends them to area[*length..capacity).
// Returns the count read, 0 at the deadline, -1 when the peer closed or failed.
int receive_more(int fd, std::uint8_t* area, int capacity, int length, std::uint32_t deadline) {
    for (;;) {
        const std::uint32_t now = now_ms();
        if (platform::deadline_reached(now, deadline)) return 0;
        // Through the process clock, so that a test clock runs the time-out without waiting;
        // a socket that failed without input is read too, so its error ends the wait.
        if (!platform::current_clock().wait_input(fd, platform::wait_slice(now, deadline, 20))) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 0) <= 0) continue;
        }
        const ssize_t n = recv(fd, area + length, static_cast<std::size_t>(capacity - length), MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
    }
}

// The peer closed the connection: the socket goes, and the next send connects again.
void peer_closed(int h_line) {
    Process* p = process();
    const int i = index_of(line_of(h_line));
    disconnect(p, i);
    p->reconnect_count[i] = std::max(p->reconnect_count[i], 1);
}

// The deadline passed (n 0) or the peer went (n -1): what came is logged; -112 when any
// byte came, -7 when none did.
int receive_failed(int h_line, int n, const std::uint8_t* area, int length, bool any, std::uint32_t timeout) {
    if (n < 0) peer_closed(h_line);
    if (length > 0) {
        log_bytes(h_line, 'U', area, length);
    } else {
        log_text(h_line, 'U', "TimeOut>=" + std::to_string(timeout) + " ms");
    }
    return any ? partial_answer : timed_out;
}

int receive_mbap(int h_line, int fd, Transaction& tx, std::uint16_t id, std::uint32_t timeout) {
    std::uint8_t area[mbap_area];
    int length = 0;
    int skip = 0;
    bool any = false;
    const std::uint32_t deadline = now_ms() + timeout;
    for (;;) {
        const int n = receive_more(fd, area, mbap_area, length, deadline);
        if (n <= 0) return receive_failed(h_line, n, area, length, any, timeout);
        any = true;
        log_bytes(h_line, 'R', area + length, n);
        // The rest of a stale answer that was dropped before it was complete.
        const int dropped = std::min(skip, n);
        if (dropped > 0) std::memmove(area + length, area + length + dropped, static_cast<std::size_t>(n - dropped));
        skip -= dropped;
        length += n - dropped;
        for (;;) {
            const MbapCheck c = check_mbap_answer(area, length, id, tx.request.slave, tx.request.function,
                                                  answer_echoes(tx.request));
            if (c.step == MbapCheck::Step::stale) {
                const int drop = std::min(c.frame_end, length);
                skip = c.frame_end - drop;
                std::memmove(area, area + drop, static_cast<std::size_t>(length - drop));
                length -= drop;
                continue;
            }
            if (c.step == MbapCheck::Step::failed) return c.result;
            if (c.step == MbapCheck::Step::done) {
                // The caller gets the answer from the unit id on, never the header.
                const int pdu = c.frame_end - 6;
                if (pdu > tx.answer_size) return answer_too_long;
                std::memcpy(tx.answer, area + 6, static_cast<std::size_t>(pdu));
                tx.out_length = pdu;
                return c.result;
            }
            break;
        }
        if (length >= mbap_area || length - 6 > tx.answer_size) return answer_too_long;
    }
}

int receive_rtu(int h_line, int fd, Transaction& tx, std::uint32_t timeout) {
    std::uint8_t area[mbap_area];
    int length = 0;
    RtuAnswerCheck check(tx.request.slave, tx.request.function, answer_echoes(tx.request));
    const std::uint32_t deadline = now_ms() + timeout;
    for (;;) {
        const int n = receive_more(fd, area, mbap_area, length, deadline);
        if (n <= 0) return receive_failed(h_line, n, area, length, length > 0, timeout);
        log_bytes(h_line, 'R', area + length, n);
        for (int i = length; i < length + n; ++i) {
            if (i >= tx.answer_size) return answer_too_long;
            switch (check.feed(area[i])) {
            case RtuAnswerCheck::Step::more: break;
            case RtuAnswerCheck::Step::wrong_slave: return wrong_slave;
            case RtuAnswerCheck::Step::wrong_function: check.accept_exception(); break;
            case RtuAnswerCheck::Step::done:
                std::memcpy(tx.answer, area, static_cast<std::size_t>(i + 1));
                tx.out_length = i + 1;
                return check.result();
            }
        }
        length += n;
    }
}

int ethernet_transact(int h_line, int line, Transaction& tx) {
    Process* p = process();
    SharedFieldTable* t = p->shared;
    const int i = index_of(line);
    const bool rtu = t->ethernet[i].framing != 0;
    tx.out_length = 0;
    int retry = 0;
    bool first = true;
    for (;;) {
        std::uint8_t frame[max_mbap_request];
        int length = 0;
        if (rtu) {
            length = build_rtu_request(tx.request, frame, sizeof frame);
        } else {
            // One id per call; repeated attempts reuse it.
            if (first) t->transaction_id[h_line] = static_cast<std::uint16_t>(t->transaction_id[h_line] + 1);
            length = build_mbap_request(tx.request, t->transaction_id[h_line], frame, sizeof frame);
        }
        first = false;
        if (length == 0) return invalid_parameter;
        log_bytes(h_line, 'S', frame, length);
        int rc = ethernet_send(h_line, line, frame, length);
        if (rc == ok) {
            const std::uint32_t timeout = t->timeout_ms[h_line] < 100 ? 110 : static_cast<std::uint32_t>(t->timeout_ms[h_line]);
            rc = rtu ? receive_rtu(h_line, p->socket[i], tx, timeout)
                     : receive_mbap(h_line, p->socket[i], tx, t->transaction_id[h_line], timeout);
            if (rc == ok) return ok;
        }
        if (++retry > t->retries[h_line]) return rc;
        sched_yield();
    }
}

} // namespace

const Transport ethernet_transport{"ethernet", 1000, ethernet_open, ethernet_close, ethernet_transact};

} // namespace zm::fieldbus
