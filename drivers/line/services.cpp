// The text-telegram services: the engine that runs one service on a request record,
// the address check and header, and the builder and decoder of each service.
#include <cmath>
#include <cstring>
#include <string>

#include "drivers/line/block_services.h"
#include "drivers/line/driver.h"
#include "drivers/line/encodings.h"
#include "drivers/line/services.h"

namespace zm::line {

namespace {

// Carries out one text-telegram service from request record to answer. execute_service opens the
// request, check_address_range normalises the record, a builder composes the text and passes it to
// send_text, transact does the exchange, and a decoder writes the result through r.answer. Builder
// and decoder communicate through the RequestRecord and the line's shared record, so the function
// code, selector or block a builder leaves there is what its decoder compares the answer with. The
// mode must be converted before a builder runs, because builders and decoders test the internal
// mode. The first status other than ok ends the work and goes back to the caller.
struct ModeInfo {
    int kind;     // address kind, -1 = mode not in the table
    int internal; // internal mode
};

// Several caller modes fold into one internal mode: 5, 6, 7, 9, 10 and 11 all become -2. Mode 0
// has the same address kind but keeps its own internal mode -102, which control_bit refuses and
// decode_nine treats specially. Modes such as 1, 2 and 4 get kind -1, which check_address_range
// turns into bad_mode.
ModeInfo mode_info(int mode) {
    switch (mode) {
    case -2: return {2, -2};
    case -1: return {0, -1};
    case 0: return {2, -102};
    case 3: return {0, 3};
    case 8: return {1, 8};
    case 5: case 6: case 7: case 9: case 10: case 11: return {2, -2};
    default: return {-1, 0};
    }
}

int type_of(const RequestRecord& r) { return lookup_function_type(r.function, r.mode); }
bool typed_mode(const RequestRecord& r) { return r.mode == 3 || r.mode == 8; }

// Value of a single-value answer: a lone character of 0x40 or above stands for its low
// six bits, anything else is read as a number.
float single_value(const char* text, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    // The order of the tests matters: an empty text has c equal to 0 and stops at the first one,
    // so the character after the terminator is not read. "A" alone (0x41) gives 1, while "5"
    // (0x35) goes to read_value as a number.
    if (c < 0x40 || text[pos + 1] != '\0') {
        float v = 0;
        read_value(text, pos, &v);
        return v;
    }
    return static_cast<float>(c & 0x3F);
}

// ---- builders ----

int build_read_checked(RequestRecord& r, int service) {
    // Only internal modes 3 and 8 are checked against the function type table; in the other modes
    // the read goes out unchecked. Services 2 and 3 return a number and so refuse value type 3,
    // service 4 returns a state character and needs type 1, and service 7 accepts whatever is
    // readable.
    if (typed_mode(r)) {
        const int type = type_of(r);
        if ((type & type_readable) == 0) return bad_type;
        if ((service == 2 || service == 3) && value_type(type) == 3) return bad_type;
        if (service == 4 && value_type(type) != 1) return bad_type;
    }
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, service);
}

// Sends the caller's own text, so no header is built from the record, although the record's
// address has already had to pass check_address_range. An "=" anywhere in the text makes it a
// write.
int build_dir(RequestRecord& r) {
    const char* text = static_cast<const char*>(r.request);
    const std::size_t length = std::strlen(text);
    if (length < 6) return text_too_short;
    if (std::strchr(text, '=') == nullptr) return send_text(r, text, FrameKind::read, 0, 8);
    std::string framed;
    // A write needs STX right after the four characters of prefix and address, the place
    // build_address_header gives it. "ZM0516=7" becomes "ZM05", STX, "16=7"; a text that already
    // has STX at index 4 stays as it is. The length test above guarantees that index 4 exists.
    if (text[4] != static_cast<char>(STX)) {
        framed.assign(text, 4);
        framed += static_cast<char>(STX);
        framed += text + 4;
    } else {
        framed = text;
    }
    return send_text(r, framed, FrameKind::write, 0, 8);
}

// The value type picks the text format and the service picks the source field: 9 takes real_value,
// 10 takes int_value, and 11 takes int_value as a state character. Nothing is sent when the type
// does not suit the service or a formatter returns an error.
int build_write_value(RequestRecord& r, int service) {
    std::string text = build_address_header(r, true);
    int type;
    // Negative internal modes do not consult the type table; the type follows from the service
    // alone, state character for 11 and real for 9 and 10.
    if (r.mode < 0) {
        type = service == 11 ? 1 : 4;
    } else {
        const int t = type_of(r);
        if (typed_mode(r) && (t & type_writable) == 0) return bad_type;
        type = value_type(t);
    }
    int rc = 0;
    if (service == 9) {
        const float x = r.real_value;
        int whole;
        int digits;
        // Not a number counts as out of range (and never reaches the integer conversion).
        if (!(x >= -32000.0f && x <= static_cast<float>(r.real_limit))) {
            whole = -30000;
            digits = 5;
        } else {
            // Truncation is toward zero, so 12.9 gives 12 and -12.9 gives -12. The range test
            // before it keeps the conversion to int defined.
            whole = static_cast<int>(std::trunc(x));
            digits = r.real_limit == 999999 ? 6 : 5;
        }
        switch (type) {
        case 2: rc = write_integer(text, whole); break;
        // A real is formatted from x itself, so the substitute -30000 reaches only types 2, 6 and
        // 7. With the usual five digits, function codes up to 9 get four; a real_limit of 999999
        // gives six whatever the code.
        case 4: rc = write_real(text, x, digits == 5 && r.function <= 9 ? 4 : digits); break;
        case 5: write_hex_real(text, x); break;
        case 6: rc = write_one_digit(text, whole); break;
        case 7: rc = write_two_digits(text, whole); break;
        default: return bad_type;
        }
    } else if (service == 10) {
        const int v = r.int_value;
        switch (type) {
        case 2:
        case 4: rc = write_integer(text, v); break;
        case 5: write_hex_real(text, static_cast<float>(v)); break;
        case 6: rc = write_one_digit(text, v); break;
        case 7: rc = write_two_digits(text, v); break;
        default: return bad_type;
        }
    } else {
        if (type != 1) return bad_type;
        write_state_char(text, r.int_value);
    }
    if (rc != 0) return rc;
    return send_text(r, text, FrameKind::write, 0, service);
}

int build_str_write(RequestRecord& r) {
    std::string text = build_address_header(r, true);
    text += static_cast<const char*>(r.request);
    return send_text(r, text, FrameKind::write, 0, 14);
}

int build_cluster(RequestRecord& r) {
    if (r.function < 4 || r.function > 8) return bad_cluster_code;
    // The address is replaced only after check_address_range has passed the caller's own, so that
    // one must still be valid even though it is not sent.
    r.address = 0;
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, 15);
}

