#pragma once
// The tool's one connection to a device: which line, speed and address are used, whether the
// line is open, the cable check, the identity read from the device, and the sending of
// telegrams with the retry rules. Every online function opens the session, sends through it
// and closes it when it ends or before it shows a message.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "tool/online/device_link.h"
#include "tool/online/telegram.h"

namespace zm::online {

// Lines the session treats specially.
inline constexpr int kSimulatorLine = 9;
inline constexpr int kEthernetLine = 60;
// Results of a send that the session makes itself.
inline constexpr std::int16_t kTelegramTooLong = -109;
// The device answered the version query, but with nothing the tool can read as a version.
inline constexpr std::int16_t kUnreadableAnswer = -4100;

struct DeviceIdentity {
    int login_state = -2;       // -3 no answer, -2 not read, 0 no password, 1 logged in, 2 protected
    int version = -99;          // the device's operating version, -99 before an answer
    int version_sign = -1;      // 0 positive answer, 1 negative, -1 zero or failed
    int hardware_code = 9999;   // 9999 before an answer
    std::int16_t query_result = 0;
};

class DeviceSession {
public:
    explicit DeviceSession(DeviceLink& link) : link_(link) {}
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Stores the line's parameters; an open session is reopened with them at once.
    void set_link_parameters(int line, int baud, int address, std::string ip);

    // With Modbus the telegrams go over registers: no cable check, and the address (up to
    // 247) is taken whole from address_in_use(), not from the telegram's two places.
    void set_modbus(bool modbus) { modbus_ = modbus; }
    bool modbus() const { return modbus_; }

    // 0 or the driver's result; opening an open session asks nothing of the driver.
    std::int16_t open(int retries = 1);
    std::int16_t close();
    std::int16_t reopen();
    bool is_open() const { return open_; }

    int line() const { return line_; }
    int baud() const { return baud_; }
    int address() const { return address_; }
    const std::string& ip() const { return ip_; }
    // The address the telegrams carry: 0 behind the single-device adapter.
    int address_in_use() const { return address_in_use_; }
    std::int16_t cable_check_result() const { return cable_check_; }
    std::int16_t last_result() const { return last_result_; }
    const DeviceIdentity& identity() const { return identity_; }
    // The login state as a password telegram the device took has left it.
    void set_login_state(int state) { identity_.login_state = state; }

    // One telegram text (behind "ZM"): opens the session, writes the address, sends with
    // the retry rules. A refused telegram (too long) is never sent and answers
    // kTelegramTooLong with the reason in the text.
    Reply send(const Telegram& telegram);
    Reply send(std::string_view text) { return send(Telegram(std::string(text))); }

    // Sends and traces: the text, then ";ZLK_send return= %d". Passwords are masked in
    // the trace. send=false only traces.
    std::int16_t send_traced(std::ostream* trace, const Telegram& telegram, bool send = true);
    std::int16_t last_comm_error() const { return last_comm_error_; }

    // Sends the read form of a record telegram (its text up to "=") and parses the answer;
    // result -2 when the device did not answer. The answer goes to the trace behind ">>".
    AnswerValues read_values(const Telegram& telegram, std::ostream* trace = nullptr);

    // Reads version, hardware code and login state; answers the login state.
    int query_device_state();
    // The answer to the status telegram 21, 22 or 23 (",0,2"), for error texts.
    std::string query_status_word(int index);

    // The message for a result in the language; after -105 it names the refused telegram
    // (its password masked) and the device's status words.
    std::string error_text(int language, std::int16_t result);

private:
    Reply exchange_with_retry(const std::string& telegram, bool retry_simulator, bool retry_reopen);
    Reply word(std::string_view text, bool retries);

    DeviceLink& link_;
    int line_ = 0;
    int baud_ = 9600;
    int address_ = 0;
    std::string ip_ = "192.168.0.100";
    int retries_ = 1;
    bool open_ = false;
    bool modbus_ = false;
    int address_in_use_ = 0;
    std::int16_t cable_check_ = 1;
    std::int16_t last_result_ = 0;
    std::int16_t last_comm_error_ = 0;
    std::string last_telegram_;
    // The telegram refused before it was sent: the error text names it in the caller's language.
    Telegram refused_;
    // The version answer that could not be read, for its error text.
    std::string unreadable_;
    DeviceIdentity identity_;
};

} // namespace zm::online
