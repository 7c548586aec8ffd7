// The engineering tool's shell: start-up and shut-down, files and the command dispatcher;
// its menus, bars, message window and help are in shell_face.cpp.
#include "tool/shell/shell.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dde/single_instance.h"
#include "platform/os/cp1252.h"
#include "platform/os/output_file.h"
#include "platform/os/program_folder.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/online/comm_settings.h"
#include "tool/online/online_commands.h"
#include "tool/online/protocol_link.h"
#include "tool/settings/settings_commands.h"
#include "tool/shell/engineering_data.h"
#include "tool/trend/trend_command.h"

namespace zm::editor {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

namespace {

// What the sheet window and the main window carry out once the sheet exists (they
// register these when it is made, replacing these stand-ins): nothing happens before. The
// sheet's selection marks and its notice have no handler yet and do nothing either.
constexpr int kSheetStandIns[] = {
    cmd::kCut, cmd::kCopy, cmd::kPaste, cmd::kDelete, cmd::kRename, cmd::kStandardConnection, cmd::kEnlargeSheet,
    cmd::kSurvey, cmd::kEdit, cmd::kAddText, cmd::kPasteAtClick, cmd::kAlignNet, cmd::kPassOverConnections,
    cmd::kPassOverConnectionsBack, cmd::kCopyParameterSet, cmd::kPasteParameterSet, cmd::kSheetMain,
    cmd::kSheet2001, cmd::kSheet2002, cmd::kPinPartner, cmd::kDeleteDebug, cmd::kBlockNumber, cmd::kReorg,
    cmd::kSearch, cmd::kMove, cmd::kTimeSlot, cmd::kTiming, cmd::kNextPartner, cmd::kProcessingOrderStep,
    cmd::kPrintGraphics, cmd::kPrintText, cmd::kRepaint, cmd::kSelectionMarkFirst, cmd::kSelectionMarkFirst + 1,
    cmd::kSelectionMarkFirst + 2, cmd::kSelectionMarkFirst + 3, cmd::kSelectionMarkLast, cmd::kWriteColors,
    cmd::kSheetNotice, cmd::kPrintDiagram, cmd::kParameterDialog, cmd::kWmf,
};

const std::vector<platform::FileFilter> kEngFilters = {
    {"ENG-Files(*.edg)", "*.edg"}, {"x-Files(*.x)", "*.x"}, {"All Files(*.*)", "*.*"}};

} // namespace

Shell::Shell(ShellServices services, ShellOptions options)
    : s_(services), options_(std::move(options)),
      model_(std::make_unique<model::Model>(s_.prompt, model::HookSet{*this, *this, *this, *this})) {
    if (options_.program_folder.empty()) {
        options_.program_folder = platform::program_folder();
    }
    model_->versions.set_program_folder(options_.program_folder);
    if (!options_.settings_path.empty()) {
        model_->settings.set_path(options_.settings_path);
    }
    register_commands();
}

Shell::~Shell() = default;

std::vector<int> Shell::known_commands() {
    std::vector<int> all(std::begin(cmd::kNamed), std::end(cmd::kNamed));
    for (int c = cmd::kInsertFirst; c <= cmd::kInsertLast; ++c) {
        all.push_back(c);
    }
    return all;
}

std::vector<int> Shell::not_available_commands() const { return commands_.unregistered(cmd::kNamed); }

// ---- start-up and shut-down ----

bool Shell::load() {
    // The parameter dialog library is optional: without it the tool's own dialogs serve.
    dialog_library_.library = platform::DynamicLibrary::open(options_.program_folder / "ZM84_Dialog.so");
    if (dialog_library_.library) {
        static const char* const kRequired[] = {"ZM84InitServer",          "ZM84ParameterDialog",
                                                "ZM84SetLanguage",         "ZM84SetOperationVersion",
                                                "ZM84Shutdown",            "ZM84_VPARA_SetEng"};
        dialog_library_.complete = std::all_of(std::begin(kRequired), std::end(kRequired), [&](const char* n) {
            return dialog_library_.library->symbol(n) != nullptr;
        });
    }
    if (dialog_library_.complete) {
        auto& lib = model_->param_library;
        lib.dialog = reinterpret_cast<zm84_parameter_dialog_fn>(dialog_library_.library->symbol("ZM84ParameterDialog"));
        lib.set_eng = reinterpret_cast<zm84_vpara_set_eng_fn>(dialog_library_.library->symbol("ZM84_VPARA_SetEng"));
        lib.init_server = reinterpret_cast<zm84_init_server_fn>(dialog_library_.library->symbol("ZM84InitServer"));
        lib.set_operation_version = reinterpret_cast<zm84_set_operation_version_fn>(
            dialog_library_.library->symbol("ZM84SetOperationVersion"));
        lib.set_language = reinterpret_cast<zm84_set_language_fn>(dialog_library_.library->symbol("ZM84SetLanguage"));
        lib.shutdown = reinterpret_cast<zm84_shutdown_fn>(dialog_library_.library->symbol("ZM84Shutdown"));
        lib.get_usb_com_ports =
            reinterpret_cast<zm84_get_usb_com_ports_fn>(dialog_library_.library->symbol("ZM84GetUsbComPorts"));
    }
    settings_result_ = model_->settings.read_settings();
    // Settings that cannot be read are not replaced by the defaults, nor are missing ones
    // that cannot be made: the tool would start on the defaults and keep nothing. The box
    // names the file and why, in the language of a first start.
    if (model_->settings.fault() != model::SettingsFault::none) {
        std::fprintf(stderr, "ZMTOOL: settings: %s\n", model_->settings.last_error().c_str());
        s_.prompt.ask({std::string(platform::load_string(model_->language, 63)),
                       model_->settings.fault_text(model_->language), Buttons::ok, Icon::error});
        return false;
    }
    // A settings line the program could not take would otherwise be lost without a word.
    if (const auto problems = model_->settings.problems(); !problems.empty()) {
        for (const std::string& problem : problems) {
            std::fprintf(stderr, "ZMTOOL: %s\n", platform::cp1252_to_utf8(problem).c_str());
        }
        std::string text;
        for (const std::string& problem : model_->settings.problems(model_->language)) text += problem + "\n";
        s_.prompt.ask({"ZMTOOL", text, Buttons::ok, Icon::warning});
    }
    auto& versions = model_->versions;
    if (!versions.is_valid_version(versions.get_operating_version()) || versions.load_current_block_server() != 0) {
        const auto path = versions.get_version_library_path(versions.get_operating_version());
        s_.prompt.ask({std::string(platform::load_string(model_->language, 63)), path.string(), Buttons::ok,
                       Icon::error});
        return false;
    }
    return true;
}

bool Shell::attach(ShellView& view) {
    view_ = &view;
    if (model_->init_model() != 0) {
        return false;
    }
    frame_ = load_drawing_frame(options_.program_folder, language(), s_.prompt);
    module_help_.read_module_help(options_.program_folder);
    // The main window exists: the library starts or finds its server, which must take
    // the operating version before the library's dialog serves. The server starts beside
    // the tool's own start; only the library's dialog waits for it.
    model_->param_library.start_server(model_->versions.get_operating_version(), language());
    return true;
}

void Shell::language_switched(int language) {
    frame_.reset();
    frame_ = load_drawing_frame(options_.program_folder, language, s_.prompt);
    if (language_changed) language_changed(language);
}

void Shell::finish_start_up(const std::string& command_line) {
    build_main_menu();
    update_status_bar();
    update_title();
    if (auto path = command_line_file(command_line)) {
        // Relative names are taken from where the program was started, so the recent list
        // still finds them from elsewhere.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(*path, ec);
        update_recent_files(model_->settings.values().recent_files, ec ? *path : absolute.string());
        view_->post_command(cmd::kRecent1);
    } else {
        // Too short for an engineering's name, so no file, as ever; but "/", an empty name
        // or one too long for a path is told as a file that cannot be opened is.
        if (const auto why = command_line_problem(command_line, language())) {
            s_.prompt.ask({std::string(platform::load_string(language(), 40)),
                           std::string(platform::load_string(language(), 41)) + "\n" + *why, Buttons::ok,
                           Icon::warning});
        }
        view_->post_command(cmd::kNew);
    }
}

Answer Shell::ask_save_changes() {
    return s_.prompt.ask(platform::string_box(language(), 119, 173, Buttons::yes_no_cancel, Icon::warning));
}

void Shell::request_close() {
    if (ended_) {
        return;
    }
    if (printing != 0) {
        printing = 2;
        return;
    }
    if (model_->project.set_project_modified(-1) != 0) {
        view_->bring_to_front();
        const Answer a = ask_save_changes();
        if (a == Answer::cancel) {
            return;
        }
        // A save that failed or was cancelled keeps the program and the engineering.
        if (a == Answer::yes && !save_project()) {
            return;
        }
        if (a == Answer::no) {
            model_->project.set_project_modified(0);
        }
    }
    close_main_window();
}

void Shell::close_main_window() {
    // A device left logged in stays open to anyone at its keys: said before the tool goes.
    if (online_ && online_->session().identity().login_state == 1) {
        s_.prompt.ask(platform::string_box(language(), 384, 270, Buttons::ok, Icon::information));
    }
    shut_down(0);
}

void Shell::shut_down(int exit_code) {
    ended_ = true;
    trend_server_->dde_terminate_all();
    // Once, at the end: the library's server ends with the tool.
    model_->param_library.shut_down();
    model_->server.free_block_server();
    keep_settings(true);
    view_->end_program(exit_code);
}

void Shell::keep_settings(bool may_tell) {
    model_->settings.values().window = view_->normal_placement();
    if (model_->settings.write_settings()) {
        return;
    }
    // The user learns that the settings of this run are gone; the file keeps what it had.
    std::fprintf(stderr, "ZMTOOL: settings: %s\n", model_->settings.last_error().c_str());
    if (may_tell) {
        s_.prompt.ask({std::string(platform::load_string(language(), 63)),
                       model_->settings.fault_text(language()), Buttons::ok, Icon::warning});
    }
}

bool Shell::session_end(bool may_ask) {
    if (ended_) {
        return true;
    }
    if (may_ask && model_->project.set_project_modified(-1) != 0) {
        const Answer a = ask_save_changes();
        if (a == Answer::cancel || (a == Answer::yes && !save_project())) {
            return false;
        }
    }
    keep_settings(may_ask);
    return true;
}

// ---- files ----

bool Shell::save_first() {
    if (model_->project.set_project_modified(-1) == 0) {
        return true;
    }
    switch (ask_save_changes()) {
    case Answer::cancel:
        return false;
    case Answer::yes:
        return save_project();
    default:
        return true;
    }
}

std::optional<Shell::DiskStamp> Shell::disk_stamp(const std::string& path) {
    // One descriptor for the times and the bytes, so both describe the same file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    // Room for the whole file at once: growing a large engineering's bytes step by step
    // copies them again at every step.
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (ssize_t n = 0; S_ISREG(st.st_mode) && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return DiskStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     std::hash<std::string_view>{}(bytes)};
}

bool Shell::changed_on_disk(const std::string& path) const {
    if (!stamp_ || path != stamped_path_) {
        return false;
    }
    // A file that is gone loses nothing by being written again.
    const auto now = disk_stamp(path);
    return now && *now != *stamp_;
}

Shell::SaveResult Shell::save_to(const std::string& path) {
    // An existing file that may not be written is left alone, with a warning.
    if (platform::write_protected(path)) {
        s_.prompt.ask(platform::string_box(language(), 152, 159, Buttons::ok, Icon::warning));
        return SaveResult::protected_file;
    }
    // Another program (another ZMTOOL) saved over the file since it was read here: its
    // change is lost only when the user says so.
    if (changed_on_disk(path)) {
        const std::string name = platform::utf8_to_cp1252(path);
        const Answer a = s_.prompt.ask({std::string(platform::load_string(language(), 152)),
                                        platform::format_string(language(), 4915, name.c_str()),
                                        Buttons::yes_no, Icon::warning});
        if (a != Answer::yes) {
            return SaveResult::kept;
        }
    }
    if (!s_.io.write(*model_, path)) {
        return SaveResult::failed;
    }
    stamped_path_ = path;
    stamp_ = disk_stamp(path);
    return SaveResult::written;
}

bool Shell::save_project() {
    const std::string path = file_name();
    // A new engineering has no name yet: saving asks for one.
    if (path.empty() || path.front() == '*') {
        return save_project_as();
    }
    const SaveResult r = save_to(path);
    if (r == SaveResult::written) {
        model_->project.set_project_modified(0);
        return true;
    }
    // A failed write asks for another name; a protected or kept file was already told.
    return r == SaveResult::failed && save_project_as();
}

bool Shell::save_project_as() {
    platform::FileDialogRequest request{true, std::string(platform::load_string(language(), 130)), kEngFilters, "edg",
                                  true, true};
    s_.files.set_read_only_text(std::string(platform::load_string(language(), 4916)));
    // A failed write offers the dialog again until the user writes somewhere or cancels.
    for (;;) {
        auto chosen = s_.files.choose(request, file_name());
        if (!chosen) {
            return false;
        }
        const bool read_only = s_.files.read_only_ticked();
        const std::string path = platform::with_default_extension(*chosen, "edg");
        switch (save_to(path)) {
        case SaveResult::written:
            if (read_only) {
                // Write-protected as asked: nobody's write bit stays.
                std::error_code ignored;
                std::filesystem::permissions(path, std::filesystem::perms::owner_write |
                                                       std::filesystem::perms::group_write |
                                                       std::filesystem::perms::others_write,
                                             std::filesystem::perm_options::remove, ignored);
            }
            take_new_name(path);
            model_->project.set_project_modified(0);
            return true;
        case SaveResult::protected_file:
        case SaveResult::kept:
            return false;
        case SaveResult::failed:
            break;
        }
    }
}

void Shell::take_new_name(const std::string& path, bool show_recent) {
    model_->project.set_file_path(path);
    update_recent_files(model_->settings.values().recent_files, path);
    if (show_recent) {
        update_recent_menu();
    }
    update_title();
}

// After the engineering was read from a device: it may have come with another operating
// version (palette, line and manual follow), and it is shown from its start, edit mode off.
void Shell::after_device_read() {
    model_->param_library.version_changed(model_->versions.get_operating_version());
    edit_mode_ = false;
    if (set_sheet_edit_mode) {
        set_sheet_edit_mode(false);
    }
    build_main_menu();
    update_status_bar();
    update_title();
    if (view_) {
        view_->set_progress(0);
    }
    post_command(cmd::kRepaint);
}

bool Shell::load_file(const std::string& path) {
    // The reader swaps the new engineering in only when the whole file was read, so a
    // failure leaves the current engineering, its name and the view as they were.
    // Taken before the read: a change while it reads counts as a change on disk.
    const auto stamp = disk_stamp(path);
    if (s_.io.read(*model_, path) != 1) {
        return false;
    }
    stamped_path_ = path;
    stamp_ = stamp;
    model_->project.set_project_modified(0);
    another_engineering();
    // The menu is built anew below, with the recent files.
    take_new_name(path, false);
    // The trend titles and used marks follow the loaded blocks, as command 545 makes them.
    model_->records.trends.collect_trend_blocks(model_->tables, model_->types);
    model_->param_library.version_changed(model_->versions.get_operating_version());
    // The message window stays as the load check left it: shown with its findings, or
    // emptied and hidden.
    edit_mode_ = false;
    if (set_sheet_edit_mode) {
        set_sheet_edit_mode(false);
    }
    // The file may have switched the operating version: its palette, line and manual.
    build_main_menu();
    update_status_bar();
    if (project_loaded) {
        project_loaded();
    }
    return true;
}

void Shell::import_command() {
    if (import_engineering(*model_, s_.files) == ImportOutcome::imported) {
        post_command(cmd::kRepaint);
    }
}

void Shell::statistics_box() {
    s_.prompt.ask({std::string(platform::load_string(language(), 119)), statistics_text(*model_), Buttons::ok,
                   Icon::information});
}

void Shell::open_command() {
    if (!save_first()) {
        return;
    }
    platform::FileDialogRequest request{false, std::string(platform::load_string(language(), 128)), kEngFilters, "edg",
                                  false};
    if (auto chosen = s_.files.choose(request, file_name())) {
        load_file(*chosen);
    }
}

void Shell::open_file_with_prompt(std::string path) {
    if (save_first()) {
        load_file(path);
    }
}

void Shell::new_command() {
    if (!save_first()) {
        return;
    }
    model_->project.create_new_project();
    another_engineering();
    stamp_.reset();
    model_->param_library.version_changed(model_->versions.get_operating_version());
    set_message_window_text("");
    hide_message_window();
    edit_mode_ = true;
    if (set_sheet_edit_mode) {
        set_sheet_edit_mode(true);
    }
    update_title();
    update_menu_state();
    update_status_bar();
}

void Shell::files_dropped(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return;
    }
    // The debug view ends before another engineering takes the sheet.
    if (online_debug_running()) {
        dispatch(cmd::kDebug);
    }
    const std::size_t n = std::min<std::size_t>(paths.size(), 4);
    for (std::size_t i = n; i-- > 0;) {
        update_recent_files(model_->settings.values().recent_files, paths[i]);
    }
    update_recent_menu();
    open_file_with_prompt(paths.front());
}

