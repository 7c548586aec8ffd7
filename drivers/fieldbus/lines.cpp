// Line open, close and transaction by line kind.
#include <cstdio>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"
#include "drivers/fieldbus/version.h"

namespace zm::fieldbus {

namespace {

int placeholder_open(int, int, const OpenArgs&) { return ok; }
int placeholder_close(int, int) { return ok; }
int absent_open(int, int, const OpenArgs&) { return bad_line; }
int absent_close(int, int) { return bad_line; }
int absent_transact(int, int, Transaction&) { return bad_line; }

const Transport placeholder_transport{"placeholder", 0, placeholder_open, placeholder_close, absent_transact};
const Transport absent_transport{"absent", 0, absent_open, absent_close, absent_transact};

// An h_line other than `except` that holds the line with a device handle, or -1.
int holder_of(int line, int except) {
    const SharedFieldTable* t = process()->shared;
    for (int h = 0; h < max_lines; ++h) {
        if (h != except && t->line_of[h] == line + 1 && t->os_handle[h] >= 0) return h;
    }
    return -1;
}

} // namespace

const Transport& transport_for(int line) {
    if (is_serial(line)) return serial_transport;
    if (is_placeholder(line)) return placeholder_transport;
    if (is_board(line)) return board_transport;
    if (is_ethernet(line)) return ethernet_transport;
    if (line >= 0 && line < max_lines) return simulation_transport;
    return absent_transport;
}

int mbus_line_open(int line, const OpenArgs& args, int retries, int h_line) {
    if (line < 0 || line >= max_lines) return bad_line;
    Process* p = process();
    SharedFieldTable* t = p->shared;
    const Transport& transport = transport_for(line);
    if (!is_placeholder(line)) {
        p->log.open(version_text);
        t->retries[h_line] = static_cast<std::int16_t>(retries);
        t->timeout_ms[h_line] =
            static_cast<std::int16_t>(args.timeout_ms < 1 ? transport.default_timeout_ms : args.timeout_ms);
    }
    // The simulation keeps one device side for all its opens: a later open takes the handle
    // of an h_line that holds the line now (the h_line that opened it last may have closed
    // since, in this process or another).
    const int holder = &transport == &simulation_transport ? holder_of(line, h_line) : -1;
    if (holder >= 0) {
        t->os_handle[h_line] = t->os_handle[holder];
    } else if (const int rc = transport.open(h_line, line, args); rc != ok) {
        return rc;
    }
    t->line_of[h_line] = static_cast<std::int16_t>(line + 1);
    raise_use_count(line);
    return ok;
}

int mbus_line_close(int line, int h_line) {
    if (line < 0 || line >= max_lines) return bad_line;
    SharedFieldTable* t = process()->shared;
    if (!is_placeholder(line) && t->os_handle[h_line] < 0) return not_open;
    lower_use_count(line);
    return transport_for(line).close(h_line, line);
}

int modbus_transaction(int h_line, Transaction& t) {
    const int line = line_of(h_line);
    if (line < 0) return bad_h_line;
    return transport_for(line).transact(h_line, line, t);
}

int close_h_line(int h_line) {
    Process* p = process();
    SharedFieldTable* t = p->shared;
    const int line = t->line_of[h_line] - 1;
    const int rc = mbus_line_close(line, h_line);
    free_h_line(h_line);
    forget_line_lock(h_line);
    // The line's record names an h_line that still holds it, or none.
    if (line >= 0 && line < max_lines && t->h_line_of_line[line] == h_line) {
        t->h_line_of_line[line] = static_cast<std::int16_t>(holder_of(line, h_line));
    }
    return rc;
}

} // namespace zm::fieldbus
