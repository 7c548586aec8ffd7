#pragma once
// Free texts of the function-block sheet: up to 250 single lines placed in sheet
// coordinates, their text kept NUL-terminated back to back in one 20000-byte pool.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zm::model {

constexpr int kMaxTexts = 250;
constexpr int kTextObjectPoolSize = 20000;
constexpr std::size_t kTextEntrySize = 78;
constexpr std::size_t kTextFileSize = 79;
// Results of reading a text-object line besides 1 (added) and 0 (no position in it); a
// number that is no int gives kNumberOutOfRange (scan_numbers.h).
constexpr int kTextsFull = -1;
constexpr int kTextPositionBeyondSheet = -3;

struct text_object {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t offset = 0;
    friend bool operator==(const text_object&, const text_object&) = default;
};

class TextObjects {
public:
    void clear_texts();
    int text_count() const { return count_; }
    int free_offset() const { return table_[static_cast<std::size_t>(count_)].offset; }
    // The text, or nothing past the count.
    std::string_view get_text_string(int index) const;
    const text_object& object(int index) const { return table_[static_cast<std::size_t>(index)]; }
    void set_text_position(int index, int x, int y);
    // The measured size of a text, kept for hit tests.
    void set_text_extent(int index, int width, int height);

    // The text entry's OK: at most 78 characters, each line break and other control
    // character a blank, an empty entry stored as two blanks; the index, or -1 when the
    // table or the pool is full.
    int add_text(int x, int y, std::string_view text);
    void delete_text(int index);

    // The "TXT=%d %d %s" line of a text, without line end.
    std::string text_line(int index) const;
    // 1 when the line added a text; kTextsFull when the table or the pool has no room.
    int read_text_object_line(std::string_view line);

    void move_all_texts(int dx, int dy);
    // Import and paste: only the texts added after the mark move.
    void mark_text_count() { import_mark_ = count_; }
    void move_new_texts(int dx, int dy);

    friend bool operator==(const TextObjects& a, const TextObjects& b);

private:
    int store(int x, int y, std::string_view text);

    std::array<text_object, kMaxTexts + 1> table_{};
    std::array<char, kTextObjectPoolSize> pool_{};
    int count_ = 0;
    int import_mark_ = 0;
};

} // namespace zm::model
