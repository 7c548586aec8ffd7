/*
 * Carries out the menu commands that talk to the device: writing, reading and comparing the
 * engineering, the device services and the debug view. The handlers registered at the end share
 * one object, which owns a single session over a single link. A command first takes the link
 * parameters from the model, then checks the device's version and login where the engineering is
 * concerned, and runs the transfer between an opening and a closing bracket telegram. Questions
 * are asked with the session closed, so the steps after a question must count on a closed link.
 */
#include "tool/online/online_commands.h"

#include <cstdio>

#include "platform/os/cp1252.h"
#include "platform/os/numbers.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/comm_errors.h"
#include "tool/model/commands.h"
#include "tool/model/file_reasons.h"
#include "tool/model/model.h"
#include "tool/model/time_slices.h"
#include "tool/online/block_write.h"
#include "tool/online/device_info.h"
#include "tool/online/download_identity.h"
#include "tool/online/protocol_link.h"
#include "tool/online/upload.h"
#include "tool/online/verify.h"

namespace zm::online {

namespace {

// The end of the progress bar: a share of 0.5 is shown as position 250.
constexpr int kProgressEnd = 500;
// The parameter dialogs ask for less than the debug view and the whole-block write.
constexpr int kParameterDialogLevel = 1;

std::string text_of(int language, int n) { return std::string(platform::load_string(language, n)); }

// Version numbers carry the device line in their range: 33 is number 3 of the line from 31 on, 24
// is number 4 of the line from 21 on, and smaller numbers stand as they are.
const char* line_name_of(int v) { return v >= 31 ? "ZM84-2" : v >= 21 ? "ZM84-1" : "ZM84"; }
int number_in_line(int v) { return v >= 31 ? v - 30 : v >= 21 ? v - 20 : v; }

} // namespace

// Later members hold references to earlier ones, and members are built in the order the class
// declares them: s_ must be declared before link_, link_ before session_, session_ before
// password_, and these before services_ and debug_. The callbacks set here capture this, so the
// object must not be copied or moved afterwards. They look up the hooks in s_ when they are
// called, and a hook that is not set is skipped.
OnlineCommands::OnlineCommands(OnlineServices services)
    : s_(std::move(services)), link_(s_.link ? s_.link : std::make_shared<ProtocolLink>()), session_(*link_),
      password_(s_.model, session_, s_.dialogs), services_(s_.model, session_, password_),
      debug_(s_.model, session_, password_) {
    debug_.set_timer = [this](int ms) {
        if (s_.online_timer) s_.online_timer(ms);
    };
    debug_.status_text = [this](const std::string& text) {
        if (s_.status_text) s_.status_text(text);
    };
    // The view ends itself by sending its own menu command, so it passes through debug_command,
    // which also repaints the sheet.
    debug_.send_stop = [this] { s_.model.hooks.window.send_command(editor::cmd::kDebug); };
    services_.events.progress = [this](int position, const std::string& text) {
        if (s_.set_progress) s_.set_progress(position);
        if (s_.status_text && !text.empty()) s_.status_text(text);
    };
    services_.events.escape_pressed = [this] { return s_.escape_pressed && s_.escape_pressed(); };
    services_.busy = [this](bool busy) {
        if (s_.busy) s_.busy(busy);
    };
    services_.bracket.ask_turbo = [this] {
        const int lang = s_.model.language;
        return s_.model.prompt.ask({text_of(lang, 221), text_of(lang, 371), platform::Buttons::yes_no,
                                    platform::Icon::question}) == platform::Answer::yes;
    };
}

// Brings session and link in step with the model before a command sends anything. Parameters that
// did not change are not set again, so a command running beside the debug view leaves the view's
// session alone. The value slots are followed on every call, because blocks may have been added or
// removed since the last one.
void OnlineCommands::take_link_parameters() {
    const model::LinkState& l = s_.model.link;
    // The protocol of the settings; over Modbus the controllers' value registers follow
    // the engineering.
    if (auto* p = dynamic_cast<ProtocolLink*>(link_.get())) {
        // A link handed in by the caller that is not a ProtocolLink keeps the protocol it has. On
        // a change the session is closed first, while the link still speaks the protocol it was
        // opened with.
        const bool modbus = s_.model.settings.values().modbus_protocol != 0;
        if (modbus != p->modbus()) {
            session_.close();
            p->select(modbus);
            session_.set_modbus(modbus);
        }
    }
    follow_value_slots(*link_, s_.model);
    if (session_.line() != l.get_link_line_number() || session_.baud() != l.get_link_baud() ||
        session_.address() != l.get_link_address() || session_.ip() != l.link_ip()) {
        session_.set_link_parameters(l.get_link_line_number(), l.get_link_baud(), l.get_link_address(), l.link_ip());
    }
}

// Returns 0 when the download may start, otherwise kWriteStopped with the reason already shown or
// the user having cancelled. The checks build on each other: the device must answer before its
// version can be compared, and password and hardware are looked at only once the version is
// accepted. The values in mode and keep_settings are meant for use after a result of 0 only.
int OnlineCommands::download_checks(DownloadMode& mode, bool& keep_settings) {
    model::Model& m = s_.model;
    const int lang = m.language;
    const auto box = [&](int caption, const std::string& text, platform::Buttons buttons) {
        session_.close();
        return m.prompt.ask({text_of(lang, caption), text, buttons, platform::Icon::information});
    };
    if (session_.query_device_state() == -3) {
        box(63, session_.error_text(lang, session_.identity().query_result), platform::Buttons::ok);
        return kWriteStopped;
    }
    const int tool = m.versions.get_operating_version();
    // A device that reports version 0 is treated as version 1.
    const int device = session_.identity().version == 0 ? 1 : session_.identity().version;
    mode = DownloadMode::send;
    if (tool != device) {
        char text[256];
        platform::snprintf_c(text, sizeof text, text_of(lang, 249).c_str(), number_in_line(tool), line_name_of(tool),
                      number_in_line(device), line_name_of(device));
        // Only a newer device of the same ten is written to. With 21 in the tool, a device with 23
        // is accepted after a question, while 31 is refused for its other ten; with 23 in the
        // tool, a device with 21 is refused as older.
        if (!m.versions.is_valid_version(device) || device < tool || device / 10 != tool / 10) {
            box(146, text, platform::Buttons::ok);
            return kWriteStopped;
        }
        if (box(146, text, platform::Buttons::ok_cancel) != platform::Answer::ok) return kWriteStopped;
        mode = DownloadMode::adapt;
        // Looks downwards for the highest valid version between the two and asks about that one
        // only. With tool 21 and device 24 it tries 23 first; if that is valid, the text names 3
        // and the loop ends. Neighbouring versions leave nothing to ask.
        for (int v = device - 1; v > tool; --v) {
            if (!m.versions.is_valid_version(v)) continue;
            char advice[256];
            platform::snprintf_c(advice, sizeof advice, text_of(lang, 376).c_str(), v % 10);
            if (box(146, advice, platform::Buttons::ok_cancel) != platform::Answer::ok) return kWriteStopped;
            break;
        }
    }
    if (m.settings.get_download_check_flag() == 1) {
        const DeviceIdentity& id = session_.identity();
        int go = 0;
        // The protection number is read only from version 8 on and with login state 2; the order
        // of the conditions keeps the telegram from other devices. If it reads 0, the login dialog
        // comes before the overwrite question, and a login that returns 0 stops the download.
        if (id.version < 8 || id.login_state != 2 || read_protection_number(session_) != 0) {
            go = password_.overwrite_query();
        } else if (password_.login_dialog() != 0) {
            go = password_.overwrite_query();
        }
        if (go == 0) return kWriteStopped;
    }
    // The box closes the session in the middle of the identity check too, so reads that follow an
    // accepted question start from a closed link.
    const IdentityVerdict identity = check_device_identity(m, session_, [&](int caption, const std::string& text) {
        return box(caption, text, platform::Buttons::ok_cancel) == platform::Answer::ok;
    });
    if (!identity.go) return kWriteStopped;
    keep_settings = identity.keep_settings;
    return 0;
}

// Runs the whole download command: load check, device checks, transfer and one closing box that
// gathers result, password state and trace note. Until busy is set, each early return leaves
// nothing to undo. From there on the code runs straight through, so that the closing bracket, the
// busy state and the session are dealt with whatever the download returned.
int OnlineCommands::write_engineering_to_device() {
    model::Model& m = s_.model;
    const int lang = m.language;
    take_link_parameters();
    model::TimeSlices slices;
    const int load = model::check_download_load(m, slices);
    // Result 1 goes back as kWriteLoadCheck, on which the menu handler opens the timing dialog;
    // other nonzero results just stop.
    if (load != 0) {
        session_.close();
        return load == 1 ? kWriteLoadCheck : kWriteStopped;
    }
    DownloadMode mode = DownloadMode::send;
    bool keep_settings = true;
    if (const int stop = download_checks(mode, keep_settings); stop != 0) return stop;

    if (s_.busy) s_.busy(true);
    DownloadEvents events;
    events.progress = [&](double share) {
        if (s_.set_progress) s_.set_progress(static_cast<int>(share * kProgressEnd));
    };
    events.cancel_requested = [&] { return s_.escape_pressed && s_.escape_pressed(); };
    // Filled by the callbacks during the transfer and read afterwards to tell how far a broken
    // download got. last_block stays 0 until the values, texts and position of a block have been
    // taken.
    bool offline = false, offline_taken = false;
    int last_block = 0;
    events.offline = [&](bool taken) {
        offline = true;
        offline_taken = taken;
    };
    events.block_written = [&](int block) { last_block = block; };
    // Told with the result: the download itself does not wait for the trace.
    std::string trace_note;
    events.trace_unwritten = [&](const std::string& file, const platform::OsError& why) {
        trace_note = platform::format_string(lang, 4966, platform::utf8_to_cp1252(file).c_str(),
                                             model::file_reason_text(lang, why).c_str());
    };
    // The settings are held back after an accepted hardware mismatch, and also when m1 is 0.
    const bool settings = keep_settings && m.device.get_device_fields().m1 != 0;
    services_.bracket.send(session_, 1);
    const int result = download_engineering(m, session_, mode, settings, events);
    if (s_.set_progress) s_.set_progress(0);
    // A failure's text names the telegram the device refused: taken before the bracket's own.
    const std::string failure =
        result == kDownloadFailed ? session_.error_text(lang, session_.last_comm_error()) : std::string();
    services_.bracket.send(session_, 0);
    if (s_.busy) s_.busy(false);

    std::string text;
    if (result == kDownloadDone) {
        text = text_of(lang, 147);
        if (m.settings.get_download_check_flag() == 1 && session_.identity().version != 0) {
            password_.send_password_if_changed();
            // State 1 is answered with a logout and a second query, so the text tells the state
            // the device is left in. A result outside 0 to 2, such as a failed query, adds no
            // text.
            int state = session_.query_device_state();
            if (state == 1) {
                send_logout(session_);
                state = session_.query_device_state();
            }
            if (state >= 0 && state <= 2) text += text_of(lang, state == 0 ? 246 : state == 2 ? 247 : 248);
        }
    } else if (result == kDownloadFailed || result == kDownloadCancelled) {
        text = result == kDownloadFailed ? failure : text_of(lang, 150);
        // A broken download leaves the device offline, and once erased without its old
        // engineering: say how far it got. A device that refused the switch to offline
        // answered: it stays online with what it had.
        const bool modbus = m.settings.values().modbus_protocol != 0;
        if (offline && !offline_taken && model::refused_by_device(session_.last_comm_error(), modbus)) {
            text += "\n\n" + text_of(lang, 4948);
        } else if (offline) {
            // With last_block still 0 no block was completed, and a text without a block number is
            // used. The line after it separates an acknowledged switch to offline from one whose
            // answer did not arrive.
            text += "\n\n" + (last_block > 0 ? platform::format_string(lang, 4940, last_block) : text_of(lang, 4941));
            text += "\n" + text_of(lang, offline_taken ? 4942 : 4944);
        }
    } else {
        text = text_of(lang, 149);
    }
    if (!trace_note.empty())
        text += "\n\n" + trace_note;
    session_.close();
    m.prompt.ask({text_of(lang, 146), text, platform::Buttons::ok, platform::Icon::information});
    // Returned for failed and cancelled transfers as well: it says that the download was tried,
    // not that it succeeded.
    return kWriteAttempted;
}

platform::Answer OnlineCommands::box(int caption, const std::string& text, platform::Buttons buttons,
                                     platform::Icon icon) {
    session_.close();
    return s_.model.prompt.ask({text_of(s_.model.language, caption), text, buttons, icon});
}

// Returns false when the command must not go on. Callers query the device state first, since
// version and login state come from the session's stored identity. logged_in is set only for a
// login made here, which lets the caller log out again without ending one that existed before.
bool OnlineCommands::version_and_login(bool reading, bool& logged_in, int* switch_to) {
    model::Model& m = s_.model;
    const int lang = m.language;
    logged_in = false;
    const int tool = m.versions.get_operating_version();
    const int device = session_.identity().version == 0 ? 1 : session_.identity().version;
    if (tool != device) {
        const auto versions_text = [&](int n) {
            char text[320];
            platform::snprintf_c(text, sizeof text, text_of(lang, n).c_str(), number_in_line(tool), line_name_of(tool),
                          number_in_line(device), line_name_of(device));
            return std::string(text);
        };
        // A version the tool knows can be switched to, so the user is asked. Otherwise the
        // difference is only reported: a comparison ends there, while reading goes on from device
        // version 2 upwards without a switch.
        if (reading && m.versions.is_valid_version(device) && device > 1) {
            if (box(146, versions_text(244), platform::Buttons::ok_cancel, platform::Icon::warning) !=
                platform::Answer::ok) {
                return false;
            }
            // Taken only once the device shows a block (the read's `replacing`): an empty
            // device leaves the engineering and the version as they are.
            if (switch_to != nullptr) *switch_to = device;
        } else {
            box(146, versions_text(249), platform::Buttons::ok, platform::Icon::information);
            if (!reading || device < 2) return false;
        }
    }
    // Login state 2 calls for a password; a dialog that returns 0 ends the command.
    if (session_.identity().login_state == 2) {
        session_.close();
        if (password_.login_dialog() == 0) return false;
        logged_in = true;
    }
    return true;
}

// Replaces the engineering by the one in the device. Two endings are kept apart: if nothing was
// replaced, the model stays unmarked and the display is reset; if something was, even in part, the
// project counts as modified and gets an undo state. Both log out before the closing bracket and
// close the session last.
void OnlineCommands::read_engineering_command() {
    model::Model& m = s_.model;
    take_link_parameters();
    if (session_.query_device_state() == -3) {
        box(63, session_.error_text(m.language, session_.identity().query_result), platform::Buttons::ok,
            platform::Icon::information);
        return;
    }
    bool logged_in = false;
    int switch_to = 0;
    if (!version_and_login(true, logged_in, &switch_to)) return;
    services_.bracket.send(session_, 3);
    if (s_.busy) s_.busy(true);
    UploadEvents events;
    events.progress = [&](double share) {
        if (s_.set_progress) s_.set_progress(static_cast<int>(share * kProgressEnd));
    };
    events.status = s_.status_text;
    events.cancel_requested = [&] { return s_.escape_pressed && s_.escape_pressed(); };
    // The switch comes before the engineering is replaced: when it fails (its reasons are
    // shown), the engineering is still the one the user had.
    events.replacing = [&] {
        // Without a pending switch the read may replace the engineering at once. Otherwise the
        // session is closed before the version change, which may show boxes, and only a result of
        // 1 lets the read go on.
        if (switch_to == 0) return true;
        session_.close();
        return m.versions.change_operating_version(switch_to) == 1;
    };
    const UploadResult read = read_engineering_from_device(m, session_, events, switch_to);
    if (!read.replaced) {
        // Logs out only if this command logged in and the device still reports state 1.
        if (logged_in && session_.query_device_state() == 1) send_logout(session_);
        services_.bracket.send(session_, 0);
        if (s_.busy) s_.busy(false);
        // The box comes while the status line and the bar still show how far it looked.
        if (read.end == UploadEnd::empty) {
            box(146, text_of(m.language, 4091), platform::Buttons::ok, platform::Icon::information);
        }
        if (s_.set_progress) s_.set_progress(0);
        if (s_.status_text) s_.status_text("");
        session_.close();
        return;
    }
    // What came from the device is in no file yet, even a read that stopped part way.
    m.project.set_project_modified(1);
    if (s_.set_progress) s_.set_progress(kProgressEnd);
    if (logged_in && session_.query_device_state() == 1) send_logout(session_);
    services_.bracket.send(session_, 0);
    if (s_.busy) s_.busy(false);
    session_.close();
    m.project.save_undo_state();
    m.hooks.project.check_time_slot_load();
}

// Compares in two stages: the structure first, and the parameter values only if the structure is
// equal, because values can be matched block by block only between equal structures. A box appears
// for a difference, for a structure that could not be compared and for full equality; other
// results, such as a cancel, end without one.
void OnlineCommands::verify_command() {
    model::Model& m = s_.model;
    const int lang = m.language;
    take_link_parameters();
    session_.query_device_state();
    session_.close();
    if (session_.identity().login_state == -3) {
        box(146, session_.error_text(lang, session_.identity().query_result), platform::Buttons::ok,
            platform::Icon::information);
        return;
    }
    bool logged_in = false;
    if (!version_and_login(false, logged_in)) return;
    services_.bracket.send(session_, 3);
    if (s_.busy) s_.busy(true);
    VerifyEvents events;
    events.cancel_requested = [&] { return s_.escape_pressed && s_.escape_pressed(); };
    const int structure = read_engineering_for_verify(m, session_, events);
    const int values = structure == kVerifyEqual ? verify_parameters(m, session_, events) : kVerifyEqual;
    // Closed however the comparison ended, Escape included, before any box.
    services_.bracket.send(session_, 0);
    const auto warn = [&](int caption, const std::string& text) {
        box(caption, text, platform::Buttons::ok, platform::Icon::warning);
    };
    if (structure > 0) {
        warn(4027, platform::format_string(lang, 4026, structure));
    } else if (structure == kStructureNotCompared) {
        warn(4027, text_of(lang, 4090));
    } else if (structure == kVerifyEqual) {
        if (values == kVerifyEqual) {
            warn(4029, text_of(lang, 4030));
        } else if (values > 0) {
            // The result carries a code in its remainder by kVerifyCodes; the division drops it,
            // and the text gets the quotient.
            warn(4027, platform::format_string(lang, 4028, values / kVerifyCodes));
        }
    }
    // A box shown above has closed the session, so this query may have to open the line again.
    if (logged_in && session_.query_device_state() == 1) send_logout(session_);
    if (s_.busy) s_.busy(false);
    session_.close();
}

// Reads the colour settings into colors_; a nonzero result is shown as an error text. The bar is
// set back in both cases.
void OnlineCommands::read_colors_command() {
    take_link_parameters();
    const std::int16_t rc = read_color_settings(session_, colors_);
    if (rc != 0) box(63, session_.error_text(s_.model.language, rc), platform::Buttons::ok, platform::Icon::information);
    session_.close();
    if (s_.set_progress) s_.set_progress(0);
}

// Starts or ends the debug view. The session is not closed here, because the cycles of a running
// view go on over it. Without a monitor_view hook the view gets a default MonitorView.
void OnlineCommands::debug_command() {
    take_link_parameters();
    debug_.command(s_.monitor_view ? s_.monitor_view() : MonitorView{});
    // The values drawn on the sheet go with the view.
    if (!debug_.running()) s_.model.hooks.window.send_command(editor::cmd::kRepaint);
}

// Writes the parameters of one block and returns the access result of the write. A row outside the
// table returns 1 before anything is sent.
int OnlineCommands::write_block_parameters(int row) {
    model::Model& m = s_.model;
    if (row < 0 || row >= m.tables.block_count) return 1;
    take_link_parameters();
    // Over the view's own link, which stays open for its next cycle; a login lasts as long
    // as the view.
    return update_block_on_device(m, session_, s_.dialogs, row, false, kParameterDialogLevel, true).access;
}

// Drives one cycle of the view. A timer tick that arrives after the view has ended does nothing.
void OnlineCommands::debug_tick() {
    if (!debug_.running()) return;
    debug_.tick(s_.monitor_view ? s_.monitor_view() : MonitorView{}, s_.paint_monitor);
}

// Tells a running view that the sheet was drawn again. The repaint debug_command asks for at the
// end of the view is passed over, since the view is no longer running by then.
void OnlineCommands::debug_repainted() {
    if (debug_.running()) debug_.repainted(s_.monitor_view ? s_.monitor_view() : MonitorView{});
}

// Sends the command only while the view runs: the same command starts it, so Escape would
// otherwise open the view.
void OnlineCommands::debug_escape() {
    if (debug_.running()) s_.model.hooks.window.send_command(editor::cmd::kDebug);
}

// Each handler holds its own shared pointer to the commands, so the object lives as long as the
// router keeps one of them, even if the caller drops the returned pointer. Handlers finish with
// notify, also when the user declined or the command failed.
std::shared_ptr<OnlineCommands> register_online_commands(editor::CommandRouter& router, OnlineServices services) {
    auto commands = std::make_shared<OnlineCommands>(std::move(services));
    router.add(editor::cmd::kWriteEngineering, [commands](const editor::Command& c) {
        model::Model& m = commands->model();
        // The predecessors are set anew before each download, so the wiring sent follows the
        // present block numbers and sample times.
        assign_predecessors(m.tables);
        // The debug view ends before the device goes offline.
        if (m.hooks.online.online_debug_running()) m.hooks.window.send_command(editor::cmd::kDebug);
        // Blocks whose time slice does not fit: the timing dialog lets the user correct it.
        if (commands->write_engineering_to_device() == kWriteLoadCheck) m.hooks.window.send_command(editor::cmd::kTiming);
        commands->notify(c.id);
    });
    router.add(editor::cmd::kPassword, [commands](const editor::Command& c) {
        commands->password_command();
        commands->session().close();
        commands->notify(c.id);
    });
    router.add(editor::cmd::kReadEngineering, [commands](const editor::Command& c) {
        if (commands->ask_save_first()) commands->read_engineering_command();
        commands->notify(c.id);
    });
    router.add(editor::cmd::kVerify, [commands](const editor::Command& c) {
        commands->verify_command();
        commands->notify(c.id);
    });
    router.add(editor::cmd::kReadColors, [commands](const editor::Command& c) {
        commands->read_colors_command();
        commands->notify(c.id);
    });
    // The device services; each closes the link when it ends.
    const auto service = [&router, commands](int command, std::function<void(OnlineCommands&)> run) {
        // The handler copies commands and run; it must not refer to the surrounding lambda, which
        // is gone once registration returns.
        router.add(command, [commands, run](const editor::Command& c) {
            commands->take_link_parameters();
            run(*commands);
            commands->session().close();
            commands->notify(c.id);
        });
    };
    service(editor::cmd::kReadParameters, [](OnlineCommands& o) {
        // 0 names no single block; the command for one block passes its row plus 1, so the first
        // row is sent as 1.
        o.services().read_parameters_command(0);
        o.model().hooks.window.send_command(editor::cmd::kRepaint);
    });
    service(editor::cmd::kReadBlock, [](OnlineCommands& o) {
        // Without a hook or a selection the row is negative and nothing is read, but the session
        // is still closed and the command notified.
        const int row = o.hooks().selected_row ? o.hooks().selected_row() : -1;
        if (row >= 0) o.services().read_parameters_command(row + 1);
    });
    service(editor::cmd::kPwrchk, [](OnlineCommands& o) { o.services().set_pwrchk_command(); });
    service(editor::cmd::kReserved552, [](OnlineCommands& o) { o.services().switch_online_command(); });
    service(editor::cmd::kDeviceTime, [](OnlineCommands& o) { o.services().set_device_clock_command(); });
    router.add(editor::cmd::kDebug, [commands](const editor::Command& c) {
        commands->debug_command();
        commands->notify(c.id);
    });
    // Registered without the service wrapper, which would close the session after the dialog even
    // while the debug view is using it.
    router.add(editor::cmd::kDeviceInformation, [commands](const editor::Command& c) {
        model::Model& m = commands->model();
        commands->take_link_parameters();
        const bool online = m.hooks.online.online_debug_running();
        device_info_dialog(m.language, commands->session(), commands->hooks().dialogs, online,
                           commands->services().bracket, commands->hooks().set_progress);
        if (commands->hooks().set_progress) commands->hooks().set_progress(0);
        commands->notify(c.id);
    });
    return commands;
}

} // namespace zm::online
