// The archive's text form: the checksum, writing and reading the text with its header,
// long strings and binary lines, the clipboard header and the line scrambling.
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

namespace {

// Name before the first "=" without blanks around; the value behind it without blanks at
// its end. A line without "=" is a name with an empty value.
std::pair<std::string_view, std::string_view> split_entry(std::string_view line) {
    // Only the first "=" splits, so a value may hold more of them. "Key = 5 " gives the name "Key"
    // and the value " 5": a blank after the "=" belongs to the value, which is why the writer can
    // leave it there. Both parts are views into the line, which must outlive them.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return {trim(line), {}};
    }
    return {trim(line.substr(0, eq)), trim_right(line.substr(eq + 1))};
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
        // The loop ends once v passes 4294967295, so the largest checksum still reads whole and v
        // stays below 42949672960, far from overflow.
        if (c < '0' || c > '9' || v > 0xFFFFFFFFLL) {
            break;
        }
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// Gives -1 for a character that is no hex digit; callers test for it before they combine digits.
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
    // Keeps a view, so the text must outlive this object and the lines it hands out.
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        // A text ending in LF yields no extra empty line, while a last line without LF is still
        // delivered, with its CR if it has one.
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

// Feeds the number lowest byte first whatever the machine's own order, so 1 goes in as 01 00 00 00
// and the checksum is the same everywhere.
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
    // For "A" alone, n is 1 and k is 12; x is 32, and 12 - 32 wraps to 74, which is "k". Applied
    // to "k", 12 - 74 wraps back to 32. The length enters k, so a line must be turned back whole,
    // before anything is cut from it.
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

// Runs over the header fields except the checksum itself, then over each section's name and
// entries in their order, so moving an entry changes the result. A binary entry counts by its
// bytes: its held text names a handle, which belongs to one store's table and says nothing about
// the contents.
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
    // Name and date are set before the checksum is computed because it covers both.
    file_name = std::string(name);
    file_date = format_date_time(clock ? clock() : std::time(nullptr));
    check_sum = checksum_option ? compute_checksum() : 0;
    std::string out;
    const auto header = [&](std::string_view line) {
        out += line;
        out += "\r\n";
    };
    // Header lines stay plain, since a reader learns from DataCrypt whether to unscramble what
    // follows. The line end is added after scrambling and is not part of the transformed length.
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
        // Rounds up: 64 characters make one chunk, 65 make two. The short value "$5" becomes
        // "key=$1" followed by "key$1=$5".
        const std::size_t n = (v.size() + kLineChars - 1) / kLineChars;
        body(key + "=$" + std::to_string(n));
        for (std::size_t i = 0; i < n; ++i) {
            // No chunk is empty here, so back() and front() are valid. A chunk of one blank turns
            // into "\040" at the first test and is not escaped again at the second. Escaping comes
            // after cutting, so a chunk line can carry up to 70 characters behind its "=".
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
        // The name line is written even when no entries follow, so an empty section still appears
        // in the text.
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
                // A value of 40 bytes gives "name=#40;32", then "name#0000=" with 64 hex digits
                // and "name#0020=" with 16. Four offset digits are the minimum; offsets from 65536
                // on simply take more.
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
    // Entries ahead of the first section line have no section to go to and are dropped.
    if (current_ != nullptr) {
        current_->set_value(key, value, true);
    }
}

// Reads the header up to DataCrypt, then the body line by line, where the first character of a
// value picks its form: "#" for binary, "$" for chunks, anything else for a plain string. The old
// contents go before the text is checked, so a refused text does not leave them in place.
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
                // The name is tested here, at the header's last line, so FileName must come before
                // DataCrypt, as the writer puts it. Later lines already belong to the body, and a
                // header without DataCrypt is refused.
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
    // Drops the sections read so far, so that a malformed entry does not leave half an archive
    // behind.
    const auto fail = [this] {
        remove_all();
        return false;
    };
    while (lines.next(line)) {
        // Unscrambling comes before trimming because the transform depends on the full length of
        // the line.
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
            // Both numbers must parse, but only the length is used: the data lines carry their own
            // offsets, so the bytes per line are not needed.
            const auto length = ParseLong(v.substr(1, semi == std::string_view::npos ? std::string_view::npos : semi - 1));
            const auto second = semi == std::string_view::npos ? std::nullopt : ParseLong(v.substr(semi + 1));
            if (!length || !second || *length < 1 ||
                static_cast<std::size_t>(*length) > kMaxReadBinaryBytes) {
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
                // At least one and at most eight hex digits may follow the "#", which keeps the
                // offset within 32 bits.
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
                // The offset is compared first, so the unsigned subtraction cannot wrap. With a
                // length of 40 and offset 0020, 8 bytes are left and at most 16 digits fit.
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
            // Without a current section the data lines are still consumed and checked above, so
            // they are not taken for entries of their own.
            if (current_ != nullptr) {
                current_->keep_binary(key, std::move(bytes));
            }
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
                // Only the part up to the "$" is compared; chunks are joined in the order of their
                // lines, not by their numbers.
                if (!cname.starts_with(prefix)) {
                    return fail();
                }
                std::string chunk(chunk_view);
                // Undoes the writer's escapes at the two ends of the chunk only; a "\040" in the
                // middle stays as it is.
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
    // No section is current after a successful read, so a caller has to select one before fetching
    // entries.
    current_ = nullptr;
    current_path_.clear();
    // A mismatch is only noted in checksum_error; the contents stay and the read still succeeds.
    // The name compared is the one in the text, so renaming a file does no harm.
    if (checksum_option) {
        checksum_error = compute_checksum() != check_sum;
    }
    return true;
}

bool CApArcFile::write(const std::optional<std::filesystem::path>& path, bool changes_only, ArchiveClipboard* clipboard) {
    if (!path) {
        // The fixed name marks the text as a clipboard archive, which reading without a path and
        // check_clipboard_header both look for.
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
        // As many entries as the user keeps: an archive has no size of its own.
        platform::TextFile file = platform::read_text_file(*path, platform::kAnySize);
        file_problem_ = std::move(file.problem);
        using platform::FileFault;
        if (file.fault == FileFault::none || file.fault == FileFault::empty || file.fault == FileFault::not_text) {
            text = std::move(file.text);
        }
    }
    // Leaves before read_text, which would empty the archive.
    if (!text) {
        return false;
    }
    return read_text(*text, without_header, !path.has_value());
}

// Decides from the header lines alone, without building an archive. It relies on the writer's
// order: FileType and FileName are judged before FileDate, where a marked text is accepted, and
// reaching DataCrypt means that no such point was found.
bool CApArcFile::check_clipboard_header(std::string_view text, std::string_view expected_type, std::string* date) {
    if (text.size() < kHeader.size() || !equal_no_case(text.substr(0, kHeader.size()), kHeader)) {
        return false;
    }
    // Looks at the first 1024 characters at most, so a long clipboard text costs little; a header
    // whose FileDate lies beyond them is not accepted.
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
            // The date is handed out before the mark is tested, so it may be filled although the
            // result is false.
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

// Each store packs its entries by itself, so sections stay apart and unpack_all can restore them
// one by one.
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
