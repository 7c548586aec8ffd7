#pragma once
// What the X line's screen and loop (x_pages.cpp) and its page kinds (x_block_pages.cpp)
// share inside the build.
#include <cstdint>

#include "blockserver/core/item_lists.h"
#include "blockserver/lines/x_pages.h"

namespace zm::blockserver::xline::parts {

// The block types the page kinds tell apart.
constexpr int16_t kContr = 90, kContrPlus = 91, kPidma = 93, kAprog = 24, kDprog = 27;
constexpr int16_t kQmAiPlus = 19, kRinp = 77, kAinp1 = 110, kAinp6 = 115;

// The screen (x_pages.cpp): field n of the page (none for 0 or out of range), and a page
// type's layout set up, cleared and drawn.
const XField* field(int n);
void show_layout(XScreen& s, int page_type);

// The page kinds (x_block_pages.cpp): a page opened on a block and drawn at once; one line
// of the page refreshed per call of the cycle; a value page's list and its scrolling to
// the cursor.
void open_page(XScreen& s, int block, int type, int page_type);
void cycle(XScreen& s);
const ItemList* value_list(const XScreen& s);
void value_scroll(XScreen& s);

} // namespace zm::blockserver::xline::parts
