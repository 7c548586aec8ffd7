#pragma once
// A scripted CAN node on a bus: it announces itself by heartbeat, serves SDO transfers from
// an object dictionary (and keeps a log of them), and lets a script send and watch frames.
// Couplers, partner controllers and plain CANopen nodes in tests derive from it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "device/can_bus.h"

namespace zm::device {

class ScriptedPeer {
public:
    ScriptedPeer(InProcessBus& bus, uint8_t node, uint8_t kind);
    virtual ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Takes the frames that arrived, answers them, sends the heartbeat, then runs the script.
    void step();

    uint8_t node() const { return node_; }
    // A peer that is unplugged neither answers nor sends.
    void set_plugged(bool plugged) { plugged_ = plugged; }
    void set_nmt(uint8_t state) { nmt_ = state; }
    void set_kind(uint8_t kind) { kind_ = kind; }

    struct SdoEntry {
        bool write = false;
        uint16_t index = 0;
        uint8_t subindex = 0;
        std::vector<uint8_t> data; // what was written
        bool operator==(const SdoEntry&) const = default;
    };
    const std::vector<SdoEntry>& sdo_log() const { return sdo_log_; }
    void clear_sdo_log() { sdo_log_.clear(); }

    // The object dictionary the SDO server answers from and writes into.
    void set_object(uint16_t index, uint8_t subindex, std::vector<uint8_t> value);
    std::optional<std::vector<uint8_t>> object(uint16_t index, uint8_t subindex) const;

    void send(uint32_t id, const std::array<uint8_t, 8>& data);
    // The last frame received with an identifier; nullopt when none came.
    std::optional<CanFrame> last(uint32_t id) const;
    const std::vector<CanFrame>& received() const { return received_; }

protected:
    // A write the script refuses is aborted; by default it is stored.
    virtual bool accept_write(uint16_t index, uint8_t subindex, std::span<const uint8_t> data);
    virtual void on_frame(const CanFrame&) {}
    virtual void on_step() {}

private:
    void serve_sdo(const CanFrame& f);
    void reply(std::array<uint8_t, 8> data);

    std::unique_ptr<CanPort> port_;
    uint8_t node_;
    uint8_t kind_;
    uint8_t nmt_ = kNmtOperational;
    bool plugged_ = true;
    std::map<uint32_t, std::vector<uint8_t>> objects_;
    std::vector<SdoEntry> sdo_log_;
    std::vector<CanFrame> received_;
    // The upload in segments under way.
    std::vector<uint8_t> segments_;
    std::size_t segment_pos_ = 0;
};

} // namespace zm::device
