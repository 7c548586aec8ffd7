#include "paramdialog/archive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "paramdialog/text_tools.h"
#include "platform/os/atomic_file.h"
#include "platform/os/numbers.h"
#include "platform/os/text_file.h"

namespace zm::paramdialog {

namespace {

constexpr std::string_view kHeader = "[ApArcHdr]";
constexpr std::string_view kClipboardName = "<CLIPBOARD>";
constexpr std::string_view kHashEscape = "\\043";
constexpr std::string_view kBlankEscape = "\\040";
constexpr std::size_t kLineChars = 64;
constexpr std::size_t kBytesPerLine = 32;
constexpr char kPackEnd = '\xFF';

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}
std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    return trim_right(s);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool equal_no_case(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// Name before the first "=" without blanks around; the value behind it without blanks at
// its end. A line without "=" is a name with an empty value.
std::pair<std::string_view, std::string_view> split_entry(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return {trim(line), {}};
    }
    return {trim(line.substr(0, eq)), trim_right(line.substr(eq + 1))};
}

// "#length;handle" of a binary value.
std::optional<std::pair<std::int64_t, std::int64_t>> binary_ref(std::string_view held) {
    if (held.empty() || held.front() != '#') {
        return std::nullopt;
    }
    const auto semi = held.find(';');
    if (semi == std::string_view::npos) {
        return std::nullopt;
    }
    const auto length = platform::parse_int<std::int64_t>(held.substr(1, semi - 1));
    const auto handle = platform::parse_int<std::int64_t>(held.substr(semi + 1));
    if (!length || !handle) {
        return std::nullopt;
    }
    return std::pair{*length, *handle};
}

// The leading decimal number of a header value, as a plain conversion reads it; 0 for none.
long long leading_number(std::string_view s) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9' || v > 0xFFFFFFFFLL) {
            break;
        }
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Lines of a text: LF ends a line, one CR before it is dropped.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        auto end = text_.find('\n', pos_);
        std::string_view l = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        if (end != std::string_view::npos && !l.empty() && l.back() == '\r') {
            l.remove_suffix(1);
        }
        line = l;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

void append_le(std::uint32_t& crc, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                           static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    crc = CrcUpdate(crc, std::string_view(bytes, 4));
}

} // namespace

std::string scramble_line(std::string_view line) {
    // Each printable character is reflected within the 94 printable ones around a point
    // that moves with its position and the line's length: x -> (k - x) mod 94 is its own
    // inverse for any k, and blanks stay blanks, so trimming works on either form.
    std::string out(line);
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x21 || c > 0x7E) {
            continue;
        }
        const int k = static_cast<int>((n * 7 + i * 13 + 5) % 94);
        const int x = c - 0x21;
        out[i] = static_cast<char>(0x21 + ((k - x) % 94 + 94) % 94);
    }
    return out;
}

// ---- CApArcStore ----

