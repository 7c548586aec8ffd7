// LOGGER: when a log file starts, how it is named, and when a record is due; four analog and
// six digital columns.
#include "blockserver/blocks/logger/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "blockserver/blocks/logger/common.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace logger;

namespace {
constexpr int kLogDat = 5;
constexpr int kTrigger = 1, kPause = 2, kNewFileInput = 3, kFirstDigital = 4;
constexpr int kSamples = 1;
constexpr int kRun = 1, kSdError = 2;
constexpr int kScanT = 9;
constexpr int kBaseNameText = 12;
constexpr int kModeRequest = 2;
constexpr int kModeHour = 1;

// Working state behind the record's buffers.
constexpr int kTick = kLoggerState;             // i32, -1: start a file now
constexpr int kFilePeriod = kLoggerState + 2;   // i32 ticks
constexpr int kSampleTicks = kLoggerState + 4;  // i32 ticks
// Flush period in ticks, one word.
constexpr int kFlushTicks = kLoggerState + 6;
// Non-zero from the request to close the old file until the new one is named.
constexpr int kChangePending = kLoggerState + 7;
// A record is wanted but not yet built; it stays set while the clock shows the second of the last
// record.
constexpr int kDue = kLoggerState + 8;
constexpr int kLastSecond = kLoggerState + 9;   // u32
constexpr int kPrevTrigger = kLoggerState + 11;
constexpr int kPrevNewFile = kLoggerState + 12;
constexpr int kBaseName = kLoggerState + 13;    // 16 bytes
constexpr int kBaseNameBytes = 16;
constexpr int kStateWords = kBaseName + kBaseNameBytes / 2;
static_assert(kStateWords <= 240, "LOGGER keeps 240 reserved words");

// Ten ticks make a second: 24 * 3600 * 10. The cycle adds one tick a call, so these periods hold
// for a cycle of 100 ms.
constexpr int32_t kTicksPerDay = 864000;
constexpr int32_t kTicksPerHour = 36000;
constexpr int32_t kTicksOf72Hours = 2592000;
// One minute in ticks.
constexpr int16_t kFlushPeriod = 600;
constexpr float kNoLogger = -31000.0f;

char* bytes_at(const StateWords& s, int w, int bytes) {
    return reinterpret_cast<char*>(s.at(w, (bytes + 1) / 2));
}

// A year field of 0 names 2010, as the device's clock does before it was ever set.
unsigned shown_year(int year) { return year == 0 ? 2010u : static_cast<unsigned>(year) % 10000u; }
// Clock fields as at most two digits.
unsigned two(int16_t field) { return static_cast<unsigned>(static_cast<uint16_t>(field)) % 100u; }

void name_file(const StateWords& s) {
    const blockserver::ClockFields& c = blockserver::device_clock().running;
    // One byte more than the stored name, which has no terminator when it fills its 16 bytes.
    char base[kBaseNameBytes + 1] = {};
    std::memcpy(base, bytes_at(s, kBaseName, kBaseNameBytes), kBaseNameBytes);
    char* name = bytes_at(s, kLoggerFileName, kFileNameBytes);
    // The stamp adds 21 characters, so the name is at most 37 long before snprintf cuts it to the
    // buffer.
    std::snprintf(name, kFileNameBytes, "%s_%04u_%02u_%02u__%02u_%02u_%02u", base, shown_year(c.year), two(c.month),
                  two(c.day), two(c.hour), two(c.minute), two(c.second));
}

void build_record(const Unit& u, const StateWords& s, uint32_t now) {
    if (logger_words().file_type != 0) {
        const blockserver::ClockFields& c = blockserver::device_clock().running;
        char* at = bytes_at(s, kLoggerAnalogBuffer, kLoggerAnalogBytes);
        // The helpers bound each number, so the stamp is 19 characters long and the first analog
        // field follows directly on its terminator.
        at += std::snprintf(at, kDateTimeText + 1, "%02u.%02u.%04u %02u:%02u:%02u", two(c.day), two(c.month),
                            shown_year(c.year), two(c.hour), two(c.minute), two(c.second));
        analog_fields(u, s, 4, at);
        digital_fields(u, s, kFirstDigital, 6, bytes_at(s, kLoggerDigitalBuffer, kLoggerDigitalBytes));
        return;
    }
    // The binary form takes two words for the time, then eight for the four floats.
    s.set_u32(kLoggerAnalogBuffer, now);
    analog_values(u, s, kLoggerAnalogBuffer + 2, 4);
    s.set_word(kLoggerDigitalBuffer, digital_byte(u, s, kFirstDigital, 6));
}

void change_file(const StateWords& s) {
    // Works over several cycles: the first call asks for the close, later calls wait until the
    // command word is back at 0, and then the new file is set up. Naming it earlier would change
    // the name while the close is still outstanding.
    if (s.word(kChangePending) == 0) {
        s.set_word(kChangePending, 1);
        s.set_i32(kCommand, kCommandClose);
    } else if (s.i32(kCommand) == 0) {
        s.set_word(kChangePending, 0);
        s.set_u32(kLoggerStartTime, blockserver::clock_seconds());
        name_file(s);
        // The start time and name are already in place when this flag goes up.
        s.set_i32(kNewFile, 1);
        s.set_i32(kTick, 0);
    }
}

void log(const Unit& u, const StateWords& s, int32_t tick) {
    const int16_t trigger = u.din(kTrigger);
    const bool edge = din_wired(u, kTrigger) && trigger != 0 && s.word(kPrevTrigger) == 0;
    const bool paused = din_wired(u, kPause) && u.din(kPause) != 0;
    // A trigger edge asks for a record even during a pause, which holds back only the periodic
    // ones.
    if (edge || (tick % s.i32(kSampleTicks) == 0 && !paused)) {
        s.set_word(kDue, 1);
    }
    s.set_word(kPrevTrigger, trigger);
    if (s.word(kDue) != 0) {
        // At most one record a second: a second request waits for the clock to move on.
        const uint32_t now = blockserver::clock_seconds();
        // With a sample period of 1 tick a record is requested ten times a second, yet one is
        // built; the request stays due until the second changes.
        if (now != s.u32(kLastSecond)) {
            build_record(u, s, now);
            s.set_u32(kLastSecond, now);
            s.set_word(kDue, 0);
            s.set_i32(kRecordReady, 1);
        }
        u.set_dout(kRun, 1);
    }
    u.set_aout(kSamples, static_cast<float>(s.i32(kSampleCount)));
    // init stores 600 here and at least 1 as the sample period, which keeps both remainders
    // defined.
    if (tick % s.word(kFlushTicks) == 0) {
        s.set_i32(kCommand, kCommandFlush);
    }
}
} // namespace

