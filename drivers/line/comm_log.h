#pragma once
// The communication log "C:\QXS-DEBUG\ZlkDebug.Log" (through the path mapper). It is
// written only when its file already exists: creating the empty file switches it on.
#include <cstdint>
#include <cstdio>
#include <string>

namespace zm::line {

class CommLog {
public:
    // Opens the log when its file exists (nothing when already open). `processes` fills a
    // "%ld" in a redirection line; `version` goes into the header.
    void open(long processes, const char* version);
    void close();
    bool is_open() const { return file_ != nullptr; }
    // One line "%c|time|data | (COM: n ; Hdl: h)"; the data bytes are rendered with the
    // control characters spelled out and the password items masked.
    void write(char kind, const std::uint8_t* data, int length, int line_number, int handle);
    void write_text(char kind, const std::string& text, int line_number, int handle);

private:
    std::FILE* file_ = nullptr;
};

// The fieldbus log "C:\QXS-DEBUG\PbDebug.Log": the tester link's and the Profibus
// segments' traffic. Opened, redirected and switched on exactly as the communication log.
class FieldbusLog {
public:
    void open(long processes, const char* version);
    // Writes the close line and closes.
    void close(int line_number);
    bool is_open() const { return file_ != nullptr; }
    // An error entry, with the whole time of the exchange.
    void error(const std::string& text, double ms, int line_number);
    // One line of the kind: T time-out, S and s bytes sent, R answer, X diagnostics, r byte
    // read, m exchange result; the times are given in milliseconds and shown in seconds.
    void write(char kind, const std::string& text, double ms, int line_number);

private:
    std::FILE* file_ = nullptr;
};

// "(STX)", "(ETX)", "(EOT)", "(ENQ)", "(ACK)", "(NAK)", printable bytes as they are,
// others as "(0x%02X)". The values of the password items B2,0,80 and B2,0,81 (and the
// BCC behind them) become '*'.
std::string render_telegram(const std::uint8_t* data, int length);

// Where the logs live: the mapped "C:\QXS-DEBUG\ZlkDebug.Log" and "...\PbDebug.Log".
std::string comm_log_path();
std::string fieldbus_log_path();

} // namespace zm::line
