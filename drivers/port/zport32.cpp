// The port wrapper: ports and 16-bit registers of a Modbus device, every call forwarded to
// the Modbus driver. It keeps no line state, only the last open result and the guard
// register of the EEPROM functions.
#include "include/zport32.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "include/zfield32.h"

namespace {

// Register areas of one transfer: 256 bytes each, so at most 128 registers.
constexpr int area_size = 256;
constexpr int max_registers = area_size / 2;
constexpr std::uint8_t untouched = 0xCC;
constexpr std::uint16_t eeprom_command_register = 8191;
constexpr int eeprom_chunk = 32;
// The word the device wants in its guard register before it takes EEPROM commands.
constexpr std::uint8_t enable_word[2] = {'E', 'W'};

std::atomic<std::int16_t> last_open_result{0};
std::atomic<std::uint16_t> guard_register{98};
// Whether the calling thread's last read refused an answer that came but did not fit: its -1
// is then no line held by another program, which the driver also answers -1.
thread_local bool last_answer_bad = false;

// A read's result, noting whether it is the refusal of a bad answer.
std::int32_t read_result(std::int32_t rc, bool bad_answer) {
    last_answer_bad = bad_answer;
    return rc;
}

// The system codes of the port that pass through ZptRead when nothing came.
bool passes_through(int rc) { return rc == 5 || rc == 22 || rc == 31 || rc == 250; }

std::int16_t h_line_of(std::int32_t port) { return static_cast<std::int16_t>(port - 1); }

std::int32_t enable(std::int32_t port, std::int32_t slave, bool on) {
    const std::uint8_t zero[2] = {0, 0};
    return ZptWrite(port, slave, guard_register.load(), 1, on ? enable_word : zero);
}

void put_address(std::uint8_t* block, std::uint8_t command, std::uint32_t address) {
    block[0] = 0;
    block[1] = command;
    block[2] = static_cast<std::uint8_t>(address >> 24);
    block[3] = static_cast<std::uint8_t>(address >> 16);
    block[4] = static_cast<std::uint8_t>(address >> 8);
    block[5] = static_cast<std::uint8_t>(address);
}

// Reads `length` bytes in chunks of 32 through the command register.
std::int32_t read_loop(std::int32_t port, std::int32_t slave, std::uint32_t address, std::int32_t length,
                       std::uint8_t* destination) {
    while (length > 0) {
        const int chunk = std::min(length, eeprom_chunk);
        const int words = chunk / 2 + chunk % 2;
        std::uint8_t command[6];
        put_address(command, 3, address);
        if (const std::int32_t rc = ZptWrite(port, slave, eeprom_command_register, 3, command); rc != 0) {
            enable(port, slave, false);
            return rc;
        }
        std::uint8_t buffer[eeprom_chunk + 2];
        if (const std::int32_t rc = ZptRead(port, slave, eeprom_command_register, words, buffer); rc != 0) return rc;
        std::memcpy(destination, buffer, static_cast<std::size_t>(chunk));
        address += static_cast<std::uint32_t>(chunk);
        destination += chunk;
        length -= chunk;
    }
    return 0;
}

std::int32_t write_loop(std::int32_t port, std::int32_t slave, std::uint32_t address, std::int32_t length,
                        const std::uint8_t* source) {
    std::uint8_t widened[2];
    if (length == 1) {
        // A single byte is written as the word it lives in, the other byte kept.
        if (const std::int32_t rc = read_loop(port, slave, address, 2, widened); rc != 0) {
            enable(port, slave, false);
            return rc;
        }
        widened[0] = source[0];
        source = widened;
        length = 2;
    }
    while (length > 0) {
        const int words = std::min(length, eeprom_chunk) / 2;
        const int bytes = words * 2;
        std::uint8_t block[8 + eeprom_chunk];
        put_address(block, 5, address);
        block[6] = 0;
        block[7] = static_cast<std::uint8_t>(words);
        std::memcpy(block + 8, source, static_cast<std::size_t>(bytes));
        if (const std::int32_t rc = ZptWrite(port, slave, eeprom_command_register, words + 4, block); rc != 0) {
            return rc;
        }
        address += static_cast<std::uint32_t>(bytes);
        source += bytes;
        length -= bytes;
        if (length == 1) {
            // The last byte goes together with the one before it.
            address -= 1;
            source -= 1;
            length = 2;
        }
    }
    return 0;
}

// Enables the EEPROM commands, runs the transfer and disables them again, also after a
// failure; the transfer's failure wins over the disabling write's result.
template <class Transfer> std::int32_t guarded(std::int32_t port, std::int32_t slave, Transfer transfer) {
    if (const std::int32_t rc = enable(port, slave, true); rc != 0) return rc;
    const std::int32_t rc = transfer();
    const std::int32_t disabled = enable(port, slave, false);
    return rc != 0 ? rc : disabled;
}

// Function 23: the write data sent, and the answer's data copied to `destination` when
// `fits` takes its byte count; else -1 and nothing copied.
template <class Fits>
std::int32_t block_read_write(std::int32_t port, std::int32_t slave, std::int32_t read_start,
                              std::int32_t read_count, std::int32_t write_start, std::int32_t write_count,
                              const std::uint8_t* write_data, std::uint8_t* destination,
                              std::uint8_t* registers_read, Fits fits) {
    const auto writes = static_cast<std::uint16_t>(write_count);
    const auto reads = static_cast<std::uint16_t>(read_count);
    if (writes > max_registers || reads > max_registers || (writes > 0 && write_data == nullptr))
        return read_result(87, false);
    std::uint8_t data[area_size] = {};
    if (writes > 0)
        std::memcpy(data, write_data, static_cast<std::size_t>(writes) * 2);
    std::uint8_t answer[area_size];
    std::memset(answer, untouched, sizeof answer);
    std::uint8_t received = 0;
    const std::int16_t rc = dll_mbus_BlockReadWrite(
        h_line_of(port), static_cast<std::int16_t>(slave), 23, static_cast<std::uint16_t>(read_start), reads,
        static_cast<std::uint16_t>(write_start), writes, area_size, answer, &received, data);
    if (rc != 0)
        return read_result(rc, false);
    // A register is two bytes: an odd count is no answer of registers.
    const int bytes = answer[2];
    if (bytes > area_size - 3 || bytes % 2 != 0 || !fits(bytes))
        return read_result(-1, true);
    if (registers_read != nullptr)
        *registers_read = static_cast<std::uint8_t>(bytes / 2);
    if (destination != nullptr)
        std::memcpy(destination, answer + 3, static_cast<std::size_t>(bytes));
    return read_result(0, false);
}

} // namespace

