/*
 * Turns a telegram text into an exchange with the device and hands back the answer text. Opening
 * the line settles the address and rate that requests use; when it fails, its code stays in
 * last_result_ and is what later requests get. With Modbus set, the telegram is parsed, looked up
 * as a register, exchanged as big-endian bytes and put back into text. Open, request and close
 * pick their driver from modbus_, so the protocol must be set while the line is closed.
 */
#include "trend/core/device_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "zlink32.h"
#include "zport32.h"

namespace zm::trend {

using platform::format_c;
using platform::scan_c;

namespace {

constexpr int kTimeoutMs = 1000;
constexpr std::int16_t kNoSlot = 104;
constexpr int kFloatBase = 0x8000;
constexpr float kLargestValue = 9999999.0f;

// A run of consecutive codes: first_code + n with this parameter is register first_register + n,
// for n below count. The parameter tells equal codes apart: 0x21 is register 5 with parameter 0
// but 32 with parameter 1.
struct DeviceRow {
    int first_register, first_code, count, parameter;
};
// Device words by register; the rows between them have no meaning.
constexpr DeviceRow kDeviceRows[] = {
    {1, 0x01, 2, 0},   {5, 0x21, 8, 0},  {16, 0x21, 2, 3},  {20, 0x21, 3, 4},  {32, 0x21, 8, 1},
    {40, 0x21, 4, 6},  {44, 0x29, 1, 6}, {46, 0x21, 1, 5},  {48, 0x41, 8, 25}, {64, 0x71, 9, 35},
};

float get_float(const std::uint8_t* p) {
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                               static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void put_float(std::uint8_t* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

// The character a digital byte travels as: its integer part + 64.
char state_char(float v) { return static_cast<char>(static_cast<int>(std::clamp(v, 0.0f, 63.0f)) + 64); }

} // namespace

int bound_address(int address, bool modbus) {
    return std::clamp(address, 0, modbus ? kModbusMaxAddress : kIsoMaxAddress);
}

int device_register(int code, int parameter) {
    for (const DeviceRow& r : kDeviceRows) {
        if (parameter == r.parameter && code >= r.first_code && code < r.first_code + r.count) {
            return r.first_register + code - r.first_code;
        }
    }
    return 0;
}

// Both code ranges name the same nine values: in block 3, code 1 gives 27 + 1 + 70 = 98 and code
// 0x31 gives 27 + 49 + 22 = 98. Code 0, the whole block, starts where code 1 does.
int block_value_index(int code, int block, int parameter) {
    if (block < 1 || block > 20 || parameter != 0) return -1;
    if (code >= 0 && code <= 9) return 9 * block + std::max(code, 1) + 70;
    if (code >= 0x31 && code <= 0x39) return 9 * block + code + 22;
    return -1;
}

std::int16_t trend_map_port_error(std::int32_t code, bool write) {
    switch (code) {
    case 8194: return kBusy;
    case 8200: return kTimeOut;
    case 8211: return write ? -105 : kUnreadable;
    case 8212: return -102;
    default: break;
    }
    // The codes named in the switch lie inside this range (8194 is 0x2002), so the switch must
    // come first, or busy and time-out would turn into kNoBlockRegister.
    if (code >= 0x2000 && code <= 0x201F) return kNoBlockRegister;
    return static_cast<std::int16_t>(code);
}

void DeviceAccess::trend_set_link_params(int line, int baud, int address) {
    line_ = line;
    baud_ = baud;
    address_ = address;
    if (open_) {
        trend_link_close();
        trend_link_open(2);
    }
}

std::int16_t DeviceAccess::trend_device_open(int retries, int baud) {
    if (!modbus_) {
        std::int16_t h = 0;
        const std::int16_t rc = dll_vexo_open(static_cast<std::int16_t>(line_), static_cast<std::int16_t>(baud), 7,
                                              static_cast<std::int16_t>(retries), kTimeoutMs, &h);
        handle_ = rc == 0 ? h : 0;
        return rc;
    }
    return trend_modbus_open(retries, baud);
}

std::int16_t DeviceAccess::trend_modbus_open(int retries, int baud) {
    port_retries_ = retries;
    if (port_ != 0) return 0;
    const int line = line_ == kSimulationLine ? kModbusSimulationLine : line_;
    port_ = ZptOpenPort(line, baud, 2, 8, 1, retries, kTimeoutMs);
    return port_ != 0 ? 0 : kNoPort;
}

int DeviceAccess::trend_device_check_cable() const {
    // Only a COM port has an interface cable; the simulation answers by address.
    return modbus_ || line_ < 0 || line_ > 7 ? 1 : dll_check_txlcon(static_cast<std::int16_t>(line_));
}

std::int16_t DeviceAccess::trend_device_close() {
    if (!modbus_) {
        const std::int16_t rc = dll_vexo_close(handle_);
        handle_ = 0;
        return rc;
    }
    if (port_ == 0) return 0;
    // The driver frees the port whatever its close answers; a port number kept after a
    // failed close would name nothing and keep the next open from opening.
    const std::int32_t rc = ZptClosePort(port_);
    port_ = 0;
    return trend_map_port_error(rc, false);
}

std::int16_t DeviceAccess::trend_link_open(int retries) {
    retries_ = retries;
    if (open_) return last_result_;
    telegram_address_ = address_;
    last_result_ = trend_device_open(retries, baud_);
    if (last_result_ != 0) {
        handle_ = 0;
        return last_result_;
    }
    cable_ = trend_device_check_cable();
    if (cable_ == 0) {
        // A single device on the adapter: it answers address 0 at 9600 baud.
        telegram_address_ = 0;
        // baud_ and address_ keep the configured settings: with 19200 and address 5, the line is
        // opened at 19200, the looped cable is found, and it is opened again at 9600 with telegram
        // address 0. If that second open fails, open_ stays false.
        if (baud_ != 9600) {
            trend_device_close();
            last_result_ = trend_device_open(retries, 9600);
            if (last_result_ != 0) return last_result_;
        }
    }
    open_ = true;
    return 0;
}

void DeviceAccess::trend_link_close() {
    if (!open_) return;
    trend_device_close();
    open_ = false;
}

std::int16_t DeviceAccess::trend_device_request(const std::string& text, std::string* answer) {
    if (modbus_) {
        char buffer[kAnswerLimit + 1] = {};
        int length = 0;
        const std::int16_t rc = trend_modbus_text_request(telegram_address_, text, buffer, kAnswerLimit, &length);
        answer->assign(buffer, static_cast<std::size_t>(std::max(length, 0)));
        return rc;
    }
    std::string telegram = text;
    // The two digits after "ZM" are overwritten, so callers can leave them 00: address 7 makes
    // "ZM0700,3,0" of "ZM0000,3,0". The remainder keeps the field two digits wide.
    if (telegram.size() >= 4 && telegram.compare(0, 2, "ZM") == 0) {
        telegram.replace(2, 2, format_c("%02d", telegram_address_ % 100));
    }
    char buffer[kAnswerLimit + 1] = {};
    std::int16_t length = 0;
    const std::int16_t rc = dll_ali_dir(handle_, kAnswerLimit, buffer, telegram.c_str(), &length);
    answer->assign(buffer, static_cast<std::size_t>(std::clamp<int>(length, 0, kAnswerLimit)));
    return rc;
}

std::int16_t DeviceAccess::trend_link_request(const std::string& text, std::string* answer) {
    answer->clear();
    if (!open_) return last_result_;
    std::int16_t rc = trend_device_request(text, answer);
    if (rc == kNoSlot) {
        trend_link_close();
        // If opening again fails, this request still reports kNoSlot and the line stays closed;
        // later requests then get the code of that open.
        if (trend_link_open(retries_) == 0) rc = trend_device_request(text, answer);
    }
    return rc;
}

std::int16_t DeviceAccess::trend_modbus_text_request(int slave, const std::string& text, char* answer, int limit, int* length) {
    *length = 0;
    if (port_ == 0 && trend_device_open(port_retries_, baud_) != 0) return kNoPort;
    if (busy_) return kBusy;
    if (text.size() < 4 || text.compare(0, 2, "ZM") != 0) return kBadTelegram;
    // After "ZM" and the two address digits: code (hexadecimal), block, parameter.
    unsigned code = 0;
    int block = 0, parameter = 0;
    if (scan_c(text.c_str() + 4, "%x,%d,%d", &code, &block, &parameter) != 3) return kBadTelegram;
    // Block 0 holds 16-bit words and blocks 1 to 20 hold floats, so at most one of word and value
    // is usable. "ZM0000,3,0" gives word 0 and value 98, read from register 0x8000 + 196.
    const int word = block == 0 ? device_register(static_cast<int>(code), parameter) : 0;
    const int value = block == 0 ? -1 : block_value_index(static_cast<int>(code), block, parameter);
    const std::size_t eq = text.find('=');

    // Clears the flag on every return below, so an early error exit cannot leave the link
    // answering kBusy for good.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(busy_);

    std::string out;
    if (eq != std::string::npos) {
        if (word == 0 && value < 0) return kNoRegister;
        std::uint8_t data[4];
        std::int32_t rc;
        if (word != 0) {
            int v = 0;
            if (scan_c(text.c_str() + eq, "=%d", &v) != 1) return kBadValue;
            // The low 16 bits go out high byte first: 300 as 01 2C, -2 as FF FE, which the int16_t
            // cast in the read branch turns back into -2.
            data[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
            data[1] = static_cast<std::uint8_t>(v);
            rc = ZptWrite(port_, slave, word, 1, data);
        } else {
            float f = 0;
            if (scan_c(text.c_str() + eq, "=%f", &f) != 1) return kBadValue;
            put_float(data, f);
            rc = ZptWrite(port_, slave, kFloatBase + 2 * value, 2, data);
        }
        if (rc != 0) return trend_map_port_error(rc, true);
        if (limit < 2) return kAnswerTooLong;
        answer[0] = 6;
        answer[1] = 0;
        return 0;
    }
    // No row of kDeviceRows has parameter 2, so these codes get a fixed answer without a read;
    // without this branch they would end as kNoBlockRegister.
    if (block == 0 && parameter == 2 && code >= 0x21 && code <= 0x23) {
        out = format_c("%x=??", code);
    } else if (word != 0) {
        std::uint8_t data[2];
        const std::int32_t rc = ZptRead(port_, slave, word, 1, data);
        if (rc != 0) return trend_map_port_error(rc, false);
        out = format_c("%X=%d", code, static_cast<int>(static_cast<std::int16_t>(data[0] << 8 | data[1])));
    } else {
        if (value < 0) return kNoBlockRegister;
        std::uint8_t data[36];
        const std::int32_t rc = ZptRead(port_, slave, kFloatBase + 2 * value, 18, data);
        if (rc != 0) return trend_map_port_error(rc, false);
        float v[9];
        // The argument order matters: std::min returns its first argument when the comparison
        // fails, so a NaN stays a NaN and reaches the test below. Swapped, it would become
        // kLargestValue and pass for a real reading.
        for (int i = 0; i < 9; ++i) v[i] = std::min(get_float(data + 4 * i), kLargestValue);
        if (code != 0) {
            out = format_c("%X=%.3f", code, static_cast<double>(v[0]));
        } else if (std::isnan(v[0]) || std::isnan(v[1])) {
            // The digital bytes travel as characters: a value that is no number has none.
            return kUnreadable;
        } else {
            // The first two values become one character each: 5.0 gives 'E' (69) and 2.0 gives 'B'
            // (66). Field order and separators must match the scan pattern in parse_l1read.
            out = format_c("01=%c,02=%c,03=%.3f,04=%.3f,05=%.3f,06=%.3f,07=%.3f,08=%.3f,09=%.3f", state_char(v[0]),
                           state_char(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]),
                           static_cast<double>(v[4]), static_cast<double>(v[5]), static_cast<double>(v[6]),
                           static_cast<double>(v[7]), static_cast<double>(v[8]));
        }
    }
    // Values are capped above but not below, and a huge negative one prints with up to 39 digits,
    // so a block answer can outgrow the limit.
    if (static_cast<int>(out.size()) > limit) return kAnswerTooLong;
    std::memcpy(answer, out.data(), out.size());
    // An answer that fills the limit exactly gets no terminator, so the caller must go by length.
    if (static_cast<int>(out.size()) < limit) answer[out.size()] = 0;
    *length = static_cast<int>(out.size());
    return 0;
}

} // namespace zm::trend