// Turns selector 1 to 3 into address 91 to 93 and sets the function code, which decode_group_list
// later expects in the echo. This has to follow check_address_range, whose limit for address kinds
// 0 and 1 is far below 91.
int group_address(RequestRecord& r) {
    if (r.selector < 1 || r.selector > 3) return bad_group;
    r.address = static_cast<std::int16_t>(90 + r.selector);
    r.function = 0x16;
    return ok;
}

int build_group_list_read(RequestRecord& r) {
    if (const int rc = group_address(r); rc != ok) return rc;
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, 19);
}

int build_group_list_write(RequestRecord& r) {
    if (const int rc = group_address(r); rc != ok) return rc;
    const auto* list = static_cast<const std::int16_t*>(r.request);
    int end = -1;
    // The list holds at most ten values and must end with -1, so eleven places are searched.
    // Without an end mark there the request is refused, and the search never reads past the
    // eleventh place.
    for (int i = 0; i < 11 && end < 0; ++i) {
        if (list[i] == -1) end = i;
    }
    if (end < 0) return bad_group;
    std::string text = build_address_header(r, true);
    for (int i = 0; i < end; ++i) {
        write_integer(text, list[i]); // a value out of range is sent as its substitute
        text += ',';
    }
    // Removes the comma after the last value. For an empty list the text still ends in the "=" of
    // the header, so nothing is removed and the write goes out without values.
    if (!text.empty() && text.back() == ',') text.pop_back();
    return send_text(r, text, FrameKind::write, 0, 20);
}

int build_nine(RequestRecord& r, int service) {
    return send_text(r, build_address_header(r, false), FrameKind::read, 0, service);
}

