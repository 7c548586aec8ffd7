// Test helper of the line driver. Without arguments: opens COM1, takes its port lock, says
// "held" and waits to be killed. With "release" it does the same, lets the lock go at a line
// on its input, says "released", and ends at the input's end. With a list of opens
// ("open <line number> <baud>" or "ethernet <ip> <port>", one after the other): opens each,
// says "open <h_line>" after each and waits to be killed; an open that has to wait (for a
// port lock another holds) waits. With "leave <step> <text>" it opens COM1 and ends, and is
// killed as it leaves (or sweeps) a table whose name holds the text, at that step (emptied,
// marked or unlinked). With "keep <line number>" it opens that line, says "open <h_line>"
// (or "refused <rc>: <reason>"), keeps it until its input ends and closes it. With "hop
// <namespace>" it opens and closes COM1 in that namespace, puts its environment back as a
// test does, and ends. With "closeall" it opens COM1, closes all its lines at once, opens
// and closes COM1 again, and ends with 1 (not opened), 2 (close all failed) and 4 (no line
// after it) added up.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "drivers/line/driver.h"
#include "platform/ipc/shared_table.h"
#include "zlink32.h"
#include "drivers/line/zlink32_diagnostics.h"

namespace {

// Plain: the step comes after the program's own statics are gone.
zm::platform::LeaveStep kill_step;
const char* kill_table = "";

void kill_at(zm::platform::LeaveStep step, const std::string& name) {
    if (step == kill_step && name.find(kill_table) != std::string::npos) kill(getpid(), SIGKILL);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::int16_t h = -1;
    if (args.size() == 3 && args[0] == "leave") {
        using zm::platform::LeaveStep;
        kill_step = args[1] == "emptied"  ? LeaveStep::emptied
                    : args[1] == "marked" ? LeaveStep::marked
                                          : LeaveStep::unlinked;
        kill_table = argv[3];
        zm::platform::set_leave_step_hook(kill_at);
        return dll_vexo_open(0, 9600, 7, 0, 5000, &h) == 0 ? 0 : 1; // and leaves as it ends
    }
    if (args.size() == 2 && args[0] == "keep") {
        const auto line = static_cast<std::int16_t>(std::stoi(args[1]));
        if (const int rc = dll_vexo_open(line, 9600, 7, 0, 5000, &h); rc != 0) {
            char why[512] = {};
            dll_GetLastOsErrorText(line, why, sizeof why);
            std::printf("refused %d: %s\n", rc, why);
            return 3;
        }
        std::printf("open %d\n", h);
        std::fflush(stdout);
        char c = 0;
        while (::read(0, &c, 1) == 1) {
        }
        return dll_vexo_close(h) == 0 ? 0 : 4;
    }
    if (args.size() == 2 && args[0] == "hop") {
        const char* was = std::getenv("ZM84_IPC_NAMESPACE");
        const std::string kept = was != nullptr ? was : "";
        setenv("ZM84_IPC_NAMESPACE", args[1].c_str(), 1);
        const int rc = dll_vexo_open(0, 9600, 7, 0, 5000, &h);
        if (rc == 0) dll_vexo_close(h);
        if (was != nullptr) {
            setenv("ZM84_IPC_NAMESPACE", kept.c_str(), 1);
        } else {
            unsetenv("ZM84_IPC_NAMESPACE");
        }
        return rc == 0 ? 0 : 1; // and leaves as it ends
    }
    if (args.size() == 1 && args[0] == "closeall") {
        std::int16_t again = -1;
        const bool opened = dll_vexo_open(0, 9600, 7, 0, 5000, &h) == 0;
        const bool closed = dll_vexo_exit() == 0;
        const bool reopened = dll_vexo_open(0, 9600, 7, 0, 5000, &again) == 0 && dll_vexo_close(again) == 0;
        return (opened ? 0 : 1) | (closed ? 0 : 2) | (reopened ? 0 : 4);
    }
    const bool release = args.size() == 1 && args[0] == "release";
    if (args.empty() || release) {
        if (dll_vexo_open(0, 9600, 7, 0, 5000, &h) != 0) return 1;
        if (zm::line::attach_line(h, false) != 0) return 2;
        std::printf("held\n");
        std::fflush(stdout);
    }
    if (release) {
        char c = 0;
        while (::read(0, &c, 1) == 1 && c != '\n') {
        }
        if (zm::line::release_line(h) != 0) return 3;
        std::printf("released\n");
        std::fflush(stdout);
        while (::read(0, &c, 1) == 1) {
        }
        return dll_vexo_close(h) == 0 ? 0 : 4;
    }
    for (std::size_t i = 0; i + 3 <= args.size(); i += 3) {
        const int a = std::stoi(args[i + 2]);
        int rc = 64;
        if (args[i] == "open") {
            rc = dll_vexo_open(static_cast<std::int16_t>(std::stoi(args[i + 1])), static_cast<std::int16_t>(a), 7, 0,
                               5000, &h);
        } else if (args[i] == "ethernet") {
            rc = dll_vexo_openEthernet(args[i + 1].c_str(), static_cast<std::int16_t>(a), 0, 5000, 0, &h);
        }
        if (rc != 0) {
            std::printf("refused %d\n", rc);
            return 3;
        }
        std::printf("open %d\n", h);
        std::fflush(stdout);
    }
    for (;;) pause();
}
