#pragma once
// The framework's time helpers: a high-resolution timer, duration, tick and VMS-style date
// texts, short waits on the process clock and waits for a worker thread, and the name of
// the running Windows. No Qt: a waiting UI thread's messages go through a pump hook.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace zm::paramdialog {

class CPerfTimer {
public:
    CPerfTimer() { Start(); }
    virtual ~CPerfTimer() = default;
    void Start() { start_ = std::chrono::steady_clock::now(); }
    // Seconds since Start.
    double Elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

// "%02d:%02d:%02d,%03d.%03d": hours (not wrapped), minutes, seconds, milliseconds and
// microseconds of the milliseconds rounded to whole microseconds.
void FormatDuration(double milliseconds, std::string& out);
// ticks x tick_ms as "hh:mm:ss" (hours not wrapped) with 1 to 3 digits of the fraction
// for decimals 1 to 3; other decimals give none.
void FormatTicks(std::string& out, std::int64_t ticks, int tick_ms, int decimals);
// " 2-JAN-2026 03:04:05" of the local time (now for 0); days below 10 with a blank.
void FormatVmsTime(std::string& out, std::time_t time);
// "2-JAN-2026 03:04:05" of the local time; a negative time gives "1-JAN-1970 00:00:00".
void FormatVmsDate(std::time_t time, std::string& out);
bool IsDaylightSaving();

// What a waiting UI thread does with its messages each round: dispatch one (true) or only
// look (false). The Qt side installs one; none, the wait only waits.
using MessagePump = void (*)(bool dispatch);
void SetMessagePump(MessagePump pump);
// Waits on the process clock until `ms` have passed, pumping each round; answers ms.
std::uint32_t WaitTicks(std::uint32_t ms, bool pump);

// A worker that can be waited for: its body gets a stop token and ends when asked.
class CWorkerThread {
public:
    explicit CWorkerThread(std::function<void(std::stop_token)> body)
        : thread_([this, body = std::move(body)](std::stop_token stop) {
              body(stop);
              done_.store(true);
          }) {}
    bool finished() const { return done_.load(); }
    std::jthread& thread() { return thread_; }

private:
    std::atomic<bool> done_{false};
    std::jthread thread_;
};

// Looks every millisecond (peeking at messages between) whether the worker ended: 1 when
// it did within `ms`. Otherwise it is told to stop and joined, and the answer is 0; it has
// ended either way.
int WaitThread(CWorkerThread& worker, std::uint32_t ms);
// The same for a worker that may be none (0 then).
int WaitWorkerThread(CWorkerThread* worker, std::uint32_t ms);

// The name of a Windows by its platform (0 Win32s, 1 Windows 9x, 2 NT) and version; 0 and
// "Windows ???" for any other.
int WindowsVersionName(int platform, int major, int minor, std::string& out);
// The running system's: never a Windows here, so 0 and "Windows ???".
int GetWindowsVersionText(std::string& out);

} // namespace zm::paramdialog
