#include "device/log_storage.h"

#include <array>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "blockserver/blocks/logger/logger_record.h"
#include "blockserver/core/server_state.h"
#include "platform/os/output_file.h"

namespace zm::device {

using namespace blocks::logger;

namespace {

// The chain from LOGGER: each member once, whatever its links say.
std::vector<int> chain() {
    std::vector<int> members;
    if (logger_type_of(kLoggerBlock) != kLoggerType) {
        return members;
    }
    std::array<bool, blockserver::kMaxBlockNumber + 1> seen{};
    for (int b = kLoggerBlock; b != 0 && !seen[static_cast<std::size_t>(b)] && logger_type_of(b) != 0;
         b = blocks::StateWords(b).word(kNext)) {
        seen[static_cast<std::size_t>(b)] = true;
        members.push_back(b);
    }
    return members;
}

std::string text_at(const blocks::StateWords& s, int w, int bytes) {
    const char* t = buffer_text(s, w);
    return std::string(t, strnlen(t, static_cast<std::size_t>(bytes)));
}

// A column name for the header: the text field without its trailing blanks, quoted where it
// holds the separator or a quote.
std::string column_name(int block, int n) {
    std::string name(text_field(block, n), 16);
    name.erase(name.find_last_not_of(" \0", std::string::npos, 2) + 1);
    if (name.find_first_of(";\"") == std::string::npos) {
        return name;
    }
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string header(const std::vector<int>& members) {
    std::string line = "Date Time";
    for (int b : members) {
        const int type = logger_type_of(b);
        const int columns = type == kLoggerType ? 10 : type == kAlogexType ? 4 : 8;
        for (int n = 2; n <= columns + 1; ++n) {
            line += ";" + column_name(b, n);
        }
    }
    return line + "\r\n";
}

} // namespace

LogStorage::~LogStorage() { close(); }

LogStorage::LogStorage(LogStorage&& other) noexcept
    : folder_(std::move(other.folder_)), current_(std::move(other.current_)), file_(other.file_) {
    other.file_ = nullptr;
}

LogStorage& LogStorage::operator=(LogStorage&& other) noexcept {
    if (this != &other) {
        close();
        folder_ = std::move(other.folder_);
        current_ = std::move(other.current_);
        file_ = other.file_;
        other.file_ = nullptr;
    }
    return *this;
}

void LogStorage::clear() {
    close();
    logger_words() = LoggerWords{};
}

void LogStorage::set_folder(const std::filesystem::path& folder) {
    close();
    folder_ = folder;
    logger_words().card_ready = folder_.empty() ? 0 : 1;
}

void LogStorage::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    current_.clear();
}

void LogStorage::open(const std::string& name, bool csv) {
    close();
    // The name comes from a block's text: separators in it would lead out of the card's
    // folder (or, leading, replace it), so they become '_'; the file stays in the folder.
    std::string file = name;
    for (char& c : file) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    current_ = folder_ / (file + (csv ? ".csv" : ".lbi"));
    // Appended to in place as a printout to a file is written: never a FIFO or a device, nor
    // another user's file or link in a folder open to all. A file made now gets the header.
    file_ = platform::fopen_output_file(current_, true, true);
    struct stat st {};
    const bool fresh = file_ != nullptr && ::fstat(::fileno(file_), &st) == 0 && st.st_size == 0;
    if (file_ != nullptr && csv && fresh) {
        const std::string h = header(chain());
        std::fwrite(h.data(), 1, h.size(), file_);
    }
}

void LogStorage::write_record(bool csv) {
    std::string record;
    for (int b : chain()) {
        const blocks::StateWords s(b);
        const int type = logger_type_of(b);
        if (type == kLoggerType) {
            record += csv ? text_at(s, kLoggerAnalogBuffer, kLoggerAnalogBytes) +
                                text_at(s, kLoggerDigitalBuffer, kLoggerDigitalBytes)
                          : std::string(buffer_text(s, kLoggerAnalogBuffer), kLoggerLbiAnalogBytes) +
                                std::string(buffer_text(s, kLoggerDigitalBuffer), 1);
        } else if (csv) {
            record += text_at(s, kExtensionBuffer, type == kAlogexType ? kAlogexBytes : kDlogexBytes);
        } else {
            record += std::string(buffer_text(s, kExtensionBuffer), type == kAlogexType ? kAlogexLbiBytes : 1);
        }
    }
    if (csv) {
        record += "\r\n";
    }
    std::fwrite(record.data(), 1, record.size(), file_);
}

void LogStorage::service() {
    logger_words().card_ready = folder_.empty() ? 0 : 1;
    if (folder_.empty() || logger_type_of(kLoggerBlock) != kLoggerType) {
        close();
        return;
    }
    const blocks::StateWords s(kLoggerBlock);
    const bool csv = logger_words().file_type != 0;
    if (s.i32(kCommand) == kCommandClose) {
        close();
        s.set_i32(kCommand, 0);
    } else if (s.i32(kCommand) == kCommandFlush) {
        if (file_ != nullptr) {
            std::fflush(file_);
        }
        s.set_i32(kCommand, 0);
    }
    if (s.i32(kNewFile) == 1) {
        const std::string name = text_at(s, kLoggerFileName, kFileNameBytes);
        open(name, csv);
        s.set_i32(kSampleCount, 0);
        s.set_i32(kNewFile, 0);
    }
    if (s.i32(kRecordReady) == 1) {
        if (file_ != nullptr) {
            write_record(csv);
            s.set_i32(kSampleCount, s.i32(kSampleCount) + 1);
        }
        s.set_i32(kRecordReady, 0);
    }
}

} // namespace zm::device