// Control bits: write code, character for 0, character for 1, read code, bit.
struct ControlBit {
    // Three values are markers, not data: 0xff as a character means that state cannot be written,
    // 0xfe as read code means the bit cannot be read, and 0xfd as character or bit means the state
    // travels as a number text instead of a character.
    std::uint8_t write_code, zero, one, read_code, bit;
};

// Finds the table row for a selector after checking that the internal mode admits it; on false,
// *error holds the status and *entry is untouched. The lookup depends only on its arguments, which
// lets decode_control_bit repeat it and get the builder's row.
bool control_bit(int selector, int internal_mode, ControlBit* entry, int* error) {
    static constexpr ControlBit low[32] = {
        {0x11, 0x40, 0x41, 0x11, 0x00}, {0x13, 0x40, 0x41, 0x02, 0x00}, {0x13, 0xff, 0x51, 0xfe, 0x00},
        {0x13, 0xff, 0x61, 0xfe, 0x00}, {0x14, 0x41, 0x42, 0x02, 0x02}, {0x14, 0xff, 0x44, 0x02, 0x05},
        {0x14, 0x50, 0x48, 0x03, 0x05}, {0x91, 0xff, 0x41, 0xfe, 0x00}, {0x91, 0xff, 0x42, 0xfe, 0x00},
        {0x91, 0xff, 0x44, 0xfe, 0x00}, {0x91, 0xff, 0x48, 0xfe, 0x00}, {0x91, 0x60, 0x50, 0xfe, 0x00},
        {0xb8, 0x41, 0x42, 0x03, 0x04}, {0xb8, 0xff, 0x44, 0x03, 0x04}, {0x09, 0xff, 0x50, 0xfe, 0x00},
        {0x09, 0xff, 0x60, 0x01, 0x05}, {0x09, 0x44, 0x45, 0xfe, 0x00}, {0x09, 0x46, 0x47, 0xfe, 0x00},
        {0x13, 0xff, 0x60, 0x01, 0x05}, {0x13, 0x42, 0x41, 0x02, 0x01}, {0x13, 0xff, 0x44, 0x02, 0x02},
        {0x00, 0xff, 0xff, 0xfe, 0x00}, {0x00, 0xff, 0xff, 0xfe, 0x00}, {0x00, 0xff, 0xff, 0xfe, 0x00},
        {0x00, 0xff, 0xff, 0xfe, 0x00}, {0x14, 0xff, 0x60, 0x01, 0x05}, {0x14, 0x41, 0x42, 0x02, 0x01},
        {0x13, 0xff, 0x41, 0xfe, 0x00}, {0x13, 0xff, 0x42, 0xfe, 0x00}, {0x13, 0x44, 0x48, 0xfe, 0x00},
        {0x13, 0x49, 0x43, 0xfe, 0x00}, {0x13, 0x49, 0x45, 0xfe, 0x00},
    };
    static constexpr std::uint8_t high_codes[9] = {0x35, 0x36, 0x06, 0x07, 0x09, 0x31, 0x32, 0x47, 0x51};
    if (internal_mode == -102) {
        *error = bad_mode;
        return false;
    }
    // Each mode admits its own set of selectors, and this check is also what keeps the indexing
    // below within the 32 rows of low and the 9 codes of high_codes.
    bool allowed;
    if (internal_mode == -1 || internal_mode == 3) {
        allowed = (selector >= 0 && selector <= 13) || selector == 30 || selector == 31;
    } else if (internal_mode == 8) {
        allowed = (selector >= 14 && selector <= 17) || selector == 5;
        // In mode 8 selector 5 is served by row 15. Only the local copy changes, so the record
        // still says 5 and the decoder is redirected the same way.
        if (selector == 5) selector = 15;
    } else if (internal_mode == -2) {
        allowed = (selector >= 18 && selector <= 20) || (selector >= 25 && selector <= 29) ||
                  (selector >= 108 && selector <= 116);
    } else {
        allowed = false;
    }
    if (!allowed) {
        *error = bad_type;
        return false;
    }
    if (selector >= 108) {
        // Selectors 108 to 116 map to codes 0 to 8; 110, for example, gives index 2 and code 0x06.
        // These rows can be read and set to 1 but not to 0, except 112, which can only be read.
        const std::uint8_t code = high_codes[selector - 108];
        *entry = selector == 112 ? ControlBit{0x09, 0xff, 0xff, 0x09, 0xfd} : ControlBit{code, 0xff, 0xfd, code, 0xfd};
    } else {
        *entry = low[selector];
    }
    return true;
}

