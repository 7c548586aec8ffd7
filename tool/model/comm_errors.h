#pragma once
// Texts for the result codes of the line driver, the Modbus driver, the port wrapper, the
// Modbus bridge and the device transfers.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zm::model {

struct Model;

// Results the Modbus bridge gives itself. They lie apart from every driver's codes, so a
// telegram the bridge cannot carry is never taken for a missing driver or a busy line.
inline constexpr std::int16_t kBridgeWriteUnmapped = -4001;
inline constexpr std::int16_t kBridgeNoValue = -4002;
inline constexpr std::int16_t kBridgeBusy = -4003;
inline constexpr std::int16_t kBridgeBadTelegram = -4004;
inline constexpr std::int16_t kBridgeNoPort = -4005;
inline constexpr std::int16_t kBridgeReadUnmapped = -4006;
inline constexpr std::int16_t kBridgeRecordTooLong = -4007;
// An answer the port wrapper refused: it came, but does not fit what was asked (its byte
// count).
inline constexpr std::int16_t kBridgeBadAnswer = -4008;

// The line driver's open of an Ethernet connection that another program holds.
inline constexpr std::int16_t kEthernetHeldElsewhere = 10048;
// The drivers' open when /dev/shm has no room for their tables: the system's code for a full
// disk.
inline constexpr std::int16_t kSharedMemoryFull = 112;
// The port failed on its way to the device (EIO).
inline constexpr std::int16_t kPortFailed = 31;
// The open of a serial port refused (the system's "access denied"): another program holds
// the port, since each opens it for itself alone, or the user may not open its device.
inline constexpr std::int16_t kPortRefused = 5;

// The open of a serial port whose device is no serial port (the system's "invalid function").
inline constexpr std::int16_t kPortNotSerial = 1;

// The device answered and refused the telegram (a NAK, a Modbus exception): it did not take it.
// A gateway's exceptions 10 and 11 say that the device's answer did not come: it may have
// taken the telegram.
bool refused_by_device(int code, bool modbus);

// What the texts name about the link and the last transfer. The online layer fills
// the telegram and status texts; the link fields come from the link settings.
struct CommErrorContext {
    int line = 0; // 0..7 the serial ports COM 1..8
    int baud = 9600;
    int address = 1;
    std::string ip; // the device's IP address on the Ethernet line
    bool adapter = false;
    // The codes come from the Modbus driver and the bridge, not from the line driver.
    bool modbus = false;
    std::string last_telegram;
    std::string status_text[2];
};

// The link fields of the model's link settings; no telegram, no adapter.
CommErrorContext comm_context(const Model& m);

// The text for a driver or transfer result code in the language, cut to a buffer of
// `size` bytes (so at most size - 1 characters).
std::string format_comm_error(int language, int code, const CommErrorContext& link, std::size_t size = 1024);

// Copies the telegram, breaking the line behind a comma once more than 60 characters
// stand on it.
std::string wrap_trace_line(const std::string& telegram);

} // namespace zm::model