std::optional<std::size_t> CApArcStore::find(std::string_view key) const {
    const auto it = index_.find(lower(key));
    return it == index_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

std::size_t CApArcStore::slot(std::string_view key) {
    if (const auto i = find(key)) {
        return *i;
    }
    keys_.emplace_back(key);
    values_.emplace_back();
    index_.emplace(lower(key), keys_.size() - 1);
    return keys_.size() - 1;
}

std::optional<std::span<const std::uint8_t>> CApArcStore::binary_of(const std::string& held) const {
    const auto ref = binary_ref(held);
    if (!ref || ref->first < 1 || ref->first > static_cast<std::int64_t>(kMaxBinaryBytes)) {
        return std::nullopt;
    }
    const auto it = binaries_.find(ref->second);
    if (it == binaries_.end() || static_cast<std::int64_t>(it->second.size()) != ref->first) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(it->second);
}

void CApArcStore::forget_binary(const std::string& held) {
    if (const auto ref = binary_ref(held)) {
        binaries_.erase(ref->second);
    }
}

bool CApArcStore::set_value(std::string_view key, std::string_view value, bool escape_hash) {
    if (value.size() > kMaxStringChars) {
        return false;
    }
    std::string v(value);
    if (escape_hash && !v.empty() && v.front() == '#') {
        v.replace(0, 1, kHashEscape);
    }
    const auto existing = find(key);
    if (only_changes_ && existing && values_[*existing] == v) {
        return true;
    }
    const std::size_t i = existing ? *existing : slot(key);
    // A binary copy replaced by a string would otherwise live on unnamed.
    if (binary_of(values_[i]) && values_[i] != v) {
        forget_binary(values_[i]);
    }
    values_[i] = v;
    changes_.emplace_back(keys_[i], v);
    return true;
}

bool CApArcStore::set_binary(std::string_view key, std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxBinaryBytes) {
        return false;
    }
    const std::size_t i = slot(key);
    forget_binary(values_[i]);
    const std::int64_t handle = next_handle_++;
    binaries_.emplace(handle, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    values_[i] = platform::format_c("#%zu;%lld", bytes.size(), static_cast<long long>(handle));
    return true;
}

std::optional<std::string> CApArcStore::get_value(std::string_view key, bool decode_c, bool unescape_hash) const {
    const auto i = find(key);
    if (!i) {
        return std::nullopt;
    }
    std::string v = values_[*i];
    if (decode_c) {
        v = from_c_notation(v);
    }
    if (unescape_hash && v.starts_with(kHashEscape)) {
        v.replace(0, kHashEscape.size(), "#");
    }
    return v;
}

std::optional<std::span<const std::uint8_t>> CApArcStore::get_binary(std::string_view key) const {
    const auto i = find(key);
    return i ? binary_of(values_[*i]) : std::nullopt;
}

bool CApArcStore::get_binary_part(std::string_view key, std::span<std::uint8_t> buffer, std::int64_t position,
                                  std::int64_t count) const {
    const auto bytes = get_binary(key);
    if (!bytes || position < 0 || count <= 0 || count > static_cast<std::int64_t>(bytes->size()) - position ||
        static_cast<std::size_t>(count) > buffer.size()) {
        return false;
    }
    std::copy_n(bytes->begin() + position, count, buffer.begin());
    return true;
}

std::optional<std::span<const std::uint8_t>> CApArcStore::binary_at(std::size_t i) const {
    return i < values_.size() ? binary_of(values_[i]) : std::nullopt;
}

bool CApArcStore::get_next(std::string& key, std::string& value, bool unescape_hash) {
    if (entry_cursor_ >= keys_.size()) {
        return false;
    }
    key = keys_[entry_cursor_];
    value = values_[entry_cursor_];
    if (unescape_hash && value.starts_with(kHashEscape)) {
        value.replace(0, kHashEscape.size(), "#");
    }
    ++entry_cursor_;
    return true;
}

bool CApArcStore::get_next_change(std::string& key, std::string& value, bool unescape_hash) {
    if (change_cursor_ >= changes_.size()) {
        return false;
    }
    key = changes_[change_cursor_].first;
    value = changes_[change_cursor_].second;
    if (unescape_hash && value.starts_with(kHashEscape)) {
        value.replace(0, kHashEscape.size(), "#");
    }
    ++change_cursor_;
    return true;
}

bool CApArcStore::copy_from(const CApArcStore& other) {
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (const auto bytes = other.binary_at(i)) {
            // Copied first: other may be this store.
            const std::vector<std::uint8_t> copy(bytes->begin(), bytes->end());
            if (!set_binary(other.key(i), copy)) {
                return false;
            }
        } else if (!set_value(other.key(i), other.held(i), true)) {
            return false;
        }
    }
    return true;
}

void CApArcStore::pack() {
    packed_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        packed_ += keys_[i];
        packed_ += '=';
        packed_ += values_[i];
        packed_ += kPackEnd;
    }
    keys_.clear();
    values_.clear();
    index_.clear();
    changes_.clear();
    entry_cursor_ = change_cursor_ = 0;
}

