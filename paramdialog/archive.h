#pragma once
// The archive: named sections of text entries with a line-based text form. The parameter
// dialog copies a block's settings to the clipboard in it, pastes them from it and keeps
// the snapshot its Default button restores.
//
// Text form (Windows-1252, CR LF): a header block "[ApArcHdr]", FileType, FileVersion,
// ToolVersion, FileName, FileDate, CheckSum, DataCrypt and an empty line; then per section
// "[\path]", its entries "name=value" and an empty line. A string longer than 64 characters
// is "name=$n" and n lines "name$i=chunk"; binary bytes are "name=#L;32" and lines
// "name#OFFS=" of up to 32 bytes in hex.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/grid/grid_profile.h"

namespace zm::paramdialog {

// A binary value is set and fetched with 1 to this many bytes.
inline constexpr std::size_t kMaxBinaryBytes = 262144;
// A text may carry larger binary entries (another writer's): the reader takes them up to
// this size and keeps them, so that they are copied and written back whole, but fetching
// one fails.
inline constexpr std::size_t kMaxReadBinaryBytes = 2097152;
// A string value holds at most as many characters as its 499 lines of 64 carry, as
// written (in C notation when the archive writes that), so that it reads back.
inline constexpr int kMaxStringChunks = 499;
inline constexpr std::size_t kMaxStringChars = 64 * kMaxStringChunks;

// One section: entries in insertion order, keys found without regard to case.
class CApArcStore {
public:
    explicit CApArcStore(bool only_changes = false) : only_changes_(only_changes) {}

    // A leading "#" of a string is held as "\043" with escape_hash, so that no string
    // looks like a binary value. False for a value past kMaxStringChars.
    bool set_value(std::string_view key, std::string_view value, bool escape_hash);
    // 1 to kMaxBinaryBytes bytes; the value holds "#length;handle", the handle naming the
    // store's copy in its own table, never an address.
    bool set_binary(std::string_view key, std::span<const std::uint8_t> bytes);
    // As the reader holds an entry: 1 to kMaxReadBinaryBytes bytes.
    bool keep_binary(std::string_view key, std::vector<std::uint8_t> bytes);
    std::optional<std::string> get_value(std::string_view key, bool decode_c, bool unescape_hash) const;
    // The bytes of a binary value; none for a string, an unknown handle or a value larger
    // than kMaxBinaryBytes.
    std::optional<std::span<const std::uint8_t>> get_binary(std::string_view key) const;
    // count bytes of a binary value from position into buffer (at least count long); false
    // unless position >= 0, count > 0 and position + count <= the value's length.
    bool get_binary_part(std::string_view key, std::span<std::uint8_t> buffer, std::int64_t position,
                         std::int64_t count) const;
    bool get_next(std::string& key, std::string& value, bool unescape_hash);
    bool get_next_change(std::string& key, std::string& value, bool unescape_hash);
    void reset_cursors() { entry_cursor_ = change_cursor_ = 0; }
    bool copy_from(const CApArcStore& other);
    // Entries into one text (key=value 0xFF ...) and back; binary copies stay in the
    // table meanwhile, named by their handles in the text.
    void pack();
    void unpack();
    void remove_all();

    std::size_t size() const { return keys_.size(); }
    const std::string& key(std::size_t i) const { return keys_[i]; }
    const std::string& held(std::size_t i) const { return values_[i]; }
    // The bytes of entry i when it is a binary value, of any size the store holds.
    std::optional<std::span<const std::uint8_t>> binary_at(std::size_t i) const;
    const std::vector<std::pair<std::string, std::string>>& changes() const { return changes_; }
    // Binary copies alive (for the tests of their lifetime).
    std::size_t binary_copies() const { return binaries_.size(); }

private:
    std::optional<std::size_t> find(std::string_view key) const;
    std::size_t slot(std::string_view key);
    std::optional<std::span<const std::uint8_t>> binary_of(const std::string& held) const;
    void forget_binary(const std::string& held);

    std::vector<std::string> keys_, values_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::pair<std::string, std::string>> changes_;
    std::string packed_;
    std::size_t entry_cursor_ = 0, change_cursor_ = 0;
    bool only_changes_ = false;
    std::map<std::int64_t, std::vector<std::uint8_t>> binaries_;
    std::int64_t next_handle_ = 1;
};

// Where an archive written without a path goes and one read without a path comes from.
class ArchiveClipboard {
public:
    virtual ~ArchiveClipboard() = default;
    virtual std::optional<std::string> text() = 0;
    virtual bool set_text(std::string_view text) = 0;
};

class CApArcFile {
public:
    std::string file_type = "unknown";
    std::int32_t file_version = 1;
    std::string tool_version = "unknown";
    // Non-zero: section and entry lines are scrambled. Scrambling hides nothing: it is a
    // fixed, public, self-inverse transform, kept because texts may carry it.
    std::int32_t data_crypt = 0;
    bool checksum_option = false;
    bool c_notation = false;
    bool checksum_error = false;
    bool only_changes_default = false;
    std::string file_date;
    std::string file_name;
    std::uint32_t check_sum = 0;
    // The time a write puts into FileDate; none: now.
    std::function<std::time_t()> clock;

