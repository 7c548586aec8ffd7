#pragma once
// The device's serial interface as blocks and the device block see it: the received and the
// reply frame, the frame status, the address check of the two serial protocols and the
// protocol selection after a settings change. The line itself lies outside the block server.
#include <array>
#include <cstdint>

namespace zm::blockserver {

inline constexpr int kFrameBytes = 256;
inline constexpr uint16_t kReplyPending = 0x0100;
inline constexpr uint16_t kReceiveErrorBits = 0x001A; // bits 1, 3 and 4

inline constexpr int kInterfaceRecordBytes = 26;
inline constexpr int kRequestDataAt = 10;     // the request's data starts at this frame byte
inline constexpr int kRequestReplyBytes = 57; // 56 data bytes and a status byte

inline constexpr int kProtocolIso1745 = 0;
inline constexpr int kProtocolProfibus = 1;
inline constexpr int kProtocolModbus = 3;
inline constexpr int kProtocolProfinet = 4;

struct SerialFrames {
    // Bit 8: a reply is pending; low byte 0: the interface is not enabled; bits 1, 3, 4:
    // receive errors.
    uint16_t status = 0;
    std::array<uint8_t, kFrameBytes> received{};
    int16_t received_length = 0;
    int16_t read_position = 0;
    std::array<uint8_t, kFrameBytes> reply{};
    int16_t reply_length = 0;
    int16_t send_position = 0;
    int16_t frame_status = 0;
    uint16_t frame_status_count = 0;
    uint16_t receive_errors = 0;
    int16_t protocol = kProtocolIso1745; // the protocol in use
    int16_t line_speed = 13;
    int16_t receive_state = 0; // 0 idle, 1 and 2 receiving, 3 done
    uint16_t frames_for_device = 0;
    int16_t device_mode = 0; // 2: every frame is foreign
    // The engineering request: the three words a request frame starts with, and the two
    // pairs of 26-byte interface records it exchanges (received, to send).
    std::array<uint16_t, 3> request_words{};
    std::array<std::array<uint8_t, kInterfaceRecordBytes>, 2> received_records{};
    std::array<std::array<uint8_t, kInterfaceRecordBytes>, 2> sent_records{};
    uint16_t foreign_frames = 0;
};

// The line's side: a frame arrived (cut to 256 bytes), with its receive error bits.
void serial_frame_received(const uint8_t* bytes, int length, uint16_t error_bits);

// The line sent the pending reply.
void serial_reply_sent();

// Reply: 2 when a reply is still pending or the interface is not enabled, 3 when the length
// is negative or above 256; else the bytes are copied, the reply is pending and the result
// is the copied count.
int queue_reply_frame(const uint8_t* data, int length);
void set_frame_status(int code);
// Copies at most `capacity` unread received bytes into buffer and answers how many; the
// receive error bits of the status go to *errors (counted when set). The buffer empties once
// it has been read to its end; the low seven status bits are cleared.
int take_received_frame(uint8_t* buffer, int capacity, uint16_t* errors);

// The frame is addressed to the device: under ISO 1745 it is longer than 5 bytes, starts
// with EOT and carries the address as two digits after the leading EOTs ("00" for 100 and
// above), and the leading part is dropped from *length/*first; under Modbus it is longer than
// 7 bytes and starts with 0 or the address.
bool check_frame_address(const uint8_t* frame, int length, int* first);

// A received frame that starts with the request words: the interface records are exchanged
// and the 57-byte reply is queued (56 bytes from frame byte 10 on, missing bytes as 0, then
// the frame status). 1 when answered; 0 for any other frame, which is counted and resets the
// receive state; a receive error empties the buffer.
int serial_engineering_request();
// Received records from the request's data (two of 26 bytes from frame byte 10 on, as far as
// the frame reaches); the records to send go into the reply's data.
void swap_interface_records(uint8_t* reply_data);

// One receive step: 0 idle; 1 a frame arrived; 2 a frame addressed to the device waits for
// its reader (counted; under ISO 1745 the reader starts behind the address); 3 it was read,
// until the reply has gone out. A foreign frame is dropped, counted, and the steps start over.
// The result is the new state.
int serial_receive();
// The same steps while Modbus is the protocol in use (else nothing happens and the state is
// answered), and their reset.
int serial_receive_protocol3();
void serial_reset_protocol3();
// The interface is enabled and checks addresses again; state 2 makes every frame foreign.
void serial_set_ready();
void serial_set_state_2();

// After a protocol, baud or address change: resets the receive state and brings protocol,
// baud setting and address in line with the interface hardware.
void select_serial_protocol();
void clear_serial_buffers();

// The four bytes, most significant first, are the bits of the float; out and bytes may be
// the same place.
void float_from_be_bytes(float* out, const uint8_t* bytes);

const SerialFrames& serial_frames();

} // namespace zm::blockserver
