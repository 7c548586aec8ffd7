#pragma once
// Value item lists: the description of one instance's pins and values that the exported
// interface and the device's own menus work from.
#include <array>
#include <cstdint>

#include "blockserver/core/server_state.h"

namespace zm::blockserver {

// The device data's handler item for the network settings: numbered by the page it opens,
// apart from the 3000 + n codes of the values. Its handler does nothing; a menu that has the
// page puts its own opener in its place.
inline constexpr int16_t kNetworkSettingsItem = 2332;

// One line of an operator-page list: the block and value number it shows (block 0: a line
// with its label alone) and the data-pool word of its 16-character label.
struct OperatorPageEntry {
    int16_t block = 0;
    int16_t value = 0;
    uint32_t label = 0;
};
using OperatorPageEntries = std::array<OperatorPageEntry, 6>;
// Reads the six entries of a block's operator page where the page's owner keeps them in a
// record of its own (the display's page records); false for a block it does not own, whose
// page record then holds six block numbers, six value numbers and six labels.
using OperatorPageReader = bool (*)(int block, OperatorPageEntries& out);
void set_operator_page_reader(OperatorPageReader reader);

// status: 1 built, -1 empty slot, -2 kind outside 0..3. Result is the same status. The
// operator-page list (kind 3) is the one the device menu's page of a VPARA block shows.
// Block 0, the device block, has the configuration list only: the device data.
int build_item_list(int kind, int number, int16_t* status);

// The device block keeps its values outside the pool: the pages that show or edit its device
// data call this first, so its items read the present values.
void refresh_device_values();

// Decimals of a float descriptor: the low two bits of its decimals word, or 3 without one.
int16_t float_decimals(const ItemList& list, const ValueDescriptor& d);

} // namespace zm::blockserver
