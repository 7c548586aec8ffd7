#pragma once
// Milliseconds as the system counts them: a 32-bit tick that wraps after about 49.7 days,
// behind an interface so that time-outs and cycle timing run in tests without waiting.
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace zm::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t tick_ms() = 0;
    virtual void sleep_ms(std::uint32_t ms) = 0;
    // Waits at most `ms` for input on `fd`; true when there is some. Drivers wait for
    // their peers through this, so their time-outs run in tests without waiting.
    virtual bool wait_input(int fd, std::uint32_t ms) = 0;
};

// The monotonic clock: milliseconds since boot, truncated to 32 bits.
class SteadyClock final : public Clock {
public:
    std::uint32_t tick_ms() override;
    void sleep_ms(std::uint32_t ms) override;
    bool wait_input(int fd, std::uint32_t ms) override;
};

// Time that moves only when told to; sleeping moves it at once. Safe to use from several
// threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint32_t start_ms = 0) : now_(start_ms) {}
    std::uint32_t tick_ms() override { return now_.load(); }
    void sleep_ms(std::uint32_t ms) override { advance(ms); }
    // Input already there is seen at once; otherwise the whole wait passes.
    bool wait_input(int fd, std::uint32_t ms) override;
    void advance(std::uint32_t ms) { now_.fetch_add(ms); }
    void set(std::uint32_t ms) { now_.store(ms); }

private:
    std::atomic<std::uint32_t> now_;
};

// The clock the process uses: the steady clock unless a test set another.
Clock& current_clock();

// Sets the process clock (nullptr: back to the steady clock) and returns the previous one.
// The caller keeps `clock` alive while it is set.
Clock* set_current_clock(Clock* clock);

// Deadlines on the tick. The tick wraps, so a deadline is compared by signed difference:
// right across the wrap for any span below about 24 days.
constexpr bool deadline_reached(std::uint32_t now, std::uint32_t deadline) {
    return static_cast<std::int32_t>(now - deadline) >= 0;
}
// Strictly after the deadline: "more than n ms since start" is passed at start + n.
constexpr bool deadline_passed(std::uint32_t now, std::uint32_t deadline) {
    return static_cast<std::int32_t>(now - deadline) > 0;
}
// Milliseconds left until the deadline, 0 once it is reached.
constexpr std::uint32_t ms_left(std::uint32_t now, std::uint32_t deadline) {
    return deadline_reached(now, deadline) ? 0 : deadline - now;
}
// One wait towards a deadline: at most `slice` ms, and never past the deadline.
constexpr std::uint32_t wait_slice(std::uint32_t now, std::uint32_t deadline, std::uint32_t slice) {
    return std::min(ms_left(now, deadline), slice);
}

// Sets a clock for the life of a scope, for tests.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(set_current_clock(&clock)) {}
    ~ScopedClock() { set_current_clock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

} // namespace zm::platform
