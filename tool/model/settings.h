#pragma once
// The user's settings file "ENG_ZM84-2.ini" below the configuration home: recent
// files, window placement, link parameters, language, operating version, display
// options. Read once at start-up (with the probe of the block-server libraries),
// written whole at program end.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/os_error.h"

namespace zm::model {

struct Model;

struct window_rect {
    int left = 100;
    int top = 100;
    int right = 900;
    int bottom = 700;
    friend bool operator==(const window_rect&, const window_rect&) = default;
};

// The display scaling the settings file may hold, in per cent.
inline constexpr int kLeastScreenScaling = 50;
inline constexpr int kMostScreenScaling = 400;

struct tool_settings {
    std::array<std::string, 4> recent_files{"File1.edg", "File2.edg", "File3.edg", "File4.edg"};
    int start_in_survey = 0;
    int show_time_slots = 0;
    window_rect window;
    int logo = 0;
    int zlk_query = 0;
    int frame_mode = 0;
    int modbus_protocol = 1;
    // Display scaling in per cent, 50 to 400.
    int screen_scaling = 100;
    bool eight_relays = false;
    std::string wmf_name;
    std::string trace_file_name;
    std::string manual_path;
};

// What kept the settings file from being read at the start or written at the end.
enum class SettingsFault {
    none,
    // There, but not a plain file this user may read: the program must not start on the
    // defaults, which it would write over the file at its end.
    unreadable,
    // Missing, and it cannot be made.
    not_created,
    // The write at the end failed; the file keeps what it had.
    not_saved,
};

class Settings {
public:
    explicit Settings(Model& model);

    // Configuration home / "Tavo Tools/ZMTOOL/ENG_ZM84-2.ini".
    static std::filesystem::path default_path();
    void set_path(std::filesystem::path path) { path_ = std::move(path); }
    const std::filesystem::path& path() const { return path_; }

    // Reads the file, or creates its folder and a default file when it is missing, then
    // probes the block servers. Returns LOGO + 2 x ZLK_QUERY. Only a plain file is read, and
    // the defaults are written only where no file is; anything else is a fault(), and the
    // block servers stay unprobed.
    int read_settings();
    // Rewrites the whole file atomically; false when it could not be written (fault()
    // not_saved). A file without write permission is left as it is.
    bool write_settings();

    tool_settings& values() { return values_; }
    const tool_settings& values() const { return values_; }
    double screen_scale() const { return values_.screen_scaling / 100.0; }

    int get_start_in_survey() const { return values_.start_in_survey; }
    void set_start_in_survey(int v) { values_.start_in_survey = v; }
    int get_download_check_flag() const { return download_check_flag_; }
    std::optional<std::string> get_trace_file_name() const;
    std::string get_wmf_file_name() const;
    std::optional<std::string> open_wmf_file() const;

    // Why the last read or write failed, for the log; empty after success.
    const std::string& last_error() const { return error_.message; }
    SettingsFault fault() const { return fault_; }
    // The fault for a box, in the language: the file and why, and at the start that the
    // program ends.
    std::string fault_text(int language) const;
    // The lines of the last read whose value was not taken, as "<file>:<line>: <why>", the
    // why in the language (Windows-1252).
    std::vector<std::string> problems(int language = 1) const;

private:
    void apply_line(const std::string& line, int line_number);

    Model& m_;
    std::filesystem::path path_;
    tool_settings values_;
    int download_check_flag_ = 1;
    SettingsFault fault_ = SettingsFault::none;
    platform::OsError error_;
    // A line not taken: its number, and the string that says why (with the key, for the
    // ones that name it).
    struct SettingsProblem {
        int line = 0;
        int text = 0;
        std::string key;
    };
    std::vector<SettingsProblem> problems_;
};

} // namespace zm::model
