/*
 * Holds one received frame and one reply frame for the serial interface and moves them between the
 * line side and the protocol code through shared state. A frame is stored on arrival, checked for
 * this device's address by a small state machine, read out in one or more pieces, and answered by
 * queueing a reply that stays pending until it is reported as sent. Engineering requests take a
 * shorter path that exchanges fixed-size records and queues the reply at once. Protocol selection
 * sets the protocol and corrects the address to suit the hardware.
 */
#include "blockserver/core/interface_buffers.h"

#include <algorithm>
#include <cstring>

#include "blockserver/core/device_block.h"
#include "blockserver/core/server_state.h"

namespace zm::blockserver {
namespace {
constexpr uint8_t kEot = 4;
} // namespace

// A new frame replaces the previous one even if that was not fully read. Bytes beyond kFrameBytes
// are dropped, and the error bits are replaced rather than added to, while the other status bits
// stay.
void serial_frame_received(const uint8_t* bytes, int length, uint16_t error_bits) {
    SerialFrames& f = state().serial;
    const int n = std::clamp(length, 0, kFrameBytes);
    if (n > 0) {
        std::memcpy(f.received.data(), bytes, static_cast<std::size_t>(n));
    }
    f.received_length = static_cast<int16_t>(n);
    f.read_position = 0;
    f.status = static_cast<uint16_t>((f.status & ~kReceiveErrorBits) | (error_bits & kReceiveErrorBits));
}

void serial_reply_sent() {
    SerialFrames& f = state().serial;
    f.status &= static_cast<uint16_t>(~kReplyPending);
    // Position equal to length marks the reply as completely sent.
    f.send_position = f.reply_length;
}

int queue_reply_frame(const uint8_t* data, int length) {
    SerialFrames& f = state().serial;
    // A pending reply must not be overwritten. The low status byte must also be nonzero, for which
    // bit 7 from serial_set_ready is enough.
    if ((f.status & kReplyPending) != 0 || (f.status & 0xFF) == 0) {
        return 2;
    }
    if (length < 0 || length > kFrameBytes) {
        return 3;
    }
    if (length > 0) {
        std::memcpy(f.reply.data(), data, static_cast<std::size_t>(length));
    }
    f.reply_length = static_cast<int16_t>(length);
    f.send_position = 0;
    f.status |= kReplyPending;
    return length;
}

void set_frame_status(int code) {
    SerialFrames& f = state().serial;
    f.frame_status = static_cast<int16_t>(code);
    ++f.frame_status_count;
}

int take_received_frame(uint8_t* buffer, int capacity, uint16_t* errors) {
    SerialFrames& f = state().serial;
    // Never past the frame that arrived, nor past what the caller can take.
    const int unread = std::clamp<int>(f.received_length - f.read_position, 0, kFrameBytes);
    // With 20 bytes received, 12 already read and room for 16, unread is 8 and so is n. A negative
    // capacity gives 0.
    const int n = std::clamp(capacity, 0, unread);
    if (n > 0) {
        std::memcpy(buffer, &f.received[static_cast<std::size_t>(f.read_position)],
                    static_cast<std::size_t>(n));
    }
    f.read_position = static_cast<int16_t>(f.read_position + n);
    // Read before the low status bits are cleared below, so that the caller and the error count
    // still see them.
    const uint16_t bits = f.status & kReceiveErrorBits;
    if (errors != nullptr) {
        *errors = bits;
    }
    if (bits != 0) {
        ++f.receive_errors;
    }
    // The zero length left after the last byte is what lets serial_receive go from state 2 to 3.
    if (f.read_position >= f.received_length) {
        f.received_length = 0;
        f.read_position = 0;
    }
    f.status &= static_cast<uint16_t>(~0x7Fu);
    return n;
}

bool check_frame_address(const uint8_t* frame, int length, int* first) {
    const SerialFrames& f = state().serial;
    if ((f.status & kReceiveErrorBits) != 0 || f.device_mode == 2 || frame == nullptr) {
        return false;
    }
    const int address = device_setting(kSettingAddress);
    if (f.protocol == kProtocolModbus) {
        // Address 0 is the Modbus broadcast, so it is accepted too. first is left alone here, and
        // with serial_receive's initial 0 reading starts at the address byte.
        return length > 7 && (frame[0] == 0 || frame[0] == address);
    }
    if (length <= 5 || frame[0] != kEot) {
        return false;
    }
    int at = 0;
    while (at < length && frame[at] == kEot) {
        ++at;
    }
    // The frame carries the address as two ASCII digits, so 37 must arrive as '3' then '7'. An
    // address of 100 or more does not fit and is matched as 00.
    const int shown = address >= 100 ? 0 : address;
    if (at + 2 > length || frame[at] != '0' + shown / 10 || frame[at + 1] != '0' + shown % 10) {
        return false;
    }
    // Reading resumes behind the address digits: with one leading EOT that is byte 3.
    if (first != nullptr) {
        *first = at + 2;
    }
    return true;
}

// Must run while received_length still describes the frame. Records are zeroed first, so a short
// frame leaves zeros where its data ends. reply_data needs room for as many records as are
// received.
void swap_interface_records(uint8_t* reply_data) {
    SerialFrames& f = state().serial;
    for (std::size_t r = 0; r < f.received_records.size(); ++r) {
        auto& record = f.received_records[r];
        record.fill(0);
        const int from = kRequestDataAt + static_cast<int>(r) * kInterfaceRecordBytes;
        const int n = std::clamp<int>(f.received_length - from, 0, kInterfaceRecordBytes);
        if (n > 0) {
            std::memcpy(record.data(), &f.received[static_cast<std::size_t>(from)],
                        static_cast<std::size_t>(n));
        }
        std::memcpy(reply_data + r * kInterfaceRecordBytes, f.sent_records[r].data(), kInterfaceRecordBytes);
    }
}

int serial_engineering_request() {
    SerialFrames& f = state().serial;
    if ((f.status & kReceiveErrorBits) != 0) {
        f.received_length = 0;
        f.read_position = 0;
        return 0;
    }
    uint16_t words[3] = {};
    // The comma expression copies the words only once six bytes are known to be there. They are
    // compared in the host's byte order.
    if (f.received_length < 6 || (std::memcpy(words, f.received.data(), sizeof words),
                                  !std::equal(std::begin(words), std::end(words), f.request_words.begin()))) {
        ++f.foreign_frames;
        f.receive_state = 0;
        return 0;
    }
    // The reply's data: the frame from byte 10 on, as far as it reaches (never past what
    // arrived), with the records to send laid over its start.
    std::array<uint8_t, kRequestReplyBytes> reply{};
    // The last reply byte is kept free for the frame status.
    const int n = std::clamp<int>(f.received_length - kRequestDataAt, 0, kRequestReplyBytes - 1);
    if (n > 0) {
        std::memcpy(reply.data(), &f.received[kRequestDataAt], static_cast<std::size_t>(n));
    }
    swap_interface_records(reply.data());
    reply[kRequestReplyBytes - 1] = static_cast<uint8_t>(f.frame_status);
    // The request is used up even when queue_reply_frame then refuses the reply; the result is 0
    // in that case.
    f.received_length = 0;
    f.read_position = 0;
    return queue_reply_frame(reply.data(), kRequestReplyBytes) == kRequestReplyBytes ? 1 : 0;
}

// Makes at most one step per call and returns the new state: 0 waits for a frame, 1 checks its
// address, 2 waits until it has been read, and 3 waits until no reply is pending.
int serial_receive() {
    SerialFrames& f = state().serial;
    switch (f.receive_state) {
    case 0:
        if (f.received_length > 0) {
            f.receive_state = 1;
        }
        break;
    case 1: {
        int first = 0;
        if (check_frame_address(f.received.data(), f.received_length, &first)) {
            f.read_position = static_cast<int16_t>(first);
            ++f.frames_for_device;
            f.receive_state = 2;
            break;
        }
        // The address check also refuses frames with receive errors, so the bits are counted and
        // cleared here before the frame is dropped.
        if ((f.status & kReceiveErrorBits) != 0) {
            ++f.receive_errors;
            f.status &= static_cast<uint16_t>(~kReceiveErrorBits);
        }
        ++f.foreign_frames;
        f.received_length = 0;
        f.read_position = 0;
        f.receive_state = 0;
        break;
    }
    case 2:
        if (f.received_length == 0) {
            f.receive_state = 3;
        }
        break;
    default:
        // If no reply was queued, this holds at once and the next frame can be taken.
        if ((f.status & kReplyPending) == 0) {
            f.receive_state = 0;
        }
        break;
    }
    return f.receive_state;
}

// Steps the receiver only under Modbus; with another protocol it just reports the current state.
int serial_receive_protocol3() {
    SerialFrames& f = state().serial;
    return f.protocol == kProtocolModbus ? serial_receive() : f.receive_state;
}

void serial_reset_protocol3() {
    SerialFrames& f = state().serial;
    f.receive_state = 0;
    f.frames_for_device = 0;
    f.received_length = 0;
    f.read_position = 0;
}

void serial_set_ready() {
    SerialFrames& f = state().serial;
    // Bit 7: reading a frame clears only the low seven bits, so the interface stays enabled.
    f.status |= 0x80u;
    f.device_mode = 0;
    f.receive_state = 0;
}

void serial_set_state_2() {
    SerialFrames& f = state().serial;
    // In mode 2 check_frame_address refuses any frame, until serial_set_ready sets the mode back
    // to 0.
    f.device_mode = 2;
    f.receive_state = 0;
}

void clear_serial_buffers() {
    SerialFrames& f = state().serial;
    f.received_length = 0;
    f.read_position = 0;
    f.reply_length = 0;
    f.send_position = 0;
    // A reply still pending is dropped, so queue_reply_frame is not blocked by it.
    f.status &= static_cast<uint16_t>(~kReplyPending);
    for (auto* records : {&f.received_records, &f.sent_records}) {
        for (auto& r : *records) {
            r.fill(0);
        }
    }
}

void select_serial_protocol() {
    SerialFrames& f = state().serial;
    f.receive_state = 0;
    f.frames_for_device = 0;
    f.frame_status_count = 0;
    const char hw = hardware_character();
    if (hw == '3') {
        f.protocol = kProtocolProfibus;
        set_device_setting(kSettingBaud, 0);
        // Profibus station addresses end at 126.
        if (device_setting(kSettingAddress) > 126) {
            set_device_setting(kSettingAddress, 1);
        }
        clear_serial_buffers();
        return;
    }
    if (hw == '4') {
        f.protocol = kProtocolProfinet;
        set_device_setting(kSettingBaud, 0);
        set_device_setting(kSettingAddress, 1);
        serial_reset_protocol3();
        return;
    }
    const int baud = device_setting(kSettingBaud);
    // The baud settings 1, 2 and 4 give 11, 12 and 14; any other value falls back to 13.
    f.line_speed = static_cast<int16_t>(baud == 1 ? 11 : baud == 2 ? 12 : baud == 4 ? 14 : 13);
    if (device_setting(kSettingProtocol) != kProtocolModbus) {
        f.protocol = kProtocolIso1745;
        // This protocol sends the address as two digits, so 99 is the highest usable one.
        if (device_setting(kSettingAddress) >= 100) {
            set_device_setting(kSettingAddress, 1);
        }
    } else {
        f.protocol = kProtocolModbus;
        // Address 0 is the Modbus broadcast and cannot name a single device.
        if (device_setting(kSettingAddress) == 0) {
            set_device_setting(kSettingAddress, 1);
        }
    }
}

// Assembling the bits by shifts makes the result independent of the host's byte order: bytes 3F 80
// 00 00 give 1.0. The memcpy calls avoid any alignment demand on bytes.
void float_from_be_bytes(float* out, const uint8_t* bytes) {
    uint8_t b[4];
    std::memcpy(b, bytes, 4);
    const uint32_t bits = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    std::memcpy(out, &bits, sizeof bits);
}

const SerialFrames& serial_frames() {
    return state().serial;
}

} // namespace zm::blockserver
