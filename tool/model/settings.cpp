#include "tool/model/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/atomic_file.h"
#include "platform/os/cp1252.h"
#include "platform/os/line_io.h"
#include "platform/os/output_file.h"
#include "platform/os/xdg.h"
#include "platform/ui/strings.h"
#include "tool/model/file_reasons.h"
#include "tool/model/model.h"
#include "platform/os/scan_c.h"

namespace zm::model {

namespace {

// Lines are taken with at most this many characters, as the file always had them.
constexpr std::size_t kMaxSettingsLine = 249;
// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxSettingsFile = 1 << 20;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string rest_after(const std::string& s, std::size_t n) { return n <= s.size() ? s.substr(n) : std::string(); }

// The first word: what stands behind the blanks at the start, up to the next blank.
std::string first_word(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_first_of(" \t", b) - b);
}

int parse_or(const std::string& text, int fallback) {
    int v = 0;
    return platform::scan_c(text.c_str(), "%d", &v) == 1 ? v : fallback;
}

bool is_number(const std::string& text) {
    int v = 0;
    return platform::scan_c(text.c_str(), "%d", &v) == 1;
}

// The file a first start writes.
constexpr std::string_view kDefaultFile =
    "[Settings]\r\nFile1=File1.edg\r\nFile2=File2.edg\r\nFile3=File3.edg\r\nFile4=File4.edg\r\n"
    "PORT=COM 0 9600 1 0 0\r\nWindow=100,100,900,700\r\nZLK_QUERY=0\r\nlanguage=0\r\ndig_line=1\r\n"
    "Bedienversion_alt=31\r\nframeMode=0\r\nmodbusProt=1\r\nScreenScaling=100\r\n";
// How often a name that others keep taking and removing is tried before the start gives up.
constexpr int kMostAttempts = 3;

enum class Found { file, missing, refused };

// Reads the settings file into `bytes`. Only a plain file is read, opened without waiting
// and without taking a terminal: a FIFO there must not hang the start. The check is made on
// what was opened, so a name replaced meanwhile cannot slip anything else in. A file over
// the limit is no settings file of ours (EFBIG): read in part, its rest would be lost when
// the end writes the settings back. Missing: nothing at the name (or a part of the path is
// no folder), so a file may be made there.
Found read_plain_file(const std::filesystem::path& path, std::string& bytes, platform::OsError* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        platform::report(error, platform::make_os_error(code, "cannot open", path));
        return code == ENOENT || code == ENOTDIR ? Found::missing : Found::refused;
    }
    struct stat st {};
    int code = ::fstat(fd, &st) != 0 ? errno
               : S_ISDIR(st.st_mode) ? EISDIR
               : !S_ISREG(st.st_mode) ? EINVAL
               : static_cast<std::uintmax_t>(st.st_size) > kMaxSettingsFile ? EFBIG
                                                                            : 0;
    bytes.clear();
    char buffer[16384];
    // One byte beyond the limit tells a file that grew past it since the check.
    while (code == 0 && bytes.size() <= kMaxSettingsFile) {
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, kMaxSettingsFile + 1 - bytes.size()));
        if (got < 0 && errno != EINTR) {
            code = errno;
        } else if (got == 0) {
            break;
        } else if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (code == 0 && bytes.size() > kMaxSettingsFile) {
        code = EFBIG;
    }
    ::close(fd);
    if (code != 0) {
        platform::OsError why = platform::make_os_error(code == EINVAL ? 0 : code, "cannot read", path);
        if (code == EINVAL) {
            why = {EINVAL, why.message + ": not a plain file"};
        }
        platform::report(error, std::move(why));
        return Found::refused;
    }
    return Found::file;
}

} // namespace

Settings::Settings(Model& model) : m_(model), path_(default_path()) {}

std::filesystem::path Settings::default_path() {
    return platform::config_home() / "Tavo Tools" / "ZMTOOL" / "ENG_ZM84-2.ini";
}

