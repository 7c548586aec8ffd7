/*
 * Builds the request texts for value groups, function blocks and block records and decodes their
 * answers into the caller's buffer. A builder checks the request, sets function, address or block
 * in the RequestRecord and hands the text to send_text; the matching decoder later reads
 * answer_text and fills r.answer. Both sides share that record: decoders rely on the selector,
 * mode or function that the builder accepted or set. For function blocks r.answer is input as
 * well, holding the selector and the values to write. Among the decoders, decode_code_group alone
 * may send a further request while decoding.
 */
#include "drivers/line/block_services.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "drivers/line/encodings.h"
#include "drivers/line/services.h"
#include "include/zlink32.h"

namespace zm::line {

namespace {

constexpr int max_values = 100; // reals and integers a function-block record holds
// Two different gaps: unset_value fills places an answer has no value for, missing_value the
// records an answer did not reach. unset_value also fits 16 bits, which lets decode_code_group put
// it into integers.
constexpr float unset_value = -31000.0f;
constexpr float missing_value = -30000.0f;

// r.answer must point to a zlk_fb_value_record in every function that calls this; the cast checks
// nothing. Builders read selector, item and values through it, and decoders write their results to
// the same place.
zlk_fb_value_record& fb_record(RequestRecord& r) { return *static_cast<zlk_fb_value_record*>(r.answer); }

// The record's members are packed: values go in and out by copy, never by address.
void set_real(zlk_fb_value_record& rec, int i, float v) { rec.reals[i] = v; }
void set_int(zlk_fb_value_record& rec, int i, int v) { rec.ints[i] = static_cast<std::int16_t>(v); }

void put_real(std::uint8_t* record, int offset, float v) { std::memcpy(record + offset, &v, 4); }

// The mask lets read_code_group pass a whole code for its low digit: 0x42 gives '4' from code >> 4
// and '2' from the code itself.
char hex_digit(int v) { return "0123456789ABCDEF"[v & 15]; }

// The count is both the fill level and the next free index, so a second code group continues
// behind the first. False means the record is full and nothing was changed.
bool appended_real(zlk_fb_value_record& rec, float v) {
    if (rec.real_count >= max_values) return false;
    set_real(rec, rec.real_count++, v);
    return true;
}

bool appended_int(zlk_fb_value_record& rec, int v) {
    if (rec.int_count >= max_values) return false;
    set_int(rec, rec.int_count++, v);
    return true;
}

// A value ends at "," or at the end; anything else behind it is a layout mismatch.
int next_item(const char* text, std::size_t* pos) {
    if (text[*pos] == ',') {
        ++*pos;
        return ok;
    }
    return text[*pos] == '\0' ? ok : static_cast<int>(answer_mismatch);
}

// Behind the write header: status, real count and reals, integer count and integers. Range
// errors of single values do not stop the request: their substitutes are sent.
int write_value_list(std::string& text, const zlk_fb_value_record& rec, int digits) {
    if (rec.real_count > max_values || rec.int_count > max_values) return too_many_values;
    // A status up to 8 goes out as two digits, a larger one as a plain integer. With status 5, one
    // real and no integers the text is status, 1, the real, 0: both counts are sent even when a
    // list is empty.
    if (rec.status <= 8) {
        write_two_digits(text, rec.status);
    } else {
        write_integer(text, rec.status);
    }
    text += ',';
    write_integer(text, rec.real_count);
    for (int i = 0; i < rec.real_count; ++i) {
        text += ',';
        write_real(text, rec.reals[i], digits);
    }
    text += ',';
    write_integer(text, rec.int_count);
    for (int i = 0; i < rec.int_count; ++i) {
        text += ',';
        write_integer(text, rec.ints[i]);
    }
    return ok;
}

// ---- selector tables of function blocks 176, 186 and 187 ----

constexpr int table_positions = 40;
using PositionTable = std::array<std::int8_t, table_positions>;

// The index is the running position of a value in the answer, the entry its slot in the record,
// and -1 skips the value. position_kind tells which list is meant: position 2 is real 0, position
// 15 integer 0. The table covers reals 0 to 23 and integers 0 to 13 without a gap or a double,
// which the counting in decode_fb_tables relies on.
constexpr PositionTable table_176 = {-1, -1, 0, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 0,  13, 14, 15, 1,
                                     4,  5,  6, 7,  8,  9,  10, 11, 12, 17, 18, 19, 20, 21, 22, 23, 13, 2,  3,  16};
// Like table_176 up to position 19, but positions 20 to 36 are skipped; that leaves reals 0 to 16
// and integers 0 to 3.
constexpr PositionTable table_186 = {-1, -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 0,  13, 14, 15, 1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2,  3,  16};
// Keeps just positions 20 to 36: integers 0 to 8, then reals 0 to 6, then integer 9.
constexpr PositionTable table_187 = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     0,  1,  2,  3,  4,  5,  6,  7,  8,  0,  1,  2,  3,  4,  5,  6,  9,  -1, -1, -1};
// 0 real, 1 integer, by position.
constexpr PositionTable position_kind = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0};