// ---- dispatcher ----

bool Shell::not_available(int command) {
    const std::string name = command_name(command);
    const std::string text = platform::format_string(language(), 4900, name.c_str());
    s_.prompt.ask({std::string(platform::load_string(language(), 4901)), text, Buttons::ok, Icon::information});
    return true;
}

// The shell's own commands, each beside its handler; the shell hears of every one it
// carried out (command_done).
void Shell::register_commands() {
    const auto own = [this](int id, void (*handler)(Shell&, const Command&)) {
        commands_.add(id, [this, handler](const Command& c) {
            handler(*this, c);
            if (command_done) {
                command_done(c.id);
            }
        });
    };
    own(cmd::kNew, [](Shell& s, const Command&) { s.new_command(); });
    own(cmd::kOpen, [](Shell& s, const Command&) { s.open_command(); });
    own(cmd::kSave, [](Shell& s, const Command&) { s.save_project(); });
    own(cmd::kSaveAs, [](Shell& s, const Command&) { s.save_project_as(); });
    own(cmd::kRecent1, [](Shell& s, const Command&) { s.open_file_with_prompt(s.recent_files()[0]); });
    own(cmd::kRecent2, [](Shell& s, const Command&) { s.open_file_with_prompt(s.recent_files()[1]); });
    own(cmd::kRecent3, [](Shell& s, const Command&) { s.open_file_with_prompt(s.recent_files()[2]); });
    own(cmd::kRecent4, [](Shell& s, const Command&) { s.open_file_with_prompt(s.recent_files()[3]); });
    // Asks before anything is torn down, as closing the window does.
    own(cmd::kExit, [](Shell& s, const Command&) { s.request_close(); });
    // The sheet window takes Import over once it exists.
    own(cmd::kImport, [](Shell& s, const Command&) { s.import_command(); });
    own(cmd::kStatistic, [](Shell& s, const Command&) { s.statistics_box(); });
    own(cmd::kUndo, [](Shell& s, const Command&) {
        // Undo is an edit like any other: what it brings back is no longer what was saved;
        // an undo that brings nothing back leaves the engineering as saved.
        auto& project = s.model_->project;
        if (!project.project_memory_available()) return;
        if (project.undo_last_change()) project.set_project_modified(1);
    });
    own(cmd::kLanguage, [](Shell& s, const Command&) { s.language_command(); });
    own(cmd::kError, [](Shell& s, const Command&) { s.message_window_command(); });
    own(cmd::kConnectingDiagram, [](Shell& s, const Command&) { s.connection_diagram_command(); });
    own(cmd::kHideMessages, [](Shell& s, const Command&) { s.hide_message_window(); });
    own(cmd::kInfo, [](Shell& s, const Command&) { s.info_box(); });
    own(cmd::kReadMe, [](Shell& s, const Command&) { s.start_readme(); });
    own(cmd::kTxt, [](Shell& s, const Command&) { s.export_listing_command(); });
    own(cmd::kXml, [](Shell& s, const Command&) { s.export_xml_command(); });
    own(cmd::kHelpContents, [](Shell& s, const Command&) { s.open_help(0); });
    own(cmd::kManual, [](Shell& s, const Command&) { s.open_manual(); });
    own(cmd::kDigLine, [](Shell& s, const Command&) { s.model_->link.toggle_dig_line(); });
    own(cmd::kContextMenu, [](Shell& s, const Command& c) { s.view_->show_context_menu(c.at); });
    own(cmd::kMarkModified1, [](Shell& s, const Command& c) { s.mark_modified_by_notice(c.notice); });
    own(cmd::kMarkModified2, [](Shell& s, const Command& c) { s.mark_modified_by_notice(c.notice); });
    own(cmd::kCheckLoad, [](Shell& s, const Command&) { s.check_time_slot_load(); });
    for (int c : kSheetStandIns) {
        commands_.add(c, [](const Command&) {});
    }
    settings::register_settings_commands(
        commands_, settings::SettingsServices{*model_, s_.dialogs, s_.files, [this] { hide_message_window(); },
                                              [this](int c) { dispatch(c); },
                                              [this](int c) {
                                                  update_menu_state();
                                                  // The device may have changed.
                                                  update_status_bar();
                                                  if (command_done) {
                                                      command_done(c);
                                                  }
                                              },
                                              s_.cursors});
    online::register_link_commands(
        commands_,
        online::LinkServices{*model_, s_.dialogs,
                             [this] {
                                 const SheetSelection sel = sheet_selection ? sheet_selection() : SheetSelection{};
                                 return sel.block_selected ? sel.block_number : -1;
                             },
                             [this](bool modbus) {
                                 return make_device_link ? make_device_link(modbus) : online::make_device_link(modbus);
                             },
                             [this](int c) {
                                 update_menu_state();
                                 update_status_bar(); // the line or the protocol may have changed
                                 if (command_done) {
                                     command_done(c);
                                 }
                             }});
    online_ = online::register_online_commands(
        commands_, online::OnlineServices{*model_, s_.dialogs,
                                          [this](int position) {
                                              if (view_) view_->set_progress(position);
                                          },
                                          [this] { return view_ != nullptr && view_->escape_pressed(); },
                                          [this](bool busy) {
                                              if (view_) view_->set_busy(busy);
                                          },
                                          [this](int c) {
                                              if (c == cmd::kReadEngineering) {
                                                  after_device_read();
                                              }
                                              update_menu_state();
                                              if (command_done) {
                                                  command_done(c);
                                              }
                                          },
                                          std::make_shared<online::ProtocolLink>(options_.modbus_tcp_port),
                                          [this] { return save_first(); },
                                          [this] {
                                              const SheetSelection sel = sheet_selection ? sheet_selection() : SheetSelection{};
                                              return sel.block_selected ? model_->tables.current_block_row : -1;
                                          },
                                          [this](const std::string& text) {
                                              if (view_) view_->set_status_text(0, text);
                                          },
                                          [this] { return online_view.view ? online_view.view() : online::MonitorView{}; },
                                          [this](int row, int x, int y, int tx, int ty, const std::string& text) {
                                              if (online_view.paint) online_view.paint(row, x, y, tx, ty, text);
                                          },
                                          [this](int ms) {
                                              if (online_view.timer) online_view.timer(ms);
                                          }});

    trend_server_ = std::make_unique<trend::ToolDdeServer>(trend::DdeServerServices{*model_, [this] {
        // The trend program's EXIT takes the window away as destroying it does, once the
        // boxes and dialogs it comes in have ended.
        if (view_ != nullptr && !ended_) view_->end_outside_loops([this] {
            if (!ended_) close_main_window();
        });
    }});
    trend::register_trend_command(
        commands_, trend::TrendServices{*model_, s_.desktop, *trend_server_, options_.program_folder,
                                        [this] {
                                            return trend_program_running
                                                       ? trend_program_running()
                                                       : platform::dde::raise_running_instance(trend::kTrendProgram);
                                        },
                                        [this](int level) { return online_->check_access(level); },
                                        [this] { online_->session().close(); },
                                        [this](int c) {
                                            update_menu_state();
                                            if (command_done) {
                                                command_done(c);
                                            }
                                        }});
}

