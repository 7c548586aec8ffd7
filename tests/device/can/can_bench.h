#pragma once
// Devices on one in-process CAN bus: each has a block-server state of its own and a CAN
// layer on a port of the bus. A cycle calculates the device's CAN blocks (their signal
// sources are set by the test and never calculated) and then runs the layer, as a tick does.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "blockserver/core/server_state.h"
#include "device/can_bus.h"
#include "device/can_layer.h"
#include "device/can_peer.h"
#include "device/device_runtime.h"

namespace zm::device {

class CanDevice {
public:
    CanDevice(InProcessBus& bus, int can_id, bool can_hardware = true,
              const blockserver::BuildData& build = blockserver::catalogue_ZB84N03());

    // Loads the blocks (chained per time slot in the order given), writes the short configuration of the
    // blocks named, starts.
    struct Config {
        int block;
        std::vector<int16_t> values;                        // short configuration 1..
        std::vector<std::pair<int16_t, float>> floats = {}; // (code, value): parameters, float configuration
    };
    std::string load_and_start(std::vector<BlockEntry> blocks, const std::vector<Config>& config = {});
    // Calculates `calced` (in order), then runs the CAN layer.
    void cycle(const std::vector<int>& calced);
    // Whole device ticks, with the layer as the runtime's CAN hook.
    void tick();
    // Runs a block's init again (a restart of that block).
    void init(int block);
    // One write through the block's write entry.
    uint8_t write(const blockserver::ParameterWriteMessage& m);
    // The data-pool words of a block's instance record.
    std::vector<int16_t> instance_words(int block);

    template <class F> decltype(auto) run(F&& f) { return owned_.run(std::forward<F>(f)); }
    float aout(int block, int n);
    int16_t dout(int block, int n);
    void set_aout(int block, int n, float v);
    void set_dout(int block, int n, int16_t v);
    blockserver::CanNode node(int id);

private:
    OwnedRuntime owned_;
    DeviceCanLayer layer_;
};

// A node block's record reference as a block wired to it gets it: `reference` is set on the
// source's output and the block restarted; "et_err" (digital output 1) unless it attaches,
// and a refused reference leaves the record owner's instance as it was.
struct ReferenceCase {
    float reference;
    int owner;
    bool attaches;
};
void expect_reference_checks(CanDevice& d, int source, int block, const std::vector<ReferenceCase>& cases);

// A signal-source block the test sets: ABSV (analog) or NOT (digital), never calculated.
BlockEntry analog_source(int number);
BlockEntry digital_source(int number);

} // namespace zm::device
