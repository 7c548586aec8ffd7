/*
 * Plays one CAN node for a script. Each step() drains the port, passing requests for this node to
 * serve_sdo() and other frames to on_frame(), then sends the heartbeat and calls on_step().
 * Answers go out through send(), which drops them while the peer is unplugged. An upload longer
 * than four bytes spans several requests, so its copy and position stay in segments_ and
 * segment_pos_ between them.
 */
#include "device/can_peer.h"

#include <algorithm>

namespace zm::device {

namespace {
// Index and subindex share one key: 0x1018 with subindex 2 gives 0x101802.
uint32_t key(uint16_t index, uint8_t subindex) {
    return (static_cast<uint32_t>(index) << 8) | subindex;
}
} // namespace

ScriptedPeer::ScriptedPeer(InProcessBus& bus, uint8_t node, uint8_t kind)
    : port_(bus.open()), node_(node), kind_(kind) {}

ScriptedPeer::~ScriptedPeer() = default;

void ScriptedPeer::set_object(uint16_t index, uint8_t subindex, std::vector<uint8_t> value) {
    objects_[key(index, subindex)] = std::move(value);
}

std::optional<std::vector<uint8_t>> ScriptedPeer::object(uint16_t index, uint8_t subindex) const {
    auto it = objects_.find(key(index, subindex));
    if (it == objects_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void ScriptedPeer::send(uint32_t id, const std::array<uint8_t, 8>& data) {
    if (!plugged_) {
        return;
    }
    CanFrame f;
    f.id = id;
    f.data = data;
    port_->send(f);
}

std::optional<CanFrame> ScriptedPeer::last(uint32_t id) const {
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
        if (it->id == id) {
            return *it;
        }
    }
    return std::nullopt;
}

// Returning true acknowledges the write. An override that does not store the data itself leaves
// the dictionary as it was.
bool ScriptedPeer::accept_write(uint16_t index, uint8_t subindex, std::span<const uint8_t> data) {
    set_object(index, subindex, std::vector<uint8_t>(data.begin(), data.end()));
    return true;
}

void ScriptedPeer::step() {
    CanFrame f;
    while (port_->receive(&f)) {
        // Frames are still taken off the queue while unplugged, so none is answered late after
        // plugging in again.
        if (!plugged_) {
            continue;
        }
        received_.push_back(f);
        if (f.id == kCanSdoRequest + node_) {
            serve_sdo(f);
        } else {
            on_frame(f);
        }
    }
    if (!plugged_) {
        return;
    }
    send(kCanHeartbeat + node_, {nmt_, kind_, 0, 0, 0, 0, 0, 0});
    on_step();
}

void ScriptedPeer::reply(std::array<uint8_t, 8> data) {
    send(kCanSdoAnswer + node_, data);
}

void ScriptedPeer::serve_sdo(const CanFrame& f) {
    const uint8_t cmd = f.data[0];
    const auto index = static_cast<uint16_t>(f.data[1] | (f.data[2] << 8));
    const uint8_t sub = f.data[3];
    // One abort answer serves a refused write, a missing object and an unhandled command; it
    // repeats the index and subindex asked for.
    const std::array<uint8_t, 8> abort{0x80, f.data[1], f.data[2], sub, 0, 0, 0x02, 0x06};
    if ((cmd & 0xE0) == 0x20) { // expedited download
        const int n = (cmd & 0x01) != 0 ? 4 - ((cmd >> 2) & 3) : 4;
        const std::span<const uint8_t> data(f.data.data() + 4, static_cast<std::size_t>(n));
        // Logged before the script decides, so refused writes appear too.
        sdo_log_.push_back(SdoEntry{true, index, sub, std::vector<uint8_t>(data.begin(), data.end())});
        reply(accept_write(index, sub, data) ? std::array<uint8_t, 8>{0x60, f.data[1], f.data[2], sub}
                                             : abort);
    } else if (cmd == 0x40) { // upload
        sdo_log_.push_back(SdoEntry{false, index, sub, {}});
        const auto value = object(index, sub);
        if (!value) {
            reply(abort);
        } else if (value->size() <= 4) {
            std::array<uint8_t, 8> d{static_cast<uint8_t>(0x43 | ((4 - value->size()) << 2)), f.data[1],
                                     f.data[2], sub};
            std::copy(value->begin(), value->end(), d.begin() + 4);
            reply(d);
        } else {
            // The copy keeps the transfer consistent if the object is changed between segments. A
            // new long upload replaces one still under way.
            segments_ = *value;
            segment_pos_ = 0;
            const auto size = static_cast<uint32_t>(value->size());
            reply({0x41, f.data[1], f.data[2], sub, static_cast<uint8_t>(size),
                   static_cast<uint8_t>(size >> 8), 0, 0});
        }
    } else if ((cmd & 0xEF) == 0x60 && segment_pos_ < segments_.size()) { // next segment
        const std::size_t n = std::min<std::size_t>(7, segments_.size() - segment_pos_);
        const bool last = segment_pos_ + n == segments_.size();
        std::array<uint8_t, 8> d{};
        // The request's toggle bit is echoed. Ten bytes go out as 7 with command 0x00, then, for
        // request 0x70, 3 with 0x10 | (4 << 1) | 1 = 0x19.
        d[0] = static_cast<uint8_t>((cmd & 0x10) | ((7 - n) << 1) | (last ? 1 : 0));
        std::copy_n(segments_.begin() + static_cast<std::ptrdiff_t>(segment_pos_), n, d.begin() + 1);
        // After the last segment the position equals the size, so a further segment request is
        // aborted.
        segment_pos_ += n;
        reply(d);
    } else {
        reply(abort);
    }
}

} // namespace zm::device
