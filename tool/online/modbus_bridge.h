#pragma once
// The device link over Modbus: the same telegram texts the line driver takes are carried
// out as register accesses through the port wrapper (libZPORT32.so), and answered in the
// line driver's form, so the online functions do not know which protocol is in use.
//   device words ("21,0,0" .. "79,0,35")  one register each, 1..73;
//   block values of the value slots      two registers a float from 32768;
//   wiring, configuration and parameter  records ("B1".."B4") as text in function 23.
#include <cstdint>
#include <string>
#include <vector>

#include "tool/model/comm_errors.h"
#include "tool/online/device_link.h"

namespace zm::online {

// Results the bridge gives itself (the port wrapper's own codes pass through unchanged).
inline constexpr std::int16_t kModbusWriteUnmapped = model::kBridgeWriteUnmapped;
inline constexpr std::int16_t kModbusNoValue = model::kBridgeNoValue;
inline constexpr std::int16_t kModbusBusy = model::kBridgeBusy;
inline constexpr std::int16_t kModbusBadTelegram = model::kBridgeBadTelegram;
inline constexpr std::int16_t kModbusNoPort = model::kBridgeNoPort;
inline constexpr std::int16_t kModbusReadUnmapped = model::kBridgeReadUnmapped;
inline constexpr std::int16_t kModbusRecordTooLong = model::kBridgeRecordTooLong;
inline constexpr std::int16_t kModbusBadAnswer = model::kBridgeBadAnswer;
inline constexpr std::int16_t kModbusAnswerTooLong = -107;

inline constexpr int kModbusTcpPort = 502;

class ModbusBridge final : public DeviceLink {
public:
    // The TCP port of the Ethernet line is the Modbus port; tests serve another.
    explicit ModbusBridge(int tcp_port = kModbusTcpPort) : tcp_port_(tcp_port) {}
    ModbusBridge(const ModbusBridge&) = delete;
    ModbusBridge& operator=(const ModbusBridge&) = delete;
    ~ModbusBridge() override;

    // Keeps the settings for the automatic open of a telegram; a port already open stays
    // as it is. Line 60 opens Modbus TCP to the device's IP text; every other line Modbus
    // RTU with 8 data bits, even parity and one stop bit. 0, kModbusNoPort,
    // model::kSharedMemoryFull when /dev/shm has no room for the driver's tables, or
    // model::kPortRefused when the driver could not open the serial port (held by another).
    std::int16_t open(const LineSettings& settings) override;
    std::int16_t close() override;
    bool is_open() const override { return port_ != 0; }
    // One telegram "ZM" + address + text. The device address is the telegram's two digits;
    // when the device set is one of three digits whose first two they are, that whole
    // address (the telegram has no room for its third digit).
    Reply exchange(const std::string& telegram) override;
    // A Modbus line has no single-device adapter.
    std::int16_t check_line(std::int16_t) override { return 1; }
    void set_device(int address, const std::string& ip) override {
        address_ = address;
        ip_ = ip;
    }

    // The blocks that own a value slot (controllers): their value registers follow the
    // order of their numbers, 100..1998, at most 30 of them.
    void set_value_slot_blocks(const std::vector<int>& numbers);
    const std::vector<int>& value_slot_blocks() const { return blocks_; }

private:
    Reply write(int address, int code, int block, int parameter, const std::string& text);
    Reply read(int address, int code, int block, int parameter, const std::string& text);
    Reply record(int address, std::string text, bool write);
    // The register of a block value; -1 when the block has no slot or the value no register.
    int block_register(int code, int block, int parameter) const;

    int tcp_port_;
    std::int32_t port_ = 0;
    LineSettings settings_;
    int address_ = -1;
    std::string ip_;
    int busy_ = 0;
    std::vector<int> blocks_;
};

} // namespace zm::online