    CApArcFile() = default;
    CApArcFile(const CApArcFile&) = delete;
    CApArcFile& operator=(const CApArcFile&) = delete;

    void remove_all();
    void reset_header();

    // Paths: ".\x" is below the current path, ".." its parent; others as they stand.
    bool open_section(std::string_view path);
    bool select_section(std::string_view path);
    bool push_section();
    bool pop_section();
    bool delete_section(std::string_view path, bool with_subsections);
    bool copy_sections(std::string_view target, const CApArcFile& source, std::string_view source_path,
                       bool with_subsections);

    // Entries of the current section; false without one, or for a string that would not
    // fit its lines.
    bool set_string(std::string_view key, std::string_view value);
    std::optional<std::string> get_string(std::string_view key) const;
    bool set_long(std::string_view key, std::int32_t v);
    std::optional<std::int32_t> get_long(std::string_view key) const;
    // None outside -32768 to 32767.
    std::optional<std::int16_t> get_short(std::string_view key) const;
    bool set_float(std::string_view key, float v);
    std::optional<float> get_float(std::string_view key) const;
    bool set_double(std::string_view key, double v);
    std::optional<double> get_double(std::string_view key) const;
    bool set_long_pair(std::string_view key, std::int32_t a, std::int32_t b);
    std::optional<std::pair<std::int32_t, std::int32_t>> get_long_pair(std::string_view key) const;
    bool set_float_long(std::string_view key, float a, std::int32_t b);
    std::optional<std::pair<float, std::int32_t>> get_float_long(std::string_view key) const;
    bool set_double_long(std::string_view key, double a, std::int32_t b);
    std::optional<std::pair<double, std::int32_t>> get_double_long(std::string_view key) const;
    // The three low bytes of a colour value, lowest first.
    bool set_color(std::string_view key, std::uint32_t rgb);
    std::optional<std::uint32_t> get_color(std::string_view key) const;
    bool set_time(std::string_view key, std::time_t t);
    std::optional<std::time_t> get_time(std::string_view key) const;
    bool set_binary(std::string_view key, std::span<const std::uint8_t> bytes);
    std::optional<std::span<const std::uint8_t>> get_binary(std::string_view key) const;
    bool get_binary_part(std::string_view key, std::span<std::uint8_t> buffer, std::int64_t position,
                         std::int64_t count) const;
    bool set_raw_value(std::string_view key, std::string_view value);
    bool get_next_entry(std::string& key, std::string& value);
    // filter: names joined by "|", compared without regard to case; empty: every change.
    bool get_next_change(std::string& key, std::string& value, std::string_view filter = {});

    // The whole text; name is what the FileName line says ("<CLIPBOARD>" for the clipboard).
    std::string write_text(std::string_view name, bool changes_only);
    // Replaces the contents by the text. from_clipboard: the FileName must say so.
    bool read_text(std::string_view text, bool without_header, bool from_clipboard = false);
    // To the file (written atomically) or, with no path, to the clipboard.
    bool write(const std::optional<std::filesystem::path>& path, bool changes_only, ArchiveClipboard* clipboard);
    bool read(const std::optional<std::filesystem::path>& path, bool without_header, ArchiveClipboard* clipboard);
    // What was wrong with the file of the last read from a file, naming it; empty when
    // nothing was (also for a missing file).
    const std::string& file_problem() const { return file_problem_; }
    // Whether the text is an archive written for the clipboard, of the type when given;
    // its FileDate into date when given.
    static bool check_clipboard_header(std::string_view text, std::string_view expected_type = {},
                                       std::string* date = nullptr);
    std::uint32_t compute_checksum() const;
    // Every string entry of every section (binaries are not) into the profile section
    // "base\<section name>", key and value as held.
    bool export_to_profile(platform::GridProfile& profile, std::string_view base) const;
    // The profile section's non-empty values into the current section, then each subsection
    // into the section of its name below the current path (a top-level name without a
    // current path), recursively; the current section is the same afterwards.
    bool import_from_profile(const platform::GridProfile& profile, std::string_view section);
    void pack_all();
    void unpack_all();

    std::size_t section_count() const { return names_.size(); }
    const std::string& section_name(std::size_t i) const { return names_[i]; }
    const CApArcStore& section(std::size_t i) const { return *stores_[i]; }
    const std::string& current_path() const { return current_path_; }
    bool has_current() const { return current_ != nullptr; }

private:
    std::string resolve(std::string_view path) const;
    std::optional<std::size_t> find(std::string_view resolved) const;
    void reindex();
    std::optional<std::string> value(std::string_view key) const;
    void read_string(std::string_view key, std::string_view value);

    std::vector<std::string> names_;
    std::vector<std::unique_ptr<CApArcStore>> stores_;
    std::unordered_map<std::string, std::size_t> index_;
    CApArcStore* current_ = nullptr;
    std::string current_path_;
    std::vector<CApArcStore*> stack_;
    std::string file_problem_;
};

// The line transform behind DataCrypt: length-preserving and its own inverse; blanks,
// control characters and bytes above 126 stay as they are.
std::string scramble_line(std::string_view line);

} // namespace zm::paramdialog
