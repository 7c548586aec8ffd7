// Linked into every test program: its temporary files, and those of the programs it starts,
// go below the process's own folder, which is removed when it ends. A test that fails half-way
// leaves nothing behind; a process killed outright leaves the one folder.
//
// The same folder holds the program's home and its XDG folders, so that neither the tests nor
// the programs they start (the tool, the simulator, the trend program, the device-library
// server) write into the user's own: a file dialog's history, the dialog library's profile,
// the tool's settings. A test that wants other folders sets them itself. Its runtime folder
// (the trend program's and the tool's sockets) is its own as well, and so is the namespace of
// the system's named shared objects: no test meets the user's own tool, drivers and
// simulators, nor another test's. Under the test guard the namespace is the guard's, which
// removes what the run leaves there.
//
// A run under another locale (ZM_TEST_LOCALE names it, as the suite's German run and the
// roads of a German and a French desktop do) must really have it: a locale the system
// cannot load would leave the program in "C" and the run would prove nothing. Every test
// program then takes the locale as Qt takes it at start, also those without Qt: each is a
// host that set the locale for the libraries and code it calls.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <unistd.h>
#include <system_error>

#include "tests/support/run_namespace.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

void set_folder(const char* variable, const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    fs::permissions(folder, fs::perms::owner_all, ignored);
    ::setenv(variable, folder.c_str(), 1);
}

// Before any other set-up of the program, so that nothing reads the user's folders first.
__attribute__((constructor(101))) void private_world() {
    const fs::path& folder = zm::test::process_folder();
    const fs::path home = folder / "home";
    set_folder("HOME", home);
    set_folder("XDG_CONFIG_HOME", home / ".config");
    set_folder("XDG_CACHE_HOME", home / ".cache");
    set_folder("XDG_DATA_HOME", home / ".local" / "share");
    set_folder("XDG_STATE_HOME", home / ".local" / "state");
    set_folder("XDG_RUNTIME_DIR", folder / "run");
    ::setenv("TMPDIR", folder.c_str(), 1);
    const char* guard = std::getenv("ZM_TEST_IPC_NAMESPACE");
    const std::string ns =
        guard != nullptr && *guard != 0 ? std::string(guard) : zm::test::new_run_namespace();
    ::setenv("ZM_TEST_IPC_NAMESPACE", ns.c_str(), 1);
    ::setenv("ZM84_IPC_NAMESPACE", ns.c_str(), 1);
}

__attribute__((constructor(102))) void locale_in_effect() {
    const char* wanted = std::getenv("ZM_TEST_LOCALE");
    if (wanted == nullptr || *wanted == 0) return;
    // What Qt does at start: the locale the environment names.
    const locale_t named = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    const char* point = named != nullptr ? ::nl_langinfo_l(RADIXCHAR, named) : nullptr;
    if (point == nullptr || std::strcmp(point, ",") != 0) {
        std::fprintf(stderr, "the test locale %s is not in effect (%s): make it with localedef and set LOCPATH\n",
                     wanted, named == nullptr ? "the environment names no locale the system has" : "no decimal comma");
        std::_Exit(2);
    }
    ::freelocale(named);
    std::setlocale(LC_ALL, "");
}

} // namespace