// Service 21 reads the bit and service 22 writes it. Both replace r.function with the row's code,
// since the header and the echo check take it from the record.
int build_control_bit(RequestRecord& r, int service) {
    ControlBit e{};
    int error = 0;
    if (!control_bit(r.selector, r.mode, &e, &error)) return error;
    // Moves the address to the third of its group of four: 1 to 4 become 3, and 5 to 8 become 7.
    // It must happen before the header is built.
    if (r.selector == 12 || r.selector == 13) r.address = static_cast<std::int16_t>((r.address - 1) | 3);
    if (service == 21) {
        if (e.read_code == 0xfe) return no_loopback; // 1: this bit cannot be read
        r.function = e.read_code;
        return send_text(r, build_address_header(r, false), FrameKind::read, 0, 21);
    }
    const int bit = r.int_value & 1;
    std::uint8_t character = bit ? e.one : e.zero;
    r.function = e.write_code;
    // The other selectors write a fixed character from the table, but here the remaining bits
    // belong to the device's current state and would be overwritten. This costs a complete extra
    // exchange within the same request, and a failure in it ends the service before anything is
    // written.
    if (r.selector == 0) {
        // Only bit 0 changes: the current character is read first.
        if (const int rc = send_text(r, build_address_header(r, false), FrameKind::read, 0, 22); rc != ok) return rc;
        int length = 0;
        if (const int rc = transact(r.h_line, &length); rc != ok) return rc;
        std::size_t values = 0;
        if (check_echo(r.function, answer_text(r), &values) != ok) return answer_mismatch;
        // Keeps bits 1 to 6 and sets bit 0: a current 'C' (0x43) with a new bit of 0 becomes 0x42.
        // Bit 7 is cleared, so the result cannot collide with the markers 0xff and 0xfd tested
        // below.
        character = static_cast<std::uint8_t>((answer_text(r)[values] & 0x7E) | bit);
    }
    if (character == 0xff) return no_loopback;
    std::string text = build_address_header(r, true);
    if (character == 0xfd) {
        text += "----";
    } else {
        text += static_cast<char>(character);
    }
    return send_text(r, text, FrameKind::write, 0, 22);
}

// ---- decoders ----

int decode_single(RequestRecord& r, int service, int length) {
    const char* text = answer_text(r);
    std::size_t values = 0;
    if (check_echo(r.function, text, &values) != ok) return answer_mismatch;
    switch (service) {
    case 2:
        *static_cast<float*>(r.answer) = single_value(text, values);
        return ok;
    case 3:
        *static_cast<std::int16_t*>(r.answer) = static_cast<std::int16_t>(value_to_integer(single_value(text, values)));
        return ok;
    case 4: {
        const unsigned char c = static_cast<unsigned char>(text[values]);
        // A state character is 0x40 or above; a digit or the end of the text here means the answer
        // carries no state.
        if (c < 0x40) return answer_mismatch;
        *static_cast<std::int16_t*>(r.answer) = static_cast<std::int16_t>(c & 0x7F);
        return ok;
    }
    default: { // 7: the value text
        const int value_length = length - static_cast<int>(values);
        char* out = static_cast<char*>(r.answer);
        // The strict comparison reserves one byte for the terminator. A value that does not fit
        // leaves the buffer as it was and still returns ok, so the caller can tell only from an
        // answer length of 0.
        if (value_length >= 0 && value_length < r.answer_capacity) {
            std::memcpy(out, text + values, static_cast<std::size_t>(value_length));
            out[value_length] = '\0';
            if (r.answer_length != nullptr) *r.answer_length = static_cast<std::int16_t>(value_length);
        } else if (r.answer_length != nullptr) {
            *r.answer_length = 0;
        }
        return ok;
    }
    }
}

