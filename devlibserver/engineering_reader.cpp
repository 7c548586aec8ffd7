/*
 * Reads an engineering text file into a device record and a list of block records. The first line
 * gives the operating version, the header up to the first ">" line may hold the device line, and
 * the version then decides which block server is loaded. After that, each block line opens a
 * record that takes its parameter lines, until the wiring heading or the end of the file. The
 * small parsers work on views into the current line and report a missing number as an empty
 * optional instead of failing the whole read.
 */
#include "devlibserver/engineering_reader.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"

namespace zm::devlib {

namespace {

// The a-umlaut is the single byte E4, as in Latin-1, and the comparison goes byte by byte. The
// escape ends before the "t" because that is no hexadecimal digit.
constexpr std::string_view kDeviceWord = "Ger\xE4t";
constexpr std::string_view kFamilyWord = "ZM84";
constexpr std::string_view kWiringHeading = "Verdrahtungs Liste";

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The words are views into `s`, so they may be used only as long as its text stands unchanged.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const std::size_t from = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > from) out.push_back(s.substr(from, i - from));
    }
    return out;
}

// The number at the start of `s` after blanks (as "%d" reads it), if any.
template <class T> std::optional<T> leading_number(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // std::from_chars takes a minus sign but no plus sign, so a plus is dropped first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Characters after the number do not matter ("2018x" gives 2018), but a number outside the
    // range of T gives nothing: 40000 fails as int16.
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<float> leading_real(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Measures the run of characters that can belong to a real number, so that parse_double does
    // not see what follows: "1.5;" hands over "1.5".
    std::size_t n = 0;
    while (n < s.size() && (std::isdigit(static_cast<unsigned char>(s[n])) || s[n] == '.' || s[n] == '-' || s[n] == 'e' ||
                            s[n] == 'E' || s[n] == '+')) {
        ++n;
    }
    const auto v = platform::parse_double(s.substr(0, n));
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
}

// The block line "> seq = x y index = type io fo to number ...": type and number.
bool read_block_line(std::string_view line, std::int32_t* type, std::int32_t* number) {
    // What counts is behind the second "=": from "> 1 = 10 20 3 = 100 4 2 1 7" the words 100 4 2 1
    // 7 remain, giving type 100 and number 7. Both outputs stay untouched unless both numbers can
    // be read.
    const auto first = line.find('=');
    const auto second = first == std::string_view::npos ? first : line.find('=', first + 1);
    if (second == std::string_view::npos) return false;
    const auto w = words(line.substr(second + 1));
    if (w.size() < 5) return false;
    const auto t = leading_number<std::int32_t>(w[0]);
    const auto n = leading_number<std::int32_t>(w[4]);
    if (!t || !n) return false;
    *type = *t;
    *number = *n;
    return true;
}

// The file lists parameters and configuration values in one row: with a param_count of 2, the
// values 5, 6, 7 put 5 and 6 into `params` and 7 into `configs`. Values beyond kMaxValuesPerKind
// are dropped.
template <class Item, class Value>
void append(std::vector<Item>* params, std::int32_t param_count, std::vector<Item>* configs, Value v) {
    std::vector<Item>* into = static_cast<std::int32_t>(params->size()) < param_count ? params : configs;
    if (into->size() < kMaxValuesPerKind) into->push_back({v, 1});
}

} // namespace

std::int32_t version_of_line(std::string_view line) {
    constexpr std::pair<std::string_view, int> keys[] = {{"BVn=", 30}, {"BVf=", 20}, {"BV=", 0}};
    for (const auto& [key, base] : keys) {
        const auto at = line.find(key);
        if (at == std::string_view::npos) continue;
        const auto v = leading_number<std::int32_t>(line.substr(at + key.size()));
        if (!v || *v < 0 || *v > 99) return 0;
        // A value above 20 is already the full version, and a smaller one is counted from the
        // key's base: "BVn=3" and "BVn=33" both give 33, "BVf=2" gives 22. A plain "BV=5" stays 5,
        // for which no library name exists.
        return *v > 20 ? *v : base + *v;
    }
    return 0;
}

