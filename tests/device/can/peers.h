#pragma once
// Scripted nodes for the CAN block tests.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device/can_peer.h"

namespace zm::device {

// The remote-I/O node block the tests load, and the node id its coupler starts with.
inline constexpr int kNode = 21;
inline constexpr int kCoupler = 32;

// `n` bytes of `v`, least significant first, as an SDO carries them.
inline std::vector<uint8_t> le(uint32_t v, int n) {
    std::vector<uint8_t> b;
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return b;
}

// For test failures: "W 0x6002/1 [05]" or "R 0x100A/0".
inline void PrintTo(const ScriptedPeer::SdoEntry& e, std::ostream* os) {
    *os << (e.write ? "W 0x" : "R 0x") << std::hex << e.index << "/" << std::dec << int{e.subindex};
    if (e.write) {
        *os << " [" << std::hex;
        for (uint8_t b : e.data) {
            *os << " " << int{b};
        }
        *os << " ]" << std::dec;
    }
}

// A remote I/O coupler: its version text and the module code of each slot are readable
// by SDO; it sends the input data of its modules and keeps what the device sends. The PDOs
// follow the node block's mapping: digital inputs one byte each in slot order on 0x180 + n,
// each analog-input module one PDO of four 16-bit channels (0x280, 0x1AA, 0x2AA, 0x1D4 + n),
// digital outputs on 0x200 + n, analog-output modules on 0x300, 0x22A, 0x32A, 0x254 + n.
// A strain gauge (two 32-bit channels) follows the analog-input modules, half a PDO of
// place each, and fills its PDO alone.
class ScriptedCoupler : public ScriptedPeer {
public:
    ScriptedCoupler(InProcessBus& bus, uint8_t node, std::string version, std::array<uint8_t, 9> modules,
                    uint8_t kind = 5);

    std::array<uint8_t, 9> modules;
    std::array<uint8_t, 9> digital_in{};               // by slot
    std::array<std::array<int16_t, 4>, 9> analog_in{}; // by slot
    std::array<std::array<int32_t, 2>, 9> strain_in{}; // by slot, for strain gauges

    // What the device sent last to the module in a slot: its digital byte, or its four
    // analog values; nullopt while nothing came.
    std::optional<uint8_t> digital_out(int slot) const;
    std::optional<std::array<int16_t, 4>> analog_out(int slot) const;

protected:
    void on_step() override;
};

// A multi-channel partner controller (device kind 1: 8 channels, 2 and 3: 16). It takes
// the SDO configuration as it comes and sends channel frames when the script says so.
class ScriptedPartner : public ScriptedPeer {
public:
    ScriptedPartner(InProcessBus& bus, uint8_t node, uint8_t kind) : ScriptedPeer(bus, node, kind) {}

    // A channel frame on the first (0) or second (1) input PDO.
    void send_channel(int pdo, int channel, int16_t x10, uint8_t status, uint8_t st1, uint8_t st2,
                      int16_t y10);
    // The frames the device sent on its two output PDOs, in order.
    std::vector<CanFrame> channel_frames() const;
};

} // namespace zm::device
