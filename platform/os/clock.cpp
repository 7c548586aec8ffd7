/*
 * Keeps the process clock in one atomic pointer that starts at the steady clock. Both clocks check
 * for input through one poll helper. The steady clock blocks there; the manual one only peeks,
 * then advances its tick.
 */
#include "platform/os/clock.h"

#include <chrono>
#include <poll.h>
#include <thread>

namespace zm::platform {
namespace {

SteadyClock& steady() {
    static SteadyClock clock;
    return clock;
}

std::atomic<Clock*>& current() {
    static std::atomic<Clock*> clock{&steady()};
    return clock;
}

} // namespace

std::uint32_t SteadyClock::tick_ms() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SteadyClock::sleep_ms(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

bool input_within(int fd, int ms) {
    pollfd pfd{fd, POLLIN, 0};
    // A hang-up or error without POLLIN ends the poll but counts as no input.
    return poll(&pfd, 1, ms) > 0 && (pfd.revents & POLLIN) != 0;
}

} // namespace

bool SteadyClock::wait_input(int fd, std::uint32_t ms) {
    // Capped because 0x80000000 would become a negative int, which poll takes as no time-out.
    return input_within(fd, static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms));
}

bool ManualClock::wait_input(int fd, std::uint32_t ms) {
    if (input_within(fd, 0)) return true;
    advance(ms);
    return false;
}

Clock& current_clock() {
    return *current().load();
}

Clock* set_current_clock(Clock* clock) {
    // Null is swapped for the steady clock, so current_clock can always dereference.
    return current().exchange(clock != nullptr ? clock : &steady());
}

} // namespace zm::platform
