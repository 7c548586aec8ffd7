#pragma once
// The device's CAN layer over one bus port: what the CAN blocks expect of the device around
// them. Once per tick, on the block-server state that is current, it
//  - keeps the node table from the heartbeats it hears (communication, NMT state, kind),
//  - announces the device itself (its CAN-Id, operational while the engineering runs),
//  - carries the accepted SDO jobs to their nodes and ends each job done or failed,
//  - keeps the last frame of each registered receive object in its buffer,
//  - sends each registered send object whose buffer changed (from empty, at first).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/can_bus.h"

namespace zm::device {

// The device kind a device of this line announces.
inline constexpr uint8_t kKindDevice = 4;

class DeviceCanLayer {
public:
    explicit DeviceCanLayer(std::unique_ptr<CanPort> port);
    ~DeviceCanLayer();

    void step();

    // Ticks without a heartbeat after which a node counts as silent.
    static constexpr int kSilentTicks = 3;
    // Ticks an SDO transfer may wait for an answer before it fails.
    static constexpr int kSdoTimeoutTicks = 8;

private:
    struct Transfer {
        bool active = false;
        bool upload = false;
        bool segmented = false;
        uint8_t toggle = 0; // of the next segment
        const void* job = nullptr;
        int waited = 0;
        std::vector<uint8_t> received;
    };
    void take(const CanFrame& f);
    void answer(int node, const CanFrame& f);
    void start_transfers();
    void finish(int node, bool ok);
    void send_objects();

    std::unique_ptr<CanPort> port_;
    std::array<int, 43> silent_{};
    std::array<Transfer, 43> transfers_{};
    std::array<bool, 43> upload_{};
    struct Sent {
        uint32_t id = 0;
        std::array<uint8_t, 8> data{};
    };
    std::vector<Sent> sent_;
};

} // namespace zm::device
