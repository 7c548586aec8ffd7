#pragma once
// The trend program's access to the device: one line, through the line driver
// (libZLINK32.so, ISO 1745 text telegrams) or, with Modbus chosen, through the port
// wrapper (libZPORT32.so), where each telegram text is translated into register accesses
// here. Both carry the same telegram texts, so polling does not know the protocol.
#include <cstdint>
#include <string>

namespace zm::trend {

inline constexpr int kSimulationLine = 9;
// The port wrapper reaches the simulated device on its own line number.
inline constexpr int kModbusSimulationLine = 18;
inline constexpr int kAnswerLimit = 256;
inline constexpr int kIsoMaxAddress = 99, kModbusMaxAddress = 247;

// Results of the Modbus translation (the port wrapper's other codes pass on mapped).
inline constexpr std::int16_t kNoRegister = -1, kBadValue = -2, kBusy = -3, kBadTelegram = -4, kTimeOut = -7,
                              kNoPort = -9, kNoBlockRegister = -10, kAnswerTooLong = -107, kUnreadable = -108;

// The device address a protocol takes: below 0 is 0, above the protocol's bound the bound.
// Modbus takes every slave address 0..247 whole.
int bound_address(int address, bool modbus);

// The register of a device word (code, parameter of block 0): 1..73, 0 none.
int device_register(int code, int parameter);
// The first of the two registers of value R of an L1READ block (blocks 1..20, parameter
// 0): codes 0..9 and 0x31..0x39; -1 none.
int block_value_index(int code, int block, int parameter);
// The port wrapper's codes as the telegram results the program shows.
std::int16_t trend_map_port_error(std::int32_t code, bool write);

class DeviceAccess {
public:
    ~DeviceAccess() { trend_link_close(); }

    // Line index, baud rate and device address; an open line is closed and opened again
    // with 2 retries.
    void trend_set_link_params(int line, int baud, int address);
    void set_modbus(bool modbus) { modbus_ = modbus; }

    int line() const { return line_; }
    int baud() const { return baud_; }
    int address() const { return address_; }
    bool modbus() const { return modbus_; }
    int telegram_address() const { return telegram_address_; }
    bool is_open() const { return open_; }
    std::int16_t last_result() const { return last_result_; }
    int cable() const { return cable_; }

    // 0 or the driver's code. An interface cable that loops back (a single device on the
    // adapter) makes the telegram address 0 and the rate 9600.
    std::int16_t trend_link_open(int retries);
    void trend_link_close();
    // One telegram ("ZM0000,3,0"): the address goes in, the answer comes back. A line
    // without a free request slot is opened again and asked once more.
    std::int16_t trend_link_request(const std::string& text, std::string* answer);

    // The Modbus translation of one telegram (public for tests): the slave address is the
    // link's whole address.
    std::int16_t trend_modbus_text_request(int slave, const std::string& text, char* answer, int limit, int* length);

private:
    std::int16_t trend_device_open(int retries, int baud);
    std::int16_t trend_device_close();
    std::int16_t trend_modbus_open(int retries, int baud);
    // 0 when the interface cable loops back (a single device on the adapter), else 1.
    int trend_device_check_cable() const;
    std::int16_t trend_device_request(const std::string& text, std::string* answer);

    int line_ = 0;
    int baud_ = 0;
    int address_ = 0;
    bool modbus_ = false;
    int telegram_address_ = 0;
    bool open_ = false;
    int retries_ = 0;
    std::int16_t last_result_ = 0;
    int cable_ = 1;
    std::int16_t handle_ = 0;
    // Modbus.
    std::int32_t port_ = 0;
    int port_retries_ = 0;
    bool busy_ = false;
};

} // namespace zm::trend
