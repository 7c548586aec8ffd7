#pragma once
// The engineering tool's shell: start-up and shut-down, the command dispatcher, the file
// commands with the recent-file list, menus and their states, the message window, the
// info box and the manuals. It owns the model and reaches the window through ShellView.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dde/single_instance.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/os_error.h"
#include "platform/ui/cursor.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/menu.h"
#include "platform/ui/prompt.h"
#include "tool/shell/engineering_io.h"
#include "tool/shell/drawing_frame.h"
#include "tool/shell/message_list.h"
#include "tool/shell/recent_files.h"
#include "tool/sheet/sheet_selection.h"
#include "tool/shell/shell_view.h"
#include "tool/model/command_router.h"
#include "tool/model/listing.h"
#include "tool/model/model.h"
#include "tool/model/time_slices.h"
#include "tool/online/device_link.h"
#include "tool/trend/dde_server.h"
#include "tool/online/online_debug.h"

namespace zm::online {
class OnlineCommands;
} // namespace zm::online

namespace zm::editor {

struct ShellServices {
    platform::Prompt& prompt;
    platform::FileDialogs& files;
    platform::Dialogs& dialogs;
    platform::Desktop& desktop;
    EngineeringIo& io;
    // The wait cursor of the commands that work for a while; none: no cursor change.
    platform::Cursors* cursors = nullptr;
};

struct ShellOptions {
    // Where the block servers, manuals and readme programs are; empty: the program folder.
    std::filesystem::path program_folder;
    // The settings file; empty: the user's default.
    std::filesystem::path settings_path;
    // The TCP port of Modbus on the Ethernet line (a simulator on loopback serves another).
    int modbus_tcp_port = 502;
};

// The language dialog: called with the current language, writes the chosen one and
// answers nonzero when the user chose another.
using LanguageChooser = std::function<int(int& language)>;

enum class Handled { done, not_available, ignored };

// What has the sheet's place in the main window: the sheet in its plain or its survey view,
// the connection diagram or the message window; one of them at a time.
enum class SheetCover { sheet, survey, diagram, messages };

// The Edit items 534, 127, 555, 554, 556, 557, 1, 130, 14, 131, 132 and 10 for a
// selection: enabled or not, in this order.
std::array<bool, 12> edit_menu_states(const SheetSelection& s);

// The shell serves the model's window, sheet, project and online hooks.
class Shell final : public model::WindowHooks,
                    public model::SheetHooks,
                    public model::ProjectHooks,
                    public model::OnlineHooks {
public:
    Shell(ShellServices services, ShellOptions options);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Start-up before the window exists: the dialog library, the settings file and the
    // block server of the stored version. false after the error box when the block server
    // cannot be loaded.
    bool load();
    // The window exists: the model is set up (tables, type map, a new engineering).
    bool attach(ShellView& view);
    // After the window: menus, manual item, and the first command posted (open the file
    // named on the command line, else New).
    void finish_start_up(const std::string& command_line);

    Handled dispatch(int command, int lparam_high = 0);
    Handled dispatch(Command command);
    // Every module registers the commands it carries out here (see command_router.h).
    CommandRouter& commands() { return commands_; }

    // Window events.
    void request_close();
    void files_dropped(const std::vector<std::string>& paths);
    // The pointer over a toolbar button or a menu item: its hint and help context; over a
    // palette item also the module help of its type.
    void menu_hover(int command);
    // A menu item selected (0: the menu closed): placement ends, and over a palette item
    // the block commands gray; outside the survey view then as menu_hover.
    void menu_select(int command);
    // The status line says that the debug view runs, or how far a transfer is: no hint
    // replaces it meanwhile.
    bool status_line_held() const;
    // The desktop session ends: true lets it end (after saving when the user chose so).
    bool session_end(bool may_ask);

    void set_language_chooser(LanguageChooser chooser) { choose_language_ = std::move(chooser); }
    // Hears of every language switch, after the menus and texts of the language are in place.
    std::function<void(int language)> language_changed;

    // The sheet window, once it exists, hears of every command the shell carried out, to
    // follow the engineering.
    std::function<void(int command)> command_done;
    // The sheet's selection and edit mode, and a new or opened engineering's edit mode.
    std::function<SheetSelection()> sheet_selection;
    std::function<void(bool on)> set_sheet_edit_mode;
    // A menu item was selected: the sheet leaves placement mode and, over a palette item,
    // drops its block selection; true when the block commands must gray.
    std::function<bool(bool palette_item)> sheet_menu_selection;
    // An engineering file was read in (opened, recent, dropped or from the command line).
    std::function<void()> project_loaded;
    // Whether the trend program runs (brought to the front when it does); unset: its
    // single-instance name is asked.
    std::function<platform::dde::Knock()> trend_program_running;
    // The server of the trend program: the window watches its fd() and dispatches.
    trend::ToolDdeServer& trend_server() { return *trend_server_; }
    // The link the online commands open for a protocol (Modbus or not); unset: the drivers.
    std::function<std::unique_ptr<online::DeviceLink>(bool modbus)> make_device_link;
    // The menu states follow a change of the selection or the edit mode.
    void refresh_menus() { update_menu_state(); }
    // The entry of a block's name.
    std::optional<std::string> name_entry_dialog(const std::string& initial);
    // Going to a place on the sheet: the view centred on a sheet point, the partners of a
    // net block collected, the client size, the mouse cursor put at a window point, and
    // the position of a free text.
    struct SheetPlaces {
        std::function<void(int x, int y)> scroll_to;
        std::function<void(int row)> net_partners;
        std::function<void(int& width, int& height)> client_size;
        std::function<void(int x, int y)> mouse_cursor;
        std::function<bool(int index, int& x, int& y)> text_position;
        // The scale the view shows: 1 on the sheet, the survey's in the survey view.
        std::function<double()> display_scale;
        // The status line's hint as the sheet sets it when no menu item is pointed at.
        std::function<void()> reset_hint;
    } sheet_places;
    // After a change of operating version: the sheet's block symbols and geometry are
    // built again from the new block server, and the type chosen for insertion is kept by
    // its block type (`previous` holds the block type of each index before).
    std::function<void(const std::vector<int>& previous)> rebuild_block_symbols;

    // The online debug view on the sheet, set by the window that has the sheet: what is in
    // view, a display block drawn with its value, timer 201 (a period in ms, 0 stops it).
    struct OnlineView {
        std::function<online::MonitorView()> view;
        online::MonitorPainter paint;
        std::function<void(int ms)> timer;
    } online_view;
    // Timer 201 expired (the window stopped it); the sheet was painted; Escape on the sheet.
    void online_tick();
    void sheet_painted();
    void online_escape();

    model::Model& model() { return *model_; }
    // The file dialogs, for the sheet's import.
    platform::FileDialogs& file_dialogs() { return s_.files; }
    // The dialogs from templates, for the sheet's number dialogs.
    platform::Dialogs& dialogs() { return s_.dialogs; }
    // Where the block servers and the title block's pictures are; empty: the program's own.
    const std::filesystem::path& program_folder() const { return options_.program_folder; }
    // The message boxes, for the printouts.
    platform::Prompt& prompt() { return s_.prompt; }
    // 1 while a printout runs, 2 once a close request came in meanwhile: the window
    // closes when the printout has ended.
    int printing = 0;
    int language() const { return model_->language; }
    bool fast_splash() const { return (settings_result_ & 1) != 0; }
    const model::window_rect& stored_rect() const { return model_->settings.values().window; }
    const std::string& file_name() const { return model_->project.file_path(); }
    const RecentFiles& recent_files() const { return model_->settings.values().recent_files; }
    MessageWindowState message_window_state() const { return message_state_; }
    MessageList& message_list() { return message_list_; }
    int menu_help_context() const { return menu_help_context_; }
    bool edit_mode() const { return sheet_selection ? sheet_selection().edit_mode : edit_mode_; }
    bool ended() const { return ended_; }
    const platform::MenuBar& menu() const { return menu_; }
    bool dialog_library_complete() const { return dialog_library_.complete; }
    // The drawing frame of the current language; none when its file is missing.
    const platform::EnhancedMetafile* drawing_frame() const { return frame_ ? &*frame_ : nullptr; }

    // The status-line hint of a command in the current language ("" when it has none).
    std::string hint_text(int command) const;
    // The menu text of the command without mnemonic and shortcut, for messages.
    std::string command_name(int command) const;

    // The text entry of a free text (an empty entry is stored as two blanks by the
    // table); nothing on Cancel.
    std::optional<std::string> text_entry_dialog(const std::string& initial, std::size_t max_chars = 0);

    // F1: the parameter dialog's help context decides (positive: the help page at that
    // context; 0: the module help of the block type; negative: the help page at the menu
    // item's context, or the manual when the item has none).
    void help_key(int parameter_help_context, int module_type);
    // The help page of the language at the context's section (the top for 0); a missing
    // page is said in a box. false when it could not be opened.
    bool open_help(int context);
    // Mode 1 and 2: the document of the current module, else the manual; mode 0 the manual.
    void show_module_help(int mode);
    model::ModuleHelp& module_help() { return module_help_; }

    SheetCover sheet_cover() const;
    // The message window (command 17 and the parts that report into it).
    void hide_message_window();
    // A left-button release on the shown message window gives the place back to the sheet.
    void message_pane_released();
    void set_message_window_text(const std::string& text);
    // The text into the message window, which stays hidden or shown as it is (it is made
    // when there is none, so that command 17 shows the text).
    void list_messages(const std::string& text);

    // Every command the dispatcher knows (the named ones and the insert shortcuts).
    static std::vector<int> known_commands();
    // The named commands no module registered: they answer "not available".
    std::vector<int> not_available_commands() const;

    // The model's hooks.
    void send_command(int command) override { dispatch(command); }
    void post_command(int command) override;
    void show_messages(const std::string& text) override;
    // Command 140 and after an engineering was opened or converted: an overloaded time
    // slice is reported in the message window.
    void check_time_slot_load() override;
    void enable_command(int command, bool enabled) override;
    void language_switched(int language) override;
    void scroll_view_to(int x, int y) override;
    void collect_net_partners(int row) override;
    void block_types_changed(const std::vector<int>& previous) override;
    void sheet_client_size(int& width, int& height) const override;
    void set_mouse_cursor(int x, int y) override;
    bool text_object_position(int index, int& x, int& y) const override;
    bool online_debug_running() const override;
    int online_state() const override;
    void set_online_state(int state) override;
    int write_block_parameters(int row) override;

private:
    struct DialogLibrary {
        std::optional<platform::DynamicLibrary> library;
        bool complete = false;
        bool usable = false;
    };

    void register_commands();
    bool not_available(int command);
    platform::Answer ask_save_changes();
    bool save_first();
    void after_device_read();
    bool save_project();
    bool save_project_as();
    // kept: the file changed on disk and the user chose to keep it.
    enum class SaveResult { written, protected_file, kept, failed };
    SaveResult save_to(const std::string& path);
    // What a file on disk was: another program's save changes at least one of these. The
    // times cannot tell a change of the same size in the same tick of the file system's
    // clock (whole seconds on some), nor one whose time was set back: the contents' hash does.
    struct DiskStamp {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified_ns = 0;
        std::size_t contents = 0;
        bool operator==(const DiskStamp&) const = default;
    };
    static std::optional<DiskStamp> disk_stamp(const std::string& path);
    bool changed_on_disk(const std::string& path) const;
    bool load_file(const std::string& path);
    void open_command();
    // By value: the recent list it may come from changes while the file opens.
    void open_file_with_prompt(std::string path);
    void new_command();
    // A trend program's reads were of the engineering that went (a read back from the
    // device keeps them: that engineering is the one it records).
    void another_engineering() {
        if (trend_server_) trend_server_->another_engineering();
    }
    void import_command();
    void statistics_box();
    void take_new_name(const std::string& path, bool show_recent = true);
    void close_main_window();
    void shut_down(int exit_code);
    // Writes the settings with the window's place; a failure is said on stderr and, when
    // the user may be asked, in a box.
    void keep_settings(bool may_tell);
    void switch_language(int language);
    void language_command();
    void mark_modified_by_notice(int lparam_high);
    void set_recent_texts();

    void build_main_menu();
    void build_function_menus(platform::MenuBar& menu);
    void update_menu_state();
    void update_edit_menu();
    void update_recent_menu();
    void update_toolbar_hints();
    void update_status_bar();
    // Part 0 of the status bar, unless it is held.
    void show_hint_line(const std::string& text);
    void update_title();
    // Looks for the manual of the line and language, and grays its item when there is none.
    void update_manual_item();
    void save_toolbar_state();
    void restore_toolbar_state();
    // A toolbar button by the state of the sheet: into the stored states while they are
    // stored, so that they come back with the sheet.
    void enable_toolbar_button(int command, bool enabled);
    // Commands 17 and 18, and what goes before commands 12 and 3: whatever covers the sheet.
    void toggle_message_window();
    void message_window_command();
    void connection_diagram_command();
    void uncover_sheet();

    void export_listing_command();
    void export_xml_command();
    // An export the file system refused: the file and why, in the user's language.
    void refused_export(const std::string& path, const platform::OsError& error);
    void info_box();
    void open_manual();
    void start_readme();

    ShellServices s_;
    ShellOptions options_;
    std::unique_ptr<model::Model> model_;
    // The device commands (download, password) and their link.
    std::shared_ptr<online::OnlineCommands> online_;
    // Serves the trend program that command 545 starts.
    std::unique_ptr<trend::ToolDdeServer> trend_server_;
    ShellView* view_ = nullptr;
    LanguageChooser choose_language_;
    DialogLibrary dialog_library_;
    int settings_result_ = 0;
    platform::MenuBar menu_;
    MessageWindowState message_state_ = MessageWindowState::not_created;
    MessageList message_list_;
    std::array<bool, 24> stored_toolbar_{};
    bool toolbar_stored_ = false;
    bool diagram_shown_ = false;
    int menu_help_context_ = 0;
    bool manual_report_pending_ = true;
    // Whether the manual item is offered: every build of the menus shows it so again.
    bool manual_available_ = false;
    // Stands in for the sheet's edit mode until the sheet window exists.
    bool edit_mode_ = false;
    bool ended_ = false;
    std::optional<platform::EnhancedMetafile> frame_;
    // The engineering's file as this tool last read or wrote it.
    std::string stamped_path_;
    std::optional<DiskStamp> stamp_;
    model::ModuleHelp module_help_;
    CommandRouter commands_;
};

} // namespace zm::editor
