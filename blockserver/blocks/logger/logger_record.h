#pragma once
// What the data logger blocks hand to the device's file writer: each block keeps a record in
// its state (the chain link, counters, flags, the command word, its format and column
// descriptions and the prepared buffers), and the writer follows the chain from LOGGER.
// Links are block numbers and the buffers are texts (CSV) or bytes (LBI) at fixed places of
// each type's state, so the writer reads the same records the blocks fill.
#include <cstdint>

#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks::logger {

inline constexpr int kLoggerType = 150;
inline constexpr int kAlogexType = 151;
inline constexpr int kDlogexType = 152;
inline constexpr int kLoggerBlock = 89;

// The record head, the same for all three types (state word offsets).
inline constexpr int kNext = 0;           // block number of the next extension, 0 at the end
inline constexpr int kSampleCount = 1;    // i32, kept by the writer
inline constexpr int kNewFile = 3;        // i32: 1 = a new file name is ready
inline constexpr int kRecordReady = 5;    // i32: 1 = a record is ready
inline constexpr int kCommand = 7;        // i32: 3 close, 1 flush; the writer sets 0 when done
inline constexpr int kIntervalMs = 9;     // i32
inline constexpr int kAnalogColumns = 11; // count
inline constexpr int kDigitalColumns = 12;
inline constexpr int kFormatFlags = 13; // two bytes
inline constexpr int kFormatWordA = 14; // i32
inline constexpr int kFormatWordB = 16; // i32
inline constexpr int kAnalogEnabled = 18;  // bit n-1: analog column n is wired
inline constexpr int kDigitalEnabled = 19; // bit n-1: digital column n is wired
inline constexpr int kScales = 20;         // per analog column: f32 minimum, f32 maximum
inline constexpr int kHeadWords = 36;

inline constexpr int kCommandFlush = 1;
inline constexpr int kCommandClose = 3;

// CSV fields: ";" and a value of at most 15 characters (a fixed form that would be longer is
// written with an exponent); a digital field ";%d" of an i16 takes at most 7.
inline constexpr int kAnalogField = 16;
inline constexpr int kDigitalField = 7;
inline constexpr int kDateTimeText = 19; // "dd.mm.yyyy hh:mm:ss"

// Buffers, as bytes with a terminating zero in CSV form.
inline constexpr int kLoggerStartTime = kHeadWords; // u32
inline constexpr int kLoggerFileName = kLoggerStartTime + 2;
inline constexpr int kFileNameBytes = 40;
inline constexpr int kLoggerAnalogBuffer = kLoggerFileName + kFileNameBytes / 2;
inline constexpr int kLoggerAnalogBytes = kDateTimeText + 4 * kAnalogField + 1;
inline constexpr int kLoggerDigitalBuffer = kLoggerAnalogBuffer + (kLoggerAnalogBytes + 1) / 2;
inline constexpr int kLoggerDigitalBytes = 6 * kDigitalField + 1;
inline constexpr int kLoggerState = kLoggerDigitalBuffer + (kLoggerDigitalBytes + 1) / 2;

inline constexpr int kExtensionBuffer = kHeadWords;
inline constexpr int kAlogexBytes = 4 * kAnalogField + 1;
inline constexpr int kDlogexBytes = 8 * kDigitalField + 1;

// LBI form: LOGGER analog buffer u32 seconds and four f32, digital buffer one byte; ALOGEX
// four f32; DLOGEX one byte.
inline constexpr int kLoggerLbiAnalogBytes = 20;
inline constexpr int kAlogexLbiBytes = 16;

// Device words of the logger: the file type of the running LOGGER (0 LBI, 1 CSV) and the
// writer's card-ready word.
struct LoggerWords {
    int16_t file_type = 0;
    int16_t card_ready = 0;
};
LoggerWords& logger_words();

// The device has the data logger (option code digit of dll_set_hardware2's c).
bool logger_option();

// A block's record by number; the type says which buffers it has (0: no logger block).
int logger_type_of(int block);
inline const char* buffer_text(const StateWords& s, int w) { return reinterpret_cast<const char*>(s.at(w)); }

// Text field n (1-based) of a block: 16 bytes, blank-padded.
const char* text_field(int block, int n);

} // namespace zm::blocks::logger
