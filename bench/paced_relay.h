#pragma once
// A serial cable at a given baud rate between two ptys: the program under test opens the
// relay's own pty (`path()`), the device's side is a pty another program serves, and every
// byte goes across when the wire would have carried it (ten bits a character, each
// direction on its own, as a UART sends). Nothing waits on whole telegrams, so whatever the
// two ends do between bytes adds to the time. Counts the bytes each way.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/prctl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/support/pty_cable.h"

namespace zm::bench {

class PacedRelay {
public:
    PacedRelay(const std::string& device_pty, int baud)
        : char_time_(std::chrono::nanoseconds(10'000'000'000LL / baud)), cable_(device_pty) {
        if (!cable_.ok()) return;
        out_ = std::thread([this] { pump(cable_.master, cable_.device, to_device, program_turns, device_done_); });
        back_ = std::thread([this] { pump(cable_.device, cable_.master, to_program, device_turns, program_done_); });
    }
    ~PacedRelay() {
        stop_ = true;
        if (out_.joinable()) out_.join();
        if (back_.joinable()) back_.join();
    }
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    bool ok() const { return cable_.ok(); }
    const std::string& path() const { return cable_.path; }
    double char_seconds() const { return std::chrono::duration<double>(char_time_).count(); }
    std::atomic<std::uint64_t> to_device{0}, to_program{0};
    // Time from the last byte delivered to one end until the first byte of its reply came
    // back: what that end did between the two, in nanoseconds.
    std::atomic<std::int64_t> program_turns{0}, device_turns{0};
    // How much later than the wire the relay itself delivered the last byte of each burst,
    // in nanoseconds: its own wake-ups, which neither end caused. Bytes inside a burst catch
    // up on the wire's schedule, so only the last one's delay adds to the time.
    std::atomic<std::int64_t> relay_late{0};

private:
    using Clock = std::chrono::steady_clock;
    // Bytes from `from` to `to`; `delivered` is when this direction last delivered a byte,
    // `turns` adds up how long the sending end took to answer the other direction.
    void pump(int from, int to, std::atomic<std::uint64_t>& count, std::atomic<std::int64_t>& turns,
              std::atomic<std::int64_t>& delivered) {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // wake on the character, not 50 us after
        Clock::time_point free_at{};
        unsigned char buffer[512];
        while (!stop_) {
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const auto arrived = Clock::now();
            // The other direction's last delivery, if it came after this direction's last.
            std::atomic<std::int64_t>& other = &delivered == &device_done_ ? program_done_ : device_done_;
            const std::int64_t answered = other.exchange(0);
            if (answered != 0) turns += arrived.time_since_epoch().count() - answered;
            for (ssize_t i = 0; i < got; ++i) {
                // A byte leaves when the one before it has and takes a character time.
                free_at = std::max(free_at, arrived) + char_time_;
                std::this_thread::sleep_until(free_at);
                while (::write(to, buffer + i, 1) != 1 && !stop_) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                ++count;
            }
            const auto done = Clock::now();
            if (done > free_at) relay_late += (done - free_at).count();
            delivered = done.time_since_epoch().count();
        }
    }
    Clock::duration char_time_;
    zm::test::PtyCable cable_;
    std::atomic<std::int64_t> device_done_{0}, program_done_{0};
    std::atomic<bool> stop_{false};
    std::thread out_, back_;
};

} // namespace zm::bench
