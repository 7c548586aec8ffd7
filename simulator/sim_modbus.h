#pragma once
// The simulated device as a Modbus slave. Its registers are the ones the engineering
// tool's Modbus bridge maps its telegrams onto, so a register access is the telegram the
// same access stands for:
//   1..73                    one device word each ("21,0,0" is register 5, "26,0,1" 37);
//   32768 + 2 x (352 + 44 x slot + row), two registers a float: value row `row` of the
//                            block in value slot `slot` (controller blocks 100..1998 in
//                            number order; row 27 is "31,n,1", row 9 "23,n,0");
//   32768 + 2 x (71 + 9 x block + i), two registers a float: value i (0..8) of L1READ
//                            block 1..20 (the packed digital bytes, then X 1..X 7);
//   8191                     the EEPROM command register, accepted while register 98
//                            holds the enable word;
//   any other                plain registers (the controller program blocks among them,
//                            whose numbers lie above the value slots' floats),
//                            read alike by functions 3 and 4.
// Function 23 carries a whole text telegram ("B4,12,0") in its write data and answers the
// device's answer text, two characters a register, however many registers were asked for.
// A telegram the device refuses answers exception 4; a write to a register without
// meaning exception 2; a switch to offline whose answer the user makes get lost exception 11,
// as a gateway in front of the device answers.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulator/sim_device.h"

namespace zm::sim {

inline constexpr int modbus_guard_register = 98;
inline constexpr int modbus_eeprom_register = 8191;
inline constexpr std::uint8_t modbus_enable_word[2] = {'E', 'W'}; // what the port wrapper writes
inline constexpr std::size_t modbus_eeprom_size = 65536;

class ModbusSlave {
public:
    explicit ModbusSlave(std::shared_ptr<SimDevice> device);

    // The answer PDU (function code on) to a request PDU: the data asked for, the echo of a
    // write, or an exception (function + 0x80, code).
    std::vector<std::uint8_t> answer(const std::uint8_t* pdu, std::size_t length);

private:
    int read_words(int start, int count, std::uint8_t* out);
    int write_words(int start, int count, const std::uint8_t* data);
    int eeprom_command(int count, const std::uint8_t* data);
    // The telegram of a block value register (its pair's number from the float area); none
    // without meaning.
    std::optional<std::string> block_telegram(int reg);
    int write_block_value(int reg, float value);
    std::vector<std::uint8_t> text_telegram(std::uint8_t function, const std::uint8_t* data, int bytes);

    std::shared_ptr<SimDevice> device_;
    std::mutex mutex_;
    std::map<int, std::uint16_t> registers_;
    std::vector<std::uint8_t> eeprom_;
    std::uint32_t eeprom_address_ = 0;
};

// Takes the first RTU request from a stream of bytes: the number of bytes used (0 while
// the request is incomplete). *frame is the request when its CRC is right; otherwise it is
// empty and one byte was used, so the stream finds the next frame.
std::size_t take_rtu_request(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>* frame);
// The same for Modbus TCP (MBAP header on); a header that cannot be right uses everything.
std::size_t take_mbap_request(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>* frame);

} // namespace zm::sim
