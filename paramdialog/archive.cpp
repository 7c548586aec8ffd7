// The archive's store: the entries of a section, the sections of an archive, typed values
// and the exchange with the dialog profile; the text form is in archive_text.cpp.
#include "paramdialog/archive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "paramdialog/archive_parts.h"
#include "paramdialog/text_tools.h"
#include "platform/os/atomic_file.h"
#include "platform/os/numbers.h"
#include "platform/os/text_file.h"

namespace zm::paramdialog {

using namespace archive_parts;



// ---- CApArcStore ----

std::optional<std::size_t> CApArcStore::find(std::string_view key) const {
    // Keys match without regard to case: index_ maps the lowered key to its position, while keys_
    // keeps the spelling of the first write.
    const auto it = index_.find(lower(key));
    return it == index_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

// Gives the position of a key, appending an entry with an empty value when it is new. keys_ and
// values_ run in parallel and index_ points into both, so the three have to grow together. Single
// entries are not removed, which keeps a position valid until pack or remove_all.
std::size_t CApArcStore::slot(std::string_view key) {
    if (const auto i = find(key)) {
        return *i;
    }
    keys_.emplace_back(key);
    values_.emplace_back();
    index_.emplace(lower(key), keys_.size() - 1);
    return keys_.size() - 1;
}

// A held value of the form "#size;handle" stands for bytes kept in binaries_: "#12;3" means 12
// bytes under handle 3. The size must equal that of the kept bytes, so a text that merely looks
// like a reference, or one whose bytes are gone, counts as no binary. The span points into the
// table and ends with that table entry.
std::optional<std::span<const std::uint8_t>> CApArcStore::binary_of(const std::string& held) const {
    const auto ref = binary_ref(held);
    if (!ref || ref->first < 1 || ref->first > static_cast<std::int64_t>(kMaxReadBinaryBytes)) {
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

// Stores a text and logs it as a change. The length limit applies to the text as given, before a
// leading '#' is escaped. The escape keeps a caller's "#12;3" from being read back as a binary
// reference; only callers passing escape_hash false can store such a reference.
bool CApArcStore::set_value(std::string_view key, std::string_view value, bool escape_hash) {
    if (value.size() > kMaxStringChars) {
        return false;
    }
    std::string v(value);
    if (escape_hash && !v.empty() && v.front() == '#') {
        v.replace(0, 1, kHashEscape);
    }
    // Looked up before slot() so that the old value can be compared first. With only_changes_ set,
    // writing the same value again leaves no trace in changes_; without it, the repeat is logged
    // as well.
    const auto existing = find(key);
    if (only_changes_ && existing && values_[*existing] == v) {
        return true;
    }
    const std::size_t i = existing ? *existing : slot(key);
    // A binary copy replaced by a string would otherwise live on unnamed.
    if (binary_of(values_[i]) && values_[i] != v) {
        // Writing the identical reference text again, possible with escape_hash false, does not
        // get here and so keeps the bytes.
        forget_binary(values_[i]);
    }
    values_[i] = v;
    // The log takes the stored spelling of the key and the held, escaped form of the value;
    // get_next_change undoes the escape.
    changes_.emplace_back(keys_[i], v);
    return true;
}

bool CApArcStore::set_binary(std::string_view key, std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxBinaryBytes) {
        return false;
    }
    return keep_binary(key, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Takes over the bytes under a new handle. It has its own size limit, kMaxReadBinaryBytes, apart
// from the one set_binary applies, and it adds nothing to changes_, so a binary set here is not
// reported by get_next_change.
bool CApArcStore::keep_binary(std::string_view key, std::vector<std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxReadBinaryBytes) {
        return false;
    }
    const std::size_t i = slot(key);
    // The entry's earlier bytes go first, because the reference naming them is overwritten below.
    // The new bytes come by value, so they survive even if they were copied from that very entry.
    forget_binary(values_[i]);
    const std::int64_t handle = next_handle_++;
    // Read before the move below, after which the vector no longer tells its size.
    const std::size_t size = bytes.size();
    binaries_.emplace(handle, std::move(bytes));
    // Twelve bytes under handle 3 are held as "#12;3", the form binary_of resolves.
    values_[i] = platform::format_c("#%zu;%lld", size, static_cast<long long>(handle));
    return true;
}

// A copy of the held value, with C notation decoded first and the hash escape undone on the
// decoded text. With both flags false it is the value exactly as held; for a binary that is its
// reference, not its bytes.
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
    const auto bytes = i ? binary_of(values_[*i]) : std::nullopt;
    // Bytes that keep_binary accepted but that exceed kMaxBinaryBytes are not given out here;
    // binary_at still shows them.
    return bytes && bytes->size() <= kMaxBinaryBytes ? bytes : std::nullopt;
}

// Copies count bytes from position, or leaves the buffer untouched and answers false. The bound is
// tested as count > size - position, so a huge position plus count cannot overflow: of 10 bytes,
// position 8 allows 2 but not 3, and a position beyond the end makes the right side negative,
// which refuses any positive count.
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

// By position and without the kMaxBinaryBytes limit: this is how copy_from and export_to_profile
// tell binaries from texts.
std::optional<std::span<const std::uint8_t>> CApArcStore::binary_at(std::size_t i) const {
    return i < values_.size() ? binary_of(values_[i]) : std::nullopt;
}

// Walks the entries in the order they were first written. The cursor is a position, so entries
// appended during the walk are still reached. At the end key and value stay as they were. A binary
// comes out as its reference text.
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

// Has a cursor of its own, independent of get_next. A key set three times can appear three times,
// oldest first, since the log is a sequence of writes and not a set of keys.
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

// Merges the other store into this one: equal keys are overwritten, further keys here remain.
// Binaries are copied as bytes and get a new handle, because a handle has meaning only within its
// own store. The first refused entry ends the copy, and what was copied before it stays.
bool CApArcStore::copy_from(const CApArcStore& other) {
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (const auto bytes = other.binary_at(i)) {
            // Copied first: other may be this store.
            if (!keep_binary(other.key(i), std::vector<std::uint8_t>(bytes->begin(), bytes->end()))) {
                return false;
            }
        } else if (!set_value(other.key(i), other.held(i), true)) {
            return false;
        }
    }
    return true;
}

// Folds the entries into one string of key=value pairs, each closed by kPackEnd. binaries_ stays
// as it is, since the packed references still name its handles. The change log and both cursors
// are dropped, and until unpack() the lookups and walks see an empty store.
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
    // Taken out first so that packed_ can be emptied; a moved-from string has no guaranteed
    // content, hence the clear().
    const std::string packed = std::move(packed_);
    packed_.clear();
    std::size_t pos = 0;
    while (pos < packed.size()) {
        auto end = packed.find(kPackEnd, pos);
        if (end == std::string::npos) {
            end = packed.size();
        }
        const std::string_view pair(packed.data() + pos, end - pos);
        // Only the first '=' divides, so a value may contain more of them: "a=b=c" gives key a
        // with value b=c. A key containing '=' would come back cut short.
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos) {
            // Straight back into the lists: a binary's handle is still in the table.
            const std::size_t i = slot(pair.substr(0, eq));
            values_[i] = std::string(pair.substr(eq + 1));
            // After unpacking, the log lists the restored entries as changes, binary references
            // included, in place of the log that pack() dropped.
            changes_.emplace_back(keys_[i], values_[i]);
        }
        pos = end + 1;
    }
}

