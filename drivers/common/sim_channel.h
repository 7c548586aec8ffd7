#pragma once
// The channel between the line driver and the device simulator: per request a request
// event and text area ("Event::SimComRequest.<ch>", "Share::SimComRequest.<ch>") and per
// answer a response event and text area ("Event::SimComResponse.<ch>", ...), where <ch>
// is "Adr05" (a device address) or "Com09" (a simulated port). The events are robust
// process-shared mutexes and condition variables in per-user shared memory (0600); the
// texts are the telegram bytes written two characters per byte.
//
// Each request is numbered; the simulator's answer carries the number of the request it
// answers, and a driver takes only the answer to the request it posted last.
//
// The simulator creates the objects, marks them with its process and holds a lock on each
// for its life (a lock holds across PID namespaces, where its process number means another
// process or none); objects whose lock is free were left by a simulator that died and count
// as missing, so a crash reads as "no simulator" (-6), never as a hang. A driver keeps the
// objects of a channel mapped from its first request until its line closes; every exchange
// checks that their simulator still serves them and maps the channel again when another one
// took its place.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zm::sim {

inline constexpr std::size_t share_size = 2048; // room for 1023 bytes as text

// Each byte as two characters 48 + high half and 48 + low half, then a zero; a leading
// '#' when bit 15 of `length` is set (the length is then its low 15 bits).
std::string encode_sim_text(const std::uint8_t* bytes, int length);
// Back to bytes, at most `room` of them; a leading '#' sets bit 15 of the result. An odd
// last character is dropped. Returns -1 when the text holds more than `room` bytes.
int decode_sim_text(const char* text, std::size_t text_room, std::uint8_t* out, int room);

std::string channel_for_address(int address); // "Adr05"
std::string channel_for_slave(int slave);      // "Adr05", "Adr117": a Modbus slave address 0..255
std::string channel_for_port(int port);        // "Com09"

// ---- the driver's side ------------------------------------------------------------
// Posts a request (bit 15 of `length`: a Modbus frame, sent with a leading '#'): 0, or -6
// when no living simulator serves the channel. A `repeat` (a retry of the request posted
// last) keeps its number, so an answer to an earlier try that comes late is taken as well.
int post_request(const std::string& channel, const std::uint8_t* bytes, int length, bool repeat = false);
// Waits up to wait_ms for the answer: 1 and the bytes, or 0. An answer longer than
// `room` is cut at `room` bytes and reported as such by *length = room + 1.
int poll_answer(const std::string& channel, std::uint8_t* answer, int room, int* length, int wait_ms);
// Lets go of the channels this process holds (its last simulated line closed).
void let_channels_go();
// How many requests (a retry not counted again) the channel carried since its simulator
// made it; none when no living simulator serves it. For the benchmarks and tests that
// count exchanges.
std::optional<std::uint32_t> requests_posted(const std::string& channel);

// Removes the channel objects of this user (in any namespace) whose simulator is dead: a
// simulator killed cannot remove its own. A living simulator's objects, in whatever PID
// namespace it runs, and ones still being made, stay. Returns the number removed. Run by every
// simulator and driver process at its start.
int sweep_dead_channels();

// ---- the simulator's side ---------------------------------------------------------
class ChannelServer {
public:
    // Creates the four objects of the channel; fails when a living process serves it.
    static std::unique_ptr<ChannelServer> create(const std::string& channel, std::string* error = nullptr);
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    // Waits up to timeout_ms for a request; true and its bytes when one came. A request
    // sent with a leading '#' is a Modbus RTU frame (*binary), any other an ISO 1745 frame.
    bool wait_request(std::vector<std::uint8_t>* request, int timeout_ms, bool* binary = nullptr);
    // Bit 15 of `length` answers with a leading '#'.
    void answer(const std::uint8_t* bytes, int length);
    const std::string& channel() const { return channel_; }

private:
    struct Objects;
    ChannelServer(std::string channel, std::unique_ptr<Objects> objects);
    std::string channel_;
    std::unique_ptr<Objects> objects_;
    std::uint32_t answering_ = 0; // the number of the request taken last
};

} // namespace zm::sim
