/*
 * Turns numbers into the text of a screen field: plain numbers, minutes with seconds, hours with
 * minutes and seconds, and entries of text blocks. Each formatter builds its text apart from the
 * screen and then copies only what fits. A positive width bounds the field, while zero or less
 * writes the whole text with its closing zero. The off mark is tested before any arithmetic and
 * shows as dashes.
 */
#include "blockserver/display/value_format.h"
#include "blockserver/blocks/frame/frame.h"
#include "platform/os/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace zm::blockserver::display {

namespace {

// Puts a text into its field: at most `width` characters, the zero only inside the field.
void put_field(char* out, const std::string& text, int width) {
    // Without a width there is no bound, so the caller's buffer must hold the whole text and its
    // zero.
    if (width <= 0) {
        std::memcpy(out, text.c_str(), text.size() + 1);
        return;
    }
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(width));
    std::memcpy(out, text.data(), n);
    // A text that fills the field gets no closing zero, as that would overwrite the cell behind
    // it. Readers of a full field must therefore go by its width.
    if (n < static_cast<size_t>(width)) {
        out[n] = 0;
    }
}

std::string printf_text(const char* fmt, double v) {
    char buf[64];
    platform::snprintf_c(buf, sizeof buf, fmt, v);
    return buf;
}

// Right-justifies a time text; when even without its leading blanks it is too long, the
// field shows '*' (the seconds or minutes would be silently lost otherwise).
std::string justify_time(std::string text, int width) {
    if (width <= 0) {
        return text;
    }
    // The time 12:05 arrives as eight characters with three leading blanks. In a field of five the
    // blanks go and it fits; in a field of four it shows as four stars.
    if (static_cast<int>(text.size()) > width) {
        const size_t first = text.find_first_not_of(' ');
        text.erase(0, first == std::string::npos ? text.size() : first);
    }
    if (static_cast<int>(text.size()) > width) {
        return std::string(static_cast<size_t>(width), '*');
    }
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

} // namespace

// The text has at most six characters, decimals are held to 0 to 3, and align is -1 for left, 1
// for right and anything else for no padding by the format itself.
void format_float(char* out, float value, int decimals, int align, int width) {
    // The text as it would stand in an unbounded line; only the field part reaches out.
    std::string line;
    if (value == kOffFloat) {
        if (align == 1 && width > 6) {
            // The whole field blank, the mark at its right with its zero inside.
            std::memset(out, ' ', static_cast<size_t>(width));
            line = std::string(static_cast<size_t>(width - 6), ' ') + "----";
        } else {
            line = "----";
        }
        put_field(out, line, width);
        return;
    }
    if (value < -99999.0f) {
        put_field(out, "-99999", width);
        return;
    }
    if (value > 999999.0f) {
        put_field(out, "999999", width);
        return;
    }
    const int d = decimals < 0 ? 0 : (decimals > 3 ? 3 : decimals);
    static const char* const kLeft[] = {"%-6.0f", "%-6.1f", "%-6.2f", "%-6.3f"};
    static const char* const kRight[] = {"%6.0f", "%6.1f", "%6.2f", "%6.3f"};
    static const char* const kFree[] = {"%.0f", "%.1f", "%.2f", "%.3f"};
    const char* fmt = align == -1 ? kLeft[d] : (align == 1 ? kRight[d] : kFree[d]);
    std::string t = printf_text(fmt, value);
    // The cut drops digits without rounding again: 1234.567 with three decimals shows as 1234.5.
    if (t.size() > 6) {
        t.resize(6);
    }
    // The cut can leave a bare point at the end: 12345.67 becomes 12345 with a point. The point
    // turns into a blank on the side away from the alignment, so right-aligned digits keep to the
    // right edge.
    if (t.size() == 6 && t[5] == '.') {
        if (align == -1) {
            t[5] = ' ';
        } else if (align == 1) {
            t = " " + t.substr(0, 5);
        } else if (width > 0) {
            t.resize(static_cast<size_t>(width - 1 > 0 ? width - 1 : 0));
        }
    }
    if (align != -1 && width > 0) {
        if (static_cast<int>(t.size()) < width) {
            t = std::string(static_cast<size_t>(width) - t.size(), ' ') + t;
        } else {
            t = t.substr(t.size() - static_cast<size_t>(width));
        }
    }
    put_field(out, t, width);
}