void CApArcStore::unpack() {
    if (packed_.empty()) {
        return;
    }
    const std::string packed = std::move(packed_);
    packed_.clear();
    std::size_t pos = 0;
    while (pos < packed.size()) {
        auto end = packed.find(kPackEnd, pos);
        if (end == std::string::npos) {
            end = packed.size();
        }
        const std::string_view pair(packed.data() + pos, end - pos);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos) {
            // Straight back into the lists: a binary's handle is still in the table.
            const std::size_t i = slot(pair.substr(0, eq));
            values_[i] = std::string(pair.substr(eq + 1));
            changes_.emplace_back(keys_[i], values_[i]);
        }
        pos = end + 1;
    }
}

void CApArcStore::remove_all() {
    binaries_.clear();
    keys_.clear();
    values_.clear();
    index_.clear();
    changes_.clear();
    packed_.clear();
    entry_cursor_ = change_cursor_ = 0;
}

// ---- CApArcFile ----

void CApArcFile::remove_all() {
    stores_.clear();
    names_.clear();
    index_.clear();
    stack_.clear();
    current_ = nullptr;
    current_path_.clear();
}

void CApArcFile::reset_header() {
    file_type = "unknown";
    tool_version = "unknown";
    file_version = 1;
    data_crypt = 0;
    check_sum = 0;
    checksum_error = false;
}

std::string CApArcFile::resolve(std::string_view path) const {
    if (path.starts_with(".\\")) {
        return current_path_ + std::string(path.substr(1));
    }
    if (path == "..") {
        const auto cut = current_path_.rfind('\\');
        return cut == std::string::npos ? std::string(path) : current_path_.substr(0, cut);
    }
    return std::string(path);
}

std::optional<std::size_t> CApArcFile::find(std::string_view resolved) const {
    const auto it = index_.find(lower(resolved));
    return it == index_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

void CApArcFile::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        index_.emplace(lower(names_[i]), i);
    }
}

bool CApArcFile::open_section(std::string_view path) {
    const std::string name = resolve(path);
    auto i = find(name);
    if (!i) {
        names_.push_back(name);
        stores_.push_back(std::make_unique<CApArcStore>(only_changes_default));
        index_.emplace(lower(name), names_.size() - 1);
        i = names_.size() - 1;
    }
    current_ = stores_[*i].get();
    current_path_ = name;
    return true;
}

bool CApArcFile::select_section(std::string_view path) {
    const auto i = find(resolve(path));
    if (!i) {
        return false;
    }
    current_ = stores_[*i].get();
    current_path_ = names_[*i];
    current_->reset_cursors();
    return true;
}

bool CApArcFile::push_section() {
    if (current_ == nullptr) {
        return false;
    }
    stack_.push_back(current_);
    return true;
}

bool CApArcFile::pop_section() {
    if (stack_.empty()) {
        return false;
    }
    current_ = stack_.back();
    stack_.pop_back();
    return true;
}

