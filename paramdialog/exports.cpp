// The seven exports of ZM84_Dialog.so. The library talks to the device-library server
// ZB84FXX.kvl beside it through one channel client, which the first ZM84InitServer
// opens (starting the server when none runs); every later request goes through it.
// ZM84ParameterDialog runs the grid dialog inside the caller's Qt application; without a
// server it shows the column titles only, and without a QApplication, or from another
// thread than the application's, it answers -1, so that the caller opens its own dialog.
// The caller may start the library beside its own start (ZM84InitServer on a thread of
// its own) and end before that call has found its server: ZM84Shutdown then ends the
// start at once, together with the server it started. The calls that only set values and
// talk to the server may come from any thread; they take turns.
#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "devlibserver/channel_client.h"
#include "paramdialog/channel_item_server.h"
#include "paramdialog/dialog_strings.h"
#include "paramdialog/dialog_windows.h"
#include "paramdialog/param_dialog.h"
#include "include/zb84_devlib.h"
#include "include/zm84_dialog.h"
#include "platform/os/com_ports.h"
#include "platform/ui/dialog_owner.h"
#include "platform/ui/host_window.h"

namespace {

struct LibraryState {
    LibraryState() {
        zm::paramdialog::install_resource_strings();
        zm::paramdialog::install_message_pump();
    }
    // A caller that ends without ZM84Shutdown (an early return, exit) still ends the
    // server it started and waits for it: an orphan would be handed to whatever adopts
    // orphans, which in a container may never reap it.
    ~LibraryState() {
        if (client && client->started_server() > 0) {
            client->set_ack_timeout(1000);
            client->request(DEVLIB_REQ_SHUTDOWN);
            client->await_server_end(5000);
        }
    }
    // Held by every export that uses the connection, so that ZM84Shutdown and a
    // ZM84InitServer on another thread take turns. Recursive: a dialog's event loop may
    // call in again.
    std::recursive_mutex mutex;
    // Ends a connect underway; ZM84Shutdown sets it before it waits for the mutex.
    zm::devlib::ConnectAbort abort;
    bool attempted = false;  // the first ZM84InitServer ran
    bool had_server = false; // a server served since then
    // The window the first ZM84InitServer named, taken when it was named and while it lives.
    QPointer<QWidget> host;
    void* module = nullptr;
    std::int32_t language = 0;
    std::int32_t operating_version = -1; // as the caller last set it
    // Set from any thread without waiting for a dialog's hold of the library.
    std::atomic<const zm84_eng_list*> engineering = nullptr;
    // Shared with the dialog that runs, which keeps it to its end.
    std::shared_ptr<zm::devlib::ChannelClient> client;
    // The parameter dialogs that run, innermost last: the host's calls from inside their
    // loops that take the server's block away from them end them as Cancel first.
    std::deque<QPointer<QDialog>> running; // a deque: a nested call keeps the outer slot in place
};

LibraryState& state() {
    static LibraryState s;
    return s;
}

std::int32_t request(std::int32_t code, std::int32_t argument = 0) {
    auto& s = state();
    return s.client ? s.client->request(code, argument) : DEVLIB_NO_ANSWER;
}

// The folder this library was loaded from: the server lives beside it.
std::filesystem::path library_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&library_folder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

// `why`: what the channel client found (a start that timed out, a server that ended
// before it served), shown under the text so that the user can act on it.
void server_missing(const std::filesystem::path& program, std::int32_t language, const std::string& why) {
    const std::string text =
        (language == 0 ? "Server '%1' nicht verf\xC3\xBCgbar." : "Server '%1' not available.");
    const QString message = QString::fromUtf8(text.c_str()).arg(QString::fromStdString(program.string()));
    const QString reason = QString::fromLocal8Bit(why.c_str());
    // Inside the tool a box; a process without widgets (a test, a script) gets the text.
    // A caller that connects beside its user-interface thread gets the box on that thread.
    // It sits over the window the caller named, as the dialogs do, and ends as a click on OK
    // when the window it belongs to goes meanwhile.
    const QPointer<QWidget> named = state().host;
    const auto show = [message, reason, named] {
        QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok,
                        named ? named.data() : zm::platform::dialog_owner());
        box.setInformativeText(reason);
        zm::platform::end_with_owner(&box);
        box.exec();
    };
    if (QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app != nullptr) {
        if (QThread::currentThread() == app->thread()) {
            show();
        } else {
            QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
        }
    } else {
        std::fprintf(stderr, "%s\n%s\n", message.toLocal8Bit().constData(), why.c_str());
    }
}

