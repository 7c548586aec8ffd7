#pragma once
// Value item lists: the description of one instance's pins and values that the exported
// interface and the device's own menus work from.
#include <cstdint>

#include "blockserver/core/server_state.h"

namespace zm::blockserver {

// The device data's handler item for the network settings: numbered by the page it opens,
// apart from the 3000 + n codes of the values. Its handler does nothing; a menu that has the
// page puts its own opener in its place.
inline constexpr int16_t kNetworkSettingsItem = 2332;

// status: 1 built, -1 empty slot, -2 kind outside 0..3. Result is the same status.
// Block 0, the device block, has the configuration list only: the device data.
int build_item_list(int kind, int number, int16_t* status);

// The device block keeps its values outside the pool: the pages that show or edit its device
// data call this first, so its items read the present values.
void refresh_device_values();

// Decimals of a float descriptor: the low two bits of its decimals word, or 3 without one.
int16_t float_decimals(const ItemList& list, const ValueDescriptor& d);

} // namespace zm::blockserver