// Returns the whole answer text, echo included and unchecked, because the caller composed the
// request. A text that does not fit is reported as length 0 with ok, as for service 7.
int decode_dir(RequestRecord& r, int length) {
    if (length < r.answer_capacity) {
        std::memcpy(r.answer, answer_text(r), static_cast<std::size_t>(length));
        static_cast<char*>(r.answer)[length] = '\0';
        *r.answer_length = static_cast<std::int16_t>(length);
    } else {
        *r.answer_length = 0;
    }
    return ok;
}

// Expects 24 reals with one separator character between them, so r.answer must have room for 24
// floats. A shorter answer is a mismatch, but the values read before the gap have already been
// stored.
int decode_cluster(RequestRecord& r) {
    const char* text = answer_text(r);
    std::size_t pos = 0;
    if (check_echo(r.function, text, &pos) != ok) return answer_mismatch;
    auto* reals = static_cast<float*>(r.answer);
    for (int i = 0; i < 24; ++i) {
        if (i > 0) {
            if (text[pos] == '\0') return answer_mismatch;
            ++pos;
        }
        if (text[pos] == '\0') return answer_mismatch;
        pos = read_real(text, pos, &reals[i]);
    }
    return ok;
}

int decode_group_list(RequestRecord& r) {
    const char* text = answer_text(r);
    std::size_t pos = 0;
    auto* list = static_cast<std::int16_t*>(r.answer);
    // Marks the list as empty before the echo check, so a caller that ignores a mismatch still
    // finds an end mark.
    list[0] = -1;
    if (check_echo(r.function, text, &pos) != ok) return answer_mismatch;
    int n = 0;
    if (text[pos] != '\0') {
        // Takes at most ten values, which with the end mark needs eleven places in r.answer. For
        // "5,7" the loop stores 5 and 7, meets the end of the text and raises n to 2, so the -1
        // lands behind the last value. Further values are dropped without an error.
        for (; n < 10; ++n) {
            int v = 0;
            pos = read_integer(text, pos, &v);
            list[n] = static_cast<std::int16_t>(v);
            if (text[pos] == '\0') {
                ++n;
                break;
            }
            ++pos;
        }
    }
    list[n] = -1;
    return ok;
}

int decode_control_bit(RequestRecord& r) {
    ControlBit e{};
    int error = 0;
    // The result can be ignored: the builder made the same lookup with the same selector and mode,
    // and the request would not have been sent had it failed.
    control_bit(r.selector, r.mode, &e, &error);
    const char* text = answer_text(r);
    std::size_t pos = 0;
    if (check_echo(r.function, text, &pos) != ok) return answer_mismatch;
    auto* out = static_cast<std::int16_t*>(r.answer);
    // Rows marked 0xfd answer with a number, and -32000 is the one that means set. In the other
    // rows the bit is shifted out of the character: 0x42 with bit 1 gives 1, with bit 2 gives 0.
    if (e.bit == 0xfd) {
        int v = 0;
        read_integer(text, pos, &v);
        *out = v == -32000 ? 1 : 0;
    } else {
        *out = static_cast<std::int16_t>((static_cast<unsigned char>(text[pos]) >> e.bit) & 1);
    }
    return ok;
}