void Settings::apply_line(const std::string& line, int line_number) {
    auto& v = values_;
    auto& link = m_.link;
    // A value the program cannot take keeps its default; the user learns which line it was.
    auto problem = [&](int text, std::string key = {}) { problems_.push_back({line_number, text, std::move(key)}); };
    for (const char* key : {"LOGO=", "ZLK_QUERY=", "language=", "dig_line=", "frameMode=", "modbusProt=",
                            "ScreenScaling=", "8Relais="}) {
        if (starts_with(line, key) && !is_number(rest_after(line, std::strlen(key)))) {
            problem(4993, std::string(key, std::strlen(key) - 1));
            return;
        }
    }
    if (line.size() >= 6 && starts_with(line, "File") && line[4] >= '1' && line[4] <= '4' && line[5] == '=') {
        v.recent_files[static_cast<std::size_t>(line[4] - '1')] = rest_after(line, 6);
    } else if (starts_with(line, "PORT=")) {
        // Numbers missing from the line keep their defaults; the sixth its present value.
        int n[6] = {0, 9600, 1, 1, 0, v.show_time_slots};
        if (platform::scan_c(line.c_str(), "PORT=COM %d %d %d %d %d %d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) < 1) {
            problem(4994);
        }
        link.set_link_parameters(n[0], n[1], n[2], link.link_ip());
        v.start_in_survey = n[4];
        link.set_port_flag(n[3]);
        v.show_time_slots = n[5];
    } else if (starts_with(line, "IP=")) {
        link.set_link_parameters(link.get_link_line_number(), link.get_link_baud(), link.get_link_address(),
                                 first_word(rest_after(line, 3)));
    } else if (starts_with(line, "LOGO=")) {
        v.logo = parse_or(rest_after(line, 5), 0) & 1;
    } else if (starts_with(line, "ZLK_QUERY=")) {
        v.zlk_query = parse_or(rest_after(line, 10), 0) & 1;
    } else if (starts_with(line, "Window=")) {
        window_rect w = v.window;
        if (platform::scan_c(line.c_str(), "Window=%d,%d,%d,%d", &w.left, &w.top, &w.right, &w.bottom) != 4) {
            problem(4995);
        }
        v.window = w;
    } else if (starts_with(line, "MANUAL_PATH=")) {
        v.manual_path = rest_after(line, 12);
    } else if (starts_with(line, "language=")) {
        const int lang = parse_or(rest_after(line, 9), -1);
        if (lang >= 0 && lang <= 2) {
            m_.language = lang;
        } else {
            problem(4996);
        }
    } else if (starts_with(line, "dig_line=")) {
        link.set_dig_line(parse_or(rest_after(line, 9), 1) == 0 ? 0 : 1);
    } else if (starts_with(line, "frameMode=")) {
        v.frame_mode = parse_or(rest_after(line, 10), v.frame_mode);
    } else if (starts_with(line, "modbusProt=")) {
        v.modbus_protocol = parse_or(rest_after(line, 11), v.modbus_protocol);
    } else if (starts_with(line, "Bedienversion_")) {
        const auto at = line.find("alt=");
        int version = 0;
        if (at != std::string::npos && platform::scan_c(line.c_str() + at, "alt=%d", &version) == 1 &&
            version > 0 && version <= 40) {
            m_.versions.enable_version_menus(version);
        } else {
            problem(4997);
        }
    } else if (starts_with(line, "ScreenScaling=")) {
        // Down to half size, as the file may hold, and up to the basic settings' largest.
        const int scaling = parse_or(rest_after(line, 14), 0);
        if (scaling >= kLeastScreenScaling && scaling <= kMostScreenScaling) {
            v.screen_scaling = scaling;
        } else {
            problem(4998);
        }
    } else if (starts_with(line, "8Relais=")) {
        v.eight_relays = parse_or(rest_after(line, 8), 0) == 1;
    }
    // Paths may hold blanks on Linux: the value is the rest of the line.
    if (starts_with(line, "Wmf=")) {
        v.wmf_name = rest_after(line, 4);
    }
    if (starts_with(line, "IF485_name=")) {
        v.trace_file_name = rest_after(line, 11);
    }
}

int Settings::read_settings() {
    values_.logo = 0;
    values_.zlk_query = 0;
    values_.manual_path.clear();
    fault_ = SettingsFault::none;
    error_ = {};
    problems_.clear();

    std::string bytes;
    for (int attempt = 1;; ++attempt) {
        const Found found = read_plain_file(path_, bytes, &error_);
        if (found == Found::file) {
            platform::LineReader reader(bytes, kMaxSettingsFile);
            int line_number = 0;
            while (auto line = reader.next()) {
                apply_line(std::string(line->substr(0, kMaxSettingsLine)), ++line_number);
            }
            break;
        }
        if (found == Found::refused) {
            fault_ = SettingsFault::unreadable;
            break;
        }
        // A fresh account has no folder yet; create it so the program starts. The defaults
        // take only a free name: a file that another start made meanwhile is read instead.
        if (!platform::ensure_folder(path_.parent_path(), &error_)) {
            // What exists where a folder should be is no folder.
            error_.code = error_.code == EEXIST ? ENOTDIR : error_.code;
            fault_ = SettingsFault::not_created;
            break;
        }
        if (platform::create_file_atomic(path_, kDefaultFile, &error_)) {
            error_ = {};
            break;
        }
        if (error_.code != EEXIST || attempt == kMostAttempts) {
            fault_ = SettingsFault::not_created;
            break;
        }
    }
    if (fault_ != SettingsFault::none) {
        m_.link.set_link_parameters(0, 9600, 0, "192.168.0.100");
        return 0;
    }
    m_.versions.probe_block_servers();
    if (values_.zlk_query != 0) {
        download_check_flag_ = 0;
    }
    return values_.logo + 2 * values_.zlk_query;
}

bool Settings::write_settings() {
    const auto& v = values_;
    const auto& link = m_.link;
    platform::CrlfWriter out;
    out.line("[Settings]");
    for (std::size_t i = 0; i < v.recent_files.size(); ++i) {
        out.format_line("File%zu=%s", i + 1, v.recent_files[i].c_str());
    }
    out.format_line("PORT=COM %d %d %d %d %d %d", link.get_link_line_number(), link.get_link_baud(),
                    link.get_link_address(), link.get_port_flag(), v.start_in_survey, v.show_time_slots);
    out.format_line("IP=%s", link.link_ip().c_str());
    out.format_line("Window=%d,%d,%d,%d", v.window.left, v.window.top, v.window.right, v.window.bottom);
    out.format_line("LOGO=%d", v.logo);
    out.format_line("ZLK_QUERY=%d", v.zlk_query);
    out.format_line("language=%d", m_.language);
    out.format_line("dig_line=%d", link.get_dig_line());
    out.format_line("Bedienversion_alt=%d", m_.versions.get_operating_version());
    if (!v.wmf_name.empty()) {
        out.format_line("Wmf=%s", v.wmf_name.c_str());
    }
    if (!v.trace_file_name.empty()) {
        out.format_line("IF485_name=%s", v.trace_file_name.c_str());
    }
    out.format_line("frameMode=%d", v.frame_mode);
    out.format_line("modbusProt=%d", v.modbus_protocol);
    out.format_line("ScreenScaling=%d", v.screen_scaling);
    if (v.eight_relays) {
        out.line("8Relais=1");
    }
    // Kept when the user put it there: rewriting the file must not lose it.
    if (!v.manual_path.empty()) {
        out.format_line("MANUAL_PATH=%s", v.manual_path.c_str());
    }
    error_ = {};
    // A file the user made write-protected, or one of another user's, stays as it is, as a
    // saved engineering does.
    if (platform::write_protected(path_)) {
        error_ = platform::make_os_error(EACCES, "cannot replace", path_);
    } else if (platform::ensure_folder(path_.parent_path(), &error_) &&
               platform::write_file_atomic(path_, out.str(), &error_)) {
        fault_ = SettingsFault::none;
        return true;
    }
    fault_ = SettingsFault::not_saved;
    return false;
}

std::string Settings::fault_text(int language) const {
    // The common reasons in the user's language; the system's number for the rare ones.
    const std::string why = error_.code == EFBIG ? std::string(platform::load_string(language, 4978))
                            : error_.code != 0   ? file_reason_text(language, error_)
                                                 : error_.message;
    const std::string file = platform::utf8_to_cp1252(path_.string());
    const int text = fault_ == SettingsFault::unreadable    ? 4970
                     : fault_ == SettingsFault::not_created ? 4971
                                                            : 4977;
    return fault_ == SettingsFault::none ? std::string()
                                         : platform::format_string(language, text, file.c_str(), why.c_str());
}

std::vector<std::string> Settings::problems(int language) const {
    std::vector<std::string> said;
    const std::string file = platform::utf8_to_cp1252(path_.string());
    for (const SettingsProblem& p : problems_) {
        said.push_back(file + ":" + std::to_string(p.line) + ": " +
                       platform::format_string(language, p.text, p.key.c_str()));
    }
    return said;
}

std::optional<std::string> Settings::get_trace_file_name() const {
    if (values_.trace_file_name.empty()) {
        return std::nullopt;
    }
    return values_.trace_file_name;
}

std::string Settings::get_wmf_file_name() const {
    if (values_.wmf_name.empty()) {
        return "temp.wmf";
    }
    const auto dot = values_.wmf_name.find('.');
    return (dot == std::string::npos ? values_.wmf_name : values_.wmf_name.substr(0, dot + 1)) + "tmp";
}

std::optional<std::string> Settings::open_wmf_file() const {
    if (values_.wmf_name.empty()) {
        return std::nullopt;
    }
    // Emptied in place as a printout to a file is written: never through another user's link
    // or into a FIFO, a device or another user's file.
    std::FILE* out = platform::fopen_output_file(get_wmf_file_name(), false, true);
    if (out == nullptr) {
        return std::nullopt;
    }
    std::fclose(out);
    return values_.wmf_name;
}

} // namespace zm::model
