/*
 * Answers Modbus requests by turning them into the simulated device's telegrams and the replies
 * back into register words or exceptions. answer() checks a request's lengths and counts and hands
 * it to read_words, write_words or text_telegram, which ask the shared device through handle().
 * Two tables name the telegram of a register that stands for a device word or block value; plain
 * registers live in a map. The mutex taken in answer() covers that map, the EEPROM bytes and their
 * read address. The two take functions cut whole requests out of a byte stream and keep no state.
 */
#include "simulator/sim_modbus.h"

#include <charconv>
#include <cstring>
#include <iterator>

#include "drivers/fieldbus/frames.h"

namespace zm::sim {

namespace {

using fieldbus::get_float;
using fieldbus::get_u16;
using fieldbus::put_float;
using fieldbus::put_u16;

constexpr int illegal_function = 1, illegal_address = 2, illegal_value = 3, device_failure = 4;
constexpr int gateway_no_answer = 11; // a gateway's: its device did not answer
constexpr int online_register = 5;    // "21,0,0"

// first_block_register counts float pairs, not registers: pair 352 starts at register 32768 + 2 x
// 352 = 33472, and 30 slots of 44 rows end with pair 1671 at registers 36110 and 36111.
constexpr int float_base = 32768, block_rows = 44, first_block_register = 352, value_slots = 30;
constexpr int l1read_first = 80; // float pair of block 1's first value

// Whether a register holds half of a block value (the float area of the 30 value slots).
bool block_value_register(int a) {
    const int reg = (a - float_base) / 2;
    return a >= float_base && reg >= first_block_register && reg < first_block_register + value_slots * block_rows;
}

struct Row {
    const char* code; // the telegram code; null: no meaning
    int parameter;
};

// The device words by register (1..73).
std::array<Row, 74> device_rows() {
    // The braces leave each code null, so a register not filled in below, such as 3 or 73, has no
    // meaning: it reads 0 and a write to it is refused.
    std::array<Row, 74> rows{};
    static const char* const words[] = {"21", "22", "23", "24", "25", "26", "27", "28"};
    static const char* const clock[] = {"41", "42", "43", "44", "45", "46", "47", "48"};
    static const char* const settings[] = {"71", "72", "73", "74", "75", "76", "77", "78", "79"};
    rows[1] = {"01", 0};
    rows[2] = {"02", 0};
    for (int i = 0; i < 8; ++i) rows[5 + i] = {words[i], 0};
    rows[16] = {"21", 3};
    rows[17] = {"22", 3};
    for (int i = 0; i < 3; ++i) rows[20 + i] = {words[i], 4};
    for (int i = 0; i < 8; ++i) rows[32 + i] = {words[i], 1};
    for (int i = 0; i < 7; ++i) rows[40 + i] = {words[i], 6};
    for (int i = 0; i < 8; ++i) rows[48 + i] = {clock[i], 25};
    for (int i = 0; i < 9; ++i) rows[64 + i] = {settings[i], 35};
    return rows;
}

// The values of one block by row (0..43).
std::array<Row, block_rows> block_rows_table() {
    std::array<Row, block_rows> rows{};
    static const char* const words[] = {"21", "22", "23", "24", "25", "26"};
    static const char* const codes[] = {"03", "04", "05", "06", "07", "08", "09"};
    rows[0] = {"01", 0};
    rows[1] = {"02", 0};
    rows[2] = {"01", 1};
    rows[3] = {"02", 1};
    rows[4] = {"01", 2};
    for (int i = 0; i < 6; ++i) rows[7 + i] = {words[i], 0};
    rows[13] = {"28", 0};
    for (int i = 0; i < 7; ++i) rows[16 + i] = {codes[i], 0};
    static const Row rest[] = {{"03", 1}, {"05", 1}, {"06", 1}, {"07", 1}, {"31", 1}, {"32", 1}, {"35", 1},
                               {"36", 1}, {"31", 2}, {"03", 2}, {"32", 2}, {"33", 2}, {"34", 2}, {"35", 2},
                               {"36", 2}, {"37", 2}, {"38", 2}, {"39", 2}};
    // The 18 entries fill rows 23 to 40, which puts "31" with parameter 1 on row 27; rows 41 to 43
    // stay without a code.
    for (std::size_t i = 0; i < std::size(rest); ++i) rows[23 + i] = rest[i];
    return rows;
}

const std::array<Row, 74> device_map = device_rows();
const std::array<Row, block_rows> block_map = block_rows_table();

// The number in a word answer ("21=5", "31=2.5"); none when the device refused.
std::optional<float> answered_number(const Reply& reply) {
    if (reply.kind != Reply::data) return std::nullopt;
    const std::size_t eq = reply.text.find('=');
    if (eq == std::string::npos) return std::nullopt;
    float v = 0;
    const char* begin = reply.text.data() + eq + 1;
    // Text behind the number is ignored, so only the first value counts. The error mark "EEEE" is
    // no number and makes the register read fail.
    const auto r = std::from_chars(begin, reply.text.data() + reply.text.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

// Block 100 with the row "31", 1 gives "31,100,1". The caller must have ruled out a null code,
// from which no string can be built.
std::string telegram(const Row& row, int block) {
    return std::string(row.code) + "," + std::to_string(block) + "," + std::to_string(row.parameter);
}

std::vector<std::uint8_t> exception(std::uint8_t function, int code) {
    return {static_cast<std::uint8_t>(function | 0x80), static_cast<std::uint8_t>(code)};
}

} // namespace

ModbusSlave::ModbusSlave(std::shared_ptr<SimDevice> device)
    : device_(std::move(device)), eeprom_(modbus_eeprom_size, 0xFF) {}

std::optional<std::string> ModbusSlave::block_telegram(int reg) {
    // Pair 423 lies 71 behind the first, so it is slot 1, row 27. The slot is an index into the
    // device's present list of blocks, asked for anew here, so a register can stand for another
    // block after the engineering changed.
    const int slot = (reg - first_block_register) / block_rows;
    const Row& row = block_map[static_cast<std::size_t>((reg - first_block_register) % block_rows)];
    const std::vector<int> blocks = device_->value_slot_blocks();
    if (row.code == nullptr || slot >= static_cast<int>(blocks.size())) return std::nullopt;
    return telegram(row, blocks[static_cast<std::size_t>(slot)]);
}

int ModbusSlave::write_block_value(int reg, float value) {
    const auto text = block_telegram(reg);
    if (!text) return illegal_address;
    // The set points are floats; every other value of a block is a whole number.
    std::string number;
    if (text->compare(0, 3, "31,") == 0 || text->compare(0, 3, "32,") == 0) {
        char digits[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // float, so the set point arrives unchanged.
        number.assign(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    } else {
        number = std::to_string(static_cast<std::int32_t>(value));
    }
    return device_->handle(*text + "=" + number, true).kind == Reply::ack ? 0 : device_failure;
}

int ModbusSlave::read_words(int start, int count, std::uint8_t* out) {
    if (start == modbus_eeprom_register) {
        if (eeprom_address_ + 2u * static_cast<unsigned>(count) > eeprom_.size()) return illegal_address;
        std::memcpy(out, eeprom_.data() + eeprom_address_, 2u * static_cast<unsigned>(count));
        return 0;
    }
    // The L1READ blocks' values: nine floats a block from float pair 80 (block 1) on, read
    // once a request.
    int l1read_block = 0;
    std::optional<std::array<float, 9>> l1read;
    for (int i = 0; i < count; ++i) {
        const int a = start + i;
        std::uint16_t word = 0;
        const int pair = (a - float_base) / 2;
        if (a >= float_base && pair >= l1read_first && pair < l1read_first + 9 * 20) {
            const int block = (pair - l1read_first) / 9 + 1;
            // Without a block server each call of l1read_values() counts the block's values on, so
            // asking once per register would join halves of two different readings in one float.
            // Pairs 80 to 88 are block 1, pair 89 starts block 2.
            if (block != l1read_block) {
                l1read_block = block;
                l1read = device_->l1read_values(block);
            }
            if (!l1read) return device_failure;
            std::uint8_t bytes[4];
            put_float(bytes, (*l1read)[static_cast<std::size_t>((pair - l1read_first) % 9)]);
            // An even distance from the float base takes the first two bytes, an odd one the last
            // two, so a request may begin in the middle of a float.
            word = get_u16(bytes + 2 * ((a - float_base) % 2));
        } else if (a >= 1 && a <= 73) {
            const Row& row = device_map[static_cast<std::size_t>(a)];
            if (row.code != nullptr) {
                const auto v = answered_number(device_->handle(telegram(row, 0), false));
                if (!v) return device_failure;
                // The step through a signed integer keeps negative answers defined: -4 becomes the
                // word 65532.
                word = static_cast<std::uint16_t>(static_cast<std::int32_t>(*v));
            }
        } else if (block_value_register(a)) {
            // A float without meaning reads 0.
            std::uint8_t bytes[4] = {};
            if (const auto text = block_telegram((a - float_base) / 2)) {
                const auto v = answered_number(device_->handle(*text, false));
                if (!v) return device_failure;
                put_float(bytes, *v);
            }
            word = get_u16(bytes + 2 * ((a - float_base) % 2));
        } else {
            const auto it = registers_.find(a);
            word = it == registers_.end() ? 0 : it->second;
        }
        put_u16(out + 2 * i, word);
    }
    return 0;
}

int ModbusSlave::eeprom_command(int count, const std::uint8_t* data) {
    // The word in register 98 has to be written before a command; until then the map has no entry
    // and the command fails.
    const auto guard = registers_.find(modbus_guard_register);
    if (guard == registers_.end() || guard->second != get_u16(modbus_enable_word)) return device_failure;
    if (count < 3 || data[0] != 0) return illegal_value;
    const std::uint32_t address = static_cast<std::uint32_t>(get_u16(data + 2)) << 16 | get_u16(data + 4);
    if (data[1] == 3) {
        eeprom_address_ = address;
        return address < eeprom_.size() ? 0 : illegal_address;
    }
    if (data[1] != 5 || count < 4) return illegal_value;
    const int words = get_u16(data + 6);
    // Command, address and length take four registers, so 10 words of data need a count of 14.
    if (words != count - 4) return illegal_value;
    if (address + 2u * static_cast<unsigned>(words) > eeprom_.size()) return illegal_address;
    std::memcpy(eeprom_.data() + address, data + 8, 2u * static_cast<unsigned>(words));
    return 0;
}

// Registers are written in order and the first refusal ends the request; those written before it
// keep their new values.
int ModbusSlave::write_words(int start, int count, const std::uint8_t* data) {
    if (start == modbus_eeprom_register) return eeprom_command(count, data);
    for (int i = 0; i < count; ++i) {
        const int a = start + i;
        if (a >= 1 && a <= 73) {
            const Row& row = device_map[static_cast<std::size_t>(a)];
            if (row.code == nullptr) return illegal_address;
            const auto value = static_cast<std::int16_t>(get_u16(data + 2 * i));
            if (device_->handle(telegram(row, 0) + "=" + std::to_string(value), true).kind != Reply::ack) {
                return device_failure;
            }
            // The device has already taken the switch at this point; only the answer is replaced,
            // and the registers behind this one stay unwritten.
            if (a == online_register && value == 1 && device_->offline_answers_lost()) return gateway_no_answer;
        } else if (block_value_register(a)) {
            // A float takes both registers of its pair, in one write.
            if ((a - float_base) % 2 != 0 || i + 1 >= count) return illegal_address;
            if (const int rc = write_block_value((a - float_base) / 2, get_float(data + 2 * i)); rc != 0) return rc;
            ++i;
        } else {
            registers_[a] = get_u16(data + 2 * i);
        }
    }
    return 0;
}

std::vector<std::uint8_t> ModbusSlave::text_telegram(std::uint8_t function, const std::uint8_t* data, int bytes) {
    // The bridge pads an odd text with a '0' behind its second comma; NULs never belong.
    std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(bytes));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    const bool write = text.find('=') != std::string::npos;
    const Reply reply = device_->handle(text, write);
    if (reply.kind == Reply::nak || (write && reply.kind != Reply::ack)) return exception(function, device_failure);
    std::string shown = reply.kind == Reply::data ? reply.text : std::string();
    if (shown.size() % 2 != 0) shown += '\0';
    shown.resize(std::min<std::size_t>(shown.size(), 250));
    std::vector<std::uint8_t> out{function, static_cast<std::uint8_t>(shown.size())};
    out.insert(out.end(), shown.begin(), shown.end());
    return out;
}

std::vector<std::uint8_t> ModbusSlave::answer(const std::uint8_t* pdu, std::size_t length) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (length < 1) return {};
    const std::uint8_t function = pdu[0];
    // This stands before the switch, so a short request with an unknown function answers illegal
    // value, not illegal function.
    if (length < 5) return exception(function, illegal_value);
    const int start = get_u16(pdu + 1);
    const int count = get_u16(pdu + 3);
    switch (function) {
    case 3:
    case 4: {
        if (length != 5 || count < 1 || count > 125) return exception(function, illegal_value);
        if (start + count > 65536) return exception(function, illegal_address);
        std::vector<std::uint8_t> out(2 + 2 * static_cast<std::size_t>(count));
        out[0] = function;
        out[1] = static_cast<std::uint8_t>(2 * count);
        if (const int rc = read_words(start, count, out.data() + 2); rc != 0) return exception(function, rc);
        return out;
    }
    case 6:
        if (length != 5) return exception(function, illegal_value);
        // The value stands where function 16 has its count. One register cannot hold a float, so
        // write_words refuses this function for a block value.
        if (const int rc = write_words(start, 1, pdu + 3); rc != 0) return exception(function, rc);
        return {pdu, pdu + 5};
    case 16:
        if (length < 6 || count < 1 || count > 123 || pdu[5] != 2 * count || length != 6u + pdu[5]) {
            return exception(function, illegal_value);
        }
        if (start + count > 65536) return exception(function, illegal_address);
        if (const int rc = write_words(start, count, pdu + 6); rc != 0) return exception(function, rc);
        return {pdu, pdu + 5};
    case 23: {
        // Only the write part is used: its register count at byte 7, its byte count at 9, the text
        // from 10 on.
        if (length < 10 || pdu[9] != 2 * get_u16(pdu + 7) || length != 10u + pdu[9]) {
            return exception(function, illegal_value);
        }
        return text_telegram(function, pdu + 10, pdu[9]);
    }
    default:
        return exception(function, illegal_function);
    }
}

std::size_t take_rtu_request(const std::vector<std::uint8_t>& b, std::vector<std::uint8_t>* frame) {
    frame->clear();
    if (b.size() < 2) return 0;
    std::size_t need = 8;
    // The length follows from the function: eight bytes as a rule, and with a byte count nine plus
    // its value, so 4 data bytes make 13. Before the count has arrived, the smallest possible
    // length makes the function wait.
    if (b[1] == 15 || b[1] == 16) need = b.size() < 7 ? 9 : 9u + b[6];
    if (b[1] == 23) need = b.size() < 11 ? 13 : 13u + b[10];
    if (b.size() < need) return 0;
    const std::uint16_t crc = fieldbus::crc16(b.data(), need - 2);
    // The CRC arrives low byte first. On a mismatch one byte is given up, and the caller tries
    // again from the next.
    if (b[need - 2] != static_cast<std::uint8_t>(crc) || b[need - 1] != static_cast<std::uint8_t>(crc >> 8)) return 1;
    frame->assign(b.begin(), b.begin() + static_cast<long>(need));
    return need;
}

std::size_t take_mbap_request(const std::vector<std::uint8_t>& b, std::vector<std::uint8_t>* frame) {
    frame->clear();
    if (b.size() < 6) return 0;
    const std::size_t length = get_u16(b.data() + 4);
    // The length counts from the unit number on, and the protocol number must be 0. Without a CRC
    // there is no way to find the next header, so the whole buffer is dropped.
    if (get_u16(b.data() + 2) != 0 || length < 2 || length > 254) return b.size();
    if (b.size() < 6 + length) return 0;
    frame->assign(b.begin(), b.begin() + static_cast<long>(6 + length));
    return 6 + length;
}

} // namespace zm::sim
