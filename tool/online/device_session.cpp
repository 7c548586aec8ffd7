/*
 * Keeps one line to a device open and sends telegrams through it, repeating a telegram at most
 * once when the driver's result allows it. A send opens the session if it is closed, writes the
 * address in use into the text and passes it to exchange_with_retry, which records the telegram
 * and its result. That address is settled on opening, because the cable check can replace the set
 * one by 0. error_text works from this recorded state, so a refusal has to be put into words
 * before the next telegram overwrites it.
 */
#include "tool/online/device_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/ui/strings.h"
#include "tool/model/comm_errors.h"
#include "platform/os/scan_c.h"

namespace zm::online {

namespace {

constexpr std::int16_t kDataBits = 7;
constexpr std::int16_t kOpenTimeoutMs = 1000;
// The single-device adapter runs at this speed only.
constexpr int kAdapterBaud = 9600;

constexpr std::int16_t kLineNotOpen = -6;
constexpr std::int16_t kBadLine = -2;
constexpr std::int16_t kServiceError = 104;
constexpr std::int16_t kRefused = -105;

// Turns a code such as 26 into the format "26=%d" and reads the number behind it; a driver result
// other than 0 or an answer of another form gives false. The buffer has room for codes of up to
// four characters.
bool read_word(const Reply& r, const char* code, int* out) {
    char format[8];
    std::snprintf(format, sizeof format, "%s=%%d", code);
    return r.rc == 0 && platform::scan_c(r.text.c_str(), format, out) == 1;
}

} // namespace

void DeviceSession::set_link_parameters(int line, int baud, int address, std::string ip) {
    // The cable check belongs to the line it was made on: kept across a change of line, its
    // address 0 would reach every device on a bus.
    if (line != line_) cable_check_ = 1;
    line_ = line;
    baud_ = baud;
    address_ = address;
    ip_ = std::move(ip);
    if (open_) {
        close();
        open(retries_);
    }
}

std::int16_t DeviceSession::open(int retries) {
    // The retry count is part of the line's settings, so a new count needs a fresh opening. send
    // and word ask for 1: a session opened with another count is closed and opened again at the
    // next telegram.
    if (retries != retries_) {
        retries_ = retries;
        close();
    }
    if (open_) return 0;
    address_in_use_ = address_;
    const auto driver_retries = static_cast<std::int16_t>(line_ == kSimulatorLine ? 1 : retries_);
    LineSettings settings{static_cast<std::int16_t>(line_), static_cast<std::int16_t>(baud_), kDataBits,
                          driver_retries, kOpenTimeoutMs};
    link_.set_device(address_in_use_, ip_);
    last_result_ = link_.open(settings);
    // Only a successful opening of a line below 9 sets the check anew, and Modbus then counts as 1
    // without asking the driver.
    if (last_result_ == 0 && line_ < kSimulatorLine) cable_check_ = modbus_ ? 1 : link_.check_line(settings.line);
    // 0 stands for the single-device adapter: telegrams carry address 0, and a line set to 19200,
    // say, is closed and opened again at 9600. baud_ keeps the set speed.
    if (cable_check_ == 0) {
        address_in_use_ = 0;
        if (baud_ != kAdapterBaud) {
            link_.close();
            settings.baud = kAdapterBaud;
            last_result_ = link_.open(settings);
        }
    }
    if (last_result_ != 0) {
        link_.close();
        return last_result_;
    }
    open_ = true;
    return 0;
}

std::int16_t DeviceSession::close() {
    if (!open_) return 0;
    last_result_ = link_.close();
    open_ = false;
    if (line_ == kEthernetLine) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return last_result_;
}

std::int16_t DeviceSession::reopen() {
    close();
    return open(retries_);
}

Reply DeviceSession::exchange_with_retry(const std::string& telegram, bool retry_simulator, bool retry_reopen) {
    last_telegram_ = telegram;
    Reply r = link_.exchange(telegram);
    if (r.rc == kLineNotOpen && line_ == kSimulatorLine) {
        if (retry_simulator) r = link_.exchange(telegram);
    } else if ((r.rc == kServiceError || r.rc == kBadLine) && retry_reopen && reopen() == 0) {
        // Reached only after reopen gave 0; if reopening fails, the first answer stands and its
        // result is the one recorded.
        r = link_.exchange(telegram);
    }
    last_result_ = r.rc;
    return r;
}

Reply DeviceSession::send(const Telegram& telegram) {
    if (!telegram.ok()) {
        refused_ = telegram;
        return Reply{kTelegramTooLong, telegram.error(platform::english)};
    }
    if (const std::int16_t rc = open(1); rc != 0) return Reply{rc, {}};
    return exchange_with_retry(addressed(telegram.text(), address_in_use_), true, true);
}

Reply DeviceSession::word(std::string_view text, bool retries) {
    if (const std::int16_t rc = open(1); rc != 0) return Reply{rc, {}};
    return exchange_with_retry(addressed(text, address_in_use_), retries, retries);
}

std::int16_t DeviceSession::send_traced(std::ostream* trace, const Telegram& telegram, bool send) {
    if (trace) *trace << masked(telegram.text()) << '\n';
    if (!telegram.ok()) {
        refused_ = telegram;
        if (trace) *trace << "Error " << telegram.overflow() << '\n';
        last_comm_error_ = kTelegramTooLong;
        return kTelegramTooLong;
    }
    if (!send) return 0;
    const std::int16_t rc = this->send(telegram).rc;
    if (trace) *trace << ";ZLK_send return= " << rc << '\n';
    // A success does not clear the last failure, so it can still be asked for after later
    // telegrams went through.
    if (rc != 0) last_comm_error_ = rc;
    return rc;
}

AnswerValues DeviceSession::read_values(const Telegram& telegram, std::ostream* trace) {
    const std::string& text = telegram.text();
    // "00B2,5,80=1,0,2" is cut to "00B2,5,80". Without "=" find gives npos, and the minimum limits
    // the text to 20 characters.
    const Reply r = send(std::string_view(text).substr(0, std::min<std::size_t>(text.find('='), 20)));
    if (trace) *trace << ">>" << r.text << '\n';
    if (r.rc != 0) {
        AnswerValues failed;
        failed.result = -2;
        return failed;
    }
    return parse_answer_ints(r.text);
}

int DeviceSession::query_device_state() {
    identity_ = DeviceIdentity{-3, -99, -1, 9999, 0};
    const Reply r = word("xx26,0,1", true);
    int version = 0;
    if (!read_word(r, "26", &version)) {
        // An answer that came but says no version is no driver result: its text is told.
        identity_.query_result = r.rc != 0 ? r.rc : kUnreadableAnswer;
        unreadable_ = r.text;
        return identity_.login_state;
    }
    identity_.version = version;
    identity_.version_sign = version > 0 ? 0 : version < 0 ? 1 : -1;
    if (version != 0) {
        int code = 0;
        const Reply h = word("xx28,0,1", false);
        if (read_word(h, "28", &code)) identity_.hardware_code = code;
        const int hw = identity_.hardware_code;
        if (version > 0 && hw < 6000) identity_.version = version + 20;
        // Version 12 with hardware code 5000 becomes 32, and -3 with 1200 becomes 33. An unread
        // code stays 9999, which leaves a positive version alone but maps a negative one, as its
        // hundreds digit is 9.
        if (version < 0 && (hw < 1400 || hw % 1000 / 100 == 9)) identity_.version = 30 - version;
        int state = 0;
        const Reply s = word("xx23,0,4", false);
        identity_.login_state = read_word(s, "23", &state) ? state : -2;
        identity_.query_result = s.rc;
    } else {
        identity_.login_state = 0;
        identity_.query_result = r.rc;
    }
    return identity_.login_state;
}

std::string DeviceSession::query_status_word(int index) {
    static const char* const telegrams[] = {"0021,0,2", "0022,0,2", "0023,0,2"};
    if (index < 0 || index > 2) return {};
    if (const std::int16_t rc = open(1); rc != 0) return "open error>" + std::to_string(rc) + " ";
    // Goes straight to the link, so last_telegram_ and last_result_ still belong to the refused
    // telegram the status is asked for.
    const Reply r = link_.exchange(addressed(telegrams[index], address_in_use_));
    if (r.rc != 0) return "return error:" + std::to_string(r.rc) + "<";
    return r.text;
}

std::string DeviceSession::error_text(int language, std::int16_t result) {
    if (result == kTelegramTooLong) return refused_.error(language);
    if (result == kUnreadableAnswer) {
        // The answer as it came, cut to what a box line holds.
        return platform::format_string(language, 4953, unreadable_.substr(0, 80).c_str());
    }
    model::CommErrorContext context;
    context.line = line_;
    context.baud = baud_;
    context.address = address_;
    context.ip = ip_;
    context.adapter = cable_check_ == 0;
    context.modbus = modbus_;
    // The bridge's own results name the telegram it could not carry.
    const bool bridge_own = modbus_ && result <= model::kBridgeWriteUnmapped && result >= model::kBridgeRecordTooLong;
    if (result == kRefused || bridge_own) {
        // The telegram as the text names it (behind "ZM"), read before the status words
        // are asked for: they are telegrams too.
        context.last_telegram = masked(last_telegram_).substr(std::min<std::size_t>(2, last_telegram_.size()));
    }
    if (result == kRefused) {
        // Asking opens a closed session and leaves it open.
        context.status_text[0] = query_status_word(0);
        context.status_text[1] = query_status_word(1);
    }
    return model::format_comm_error(language, result, context);
}

} // namespace zm::online
