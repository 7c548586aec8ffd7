#pragma once
// Small services over the engineering tables that several parts share: lookups by
// number and type, the signal chains through the variable blocks, block-number ranges,
// deleting blocks, and the ISO 1745 address of a block value.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tool/model/param_context.h"

namespace zm::model {

struct Model;

// A block number moved into a type's allowed ranges, and what it collides with: the
// rows that carry the numbers from it on, one after the other. `last` is the last of
// those numbers (0 when the number is free), -1 when the rows cannot move up because
// the ranges end.
struct number_clamp {
    int number = 0;
    int last = 0;
    std::vector<int> rows;
};

class TableServices {
public:
    explicit TableServices(Model& model) : m_(model) {}

    // Row index + 1 of the first match, 0 for none.
    int find_row_of_block_type(int type) const;
    int find_row_by_number(int number) const;
    int get_row_kind(int row) const;
    // The block_type of the block with that number, 0 for none.
    int find_row_of_block_number(int number) const;
    int get_row_param(int row) const;
    // The first text of row number `row_1` (from 1) without trailing blanks; empty
    // outside 1 to the block count or for a type without texts.
    std::string get_row_name_text(int row_1) const;

    // Follows a connection's signal back through pin and variable blocks to its
    // source row (and pin); -1 when nothing feeds it or the chain comes back.
    int find_chain_source(int connection, int& pin_out) const;
    // The pin blocks that refer to the variable block fed by the connection.
    std::vector<int> follow_chain_to_net(int connection, int max) const;
    // 1 when the name is "NC" or another block of the type (not except_row) has it as its first text.
    int is_net_name_in_use(const std::string& name, int type, int except_row) const;
    // The same over rows 0 to rows - 1. The first text is compared as stored (up to 16
    // characters, blanks kept), exactly and case-sensitively.
    int is_net_name_in_use_n(const std::string& name, int type, int except_row, int rows) const;

    // "=" and the net name of a connection whose source is a pin block ("=NC" when it
    // refers to no variable) or whose source output also feeds a variable block; 1 when
    // there is one, else 0 and the text is empty.
    int get_net_text_of_row(std::string& text, int connection) const;
    // The same for the connection the sheet works on.
    int get_net_text(std::string& text) const;
    // Terminal texts of the connection diagram: the signal leaving the block's pin
    // index + 7 (input terminals) or arriving at it (output terminals), as a net name
    // or an arrow; empty when unconnected or for row 0.
    std::string get_input_pin_text(int row_1, int index) const;
    std::string get_output_pin_text(int row_1, int index) const;

    // The block server's text of a short value of a row (kind 3 or 1, index within the
    // kind), read with the row's values in the server's instance; "--" when the row has
    // no such value or the server does not know it. `value` receives the value.
    std::string get_param_text_of_row(int row, int kind, int index, int& value);
    // The n-th integer value of the row, counted from 1 over parameters then configuration.
    std::string get_param_text_n(int row, int n, int& value);
    // The first short configuration value, and the second-channel values of the
    // two-channel outputs (index 2) and inputs (index 5).
    std::string get_config_text(int row, int& value) { return get_param_text_of_row(row, 1, 0, value); }
    std::string get_config_text2(int row, int& value) { return get_param_text_of_row(row, 1, 2, value); }
    std::string get_config_text3(int row, int& value) { return get_param_text_of_row(row, 1, 5, value); }

    // The choice list of a block reference: "Text" (type 98) or "---", then every block
    // with parameters in ascending block number. Ends with the type selected again.
    std::vector<choice_entry> build_block_choice_list(int type);

    // Rows in ascending block number (table order among equal numbers).
    std::vector<int> rows_by_block_number() const;

    // Library blocks numbered 100 to 2099 get 100, 101, ... in their order, then the
    // offset on top (cut so that they still fit the first range of their type), and the
    // block references follow.
    void reset_block_parameters(int offset);

    // Block numbers within the selected type's allowed ranges.
    bool is_number_in_ranges(int type, int number);
    // The allowed ranges of a type, as pairs (from, to).
    std::vector<std::pair<int, int>> allowed_ranges(int type);
    // The first allowed number above `number`; -1 beyond the last range.
    int next_allowed_number(int type, int number);
    // The entered number raised to the next range start or lowered to the last range
    // end, and the chain of rows from it on that would have to move up. own_number is
    // the number of the block being changed, whose place counts as free.
    number_clamp clamp_block_number(int type, int entered, int own_number);
    // The number itself when rows 0 to n - 1 do not use it, else the first number of
    // the type's ranges that no row uses; {-1, last range end} when none is free.
    std::pair<int, int> first_free_number(int type, int number, int n);

    // Deletes the rows (any order) after saving the undo snapshot; marks the engineering modified.
    void delete_marked_blocks(std::vector<int> rows);
    void delete_marked_connection(int connection);
    // Deletes every X-Disp and d-Disp block.
    void remove_display_blocks();

    static bool has_block_list(int type) { return type == 98 || type == 104 || type == 171 || type == 172; }
    // Whether the int value at the position of a block of the type names a block: every
    // second value, from the first; from the second for 172, whose first value is its
    // validity id.
    static bool is_reference_position(int type, int position) {
        return has_block_list(type) && position % 2 == (type == 172 ? 1 : 0);
    }

    // Block references follow block numbers through an index of number -> row, built
    // from the numbers before they change (numbers 5000 and above are left out; a later
    // row with the same number wins).
    void build_block_number_index();
    void build_block_number_index_range(int first, int end);
    // Every reference v > 0 in the rows first to end - 1 becomes the number that the row
    // the index names for v carries now; references the index does not know stay.
    void renumber_block_references();
    void renumber_block_references_range(int first, int end);
    // The index after `row` was removed from the table.
    void shift_block_number_index(int row);
    // A deleted block's number: every reference to it becomes 0, unless another block
    // still carries the number (a pasted copy dropped for want of a free number).
    void clear_block_references(int number);
    bool is_block_type_172(int type_index) const;
    int get_param_dialog_mode() const;
    void set_param_dialog_mode(int v);

private:
    std::string terminal_text(int row_1, int index, bool input) const;
    template <class F> void for_each_reference(int first, int end, F&& f);

    Model& m_;
    static constexpr int kIndexedNumbers = 5000;
    std::vector<std::int32_t> number_index_ = std::vector<std::int32_t>(kIndexedNumbers, -1);
};

// The ISO 1745 number and code of a block value (kinds 1 to 4); -1 for other kinds.
int get_grid_position(int kind, int index, int& number, int& code);

} // namespace zm::model