bool connect_device_server(std::int32_t language) {
    const std::filesystem::path program = library_folder() / DEVLIB_PROGRAM;
    std::string error;
    auto& s = state();
    s.client = zm::devlib::ChannelClient::connect(program, 10000, &error, &s.abort);
    if (!s.client) {
        // Ended by the caller's end, not missing: nobody is told.
        if (!s.abort.aborted())
            server_missing(program, language, error);
        return false;
    }
    state().had_server = true;
    return true;
}

// Ends the dialogs that run (the caller is inside their loops) as Cancel: the call that
// follows changes what they show and would write back. Their loops return after the call.
void end_running_dialogs() {
    for (const QPointer<QDialog>& d : state().running) zm::platform::end_as_cancel(d.data());
}

// The window a host names, looked up now among the live ones and held guarded. Only the
// application's thread can look: a handle named from another thread is no window, since a
// lookup left for later would take whatever widget stands at its address by then.
void take_host_window(void* parent) {
    state().host = zm::platform::find_live_window(parent);
}

// connect: whether a first call may find or start the server; a version change never does.
std::int32_t init_server(void* parent, void* module, std::int32_t operating_version, std::int32_t language,
                         bool connect) {
    auto& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.attempted && connect) {
        // Marked first: a ZM84Shutdown from inside the box of a server that cannot be had
        // puts it back, so that the host's next call tries again.
        s.attempted = true;
        s.module = module;
        s.language = language;
        take_host_window(parent);
        // The server needs no pause after its start: the client waits until its channel
        // answers.
        connect_device_server(language);
    }
    // A new version drops the server's block: a dialog over it that ran on would give the
    // caller the emptied values.
    end_running_dialogs();
    s.operating_version = operating_version;
    // The caller is ending: the server it got meanwhile takes nothing more.
    if (s.abort.aborted()) return DEVLIB_NO_ANSWER;
    const std::int32_t result = request(DEVLIB_REQ_SELECT_VERSION, operating_version);
    request(DEVLIB_REQ_SET_LANGUAGE, s.language);
    return result;
}

// The server of a connected library before a dialog: one that died (killed, crashed) is
// started again, its channel's leftovers swept, and given the caller's version and
// language again, so that the dialog shows what it showed before: the block's values, or
// the column titles only where the server cannot load the version. False (the user told
// so) when no server serves again. A library that never had a server is not asked.
bool server_serves() {
    auto& s = state();
    if (s.client) {
        if (s.client->serving() && s.client->request(DEVLIB_REQ_DELETE_BLOCKS) != DEVLIB_NO_ANSWER)
            return true;
        // Gone, or it no longer answers: a hung one of our own is killed and reaped first.
        s.client->await_server_end(0);
        s.client.reset();
    } else if (!s.had_server) {
        return true;
    }
    if (!connect_device_server(s.language))
        return false;
    if (s.operating_version >= 0) request(DEVLIB_REQ_SELECT_VERSION, s.operating_version);
    request(DEVLIB_REQ_SET_LANGUAGE, s.language);
    return request(DEVLIB_REQ_DELETE_BLOCKS) != DEVLIB_NO_ANSWER;
}

// The window the caller named at its first ZM84InitServer, while it lives: the dialog
// belongs to it and opens over it, whichever window is active. Without one, the owner a
// dialog of the program gets.
QWidget* host_window() {
    QWidget* host = state().host.data();
    return host != nullptr ? host : zm::platform::dialog_owner();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t ZM84GetUsbComPorts(std::int32_t flags[8]) {
    try {
        return zm::platform::usb_com_port_flags(zm::platform::enumerate_com_ports(), flags);
    } catch (...) {
        std::fill(flags, flags + 8, 0);
        return 0;
    }
}

__attribute__((visibility("default"))) std::int32_t ZM84InitServer(void* parent, void* module,
                                                                   std::int32_t operating_version,
                                                                   std::int32_t language) {
    return init_server(parent, module, operating_version, language, true);
}

__attribute__((visibility("default"))) std::int32_t ZM84SetOperationVersion(std::int32_t operating_version) {
    auto& s = state();
    return init_server(nullptr, s.module, operating_version, s.language, false);
}

__attribute__((visibility("default"))) std::int32_t ZM84SetLanguage(std::int32_t language) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().language = language;
    return request(DEVLIB_REQ_SET_LANGUAGE, language);
}

