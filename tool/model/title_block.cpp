#include "tool/model/title_block.h"

#include <algorithm>
#include <cstring>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/ui/strings.h"

namespace zm::model {

namespace {

// Writes text and its zero at `at`, cut so that the zero stays inside the pool; the end.
std::size_t put(std::array<char, kTitlePoolSize + 1>& pool, std::size_t at, std::string_view text) {
    at = std::min(at, kTitlePoolSize - 1);
    const std::size_t n = std::min(text.size(), kTitlePoolSize - 1 - at);
    if (n > 0) {
        std::memcpy(pool.data() + at, text.data(), n);
    }
    pool[at + n] = 0;
    return at + n + 1;
}

} // namespace

void TitleBlock::init_title_block_texts(int language) {
    pool_.fill(0);
    std::size_t at = 0;
    const std::string word(platform::load_string(language, 64));
    for (int i = 0; i < kTitleFields; ++i) {
        ref_[static_cast<std::size_t>(i)] = at;
        if (is_stored_title_field(i)) {
            at = put(pool_, at, platform::format_c("%s %d", word.c_str(), i + 1));
        }
    }
}

std::string_view TitleBlock::field(int i) const {
    if (i < 0 || i >= kTitleFields) {
        return {};
    }
    const char* p = pool_.data() + ref_[static_cast<std::size_t>(i)];
    return {p, ::strnlen(p, kTitlePoolSize - ref_[static_cast<std::size_t>(i)])};
}

void TitleBlock::set_fields(const std::array<std::string, kTitleFields>& texts) {
    std::size_t at = 0;
    std::array<char, kTitlePoolSize + 1> pool{};
    for (int i = 0; i < kTitleFields; ++i) {
        ref_[static_cast<std::size_t>(i)] = at;
        if (is_stored_title_field(i)) {
            at = put(pool, at,
                     platform::one_line_text(texts[static_cast<std::size_t>(i)]).substr(0, kTitleFieldSize));
        }
    }
    pool_ = pool;
}

std::vector<std::string> TitleBlock::title_block_lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < kTitleFields; ++i) {
        if (is_stored_title_field(i)) {
            lines.push_back(platform::format_c("ZE%d=", i) + std::string(field(i)));
        }
    }
    return lines;
}

// Only the first 25 characters count; the text follows the first "=" within the first
// 20. Field 0 starts the pool again; every later field lands where it refers to now, and
// the fields behind it move to the first free byte after it, so the lines must come in
// rising order as the writer makes them.
int TitleBlock::read_title_block_line(std::string_view line) {
    line = line.substr(0, 25);
    if (line.size() < 3 || line.substr(0, 2) != "ZE") {
        return 0;
    }
    std::size_t digits = 2;
    while (digits < line.size() && digits < 6 && line[digits] >= '0' && line[digits] <= '9') {
        ++digits;
    }
    const auto n = platform::parse_int<int>(line.substr(2, digits - 2));
    if (!n || *n < 0 || *n >= kTitleFields) {
        return 0;
    }
    const auto eq = line.substr(0, 20).find('=');
    const std::string_view text = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    std::size_t at = *n == 0 ? 0 : ref_[static_cast<std::size_t>(*n)];
    ref_[static_cast<std::size_t>(*n)] = at;
    // A lone CR inside the line is part of it (it ends no line), and a blank here.
    at = put(pool_, at, platform::one_line_text(text));
    for (int i = *n + 1; i < kTitleFields; ++i) {
        ref_[static_cast<std::size_t>(i)] = std::min(at, kTitlePoolSize - 1);
    }
    return 1;
}

} // namespace zm::model
