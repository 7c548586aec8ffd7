/*
 * Runs a device with its own block-server state and a CAN layer on a shared bus. Access to that
 * state goes through owned_.run, inside which state() and the other free functions refer to this
 * device, so several devices can live in one test. The order is construct, load_and_start, then
 * set sources and call cycle or tick. cycle steps the CAN layer itself, while tick reaches it
 * through the runtime's hook.
 */
#include "tests/device/can/can_bench.h"

#include <gtest/gtest.h>

#include <array>

#include "blockserver/core/can_registry.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/parameter_write.h"

namespace zm::device {

using namespace zm::blockserver;

CanDevice::CanDevice(InProcessBus& bus, int can_id, bool can_hardware, const BuildData& build)
    : owned_(build), layer_(bus.open()) {
    owned_.run([&](DeviceRuntime& rt) {
        state().hardware.variant = can_hardware ? 1 : 0;
        set_device_setting(kSettingCanId, can_id);
        // The hook keeps a pointer to this object, so the device must stay at the same address
        // while the hook is in use.
        rt.hooks().can = [this] { layer_.step(); };
    });
}

namespace {
bool in_chain(int b) {
    // Blocks numbered 21 to 55 and 61 to 99 stay out of the chains. Given 20, 21 and 100 in one
    // slot, 100 follows 20, and 21 keeps the predecessor it came with.
    return (b >= 1 && b <= 20) || (b >= 56 && b <= 60) || b >= 100;
}
} // namespace

std::string CanDevice::load_and_start(std::vector<BlockEntry> blocks, const std::vector<Config>& config) {
    // Each slot's chain in the order given.
    std::array<int, 16> last{};
    for (BlockEntry& b : blocks) {
        if (in_chain(b.number)) {
            // time_slot indexes a 16-entry array, so it must be 0 to 15. The first chained block
            // of a slot gets predecessor 0.
            b.predecessor = last[static_cast<std::size_t>(b.time_slot)];
            last[static_cast<std::size_t>(b.time_slot)] = b.number;
        }
    }
    return owned_.run([&](DeviceRuntime& rt) -> std::string {
        std::string error = rt.load(blocks);
        if (!error.empty()) {
            return error;
        }
        for (const Config& c : config) {
            // Short values take consecutive codes from here, whereas each float brings its own
            // code and so can be a parameter or a configuration value.
            int16_t code = kCodeShortConfig;
            for (int16_t v : c.values) {
                const uint8_t r = rt.write(ParameterWriteMessage::single_short(c.block, code++, v));
                if (r != 0) {
                    return "block " + std::to_string(c.block) + " refuses " + std::to_string(v);
                }
            }
            for (const auto& [code, v] : c.floats) {
                if (rt.write(ParameterWriteMessage::single_float(c.block, code, v)) != 0) {
                    return "block " + std::to_string(c.block) + " refuses " + std::to_string(v);
                }
            }
        }
        // Starting comes last, so the blocks start with their configuration written; an earlier
        // refusal returns its text and leaves the device unstarted.
        return rt.start() ? std::string{} : std::string{"not started"};
    });
}

void CanDevice::cycle(const std::vector<int>& calced) {
    owned_.run([&](DeviceRuntime& rt) {
        for (int b : calced) {
            rt.calc(b);
        }
        layer_.step();
    });
}

void CanDevice::tick() {
    owned_.run([](DeviceRuntime& rt) { rt.tick(); });
}

void CanDevice::init(int block) {
    owned_.run([&](DeviceRuntime&) {
        const CatalogueRow* row = instance_row(block, nullptr);
        // init takes no argument, so the current instance has to name the block before the call.
        // The row is used unchecked, which requires a loaded block.
        state().device.current_instance = static_cast<int16_t>(block);
        row->init();
    });
}

uint8_t CanDevice::write(const ParameterWriteMessage& m) {
    return owned_.run([&](DeviceRuntime& rt) { return rt.write(m); });
}

std::vector<int16_t> CanDevice::instance_words(int block) {
    return owned_.run([&](DeviceRuntime&) {
        InstanceLayout layout{};
        instance_row(block, &layout);
        const uint32_t first = state().instances[block].data;
        // Returns a copy, so a snapshot keeps its values when the block later changes its record.
        return std::vector<int16_t>(state().data_pool.begin() + first,
                                    state().data_pool.begin() + first + layout.size);
    });
}

float CanDevice::aout(int block, int n) {
    return owned_.run([&](DeviceRuntime& rt) { return rt.unit(block).aout(n); });
}
int16_t CanDevice::dout(int block, int n) {
    return owned_.run([&](DeviceRuntime& rt) { return rt.unit(block).dout(n); });
}
void CanDevice::set_aout(int block, int n, float v) {
    owned_.run([&](DeviceRuntime& rt) { rt.unit(block).set_aout(n, v); });
}
void CanDevice::set_dout(int block, int n, int16_t v) {
    owned_.run([&](DeviceRuntime& rt) { rt.unit(block).set_dout(n, v); });
}
CanNode CanDevice::node(int id) {
    return owned_.run([&](DeviceRuntime&) { return can_node(id); });
}

void expect_reference_checks(CanDevice& d, int source, int block, const std::vector<ReferenceCase>& cases) {
    for (const ReferenceCase& c : cases) {
        // Taken before the new reference is set, so the comparison covers everything the init
        // writes. It is compared only for refused references.
        const std::vector<int16_t> before = d.instance_words(c.owner);
        d.set_aout(source, 1, c.reference);
        d.init(block);
        EXPECT_EQ(d.dout(block, 1), c.attaches ? 0 : 1) << c.reference;
        if (!c.attaches) {
            EXPECT_EQ(d.instance_words(c.owner), before) << c.reference;
        }
    }
}

BlockEntry analog_source(int number) {
    // The predecessor 0 is provisional: load_and_start relinks sources numbered 100 and up.
    return BlockEntry{1, number, 1, 0, {{0, 0}}, {}};
}
BlockEntry digital_source(int number) {
    return BlockEntry{61, number, 1, 0, {}, {{0, 0}}};
}

} // namespace zm::device