bool CApArcFile::delete_section(std::string_view path, bool with_subsections) {
    CApArcStore* saved = current_;
    const std::string name = lower(resolve(path));
    bool removed = false;
    for (std::size_t i = names_.size(); i-- > 0;) {
        const std::string n = lower(names_[i]);
        if (n == name || (with_subsections && n.size() > name.size() && n.starts_with(name) && n[name.size()] == '\\')) {
            CApArcStore* gone = stores_[i].get();
            std::erase(stack_, gone);
            if (saved == gone) {
                saved = nullptr;
            }
            names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
            stores_.erase(stores_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    reindex();
    current_ = saved;
    return removed;
}

bool CApArcFile::copy_sections(std::string_view target, const CApArcFile& source, std::string_view source_path,
                               bool with_subsections) {
    const auto whole = [this](std::string_view p) { return p == ".\\" ? current_path_ : resolve(p); };
    const std::string to = whole(target);
    const std::string from = lower(whole(source_path));
    CApArcStore* saved = current_;
    const std::string saved_path = current_path_;
    bool ok = true;
    for (std::size_t i = 0; i < source.names_.size(); ++i) {
        const std::string n = lower(source.names_[i]);
        const bool below = with_subsections && n.size() > from.size() && n.starts_with(from) && n[from.size()] == '\\';
        if (n != from && !below) {
            continue;
        }
        open_section(to + source.names_[i].substr(from.size()));
        ok = current_->copy_from(*source.stores_[i]) && ok;
    }
    current_ = saved;
    current_path_ = saved_path;
    return ok;
}

std::optional<std::string> CApArcFile::value(std::string_view key) const {
    return current_ ? current_->get_value(key, false, false) : std::nullopt;
}

bool CApArcFile::set_string(std::string_view key, std::string_view value) {
    if (c_notation && to_c_notation(value).size() > kMaxStringChars) {
        return false;
    }
    return current_ != nullptr && current_->set_value(key, value, true);
}

std::optional<std::string> CApArcFile::get_string(std::string_view key) const {
    return current_ ? current_->get_value(key, c_notation, true) : std::nullopt;
}

bool CApArcFile::set_long(std::string_view key, std::int32_t v) { return set_string(key, std::to_string(v)); }

std::optional<std::int32_t> CApArcFile::get_long(std::string_view key) const {
    const auto v = value(key);
    return v ? ParseLong(*v) : std::nullopt;
}

std::optional<std::int16_t> CApArcFile::get_short(std::string_view key) const {
    const auto v = get_long(key);
    if (!v || *v < INT16_MIN || *v > INT16_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(*v);
}

bool CApArcFile::set_float(std::string_view key, float v) {
    return set_string(key, platform::format_c("%.8g", static_cast<double>(v)));
}

std::optional<float> CApArcFile::get_float(std::string_view key) const {
    const auto v = get_double(key);
    return v ? std::optional<float>(static_cast<float>(*v)) : std::nullopt;
}

bool CApArcFile::set_double(std::string_view key, double v) { return set_string(key, platform::format_c("%.16g", v)); }

std::optional<double> CApArcFile::get_double(std::string_view key) const {
    const auto v = value(key);
    return v ? ParseDouble(*v) : std::nullopt;
}

namespace {
std::optional<std::pair<std::string_view, std::string_view>> halves(const std::optional<std::string>& v) {
    if (!v) {
        return std::nullopt;
    }
    const auto semi = v->find(';');
    if (semi == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view s(*v);
    return std::pair{s.substr(0, semi), s.substr(semi + 1)};
}
} // namespace

bool CApArcFile::set_long_pair(std::string_view key, std::int32_t a, std::int32_t b) {
    return set_string(key, platform::format_c("%d;%d", a, b));
}

std::optional<std::pair<std::int32_t, std::int32_t>> CApArcFile::get_long_pair(std::string_view key) const {
    const auto v = value(key);
    const auto h = halves(v);
    if (!h) {
        return std::nullopt;
    }
    const auto a = ParseLong(h->first), b = ParseLong(h->second);
    return a && b ? std::optional(std::pair{*a, *b}) : std::nullopt;
}

bool CApArcFile::set_float_long(std::string_view key, float a, std::int32_t b) {
    return set_string(key, platform::format_c("%.8g;%d", static_cast<double>(a), b));
}

std::optional<std::pair<float, std::int32_t>> CApArcFile::get_float_long(std::string_view key) const {
    const auto v = value(key);
    const auto h = halves(v);
    if (!h) {
        return std::nullopt;
    }
    const auto a = ParseDouble(h->first);
    const auto b = ParseLong(h->second);
    return a && b ? std::optional(std::pair{static_cast<float>(*a), *b}) : std::nullopt;
}

bool CApArcFile::set_double_long(std::string_view key, double a, std::int32_t b) {
    return set_string(key, platform::format_c("%.16g;%d", a, b));
}

std::optional<std::pair<double, std::int32_t>> CApArcFile::get_double_long(std::string_view key) const {
    const auto v = value(key);
    const auto h = halves(v);
    if (!h) {
        return std::nullopt;
    }
    const auto a = ParseDouble(h->first);
    const auto b = ParseLong(h->second);
    return a && b ? std::optional(std::pair{*a, *b}) : std::nullopt;
}

bool CApArcFile::set_color(std::string_view key, std::uint32_t rgb) {
    return set_string(key, platform::format_c("%u;%u;%u", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
}

std::optional<std::uint32_t> CApArcFile::get_color(std::string_view key) const {
    const auto v = value(key);
    if (!v) {
        return std::nullopt;
    }
    std::int64_t parts[3];
    std::string_view s(*v);
    for (int i = 0; i < 3; ++i) {
        const auto semi = i < 2 ? s.find(';') : s.size();
        if (semi == std::string_view::npos) {
            return std::nullopt;
        }
        const auto p = ParseLong(s.substr(0, semi));
        if (!p) {
            return std::nullopt;
        }
        parts[i] = *p;
        s = i < 2 ? s.substr(semi + 1) : std::string_view{};
    }
    return static_cast<std::uint32_t>(parts[0] + parts[1] * 256 + parts[2] * 65536);
}

bool CApArcFile::set_time(std::string_view key, std::time_t t) { return set_string(key, format_date_time(t)); }

std::optional<std::time_t> CApArcFile::get_time(std::string_view key) const {
    const auto v = value(key);
    return v ? ParseDateTime(*v) : std::nullopt;
}

bool CApArcFile::set_binary(std::string_view key, std::span<const std::uint8_t> bytes) {
    return current_ != nullptr && current_->set_binary(key, bytes);
}

std::optional<std::span<const std::uint8_t>> CApArcFile::get_binary(std::string_view key) const {
    return current_ ? current_->get_binary(key) : std::nullopt;
}

bool CApArcFile::get_binary_part(std::string_view key, std::span<std::uint8_t> buffer, std::int64_t position,
                                 std::int64_t count) const {
    return current_ != nullptr && current_->get_binary_part(key, buffer, position, count);
}

bool CApArcFile::export_to_profile(platform::GridProfile& profile, std::string_view base) const {
    for (std::size_t s = 0; s < names_.size(); ++s) {
        const std::string section = std::string(base) + "\\" + names_[s];
        const CApArcStore& store = *stores_[s];
        for (std::size_t i = 0; i < store.size(); ++i) {
            if (!store.binary_at(i)) {
                profile.write(section, store.key(i), store.held(i));
            }
        }
    }
    return true;
}

bool CApArcFile::import_from_profile(const platform::GridProfile& profile, std::string_view section) {
    for (const std::string& key : profile.keys(section)) {
        const auto v = profile.read(section, key);
        if (v && !v->empty()) {
            set_string(key, *v);
        }
    }
    CApArcStore* const here = current_;
    const std::string here_path = current_path_;
    for (const std::string& sub : profile.subsections(section)) {
        // Sections are full paths from "\", as the writer and the dialog make them, so a
        // top-level profile section comes back under the same name it was exported from.
        open_section(here_path.empty() ? "\\" + sub : ".\\" + sub);
        import_from_profile(profile, std::string(section) + "\\" + sub);
        // Back to this level by name: ".." cannot climb from a top-level name, which would
        // put the next sibling inside this one.
        current_ = here;
        current_path_ = here_path;
    }
    return true;
}

bool CApArcFile::set_raw_value(std::string_view key, std::string_view value) {
    return current_ != nullptr && current_->set_value(key, value, false);
}

bool CApArcFile::get_next_entry(std::string& key, std::string& value) {
    return current_ != nullptr && current_->get_next(key, value, true);
}

bool CApArcFile::get_next_change(std::string& key, std::string& value, std::string_view filter) {
    if (current_ == nullptr) {
        return false;
    }
    while (current_->get_next_change(key, value, true)) {
        if (filter.empty()) {
            return true;
        }
        std::string_view names = filter;
        while (true) {
            const auto bar = names.find('|');
            if (equal_no_case(names.substr(0, bar), key)) {
                return true;
            }
            if (bar == std::string_view::npos) {
                break;
            }
            names.remove_prefix(bar + 1);
        }
    }
    return false;
}

std::uint32_t CApArcFile::compute_checksum() const {
    std::uint32_t crc = 0xFFFFFFFFu;
    crc = CrcUpdate(crc, file_type);
    append_le(crc, file_version);
    crc = CrcUpdate(crc, tool_version);
    crc = CrcUpdate(crc, file_name);
    crc = CrcUpdate(crc, file_date);
    append_le(crc, data_crypt);
    for (std::size_t s = 0; s < names_.size(); ++s) {
        crc = CrcUpdate(crc, names_[s]);
        const CApArcStore& store = *stores_[s];
        for (std::size_t i = 0; i < store.size(); ++i) {
            crc = CrcUpdate(crc, store.key(i));
            if (const auto bytes = store.binary_at(i)) {
                crc = CrcUpdate(crc, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            } else {
                crc = CrcUpdate(crc, store.held(i));
            }
        }
    }
    return crc;
}

std::string CApArcFile::write_text(std::string_view name, bool changes_only) {
    file_name = std::string(name);
    file_date = format_date_time(clock ? clock() : std::time(nullptr));
    check_sum = checksum_option ? compute_checksum() : 0;
    std::string out;
    const auto header = [&](std::string_view line) {
        out += line;
        out += "\r\n";
    };
    const auto body = [&](const std::string& line) {
        out += data_crypt != 0 ? scramble_line(line) : line;
        out += "\r\n";
    };
    header(kHeader);
    header("FileType=" + file_type);
    header("FileVersion=" + std::to_string(file_version));
    header("ToolVersion=" + tool_version);
    header("FileName=" + file_name);
    header("FileDate=" + file_date);
    header("CheckSum=" + std::to_string(check_sum));
    header("DataCrypt=" + std::to_string(data_crypt));
    header("");
    const auto string_entry = [&](const std::string& key, std::string v) {
        // A string never starts with "#" in the text, whatever way it was stored.
        if (!v.empty() && v.front() == '#') {
            v.replace(0, 1, kHashEscape);
        }
        if (c_notation) {
            v = to_c_notation(v);
        }
        // A value starting with "$" would read as a chunk count, and a blank at the end of
        // a line is trimmed away: such values go in chunks, which keep both.
        if (v.size() <= kLineChars && (v.empty() || (v.front() != '$' && v.back() != ' '))) {
            body(key + "=" + v);
            return;
        }
        const std::size_t n = (v.size() + kLineChars - 1) / kLineChars;
        body(key + "=$" + std::to_string(n));
        for (std::size_t i = 0; i < n; ++i) {
            std::string chunk = v.substr(i * kLineChars, kLineChars);
            // Blanks at either end would be lost to trimming.
            if (chunk.back() == ' ') {
                chunk.replace(chunk.size() - 1, 1, kBlankEscape);
            }
            if (chunk.front() == ' ') {
                chunk.replace(0, 1, kBlankEscape);
            }
            body(key + "$" + std::to_string(i + 1) + "=" + chunk);
        }
    };
    for (std::size_t s = 0; s < names_.size(); ++s) {
        body("[" + names_[s] + "]");
        const CApArcStore& store = *stores_[s];
        if (changes_only) {
            for (const auto& [key, v] : store.changes()) {
                string_entry(key, v);
            }
        } else {
            for (std::size_t i = 0; i < store.size(); ++i) {
                const auto bytes = store.binary_at(i);
                if (!bytes) {
                    string_entry(store.key(i), store.held(i));
                    continue;
                }
                body(platform::format_c("%s=#%zu;32", store.key(i).c_str(), bytes->size()));
                for (std::size_t off = 0; off < bytes->size(); off += kBytesPerLine) {
                    std::string line = platform::format_c("%s#%04zX=", store.key(i).c_str(), off);
                    const std::size_t end = std::min(bytes->size(), off + kBytesPerLine);
                    for (std::size_t b = off; b < end; ++b) {
                        line += platform::format_c("%02X", (*bytes)[b]);
                    }
                    body(line);
                }
            }
        }
        out += "\r\n";
    }
    return out;
}

// A string as the text holds it (in C notation when the archive writes that), so only the
// store's own limit applies.
void CApArcFile::read_string(std::string_view key, std::string_view value) {
    if (current_ != nullptr) {
        current_->set_value(key, value, true);
    }
}

bool CApArcFile::read_text(std::string_view text, bool without_header, bool from_clipboard) {
    remove_all();
    Lines lines(text);
    std::string_view line;
    if (!without_header) {
        if (!text.starts_with(kHeader)) {
            return false;
        }
        lines.next(line);
        reset_header();
        bool ended = false;
        while (!ended && lines.next(line)) {
            const auto [name, v] = split_entry(line);
            if (name == "FileType") {
                file_type = std::string(v);
            } else if (name == "FileVersion") {
                file_version = static_cast<std::int32_t>(leading_number(v));
            } else if (name == "ToolVersion") {
                tool_version = std::string(v);
            } else if (name == "FileName") {
                file_name = std::string(v);
            } else if (name == "FileDate") {
                file_date = std::string(v);
            } else if (name == "CheckSum") {
                check_sum = static_cast<std::uint32_t>(leading_number(v));
            } else if (name == "DataCrypt") {
                data_crypt = static_cast<std::int32_t>(leading_number(v));
                if (from_clipboard && file_name != kClipboardName) {
                    return false;
                }
                ended = true;
            }
        }
        if (!ended) {
            return false;
        }
    }
    const auto plain = [this](std::string_view l) { return data_crypt != 0 ? scramble_line(l) : std::string(l); };
    const auto fail = [this] {
        remove_all();
        return false;
    };
    while (lines.next(line)) {
        const std::string unscrambled = plain(line);
        const std::string_view l = trim(unscrambled);
        if (l.empty() || l.front() == ';') {
            continue;
        }
        if (l.front() == '[') {
            std::string_view name = l.substr(1);
            if (!name.empty() && name.back() == ']') {
                name.remove_suffix(1);
            }
            open_section(name);
            continue;
        }
        const auto [key_view, v] = split_entry(l);
        const std::string key(key_view);
        if (!v.empty() && v.front() == '#') {
            const auto semi = v.find(';');
            const auto length = ParseLong(v.substr(1, semi == std::string_view::npos ? std::string_view::npos : semi - 1));
            const auto second = semi == std::string_view::npos ? std::nullopt : ParseLong(v.substr(semi + 1));
            if (!length || !second || *length < 1 || static_cast<std::size_t>(*length) > kMaxBinaryBytes) {
                return fail();
            }
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*length), 0);
            std::size_t filled = 0;
            const std::string prefix = key + "#";
            while (filled < bytes.size()) {
                std::string_view raw;
                if (!lines.next(raw)) {
                    return fail();
                }
                const std::string data_line = plain(raw);
                const auto [dname, hex] = split_entry(data_line);
                if (!dname.starts_with(prefix) || dname.size() == prefix.size() || dname.size() > prefix.size() + 8) {
                    return fail();
                }
                std::size_t offset = 0;
                for (const char c : dname.substr(prefix.size())) {
                    const int d = hex_value(c);
                    if (d < 0) {
                        return fail();
                    }
                    offset = offset * 16 + static_cast<std::size_t>(d);
                }
                if (hex.size() % 2 != 0 || offset > bytes.size() || hex.size() / 2 > bytes.size() - offset) {
                    return fail();
                }
                for (std::size_t b = 0; b < hex.size() / 2; ++b) {
                    const int hi = hex_value(hex[2 * b]), lo = hex_value(hex[2 * b + 1]);
                    if (hi < 0 || lo < 0) {
                        return fail();
                    }
                    bytes[offset + b] = static_cast<std::uint8_t>(hi * 16 + lo);
                }
                filled += hex.size() / 2;
                if (hex.empty()) {
                    return fail(); // a line that fills nothing never ends the entry
                }
            }
            set_binary(key, bytes);
            continue;
        }
        if (!v.empty() && v.front() == '$') {
            const auto n = ParseLong(v.substr(1));
            if (!n || *n < 1 || *n > kMaxStringChunks) {
                return fail();
            }
            std::string joined;
            const std::string prefix = key + "$";
            for (int i = 0; i < *n; ++i) {
                std::string_view raw;
                if (!lines.next(raw)) {
                    return fail();
                }
                const std::string chunk_line = plain(raw);
                const auto [cname, chunk_view] = split_entry(chunk_line);
                if (!cname.starts_with(prefix)) {
                    return fail();
                }
                std::string chunk(chunk_view);
                const bool lead = chunk.starts_with(kBlankEscape);
                if (lead) {
                    chunk.replace(0, kBlankEscape.size(), " ");
                }
                if (chunk.size() >= (lead ? 1 : 0) + kBlankEscape.size() && chunk.ends_with(kBlankEscape)) {
                    chunk.replace(chunk.size() - kBlankEscape.size(), kBlankEscape.size(), " ");
                }
                joined += chunk;
            }
            read_string(key, joined);
            continue;
        }
        read_string(key, v);
    }
    current_ = nullptr;
    current_path_.clear();
    if (checksum_option) {
        checksum_error = compute_checksum() != check_sum;
    }
    return true;
}

bool CApArcFile::write(const std::optional<std::filesystem::path>& path, bool changes_only, ArchiveClipboard* clipboard) {
    if (!path) {
        return clipboard != nullptr && clipboard->set_text(write_text(kClipboardName, changes_only));
    }
    return platform::write_file_atomic(*path, write_text(path->filename().string(), changes_only));
}

bool CApArcFile::read(const std::optional<std::filesystem::path>& path, bool without_header, ArchiveClipboard* clipboard) {
    std::optional<std::string> text;
    if (!path) {
        if (clipboard != nullptr) {
            text = clipboard->text();
        }
    } else {
        // A name that cannot be read (missing, a folder, unreadable) leaves the archive as it
        // is; an empty or binary file is read as text and fails on its header.
        platform::TextFile file = platform::read_text_file(*path);
        file_problem_ = std::move(file.problem);
        using platform::FileFault;
        if (file.fault == FileFault::none || file.fault == FileFault::empty || file.fault == FileFault::not_text) {
            text = std::move(file.text);
        }
    }
    if (!text) {
        return false;
    }
    return read_text(*text, without_header, !path.has_value());
}

bool CApArcFile::check_clipboard_header(std::string_view text, std::string_view expected_type, std::string* date) {
    if (text.size() < kHeader.size() || !equal_no_case(text.substr(0, kHeader.size()), kHeader)) {
        return false;
    }
    Lines lines(text.substr(0, 1024));
    std::string_view line;
    bool marked = false;
    while (lines.next(line)) {
        const auto [name, v] = split_entry(line);
        if (equal_no_case(name, "FileName") && equal_no_case(v, kClipboardName)) {
            marked = true;
        } else if (equal_no_case(name, "FileType") && !expected_type.empty() && !equal_no_case(v, expected_type)) {
            return false;
        } else if (equal_no_case(name, "FileDate")) {
            if (date != nullptr) {
                *date = std::string(v);
            }
            if (marked) {
                return true;
            }
        } else if (equal_no_case(name, "DataCrypt")) {
            return false;
        }
    }
    return false;
}

void CApArcFile::pack_all() {
    for (auto& s : stores_) {
        s->pack();
    }
}

void CApArcFile::unpack_all() {
    for (auto& s : stores_) {
        s->unpack();
    }
}

} // namespace zm::paramdialog