// Leaves next_handle_ running, so a reference text from before cannot meet a new binary with the
// same handle.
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
    // current_ and stack_ hold plain pointers into stores_, so they have to be emptied along with
    // it. The header fields are not touched; reset_header sets those.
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

// Turns a relative path into a full section name. With `\A` current, `.\X` becomes `\A\X`: only
// the dot is dropped, its backslash serves as the separator. With `\A\B` current, ".." becomes
// `\A`. Anything else is taken as a full name already.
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

// Needed after sections are erased, because the positions of those behind them shift.
void CApArcFile::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        index_.emplace(lower(names_[i]), i);
    }
}

// Makes the section current, creating it when it is not there yet, so it always succeeds. An
// existing section keeps its cursors where they were; select_section is the call that rewinds
// them.
bool CApArcFile::open_section(std::string_view path) {
    const std::string name = resolve(path);
    auto i = find(name);
    if (!i) {
        names_.push_back(name);
        // Stores are held by pointer, so current_ and the pointers in stack_ stay valid while the
        // vector grows.
        stores_.push_back(std::make_unique<CApArcStore>(only_changes_default));
        index_.emplace(lower(name), names_.size() - 1);
        i = names_.size() - 1;
    }
    current_ = stores_[*i].get();
    current_path_ = name;
    return true;
}