const PositionTable* position_table(int selector) {
    switch (selector) {
    case 176: return &table_176;
    case 186: return &table_186;
    case 187: return &table_187;
    default: return nullptr;
    }
}

// ---- block records ----

struct BlockRecord {
    std::uint8_t* bytes; // 3 state bytes, the layout, 7 reals
    int states = 0;      // state bytes stored so far

    // Slot 0 starts at byte 4 and slot 6 at byte 28, so the buffer needs 32 bytes. The slot is not
    // checked here; callers keep it within 0 to 6.
    void real(int slot, float v) { put_real(bytes, 4 + 4 * slot, v); }
};

// "code=value" items separated by ",": a value below 0x40 is a real for the slot named
// by the code's last digit (3 to 9), a character of 0x40 or above the next state byte.
int read_block_items(BlockRecord& block, const char* text) {
    std::size_t pos = 0;
    while (text[pos] != '\0') {
        const char* start = text + pos;
        const char* comma = std::strchr(start, ',');
        const std::size_t end = comma != nullptr ? static_cast<std::size_t>(comma - text) : std::strlen(text);
        const void* eq_found = std::memchr(start, '=', end - pos);
        if (eq_found == nullptr || eq_found == start) return answer_mismatch;
        const std::size_t eq = static_cast<std::size_t>(static_cast<const char*>(eq_found) - text);
        const unsigned char first = static_cast<unsigned char>(text[eq + 1]);
        if (first < 0x40) {
            // In "07=1.5" the digit before "=" is 7, so the value goes to slot 4. The range check
            // keeps the slot within the seven reals.
            const char last = text[eq - 1];
            if (last < '3' || last > '9') return answer_mismatch;
            float v = 0;
            read_real(text, eq + 1, &v);
            block.real(last - '3', v);
        } else {
            if (block.states >= 3) return answer_mismatch; // only three state bytes
            // State bytes are stored in the order they come, whatever their code; the top bit is
            // dropped.
            block.bytes[block.states++] = first & 0x7F;
        }
        pos = text[end] == ',' ? end + 1 : end;
    }
    return ok;
}

// Layout 11: two state characters, then seven values each behind a ",".
int read_block_list(BlockRecord& block, const char* text, int length) {
    if (length < 3) return answer_mismatch;
    block.bytes[0] = static_cast<std::uint8_t>(text[0] & 0x7F);
    block.bytes[1] = static_cast<std::uint8_t>(text[2] & 0x7F);
    std::size_t pos = 3;
    for (int slot = 0; slot < 7; ++slot) {
        if (text[pos] != ',') return answer_mismatch;
        ++pos;
        // An empty value, as in ",,", leaves its slot at the unset_value that decode_block_record
        // put there.
        if (text[pos] != ',' && text[pos] != '\0') {
            float v = 0;
            pos = read_real(text, pos, &v);
            block.real(slot, v);
        }
        while (text[pos] != ',' && text[pos] != '\0') ++pos;
    }
    // After seven values the text has to be at its end; an eighth would leave pos on its comma.
    return text[pos] == '\0' ? ok : static_cast<int>(answer_mismatch);
}

