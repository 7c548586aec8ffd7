/*
 * Holds the markers, escapes and line widths that writer and reader must agree on, so changing one
 * can cut off texts already written. The functions keep no state and may be called in any order.
 * The trimming ones return views into the caller's characters, which must outlive them. A held
 * value counts as binary by its form alone, which is why a string's leading "#" is escaped.
 */
#pragma once
// What the archive's store (archive.cpp) and its text form (archive_text.cpp) share: the
// fixed texts and sizes of the form, and the small text helpers both read keys with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/numbers.h"

namespace zm::paramdialog::archive_parts {

inline constexpr std::string_view kHeader = "[ApArcHdr]";
inline constexpr std::string_view kClipboardName = "<CLIPBOARD>";
// Octal as in C: 043 is "#" and 040 is the blank.
inline constexpr std::string_view kHashEscape = "\\043";
inline constexpr std::string_view kBlankEscape = "\\040";
inline constexpr std::size_t kLineChars = 64;
inline constexpr std::size_t kBytesPerLine = 32;
inline constexpr char kPackEnd = '\xFF';

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

inline std::string_view trim_right(std::string_view s) {
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    return trim_right(s);
}

// Folds A to Z only, so accented Windows-1252 letters still differ by case.
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

inline bool equal_no_case(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// "#length;handle" of a binary value.
inline std::optional<std::pair<std::int64_t, std::int64_t>> binary_ref(std::string_view held) {
    if (held.empty() || held.front() != '#') {
        return std::nullopt;
    }
    const auto semi = held.find(';');
    if (semi == std::string_view::npos) {
        return std::nullopt;
    }
    // "#40;7" has its semicolon at 3, so two characters from position 1 give length 40 and the
    // rest gives handle 7.
    const auto length = platform::parse_int<std::int64_t>(held.substr(1, semi - 1));
    const auto handle = platform::parse_int<std::int64_t>(held.substr(semi + 1));
    if (!length || !handle) {
        return std::nullopt;
    }
    return std::pair{*length, *handle};
}

} // namespace zm::paramdialog::archive_parts
