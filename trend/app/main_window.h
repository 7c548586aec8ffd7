#pragma once
// ZCURVE's main window: the current trend set's definition, state and latest values, the
// Start/Stop and Change buttons, the trend list, the tool strip of the 20 sets, the menus
// and keys; commands run on the one UI thread, with polling on a 100 ms timer.
#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/keyboard_return.h"
#include "platform/ui/screen_fit.h"
#include "trend/core/device_access.h"
#include "trend/core/poller.h"
#include "trend/core/program_settings.h"
#include "trend/core/trend_sets.h"

class QAction;

namespace zm::trend {

// The conversation with the engineering tool as the window uses it (the DDE client).
class ToolLink {
public:
    virtual ~ToolLink() = default;
    virtual bool connected() const = 0;
    virtual std::string server_name() const = 0;
    virtual void trend_dde_ensure_connection() = 0;
    virtual void request(const std::string& item) = 0;
    // Sends every trend item, one after the other.
    virtual void upload_all() = 0;
    // Loads one set (its L1READ block's texts and wiring) or, with -1, everything.
    virtual void load_set(int set) = 0;
    virtual void terminate_all() = 0;
    virtual int load_counter() const = 0;
};

class MainWindow final : public QMainWindow {
public:
    // The poll's clock of whole seconds is the wall clock unless given.
    MainWindow(StartMode mode, std::filesystem::path settings, std::function<std::int64_t()> now_seconds = {});
    ~MainWindow() override;

    // The rest of the start once the window shows: settings, the conversation or the
    // trend-set file.
    void start();
    void set_tool_link(ToolLink* link) { tool_ = link; }
    // Says what is wrong with a file the program could not read or write; a warning box unless
    // set.
    void set_teller(std::function<void(const std::string&)> tell) { tell_ = std::move(tell); }

    // Commands (menu and buttons), public for tests and the screenshot.
    void cmd_open_file(const std::string& path);
    bool cmd_save_file(const std::string& path);
    void cmd_start_stop();
    void cmd_change();
    // The sampling dialog of a set (1 OK, 0 Cancel), the communication dialog (likewise),
    // the channel dialog of the current set's window.
    int trend_sampling_dialog_proc(int set);
    int trend_comm_dialog_proc();
    void trend_edit_channel_config();
    void select_entry(int entry);
    void select_set(int set);
    void refill_list();
    void repaint_all();
    void reload_menu();
    void set_language(int language);
    void key(char c);
    void cmd_info();

    TrendTables& tables() { return tables_; }
    DeviceAccess& link() { return link_; }
    Poller& poller() { return poller_; }
    const StartMode& mode() const { return mode_; }
    bool loading() const { return loading_; }
    void set_loading(bool loading) { loading_ = loading; }
    bool open_enabled() const;
    const std::string& file_name() const { return file_name_; }
    QComboBox* trend_list() { return list_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class Canvas;
    friend class ToolStrip;
    void paint_panels(QPainter& p);
    void cmd_open();
    void cmd_save_as();
    void cmd_language();
    void connection_test();
    void upload();
    void shut_down();
    // Reads the trend-set file and says what kept it from being read: its fault.
    platform::FileFault read_trend_sets(const std::string& path);
    // Says why the file at `path` cannot be taken (nothing for one read or missing), then what
    // the program does instead.
    void tell_fault(platform::FileFault fault, const std::string& path, int error, const QString& then);
    void tell(const std::string& text);
    QString tr_text(int id) const;

    StartMode mode_;
    std::filesystem::path settings_path_;
    TrendTables tables_;
    DeviceAccess link_;
    LibraryWindows windows_;
    Poller poller_;
    ToolLink* tool_ = nullptr;
    int language_ = 0;
    bool loading_ = true;
    bool shut_ = false;
    bool settings_unread_ = false; // the settings file holds what could not be read: left as it is
    std::function<void(const std::string&)> tell_;
    std::string file_name_ = "XY.dat";
    // A trend-set name in the settings too long to take: not loaded, and written back as it
    // stood unless another file is opened or saved meanwhile.
    std::string long_file_name_;
    QTimer poll_timer_;
    QTimer start_timer_;
    QWidget* canvas_ = nullptr;
    QWidget* strip_ = nullptr;
    QPushButton* start_stop_ = nullptr;
    QPushButton* change_ = nullptr;
    QComboBox* list_ = nullptr;
    QAction* open_ = nullptr;
    QAction* dialog_ = nullptr;
    bool open_allowed_ = true;
    std::vector<std::pair<QPoint, QString>> test_lines_; // the connection test's results
    std::unique_ptr<platform::KeyboardReturn> keyboard_return_;
    std::unique_ptr<platform::ScreenFit> screen_fit_;
};

// A file name with ".dat" added when it has no extension.
std::string with_dat_extension(const std::string& name);

} // namespace zm::trend