// Two state characters, then `reals` hex reals.
void read_block_hex(BlockRecord& block, const char* text, int reals) {
    block.bytes[0] = static_cast<std::uint8_t>(text[0] & 0x7F);
    block.bytes[1] = static_cast<std::uint8_t>(text[1] & 0x7F);
    for (int slot = 0; slot < reals; ++slot) {
        float v = 0;
        // Each real takes eight characters behind the two states: slot 0 at 2, slot 1 at 10.
        // Nothing looks for the end of the text here, so decode_block_record tests the exact
        // length first.
        read_hex_real(text, 2 + 8 * static_cast<std::size_t>(slot), &v);
        block.real(slot, v);
    }
}

// ---- code groups of function block 191 ----

// Items "code=value" for every code of the group, in order, each ended by "," or the end.
int read_code_group(zlk_fb_value_record& rec, const char* text, int group_code, bool* second_part) {
    std::size_t pos = 0;
    for (const std::uint8_t code : lookup_code_group(group_code, 8)) {
        // The comparisons run left to right and stop at the first difference, so a text that ends
        // early is refused at its terminator without reading past it. Code 0x42 has to appear as
        // "42=".
        if (text[pos] != hex_digit(code >> 4) || text[pos + 1] != hex_digit(code) || text[pos + 2] != '=') {
            return answer_mismatch;
        }
        pos += 3;
        bool stored = true;
        switch (value_type(lookup_function_type(code, 8))) {
        case 1: {
            const unsigned char c = static_cast<unsigned char>(text[pos]);
            if (c == 0) return answer_mismatch;
            // In code 0x42, bit 0x20 announces a second part and is not in the stored number: 'a'
            // (0x61) sets the flag and stores 1, 'A' (0x41) just stores 1.
            if (code == 0x42 && (c & 0x20) != 0) *second_part = true;
            stored = appended_int(rec, c & 0x1F);
            ++pos;
            break;
        }
        case 2:
        case 6:
        case 7: {
            int v = 0;
            pos = read_integer(text, pos, &v);
            stored = appended_int(rec, v);
            break;
        }
        case 5: {
            float v = 0;
            pos = read_hex_real(text, pos, &v);
            stored = appended_real(rec, v);
            break;
        }
        default: return answer_mismatch;
        }
        if (!stored) return answer_mismatch;
        if (next_item(text, &pos) != ok) return answer_mismatch;
    }
    return ok;
}

} // namespace

// ---- builders ----

int build_group_read(RequestRecord& r) {
    if (r.address < 1 || r.address > 3) return bad_group;
    int hint;
    // The hints 23, 19 and 7 are the record lengths by which decode_group_read divides the answer.
    // An unknown selector ends here, which keeps the decoder's table index within 0 to 2.
    switch (r.selector) {
    case 0: r.function = 0x00; hint = 23; break;
    case 1: r.function = 0x00; hint = 19; break;
    case 2: r.function = 0x71; hint = 7; break;
    default: return bad_group;
    }
    // Groups 1 to 3 go out as addresses 91 to 93.
    r.address = static_cast<std::int16_t>(90 + r.address);
    return send_text(r, build_address_header(r, false), FrameKind::read, hint, 0);
}

int build_fb_address(RequestRecord& r, int service) {
    zlk_fb_value_record& rec = fb_record(r);
    // Moves to the last address of a block of four, counted from 0: 1 to 4 give 3, 5 to 8 give 7.
    r.address = static_cast<std::int16_t>((r.address - 1) | 3);
    switch (rec.selector) {
    case 178: r.function = 0xB2; break;
    case 179: r.function = 0xB3; break;
    default: return bad_selector;
    }
    r.block = rec.item;
    if (service == 5) return send_text(r, build_address_header(r, false), FrameKind::read, 0, 5);
    std::string text = build_address_header(r, true);
    if (const int rc = write_value_list(text, rec, 4); rc != ok) return rc;
    return send_text(r, text, FrameKind::write, 0, 12);
}

int build_fb_tables(RequestRecord& r) {
    r.function = 0x99;
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, 6);
}

