// The open command and what it tells of a file that could not be read, and the private
// file a read from the device leaves for the reader.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>
#include <stdlib.h>

#include "platform/os/cp1252.h"
#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"

namespace zm::model {

using platform::Buttons;
using platform::Icon;

namespace {

// The private folder goes with the process that made it (not with a forked child).
struct PrivateFolder {
    std::filesystem::path path;
    pid_t owner = 0;
    ~PrivateFolder() {
        if (!path.empty() && ::getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

} // namespace

std::filesystem::path temporary_engineering_path() {
    static std::once_flag once;
    static PrivateFolder folder;
    std::call_once(once, [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string pattern =
            (runtime != nullptr && *runtime != 0 ? std::string(runtime) : std::string("/tmp")) + "/zm84-edg-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder.path = pattern;
            folder.owner = ::getpid();
        }
    });
    return folder.path.empty() ? std::filesystem::path() : folder.path / "out0.x";
}

std::string read_result_text(int language, const EdgStatus& status) {
    const int r = status.result;
    if (r == edg_refused || r == edg_cannot_open || r == edg_block_sequence || r == edg_connection_sequence ||
        (r <= edg_blocks_full && r >= edg_text_pool_full)) {
        return std::string(platform::load_string(language, 40 - r));
    }
    if (r == edg_too_many_connections) {
        return std::string(platform::load_string(language, 48));
    }
    if (r == edg_no_value_slot) {
        return platform::format_string(language, 49, kValueSlots);
    }
    if (r == edg_too_many_vuser) {
        return platform::format_string(language, 50, kMaxVuserBlocks);
    }
    return status.message;
}

std::string read_failure_text(int language, const std::filesystem::path& path, const EdgStatus& status) {
    const std::string result = read_result_text(language, status);
    // The file, then what was wrong with it: the line and its fault, or the system's reason,
    // both in the language (the reader's messages are 1252 bytes already).
    const std::string file = platform::utf8_to_cp1252(path.string());
    const std::string detail = status.message.empty() ? file : file + ": " + status.message;
    return result == status.message ? detail : result + "\n" + detail;
}

EdgStatus open_project(Model& m) {
    EdgStatus status = read_engineering_file(m, m.project.file_path());
    // The user's own Cancel at one of the reader's questions: the engineering stays, and no
    // box reports a fault that nobody had.
    if (status.cancelled) {
        return status;
    }
    if (status.ok()) {
        m.project.set_project_modified(0);
        m.project.save_undo_state();
        m.hooks.project.check_time_slot_load();
        m.hooks.window.post_command(editor::cmd::kRepaint);
        return status;
    }
    m.prompt.ask(platform::MessageBox{std::string(platform::load_string(m.language, 40)),
                                      read_failure_text(m.language, m.project.file_path(), status),
                                      Buttons::ok, Icon::warning});
    return status;
}

} // namespace zm::model
