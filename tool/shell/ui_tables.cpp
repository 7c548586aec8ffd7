/*
 * Builds the main menu from a flat table of rows and defines the accelerator and toolbar tables as
 * constant data. The menu rows come from the included resource file in display order, and
 * main_menu_template nests them by depth in one pass, taking the text and grey state of the
 * language asked for.
 */
#include "tool/shell/ui_tables.h"

#include <vector>

namespace zm::editor {

namespace {

struct MenuRow {
    int depth;
    char kind;
    int command;
    int grayed; // bit (1 << language)
    const char* text[3];
};

constexpr MenuRow kMenuRows[] = {
#include "resources/menus/main_menu.inc"
};

} // namespace

platform::MenuBar main_menu_template(int language) {
    if (language < 0 || language > 2) {
        language = 0;
    }
    platform::MenuBar bar;
    // The popup that receives the entries of each depth.
    std::vector<std::vector<platform::MenuItem>*> parents{&bar};
    for (const auto& row : kMenuRows) {
        // Cutting the stack to depth + 1 closes deeper popups, so the last pointer left is the
        // row's parent. A row may go one level deeper only directly after a popup row; resize
        // would otherwise add a null pointer.
        parents.resize(static_cast<std::size_t>(row.depth) + 1);
        platform::MenuItem item;
        item.kind = row.kind == 'P' ? platform::MenuItem::Kind::popup : platform::MenuItem::Kind::item;
        item.command = row.command;
        item.text = row.text[language];
        // A mask of 5 (binary 101) greys the entry in German and French but not in English.
        item.grayed = (row.grayed & (1 << language)) != 0;
        auto& siblings = *parents.back();
        siblings.push_back(std::move(item));
        if (row.kind == 'P') {
            // The pointer stays good while the popup is open: a later push into siblings, which
            // can move its items, happens only after resize has dropped it.
            parents.push_back(&siblings.back().items);
        }
    }
    return bar;
}

// Each macro fills two fields, key and letter; the letter is 0 for the named keys.
#define L(c) AccelKey::letter, c
#define K(k) AccelKey::k, 0
// A letter without Ctrl needs its own row and may differ: T is 2104, Ctrl+T is 132.
const std::array<Accelerator, kAcceleratorCount> kMainAccelerators = {{
    {L('A'), false, 12},   {L('A'), true, 12},    {L('B'), false, 131},  {L('B'), true, 131},
    {L('C'), true, 555},   {L('D'), false, 2101}, {L('D'), true, 2101},  {L('E'), false, 3},
    {L('E'), true, 3},     {L('F'), false, 550},  {L('F'), true, 550},   {L('I'), false, 130},
    {L('I'), true, 130},   {L('N'), false, 103},  {L('N'), true, 103},   {L('O'), false, 508},
    {L('O'), true, 508},   {L('P'), false, 511},  {L('P'), true, 511},   {L('R'), false, 2102},
    {L('R'), true, 2102},  {L('S'), false, 502},  {L('S'), true, 502},   {L('T'), false, 2104},
    {L('T'), true, 132},   {L('V'), true, 2105},  {L('X'), true, 127},   {L('Z'), true, 534},
    {K(del), false, 1},    {K(f2), false, 537},   {K(f3), false, 540},   {K(f4), false, 538},
    {K(f5), false, 139},   {K(f6), false, 138},   {K(f7), false, 137},   {K(f9), false, 136},
    {K(f11), false, 10},   {K(f12), false, 546},
}};
#undef L
#undef K

// Fields are command, enabled, hidden, style and picture. With fewer rows than kToolbarButtons the
// rest would be zeroed buttons of command 0.
const std::array<ToolbarButton, kToolbarButtons> kToolbarTable = {{
    {103, true, false, ButtonStyle::button, 0},      {508, true, false, ButtonStyle::button, 1},
    {502, true, false, ButtonStyle::button, 2},      {437, false, false, ButtonStyle::separator, 0},
    {20, true, false, ButtonStyle::button, 3},       {519, true, false, ButtonStyle::button, 4},
    {538, true, false, ButtonStyle::check, 5},       {22, true, false, ButtonStyle::button, 6},
    {437, false, false, ButtonStyle::separator, 0},  {3, true, false, ButtonStyle::check, 7},
    {147, false, true, ButtonStyle::check, 8},       {437, false, false, ButtonStyle::separator, 0},
    {12, true, false, ButtonStyle::check, 21},       {2107, false, true, ButtonStyle::check, 20},
    {437, false, false, ButtonStyle::separator, 0},  {2051, true, false, ButtonStyle::button, 9},
    {2052, true, false, ButtonStyle::button, 10},    {2053, true, false, ButtonStyle::button, 11},
    {2054, true, false, ButtonStyle::button, 12},    {2055, true, false, ButtonStyle::button, 13},
    {2056, true, false, ButtonStyle::button, 14},    {547, true, false, ButtonStyle::button, 15},
    {437, false, false, ButtonStyle::separator, 0},  {550, true, false, ButtonStyle::button, 23},
}};

} // namespace zm::editor
