#include "drivers/line/comm_log.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <sys/time.h>

#include "drivers/common/password_mask.h"
#include "drivers/line/codes.h"
#include "platform/os/numbers.h"
#include "platform/os/output_file.h"
#include "platform/os/path_mapper.h"
#include "platform/os/text_file.h"

namespace zm::line {

namespace {

// Read without waiting, and only from a plain file: a log is one.
std::string first_line(const std::string& path, std::size_t limit, bool* exists) {
    const std::optional<std::string> head =
        path.empty() ? std::nullopt : platform::read_file_head(path, limit + 2);
    *exists = head.has_value();
    std::string line = head ? head->substr(0, head->find('\n')) : std::string();
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() > limit) line.resize(limit);
    return line;
}

std::string map_path(const std::string& windows_path) {
    const auto mapped = platform::map_windows_path(windows_path);
    return mapped ? mapped->string() : std::string();
}

// Milliseconds shown as seconds with three decimals, whatever the process locale.
std::string seconds(double ms) { return platform::format_fixed(ms / 1000.0, 3); }

std::string time_stamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return buffer;
}

// The steps both logs open by: the default file must exist; a first line "F=name" sends the
// log to that file (a "%ld" in the name numbered by the processes, the file made), which
// must exist too, else the default stays and the name comes back in `missing`; a first
// line beginning with "A" appends, anything else starts the file afresh.
std::FILE* open_log_file(const char* windows_path, long processes, std::string* missing) {
    std::string path = map_path(windows_path);
    bool exists = false;
    std::string line = first_line(path, 254, &exists);
    if (path.empty() || !exists) return nullptr;
    if (line.size() >= 2 && (line[0] == 'F' || line[0] == 'f') && line[1] == '=') {
        // The name is data, never a format: only "%ld" is filled in, as text.
        std::string target = line.substr(2);
        const bool numbered = target.find("%ld") != std::string::npos;
        if (numbered) target.replace(target.find("%ld"), 3, std::to_string(processes));
        const std::string mapped = map_path(target);
        if (numbered && !mapped.empty()) {
            if (std::FILE* made = platform::fopen_output_file(mapped, true, true))
                std::fclose(made);
        }
        bool target_exists = false;
        const std::string target_line = mapped.empty() ? std::string() : first_line(mapped, 9, &target_exists);
        if (target_exists) {
            path = mapped;
            line = target_line;
        } else {
            *missing = target;
        }
    }
    const bool append = !line.empty() && (line[0] == 'A' || line[0] == 'a');
    // Written in place as a printout to a file is: never a FIFO or a device, another user's
    // file or link in a folder open to all, and never made here.
    return platform::fopen_output_file(path, append, false);
}

} // namespace

std::string comm_log_path() { return map_path("C:\\QXS-DEBUG\\ZlkDebug.Log"); }
std::string fieldbus_log_path() { return map_path("C:\\QXS-DEBUG\\PbDebug.Log"); }

void CommLog::open(long processes, const char* version) {
    if (file_ != nullptr) return;
    std::string missing;
    file_ = open_log_file("C:\\QXS-DEBUG\\ZlkDebug.Log", processes, &missing);
    if (file_ == nullptr) return;
    std::fprintf(file_, "\n*** vexo_open() *** %s\n", version);
    if (!missing.empty()) std::fprintf(file_, "*** File %s not found\n", missing.c_str());
    std::fflush(file_);
}

void CommLog::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

std::string render_telegram(const std::uint8_t* data, int length) {
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length > 0 ? length : 0));
    drivers::hide_passwords(data, bytes.size(), true, [&bytes](std::size_t i) { bytes[i] = '*'; });
    std::string out;
    for (unsigned char b : bytes) {
        switch (b) {
        case STX: out += "(STX)"; break;
        case ETX: out += "(ETX)"; break;
        case EOT: out += "(EOT)"; break;
        case ENQ: out += "(ENQ)"; break;
        case ACK: out += "(ACK)"; break;
        case NAK: out += "(NAK)"; break;
        default:
            if (b >= 32 && b <= 127) {
                out += static_cast<char>(b);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "(0x%02X)", b);
                out += hex;
            }
        }
    }
    return out;
}

void CommLog::write(char kind, const std::uint8_t* data, int length, int line_number, int handle) {
    if (file_ == nullptr) return;
    write_text(kind, render_telegram(data, length), line_number, handle);
}

void CommLog::write_text(char kind, const std::string& text, int line_number, int handle) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%c|%s|%s | (COM: %d ; Hdl: %d)\n", kind, time_stamp().c_str(), text.c_str(),
                 line_number + 1, handle);
    std::fflush(file_);
}


void FieldbusLog::open(long processes, const char* version) {
    if (file_ != nullptr) return;
    std::string missing;
    file_ = open_log_file("C:\\QXS-DEBUG\\PbDebug.Log", processes, &missing);
    if (file_ == nullptr) return;
    std::fprintf(file_, "\n%s | *** vexo_open() *** %s\n", time_stamp().c_str(), version);
    std::fflush(file_);
}

void FieldbusLog::close(int line_number) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s | *** vexo_close() *** | (COM: %d )\n\n", time_stamp().c_str(), line_number + 1);
    std::fclose(file_);
    file_ = nullptr;
}

void FieldbusLog::error(const std::string& text, double ms, int line_number) {
    if (file_ == nullptr) return;
    const std::string t = time_stamp();
    std::fprintf(file_, "%s|E:%s   \n", t.c_str(), text.c_str());
    std::fprintf(file_, "               (COM: %d ) | tges=%s   \n\n", line_number + 1, seconds(ms).c_str());
    std::fflush(file_);
}

void FieldbusLog::write(char kind, const std::string& text, double ms, int line_number) {
    if (file_ == nullptr) return;
    const std::string t = time_stamp();
    const char* x = text.c_str();
    const int com = line_number + 1;
    // The kinds s and r show the byte their text names in hexadecimal, when printable.
    auto named_byte = [&text] {
        const unsigned long v = text.size() >= 2 ? std::strtoul(text.substr(0, 2).c_str(), nullptr, 16) : 0;
        return v >= 32 && v < 127 ? static_cast<char>(v) : ' ';
    };
    switch (kind) {
    case 'T':
        std::fprintf(file_, "%s | (COM: %d )|tout:%s   \n\n", t.c_str(), com, seconds(ms).c_str());
        std::fprintf(file_, "%s|m:%s | (COM: %d )\n", t.c_str(), x, com);
        break;
    case 'S': std::fprintf(file_, "%s|S:%s | (COM: %d )\n", t.c_str(), x, com); break;
    case 's': std::fprintf(file_, "%s|>:%s %c | (COM: %d )\n", t.c_str(), x, named_byte(), com); break;
    case 'R': std::fprintf(file_, "%s|R:%s | (COM: %d )  t=%s\n\n", t.c_str(), x, com, seconds(ms).c_str()); break;
    case 'X': std::fprintf(file_, "%s|X:%s | (COM: %d )  t=%s\n\n", t.c_str(), x, com, seconds(ms).c_str()); break;
    case 'r':
        std::fprintf(file_, "%s|r:%s %c | (COM: %d ) t=%s\n", t.c_str(), x, named_byte(), com, seconds(ms).c_str());
        break;
    case 'm': std::fprintf(file_, "%s|M:%s   #### | (COM: %d )\n\n", t.c_str(), x, com); break;
    default: std::fprintf(file_, "%s|m:%s | (COM: %d )\n", t.c_str(), x, com); break;
    }
    std::fflush(file_);
}

} // namespace zm::line
