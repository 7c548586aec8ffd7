/*
 * Writes a plain-text trace of Modbus traffic: timestamped lines with a mark for the kind of
 * event, the telegram bytes in hex, and the port and handle. open() decides from the log file's
 * first line whether to append, overwrite or switch to another file, and leaves file_ set only
 * when logging can go on. entry() and end_line() do nothing while file_ is null, so callers need
 * not ask first whether the log is on. open(), close(), entry() and end_line() hold the same
 * mutex, so the pieces of one entry stay together.
 */
#include "drivers/fieldbus/mbus_log.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "drivers/common/password_mask.h"
#include "platform/os/numbers.h"
#include "platform/os/output_file.h"
#include "platform/os/path_mapper.h"
#include "platform/os/text_file.h"

namespace zm::fieldbus {

namespace {

// Gives an empty string when the path has no mapping. read_first_line() refuses that, so an
// unmapped path counts as a file that is not there.
std::string mapped(const std::string& windows_path) {
    const auto p = platform::map_windows_path(windows_path);
    return p ? p->string() : std::string();
}

// The first line as read, with its line end; at most `limit` characters. Read without
// waiting, and only from a plain file: a log is one.
bool read_first_line(const std::string& path, std::size_t limit, std::string* line) {
    if (path.empty()) return false;
    const std::optional<std::string> head = platform::read_file_head(path, limit);
    if (!head)
        return false;
    // With no line feed inside the limit, the whole head counts as the line.
    const std::size_t end = head->find('\n');
    *line = end == std::string::npos ? *head : head->substr(0, end + 1);
    return true;
}

std::string clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// "the rest of the line without its last character": the line end goes, and a CR before
// an LF with it, so a file written on either system names the same path.
std::string without_line_end(std::string line) {
    // The last character goes whatever it is: "C:\A.LOG" with CR LF loses the LF here and the CR
    // below, which leaves the bare path.
    if (!line.empty()) line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Turns the hex text of one byte into the character to show: "41" gives 65, so 'A'; "0D" gives 13,
// outside the printable range 32 to 126, so a blank. Text that is no hex number parses as 0 and
// gives a blank too.
char shown_character(const char* text) {
    if (text == nullptr) return ' ';
    const long value = std::strtol(text, nullptr, 16);
    return value >= 32 && value < 127 ? static_cast<char>(value) : ' ';
}

} // namespace

std::string modbus_log_path() { return mapped("C:\\QXS-DEBUG\\ModBusDebug.Log"); }

void ModbusLog::open(const char* version) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (file_ != nullptr) return;
    std::string path = modbus_log_path();
    std::string line;
    if (!read_first_line(path, 255, &line)) return;
    const std::string first = line;
    std::string missing;
    if (line.size() >= 2 && (line[0] == 'F' || line[0] == 'f') && line[1] == '=') {
        const std::string target_name = without_line_end(line.substr(2));
        const std::string target = mapped(target_name);
        std::string target_line;
        // Nine characters are enough, as only the first one is looked at, for the append mark. An
        // "F=" in the target is not followed, so there is one redirection at most.
        if (read_first_line(target, 9, &target_line)) {
            path = target;
            line = target_line;
        } else {
            missing = target_name;
        }
    }
    // Judged by the first line of the file that gets written, which after a redirection is the
    // target's. Any other start, such as an "F=" whose target is missing, replaces the old
    // content.
    const bool append = !line.empty() && (line[0] == 'A' || line[0] == 'a');
    // Written in place as a printout to a file is: never a FIFO or a device, another user's
    // file or link in a folder open to all, and never made here.
    file_ = platform::fopen_output_file(path, append, false);
    if (file_ == nullptr) return;
    if (!missing.empty()) {
        // The file was just emptied, so its "F=" line is written back first and the next open()
        // tries the same target again. file_ then returns to null, which keeps the log off until
        // that open().
        std::fprintf(file_, "%s\n*** File %s not found\n", without_line_end(first).c_str(), missing.c_str());
        std::fclose(file_);
        file_ = nullptr;
        return;
    }
    // In a replaced file the leading line feed leaves a blank first line, so the next open() finds
    // no mark and replaces the file again.
    std::fprintf(file_, "\n%s | *** mbus_open() *** %s\n", clock_text().c_str(), version);
    std::fflush(file_);
}

void ModbusLog::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

void ModbusLog::entry(char kind, const char* text, const std::uint8_t* data, int count, double elapsed_ms,
                      int line_number, int handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (file_ == nullptr) return;
    const std::string now = clock_text();
    const double t = elapsed_ms / 1000.0;
    const int com = line_number + 1;
    char tail[513];
    const char* head = "|m :";
    // The tail is built first because some kinds put `text` inside it. Those set `text` to null,
    // or it would be printed a second time after the head.
    switch (kind) {
    case 'S': head = "|S :"; std::snprintf(tail, sizeof tail, " | (COM: %d; Hdl: %d)\n", com, handle); break;
    case 'p': head = "|SP:"; std::snprintf(tail, sizeof tail, " | (COM: %d; Hdl: %d)\n", com, handle); break;
    case 'P': head = "|SP1:"; std::snprintf(tail, sizeof tail, "| (COM: %d; Hdl: %d)\n", com, handle); break;
    case 's':
        head = "|> :";
        std::snprintf(tail, sizeof tail, " %c | (COM: %d; Hdl: %d)\n", shown_character(text), com, handle);
        text = nullptr;
        break;
    case 'R': head = "|R :"; platform::snprintf_c(tail, sizeof tail, "   t=%.3f | (COM: %d; Hdl: %d)\n\n", t, com, handle); break;
    case 'q': head = "|RP:"; platform::snprintf_c(tail, sizeof tail, "   t=%.3f | (COM: %d; Hdl: %d)\n", t, com, handle); break;
    case 'Q': head = "|RP1:"; platform::snprintf_c(tail, sizeof tail, "   t=%.3f | (COM: %d; Hdl: %d)\n", t, com, handle); break;
    case 'X': head = "|X :"; platform::snprintf_c(tail, sizeof tail, "   t=%.3f | (COM: %d; Hdl: %d)\n\n", t, com, handle); break;
    case 'r':
        head = "|r :";
        platform::snprintf_c(tail, sizeof tail, " %c  t=%.3f | (COM: %d; Hdl: %d)\n", shown_character(text), t, com, handle);
        text = nullptr;
        break;
    case 'm': head = "|M :"; std::snprintf(tail, sizeof tail, "  #### | (COM: %d; Hdl: %d)\n\n", com, handle); break;
    case 'I':
    case 'U':
        head = kind == 'I' ? "|I :" : "|U :";
        platform::snprintf_c(tail, sizeof tail, "   %s | t=%.3f | (COM: %d; Hdl: %d)\n\n", text != nullptr ? text : "", t,
                      com, handle);
        text = nullptr;
        break;
    default:
        if (kind == 'T') {
            std::fputs(platform::format_c("%s|tout:%.3f    | (COM: %d; Hdl: %d)\n\n", now.c_str(), t, com, handle).c_str(),
                       file_);
        }
        platform::snprintf_c(tail, sizeof tail, "   t=%.3f | (COM: %d; Hdl: %d)\n\n", t, com, handle);
        break;
    }
    // The pieces join up to a line such as "12:00:05|S :01 03  | (COM: 1; Hdl: 0)", where line
    // number 0 shows as COM 1.
    std::fputs(now.c_str(), file_);
    std::fputs(head, file_);
    if (text != nullptr) std::fputs(text, file_);
    if (data != nullptr && count > 0) {
        // A text telegram rides in function 23's data: a password in it is shown as "**".
        std::vector<bool> hidden(static_cast<std::size_t>(count));
        drivers::hide_passwords(data, hidden.size(), false, [&hidden](std::size_t i) { hidden[i] = true; });
        for (int i = 0; i < count; ++i) {
            if (hidden[static_cast<std::size_t>(i)]) {
                std::fputs("** ", file_);
            } else {
                std::fprintf(file_, "%02X ", data[i]);
            }
        }
    }
    std::fprintf(file_, "%s ", tail);
    // Flushed after each entry, so the file is up to date even if the process ends abruptly.
    std::fflush(file_);
}

void ModbusLog::end_line(const char* text, double elapsed_ms) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s|E:%s   \n", clock_text().c_str(), text != nullptr ? text : "");
    std::fputs(platform::format_c("tges=%.3f   \n\n", elapsed_ms / 1000.0).c_str(), file_);
    std::fflush(file_);
}

} // namespace zm::fieldbus
