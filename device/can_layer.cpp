/*
 * Does one tick of CAN work per step() on the block server's current state. Waiting frames come
 * first, sorted by identifier into the node table, answer() or take(); then silent nodes age, the
 * device announces itself, and SDO requests and changed objects go out. An SDO job runs through
 * start_transfers(), answer() and finish(), with at most one transfer per node in transfers_. The
 * mailbox must be read before start_transfers(), since it marks a node's next job as an upload.
 */
#include "device/can_layer.h"

#include <algorithm>

#include "blockserver/core/can_registry.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/server_state.h"

namespace zm::device {

using namespace zm::blockserver;

namespace {

// A state not listed gives 0, the same word a silent node gets.
int32_t nmt_word(uint8_t heartbeat) {
    switch (heartbeat) {
    case kNmtOperational:
        return 3;
    case kNmtPreOperational:
        return 1;
    case kNmtStopped:
        return 4;
    default:
        return 0;
    }
}

// The index goes low byte first: 0x1234 puts 0x34 in data[1] and 0x12 in data[2]. A null job
// leaves those bytes zero, as in the segment requests.
CanFrame sdo_frame(int node, uint8_t command, const SdoJob* job) {
    CanFrame f;
    f.id = kCanSdoRequest + static_cast<uint32_t>(node);
    f.data[0] = command;
    if (job != nullptr) {
        f.data[1] = static_cast<uint8_t>(job->index & 0xFF);
        f.data[2] = static_cast<uint8_t>(job->index >> 8);
        f.data[3] = job->subindex;
    }
    return f;
}

} // namespace

DeviceCanLayer::DeviceCanLayer(std::unique_ptr<CanPort> port) : port_(std::move(port)) {
    // Starting past the limit makes a node count as silent until its first heartbeat.
    silent_.fill(kSilentTicks + 1);
}

DeviceCanLayer::~DeviceCanLayer() = default;

void DeviceCanLayer::step() {
    CanFrame f;
    std::array<bool, 43> heard{};
    while (port_->receive(&f)) {
        const uint32_t node = f.id & 0x7F;
        // The low seven bits are the node, the rest the service: 0x585 is 0x580 with node 5. A
        // heartbeat or answer from a node outside 1 to kCanNodes ends up in take().
        if (f.id - node == kCanHeartbeat && node >= 1 && node <= kCanNodes) {
            CanNode& n = can_node(static_cast<int>(node));
            n.communication = 3;
            n.nmt = nmt_word(f.data[0]);
            n.kind = f.data[1];
            heard[node] = true;
        } else if (f.id - node == kCanSdoAnswer && node >= 1 && node <= kCanNodes) {
            answer(static_cast<int>(node), f);
        } else {
            take(f);
        }
    }
    for (int id = 1; id <= kCanNodes; ++id) {
        // The count stops one past the limit. With a limit of 3, three ticks without a heartbeat
        // change nothing and the fourth clears the node.
        silent_[id] = heard[id] ? 0 : std::min(silent_[id] + 1, kSilentTicks + 1);
        if (silent_[id] > kSilentTicks) {
            CanNode& n = can_node(id);
            n.communication = 0;
            n.nmt = 0;
        }
    }
    // The device itself: operational while its engineering runs.
    const int own = device_setting(kSettingCanId);
    const bool running = state().device.run_state == kRunOnline;
    CanNode& self = can_node(own);
    self.communication = 3;
    self.nmt = running ? 3 : 1;
    self.kind = kKindDevice;
    // The in-process bus does not return the device's own heartbeat, so its count is zeroed here
    // to keep the loop above from treating it as silent. The clamp keeps the index in range.
    silent_[std::clamp(own, 0, kCanNodes)] = 0;
    CanFrame beat;
    beat.id = kCanHeartbeat + static_cast<uint32_t>(own);
    beat.length = 2;
    beat.data[0] = running ? kNmtOperational : kNmtPreOperational;
    beat.data[1] = kKindDevice;
    port_->send(beat);

    CanMailbox& box = state().can.mailbox;
    if (box.busy) {
        const int node = box.bytes[1];
        if (node >= 1 && node <= kCanNodes) {
            upload_[node] = true;
        }
        can_mailbox_sent();
    }
    start_transfers();
    send_objects();
}

void DeviceCanLayer::take(const CanFrame& f) {
    if (uint8_t* buffer = can_object_buffer(false, f.id)) {
        // Clearing first keeps a short frame from leaving bytes of the one before it.
        std::fill_n(buffer, 8, 0);
        std::copy_n(f.data.begin(), std::min<int>(f.length, 8), buffer);
    }
}

void DeviceCanLayer::start_transfers() {
    CanTables& can = state().can;
    for (int node = 1; node <= kCanNodes; ++node) {
        Transfer& t = transfers_[node];
        SdoJob* job = can.sdo[node];
        if (t.active && t.job != job) {
            t = Transfer{}; // the registrations were cleared under it
        }
        if (t.active) {
            // Counts ticks since the last request; with a limit of 8 the ninth fails the job.
            if (++t.waited > kSdoTimeoutTicks) {
                finish(node, false);
            }
            continue;
        }
        if (job == nullptr || job->state != kSdoPending) {
            continue;
        }
        t = Transfer{};
        t.active = true;
        t.job = job;
        t.upload = upload_[node];
        if (t.upload) {
            port_->send(sdo_frame(node, 0x40, job));
        } else if (job->length >= 1 && job->length <= 4) {
            // Bits 2 and 3 carry the number of unused data bytes: a job of 2 bytes gives 0x23 |
            // 0x08 = 0x2B.
            CanFrame req = sdo_frame(node, static_cast<uint8_t>(0x23 | ((4 - job->length) << 2)), job);
            std::copy_n(job->data.begin(), job->length, req.data.begin() + 4);
            port_->send(req);
        } else {
            finish(node, false); // only expedited downloads
        }
    }
}

void DeviceCanLayer::answer(int node, const CanFrame& f) {
    Transfer& t = transfers_[node];
    if (!t.active) {
        return;
    }
    const uint8_t cmd = f.data[0];
    if (cmd == 0x80) {
        finish(node, false);
    } else if (!t.upload) {
        finish(node, cmd == 0x60);
    } else if (!t.segmented) {
        if ((cmd & 0xE0) != 0x40) {
            finish(node, false);
        } else if ((cmd & 0x02) != 0) {
            // With bit 0 set the unused bytes are subtracted, so 0x4B leaves 4 - 2 = 2 bytes; with
            // it clear all four are taken.
            const int n = (cmd & 0x01) != 0 ? 4 - ((cmd >> 2) & 3) : 4;
            t.received.assign(f.data.begin() + 4, f.data.begin() + 4 + n);
            finish(node, true);
        } else {
            t.segmented = true;
            t.waited = 0;
            port_->send(sdo_frame(node, 0x60, nullptr));
        }
    } else {
        // A segment: bit 4 toggles, bits 1..3 count the unused bytes, bit 0 ends the transfer.
        if ((cmd & 0xE0) != 0 || ((cmd >> 4) & 1) != t.toggle) {
            finish(node, false);
            return;
        }
        const int n = 7 - ((cmd >> 1) & 7);
        t.received.insert(t.received.end(), f.data.begin() + 1, f.data.begin() + 1 + n);
        if ((cmd & 0x01) != 0) {
            finish(node, true);
            return;
        }
        // The requests alternate 0x60, 0x70, 0x60, and each accepted segment restarts the timeout.
        t.toggle ^= 1;
        t.waited = 0;
        port_->send(sdo_frame(node, static_cast<uint8_t>(0x60 | (t.toggle << 4)), nullptr));
    }
}

void DeviceCanLayer::finish(int node, bool ok) {
    Transfer& t = transfers_[node];
    SdoJob* job = state().can.sdo[node];
    if (job != nullptr && ok && t.upload) {
        // The result is stored before the job is reported done. Bytes beyond the job's buffer are
        // cut, and the rest of the buffer is zero.
        job->data.fill(0);
        const std::size_t n = std::min(t.received.size(), job->data.size());
        std::copy_n(t.received.begin(), n, job->data.begin());
        job->length = static_cast<uint8_t>(n);
    }
    can_sdo_finish(static_cast<uint8_t>(node), ok ? kSdoDone : kSdoFailed);
    t = Transfer{};
    upload_[node] = false;
}

void DeviceCanLayer::send_objects() {
    const CanObjectTable& table = can_tables().send;
    for (int i = 0; i < table.count; ++i) {
        const CanObject& o = table.objects[static_cast<std::size_t>(i)];
        // A receiver's buffer starts empty too: an object goes out once its data differ.
        auto it =
            std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.id == o.identifier; });
        if (it == sent_.end()) {
            it = sent_.insert(sent_.end(), Sent{o.identifier, {}});
        }
        if (it->data == o.data) {
            continue;
        }
        it->data = o.data;
        CanFrame out;
        out.id = o.identifier;
        out.data = o.data;
        port_->send(out);
    }
}

} // namespace zm::device
