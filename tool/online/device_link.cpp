#include "tool/online/device_link.h"

#include "include/zlink32.h"

namespace zm::online {

namespace {

// The longest answer the driver passes on is 259 bytes; it refuses longer ones itself.
constexpr std::int16_t kAnswerCapacity = 300;

// The driver's code for a line that answered nothing within its time-out.
constexpr std::int16_t kTimedOut = -7;

} // namespace

ZlinkDeviceLink::~ZlinkDeviceLink() { close(); }

std::int16_t ZlinkDeviceLink::open(const LineSettings& s) {
    close();
    std::int16_t h = -1;
    const std::int16_t rc = dll_vexo_open(s.line, s.baud, s.data_bits, s.retries, s.timeout_ms, &h);
    if (rc == 0) {
        h_line_ = h;
    }
    return rc;
}

std::int16_t ZlinkDeviceLink::close() {
    if (h_line_ < 0) {
        return 0;
    }
    const std::int16_t rc = dll_vexo_close(h_line_);
    h_line_ = -1;
    return rc;
}

Reply ZlinkDeviceLink::exchange(const std::string& telegram) {
    // A closed link passes its empty handle on: the driver answers kNoLine for it.
    char answer[kAnswerCapacity] = {};
    std::int16_t length = 0;
    Reply r;
    r.rc = dll_ali_dir(h_line_, kAnswerCapacity, answer, telegram.c_str(), &length);
    if (length > 0) {
        r.text.assign(answer, static_cast<std::size_t>(length < kAnswerCapacity ? length : kAnswerCapacity));
    }
    return r;
}

std::int16_t ZlinkDeviceLink::check_line(std::int16_t line) { return dll_check_txlcon(line); }

std::int16_t FakeDeviceLink::check_line(std::int16_t) { return cable_check_; }

std::int16_t FakeDeviceLink::open(const LineSettings& settings) {
    close();
    opened_.push_back(settings);
    if (open_result_ != 0) {
        return open_result_;
    }
    open_ = true;
    return 0;
}

std::int16_t FakeDeviceLink::close() {
    open_ = false;
    return 0;
}

Reply FakeDeviceLink::exchange(const std::string& telegram) {
    if (!open_) {
        return Reply{kNoLine, {}};
    }
    sent_.push_back(telegram);
    if (script_.empty()) {
        return Reply{kTimedOut, {}};
    }
    Reply r = std::move(script_.front());
    script_.pop_front();
    return r;
}

} // namespace zm::online
