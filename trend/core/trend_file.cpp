/*
 * Turns the trend tables into text lines and back. Writing runs through the sets in index order
 * and closes each with a dashed line. Reading cuts the text into lines, tells a line's kind from
 * its first characters and stores it in the set given by the number of dashed lines seen so far;
 * no line names its set, so order matters. Values are mostly stored as read and brought into range
 * by bound_set once the set ends. The formats stand in both trend_file_text and read_line and must
 * stay matched.
 */
#include "trend/core/trend_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/os/atomic_file.h"
#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::trend {

using platform::format_c;
using platform::scan_c;

namespace {

// Longer lines are read cut to this. The scale limit keeps written lines below it: a range line
// with both scales at -10000000.000000 and crLine=-2147483648 has 87 characters.
constexpr std::size_t kLineChars = 99;
constexpr const char* kEnd = "\r\n";

// NaN and infinities become 0, since %f would print them as words instead of digits.
float written(float v) { return std::isfinite(v) ? std::clamp(v, -kLargestScale, kLargestScale) : 0.0f; }

// A name as its line holds it: at most `size` characters, a line break or other control
// character a blank, so that it ends no line.
std::string written(const char* name, int size) {
    // strnlen stops at `size`, so a field filled to its last character without a terminator is not
    // read past.
    return platform::one_line_text(std::string_view(name, ::strnlen(name, static_cast<std::size_t>(size))));
}

} // namespace

std::string trend_file_text(const TrendTables& tables) {
    std::string out = "def:";
    // Flags are stored by trend number, so the loop starts at 1; entries 0 and 21 stay out of the
    // file.
    for (int number = 1; number <= kSets; ++number) out += format_c("%d ", tables.defined[number] != 0 ? 1 : 0);
    out += kEnd;
    for (int n = 0; n < kSets; ++n) {
        const TrendSet& s = tables.sets[n];
        const zcl_channel_config& c = tables.channels[n];
        // The title comes last because it may hold blanks: the reader takes everything behind the
        // first "t=", so a title such as "Set t=5" survives.
        out += format_c("bl=%d ts=%d ns=%d ak=%d bI=%d t=", s.bl, s.ts, s.ns, s.ak, s.bI) +
               written(s.t, kTitleChars) + kEnd;
        out += format_c("iScaleLeft=%d iScaleRight=%d bAbsTime=%d bChangeTime=%d", c.iScaleLeft, c.iScaleRight,
                        c.bAbsTime, c.bChangeTime) +
               kEnd;
        for (int k = 0; k < kAnalogUsed; ++k) {
            const zcl_analog_record& a = c.analog[k];
            out += format_c("0a%d:szName=", k) + written(a.szName, kNameChars) + kEnd;
            out += format_c("1a%d:szSource=", k) + written(a.szSource, kSourceChars) + kEnd;
            out += format_c("2a%d:bVisible=%d crLine=%ld fScaleMin=%f fScaleMax=%f", k, a.bVisible,
                            static_cast<long>(a.crLine), static_cast<double>(written(a.fScaleMin)),
                            static_cast<double>(written(a.fScaleMax))) +
                   kEnd;
        }
        for (int k = 0; k < kDigitalUsed; ++k) {
            const zcl_digital_record& d = c.digital[k];
            // Two digits here, one for analog channels; the reader's %d takes both, 07 as 7.
            out += format_c("0d%02d:szName=", k) + written(d.szName, kNameChars) + kEnd;
            out += format_c("1d%02d:szSource=", k) + written(d.szSource, kSourceChars) + kEnd;
            out += format_c("2d%02d:bVisible=%d crLine=%ld", k, d.bVisible, static_cast<long>(d.crLine)) + kEnd;
        }
        out += std::string("------------") + kEnd;
    }
    return out;
}

bool write_trend_set_file(const std::filesystem::path& path, const TrendTables& tables) {
    return platform::write_file_atomic(path, trend_file_text(tables));
}

