#include "tool/online/modbus_bridge.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "include/zport32.h"
#include "platform/os/numbers.h"

namespace zm::online {

namespace {

constexpr int kFloatBase = 32768;
constexpr int kBlockRows = 44;
constexpr int kFirstBlockRegister = 352;
constexpr std::size_t kMaxSlots = 30;
constexpr std::size_t kMaxRecord = 254;
constexpr std::size_t kAnswerCapacity = 300; // as the line driver's link

struct Word {
    int code; // the telegram code read as hexadecimal; -1 no mapping
    int parameter;
};

// Device words by register 1..73 (index 0 unused).
constexpr std::array<Word, 74> device_map() {
    std::array<Word, 74> rows{};
    for (Word& w : rows) w = {-1, -1};
    rows[1] = {0x01, 0};
    rows[2] = {0x02, 0};
    for (int i = 0; i < 8; ++i) rows[5 + i] = {0x21 + i, 0};
    rows[16] = {0x21, 3};
    rows[17] = {0x22, 3};
    for (int i = 0; i < 3; ++i) rows[20 + i] = {0x21 + i, 4};
    for (int i = 0; i < 8; ++i) rows[32 + i] = {0x21 + i, 1};
    for (int i = 0; i < 7; ++i) rows[40 + i] = {0x21 + i, 6};
    for (int i = 0; i < 8; ++i) rows[48 + i] = {0x41 + i, 25};
    for (int i = 0; i < 9; ++i) rows[64 + i] = {0x71 + i, 35};
    return rows;
}

// Values of one block by row 0..43; code 0 is no mapping.
constexpr std::array<Word, kBlockRows> block_map() {
    std::array<Word, kBlockRows> rows{};
    rows[0] = {0x01, 0};
    rows[1] = {0x02, 0};
    rows[2] = {0x01, 1};
    rows[3] = {0x02, 1};
    rows[4] = {0x01, 2};
    for (int i = 0; i < 6; ++i) rows[7 + i] = {0x21 + i, 0};
    rows[13] = {0x28, 0};
    for (int i = 0; i < 7; ++i) rows[16 + i] = {0x03 + i, 0};
    constexpr Word rest[] = {{0x03, 1}, {0x05, 1}, {0x06, 1}, {0x07, 1}, {0x31, 1}, {0x32, 1},
                             {0x35, 1}, {0x36, 1}, {0x31, 2}, {0x03, 2}, {0x32, 2}, {0x33, 2},
                             {0x34, 2}, {0x35, 2}, {0x36, 2}, {0x37, 2}, {0x38, 2}, {0x39, 2}};
    for (std::size_t i = 0; i < std::size(rest); ++i) rows[23 + i] = rest[i];
    return rows;
}

constexpr auto kDeviceMap = device_map();
constexpr auto kBlockMap = block_map();

bool is_record(int code) { return code >= 0xB1 && code <= 0xB4; }

// A number at the start of a text, as scanf reads one: blanks and a '+' before it allowed.
template <class T> std::optional<T> leading(std::string_view text, int base = 10) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    T value{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(text.data(), text.data() + text.size(), value);
    } else {
        r = std::from_chars(text.data(), text.data() + text.size(), value, base);
    }
    if (r.ec != std::errc()) return std::nullopt;
    return value;
}

// "code,block,parameter" with the code in hexadecimal.
bool parse_head(std::string_view text, int* code, int* block, int* parameter) {
    int* const fields[] = {code, block, parameter};
    for (int i = 0; i < 3; ++i) {
        const auto v = leading<int>(text, i == 0 ? 16 : 10);
        if (!v) return false;
        *fields[i] = *v;
        const std::size_t comma = text.find(',');
        if (i < 2) {
            if (comma == std::string_view::npos) return false;
            text.remove_prefix(comma + 1);
        }
    }
    return true;
}

int device_register(int code, int block, int parameter) {
    if (block != 0) return -1;
    for (int r = 1; r < static_cast<int>(kDeviceMap.size()); ++r) {
        if (kDeviceMap[static_cast<std::size_t>(r)].code == code &&
            kDeviceMap[static_cast<std::size_t>(r)].parameter == parameter) {
            return r;
        }
    }
    return -1;
}

// Registers travel high byte first.
void put_float(std::uint8_t* out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

float get_float(const std::uint8_t* in) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | in[i];
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Holds the busy word for the length of one port call.
class Busy {
public:
    Busy(int& word, int value) : word_(word) { word_ = value; }
    ~Busy() { word_ = 0; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    int& word_;
};

// A failed read's result: the port wrapper's -1 for an answer that does not fit what was
// asked is told as such, not as the driver's -1 for a line another program holds.
std::int16_t read_failure(std::int32_t rc) {
    return rc == -1 && ZptLastAnswerBad() != 0 ? kModbusBadAnswer : static_cast<std::int16_t>(rc);
}

} // namespace

ModbusBridge::~ModbusBridge() { close(); }

std::int16_t ModbusBridge::open(const LineSettings& settings) {
    settings_ = settings;
    if (port_ != 0) return 0;
    if (settings.line == 60) {
        port_ = ZptOpenEthernet(ip_.c_str(), tcp_port_, settings.retries, settings.timeout_ms, 0);
    } else {
        port_ = ZptOpenPort(settings.line, settings.baud, 2, 8, 1, settings.retries, settings.timeout_ms);
    }
    if (port_ != 0) return 0;
    // The refusals of the driver's that say more than "no port": a full /dev/shm, a serial
    // port another program holds, and a device that is no serial port.
    const std::int32_t why = ZptGetOpenError();
    return why == model::kSharedMemoryFull || why == model::kPortRefused || why == model::kPortNotSerial
               ? static_cast<std::int16_t>(why)
               : kModbusNoPort;
}

std::int16_t ModbusBridge::close() {
    if (port_ == 0) return 0;
    // The driver frees the port whatever its close answers: a handle kept after a failed
    // close names nothing, and the next command must open the line again.
    const auto rc = static_cast<std::int16_t>(ZptClosePort(port_));
    port_ = 0;
    return rc;
}

void ModbusBridge::set_value_slot_blocks(const std::vector<int>& numbers) {
    blocks_.clear();
    std::vector<int> sorted = numbers;
    std::stable_sort(sorted.begin(), sorted.end());
    for (const int n : sorted) {
        if (n < 100 || n > 1998) continue;
        if (blocks_.size() == kMaxSlots) break;
        blocks_.push_back(n);
    }
}

int ModbusBridge::block_register(int code, int block, int parameter) const {
    if (code < 1 || code > 63) return -1;
    const auto slot = std::find(blocks_.begin(), blocks_.end(), block);
    if (slot == blocks_.end()) return -1;
    for (int row = 0; row < kBlockRows; ++row) {
        const Word& w = kBlockMap[static_cast<std::size_t>(row)];
        if (w.code == code && w.parameter == parameter) {
            return row + static_cast<int>(slot - blocks_.begin()) * kBlockRows + kFirstBlockRegister;
        }
    }
    return -1;
}

Reply ModbusBridge::exchange(const std::string& telegram) {
    if (port_ == 0) open(settings_); // a failure shows as the port call's result
    if (busy_ != 0) return Reply{kModbusBusy, {}};
    if (telegram.size() < 4 || telegram.compare(0, 2, "ZM") != 0) return Reply{kModbusBadTelegram, {}};
    const auto digits = platform::parse_int<int>(std::string_view(telegram).substr(2, 2));
    int code = 0, block = 0, parameter = 0;
    const std::string text = telegram.substr(4);
    if (!digits || !parse_head(text, &code, &block, &parameter)) return Reply{kModbusBadTelegram, {}};
    // Three-digit Modbus addresses keep only their first two digits in a telegram.
    int address = *digits;
    if (address_ >= 100 && address_ / 10 == address) address = address_;
    return text.find('=') != std::string::npos ? write(address, code, block, parameter, text)
                                               : read(address, code, block, parameter, text);
}

Reply ModbusBridge::write(int address, int code, int block, int parameter, const std::string& text) {
    const std::string_view value = std::string_view(text).substr(text.find('=') + 1);
    std::uint8_t bytes[4];
    std::int32_t rc = 0;
    if (const int reg = device_register(code, block, parameter); reg > 0) {
        const auto v = leading<int>(value);
        if (!v) return Reply{kModbusNoValue, {}};
        bytes[0] = static_cast<std::uint8_t>(*v >> 8);
        bytes[1] = static_cast<std::uint8_t>(*v);
        Busy busy(busy_, 1);
        rc = ZptWrite(port_, address, reg, 1, bytes);
    } else if (const int value_reg = block_register(code, block, parameter); value_reg > 0) {
        const auto v = leading<float>(value);
        if (!v) return Reply{kModbusNoValue, {}};
        put_float(bytes, *v);
        Busy busy(busy_, 1);
        rc = ZptWrite(port_, address, 2 * value_reg + kFloatBase, 2, bytes);
    } else if (is_record(code)) {
        return record(address, text, true);
    } else {
        return Reply{kModbusWriteUnmapped, {}};
    }
    // The line driver answers an acknowledged write with no text.
    return Reply{static_cast<std::int16_t>(rc), {}};
}

Reply ModbusBridge::read(int address, int code, int block, int parameter, const std::string& text) {
    std::uint8_t bytes[4] = {};
    if (const int reg = device_register(code, block, parameter); reg > 0) {
        Busy busy(busy_, 1);
        if (const std::int32_t rc = ZptRead(port_, address, reg, 1, bytes); rc != 0) {
            return Reply{read_failure(rc), {}};
        }
        const auto v = static_cast<std::int16_t>(bytes[0] << 8 | bytes[1]);
        return Reply{0, platform::format_c("%X=%d", code, v)};
    }
    // The status words have no register; their texts only serve error messages.
    if (block == 0 && parameter == 2 && code >= 0x21 && code <= 0x23) return Reply{0, platform::format_c("%x=??", code)};
    if (const int reg = block_register(code, block, parameter); reg > 0) {
        Busy busy(busy_, 1);
        if (const std::int32_t rc = ZptRead(port_, address, 2 * reg + kFloatBase, 2, bytes); rc != 0) {
            return Reply{read_failure(rc), {}};
        }
        return Reply{0, platform::format_c("%X=%.3f", code, static_cast<double>(get_float(bytes)))};
    }
    if (is_record(code)) return record(address, text, false);
    return Reply{kModbusReadUnmapped, {}};
}

Reply ModbusBridge::record(int address, std::string text, bool write) {
    if (text.size() > kMaxRecord) return Reply{kModbusRecordTooLong, {}};
    // Registers carry two characters each: an odd text gets a leading zero on its item
    // number, which reads the same.
    if (text.size() % 2 != 0) text.insert(text.find(',', text.find(',') + 1) + 1, 1, '0');
    std::uint8_t answer[256] = {};
    std::uint8_t words = 0;
    Busy busy(busy_, write ? 1 : 2);
    // The device answers its text in as many registers as it needs, whatever the one asked.
    const std::int32_t rc = ZptBlockReadWriteUpTo(
        port_, address, 0, 1, 0, static_cast<std::int32_t>(text.size() / 2),
        reinterpret_cast<const std::uint8_t*>(text.data()), answer, sizeof answer, &words);
    if (rc != 0) return Reply{read_failure(rc), {}};
    if (write) return Reply{0, {}};
    // The device pads an odd answer with a NUL; the text ends there, as the line driver's.
    std::string shown(reinterpret_cast<const char*>(answer), 2u * words);
    shown.resize(std::min(shown.find('\0'), shown.size()));
    if (shown.size() >= kAnswerCapacity) return Reply{kModbusAnswerTooLong, {}};
    return Reply{0, shown};
}

} // namespace zm::online