extern "C" {

std::int32_t ZptOpenPort(std::int32_t com_index, std::int32_t baud, std::int32_t parity, std::int32_t data_bits,
                         std::int32_t stop_bits, std::int32_t retries, std::int32_t timeout_ms) {
    const std::int16_t stop_code = stop_bits == 2 ? 2 : stop_bits == 3 ? 1 : 0;
    std::int16_t h_line = -1;
    const std::int16_t rc = dll_mbus_open(static_cast<std::int16_t>(com_index), static_cast<std::uint16_t>(baud),
                                          static_cast<std::int16_t>(data_bits), static_cast<std::int16_t>(parity),
                                          stop_code, static_cast<std::int16_t>(retries),
                                          static_cast<std::int16_t>(timeout_ms), 0, &h_line);
    last_open_result = rc;
    return rc == 0 ? h_line + 1 : 0;
}

std::int32_t ZptOpenEthernet(const char* ip, std::int32_t tcp_port, std::int32_t retries, std::int32_t timeout_ms,
                             std::int32_t framing) {
    std::int16_t h_line = -1;
    const std::int16_t rc = dll_mbus_openEthernet(ip, static_cast<std::int16_t>(tcp_port),
                                                  static_cast<std::int16_t>(retries),
                                                  static_cast<std::int16_t>(timeout_ms),
                                                  static_cast<std::int16_t>(framing), &h_line);
    last_open_result = rc;
    return rc == 0 ? h_line + 1 : 0;
}

std::int32_t ZptGetOpenError(void) { return last_open_result.load(); }

std::int32_t ZptLastAnswerBad(void) { return last_answer_bad ? 1 : 0; }

std::int32_t ZptClosePort(std::int32_t port) { return dll_mbus_close(h_line_of(port)); }

std::int32_t ZptRead(std::int32_t port, std::int32_t slave, std::int32_t start, std::int32_t count,
                     std::uint8_t* destination) {
    std::uint8_t answer[area_size];
    std::memset(answer, untouched, sizeof answer);
    const std::int16_t rc = dll_mbus_ReadWrite(h_line_of(port), static_cast<std::int16_t>(slave), 3,
                                               static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count),
                                               area_size, answer, nullptr);
    const bool nothing_came = answer[1] == untouched && answer[2] == untouched && answer[3] == untouched &&
                              answer[4] == untouched;
    if (nothing_came && !passes_through(rc)) return read_result(-7, false);
    if (rc != 0) return read_result(rc, false);
    const int bytes = static_cast<std::uint16_t>(count) * 2;
    if (answer[2] != bytes || bytes > area_size - 3) return read_result(-1, true);
    if (destination != nullptr) std::memcpy(destination, answer + 3, static_cast<std::size_t>(bytes));
    return read_result(0, false);
}

