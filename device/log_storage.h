#pragma once
// A stand-in for the device's memory-card file writer: it follows the data logger's record
// chain from LOGGER, opens the named file in a folder (".csv" or ".lbi" by the file type),
// appends each ready record as one line (CSV: the buffers of the chain joined, CR LF) or one
// binary record (LBI: the buffers of the chain in order), counts the samples, flushes and
// closes on command. Without a folder the card is not ready.
//
// A CSV file (Windows-1252, CR LF) starts with the header "Date Time;X1;...;D6" followed by the
// column names of each extension in chain order, then one line per record:
// "dd.mm.yyyy hh:mm:ss", then ";" and each value with three decimals and a decimal comma
// ("12,500"; a value that would take more than 15 characters is written with an exponent,
// "1,000e+30"; NaN and infinities as the over-range mark "1,500e+37"), ";0" for a column whose
// input is not wired, and ";%d" for digital columns. An LBI file holds the records only: the
// u32 seconds since 1970 and four f32 of LOGGER, its digital byte (bit n-1 = column n), then
// four f32 per ALOGEX and one byte per DLOGEX, in the device's byte order.
#include <cstdio>
#include <filesystem>
#include <string>

namespace zm::device {

class LogStorage {
public:
    LogStorage() = default;
    ~LogStorage();
    LogStorage(const LogStorage&) = delete;
    LogStorage& operator=(const LogStorage&) = delete;
    // A runtime may be moved: the open file goes with it.
    LogStorage(LogStorage&& other) noexcept;
    LogStorage& operator=(LogStorage&& other) noexcept;

    // Empties the logger's device words (no card, LBI) and closes any open file.
    void clear();
    // The card's folder; an empty path takes the card out.
    void set_folder(const std::filesystem::path& folder);
    // One pass of the writer, after the calculations of a tick.
    void service();
    // The file being written (empty when none is open).
    const std::filesystem::path& current_file() const { return current_; }

private:
    void close();
    void open(const std::string& name, bool csv);
    void write_record(bool csv);

    std::filesystem::path folder_;
    std::filesystem::path current_;
    std::FILE* file_ = nullptr;
};

} // namespace zm::device