int build_tmx47(RequestRecord& r) {
    r.address = 0;
    r.function = 0x10;
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, 16);
}

int build_block_read(RequestRecord& r) {
    // Two modes force their function, and these are the ones whose answers decode_block_record
    // reads as hex reals; in other modes the function already in the record stays.
    if (r.mode == -102) r.function = 0x94;
    if (r.mode == 8) r.function = 0x74;
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, 17);
}

int build_code_group(RequestRecord& r) {
    r.function = 0x72;
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, 23);
}

int build_fb_selector(RequestRecord& r, int service) {
    zlk_fb_value_record& rec = fb_record(r);
    const int block = r.block < 0 ? 1 : r.block;
    if (block > (r.mode == -102 ? 511 : 8)) return bad_address;
    switch (rec.selector) {
    case 177: r.function = 0xB1; break;
    case 180: r.function = 0xB4; break;
    case 198: r.function = 0xB2; break;
    case 199: r.function = 0xB3; break;
    // Selectors 198, 193 and 194 share function 0xB2 and differ in the block: block 3 stays 3,
    // becomes 13 or becomes 23. Selector 195 sends block -2 in place of the caller's.
    case 193: r.function = 0xB2; r.block = static_cast<std::int16_t>(block + 10); break;
    case 194: r.function = 0xB2; r.block = static_cast<std::int16_t>(block + 20); break;
    case 195: r.function = 0xB3; r.block = -2; break;
    default: return bad_selector;
    }
    if (service == 24) return send_text(r, build_address_header(r, false), FrameKind::read, 0, 24);
    std::string text = build_address_header(r, true);
    if (const int rc = write_value_list(text, rec, r.real_limit == 999999 ? 6 : 5); rc != ok) return rc;
    return send_text(r, text, FrameKind::write, 0, 25);
}

int build_small_block(RequestRecord& r, int service) {
    zlk_fb_value_record& rec = fb_record(r);
    if (r.block < 1 || r.block > 15) return bad_address;
    switch (rec.selector) {
    case 196:
        r.function = 0x30;
        rec.item = 0;
        break;
    case 197:
        if (rec.item < 1 || rec.item > 20) return bad_address;
        r.item = rec.item;
        r.function = 0x20;
        break;
    default: return bad_selector;
    }
    if (service == 26) return send_text(r, build_address_header(r, false), FrameKind::read, 0, 26);
    std::string text = build_address_header(r, true);
    rec.status = rec.selector;
    // The layout is fixed, so the counts must match exactly: 196 sends its integer before its
    // real, 197 six reals and then two characters. The counts themselves are not sent, unlike in
    // write_value_list.
    if (rec.selector == 196) {
        if (rec.real_count != 1 || rec.int_count != 1) return too_many_values;
        write_integer(text, rec.ints[0]);
        text += ',';
        write_real(text, rec.reals[0], 5);
    } else {
        if (rec.real_count != 6 || rec.int_count != 2) return too_many_values;
        write_real(text, rec.reals[0], 5);
        for (int i = 1; i < 6; ++i) {
            text += ',';
            // The other five reals go out as whole numbers: 12.6 plus 0.5 is 13.1, cut to 13.
            const double rounded = std::trunc(static_cast<double>(rec.reals[i]) + 0.5);
            // Beyond the integer field anyway; kept inside int before the conversion.
            write_integer(text, static_cast<int>(std::isfinite(rounded) ? std::fmax(-99999.0, std::fmin(99999.0, rounded))
                                                                         : -99999.0));
        }
        for (int i = 0; i < 2; ++i) {
            // One character each: only 0 to 63 give a printable one; anything else would put
            // a control byte (even ETX) into the frame.
            const int v = rec.ints[i];
            if (v < 0 || v > 63) return value_too_large;
            text += ',';
            text += static_cast<char>(v + 64);
        }
    }
    return send_text(r, text, FrameKind::write, 0, 27);
}

// ---- decoders ----

