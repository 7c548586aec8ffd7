#pragma once
// The Modbus debug log "C:\QXS-DEBUG\ModBusDebug.Log" (through the path mapper). Written
// only when the file already exists, so a technician switches it on by creating it; its
// first line may say "A..." (append) or "F=<path>" (log into another existing file).
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace zm::fieldbus {

class ModbusLog {
public:
    // Command 2: opens the log when its file exists; nothing while it is open.
    void open(const char* version);
    // Command -2.
    void close();
    bool is_open() const { return file_ != nullptr; }
    // Command 1: one entry of the given kind (see the kinds in mbus_log.cpp).
    void entry(char kind, const char* text, const std::uint8_t* data, int count, double elapsed_ms,
               int line_number, int handle);
    // Command 0: the end line with the total time.
    void end_line(const char* text, double elapsed_ms);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// Where the log lives: the mapped "C:\QXS-DEBUG\ModBusDebug.Log".
std::string modbus_log_path();

} // namespace zm::fieldbus
