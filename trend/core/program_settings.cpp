/*
 * Turns the command line into a start mode, and moves the link parameters, the protocol flag and
 * the trend-set file name between a DeviceAccess and a short text of key=value lines. Reading
 * takes the whole file first, then goes line by line into the link and the caller's strings.
 * Writing builds the text from the link's present values and hands it to an atomic write. Both
 * directions spell out the same keys, so a change to settings_text needs the same change in
 * read_settings_text.
 */
#include "trend/core/program_settings.h"

#include "platform/os/atomic_file.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "platform/os/text_file.h"
#include "platform/os/xdg.h"
#include "trend/core/trend_file.h"

namespace zm::trend {

StartMode parse_command_line(std::string_view line) {
    const std::string text(line.substr(0, 399));
    StartMode mode;
    const std::size_t at = text.find(kStartWord);
    if (at == std::string::npos) return mode;
    mode.from_tool = true;
    int language = 0;
    // A number outside 0..2, or none, leaves language at 0 but keeps from_tool: ZM84_AUFRUF2 gives
    // 2, ZM84_AUFRUF7 gives 0.
    if (platform::scan_c(text.c_str() + at, "ZM84_AUFRUF%d", &language) == 1 && language >= 0 && language <= 2) {
        mode.language = language;
    }
    return mode;
}

std::filesystem::path settings_path() { return platform::config_home() / "ZCURVE" / "zcurve.ini"; }

void read_settings_text(std::string_view text, DeviceAccess& link, std::string* file_name,
                        std::string* long_name) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        // Whole lines: a line cut short would name another file.
        const std::string line(text.substr(at, end - at));
        // Steps over one break character only. CRLF so yields an empty line in between, which
        // matches no key and is passed over.
        at = end + 1;
        int line_index, baud, address, modbus;
        if (line.rfind("com=", 0) == 0) {
            if (platform::scan_c(line.c_str(), "com=%d,baud=%d,adr=%d", &line_index, &baud, &address) == 3) {
                link.trend_set_link_params(line_index, baud, address);
            }
        } else if (line.rfind("Modbus=", 0) == 0) {
            if (platform::scan_c(line.c_str(), "Modbus=%d", &modbus) == 1) link.set_modbus(modbus != 0);
        } else if (line.rfind("FileName=", 0) == 0) {
            const std::string name = line.substr(9);
            // A name of 127 characters is taken, one of 128 leaves *file_name as it was. A later
            // name that fits clears an earlier long one.
            if (name.size() <= static_cast<std::size_t>(kFileNameChars)) {
                *file_name = name;
                if (long_name != nullptr)
                    long_name->clear();
            } else if (long_name != nullptr) {
                *long_name = name;
            }
        }
    }
}

platform::FileFault read_settings(const std::filesystem::path& path, DeviceAccess& link,
                                  std::string* file_name, int* error, std::string* long_name) {
    const platform::TextFile file = platform::read_text_file(path, kLargestFileBytes);
    if (file.fault == platform::FileFault::none) read_settings_text(file.text, link, file_name, long_name);
    if (error != nullptr) *error = file.error;
    return file.fault;
}

// The name goes out uncut; past kFileNameChars it comes back through long_name.
std::string settings_text(const DeviceAccess& link, const std::string& file_name) {
    return platform::format_c("com=%d,baud=%d,adr=%d\r\nModbus=%d\r\nFileName=%s\r\n", link.line(), link.baud(),
                              link.address(), link.modbus() ? 1 : 0, file_name.c_str());
}

bool write_settings(const std::filesystem::path& path, const DeviceAccess& link, const std::string& file_name,
                    platform::OsError* error) {
    // The folder comes first, as the file is written into it. If that fails no write is tried, and
    // `error` keeps the folder's reason.
    return platform::ensure_folder(path.parent_path(), error) &&
           platform::write_file_atomic(path, settings_text(link, file_name), error);
}

} // namespace zm::trend
