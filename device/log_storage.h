#pragma once
// A stand-in for the device's memory-card file writer: it follows the data logger's record
// chain from LOGGER, opens the named file in a folder (".csv" or ".lbi" by the file type),
// appends each ready record as one line (CSV: the buffers of the chain joined, CR LF) or one
// binary record (LBI: the buffers of the chain in order), counts the samples, flushes and
// closes on command. Without a folder the card is not ready.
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
