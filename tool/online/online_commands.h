#pragma once
// The tool's device commands: 519 writes the engineering into the device (the checks
// against the device, the overwrite question, the download with its progress in the
// status bar, the result box) and 537 sets, changes or checks the device's password.
// One link and one session serve them for the program run.
#include <array>
#include <functional>
#include <memory>

#include "platform/ui/dialog.h"
#include "tool/model/command_router.h"
#include "tool/online/device_link.h"
#include "tool/online/device_services.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "tool/online/online_debug.h"
#include "tool/online/password.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

struct OnlineServices {
    model::Model& model;
    platform::Dialogs& dialogs;
    // The status bar's progress, 0 to 500.
    std::function<void(int position)> set_progress;
    // While a transfer runs: true once the user pressed Escape. busy(true) before the
    // transfer, busy(false) after it.
    std::function<bool()> escape_pressed;
    std::function<void(bool busy)> busy;
    // Told after each of these commands ran.
    std::function<void(int command)> done;
    // The link the commands use; none: the line driver.
    std::shared_ptr<DeviceLink> link;
    // Before the engineering is replaced from the device: the save question of a modified
    // engineering; false when the user cancelled (none: nothing to ask).
    std::function<bool()> save_first;
    // The row of the selected block, -1 when none is selected.
    std::function<int()> selected_row = {};
    // Status-bar part 0 (the hint line).
    std::function<void(const std::string& text)> status_text = {};
    // The online debug view on the sheet: what is in view, a display block drawn with its
    // value, and the sheet's timer 201 (a period in ms; 0 stops it).
    std::function<MonitorView()> monitor_view = {};
    MonitorPainter paint_monitor = {};
    std::function<void(int ms)> online_timer = {};
};

// write_engineering_to_device results.
inline constexpr int kWriteAttempted = 0;     // a transfer ran (its result box was shown)
inline constexpr int kWriteLoadCheck = 1;     // the time-slice load asks for a correction first
inline constexpr int kWriteStopped = 2;       // the user or a check stopped it

class OnlineCommands {
public:
    explicit OnlineCommands(OnlineServices services);

    // Command 519 after the predecessors are set.
    int write_engineering_to_device();
    // Command 537.
    void password_command() {
        take_link_parameters();
        password_.password_command();
    }

    // Command 20: replaces the engineering with the device's.
    void read_engineering_command();
    // Command 540: compares the device with the engineering.
    void verify_command();
    // Command 153: the device's four colour setting lines; their meaning is the device's.
    void read_colors_command();
    const std::array<std::array<int, 10>, 4>& colors() const { return colors_; }

    // The access check of an online function that needs the level (password.h).
    int check_access(int level) {
        take_link_parameters();
        return password_.check_device_access(level);
    }
    DeviceSession& session() { return session_; }
    model::Model& model() { return s_.model; }
    void notify(int command) {
        if (s_.done) s_.done(command);
    }
    PasswordUi& password() { return password_; }
    bool ask_save_first() { return !s_.save_first || s_.save_first(); }

    DeviceServices& services() { return services_; }
    OnlineDebug& debug() { return debug_; }
    // Command 538; a tick of timer 201; the sheet painted again; Escape on the sheet.
    void debug_command();
    // A parameter dialog confirmed in the view: the block's parameters and value slot to
    // the device; the access check's answer (above 0 refused, -1 after a login).
    int write_block_parameters(int row);
    void debug_tick();
    void debug_repainted();
    void debug_escape();
    const OnlineServices& hooks() const { return s_; }
    // The link parameters as the settings hold them.
    void take_link_parameters();

private:
    // The checks before a download: 0 go on (with the mode to use and whether the
    // communication settings may be sent), else the result.
    int download_checks(DownloadMode& mode, bool& keep_settings);

    // The boxes of the read and compare commands, always after the link is closed.
    platform::Answer box(int caption, const std::string& text, platform::Buttons buttons, platform::Icon icon);
    // The version and login checks both commands make before they read; false stops.
    // `logged_in` tells whether the command logged in (and so logs out at its end);
    // `switch_to` gets the device's version when the user agreed to read with it.
    bool version_and_login(bool reading, bool& logged_in, int* switch_to = nullptr);

    OnlineServices s_;
    std::array<std::array<int, 10>, 4> colors_{};
    std::shared_ptr<DeviceLink> link_;
    DeviceSession session_;
    PasswordUi password_;
    DeviceServices services_;
    OnlineDebug debug_;
};

// Registers 519, 537, 20, 540, 153, the device services and the debug view; the handlers keep
// the commands object.
std::shared_ptr<OnlineCommands> register_online_commands(editor::CommandRouter& router, OnlineServices services);

} // namespace zm::online
