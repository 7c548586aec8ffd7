#pragma once
// Small services over the engineering tables that several parts share: lookups by
// number and type, the signal chains through the variable blocks, block-number ranges,
// deleting blocks, and the ISO 1745 address of a block value.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zm::model {

struct Model;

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

    // Block numbers within the selected type's allowed ranges.
    bool is_number_in_ranges(int type, int number);
    // The number itself when rows 0 to n - 1 do not use it, else the first number of
    // the type's ranges that no row uses; {-1, last range end} when none is free.
    std::pair<int, int> first_free_number(int type, int number, int n);

    // Deletes the rows (any order) after saving the undo snapshot; marks the engineering modified.
    void delete_marked_blocks(std::vector<int> rows);
    void delete_marked_connection(int connection);
    // Deletes every X-Disp and d-Disp block.
    void remove_display_blocks();

    static bool has_block_list(int type) { return type == 98 || type == 104 || type == 171 || type == 172; }

private:
    Model& m_;
};

// The ISO 1745 number and code of a block value (kinds 1 to 4); -1 for other kinds.
int get_grid_position(int kind, int index, int& number, int& code);

} // namespace zm::model