__attribute__((visibility("default"))) void ZM84_VPARA_SetEng(const zm84_eng_list* list) {
    if (list != nullptr && list->count > 0) {
        state().engineering = list;
    }
}

__attribute__((visibility("default"))) void ZM84ParameterDialog(std::int32_t block_number, std::int32_t block_type,
                                                                zm84_text_record* texts, std::int16_t* shorts,
                                                                double* doubles, std::int16_t* out_flag,
                                                                std::int16_t* result, std::int32_t online,
                                                                std::int32_t* slot_int, float* slot_float,
                                                                std::int32_t uses_slot) {
    *out_flag = 1;
    *result = -1;
    // The dialog is made and run on the application's thread alone. Another thread is
    // refused at once, before it waits for a dialog that runs there.
    if (QCoreApplication::instance() != nullptr && !zm::platform::on_application_thread())
        return;
    auto& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Called from inside a dialog's loop: this block takes the server's place of that one's,
    // so that one ends first, as Cancel.
    end_running_dialogs();
    // Without its server the dialog would list the signal rows alone: the caller opens its
    // own dialog instead (result -1), after the box that says why.
    if (!server_serves())
        return;
    if (s.client) {
        std::memcpy(s.client->data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &block_type, sizeof block_type);
    }
    request(DEVLIB_REQ_ADD_BLOCK, block_number);
    // Without the caller's QApplication there is nowhere to show it: the result stays -1
    // and the caller opens its own dialog.
    if (!zm::platform::widgets_here()) {
        return;
    }
    try {
        using namespace zm::paramdialog;
        // Without a server every item request answers -1: the grid holds its titles only
        // and OK gives none of the caller's values back changed.
        NoServer none;
        std::unique_ptr<ChannelItemServer> channel;
        if (s.client) channel = std::make_unique<ChannelItemServer>(s.client);
        ItemServer& server = channel ? static_cast<ItemServer&>(*channel) : none;
        zm::platform::QtProfile profile;
        zm::platform::CParamGrid grid(&profile);
        BoxPrompt prompt;
        QtArchiveClipboard clipboard;
        CParameterDialog dialog(server, grid, prompt, online != 0, slot_int, slot_float, uses_slot != 0);
        dialog.set_block(block_number, block_type);
        dialog.set_buffers({texts, shorts, doubles});
        dialog.set_language(s.language);
        dialog.set_engineering(s.engineering);
        dialog.set_clipboard(&clipboard);
        dialog.set_bit_editor([](const BitEditRequest& r) { return run_bit_editor(r, zm::platform::dialog_owner()); });
        struct Slot {
            std::deque<QPointer<QDialog>>& running;
            std::size_t mine = running.size();
            explicit Slot(std::deque<QPointer<QDialog>>& r) : running(r) { running.emplace_back(); }
            ~Slot() { running.resize(mine); }
        } slot{s.running};
        *result = static_cast<std::int16_t>(
            run_parameter_dialog(dialog, grid, profile, host_window(), &s.running[slot.mine]));
    } catch (...) {
        *result = -1;
    }
}

__attribute__((visibility("default"))) void ZM84Shutdown() {
    auto& s = state();
    // A first ZM84InitServer still waiting for its server ends it now, instead of being
    // waited for.
    s.abort.abort();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Called from inside a dialog's loop: the dialog ends as Cancel, with nothing written
    // back; it keeps its hold of the client until its loop has returned.
    end_running_dialogs();
    request(DEVLIB_REQ_SHUTDOWN);
    // The caller may end right after this: the server it started is reaped here.
    if (s.client) s.client->await_server_end(10000);
    // The client goes with the server: later requests answer -1 at once. The library is
    // never unmapped, so a caller that loads it again after this finds it as a fresh load
    // would: its first ZM84InitServer connects.
    s.client.reset();
    s.attempted = false;
    s.had_server = false;
    // The caller's list ends with its session: a fresh load knows none.
    s.engineering = nullptr;
    s.abort.reset();
}

} // extern "C"
