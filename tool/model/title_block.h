#pragma once
// The 23 text fields of the drawing frame's title block, kept back to back in one
// 2000-byte pool as the engineering file fills them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zm::model {

constexpr int kTitleFields = 23;
constexpr std::size_t kTitlePoolSize = 2000;
// What the dialog keeps of a field.
constexpr std::size_t kTitleFieldSize = 19;
// Fields 4 (file name) and 9 (page number) are filled at print time.
constexpr bool is_stored_title_field(int i) { return i != 4 && i != 9 && i >= 0 && i < kTitleFields; }

class TitleBlock {
public:
    TitleBlock() { init_title_block_texts(1); }
    // "Text 1", "Text 2", ... (string 64 and the field number) for every stored field.
    void init_title_block_texts(int language);
    std::string_view field(int i) const;
    // The dialog's OK: every stored field again from the pool's start, at most 19 characters,
    // each line break and other control character a blank.
    void set_fields(const std::array<std::string, kTitleFields>& texts);

    // The "ZE%d=..." lines without line ends.
    std::vector<std::string> title_block_lines() const;
    // 1 when it was a title-block line (field 0 to 22), else 0.
    int read_title_block_line(std::string_view line);

private:
    std::array<char, kTitlePoolSize + 1> pool_{};
    std::array<std::size_t, kTitleFields> ref_{};
};

} // namespace zm::model
