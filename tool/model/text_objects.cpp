/*
 * Keeps the free texts as position records over one character pool, packed in record order. The
 * record just past the last text is a sentinel whose offset is the first free byte: adding turns
 * it into the new text and writes the next one, deleting closes the gap and pulls it back. Typed
 * entries and file lines end in the same append, but a typed text that does not fit is refused
 * while a file text is cut.
 */
#include "tool/model/text_objects.h"

#include <algorithm>
#include <cstring>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "tool/model/scan_numbers.h"
#include "tool/model/tables.h"

namespace zm::model {

void TextObjects::clear_texts() {
    count_ = 0;
    table_[0].offset = 0;
}

std::string_view TextObjects::get_text_string(int index) const {
    if (index < 0 || index >= count_) {
        return {};
    }
    const auto off = static_cast<std::size_t>(table_[static_cast<std::size_t>(index)].offset);
    return {pool_.data() + off, ::strnlen(pool_.data() + off, pool_.size() - off)};
}

void TextObjects::set_text_position(int index, int x, int y) {
    if (index >= 0 && index < count_) {
        table_[static_cast<std::size_t>(index)].x = x;
        table_[static_cast<std::size_t>(index)].y = y;
    }
}

void TextObjects::set_text_extent(int index, int width, int height) {
    if (index >= 0 && index < count_) {
        table_[static_cast<std::size_t>(index)].width = width;
        table_[static_cast<std::size_t>(index)].height = height;
    }
}

// Stores the text at the free offset, cut where it would pass the pool's last byte.
int TextObjects::store(int x, int y, std::string_view text) {
    const int at = free_offset();
    if (count_ >= kMaxTexts || at >= kTextObjectPoolSize) {
        return -1;
    }
    // One byte is held back for the zero. From free offset 19990 a text of 30 characters is cut to
    // 9, its zero lands on 19999, and the next free offset is 20000, which the check above
    // refuses.
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(kTextObjectPoolSize - at - 1));
    if (n > 0) {
        std::memcpy(pool_.data() + at, text.data(), n);
    }
    pool_[static_cast<std::size_t>(at) + n] = 0;
    auto& rec = table_[static_cast<std::size_t>(count_)];
    rec.x = x;
    rec.y = y;
    rec.width = 0;
    rec.height = 0;
    rec.offset = at;
    ++count_;
    // The count has already grown, so this writes the new sentinel; the table has one record more
    // than kMaxTexts to hold it behind the last text.
    table_[static_cast<std::size_t>(count_)].offset = at + static_cast<int>(n) + 1;
    return count_ - 1;
}

int TextObjects::add_text(int x, int y, std::string_view entry) {
    // A text is one line: a pasted line break is a blank, as the entry's field shows it.
    const std::string line = platform::one_line_text(entry);
    std::string_view text = std::string_view(line).substr(0, kTextEntrySize);
    if (text.empty()) {
        text = "  ";
    }
    // Tested here because store() would cut the text instead. The zero counts too: 78 characters
    // fit from offset 19920, but not from 19921.
    if (count_ >= kMaxTexts || free_offset() + static_cast<int>(text.size()) + 1 >= kTextObjectPoolSize) {
        return -1;
    }
    return store(x, y, text);
}

void TextObjects::delete_text(int index) {
    if (index < 0 || index >= count_) {
        return;
    }
    const auto u = static_cast<std::size_t>(index);
    // Measured before the move overwrites the text, its zero included. With "ab", "cde", "f" at 0,
    // 3, 7 and free offset 9, deleting "cde" moves 2 bytes down by 4; the loop then copies the
    // sentinel as well, leaving offsets 0, 3 and free offset 5.
    const int len = static_cast<int>(get_text_string(index).size()) + 1;
    const int from = table_[u].offset;
    const int end = free_offset();
    std::memmove(pool_.data() + from, pool_.data() + from + len, static_cast<std::size_t>(end - from - len));
    for (int i = index; i < count_; ++i) {
        table_[static_cast<std::size_t>(i)] = table_[static_cast<std::size_t>(i) + 1];
        table_[static_cast<std::size_t>(i)].offset -= len;
    }
    --count_;
}

std::string TextObjects::text_line(int index) const {
    const auto& r = table_[static_cast<std::size_t>(index)];
    return platform::format_c("TXT=%d %d ", r.x, r.y) + std::string(get_text_string(index));
}

// The text follows the second blank within the first 20 characters (character 21 when
// there is none), at most 79 characters, to the line end.
int TextObjects::read_text_object_line(std::string_view line) {
    const std::string s(line);
    int x = 0;
    int y = 0;
    const int n = scan_numbers(s.c_str(), "TXT=%d %d", &x, &y);
    if (n == kNumberOutOfRange) {
        return kNumberOutOfRange;
    }
    if (n < 2) {
        return 0;
    }
    if (!within_bound(x, kMaxSheetCoordinate) || !within_bound(y, kMaxSheetCoordinate)) {
        return kTextPositionBeyondSheet;
    }
    // One free byte is enough to go on: store() cuts a longer text to the room left, and the line
    // still counts as added.
    if (count_ >= kMaxTexts || free_offset() >= kTextObjectPoolSize) {
        return kTextsFull;
    }
    std::size_t start = 21;
    const auto first = line.substr(0, 20).find(' ');
    if (first != std::string_view::npos) {
        const auto second = line.substr(0, 20).find(' ', first + 1);
        if (second != std::string_view::npos) {
            start = second + 1;
        }
    }
    // A lone CR inside the line is part of it (it ends no line), and a blank here.
    const std::string text =
        platform::one_line_text(start < line.size() ? line.substr(start) : std::string_view());
    // An empty text gets no blanks here: "TXT=5 6" adds one that takes a single pool byte, its
    // zero.
    return store(x, y, std::string_view(text).substr(0, kTextFileSize)) >= 0 ? 1 : kTextsFull;
}

void TextObjects::move_all_texts(int dx, int dy) {
    for (int i = 0; i < count_; ++i) {
        table_[static_cast<std::size_t>(i)].x += dx;
        table_[static_cast<std::size_t>(i)].y += dy;
    }
}

void TextObjects::move_new_texts(int dx, int dy) {
    // Deleting or clearing texts can leave the mark above the count; the clamp then makes the loop
    // move nothing.
    for (int i = std::clamp(import_mark_, 0, count_); i < count_; ++i) {
        table_[static_cast<std::size_t>(i)].x += dx;
        table_[static_cast<std::size_t>(i)].y += dy;
    }
}

// Compares positions and characters in table order. Measured extents, the import mark and leftover
// pool bytes behind the free offset do not make two sets differ.
bool operator==(const TextObjects& a, const TextObjects& b) {
    if (a.count_ != b.count_) {
        return false;
    }
    for (int i = 0; i < a.count_; ++i) {
        const auto& p = a.table_[static_cast<std::size_t>(i)];
        const auto& q = b.table_[static_cast<std::size_t>(i)];
        if (p.x != q.x || p.y != q.y || a.get_text_string(i) != b.get_text_string(i)) {
            return false;
        }
    }
    return true;
}

} // namespace zm::model
