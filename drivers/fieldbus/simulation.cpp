// The simulated Modbus line 18: RTU frames go to the device simulator's named objects.
// Until the simulator's objects are there, every request finds no simulator (-6).
#include <sched.h>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"

namespace zm::fieldbus {

namespace {

int sim_open(int h_line, int line, const OpenArgs&) {
    if (line != simulation_line) return bad_line;
    Process* p = process();
    p->shared->os_handle[h_line] = ++p->sim_handles;
    return ok;
}

int sim_close(int h_line, int line) {
    SharedFieldTable* t = process()->shared;
    if (t->os_handle[h_line] < 0) return not_open;
    if (t->use_count[line] == 0) {
        char text[80];
        std::snprintf(text, sizeof text, "Sim - ComHandle = %d geschlossen (RetVal = % d)", t->os_handle[h_line], 0);
        log_text(h_line, 'M', text);
    }
    t->os_handle[h_line] = -1;
    return ok;
}

// No simulator objects answer: the send fails like a TCP send and is retried.
int sim_transact(int h_line, int /*line*/, Transaction& tx) {
    SharedFieldTable* t = process()->shared;
    if (t->os_handle[h_line] < 0) return not_open;
    std::uint8_t frame[max_rtu_request];
    const int length = build_rtu_request(tx.request, frame, sizeof frame);
    if (length == 0) return invalid_parameter;
    tx.out_length = 0;
    for (int retry = 0;; ++retry) {
        log_bytes(h_line, 'S', frame, length);
        if (retry >= t->retries[h_line]) return not_open;
        sched_yield();
    }
}

} // namespace

const Transport simulation_transport{"simulation", 150, sim_open, sim_close, sim_transact};

} // namespace zm::fieldbus