// Every init starts over, also a warm one: the file writer is asked to close, then a new file
// is named.
void logger_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    // Comes before the configuration values are read further down.
    u.make_config_live();
    const StateWords s(u.number());
    const float scan = u.fp(kScanT);
    build_head(u, s, kStateWords,
               Format{saturate_trunc<int32_t>(static_cast<double>(scan) * 1000.0), 4, 6, kFirstDigital, 1, -1});
    u.set_aout(kSamples, 0.0f);
    u.set_dout(kRun, 0);
    u.set_dout(kSdError, 0);
    // The base name ends at its first blank.
    const char* text = text_field(u.number(), kBaseNameText);
    // build_head has just zeroed this buffer, so a shorter name ends in zeros; copying before it
    // would lose the name.
    char* base = bytes_at(s, kBaseName, kBaseNameBytes);
    for (int i = 0; i < kBaseNameBytes && text[i] != ' ' && text[i] != '\0'; ++i) {
        base[i] = text[i];
    }
    // A scan time of 2.5 s gives 25 ticks; 0.04 s truncates to 0 and is raised to 1.
    s.set_i32(kSampleTicks, std::max(1, saturate_trunc<int32_t>(static_cast<double>(scan) * 10.0)));
    const int mode = u.sc(1);
    int32_t period = kTicksPerDay;
    if (mode == kModeHour) {
        period = kTicksPerHour;
    } else if (mode == kModeRequest && din_wired(u, kNewFileInput)) {
        // In request mode a file still changes after 72 hours without a request. With the input
        // unwired the period stays one day.
        period = kTicksOf72Hours;
    }
    s.set_i32(kFilePeriod, period);
    s.set_word(kFlushTicks, kFlushPeriod);
    s.set_i32(kTick, -1);
    link_extension(u, s, kLogDat);
    logger_words().file_type = u.sc(2);
}

void logger_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    if (logger_words().card_ready == 0) {
        // Holding the tick at -1 makes the first cycle with a card and the option start a new
        // file.
        s.set_i32(kTick, -1);
        u.set_dout(kSdError, 1);
        u.set_dout(kRun, 0);
        u.set_aout(kSamples, 0.0f);
    } else if (!logger_option()) {
        s.set_i32(kTick, -1);
        u.set_dout(kSdError, 0);
        u.set_dout(kRun, 0);
        u.set_aout(kSamples, kNoLogger);
    } else {
        u.set_dout(kSdError, 0);
        link_extension(u, s, kLogDat);
        if (u.sc(1) == kModeRequest && din_wired(u, kNewFileInput)) {
            const int16_t now = u.din(kNewFileInput);
            if (now != 0 && s.word(kPrevNewFile) == 0) {
                // A rising edge moves the tick to the end of the period, so the test below changes
                // the file in this same cycle.
                s.set_i32(kTick, s.i32(kFilePeriod));
            }
            s.set_word(kPrevNewFile, now);
        }
        const int32_t tick = s.i32(kTick);
        // The pending word is needed here because the tick moves on from -1 while the close is
        // awaited. No records are requested during that time.
        if (tick == -1 || tick == s.i32(kFilePeriod) || s.word(kChangePending) != 0) {
            change_file(s);
        } else {
            log(u, s, tick);
        }
        // Also runs after a file change, which set the tick to 0, so logging begins at tick 1 and
        // a period of 10 gives its first record at tick 10.
        s.set_i32(kTick, s.i32(kTick) + 1);
    }
    apply_pending_parameters(u);
}

uint8_t logger_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

} // namespace zm::blocks