// Never creates: for an unknown name it answers false and leaves the current section in place. On
// success the entry and change walks start again from the beginning.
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
    // Runs backwards, so an erase shifts only positions already visited.
    for (std::size_t i = names_.size(); i-- > 0;) {
        const std::string n = lower(names_[i]);
        // The backslash test keeps to real subsections: deleting `\A` takes `\A\X` along but not
        // `\AB`.
        if (n == name || (with_subsections && n.size() > name.size() && n.starts_with(name) && n[name.size()] == '\\')) {
            CApArcStore* gone = stores_[i].get();
            // The store is about to be destroyed, so its pointer must leave the stack before
            // pop_section could hand it out. If it was the current section, none is current
            // afterwards, and setters and getters fail until one is opened or selected.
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

// Copies a section, and on request those below it, into this archive under another name. Both
// paths are resolved against this archive's current section, also when the source is a different
// archive.
bool CApArcFile::copy_sections(std::string_view target, const CApArcFile& source, std::string_view source_path,
                               bool with_subsections) {
    // `.\` alone means the current section itself; resolve() would leave a trailing backslash on
    // the name.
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
        // The part behind the source path is carried over: copying `\A` to `\B` puts `\A\X` into
        // `\B\X`.
        open_section(to + source.names_[i].substr(from.size()));
        // copy_from stands on the left so that it still runs after an earlier failure: the
        // remaining sections are copied and the result is false.
        ok = current_->copy_from(*source.stores_[i]) && ok;
    }
    // open_section moved the current section with each copy; the caller gets back the one it had.
    current_ = saved;
    current_path_ = saved_path;
    return ok;
}

// The held text, neither decoded nor unescaped, as the number, colour and time getters parse it.
// Empty when there is no current section or no such key.
std::optional<std::string> CApArcFile::value(std::string_view key) const {
    return current_ ? current_->get_value(key, false, false) : std::nullopt;
}

bool CApArcFile::set_string(std::string_view key, std::string_view value) {
    // In C notation a text can grow, so its length is tested in that form too; set_value then
    // tests the plain text.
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
    // A number outside 16 bits counts as absent instead of being cut: 40000 gives no value.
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
// Splits at the first semicolon: "3;7" gives "3" and "7". The halves are views into the caller's
// string, so callers keep that string in a variable of their own; passing a temporary would leave
// the views dangling.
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
    // Both halves must parse; one bad half makes the whole pair absent.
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

// Lowest byte first, the top byte ignored: 0x804020 is written as "32;64;128".
bool CApArcFile::set_color(std::string_view key, std::uint32_t rgb) {
    return set_string(key, platform::format_c("%u;%u;%u", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
}

std::optional<std::uint32_t> CApArcFile::get_color(std::string_view key) const {
    const auto v = value(key);
    if (!v) {
        return std::nullopt;
    }
    // Wider than the result so that the weighted sum below cannot overflow before it is narrowed.
    std::int64_t parts[3];
    std::string_view s(*v);
    for (int i = 0; i < 3; ++i) {
        // The first two parts need a semicolon behind them; the third is the whole rest of the
        // text.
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
    // The reverse of set_color: 32 + 64 * 256 + 128 * 65536 gives 0x804020 again.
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

// Writes the texts in their held form, under the base followed by the section name. Binaries are
// left out: their held text is only a size and a handle, which mean nothing outside this store.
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

// Reads a profile section into the current section and its subsections into sections below,
// calling itself for each level. Keys already here are overwritten, except where the profile's
// value is empty: those are passed over. Without a current section the keys of this level are not
// stored, while the subsections are still opened from the top.
bool CApArcFile::import_from_profile(const platform::GridProfile& profile, std::string_view section) {
    for (const std::string& key : profile.keys(section)) {
        const auto v = profile.read(section, key);
        if (v && !v->empty()) {
            set_string(key, *v);
        }
    }
    CApArcStore* const here = current_;
    // A copy, because open_section and the deeper calls change current_path_. The pointer beside
    // it stays valid, since importing only adds sections.
    const std::string here_path = current_path_;
    // With no path yet, a subsection X opens as `\X`; its own subsection Y then opens relative to
    // that, as `\X\Y`.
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

// Stores the text without escaping, so a leading '#' keeps its meaning: "#12;3" names a binary if
// this store holds 12 bytes under handle 3.
bool CApArcFile::set_raw_value(std::string_view key, std::string_view value) {
    return current_ != nullptr && current_->set_value(key, value, false);
}

bool CApArcFile::get_next_entry(std::string& key, std::string& value) {
    return current_ != nullptr && current_->get_next(key, value, true);
}

// Gives the next change whose key is in the filter, a list of names parted by '|' and compared
// without regard to case; an empty filter lets everything through. Changes that do not match are
// consumed, so a later call with another filter does not see them until the section is selected
// again. On false, key and value may hold the last change passed over.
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
            // For the last name bar is npos, and substr then takes all that is left.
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

} // namespace zm::paramdialog