void format_min_sec(char* out, float seconds, int width) {
    std::string t;
    if (seconds == kOffFloat) {
        t = " --:--";
    } else {
        // Adding a half before the cut rounds to whole seconds: 125.6 becomes 126 and shows as
        // 2:06. The upper cap of 959999 seconds shows as 15999:59.
        double s = static_cast<double>(seconds) + 0.5;
        s = !(s > 0) ? 0 : (s > 959999 ? 959999 : s); // a time that is no number shows as 0
        const unsigned long v = static_cast<unsigned long>(s);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%5lu:%02lu", v / 60, v % 60);
        t = buf;
    }
    put_field(out, justify_time(t, width), width);
}

// The value counts minutes, so 90.5 shows as 01:30:30. From 100 hours on the seconds are left out,
// and 6000 shows as 100:00.
void format_hms(char* out, float minutes, int width) {
    std::string t;
    if (minutes == kOffFloat) {
        t = " --:--:--";
    } else {
        double m = minutes;
        m = !(m > 0) ? 0 : (m > 959999 ? 959999 : m);
        const unsigned long whole = static_cast<unsigned long>(m);
        const unsigned long h = whole / 60, min = whole % 60;
        char buf[32];
        if (h < 100) {
            const unsigned long sec =
                static_cast<unsigned long>((m - static_cast<double>(min) - static_cast<double>(h) * 60) * 60 + 0.5);
            std::snprintf(buf, sizeof buf, "%02lu:%02lu:%02lu", h, min, sec);
        } else {
            std::snprintf(buf, sizeof buf, "%5lu:%02lu", h, min);
        }
        t = buf;
    }
    put_field(out, justify_time(t, width), width);
}

// Each block holds four entries, numbered through the list from 1. Entry 6 is thus the second text
// of the second block: 5 / 4 gives index 1 and 5 % 4 + 1 gives text 2.
void format_text_block_entry(char* out, float value, const int16_t* text_blocks, int count,
                             const TextBlockSource& source, int width) {
    const int field = width > 0 && width < 16 ? width : 16;
    const int n = blocks::saturate_trunc<int>(value);
    std::string text;
    if (n >= 1 && n <= count * 4 && source.is_text_block && source.language_link && source.user_text) {
        int16_t block = text_blocks[(n - 1) / 4];
        bool ok = source.is_text_block(block);
        // Follows one link per language step, two at most. A link of 0 keeps the block reached so
        // far, while a link to a block of another kind gives up the text.
        for (int hop = 0; ok && hop < source.text_language && hop < 2; ++hop) {
            const int16_t link = source.language_link(block);
            if (link == 0) {
                break;
            }
            block = link;
            ok = source.is_text_block(block);
        }
        if (ok) {
            const char* t = source.user_text(block, ((n - 1) % 4) + 1);
            text = t ? std::string(t).substr(0, 16) : std::string();
            // Padding makes an empty or null text a blank field; only an entry that cannot be
            // found stays empty and takes the replacement below.
            text.resize(16, ' ');
        }
    }
    if (text.empty()) {
        if (source.page_layout == 2 || source.page_layout == 10) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "Rec %2d          ", n);
            text = std::string(buf).substr(0, 16);
        } else {
            text = std::string(16, '-');
        }
    }
    text.resize(static_cast<size_t>(field));
    // Up to 16 cells are filled completely and without a closing zero; wider or unbounded fields
    // go through put_field, which adds one.
    if (width > 0 && width <= 16) {
        std::memcpy(out, text.data(), static_cast<size_t>(field)); // fills the field exactly
    } else {
        put_field(out, text, width);
    }
}

} // namespace zm::blockserver::display
