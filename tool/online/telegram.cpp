/*
 * Turns block records into device telegram texts and answer texts back into numbers; nothing here
 * talks to a device. The record builders format small pieces and append them to a Telegram, which
 * checks the length limit at each append, so a caller can test ok() once at the end. Written
 * records and answers share one layout: type, float count, floats, integer count, integers. Both
 * answer readers go through parse(), which walks that layout comma by comma and reports the first
 * place where it breaks.
 */
#include "tool/online/telegram.h"

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zm::online {

namespace {

constexpr std::size_t kPasswordLength = 16;
// Parameter floats in the record itself; the rest follow in chunk telegrams.
constexpr std::size_t kRecordFloats = 22;
constexpr std::size_t kChunkFloats = 6;

// One small piece at a time goes through these 64 bytes; long records are joined by append. The
// widest float, about 3.4e38 under "%.0f.", needs 39 digits, a sign and the point.
std::string printed(const char* format, auto... values) {
    char buffer[64];
    platform::snprintf_c(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Reads ",%d" at pos (leading blanks allowed as scanf does); moves pos behind it.
bool read_int(std::string_view s, std::size_t& pos, long& out) {
    if (pos >= s.size() || s[pos] != ',') return false;
    // strtol needs a terminated string, which a view does not promise, hence the copy.
    std::string rest(s.substr(pos + 1));
    char* end = nullptr;
    out = std::strtol(rest.c_str(), &end, 10);
    // An end that has not moved means an empty field such as ",,", which strtol alone would report
    // as 0. pos then stays in front of the field.
    if (end == rest.c_str()) return false;
    pos += 1 + static_cast<std::size_t>(end - rest.c_str());
    return true;
}

bool read_float(std::string_view s, std::size_t& pos, float& out) {
    if (pos >= s.size() || s[pos] != ',') return false;
    std::string rest(s.substr(pos + 1));
    char* end = nullptr;
    out = platform::strtof_c(rest.c_str(), &end);
    if (end == rest.c_str()) return false;
    pos += 1 + static_cast<std::size_t>(end - rest.c_str());
    return true;
}

// Example: "B2=5,2,1.5,2.5,1,7" gives type 5, the floats 1.5 and 2.5, the integer 7 and result 2.
// Values read before an error stay in the returned record beside the error code.
AnswerValues parse(std::string_view answer, std::size_t float_room, std::size_t int_room, bool check_type,
                   int expected_type) {
    AnswerValues v;
    const std::string_view a = answer.substr(0, kTelegramLimit);
    const std::size_t eq = a.substr(0, 21).find('=');
    if (eq == std::string_view::npos) {
        v.result = -1;
        return v;
    }
    v.type = std::atoi(std::string(a.substr(eq + 1)).c_str());
    if (check_type && v.type != expected_type) {
        v.result = -6;
        return v;
    }
    std::size_t pos = a.find(',', eq);
    long count = 0;
    if (pos == std::string_view::npos || !read_int(a, pos, count) || count < 0) {
        v.result = -2;
        return v;
    }
    v.float_count = static_cast<int>(count);
    for (long i = 0; i < count; ++i) {
        float f = 0;
        if (!read_float(a, pos, f)) {
            v.result = -3;
            return v;
        }
        // Floats beyond the room are dropped but still read, because pos has to pass them to reach
        // the integer count.
        if (v.floats.size() < float_room) v.floats.push_back(f);
    }
    if (!read_int(a, pos, count) || count < 0) {
        v.result = -4;
        return v;
    }
    v.int_count = static_cast<int>(count);
    // Too many integers refuse the answer, where surplus floats are just dropped.
    if (static_cast<std::size_t>(count) > int_room) {
        v.result = -5;
        return v;
    }
    for (long i = 0; i < count; ++i) {
        long n = 0;
        if (!read_int(a, pos, n)) {
            v.result = -4;
            return v;
        }
        v.ints.push_back(static_cast<std::int32_t>(n));
    }
    // Counts the floats stored, not those announced: 22 announced with room for 10 gives result 10
    // and float_count 22.
    v.result = static_cast<int>(v.floats.size());
    return v;
}

// from + count must not pass the end of floats; the index is not checked here.
void append_floats(Telegram& t, const std::vector<float>& floats, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) t.append(",").append(format_float_trimmed(floats[i]));
}

void append_ints(Telegram& t, const std::vector<std::int32_t>& ints) {
    t.append(printed(",%d", static_cast<int>(ints.size())));
    for (const std::int32_t n : ints) t.append(printed(",%d", n));
}

} // namespace

Telegram::Telegram(std::string text) : text_(std::move(text)) {
    if (text_.size() > kTelegramLimit) overflow_ = text_.size();
}

// Exactly 255 characters still fit. After the first refusal the text stays as it was and further
// appends just add to the length needed: 250 + 10 refuses with 260, and 5 more make it 265.
Telegram& Telegram::append(std::string_view text) {
    if (overflow_ != 0) {
        overflow_ += text.size();
    } else if (text_.size() + text.size() > kTelegramLimit) {
        overflow_ = text_.size() + text.size();
    } else {
        text_ += text;
    }
    return *this;
}

std::string Telegram::error(int language) const {
    if (ok()) return {};
    // A login head such as "00B2,0,81=0,0,1," is 16 characters long, so the 20 shown would include
    // the start of the password without the mask.
    return platform::format_string(language, 4646, masked(text_.substr(0, 20)).c_str(), static_cast<int>(overflow_),
                                   static_cast<int>(kTelegramLimit));
}

std::string addressed(std::string_view text, int address) {
    std::string out = "ZM";
    out += text;
    const std::string digits = printed("%02d", address);
    // Address 5 turns "00B4,1,0" into "ZM05B4,1,0". The second loop condition covers a text
    // shorter than the two address places.
    for (std::size_t i = 0; i < 2 && 2 + i < out.size(); ++i) out[2 + i] = digits[i];
    return out;
}

std::string password_field(std::string_view password) {
    std::string field(password.substr(0, kPasswordLength));
    field.resize(kPasswordLength, ' ');
    return field;
}

std::string masked(std::string_view telegram) {
    std::string out(telegram);
    // Password ("B2,0,80=") and login ("B2,0,81=") carry the field behind "0,0,1,".
    for (const char* head : {"B2,0,80=", "B2,0,81="}) {
        const std::size_t at = out.find(head);
        if (at == std::string::npos) continue;
        std::size_t field = at + std::strlen(head);
        // The loop's own step moves field one past the third comma, to the first character of the
        // password.
        for (int commas = 0; commas < 3 && field < out.size(); ++field) {
            if (out[field] == ',') ++commas;
        }
        for (std::size_t i = field; i < out.size(); ++i) out[i] = '*';
    }
    return out;
}

std::string format_float_7(double value) {
    const std::string e = printed("%.5e", value);
    const std::size_t at = e.find('e');
    if (at == std::string::npos) return e; // inf, nan
    // The exponent is taken after rounding to six digits, so 999999.7 prints as 1.00000e+06 and
    // takes the branch for large values, giving "1000000.".
    const int exponent = std::atoi(e.c_str() + at + 1);
    if (exponent <= 1) return printed("%.3f", value);
    if (exponent >= 6) {
        // Six digits would cut the integer part short: 1234567 must not become 123457.
        return printed("%.0f.", value);
    }
    std::string digits;
    for (std::size_t i = 0; i < at; ++i) {
        if (e[i] != '.') digits += e[i];
    }
    // 1234.5 has the digits 123450 and exponent 3, so the point goes behind the fourth: "1234.50".
    // A minus sign shifts that place by one.
    const std::size_t sign = digits[0] == '-' ? 1 : 0;
    const std::size_t point = sign + static_cast<std::size_t>(exponent) + 1;
    return digits.substr(0, point) + "." + digits.substr(point);
}

std::string format_float_trimmed(double value) {
    std::string t = format_float_7(value);
    // inf and nan have no point. For the others the point stops the stripping, so "100.000"
    // becomes "100." and keeps its integer zeros.
    if (t.find('.') == std::string::npos) return t;
    while (t.back() == '0') t.pop_back();
    return t;
}

std::string format_digit_mask(double value) {
    double whole = std::fabs(std::trunc(value));
    long mask = 0;
    // Covers the six lowest integer digits; sign and fraction are gone by now. 120305 gives
    // "110101", and 7000001 gives "000001".
    for (long place = 1; place <= 100000 && whole >= 1; place *= 10) {
        if (std::fmod(whole, 10.0) != 0) mask += place;
        whole = std::trunc(whole / 10);
    }
    return printed("%06ld", mask);
}

AnswerValues parse_answer_values(std::string_view answer, std::size_t float_room, std::size_t int_room,
                                 int expected_type) {
    return parse(answer, float_room, int_room, true, expected_type);
}

AnswerValues parse_answer_ints(std::string_view answer) {
    // The largest size_t serves as unlimited room, so -5 cannot occur, and without the type check
    // neither can -6.
    AnswerValues v = parse(answer, static_cast<std::size_t>(-1), static_cast<std::size_t>(-1), false, 0);
    if (v.result > 0) v.result = 0;
    return v;
}

Telegram wiring_telegram(int block, int type, int sample_index, int predecessor, const std::vector<InputSource>& analog,
                         const std::vector<InputSource>& digital) {
    // Two numbers per source, plus sample index, predecessor and the two group counts: two analog
    // and one digital source make 10. The 0 written before this count is the float count.
    const int values = 2 * static_cast<int>(analog.size() + digital.size()) + 4;
    Telegram t(printed("00B4,%d,0=%d,0,%d,%d,%d,%d", block, type, values, sample_index, predecessor,
                       static_cast<int>(analog.size())));
    for (const InputSource& s : analog) t.append(printed(",%d,%d", s.block, s.pin));
    t.append(printed(",%d", static_cast<int>(digital.size())));
    for (const InputSource& s : digital) t.append(printed(",%d,%d", s.block, s.pin));
    return t;
}

Telegram configuration_telegram(int block, int type, const std::vector<float>& floats,
                                const std::vector<std::int32_t>& ints) {
    Telegram t(printed("00B3,%d,0=%d", block, type));
    t.append(printed(",%d", static_cast<int>(floats.size())));
    append_floats(t, floats, 0, floats.size());
    append_ints(t, ints);
    return t;
}

std::vector<Telegram> parameter_telegrams(int block, int type, const std::vector<float>& floats,
                                          const std::vector<std::int32_t>& ints) {
    std::vector<Telegram> out;
    const std::size_t first = std::min(floats.size(), kRecordFloats);
    Telegram record(printed("00B2,%d,0=%d", block, type));
    record.append(printed(",%d", static_cast<int>(first)));
    append_floats(record, floats, 0, first);
    append_ints(record, ints);
    out.push_back(std::move(record));
    if (floats.size() <= kRecordFloats) return out;
    const std::size_t rest = floats.size() - kRecordFloats;
    // A rest that is a multiple of 6 goes out in sixes, another rest in one piece: 34 floats leave
    // 12 and make two chunks of 6, 30 leave 8 and make one chunk of 8.
    const std::size_t size = rest % kChunkFloats == 0 ? kChunkFloats : rest;
    // Every chunk that starts before the end goes out, the last one included.
    for (std::size_t chunk = 1; kRecordFloats + (chunk - 1) * size < floats.size(); ++chunk) {
        Telegram t(printed("00B2,%d,%d=%d", block, static_cast<int>(chunk), type));
        t.append(printed(",%d", static_cast<int>(size)));
        append_floats(t, floats, kRecordFloats + (chunk - 1) * size, size);
        // The integers all went with the first record, but the layout still wants their count.
        t.append(",0");
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace zm::online
