#pragma once
// A stand-in for the device's I/O driver: it fits modules into the hardware positions,
// reports faults, delivers measured values and input states into the module image, and
// lets a test read back what the blocks configured and output.
#include <array>
#include <cstdint>

#include "blockserver/blocks/frame/io_image.h"

namespace zm::device {

class FakeIoDriver {
public:
    // Empties the image and the device words (no module fitted anywhere).
    void clear();

    // The position of a block number; blocks without one answer an invalid place.
    static blocks::IoPlace at(int block) { return blocks::io_place(block); }
    blocks::IoPosition& position(const blocks::IoPlace& p) { return blocks::io_position(p); }
    blocks::IoGroup& group(int g) { return blocks::io_module_image().groups[g]; }

    void fit(const blocks::IoPlace& p, int kind) { position(p).found_kind = static_cast<uint8_t>(kind); }
    void set_fault(const blocks::IoPlace& p, uint8_t fault) { group(p.group).fault[p.position] = fault; }
    void set_carrier(int g, int kind) { group(g).carrier_kind = static_cast<int16_t>(kind); }
    void request_reconfiguration(const blocks::IoPlace& p) { position(p).reconfigure = 1; }

    // A new measured value on channel 'a' or 'b' with its status byte.
    void deliver(const blocks::IoPlace& p, char channel, float value, uint8_t status = 0);

    // Digital input states 1..4, marked valid.
    void set_inputs(const blocks::IoPlace& p, std::array<uint8_t, 4> states, bool valid = true);

    blocks::IoDeviceWords& words() { return blocks::io_device_words(); }
};

} // namespace zm::device
