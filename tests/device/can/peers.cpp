/*
 * Plays the far side of the CAN bus for the tests. The coupler publishes its module codes as SDO
 * objects, packs the inputs a test has set into PDOs on each step, and decodes the device's last
 * output frames on request. Which PDO or byte a module owns is never stored: `order` derives it
 * from the module list, for sending and reading back alike. The partner only packs and filters
 * channel frames.
 */
#include "tests/device/can/peers.h"

namespace zm::device {

namespace {
// Indexed by a module's place among its kind, with the node id added: place 1 on node 32 sends on
// 0x1AA + 0x20 = 0x1CA.
constexpr uint32_t kAiPdo[4] = {0x280, 0x1AA, 0x2AA, 0x1D4};
constexpr uint32_t kAoPdo[4] = {0x300, 0x22A, 0x32A, 0x254};
bool digital_input(uint8_t c) {
    return c == 2 || c == 6 || c == 9;
}
bool digital_output(uint8_t c) {
    return c == 1 || c == 7;
}
// With a coupler of version class below 20, the QM 738-1 (8) counts as an analog input.
bool analog_input(uint8_t c) {
    return c == 4 || c == 11 || c == 68 || c == 75 || c == 132 || c == 139 || c == 8;
}
bool analog_output(uint8_t c) {
    return c == 5 || c == 69 || c == 133;
}

// The place of a slot's module within the modules of its kind, or -1.
template <class Kind> int order(const std::array<uint8_t, 9>& modules, int slot, Kind kind) {
    if (!kind(modules[static_cast<std::size_t>(slot - 1)])) {
        return -1;
    }
    // Only earlier slots count, so modules of other kinds leave no gap: in {6, 4, 5, 1, 11, ...}
    // slot 5 is analog input number 1, after slot 2.
    int n = 0;
    for (int k = 1; k < slot; ++k) {
        n += kind(modules[static_cast<std::size_t>(k - 1)]) ? 1 : 0;
    }
    return n;
}
} // namespace

ScriptedCoupler::ScriptedCoupler(InProcessBus& bus, uint8_t node, std::string version,
                                 std::array<uint8_t, 9> modules_, uint8_t kind)
    : ScriptedPeer(bus, node, kind), modules(modules_) {
    set_object(0x100A, 0, std::vector<uint8_t>(version.begin(), version.end()));
    for (int k = 1; k <= 9; ++k) {
        // Subindexes are slot numbers from 1. The codes are copied here, so changing `modules`
        // later leaves the objects as they were.
        set_object(0x5002, static_cast<uint8_t>(k), {modules[static_cast<std::size_t>(k - 1)]});
    }
}

void ScriptedCoupler::on_step() {
    std::array<uint8_t, 8> di{};
    std::array<std::array<uint8_t, 8>, 4> ai{};
    bool any_di = false;
    for (int k = 1; k <= 9; ++k) {
        const int d = order(modules, k, digital_input);
        // One frame holds eight digital bytes; a ninth input module has no place in it.
        if (d >= 0 && d < 8) {
            di[static_cast<std::size_t>(d)] = digital_in[static_cast<std::size_t>(k - 1)];
            any_di = true;
        }
        const int a = order(modules, k, analog_input);
        if (a >= 0 && a < 4) {
            for (int c = 0; c < 4; ++c) {
                // Going through uint16_t splits negative values cleanly: -300 is 0xFED4 and goes
                // out as D4 FE.
                const auto v = static_cast<uint16_t>(
                    analog_in[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(c)]);
                ai[static_cast<std::size_t>(a)][static_cast<std::size_t>(2 * c)] =
                    static_cast<uint8_t>(v & 0xFF);
                ai[static_cast<std::size_t>(a)][static_cast<std::size_t>(2 * c + 1)] =
                    static_cast<uint8_t>(v >> 8);
            }
            send(kAiPdo[a] + node(), ai[static_cast<std::size_t>(a)]);
        }
    }
    // The digital modules share one frame, so it can go out only once all slots are gathered, and
    // not at all without such a module.
    if (any_di) {
        send(0x180 + node(), di);
    }
    // All analog inputs are counted before the gauges are placed, since gauges come after them
    // even from a lower slot. With one analog module, the first gauge gets (2 * 1 + 0) / 2 = 1,
    // the second PDO.
    int analog = 0;
    for (uint8_t c : modules) {
        analog += analog_input(c) ? 1 : 0;
    }
    int gauges = 0;
    for (int k = 1; k <= 9; ++k) {
        if (modules[static_cast<std::size_t>(k - 1)] != 10) {
            continue;
        }
        const int pdo = (2 * analog + gauges++) / 2;
        if (pdo < 4) {
            std::array<uint8_t, 8> d{};
            for (std::size_t c = 0; c < 2; ++c) {
                const auto v = static_cast<uint32_t>(strain_in[static_cast<std::size_t>(k - 1)][c]);
                for (std::size_t b = 0; b < 4; ++b) {
                    d[4 * c + b] = static_cast<uint8_t>(v >> (8 * b));
                }
            }
            send(kAiPdo[pdo] + node(), d);
        }
    }
}

std::optional<uint8_t> ScriptedCoupler::digital_out(int slot) const {
    const int d = order(modules, slot, digital_output);
    const auto f = last(0x200 + node());
    if (d < 0 || !f) {
        return std::nullopt;
    }
    return f->data[static_cast<std::size_t>(d)];
}

std::optional<std::array<int16_t, 4>> ScriptedCoupler::analog_out(int slot) const {
    const int a = order(modules, slot, analog_output);
    // The table has four identifiers; a fifth output module reads as nullopt, like a slot without
    // one.
    if (a < 0 || a >= 4) {
        return std::nullopt;
    }
    const auto f = last(kAoPdo[a] + node());
    if (!f) {
        return std::nullopt;
    }
    std::array<int16_t, 4> v{};
    for (std::size_t c = 0; c < 4; ++c) {
        // The bytes join as an int up to 0xFFFF, and the cast restores the sign: D4 FE becomes
        // -300.
        v[c] = static_cast<int16_t>(f->data[2 * c] | (f->data[2 * c + 1] << 8));
    }
    return v;
}

void ScriptedPartner::send_channel(int pdo, int channel, int16_t x10, uint8_t status, uint8_t st1,
                                   uint8_t st2, int16_t y10) {
    const auto x = static_cast<uint16_t>(x10);
    const auto y = static_cast<uint16_t>(y10);
    send((pdo == 0 ? 0x180u : 0x280u) + node(),
         {static_cast<uint8_t>(channel), static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(x >> 8), status,
          st1, st2, static_cast<uint8_t>(y & 0xFF), static_cast<uint8_t>(y >> 8)});
}

std::vector<CanFrame> ScriptedPartner::channel_frames() const {
    std::vector<CanFrame> out;
    for (const CanFrame& f : received()) {
        // Other traffic that reached this node, such as its SDO configuration, is left out.
        if (f.id == 0x200u + node() || f.id == 0x300u + node()) {
            out.push_back(f);
        }
    }
    return out;
}

} // namespace zm::device