namespace {

// One line into the tables; false when it does not parse.
bool read_line(const std::string& line, int set, TrendTables& tables) {
    // Also guards line[1] below. An empty line fails here and so ends the reading.
    if (line.size() < 2) return false;
    TrendSet& s = tables.sets[set];
    zcl_channel_config& c = tables.channels[set];
    const char* p = line.c_str();
    if (line.compare(0, 2, "de") == 0) {
        // All 20 numbers go into a local array first, so a short list changes no flag.
        int f[kSets];
        int got = scan_c(p, "def:%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &f[0], &f[1], &f[2],
                         &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14],
                         &f[15], &f[16], &f[17], &f[18], &f[19]);
        if (got != kSets) return false;
        for (int i = 0; i < kSets; ++i) tables.defined[i + 1] = f[i] != 0 ? 1 : 0;
        return true;
    }
    // The second character tells the kind: l in "bl=", S in "iScaleLeft=", a or d in "0a3:" and
    // "0d03:".
    const char kind = line[1];
    if (kind == 'l') {
        int bl, ts, ns, ak, bi;
        if (scan_c(p, "bl=%d ts=%d ns=%d ak=%d bI=%d", &bl, &ts, &ns, &ak, &bi) != 5) return false;
        const std::size_t at = line.find("t=");
        if (at == std::string::npos) return false;
        // Stored only after the numbers and the title mark were found, so a bad head line leaves
        // the set's old head whole.
        s.bl = bl;
        s.ts = ts;
        s.ns = ns;
        s.ak = ak;
        s.bI = bi;
        copy_field(s.t, kTitleChars, p + at + 2);
        return true;
    }
    if (kind == 'S') {
        int left, right, abs_time, change_time;
        if (scan_c(p, "iScaleLeft=%d iScaleRight=%d bAbsTime=%d bChangeTime=%d", &left, &right, &abs_time,
                   &change_time) != 4) {
            return false;
        }
        // Clamped before narrowing to 16 bits: 65539 gives 7 here, but would wrap to 3 and then
        // pass bound_set unnoticed.
        c.iScaleLeft = static_cast<std::int16_t>(std::clamp(left, 0, 7));
        c.iScaleRight = static_cast<std::int16_t>(std::clamp(right, 0, 7));
        c.bAbsTime = abs_time != 0 ? 1 : 0;
        c.bChangeTime = change_time != 0 ? 1 : 0;
        return true;
    }
    if (kind != 'a' && kind != 'd') return false;
    const bool analog = kind == 'a';
    int k = -1;
    const char index_format[] = {line[0], kind, '%', 'd', 0};
    if (scan_c(p, index_format, &k) != 1) return false;
    // Keeps k inside the channels in use. A well-formed line for another channel, such as
    // "0a7:szName=x", is accepted without being stored, so reading goes on.
    const bool used = k >= 0 && k < (analog ? kAnalogUsed : kDigitalUsed);
    const std::size_t eq = line.find('=');
    switch (line[0]) {
    case '0':
    case '1': {
        if (eq == std::string::npos) return false;
        if (!used) return true;
        const bool name = line[0] == '0';
        char* field = analog ? (name ? c.analog[k].szName : c.analog[k].szSource)
                             : (name ? c.digital[k].szName : c.digital[k].szSource);
        // The first '=' ends the key, so later ones belong to the text: "1a0:szSource=a=b" stores
        // a=b.
        copy_field(field, name ? kNameChars : kSourceChars, p + eq + 1);
        return true;
    }
    case '2': {
        // `index` only takes up the digits again; k already holds the channel.
        int index, visible;
        long colour;
        float lo, hi;
        if (analog) {
            if (scan_c(p, "2a%d:bVisible=%d crLine=%ld fScaleMin=%f fScaleMax=%f", &index, &visible, &colour, &lo,
                       &hi) != 5) {
                return false;
            }
            if (!used) return true;
            c.analog[k].bVisible = visible != 0 ? 1 : 0;
            c.analog[k].crLine = static_cast<std::int32_t>(colour);
            // Stored as scanned; bound_set later limits them and replaces values that are not
            // finite.
            c.analog[k].fScaleMin = lo;
            c.analog[k].fScaleMax = hi;
        } else {
            if (scan_c(p, "2d%d:bVisible=%d crLine=%ld", &index, &visible, &colour) != 3) return false;
            if (!used) return true;
            c.digital[k].bVisible = visible != 0 ? 1 : 0;
            c.digital[k].crLine = static_cast<std::int32_t>(colour);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// A complete file counts 1201 lines: the def line, then 60 for each of 20 sets (head, scales, 21
// analog, 36 digital, separator).
int read_trend_text(std::string_view text, TrendTables& tables) {
    int set = 0, taken = 0;
    std::size_t at = 0;
    while (at < text.size() && set < kSets) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, std::min(end - at, kLineChars)));
        // Moves to the end of the whole line, so the part beyond kLineChars is dropped instead of
        // being read as another line. CR, LF or CRLF then counts as one break.
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        // A NUL ends what the line says.
        line.resize(std::strlen(line.c_str()));
        // Tested before read_line, which would refuse a separator and stop the reading.
        if (line.size() >= 2 && line[1] == '-') {
            bound_set(tables, set);
            ++set;
            ++taken;
            continue;
        }
        if (!read_line(line, set, tables)) break;
        ++taken;
    }
    // Bounds the set that was being filled when reading stopped. After the 20th separator `set` is
    // 20, past the arrays, and that set is already bounded.
    if (set < kSets) bound_set(tables, set);
    return taken;
}

// The result tells only whether the text could be had; the number of lines taken is not passed on.
platform::FileFault read_trend_set_file(const std::filesystem::path& path, TrendTables& tables, int* error) {
    const platform::TextFile file = platform::read_text_file(path, kLargestFileBytes);
    if (file.fault == platform::FileFault::none) read_trend_text(file.text, tables);
    if (error != nullptr) *error = file.error;
    return file.fault;
}

} // namespace zm::trend