int decode_group_read(RequestRecord& r, int length) {
    auto* out = static_cast<std::uint8_t*>(r.answer);
    const auto* text = reinterpret_cast<const std::uint8_t*>(answer_text(r));
    struct Layout {
        int records, size, first; // records in the buffer, characters per record, leading characters
    };
    static constexpr Layout layouts[3] = {{8, 23, 1}, {10, 19, 0}, {30, 7, 0}};
    const Layout& l = layouts[r.selector];
    // Without the leading characters the length must be whole records: 47 characters for selector
    // 0 are 1 + 2 * 23, so two records. A remainder means the text is not of this layout.
    if (length < l.first || (length - l.first) % l.size != 0) return answer_mismatch;
    const int record_bytes = r.selector == 2 ? 8 : 32;
    // The leading character lies behind the eight records of 32 bytes, at byte 256, so the buffer
    // for selector 0 needs 257 bytes.
    if (r.selector == 0) out[8 * 32] = text[0] & 0x7F;
    const int answered = (length - l.first) / l.size;
    // The loop runs over the records of the buffer, not of the answer: answered ones beyond it are
    // dropped, and absent ones get zero states and missing_value.
    for (int i = 0; i < l.records; ++i) {
        std::uint8_t* record = out + i * record_bytes;
        if (i >= answered) {
            record[0] = record[1] = record[2] = 0;
            for (int k = 0; k < (r.selector == 2 ? 1 : 6); ++k) put_real(record, 4 + 4 * k, missing_value);
            continue;
        }
        const std::uint8_t* c = text + l.first + i * l.size;
        switch (r.selector) {
        // Three state characters and five raw reals make the 23. The reals go to slots 1 to 5;
        // slots 0 and 6 have no value in this layout.
        case 0:
            for (int k = 0; k < 3; ++k) record[k] = c[k] & 0x7F;
            put_real(record, 4, unset_value);
            for (int k = 0; k < 5; ++k) put_real(record, 8 + 4 * k, read_raw_real(c + 3 + 4 * k));
            put_real(record, 28, unset_value);
            break;
        // Here the third state stands behind the four raw reals: 2 + 16 + 1 characters.
        case 1:
            record[0] = c[0];
            record[1] = c[1];
            record[2] = c[18];
            for (int k = 0; k < 4; ++k) put_real(record, 4 + 4 * k, read_raw_real(c + 2 + 4 * k));
            for (int k = 4; k < 7; ++k) put_real(record, 4 + 4 * k, unset_value);
            break;
        default:
            for (int k = 0; k < 3; ++k) record[k] = c[k];
            put_real(record, 4, read_raw_real(c + 3));
            break;
        }
    }
    return ok;
}

int decode_value_list(RequestRecord& r) {
    zlk_fb_value_record& rec = fb_record(r);
    const char* text = answer_text(r);
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr) return answer_mismatch;
    std::size_t pos = static_cast<std::size_t>(eq - text) + 1;
    // Every value stands behind one separator; a text that ends early does not fit.
    auto separator = [&] {
        if (text[pos] == '\0') return false;
        ++pos;
        return true;
    };
    int v = 0;
    pos = read_integer(text, pos, &v);
    rec.status = static_cast<std::uint8_t>(v);
    if (!separator()) return answer_mismatch;
    pos = read_integer(text, pos, &v);
    // Checked while still an int: 300 cut to a byte would be 44 and pass.
    if (v < 0 || v > max_values) return answer_mismatch; // the record holds 100
    rec.real_count = static_cast<std::uint8_t>(v);
    for (int i = 0; i < rec.real_count; ++i) {
        if (!separator()) return answer_mismatch;
        float f = 0;
        pos = read_real(text, pos, &f);
        set_real(rec, i, f);
    }
    if (!separator()) return answer_mismatch;
    pos = read_integer(text, pos, &v);
    if (v < 0 || v > max_values) return answer_mismatch;
    rec.int_count = static_cast<std::uint8_t>(v);
    for (int i = 0; i < rec.int_count; ++i) {
        if (!separator()) return answer_mismatch;
        pos = read_integer(text, pos, &v);
        set_int(rec, i, v);
    }
    return ok;
}

