#pragma once
// The tool's link to a device: open a line, send a text telegram and take the answer, close
// the line. The online functions talk to this interface so that they can be tested against
// a scripted device; results are the line driver's codes unchanged (0 success, negative line
// errors, positive service errors, include/zlink32.h), so every caller turns them into texts
// one way.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zm::online {

struct LineSettings {
    std::int16_t line = 0; // 0..7 COM1..COM8, 18 the simulated line by address
    std::int16_t baud = 9600;
    std::int16_t data_bits = 8;
    std::int16_t retries = 0;
    std::int16_t timeout_ms = 1000;
};

struct Reply {
    std::int16_t rc = 0;
    std::string text;
};

// The code the line driver answers for a handle that names no open line.
inline constexpr std::int16_t kNoLine = 250;

class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // 0 or the driver's code; an open link is closed first.
    virtual std::int16_t open(const LineSettings& settings) = 0;
    // 0, or the driver's code; closing a closed link is 0.
    virtual std::int16_t close() = 0;
    virtual bool is_open() const = 0;
    // Sends one telegram ("ZM" + address + function code ...) and waits for the answer.
    virtual Reply exchange(const std::string& telegram) = 0;
    // The driver's cable check of a serial line: 0 when the line runs through the adapter
    // that reaches one device at address 0, otherwise the driver's answer.
    virtual std::int16_t check_line(std::int16_t line) = 0;
    // The device the next open is for: its whole address and the IP text of the Ethernet
    // line. The line driver takes both from the telegrams and its own settings.
    virtual void set_device(int /*address*/, const std::string& /*ip*/) {}
};

// The line driver libZLINK32.so.
class ZlinkDeviceLink final : public DeviceLink {
public:
    ZlinkDeviceLink() = default;
    ZlinkDeviceLink(const ZlinkDeviceLink&) = delete;
    ZlinkDeviceLink& operator=(const ZlinkDeviceLink&) = delete;
    ~ZlinkDeviceLink() override;

    std::int16_t open(const LineSettings& settings) override;
    std::int16_t close() override;
    bool is_open() const override { return h_line_ >= 0; }
    Reply exchange(const std::string& telegram) override;
    std::int16_t check_line(std::int16_t line) override;

private:
    std::int16_t h_line_ = -1;
};

// A scripted device for tests: answers the replies queued with answer() in order, and
// records every telegram sent. With nothing queued a telegram times out as on a silent line.
class FakeDeviceLink final : public DeviceLink {
public:
    std::int16_t open(const LineSettings& settings) override;
    std::int16_t close() override;
    bool is_open() const override { return open_; }
    Reply exchange(const std::string& telegram) override;
    std::int16_t check_line(std::int16_t line) override;

    void answer(std::int16_t rc, std::string text = {}) { script_.push_back(Reply{rc, std::move(text)}); }
    // The code the next open() answers (a missing port, a busy line ...).
    void fail_open(std::int16_t rc) { open_result_ = rc; }
    // What the cable check answers (1, no adapter, unless set).
    void cable_check(std::int16_t rc) { cable_check_ = rc; }

    const std::vector<std::string>& sent() const { return sent_; }
    const std::vector<LineSettings>& opened() const { return opened_; }
    std::size_t unanswered() const { return script_.size(); }

private:
    bool open_ = false;
    std::int16_t open_result_ = 0;
    std::int16_t cable_check_ = 1;
    std::deque<Reply> script_;
    std::vector<std::string> sent_;
    std::vector<LineSettings> opened_;
};

} // namespace zm::online
