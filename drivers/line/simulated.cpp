// The simulated lines (kinds 8 to 17: simulated ports COM9..COM18; kind 18: simulation
// by device address), which hand each frame to the device simulator program, and the
// demo line (kind 20), which answers reads itself from a recorded demo data file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sched.h>

#include "drivers/line/demo.h"
#include "drivers/line/driver.h"
#include "drivers/line/transport.h"
#include "platform/os/clock.h"
#include "platform/os/path_mapper.h"
#include "drivers/common/sim_channel.h"
#include "platform/os/numbers.h"

namespace zm::line {

namespace {

constexpr int demo_kind = 20, address_kind = 18;
constexpr int demo_request_room = 500, demo_request_too_long = -998;

bool is_simulated(int kind) { return kind >= 8 && kind <= address_kind; }

struct SimulatedState {
    std::array<std::string, 11> channel;         // of the last request, per kind 8..18
    std::array<std::uint32_t, 11> start_ms{};    // of the last request
    std::array<std::uint8_t, max_lines> open{};  // by h_line
    std::array<std::uint8_t, demo_request_room> demo_request{};
    int demo_request_length = 0;
    DemoPlayer demo;
};

SimulatedState& state() {
    static auto* s = new SimulatedState();
    return *s;
}

int sim_open(int h_line, int kind, int, int, int, int) {
    SimulatedState& s = state();
    if (is_simulated(kind)) {
        s.open[h_line] = 1;
        return ok;
    }
    if (kind != demo_kind) return bad_line;
    const std::string& windows_path = process()->demo_path;
    const auto path = platform::map_windows_path(windows_path);
    const int rc = s.demo.open(path ? path->string() : windows_path);
    if (rc == ok) s.open[h_line] = 1;
    return rc;
}

int sim_close(int h_line, int kind) {
    SimulatedState& s = state();
    s.open[h_line] = 0;
    if (kind == demo_kind) s.demo.close();
    // The simulator's objects stay mapped only while a line of this process is open.
    if (std::find(s.open.begin(), s.open.end(), 1) == s.open.end()) sim::let_channels_go();
    return ok;
}

int sim_send(int h_line, int kind, const std::uint8_t* bytes, int length, int timeout_ms, int) {
    SimulatedState& s = state();
    TransferRecord& tr = process()->shared->transfer[h_line];
    if (is_simulated(kind)) {
        s.start_ms[kind - 8] = platform::current_clock().tick_ms();
        // Port 19 serves by the request's address digits (after the EOT).
        std::string channel;
        if (kind == address_kind) {
            const int address = length >= 3 ? (bytes[1] - 48) * 10 + (bytes[2] - 48) : -1;
            if (address < 0 || address > 99) return not_open;
            channel = sim::channel_for_address(address);
        } else {
            channel = sim::channel_for_port(kind + 1);
        }
        log_bytes(h_line, 'T', bytes, length);
        // A frame sent again after an answer that did not come (or did not pass) is a retry.
        const bool repeat = process()->shared->parameters[h_line].attempts > 0;
        if (sim::post_request(channel, bytes, length, repeat) != 0) return not_open;
        s.channel[kind - 8] = channel;
        tr.answer_timeout_ms = static_cast<std::int16_t>(timeout_ms);
        sched_yield();
        return ok;
    }
    if (kind != demo_kind) return bad_line;
    if (length > demo_request_room) return demo_request_too_long;
    std::memcpy(s.demo_request.data(), bytes, static_cast<std::size_t>(length));
    s.demo_request_length = length;
    tr.answer_timeout_ms = static_cast<std::int16_t>(timeout_ms);
    sched_yield();
    return ok;
}

int sim_receive(int h_line, int kind, std::uint8_t* answer, int* length) {
    SimulatedState& s = state();
    *length = 0;
    if (kind == demo_kind) {
        const std::uint32_t now_s = platform::current_clock().tick_ms() / 1000;
        int rc = s.demo.advance(s.demo_request.data(), s.demo_request_length, now_s);
        if (rc == ok) rc = s.demo.answer(s.demo_request.data(), s.demo_request_length, now_s, answer, length);
        return rc;
    }
    if (!is_simulated(kind)) return bad_line;
    TransferRecord& tr = process()->shared->transfer[h_line];
    const int wait_ms = tr.answer_timeout_ms > 0 ? tr.answer_timeout_ms : 200;
    log_text(h_line, 'I', "SimWait timeOutVal=" + std::to_string(wait_ms) + " ms");
    const std::string& channel = s.channel[kind - 8];
    // Real time: each poll waits on the simulator's answer event itself.
    platform::SteadyClock steady;
    const std::uint32_t deadline = steady.tick_ms() + static_cast<std::uint32_t>(wait_ms);
    int n = 0;
    // Each wait takes only what is left, so one that wakes early does not stretch the time-out.
    while (sim::poll_answer(channel, answer, max_answer, &n,
                            static_cast<int>(platform::ms_left(steady.tick_ms(), deadline)) + 1) == 0) {
        if (platform::deadline_reached(steady.tick_ms(), deadline)) {
            log_text(h_line, 'U', "TimeOut>=" + std::to_string(wait_ms) + " ms");
            return timed_out;
        }
        sched_yield();
    }
    char took[48];
    platform::snprintf_c(took, sizeof took, "tsim=%.3f  ", (platform::current_clock().tick_ms() - s.start_ms[kind - 8]) / 1000.0);
    log_text(h_line, 'X', took);
    if (n > max_answer) {
        log_text(h_line, 'O', "");
        return answer_too_long;
    }
    *length = n;
    tr.answer_length = static_cast<std::int16_t>(n);
    log_bytes(h_line, 'R', answer, n);
    return ok;
}

constexpr Transport simulated_table{"simulated", sim_open, sim_close, sim_send, sim_receive};

} // namespace

const Transport& simulated_transport() { return simulated_table; }

} // namespace zm::line