int decode_fb_tables(RequestRecord& r, int length) {
    zlk_fb_value_record& rec = fb_record(r);
    const std::string text(answer_text(r), static_cast<std::size_t>(length));
    if (length < 64 || text.compare(0, 2, "08") != 0) return answer_mismatch;
    const PositionTable* table = position_table(rec.selector);
    if (table == nullptr) return bad_selector;
    rec.item = static_cast<std::uint8_t>(r.address);
    rec.real_count = 0;
    rec.int_count = 0;
    int position = 0;
    char previous_code_end = 0;
    for (std::size_t eq = text.find('='); eq != std::string::npos;) {
        // A group runs from its "=" to the "," before the next group's code and "=".
        const std::size_t next = text.find('=', eq + 1);
        // Between two "=" there must be room for a comma and a two-character code. In "08=1,09="
        // they stand at 2 and 7, so end is 4, the comma, and the value is "1".
        if (eq < 2 || (next != std::string::npos && next < eq + 4)) return answer_mismatch;
        const std::size_t end = next == std::string::npos ? text.size() : next - 3;
        const char code_end = text[eq - 1];
        // A code ending in 8 right behind one ending in 6 means that no group stands between them.
        // One position is used up for it, with integer 0 where the table has a slot, so the later
        // values keep their places. Status 99 marks this case, 90 the other.
        if (previous_code_end == '6') {
            if (code_end == '8') {
                rec.status = 99;
                if (position >= table_positions) return answer_mismatch;
                const int slot = (*table)[position++];
                if (slot >= 0) {
                    set_int(rec, slot, 0);
                    ++rec.int_count;
                }
            } else {
                rec.status = 90;
            }
        }
        for (std::size_t pos = eq + 1; pos < end;) {
            // The tables end at position 39: more values do not fit the record.
            if (position >= table_positions) return answer_mismatch;
            // A value with slot -1 is not stored but still moves the position on; the tables
            // number the values across all groups of the answer.
            const int slot = (*table)[position];
            const int kind = position_kind[position];
            ++position;
            std::size_t value_end = text.find(',', pos);
            if (value_end == std::string::npos || value_end > end) value_end = end;
            const std::string value = text.substr(pos, value_end - pos);
            if (slot >= 0 && kind == 0) {
                float f = 0;
                read_real(value.c_str(), 0, &f);
                set_real(rec, slot, f);
                ++rec.real_count;
            } else if (slot >= 0) {
                int v = 0;
                read_integer(value.c_str(), 0, &v);
                set_int(rec, slot, v);
                ++rec.int_count;
            }
            pos = value_end + 1;
        }
        previous_code_end = code_end;
        eq = next;
    }
    return ok;
}

int decode_tmx47(RequestRecord& r, int length) {
    auto* out = static_cast<std::uint8_t*>(r.answer);
    const char* text = answer_text(r);
    std::size_t first = 0, second = 0;
    if (length != 103 || check_echo(0x11, text, &first) != ok) return answer_mismatch;
    out[0] = static_cast<std::uint8_t>(text[first] & 0x7F);
    const std::size_t next = first + 2;
    if (check_echo(0x12, text + next, &second) != ok) return answer_mismatch;
    std::size_t pos = next + second;
    // 24 groups of three characters, four apart; out takes them without the gaps in bytes 1 to 72,
    // so it needs 73 bytes.
    for (int group = 0; group < 24; ++group, pos += 4) {
        if (pos + 3 > static_cast<std::size_t>(length)) return answer_mismatch;
        for (int k = 0; k < 3; ++k) out[1 + 3 * group + k] = static_cast<std::uint8_t>(text[pos + k] & 0x7F);
    }
    return ok;
}