bool Shell::online_debug_running() const { return online_ && online_->debug().running(); }

int Shell::online_state() const { return online_ ? online_->debug().state() : 0; }

void Shell::set_online_state(int state) {
    if (online_) online_->debug().set_state(state);
}

int Shell::write_block_parameters(int row) { return online_ ? online_->write_block_parameters(row) : 1; }

void Shell::online_tick() {
    if (online_) online_->debug_tick();
}

void Shell::sheet_painted() {
    if (online_) online_->debug_repainted();
}

void Shell::online_escape() {
    if (online_) online_->debug_escape();
}

Handled Shell::dispatch(int command, int lparam_high) { return dispatch(Command{command, lparam_high, {}}); }

Handled Shell::dispatch(Command c) {
    if (ended_) {
        return Handled::ignored;
    }
    // A toolbar insert shortcut is the palette command of its fixed function.
    if (c.id >= cmd::kInsertFirst && c.id <= cmd::kInsertLast) {
        static const int kInsertTypes[] = {130, 132, 134, 131, 133, 135};
        const int index = model_->types.get_type_index(kInsertTypes[c.id - cmd::kInsertFirst]);
        if (index < 0) {
            return Handled::ignored;
        }
        c.id = cmd::kPaletteFirst + index;
    }
    // The survey view takes the place of whatever covers the sheet; edit mode closes the
    // diagram, while the messages stay over the sheet. Leaving the survey view uncovers
    // nothing: an opened file may have entered it beneath its findings or the diagram.
    if (c.id == cmd::kSurvey && !(sheet_selection && sheet_selection().survey)) {
        uncover_sheet();
    } else if (c.id == cmd::kEdit && sheet_cover() == SheetCover::diagram) {
        dispatch(cmd::kConnectingDiagram);
    } else if (c.id == cmd::kDebug && sheet_menu_selection) {
        // The debug view starts and ends with no block waiting for a click to place it.
        sheet_menu_selection(false);
    }
    if (commands_.route(c)) {
        return Handled::done;
    }
    // A named command no module registered, or a block type of the palette with no sheet
    // to place it on.
    const bool named = std::find(std::begin(cmd::kNamed), std::end(cmd::kNamed), c.id) != std::end(cmd::kNamed);
    if (named || static_cast<unsigned>(static_cast<std::uint16_t>(c.id - cmd::kPaletteFirst)) <
                     static_cast<unsigned>(model_->types.type_count())) {
        not_available(c.id);
        return Handled::not_available;
    }
    return Handled::ignored;
}

void Shell::language_command() {
    int chosen = language();
    if (choose_language_ && choose_language_(chosen) != 0) {
        switch_language(chosen);
    }
}

void Shell::mark_modified_by_notice(int lparam_high) {
    if (lparam_high == 0x300) {
        model_->project.set_project_modified(1);
    }
}

void Shell::post_command(int command) {
    if (view_) {
        view_->post_command(command);
    }
}

} // namespace zm::editor