bool read_device_line(std::string_view line, DeviceRecord* device) {
    const auto w = words(trim(line));
    if (w.size() < 4 || w[0] != kDeviceWord || w[1] != kFamilyWord) return false;
    // The order code: the family word and two numbers ("ZM84 211 2018x").
    const int first = leading_number<int>(w[2]).value_or(0);
    const int second = leading_number<int>(w[3]).value_or(0);
    char name[64];
    // "ZM84 211 2018x" becomes "ZM84-211-02018-000". The remainders keep the numbers to three and
    // five digits.
    std::snprintf(name, sizeof name, "ZM84-%03d-%05d-000", first % 1000, second % 100000);
    device->name = name;
    // These three start at 0 with each device line, while the other fields keep their earlier
    // value when the line does not name them.
    device->so = device->sb = device->sc = 0;
    for (std::size_t i = 4; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = w[i].substr(0, eq);
        const auto v = leading_number<std::int16_t>(w[i].substr(eq + 1));
        if (!v) continue;
        if (key == "po") device->po = *v;
        else if (key == "rel") device->rel = *v;
        else if (key == "m1") device->m1 = *v;
        else if (key == "m2") device->m2 = *v;
        else if (key == "so") device->so = *v;
        else if (key == "sb") device->sb = *v;
        else if (key == "sc") device->sc = *v;
        else if (key == "gg") device->gg = *v;
    }
    return true;
}

// Answers false when the file cannot be opened or is empty, when no library loads for its version,
// or when reading fails on the way. Records are added to `blocks` without clearing it, and after a
// read failure those found so far remain there.
bool read_engineering(const std::filesystem::path& path, DeviceLibrary& library, std::vector<BlockRecord>* blocks,
                      DeviceRecord* device) {
    auto reader = platform::LineReader::open(path);
    if (!reader) return false;
    std::optional<std::string_view> raw = reader->next();
    if (!raw) return false;
    std::string line(trim(*raw));
    device->version = version_of_line(line);
    // At the end of the file `line` becomes empty along with `raw`, so no text of the last line is
    // left to be matched again.
    const auto next = [&] {
        raw = reader->next();
        line = raw ? std::string(trim(*raw)) : std::string();
        return raw.has_value();
    };
    // The header: every line up to the first block may be the device line. Without one the
    // order code stays all zeros.
    device->name = kNoDeviceName;
    // The loop starts with the version line itself, and if several device lines occur, the last
    // one stands.
    while (raw && !starts_with(line, ">")) {
        read_device_line(line, device);
        next();
    }
    // Has to come before the first block, since filling a record works with the loaded library.
    if (!library.load(device->version)) return false;
    while (raw) {
        if (starts_with(line, kWiringHeading)) break;
        if (!starts_with(line, ">")) {
            // A line that is neither a block nor the wiring heading is passed over.
            next();
            continue;
        }
        BlockRecord record;
        const bool scanned = read_block_line(line, &record.type, &record.number);
        // A block that cannot be scanned or filled still takes in its parameter lines below and is
        // dropped only at the end.
        const bool filled = scanned && record.fill(library);
        next();
        // The groups are expected in the order I, F, T, R. An I_para line after an F_para line is
        // taken by none of these loops, and the outer loop passes over it.
        while (raw && starts_with(line, "I_para")) {
            for (auto at = line.find(':'); at != std::string::npos; at = line.find(':', at + 1)) {
                // Read as 32 bits and then cut to 16, so 65535 is kept as -1 instead of being
                // refused. A colon without a number behind it adds no value.
                if (const auto v = leading_number<std::int32_t>(std::string_view(line).substr(at + 1))) {
                    append(&record.short_param, record.short_params, &record.short_config,
                           static_cast<std::int16_t>(*v));
                }
            }
            next();
        }
        while (raw && starts_with(line, "F_para")) {
            for (auto at = line.find(':'); at != std::string::npos; at = line.find(':', at + 1)) {
                if (const auto v = leading_real(std::string_view(line).substr(at + 1))) {
                    append(&record.float_param, record.float_params, &record.float_config, *v);
                }
            }
            next();
        }
        while (raw && starts_with(line, "T_para")) {
            if (record.texts.size() < kMaxValuesPerKind) {
                // Only the first colon separates, so later ones belong to the text. A line without
                // any still adds an empty text, which keeps the following texts at their places.
                const auto colon = line.find(':');
                // A lone CR inside the line is part of it (it ends no line), and a blank here.
                record.texts.push_back(colon == std::string::npos
                                           ? std::string()
                                           : platform::one_line_text(line.substr(colon + 1)));
                // Grows together with `texts`, so that both have an entry at the same index.
                record.text_marks.push_back(1);
            }
            next();
        }
        while (raw && starts_with(line, "R_para")) next();
        // Type 0 is left out even when the record was filled.
        if (filled && record.type != 0) blocks->push_back(std::move(record));
    }
    // The wiring that follows reaches no request.
    library.unload();
    return !reader->failed();
}

} // namespace zm::devlib
