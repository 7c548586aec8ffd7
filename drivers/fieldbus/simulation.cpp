// The simulated Modbus line 18: RTU frames go to the device simulator through the channel
// of the frame's slave address, as text with a leading '#', and come back the same way.
#include <algorithm>
#include <cstdio>
#include <sched.h>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"
#include "drivers/common/sim_channel.h"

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
    // The simulator's objects are held only while the line is open (another simulated line
    // of this process maps its channel again at its next exchange).
    sim::let_channels_go();
    return ok;
}

// Checks an answer that came whole; -112 when it ends before its CRC.
int check_answer(const std::uint8_t* answer, int length, const Transaction& tx) {
    RtuAnswerCheck check(tx.request.slave, tx.request.function, answer_echoes(tx.request));
    for (int i = 0; i < length; ++i) {
        if (i >= tx.answer_size) return answer_too_long;
        switch (check.feed(answer[i])) {
        case RtuAnswerCheck::Step::more: break;
        case RtuAnswerCheck::Step::wrong_slave: return wrong_slave;
        case RtuAnswerCheck::Step::wrong_function: check.accept_exception(); break;
        case RtuAnswerCheck::Step::done: return check.result();
        }
    }
    return partial_answer;
}

// Waits up to the line's time-out for the answer, hands over what came (even when it is
// wrong) and checks it.
int sim_receive(int h_line, const std::string& channel, Transaction& tx, int timeout_ms) {
    std::uint8_t area[sim::share_size / 2];
    int length = 0;
    const std::uint32_t start = now_ms();
    // Each wait takes only what is left of the time-out, so a wait that wakes early does
    // not stretch it.
    const auto left = [&] { return std::max(timeout_ms - static_cast<int>(now_ms() - start), 0) + 1; };
    while (sim::poll_answer(channel, area, sizeof area, &length, left()) != 1) {
        if (now_ms() - start > static_cast<std::uint32_t>(timeout_ms)) return timed_out;
        sched_yield();
    }
    length = std::min<int>(length, sizeof area);
    log_bytes(h_line, 'R', area, length);
    if (length > 0) {
        tx.out_length = std::min(length, tx.answer_size);
        std::copy(area, area + tx.out_length, tx.answer);
    }
    return check_answer(area, length, tx);
}

// A failed hand-over (no simulator: -6) is retried like a failed TCP send.
int sim_transact(int h_line, int /*line*/, Transaction& tx) {
    SharedFieldTable* t = process()->shared;
    if (t->os_handle[h_line] < 0) return not_open;
    std::uint8_t frame[max_rtu_request];
    const int length = build_rtu_request(tx.request, frame, sizeof frame);
    if (length == 0) return invalid_parameter;
    tx.out_length = 0;
    const std::string channel = sim::channel_for_slave(tx.request.slave);
    for (int retry = 0;; ++retry) {
        log_bytes(h_line, 'S', frame, length);
        int rc = sim::post_request(channel, frame, length | 0x8000, retry > 0);
        if (rc == ok) rc = sim_receive(h_line, channel, tx, t->timeout_ms[h_line]);
        if (rc == ok || retry >= t->retries[h_line]) return rc;
        sched_yield();
    }
}

} // namespace

const Transport simulation_transport{"simulation", 150, sim_open, sim_close, sim_transact};

} // namespace zm::fieldbus
