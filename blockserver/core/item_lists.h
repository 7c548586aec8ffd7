#pragma once
// Value item lists: the description of one instance's pins and values that the exported
// interface and the device's own menus work from.
#include <cstdint>

#include "blockserver/core/server_state.h"

namespace zm::blockserver {

// status: 1 built, -1 empty slot, -2 kind outside 0..3. Result is the same status.
// Block 0, the device block, has the configuration list only: the device data.
int build_item_list(int kind, int number, int16_t* status);

// The device block keeps its values outside the pool: the pages that show or edit its device
// data call this first, so its items read the present values.
void refresh_device_values();

// Decimals of a float descriptor: the low two bits of its decimals word, or 3 without one.
int16_t float_decimals(const ItemList& list, const ValueDescriptor& d);

} // namespace zm::blockserver
