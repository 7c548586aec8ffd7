/*
 * Builds fixed-form time texts by integer division, waits on the process clock in one-millisecond
 * rounds, and maps Windows version numbers to names. The text functions end in format and hand the
 * result back through an out string. The two wait loops share g_pump, which they call through peek
 * each round, so a pump must be set before a wait if messages are to be looked at meanwhile.
 */
#include "paramdialog/time_helpers.h"

#include <cstdio>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/numbers.h"

namespace zm::paramdialog {

namespace {

MessagePump g_pump = nullptr;

constexpr const char kMonths[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

// snprintf reports the length the full text would have had, so the count is held to the 95
// characters the buffer can carry; an error or empty result gives an empty string.
std::string format(const char* f, auto... args) {
    char buffer[96];
    const int n = platform::snprintf_c(buffer, sizeof buffer, f, args...);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1))) : std::string();
}

void peek(bool dispatch) {
    if (g_pump != nullptr) g_pump(dispatch);
}

} // namespace

void FormatDuration(double milliseconds, std::string& out) {
    // Everything below is cut from this one rounded integer, so a carry reaches every field:
    // 3723004.5 ms is 3723004500 us and gives "01:02:03,004.500".
    const auto us = static_cast<std::int64_t>(milliseconds * 1000 + 0.5);
    out = format("%02lld:%02lld:%02lld,%03lld.%03lld", static_cast<long long>(us / 3600000000LL),
                 static_cast<long long>(us / 60000000 % 60), static_cast<long long>(us / 1000000 % 60),
                 static_cast<long long>(us / 1000 % 1000), static_cast<long long>(us % 1000));
}

void FormatTicks(std::string& out, std::int64_t ticks, int tick_ms, int decimals) {
    const std::int64_t ms = ticks * tick_ms;
    const auto h = static_cast<long long>(ms / 3600000), m = static_cast<long long>(ms / 60000 % 60),
               s = static_cast<long long>(ms / 1000 % 60);
    const std::int64_t per_second = tick_ms > 0 ? 1000 / tick_ms : 0;
    // The fraction comes from the ticks within the second: 12345 ticks of 10 ms leave 45, so 450
    // ms. Its digits are cut, not rounded. A tick above 1000 ms leaves per_second at 0, and the
    // test then avoids a modulo by zero.
    const auto fraction = static_cast<long long>(per_second > 0 ? ticks % per_second * tick_ms : 0);
    switch (decimals) {
    case 1: out = format("%02lld:%02lld:%02lld.%01lld", h, m, s, fraction / 100); break;
    case 2: out = format("%02lld:%02lld:%02lld.%02lld", h, m, s, fraction / 10); break;
    case 3: out = format("%02lld:%02lld:%02lld.%03lld", h, m, s, fraction); break;
    default: out = format("%02lld:%02lld:%02lld", h, m, s); break;
    }
}

void FormatVmsTime(std::string& out, std::time_t time) {
    if (time == 0) time = std::time(nullptr);
    std::tm tm{};
    localtime_r(&time, &tm);
    // The day as the standard text form has it: two wide, a blank below 10.
    out = format("%2d-%.3s-%04d %02d:%02d:%02d", tm.tm_mday, kMonths + 3 * tm.tm_mon, tm.tm_year + 1900, tm.tm_hour,
                 tm.tm_min, tm.tm_sec);
}

void FormatVmsDate(std::time_t time, std::string& out) {
    // Unlike FormatVmsTime, 0 is not replaced by the present here; it prints as the epoch in local
    // time.
    if (time < 0) {
        out = "1-JAN-1970 00:00:00";
        return;
    }
    std::tm tm{};
    localtime_r(&time, &tm);
    out = format("%d-%.3s-%d %02d:%02d:%02d", tm.tm_mday, kMonths + 3 * tm.tm_mon, tm.tm_year + 1900, tm.tm_hour,
                 tm.tm_min, tm.tm_sec);
}

bool IsDaylightSaving() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_isdst is negative when the state is unknown, which counts as no.
    return tm.tm_isdst > 0;
}

void SetMessagePump(MessagePump pump) { g_pump = pump; }

std::uint32_t WaitTicks(std::uint32_t ms, bool pump) {
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t deadline = clock.tick_ms() + ms;
    while (!platform::deadline_reached(clock.tick_ms(), deadline)) {
        peek(pump);
        clock.sleep_ms(1);
    }
    // The requested span, not the time that really went by.
    return ms;
}

int WaitThread(CWorkerThread& worker, std::uint32_t ms) {
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t deadline = clock.tick_ms() + ms;
    // The end is tested before the deadline, so a worker that is already done answers 1 even for a
    // wait of 0 ms.
    while (!worker.finished()) {
        if (platform::deadline_reached(clock.tick_ms(), deadline)) {
            // A cooperative stop in place of killing the thread: it has ended when we answer.
            worker.thread().request_stop();
            if (worker.thread().joinable()) worker.thread().join();
            return 0;
        }
        peek(false);
        clock.sleep_ms(1);
    }
    // The done flag is set just before the thread function returns, so the join waits out that
    // remainder. The joinable test allows a second wait on the same worker, since joining twice
    // would throw.
    if (worker.thread().joinable()) worker.thread().join();
    return 1;
}

int WaitWorkerThread(CWorkerThread* worker, std::uint32_t ms) { return worker != nullptr ? WaitThread(*worker, ms) : 0; }

int WindowsVersionName(int platform, int major, int minor, std::string& out) {
    const char* name = nullptr;
    if (platform == 0) name = "WIN32s";
    else if (platform == 1) name = minor == 0 ? "Windows 95" : minor == 90 ? "Windows ME" : "Windows 98";
    else if (platform == 2 && major == 4) name = "Windows NT";
    else if (platform == 2 && major == 5 && minor == 0) name = "Windows 2000";
    else if (platform == 2 && major == 5 && minor == 1) name = "Windows XP";
    out = name != nullptr ? name : "Windows ???";
    return name != nullptr ? 1 : 0;
}

int GetWindowsVersionText(std::string& out) { return WindowsVersionName(-1, 0, 0, out); }

} // namespace zm::paramdialog
