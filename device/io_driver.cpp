/*
 * Plays the I/O hardware by writing values, status and flags straight into the blocks' I/O
 * positions; nothing is queued, so a delivered value overwrites the one before it.
 */
#include "device/io_driver.h"

#include <cstring>

namespace zm::device {

void FakeIoDriver::clear() {
    std::memset(&blocks::io_module_image(), 0, sizeof(blocks::IoModuleImage));
    blocks::io_device_words() = blocks::IoDeviceWords{};
}

void FakeIoDriver::deliver(const blocks::IoPlace& p, char channel, float value, uint8_t status) {
    // Every channel letter other than 'b' lands in channel a.
    blocks::IoChannel& c = channel == 'b' ? position(p).b : position(p).a;
    c.value = value;
    c.status = status;
    c.new_value = 1;
}

void FakeIoDriver::set_inputs(const blocks::IoPlace& p, std::array<uint8_t, 4> states, bool valid) {
    blocks::IoPosition& pos = position(p);
    std::memcpy(pos.inputs, states.data(), 4);
    pos.inputs_valid = valid ? 1 : 0;
}

} // namespace zm::device