// Fills nine places from either of two answer forms; a place the answer does not mention keeps
// -31000. The places are copied out even on a mismatch, so the caller gets whatever was read
// before the fault together with the error status.
int decode_nine(RequestRecord& r, bool integers) {
    float values[9];
    for (float& v : values) v = -31000.0f;
    const char* text = answer_text(r);
    // Only the upper hex digit of the function code is compared, because the lower one names the
    // item: function 0x20 is answered by codes beginning with '2'.
    const char high = "0123456789ABCDEF"[(r.function >> 4) & 15];
    int rc = ok;
    if (text[0] != high) {
        rc = answer_mismatch;
    } else if ((text[1] != '0' && r.block != 0) || r.mode == -102) {
        // In this form each value carries its own code, in any order. For "21=5,23=7" the digits 1
        // and 3 select places 0 and 2, and the three characters of code and separator are skipped
        // before each value.
        std::size_t pos = 0;
        while (text[pos] != '\0') {
            if (text[pos] != high || text[pos + 1] < '1' || text[pos + 1] > '9' || text[pos + 2] == '\0') {
                rc = answer_mismatch;
                break;
            }
            const int slot = text[pos + 1] - '1';
            pos += 3;
            values[slot] = single_value_at(text, &pos);
            if (text[pos] == ',') {
                ++pos;
            } else if (text[pos] != '\0') {
                rc = answer_mismatch;
                break;
            }
        }
    } else {
        // In this form one code precedes a list in which position decides: "20=1,,3" fills places
        // 0 and 2 and leaves place 1 at -31000.
        const char* eq = std::strchr(text, '=');
        if (eq == nullptr) {
            rc = answer_mismatch;
        } else {
            std::size_t pos = static_cast<std::size_t>(eq - text) + 1;
            for (int slot = 0; slot < 9; ++slot) {
                if (text[pos] != ',' && text[pos] != '\0') values[slot] = single_value_at(text, &pos);
                if (text[pos] == '\0') break;
                // After a value only a comma may follow, and after the ninth only the end of the
                // text, so a tenth value is a mismatch.
                if (text[pos] != ',' || slot == 8) {
                    rc = answer_mismatch;
                    break;
                }
                ++pos;
            }
        }
    }
    for (int i = 0; i < 9; ++i) {
        // The fill value is passed through unchanged rather than given to value_to_integer. The
        // exact comparison works because -31000 has an exact float representation.
        if (integers) {
            static_cast<std::int16_t*>(r.answer)[i] =
                static_cast<std::int16_t>(values[i] == -31000.0f ? -31000 : value_to_integer(values[i]));
        } else {
            static_cast<float*>(r.answer)[i] = values[i];
        }
    }
    return rc;
}

} // namespace

// Hands the text to the line as a request: copied behind the two EOT, framed, sent.
int send_text(RequestRecord& r, const std::string& text, FrameKind kind, int hint, int tag) {
    Process* p = process();
    LineRecord& record = p->shared->records[r.h_line];
    // The limit covers the two EOT in front and the closing zero behind. Testing before the copy
    // keeps the shared record untouched when the text is too long.
    if (text.size() > static_cast<std::size_t>(area_size - 4)) return too_many_values;
    record.request[0] = EOT;
    record.request[1] = EOT;
    std::memcpy(record.request + 2, text.data(), text.size());
    record.request[2 + text.size()] = 0;
    return send_request(r.h_line, kind, hint, tag);
}

// Points into the shared record, one byte past the start of the answer; nothing is copied. Fetch
// it again after another transact on the same line, as build_control_bit does by calling it after
// its own read.
const char* answer_text(const RequestRecord& r) {
    return reinterpret_cast<const char*>(process()->shared->records[r.h_line].answer + 1);
}

// Unlike single_value it also accepts a comma as the end of a lone character, and it moves *pos
// behind the value: on "A,5" it returns 1 and stops at the comma.
float single_value_at(const char* text, std::size_t* pos) {
    const unsigned char c = static_cast<unsigned char>(text[*pos]);
    const char next = c == 0 ? '\0' : text[*pos + 1];
    if (c >= 0x40 && (next == ',' || next == '\0')) {
        ++*pos;
        return static_cast<float>(c & 0x3F);
    }
    float v = 0;
    *pos = read_real(text, *pos, &v);
    return v;
}

// Rewrites the record in place and so must run just once per request. A second pass over address
// kind 2 would take the moved device address for block and item and find -1 as the address.
int check_address_range(RequestRecord& r) {
    const ModeInfo info = mode_info(r.mode);
    if (r.mode < -2 || r.mode > 11 || info.kind < 0) return bad_mode;
    r.mode = static_cast<std::int16_t>(info.internal);
    r.address_kind = static_cast<std::int16_t>(info.kind);
    int max_address = 24;
    if (info.kind == 2) {
        // For this kind the caller passes the device address in prefix, and block and item packed
        // in address. An address of 0x0302 gives block 2 and item 3. An address of -1 leaves both
        // fields as the caller set them, and an item of 0 leaves just the item.
        const int carried = r.address;
        r.address = r.prefix;
        r.prefix = -1;
        if (carried != -1) {
            r.block = static_cast<std::int16_t>(carried & 0xFF);
            const int item = (carried >> 8) & 0x7F;
            if (item != 0) r.item = static_cast<std::int16_t>(item);
        }
        max_address = 99;
    } else if (info.kind == 1) {
        max_address = 31;
    }
    if (r.address < 0 || r.address > max_address) return bad_address;
    // Kind 2 must end up with prefix -1, which makes the header start with "ZM"; the other kinds
    // need a real prefix from 0 to 31.
    if (info.kind == 2 ? r.prefix != -1 : (r.prefix < 0 || r.prefix > 31)) return bad_prefix;
    return ok;
}

