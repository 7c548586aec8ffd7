// Profibus lines 40..43 through a CIF board: each ISO 1745 request is cut into 8-byte
// segments written one by one, with a handshake, into the board's process data at the
// device's memory address; the device's replies come back the same way and become the
// ISO 1745 answer. A direct board command reads or writes one value at a memory address.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "drivers/line/driver.h"
#include "drivers/line/transport.h"
#include "drivers/line/version.h"
#include "platform/fieldbus/fieldbus_boards.h"
#include "platform/os/clock.h"
#include "platform/os/numbers.h"
#include "platform/os/registry.h"
#include "platform/os/scan_c.h"

namespace zm::line {

namespace {

// Line kinds 40 to 43 stand for board numbers 0 to 3; the subtraction of this base appears
// wherever a board is addressed.
constexpr int first_board = 40;
// The first byte of every segment tells what it carries, and the device's reply has to begin with
// the same mark before exchange_segment accepts it.
constexpr std::uint8_t header_mark = 16, data_mark = 'h', handshake_mark = 22;
// Segment 0 is the header and values start at segment 1, so the highest usable index is 299.
constexpr int max_segments = 300;

bool is_board(int kind) { return kind >= first_board && kind <= first_board + 3; }
// There is no range check here: the caller must have passed is_board first, or the index leaves
// the board array.
ProfibusBoard& board_of(int kind) { return process()->shared->boards[kind - first_board]; }

std::uint32_t now() { return platform::current_clock().tick_ms(); }
// The subtraction is done in unsigned 32-bit arithmetic, so the result stays right when the tick
// counter wraps between the two readings.
double since(std::uint32_t start) { return static_cast<double>(now() - start); }

void fb_log(int kind, char log_kind, const std::string& text, double ms = 0) {
    process()->fieldbus_log.write(log_kind, text, ms, kind);
}

// Each byte takes two hex digits, a blank and the terminating zero, which fills the four
// characters of x exactly.
std::string hex_bytes(const std::uint8_t* b, int n) {
    std::string out;
    char x[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(x, sizeof x, "%02X ", b[i]);
        out += x;
    }
    return out;
}

// Swaps the two bytes of each pair, so 01 02 03 04 becomes 02 01 04 03. With an odd count the last
// byte stays where it is. Applying it twice restores the input.
void swap_words(std::uint8_t* b, int n) {
    for (int i = 0; i + 1 < n; i += 2) std::swap(b[i], b[i + 1]);
}

// These formats get the pair swap on the whole segment inside exchange_segment. It comes on top of
// the per-value order set by put_float and put_short, so format 0 goes through both steps, format
// 1 only through the value step and format 3 only through the pair swap.
bool word_swapped(int format) { return format == 0 || format == 3; }

// A float into bytes 4..7 of a segment, in the device's order.
void put_float(std::uint8_t* at, float value, int format) {
    // On a little-endian host 1.0 is 00 00 80 3F. Formats 0 and 1 store it reversed as 3F 80 00
    // 00; for format 0 the pair swap in exchange_segment then sends 80 3F 00 00.
    std::uint8_t b[4];
    std::memcpy(b, &value, 4);
    if (format == 0 || format == 1) std::reverse(b, b + 4);
    std::memcpy(at, b, 4);
}

void put_short(std::uint8_t* at, int value, int format) {
    // The cast keeps the low 16 bits, so -1 is stored as FF FF and 65536 as 00 00.
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(at, &v, 2);
    if (format == 0 || format == 1) std::swap(at[0], at[1]);
}

float get_float(const std::uint8_t* at, int format) {
    std::uint8_t b[4];
    std::memcpy(b, at, 4);
    if (format == 0 || format == 1) std::reverse(b, b + 4);
    if (format == 2) {
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
    }
    float value;
    std::memcpy(&value, b, 4);
    return value;
}

int get_short(const std::uint8_t* at, int format) {
    std::uint8_t b[2] = {at[0], at[1]};
    if (format == 0 || format == 1) std::swap(b[0], b[1]);
    // The bytes are read as a signed number: FF FF gives -1, not 65535.
    std::int16_t v;
    std::memcpy(&v, b, 2);
    return v;
}

// One write-and-poll step at a memory address; 0, -7, or a library code - 1000.
int exchange_segment(int kind, int address, int send_length, const std::uint8_t* send, std::uint8_t* receive,
                     int receive_length, int timeout_ms, std::uint8_t expected, bool check, int format, int mode) {
    platform::CifBoards* cif = platform::cif_boards();
    if (cif == nullptr) return board_driver_missing;
    const int board = kind - first_board;
    platform::Clock& clock = platform::current_clock();
    const std::uint32_t start = clock.tick_ms();
    // The buffer starts as zeros and takes at most 8 bytes, so a short request is padded for the
    // pair swap and the log, while the board is still given the caller's send_length.
    std::uint8_t out[8] = {};
    std::memcpy(out, send, static_cast<std::size_t>(std::clamp(send_length, 0, 8)));
    if (word_swapped(format)) swap_words(out, 8);
    fb_log(kind, 'S', hex_bytes(out, 8));
    char text[48];
    std::snprintf(text, sizeof text, "MemAdr = 0x%04X (%d)", address, address);
    fb_log(kind, 'M', text);
    receive_length = std::clamp(receive_length, 0, 8);
    int failures = 0;
    for (int attempt = 0;; ++attempt) {
        // The bytes go out on the first pass. Every later pass has length 0 and just reads the
        // process data again until the reply fits or the time is up.
        const int sending = attempt == 0 ? send_length : 0;
        int rc = 0;
        // Mode 1 splits the step into a write without a receive part and a separate read; with
        // nothing to send it is a read alone. Any other mode does both in a single call.
        if (mode == 1) {
            if (sending > 0) rc = cif->exchange(board, address, out, sending, address, receive, 0, 100);
            if (rc == 0) rc = cif->read(board, address, receive, receive_length);
        } else {
            rc = cif->exchange(board, address, out, sending, address, receive, receive_length, 100);
        }
        if (attempt > 0) {
            std::snprintf(text, sizeof text, "Repeat = %d; Ret = %d", attempt, rc);
            fb_log(kind, 'S', text, since(start));
        }
        if (rc != 0) {
            // Codes -3 and -4 are tolerated twice per call and the third one ends it. The count is
            // not reset by a good exchange in between. A code such as -3 reaches the caller as
            // -1003, which keeps library codes apart from the driver's own.
            if ((rc == -3 || rc == -4) && ++failures < 3) {
                clock.sleep_ms(1);
                continue;
            }
            fb_log(kind, 'M', "PB-Error= " + std::to_string(rc));
            return rc - 1000;
        }
        // Undoes the pair swap before the mark is compared; otherwise formats 0 and 3 would have
        // the mark in byte 1.
        if (word_swapped(format)) swap_words(receive, receive_length);
        // Without check the first successful exchange is taken as it is. With it the reply must
        // begin with the expected mark. While a write sends its data segments, byte 1 must also
        // repeat the segment number, so a reply still standing from segment 4 does not confirm
        // segment 5.
        const bool matches = !check || (receive[0] == expected && (send_length < 2 || send[0] != data_mark ||
                                                                   receive[1] == send[1]));
        if (matches) {
            fb_log(kind, 'R', hex_bytes(receive, receive_length), since(start));
            return ok;
        }
        // The deadline is looked at after a reply that did not match, so at least one exchange
        // takes place even with a timeout of 0.
        if (platform::deadline_passed(clock.tick_ms(), start + static_cast<std::uint32_t>(timeout_ms))) {
            fb_log(kind, 'T', "", since(start));
            return timed_out;
        }
        clock.sleep_ms(1);
    }
}

// Devices lie four addresses apart above the board's offset: with offset 100, device 5 is at 120.
int memory_address(int kind, int device) { return board_of(kind).param_offset + 4 * device; }

// Sends the handshake mark and a zero and waits for four bytes that begin with the same mark;
// bytes 2 and 3 hold the device's word. board_send calls it before the header and looks just at
// the return code, while board_receive calls it after the transfer and takes the word as the
// result.
int handshake(int h_line, int kind, int device, int timeout_ms, int* word) {
    if (!is_board(kind)) return bad_line;
    if (h_line < 0 || process()->shared->stored_line[h_line] == 0) return not_open;
    const int format = board_of(kind).format;
    const std::uint8_t ask[2] = {handshake_mark, 0};
    std::uint8_t reply[8] = {};
    const int rc = exchange_segment(kind, memory_address(kind, device), 2, ask, reply, 4, timeout_ms, handshake_mark,
                                    true, format, 0);
    // Formats 0 and 1 carry the high byte first: 00 02 is swapped to 02 00 and gives the word 2.
    // The word is filled in even when the exchange failed, so callers must test the return code
    // before using it.
    std::uint8_t w[2] = {reply[2], reply[3]};
    if (format == 0 || format == 1) std::swap(w[0], w[1]);
    *word = w[0] | w[1] << 8;
    return rc;
}

// --- the request's segments ---

struct Cursor {
    // A half-open range over the request's own bytes. It copies nothing, so the request must stay
    // in place while the cursor is used.
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool more() const { return at < end; }
};

// An index field: a number up to the next separator, or one character standing for the
// number whose float bit pattern is its code times 2^24.
int read_index(Cursor& c) {
    if (!c.more()) return 0;
    // A first character from code 64 up selects the one-character form. Digits, blanks and the
    // minus sign lie below 64 and take the number branch.
    if (*c.at >= 64) {
        // 'A' is 65 or 0x41, so the pattern 0x41000000 is the float 8.0 and the index is 8; 'B'
        // gives 32 in the same way. Whatever follows in the field is skipped.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(*c.at) << 24);
        ++c.at;
        while (c.more() && *c.at != ',' && *c.at != '=' && *c.at != ETX) ++c.at;
        // The limit 2147483647 rounds to 2^31 as a float, and the strict comparison keeps that
        // value out of the cast, where it would overflow an int. 'O' (0x4F) is exactly 2^31 and
        // therefore gives 0.
        return std::isfinite(f) && std::fabs(f) < 2147483647.0f ? static_cast<int>(f) : 0;
    }
    const std::uint8_t* begin = c.at;
    while (c.more() && *c.at != ',' && *c.at != '=' && *c.at != ETX && *c.at != ENQ) ++c.at;
    return platform::parse_int<int>(std::string_view(reinterpret_cast<const char*>(begin),
                                                     static_cast<std::size_t>(c.at - begin)),
                                    platform::Blanks::allow)
        .value_or(0);
}

// The next value of a write, up to "," or ETX; *last when it ended with ETX.
double read_value(Cursor& c, bool* last) {
    const std::uint8_t* begin = c.at;
    while (c.more() && *c.at != ',' && *c.at != ETX) ++c.at;
    const std::string_view text(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(c.at - begin));
    *last = !c.more() || *c.at == ETX;
    // Steps over the separator, be it a comma or ETX. After an ETX the cursor may stand on the
    // BCC, so more() alone does not tell that the values are finished; *last does.
    if (c.more()) ++c.at;
    double value = 0;
    // from_chars leaves value untouched when the text does not begin with a number, so an empty
    // field, a leading blank or a plus sign yields 0. Trailing characters are ignored: "12x" gives
    // 12.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct Parsed {
    int device = 0;
    bool write = false;
    int code = 0;
    int first = 0, second = 0;
};

// Translates the request text into the board block: segment 0 as header, data segments from 1 on,
// plus address, write and last_segment. board_send transmits that block and board_receive builds
// the answer from it, so it has to stay unchanged between the two calls. A request such as
// "05B1,3,7" means device 5, code 177, first 3 and second 7.
int build_segments(int kind, const std::uint8_t* request, int length, int tag) {
    ProfibusBoard& b = board_of(kind);
    const int format = b.format;
    const std::uint8_t* end = request + length;
    // A poll ends before its ENQ. A selection keeps its ETX, which read_value needs to recognise
    // the last value, and the BCC if the request has one.
    if (const auto* enq = std::find(request, end, ENQ); enq != end) {
        end = enq;
    } else if (const auto* etx = std::find(request, end, ETX); etx != end) {
        end = std::min(end, etx + 2);
    }
    fb_log(kind, 'M', std::string(reinterpret_cast<const char*>(request), static_cast<std::size_t>(end - request)));
    Cursor c{request, end};
    while (c.more() && *c.at == EOT) ++c.at;
    Parsed p;
    if (end - c.at < 4) return bad_command;
    // The two characters are not tested for being digits. "05" gives 5; a result outside 0..99 is
    // refused further down, before the board block is changed.
    p.device = (c.at[0] - '0') * 10 + (c.at[1] - '0');
    c.at += 2;
    p.write = *c.at == STX;
    if (p.write) ++c.at;
    // The length is tested again because a STX may have used up one of the four characters counted
    // above.
    if (end - c.at < 2) return bad_command;
    const char code[3] = {static_cast<char>(c.at[0]), static_cast<char>(c.at[1]), 0};
    // Codes that begin with 'B' are hexadecimal, so "B1" is 177, the lowest code with the extended
    // layout. Others are decimal, and an unreadable code becomes 0.
    p.code = platform::parse_int<int>(code, platform::Blanks::reject, code[0] == 'B' ? 16 : 10).value_or(0);
    c.at += 2;
    if (c.more() && *c.at == ',') {
        ++c.at;
        p.first = read_index(c);
        if (c.more() && *c.at == ',') {
            ++c.at;
            p.second = read_index(c);
        }
    }
    if (p.device < 0 || p.device > 99) return bad_address;
    const bool text_mode = p.second == 80 || p.second == 81 || tag == 7 || tag == 14;
    // Clearing the whole block removes the values of the last request; bytes not set below then go
    // out as zeros, and the text answer relies on a zero as its end.
    std::memset(b.segments, 0, sizeof b.segments);
    b.address = static_cast<std::int16_t>(p.device);
    b.write = p.write ? 1 : 0;
    std::uint8_t* s0 = b.segments[0];
    s0[0] = header_mark;
    s0[1] = text_mode ? 4 : 3;
    s0[2] = static_cast<std::uint8_t>(p.code);
    // A first index above 250 does not go into the byte directly: 300 is stored as 306 cut to
    // eight bits, which is 50, and the top bit of the next byte marks it. build_answer adds 250
    // and gets 300 again. This holds up to 505, stored as 255, and needs a second index below 128.
    s0[3] = static_cast<std::uint8_t>(p.first > 250 ? p.first + 6 : p.first);
    s0[4] = static_cast<std::uint8_t>(p.first > 250 ? (p.second | 0x80) : p.second);
    if (!p.write) {
        // A read prepares one data segment as a pattern. board_send repeats it for as many values
        // as the device announces and puts the segment number into byte 1.
        b.segments[1][0] = data_mark;
        b.segments[1][1] = 35;
        b.last_segment = 1;
        return ok;
    }
    if (c.more() && *c.at == '=') ++c.at;
    int segment = 1;
    auto data_segment = [&](int k) {
        b.segments[k][0] = data_mark;
        // The number is kept in one byte and starts again at 0 with segment 256.
        b.segments[k][1] = static_cast<std::uint8_t>(k);
        return b.segments[k];
    };
    if (text_mode) {
        // One character a place (',' as 26): the first three fields whole, then runs of
        // at most 16 characters; packed four to a data segment.
        std::string chars;
        int fields = 0, run = 0;
        // The limit of 1020 characters makes at most 255 data segments, the largest count that
        // fits the single byte s0[7].
        while (c.more() && *c.at != ETX && chars.size() < 255 * 4) {
            const std::uint8_t ch = *c.at++;
            if (ch == ',') {
                // The comma is stored as 26 and build_answer turns 26 back into a comma. It also
                // starts a new run; from the fourth field on, characters past the sixteenth of a
                // run are dropped.
                chars += static_cast<char>(26);
                ++fields;
                run = 0;
            } else if (fields < 3 || run++ < 16) {
                chars += static_cast<char>(ch);
            }
        }
        // Rounds up to whole segments: 5 characters need 2, and the second is filled with three
        // zeros.
        const int packed = std::min<int>((static_cast<int>(chars.size()) + 3) / 4, max_segments - 1);
        for (int k = 1; k <= packed; ++k) {
            std::uint8_t* seg = data_segment(k);
            for (int i = 0; i < 4; ++i) {
                const std::size_t at = static_cast<std::size_t>((k - 1) * 4 + i);
                seg[4 + i] = at < chars.size() ? static_cast<std::uint8_t>(chars[at]) : 0;
            }
        }
        s0[6] = 0;
        s0[7] = static_cast<std::uint8_t>(packed);
        b.last_segment = static_cast<std::int16_t>(std::max(packed, 1));
        return ok;
    }
    bool last = false;
    int floats = 1, ints = 0;
    // Extended codes bring their own counts. In "=1,2,3.5,4,1,7" the 1 goes to s0[5], 2 is the
    // number of floats, 3.5 and 4 fill segments 1 and 2, the next 1 is the number of integers and
    // 7 fills segment 3. Lower codes carry no counts and take one float.
    if (p.code >= 177) {
        s0[5] = static_cast<std::uint8_t>(read_value(c, &last));
        floats = static_cast<int>(read_value(c, &last));
    }
    int read = 0;
    // A float count of zero or less does not mean none: values are then taken as floats until the
    // ETX or until 298 are stored.
    const int wanted = floats > 0 ? floats : max_segments - 2;
    while (read < wanted && !last && c.more() && segment < max_segments) {
        put_float(data_segment(segment++) + 4, static_cast<float>(read_value(c, &last)), format);
        ++read;
    }
    floats = read;
    if (p.code >= 177 && !last && c.more()) {
        ints = static_cast<int>(read_value(c, &last));
        int stored = 0;
        while (stored < ints && c.more() && segment < max_segments) {
            put_short(data_segment(segment++) + 6, static_cast<int>(read_value(c, &last)), format);
            ++stored;
        }
        ints = stored;
    }
    // The header gets the numbers of values really stored, not those the request announced, so it
    // agrees with the segments that follow.
    s0[6] = static_cast<std::uint8_t>(floats);
    s0[7] = static_cast<std::uint8_t>(ints);
    b.last_segment = static_cast<std::int16_t>(segment - 1);
    return ok;
}

// --- the answer ---

std::string trimmed(float value) { return platform::format_trimmed(value, 4); }

// A data segment's value: a character when only its last value byte is set.
std::string value_text(const std::uint8_t* seg, int format) {
    // Four zero bytes are the number 0 and not a character, hence the extra test of the last byte.
    if (seg[4] == 0 && seg[5] == 0 && seg[6] == 0 && seg[7] != 0) return std::string(1, static_cast<char>(seg[7]));
    return trimmed(get_float(seg + 4, format));
}

// Puts STX ... ETX BCC into the answer area; answers longer than the area takes are refused.
int finish_answer(std::string text, std::uint8_t* answer, int* length) {
    // The callers put a comma after each item, and the last one is dropped here.
    if (!text.empty() && text.back() == ',') text.pop_back();
    text += static_cast<char>(ETX);
    std::uint8_t bcc = 0;
    // The sum begins behind the STX and includes the ETX: for the text "1" it is 31 xor 03, which
    // is 32 hex. It may also come out as 0, so the answer is handled by its length and not as a
    // zero-terminated string.
    for (std::size_t i = 1; i < text.size(); ++i) bcc ^= static_cast<std::uint8_t>(text[i]);
    text += static_cast<char>(bcc);
    if (static_cast<int>(text.size()) > max_answer) return answer_too_long;
    std::memcpy(answer, text.data(), text.size());
    *length = static_cast<int>(text.size());
    return ok;
}

// Rebuilds the ISO 1745 text from the segments that board_send filled with the device's replies.
// The header still holds the request's code and indexes, while bytes 5 to 7 came from the device.
int build_answer(int kind, std::uint8_t* answer, int* length) {
    ProfibusBoard& b = board_of(kind);
    const int format = b.format;
    const std::uint8_t* s0 = b.segments[0];
    const int code = s0[2];
    int first = s0[3], second = s0[4];
    const int floats = s0[6], ints = s0[7];
    char item[64];
    std::string text(1, static_cast<char>(STX));
    // Only the segments the board block holds are read.
    auto segment = [&](int k) { return b.segments[std::clamp(k, 0, max_segments - 1)]; };
    if (code < 177) {
        // A code divisible by ten asks for a group: code 20 with three values is answered as
        // "21=...,22=...,23=...". Other codes below 177 return the one value of segment 1 under
        // their own number.
        if (code % 10 == 0) {
            for (int k = 1; k <= floats; ++k) {
                std::snprintf(item, sizeof item, "%02d=", code + k);
                text += item + value_text(segment(k), format) + ",";
            }
        } else {
            std::snprintf(item, sizeof item, "%02d=", code);
            text += item + value_text(segment(1), format) + ",";
        }
        return finish_answer(text, answer, length);
    }
    // Reverses the packing of a first index above 250 done in build_segments; the marker bit has
    // to be removed before second is printed.
    if (second & 0x80) {
        first += 250;
        second &= 0x7F;
    }
    if (s0[1] == 4) {
        std::snprintf(item, sizeof item, "%02X,%02d,%02d=", code, first, second);
        text += item;
        // For text, byte 7 counts segments of four characters. The first zero byte ends the text,
        // even when more segments were announced.
        for (int k = 1; k <= ints; ++k) {
            const std::uint8_t* seg = segment(k);
            int i = 4;
            for (; i < 8 && seg[i] != 0; ++i) text += seg[i] == 26 ? ',' : static_cast<char>(seg[i]);
            if (i < 8) break;
        }
        text += ',';
        return finish_answer(text, answer, length);
    }
    // With code 177, indexes 3 and 7, 1 in byte 5 and two floats this gives "B1,03,07=01,2,". The
    // floats, the integer count and the integers follow, in the order build_segments reads them
    // from a write.
    std::snprintf(item, sizeof item, "%02X,%02d,%02d=%02d,%d,", code, first, second, s0[5], floats);
    text += item;
    for (int k = 1; k <= floats; ++k) text += trimmed(get_float(segment(k) + 4, format)) + ",";
    text += std::to_string(ints) + ",";
    for (int k = floats + 1; k <= floats + ints; ++k) text += std::to_string(get_short(segment(k) + 6, format)) + ",";
    return finish_answer(text, answer, length);
}

// --- the direct board command ---

// "HILSCHER" (or "HIL", STX, "SCHER") after the address: *write when a STX stands there.
bool direct_command(const std::uint8_t* request, int length, int* text_at, bool* write) {
    int at = 0;
    while (at < length && request[at] == EOT) ++at;
    // Skips the two address characters. This can go past the end of a short request, so the tests
    // that follow compare with length before reading a byte.
    at += 2;
    *write = at < length && request[at] == STX;
    if (*write) ++at;
    auto is = [&](const char* word) {
        const int n = static_cast<int>(std::strlen(word));
        return at + n <= length && std::memcmp(request + at, word, static_cast<std::size_t>(n)) == 0;
    };
    // The STX inside the second spelling does not set *write; that depends on a STX directly
    // behind the address.
    if (!is("HILSCHER") && !is("HIL\002SCHER")) return false;
    *text_at = at;
    return true;
}

// Whether a value the user typed can be written as the item's type: its whole part within
// the integer type's range, or a finite single float. Anything else has no defined bytes.
bool fits_board_type(double value, int type) {
    if (!std::isfinite(value))
        return false;
    // Both tables are indexed by type 0 to 5: signed and unsigned in turn, with 8, 16 and 32 bits.
    // The caller must have limited type to 0..6, because there is no check here.
    static constexpr double lowest[] = {-128.0, 0.0, -32768.0, 0.0, -2147483648.0, 0.0};
    static constexpr double highest[] = {127.0, 255.0, 32767.0, 65535.0, 2147483647.0, 4294967295.0};
    if (type == 6)
        return std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
    // The fraction is cut off before the comparison, as the later cast does: 255.9 fits type 1 and
    // is written as 255, while 256 is refused.
    const double whole = std::trunc(value);
    return whole >= lowest[type] && whole <= highest[type];
}

int direct_send(int kind, const std::uint8_t* request, int length, int text_at, bool write, std::uint8_t* answer,
                int timeout_ms) {
    const std::uint32_t start = now();
    const int format = board_of(kind).format;
    std::string text(reinterpret_cast<const char*>(request + text_at), static_cast<std::size_t>(length - text_at));
    // Removing the STX makes both spellings of the command equal; after that the text is cut at
    // the first ETX or ENQ.
    text.erase(std::remove(text.begin(), text.end(), static_cast<char>(STX)), text.end());
    if (const auto stop = text.find_first_of("\003\005"); stop != std::string::npos) text.resize(stop);
    fb_log(kind, 'M', text);
    // The name before the first ';' only says what the command is; the numbers follow.
    const auto fields = text.find(';');
    // The order is a skipped number, address, type, another skipped number, mode and value:
    // "HILSCHER;0;1024;3;0;0;500" addresses 1024 as type 3 with the value 500. Five numbers are
    // enough, since a read needs no value.
    int ignored = 0, address = 0, type = 0, ignored2 = 0, mode = 0;
    // Read as a double: a 32-bit value arrives whole, which a float would round.
    double value = 0;
    if (fields == std::string::npos ||
        platform::scan_c(text.c_str() + fields + 1, "%d;%d;%d;%d;%d;%lf", &ignored, &address, &type, &ignored2,
                    &mode, &value) < 5 ||
        type < 0 || type > 6) {
        return bad_command;
    }
    std::uint8_t out[4] = {};
    int send_length = 0;
    if (write) {
        fb_log(kind, 'M', "Hilscher senden = " + platform::format_fixed(value, 6));
        // This must come before the switch: converting a double that is out of range to an integer
        // type is undefined in C++.
        if (!fits_board_type(value, type)) {
            fb_log(kind, 'M', "value out of range for its type");
            return value_too_large;
        }
        const bool swap = format == 0 || (format == 1 && type >= 2);
        switch (type) {
        case 0: out[0] = static_cast<std::uint8_t>(static_cast<std::int8_t>(value)); send_length = 1; break;
        case 1: out[0] = static_cast<std::uint8_t>(value); send_length = 1; break;
        case 2: case 3: {
            const auto v = static_cast<std::uint16_t>(type == 2 ? static_cast<std::int16_t>(value) : static_cast<std::uint16_t>(value));
            std::memcpy(out, &v, 2);
            send_length = 2;
            break;
        }
        case 4: case 5: {
            const auto v = static_cast<std::uint32_t>(type == 4 ? static_cast<std::int32_t>(value) : static_cast<std::uint32_t>(value));
            std::memcpy(out, &v, 4);
            send_length = 4;
            break;
        }
        default: {
            const auto f = static_cast<float>(value);
            std::memcpy(out, &f, 4);
            send_length = 4;
            break;
        }
        }
        // In format 0 exchange_segment swaps the pairs once more. Moving a 7 to byte 1 here makes
        // it land in byte 0 again, the one byte that is sent.
        if (type <= 1 && format == 0) std::swap(out[0], out[1]);
        // 500 is F4 01 in memory and becomes 01 F4. Format 1 sends it like that; in format 0 the
        // pair swap of the exchange turns it back to F4 01.
        if ((type == 2 || type == 3) && swap) std::swap(out[0], out[1]);
        if ((type == 4 || type == 5) && (format == 0 || format == 1)) {
            std::swap(out[0], out[1]);
            std::swap(out[2], out[3]);
        }
        if (type == 6 && (format == 0 || format == 1)) std::reverse(out, out + 4);
    }
    std::uint8_t got[8] = {};
    // Four bytes are read back whatever the type, and no mark is expected, because the address
    // holds a plain value and not a segment.
    const int rc = exchange_segment(kind, address, send_length, out, got, 4, timeout_ms, 0, false, format, mode);
    if (rc != ok) return rc;
    std::string reply = std::string(1, static_cast<char>(STX)) + "HILSCHER:";
    if (write) {
        answer[0] = ACK;
        // Copies nine characters and the terminating zero. This word at answer + 1 is how
        // board_receive recognises that the answer is already complete.
        std::memcpy(answer + 1, "HILSCHER:", 10);
        fb_log(kind, 'M', "write done", since(start));
        return ok;
    }
    // The same swaps as for a write, applied in reverse direction after exchange_segment has
    // undone its pair swap.
    if (type <= 1 && format == 0) std::swap(got[0], got[1]);
    if ((type == 2 || type == 3) && (format == 0 || format == 1)) std::swap(got[0], got[1]);
    if ((type == 4 || type == 5) && (format == 0 || format == 1)) {
        std::swap(got[0], got[1]);
        std::swap(got[2], got[3]);
    }
    if (type == 6 && (format == 0 || format == 1)) std::reverse(got, got + 4);
    std::int16_t s16;
    std::uint16_t u16;
    std::int32_t s32;
    std::uint32_t u32;
    float f;
    switch (type) {
    case 0: reply += std::to_string(static_cast<std::int8_t>(got[0])); break;
    case 1: reply += std::to_string(got[0]); break;
    case 2: std::memcpy(&s16, got, 2); reply += std::to_string(s16); break;
    case 3: std::memcpy(&u16, got, 2); reply += std::to_string(u16); break;
    case 4: std::memcpy(&s32, got, 4); reply += std::to_string(s32); break;
    case 5: std::memcpy(&u32, got, 4); reply += std::to_string(u32); break;
    default: std::memcpy(&f, got, 4); reply += platform::format_fixed(f, 6); break;
    }
    reply += static_cast<char>(ETX);
    // Keeps room behind the text for the terminating zero, which board_receive later replaces with
    // the BCC.
    if (static_cast<int>(reply.size()) + 2 > area_size) return answer_too_long;
    std::memcpy(answer, reply.data(), reply.size());
    answer[reply.size()] = 0;
    return ok;
}

// --- the transport ---

int board_open(int h_line, int kind, int, int, int, int) {
    if (!is_board(kind)) return bad_line;
    platform::CifBoards* cif = platform::cif_boards();
    if (cif == nullptr) return board_driver_missing;
    Process* p = process();
    ProfibusBoard& b = board_of(kind);
    const auto registry = platform::Registry::load();
    const std::string key = "Software\\Qoravex\\ZLINK32";
    const std::string n = std::to_string(kind - first_board + 1);
    // A value with the board's number, such as PbParamOffset1 for kind 40, goes before the common
    // one without a number; if neither exists, 0 is used. The format below is found the same way.
    b.param_offset = static_cast<std::int32_t>(registry.get_dword(key, "PbParamOffset" + n)
                                                   .value_or(registry.get_dword(key, "PbParamOffset").value_or(0)));
    b.format = static_cast<std::int16_t>(
        registry.get_dword(key, "PbHiLoFormat" + n).value_or(registry.get_dword(key, "PbHiLoFormat").value_or(0)));
    // The log is opened before the board is touched, so that a failing probe or start can be
    // recorded.
    p->fieldbus_log.open(p->shared->attached_count, version_text);
    if (const int rc = cif->probe(); rc != 0) {
        fb_log(kind, 'M', "Error by driver function DevOpenDriver(). (Error: " + std::to_string(rc) + ")");
        return rc - 1000;
    }
    fb_log(kind, 'M', "Formatpar.= " + std::to_string(b.format));
    if (const int rc = cif->start(kind - first_board); rc != 0) {
        fb_log(kind, 'M', "Error by driver function DriverInitBoard(). (Error: " + std::to_string(rc) + ")");
        // A failed start is shifted by 2000 and a failed probe by 1000, so the code tells which
        // step went wrong.
        return rc - 2000;
    }
    p->board_driver_open = true;
    p->line_fd[h_line] = -1;
    return ok;
}

int board_close(int, int kind) {
    if (!is_board(kind)) return bad_line;
    Process* p = process();
    int rc = 0;
    // If no open succeeded the board is left alone, but the log is closed in either case.
    if (p->board_driver_open) {
        if (platform::CifBoards* cif = platform::cif_boards()) rc = cif->stop(kind - first_board);
        p->board_driver_open = false;
    }
    p->fieldbus_log.close(kind);
    return rc != 0 ? rc - 1000 : ok;
}

int board_send(int h_line, int kind, const std::uint8_t* request, int length, int timeout_ms, int tag) {
    if (!is_board(kind)) return bad_line;
    Process* p = process();
    if (p->shared->stored_line[h_line] == 0) return not_open;
    // Waits shorter than 200 ms are raised to 200. The value is also kept for the handshake in
    // board_receive, limited to 32767 because it is stored in 16 bits.
    const int wait = std::max(timeout_ms, 200);
    p->shared->transfer[h_line].answer_timeout_ms = static_cast<std::int16_t>(std::min(wait, 32767));
    std::uint8_t* answer = p->shared->records[h_line].answer;
    answer[0] = 0;
    answer[1] = 0; // no direct command's answer left from before
    log_bytes(h_line, 'T', request, length);
    int text_at = 0;
    bool write = false;
    // A direct command is carried out completely here and bypasses the segments; board_receive
    // then merely finishes the answer it left.
    if (direct_command(request, length, &text_at, &write)) {
        return direct_send(kind, request, length, text_at, write, answer, wait);
    }
    if (const int rc = build_segments(kind, request, length, tag); rc != ok) return rc;
    ProfibusBoard& b = board_of(kind);
    const int format = b.format;
    const int address = memory_address(kind, b.address);
    int word = 0;
    if (const int rc = handshake(h_line, kind, b.address, wait, &word); rc != ok) return rc;
    std::uint8_t reply[8] = {};
    // The header follows the handshake and must be answered with the header mark before any data
    // segment moves. For a read, this reply also carries the value counts in bytes 6 and 7.
    if (const int rc = exchange_segment(kind, address, 8, b.segments[0], reply, 8, wait, header_mark, true, format, 0);
        rc != ok) {
        return rc;
    }
    if (b.write == 0) {
        b.segments[0][5] = reply[5];
        b.segments[0][6] = reply[6];
        b.segments[0][7] = reply[7];
        // Leaves one segment free at the end, since the loop writes to k + 1: with 298 values the
        // last copy goes to segment 299.
        const int count = std::min(reply[6] + reply[7], max_segments - 2);
        for (int k = 1; k <= count; ++k) {
            // Prepares the next segment before the reply overwrites the current one. From the
            // second pass on segment 1 already holds a reply, but just bytes 0 and 1 are sent:
            // byte 0 is still the data mark and byte 1 is set to the number in its turn.
            std::memcpy(b.segments[k + 1], b.segments[1], 8);
            b.segments[k][1] = static_cast<std::uint8_t>(k);
            if (const int rc = exchange_segment(kind, address, 2, b.segments[k], b.segments[k], 8, wait, data_mark,
                                                true, format, 0);
                rc != ok) {
                return rc;
            }
        }
        b.last_segment = static_cast<std::int16_t>(count);
        return ok;
    }
    // The segments go out in order, each waiting for its confirmation. An error stops the loop at
    // once, and the segments before it have already been delivered.
    for (int k = 1; k <= b.last_segment; ++k) {
        if (const int rc = exchange_segment(kind, address, 8, b.segments[k], reply, 8, wait, data_mark, true, format, 0);
            rc != ok) {
            return rc;
        }
    }
    return ok;
}

int board_receive(int h_line, int kind, std::uint8_t* answer, int* length) {
    *length = 0;
    if (!is_board(kind) || answer == nullptr) return ok;
    Process* p = process();
    const std::uint32_t start = now();
    // A direct command's answer is there already.
    if (std::memcmp(answer + 1, "HILSCHER:", 9) == 0) {
        // A read answer gets its BCC in place of the terminating zero, summed from behind the STX.
        // A write answer is passed on as the single ACK, without the word stored behind it.
        if (answer[0] == STX) {
            const int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(answer)));
            std::uint8_t bcc = 0;
            for (int i = 1; i < n; ++i) bcc ^= answer[i];
            answer[n] = bcc;
            *length = n + 1;
        } else {
            *length = 1;
        }
        p->fieldbus_log.error(std::string(reinterpret_cast<const char*>(answer), static_cast<std::size_t>(*length)),
                              since(start), kind);
        return ok;
    }
    ProfibusBoard& b = board_of(kind);
    int word = 0;
    const int wait = p->shared->transfer[h_line].answer_timeout_ms;
    // This second handshake fetches the device's verdict on the transfer that board_send finished,
    // using the wait stored there.
    if (const int rc = handshake(h_line, kind, b.address, wait, &word); rc != ok) return rc;
    char text[32];
    std::snprintf(text, sizeof text, "Result=%X", static_cast<unsigned>(word));
    fb_log(kind, 'M', text);
    // Only the word 0 leads on to an answer; every other word becomes an error code, with those
    // above 4 treated as an unanswered read.
    switch (word) {
    case 0: break;
    case 1: return timed_out;
    case 2: return -106;
    case 3: return bad_block_check;
    case 4: return write_not_answered;
    default: return read_not_answered;
    }
    // The flag comes from the last build_segments for this board. A write has nothing to return
    // but the ACK.
    if (b.write != 0) {
        answer[0] = ACK;
        *length = 1;
        return ok;
    }
    const int rc = build_answer(kind, answer, length);
    if (rc == ok) {
        p->fieldbus_log.error(std::string(reinterpret_cast<const char*>(answer), static_cast<std::size_t>(*length)),
                              since(start), kind);
    }
    return rc;
}

constexpr Transport profibus_table{"profibus", board_open, board_close, board_send, board_receive};

} // namespace

// The table has static storage duration, so the reference stays valid for the life of the program;
// the functions behind it have internal linkage and are reached through this table.
const Transport& profibus_transport() { return profibus_table; }

} // namespace zm::line