int decode_block_record(RequestRecord& r, int length) {
    BlockRecord block{static_cast<std::uint8_t*>(r.answer)};
    const char* text = answer_text(r);
    // Preset first, since an answer may supply only some of the values: what the text leaves out
    // reads 0 for a state and unset_value for a real.
    block.bytes[0] = block.bytes[1] = block.bytes[2] = 0;
    for (int slot = 0; slot < 7; ++slot) block.real(slot, unset_value);
    const bool has_eq = std::strchr(text, '=') != nullptr;
    int layout;
    switch (r.mode) {
    case -1:
    case 3: layout = 3; break;
    case 8: layout = 8; break;
    case -102: layout = -102; break;
    // In mode -2 the text itself tells the layout: no "=" gives the plain list 11; 09 with 08
    // gives 10, 09 without 08 gives 6, 07 without 09 gives 5, and the rest 9.
    case -2:
        if (!has_eq) {
            layout = 11;
        } else if (std::strstr(text, "09=") != nullptr) {
            layout = std::strstr(text, "08=") != nullptr ? 10 : 6;
        } else {
            layout = std::strstr(text, "07=") != nullptr ? 5 : 9;
        }
        break;
    default: return no_layout;
    }
    // Stored before decoding, so the caller can see which layout was taken even when the answer
    // then does not fit.
    block.bytes[3] = static_cast<std::uint8_t>(layout);
    switch (layout) {
    case 8:
        // 2 states, 4 reals of 8 characters and a last state make 35; the layout below has 2 + 7 *
        // 8 = 58.
        if (length != 35) return answer_mismatch;
        read_block_hex(block, text, 4);
        block.bytes[2] = static_cast<std::uint8_t>(text[34] & 0x7F);
        return ok;
    case -102:
        if (length != 58) return answer_mismatch;
        read_block_hex(block, text, 7);
        return ok;
    case 11: return read_block_list(block, text, length);
    default: return read_block_items(block, text);
    }
}

int decode_code_group(RequestRecord& r) {
    zlk_fb_value_record& rec = fb_record(r);
    rec.status = 121;
    rec.real_count = 0;
    rec.int_count = 0;
    bool second_part = false;
    int rc = read_code_group(rec, answer_text(r), 0x72, &second_part);
    if (rc == ok && second_part) {
        // The first part has to be in the record by now, because the next exchange brings a new
        // answer text. read_code_group then appends the second part behind it.
        rec.status = 122;
        r.function = 0x75;
        rc = send_text(r, build_address_header(r, false), FrameKind::read, 0, 23);
        int length = 0;
        if (rc == ok) rc = transact(r.h_line, &length);
        bool ignored = false;
        if (rc == ok) rc = read_code_group(rec, answer_text(r), 0x75, &ignored);
    }
    // On a failure in either part the counts go back to 0, so values already stored are not taken
    // as results.
    if (rc != ok) {
        rec.real_count = 0;
        rec.int_count = 0;
        return rc;
    }
    for (int i = rec.real_count; i < max_values; ++i) set_real(rec, i, unset_value);
    for (int i = rec.int_count; i < max_values; ++i) set_int(rec, i, static_cast<int>(unset_value));
    return ok;
}

int decode_small_block(RequestRecord& r) {
    zlk_fb_value_record& rec = fb_record(r);
    const char* text = answer_text(r);
    std::size_t pos = 0;
    if (check_echo(r.function, text, &pos) != ok) return answer_mismatch;
    rec.status = rec.selector;
    int reals = 0, ints = 0;
    for (const std::uint8_t code : lookup_code_group(r.function, 9)) {
        // The answer may end before the code group does; the counts then tell how many values
        // came.
        if (text[pos] == '\0') break;
        const int type = value_type(lookup_function_type(code, 9));
        // Takes off the 64 that build_small_block added: 'A' (0x41) gives 1.
        if (type == 1) {
            set_int(rec, ints++, text[pos++] & 0x3F);
        } else if (type == 2 && rec.selector == 196) {
            // Type 2 is an integer for 196 but a real for 197, matching the write side, where 197
            // makes whole numbers from reals.
            int v = 0;
            pos = read_integer(text, pos, &v);
            set_int(rec, ints++, v);
        } else if (type == 2 || type == 4) {
            float f = 0;
            pos = read_real(text, pos, &f);
            set_real(rec, reals++, f);
        } else {
            return answer_mismatch;
        }
        if (next_item(text, &pos) != ok) return answer_mismatch;
    }
    rec.real_count = static_cast<std::uint8_t>(reals);
    rec.int_count = static_cast<std::uint8_t>(ints);
    return ok;
}

} // namespace zm::line
