#pragma once
// The parameter dialog of the optional dialog library: a block's values copied into the
// call's buffers, the list of the other blocks for the block-reference types, the call,
// and the confirmed values copied back into the block's pool entries.
#include <future>
#include <vector>

#include "include/zm84_dialog.h"

namespace zm::model {

struct Model;

class ParamLibrary {
public:
    // Bound by name when the library and all its required exports were found.
    zm84_parameter_dialog_fn dialog = nullptr;
    zm84_vpara_set_eng_fn set_eng = nullptr;
    zm84_init_server_fn init_server = nullptr;
    zm84_set_operation_version_fn set_operation_version = nullptr;
    zm84_set_language_fn set_language = nullptr;
    zm84_shutdown_fn shutdown = nullptr;
    // Optional: which of COM1..COM8 sit on USB.
    zm84_get_usb_com_ports_fn get_usb_com_ports = nullptr;

    // The library's USB marks of COM1..COM8 (flags[0] is COM1); without the export 0 and
    // the flags as they were.
    int query_usb_com_ports(int32_t flags[8]) const {
        return get_usb_com_ports != nullptr ? get_usb_com_ports(flags) : 0;
    }

    // The first call of the library: it finds or starts its server, which takes some time.
    // The call runs beside the tool; whatever needs the server's answer waits for it.
    void start_server(int operating_version, int language);
    // Waits for the first call when it still runs.
    void settle();

    // The last version call of the library answered 0 (after the first call has ended).
    bool server_ready() {
        settle();
        return ready_;
    }
    void set_server_ready(bool ready) {
        settle();
        ready_ = ready;
    }

    // The operating version changed (a device change, a file opened, a new engineering):
    // the library's server takes it, and its dialog serves only when it did. While the
    // first call still runs, the version is handed over once it has ended.
    void version_changed(int operating_version);

    // The user-interface language changed: the library's server takes it.
    void language_changed(int language);

    // Ends the library's server, once, without waiting for a first call that still looks
    // for it (that call ends with the server it started); the library is no more called
    // afterwards.
    void shut_down();

    // Whether the library dialog serves the block number.
    bool serves(int block_number) {
        return dialog != nullptr && set_eng != nullptr && server_ready() && block_number <= 1999;
    }

    // Runs the library dialog for the row: -1 when it did not run (the tool's own dialog
    // opens instead), 1 confirmed (the values are back in the row), anything else cancelled.
    int run(Model& m, int row, bool online);

    // The engineering list the library keeps by pointer. It stays until a list of other
    // blocks replaces it, so the library never holds a freed one.
    const std::vector<zm84_eng_row>& engineering_list() const { return rows_; }

    ParamLibrary() = default;
    ParamLibrary(const ParamLibrary&) = delete;
    ParamLibrary& operator=(const ParamLibrary&) = delete;
    // A first call still running ends before the library may go: one that still looks for
    // its server is ended with the server it started (as by shut_down), not waited for. A
    // server that serves stays; the library ends it when the process ends.
    ~ParamLibrary();

private:
    bool ready_ = false;
    std::future<bool> first_call_;
    // The version the tool asked for while the first call ran, -1 for none.
    int version_after_first_ = -1;
    int first_version_ = -1;
    std::vector<zm84_eng_row> rows_;
    zm84_eng_list list_{};
};

} // namespace zm::model