std::int32_t ZptWrite(std::int32_t port, std::int32_t slave, std::int32_t start, std::int32_t count,
                      const std::uint8_t* source) {
    const auto registers = static_cast<std::uint16_t>(count);
    // The data area holds 128 registers; more would be read past the caller's intent.
    if (registers > max_registers || source == nullptr) return 87;
    std::uint8_t data[area_size] = {};
    std::memcpy(data, source, static_cast<std::size_t>(registers) * 2);
    std::uint8_t answer[area_size];
    const std::int16_t function = registers <= 1 ? 6 : 16;
    return dll_mbus_ReadWrite(h_line_of(port), static_cast<std::int16_t>(slave), function,
                              static_cast<std::uint16_t>(start), registers, area_size, answer, data);
}

std::int32_t ZptBlockReadWrite(std::int32_t port, std::int32_t slave, std::int32_t read_start,
                               std::int32_t read_count, std::int32_t write_start, std::int32_t write_count,
                               const std::uint8_t* write_data, std::uint8_t* read_destination,
                               std::uint8_t* registers_read) {
    // The caller's destination holds the registers it asked for: an answer of another count is
    // a bad answer (as libmodbus takes it), and nothing of it is copied.
    const int asked = static_cast<std::uint16_t>(read_count) * 2;
    return block_read_write(port, slave, read_start, read_count, write_start, write_count, write_data,
                            read_destination, registers_read, [asked](int bytes) { return bytes == asked; });
}

std::int32_t ZptBlockReadWriteUpTo(std::int32_t port, std::int32_t slave, std::int32_t read_start,
                                   std::int32_t read_count, std::int32_t write_start,
                                   std::int32_t write_count, const std::uint8_t* write_data,
                                   std::uint8_t* read_destination, std::int32_t destination_size,
                                   std::uint8_t* registers_read) {
    return block_read_write(port, slave, read_start, read_count, write_start, write_count, write_data,
                            read_destination, registers_read,
                            [destination_size](int bytes) { return bytes <= destination_size; });
}

std::int32_t ZptSetGuardOffset(std::int32_t /*ignored*/, std::int32_t reg) {
    guard_register = static_cast<std::uint16_t>(reg);
    return 0;
}

std::int32_t ZptEepromRead(std::int32_t port, std::int32_t slave, std::uint32_t address, std::int32_t length,
                           std::uint8_t* destination) {
    if (length < 0 || (length > 0 && destination == nullptr)) return 87;
    return guarded(port, slave, [&] { return read_loop(port, slave, address, length, destination); });
}

std::int32_t ZptEepromWrite(std::int32_t port, std::int32_t slave, std::uint32_t address, std::int32_t length,
                            const std::uint8_t* source) {
    if (length < 0 || (length > 0 && source == nullptr)) return 87;
    return guarded(port, slave, [&] { return write_loop(port, slave, address, length, source); });
}

} // extern "C"
