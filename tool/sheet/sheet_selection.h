#pragma once
// The selection on the sheet as the menus see it.

namespace zm::editor {

// What the sheet has selected, for the Edit menu and the block commands.
struct SheetSelection {
    bool survey = false;
    bool edit_mode = false;
    bool online = false;
    bool block_clicked = false;
    bool block_selected = false;
    bool connection_selected = false;
    bool text_selected = false;
    // The current block's number and the block type of the type chosen for insertion.
    int block_number = -1;
    int insert_block_type = -1;
    // The held parameter set fits the current block.
    bool held_set_fits = false;
    // The sheet can still be enlarged (command 13).
    bool enlarge_possible = true;
};

} // namespace zm::editor
