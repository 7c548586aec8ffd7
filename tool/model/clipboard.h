#pragma once
// The engineering clipboard: marked blocks, the connections among them, their values
// and the marked free texts as one text ("ZQ84 ENG Part ..."), copied to and pasted from
// the system clipboard, and a separate clipboard for the parameter set of one block.
// Headless: the system clipboard is reached through `ClipboardText`.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/model/tables.h"

namespace zm::model {

struct Model;

// The system clipboard's text (CF_TEXT): 1252 bytes.
class ClipboardText {
public:
    virtual ~ClipboardText() = default;
    // false when the clipboard cannot take the text (nothing is placed).
    virtual bool set_text(std::string_view text) = 0;
    // Nothing when the clipboard holds no text.
    virtual std::optional<std::string> get_text() = 0;
};

class MemoryClipboard final : public ClipboardText {
public:
    bool set_text(std::string_view text) override {
        if (refuse) {
            return false;
        }
        text_ = std::string(text);
        return true;
    }
    std::optional<std::string> get_text() override { return text_; }
    std::optional<std::string> text_;
    bool refuse = false;
};

constexpr std::size_t kClipboardTextSize = 180000;
constexpr std::size_t kClipboardLineSize = 100;
constexpr int kPartSlotPairs = 30;
constexpr int kPartConnections = 8999;
inline constexpr const char* kClipboardHeader = "ZQ84 ENG Part B_Ver= %d nB=%d NReg=%d";

// Results of inserting a part block.
enum PartInsert : int {
    part_inserted = 1,
    part_done = 0,
    part_refused = -1,
    part_blocks_full = -4,
    part_ints_full = -5,
    part_floats_full = -6,
    part_texts_full = -7,
    part_memory_full = -8,
    part_no_value_slot = -9,
    part_too_many_vuser = -10,
};

// A part block: x, y (from the copy origin), type index, first int, float and text in
// the part's lists, block number, sample-time code, predecessor, value slot.
using part_block = std::array<std::int32_t, 10>;

struct ClipboardPart {
    std::int32_t part_version = 0;
    // Block count + 1 rows: the closing row holds the list lengths in fields 3 to 5.
    std::vector<part_block> blocks{part_block{}};
    std::vector<std::int32_t> ints;
    std::vector<float> floats;
    std::vector<text_value> texts;
    std::vector<connection_row> connections;
    std::vector<route_row> routes;
    std::vector<std::pair<std::int32_t, float>> slot_pairs;
    std::vector<std::int32_t> row_map = std::vector<std::int32_t>(kMaxBlocks, -1);
    std::string text_lines;

    int block_count() const { return static_cast<int>(blocks.size()) - 1; }
};

// Where a block's symbol lies around its position (sheet units), for marking.
struct block_extent {
    int left = 0;
    int right = 0;
    int height = 0;
};

struct mark_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class EngineeringClipboard {
public:
    explicit EngineeringClipboard(Model& model);
    ~EngineeringClipboard();

    // Marks of the block rows.
    bool is_block_marked(int row) const;
    void set_block_marked(int row, bool marked);
    void clear_marks();
    // Marks the rows whose whole symbol lies inside the rectangle (window pixels); 1 when
    // any was marked, 0 none, -1 at a zoom below 0.02 (after the box).
    int mark_blocks_in_rect(mark_rect r, double zoom, int scroll_y, const std::function<block_extent(int row)>& extent);

    // Building a part.
    void reset_clipboard_part();
    // false when the part's lists cannot take the row's values.
    bool add_block_to_part(int row, int x0, int y0);
    void add_connections_to_part();
    // The marked text objects as "T>x y text" lines; 0 when there is none.
    int collect_text_params(const std::vector<int>& marked_texts, int x0, int y0);
    // The clipboard text of the part.
    std::string format_part_text() const;
    // 0 on the clipboard, 1 when the clipboard refused it.
    int copy_part_to_clipboard(ClipboardText& clipboard);
    // The whole copy: the marked rows and texts from the origin; 1 when at least one
    // block went to the clipboard.
    int copy_marked_part(ClipboardText& clipboard, const std::vector<int>& marked_texts, int x0, int y0);

    // Reading a part: 0 read (the part replaced), 1 no usable text (the part unchanged).
    int paste_part_from_clipboard(ClipboardText& clipboard);
    int read_part_text(std::string_view text);
    int get_clipboard_version() const { return part_->part_version; }
    const ClipboardPart& part() const { return *part_; }

    // Inserting the part.
    int insert_part_block(int part_index, int row, int dy);
    // All part blocks behind the last row; the last result, or -8 when the memory
    // check fails. `row_count` advances with every inserted block.
    int insert_part_blocks(int& row_count, int dy);
    int insert_part_connections(int first_new_row);
    // The text-object lines become text objects.
    void parse_text_params();
    // Read and put behind the last rows, `dy` below the copy origin: blocks, connections
    // and texts, all or nothing. The first new row, or the negative result (1 for an
    // unusable text, given as -1) with the engineering unchanged. New pin blocks still
    // refer to part rows (offset_pin_references) and keep their numbers.
    int insert_part(ClipboardText& clipboard, int dy);
    // The whole paste, all or nothing: read, insert below `dy`, connections, texts, pin
    // block references, taken numbers replaced. The first new row, or the negative
    // result (1 for an unusable text, given as -1) with the engineering unchanged.
    int paste_part(ClipboardText& clipboard, int dy);
    // The memory use of all rows in percent (from the memory model); none: no check.
    std::function<double()> memory_percent;

    // Parameter-set clipboard.
    void copy_parameter_set(int row);
    bool can_paste_parameter_set(int row) const;
    // false when the set does not fit the row (nothing changed).
    bool paste_parameter_set(int row);
    int parameter_set_block_number() const { return set_number_; }
    int parameter_set_type_index() const { return set_type_index_; }
    // The source of the net block in `row`: the block number of the block that feeds
    // its input (through pin and variable blocks), its first text (" " for a type
    // without texts), its pin reference and the pin counted from 1 within its kind.
    // 0 (pin untouched) when nothing feeds the net block.
    int find_net_by_name(int row, int& pin, std::string& name, std::string& pin_text);

    // Mode 4: the mouse cursor to the found free text `index`. Other modes: the row
    // becomes the current block (x, y and type index returned); modes 0 and 1 also
    // collect the partners of a net block. Then the view scrolls to the place.
    void go_to_block(int index, int& x, int& y, int& type_index, int mode);
    // Mode 3 on the first row with the number; -1 when there is none, else 0.
    int go_to_block_number(int number, int& x, int& y);
    // The first row with the number, -1 for none.
    int find_row_for_go_to(int number) const;

private:
    void warn(int caption, const std::string& text) const;

    Model& m_;
    std::unique_ptr<ClipboardPart> part_;
    std::vector<std::uint8_t> marks_ = std::vector<std::uint8_t>(kMaxBlocks, 0);
    std::size_t slot_reader_ = 0;

    bool set_valid_ = false;
    int set_number_ = 0;
    int set_type_index_ = -1;
    int set_version_ = 0;
    std::vector<std::int32_t> set_ints_;
    std::vector<float> set_floats_;
    std::vector<text_value> set_texts_;
};

// New X-Pin and d-Pin blocks from row `first` on refer to a row + 1 of their own part
// or file: `offset`, the rows in front of them, is added to every reference that is set.
void offset_pin_references(Model& m, int first, int offset);

} // namespace zm::model