std::string build_address_header(const RequestRecord& r, bool write) {
    std::string text;
    if (r.prefix == -1) {
        text = "ZM";
    } else {
        write_two_digits(text, r.prefix);
    }
    write_two_digits(text, r.address);
    if (write) text += static_cast<char>(STX);
    write_two_hex(text, r.function);
    // A block of -2 means none and drops the item as well, since an item is only written behind a
    // block. With address 5, function 0x16, block 3 and item 4 a read header is "ZM0516,03,04".
    if (r.block != -2) {
        text += ',';
        if (r.block >= 0 && r.block <= 8) {
            write_two_digits(text, r.block);
        } else {
            text += std::to_string(r.block);
        }
        if (r.item != -2) {
            text += ',';
            write_two_digits(text, r.item);
        }
    }
    if (write) text += '=';
    return text;
}

int execute_service(RequestRecord* record) {
    RequestRecord& r = *record;
    if (r.service < 0 || r.service > 28) return bad_command;
    // Once start_request has succeeded, each way out below must pass through end_request; the two
    // returns up to here come before there is anything to end.
    if (const int rc = start_request(record); rc != ok) return rc;
    int rc = check_address_range(r);
    if (rc == ok) {
        switch (r.service) {
        case 1: rc = build_group_read(r); break;
        case 2: case 3: case 4: case 7: rc = build_read_checked(r, r.service); break;
        case 5: case 12: rc = build_fb_address(r, r.service); break;
        case 6: rc = build_fb_tables(r); break;
        case 8: rc = build_dir(r); break;
        case 9: case 10: case 11: rc = build_write_value(r, r.service); break;
        case 14: rc = build_str_write(r); break;
        case 15: rc = build_cluster(r); break;
        case 16: rc = build_tmx47(r); break;
        case 17: rc = build_block_read(r); break;
        case 18: case 28: rc = build_nine(r, r.service); break;
        case 19: rc = build_group_list_read(r); break;
        case 20: rc = build_group_list_write(r); break;
        case 21: case 22: rc = build_control_bit(r, r.service); break;
        case 23: rc = build_code_group(r); break;
        case 24: case 25: rc = build_fb_selector(r, r.service); break;
        case 26: case 27: rc = build_small_block(r, r.service); break;
        default: rc = service_unavailable; break; // 0 and 13
        }
    }
    if (rc != ok) {
        end_request(record);
        return rc;
    }
    int length = 0;
    rc = transact(r.h_line, &length);
    // Without an answer buffer no decoder runs, so the answer's content goes unchecked and the
    // caller gets just its length. A failed exchange sets that length to 0, whether or not there
    // is a buffer.
    if (rc == ok && r.answer != nullptr) {
        switch (r.service) {
        case 1: rc = decode_group_read(r, length); break;
        case 2: case 3: case 4: case 7: rc = decode_single(r, r.service, length); break;
        case 5: case 24: rc = decode_value_list(r); break;
        case 6: rc = decode_fb_tables(r, length); break;
        case 8: rc = decode_dir(r, length); break;
        case 15: rc = decode_cluster(r); break;
        case 16: rc = decode_tmx47(r, length); break;
        case 17: rc = decode_block_record(r, length); break;
        case 18: rc = decode_nine(r, false); break;
        case 28: rc = decode_nine(r, true); break;
        case 19: rc = decode_group_list(r); break;
        case 21: rc = decode_control_bit(r); break;
        case 23: rc = decode_code_group(r); break;
        case 26: rc = decode_small_block(r); break;
        default: break; // writes: the acknowledgement is the answer
        }
    } else if (r.answer_length != nullptr) {
        *r.answer_length = static_cast<std::int16_t>(rc == ok ? length : 0);
    }
    end_request(record);
    return rc;
}

} // namespace zm::line
