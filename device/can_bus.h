#pragma once
// The CAN bus as the device runtime sees it: frames, one station's port, and a bus inside
// this process that carries every frame to every other station. A port is the one interface
// the rest of the runtime uses, so a backend over a real CAN socket can take its place.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zm::device {

struct CanFrame {
    uint32_t id = 0;
    uint8_t length = 8;
    std::array<uint8_t, 8> data{};
};

// Identifiers of the CANopen services the runtime and the scripted peers speak.
inline constexpr uint32_t kCanHeartbeat = 0x700;  // + node: NMT state, device kind
inline constexpr uint32_t kCanSdoRequest = 0x600; // + node
inline constexpr uint32_t kCanSdoAnswer = 0x580;  // + node
// NMT states as a heartbeat carries them.
inline constexpr uint8_t kNmtOperational = 0x05;
inline constexpr uint8_t kNmtPreOperational = 0x7F;
inline constexpr uint8_t kNmtStopped = 0x04;

// One station's access to a bus.
class CanPort {
public:
    virtual ~CanPort() = default;
    virtual void send(const CanFrame& frame) = 0;
    // The oldest frame received and not yet taken; false when there is none.
    virtual bool receive(CanFrame* frame) = 0;
};

// A bus inside this process: a frame sent on one port is queued at every other port at
// once, in sending order. The bus keeps every frame it carried, for tests to read.
class InProcessBus {
public:
    InProcessBus();
    ~InProcessBus();
    InProcessBus(const InProcessBus&) = delete;
    InProcessBus& operator=(const InProcessBus&) = delete;

    // A new station; the port may outlive the bus (it then carries nothing).
    std::unique_ptr<CanPort> open();
    const std::vector<CanFrame>& trace() const;
    void clear_trace();

    struct Core; // the ports and the trace, shared with every port

private:
    std::shared_ptr<Core> core_;
};

} // namespace zm::device
