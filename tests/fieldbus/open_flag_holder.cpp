// Test helper for the Modbus driver's open flag and lines, run as [--as number] mode.
//   hold      takes the flag and says "held"; a line on its input releases it ("released"),
//             the end of its input ends it.
//   take      tries to take the flag on a clock of its own, whose time only the wait moves
//             on, and says "ok <ms>" or "busy <ms>" with the time it waited.
//   open      opens COM1 and says "open <h_line>"; a line on its input closes it and says
//             "closed <result>", the end of its input ends it.
//   close h   closes h_line h and says "closed <result>".
//   lock      opens COM1, takes its port lock and says "locked <h_line>"; it keeps both until
//             it is killed or its input ends.
//   cycle     opens and closes the simulated line 18 over and over until its input ends,
//             then says "cycled <count> refused <how many opens or closes failed>".
//   start     makes one Modbus call (the process's first, which attaches it) and ends.
//   tcp p n   opens Modbus TCP to 127.0.0.1:p, reads register 0 and closes, n times, then
//             says "cycled <n> refused <how many failed>" and the first failure's codes.
//   connect p t  opens Modbus TCP to 127.0.0.1:p with a time-out of t ms and says "open
//             <result>"; the end of its input closes the line and ends it.
//   rtu r v n opens COM1 and, n times, writes v to register r of the device at address 5 and
//             reads it back; says "cycled <n> failed <failures> wrong <other values read>",
//             or "refused <result>" when the open fails.
// With --as, run as process 1 of a PID namespace, the work is done by a child of that
// number there, so the number can be one that names no process outside, or the same as
// that of a process in another namespace.
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "drivers/fieldbus/driver.h"
#include "platform/os/clock.h"
#include "zfield32.h"

namespace {

// Process numbers count on from the namespace's last one; where that cannot be set (no
// right to), the holder keeps the number it gets.
void work_as_number(int number) {
    if (getpid() != 1 || number <= 1) return;
    if (FILE* f = std::fopen("/proc/sys/kernel/ns_last_pid", "w")) {
        std::fprintf(f, "%d", number - 1);
        std::fclose(f);
    }
    const pid_t child = fork();
    if (child <= 0) return; // the holder, or no child: this process holds
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

int hold() {
    if (zm::fieldbus::take_open_flag() != zm::fieldbus::ok) return 2;
    std::printf("held %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 0;
    zm::fieldbus::release_open_flag();
    std::printf("released\n");
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    zm::fieldbus::detach_process();
    return 0;
}

int take() {
    if (zm::fieldbus::process() == nullptr) return 2; // attached on the steady clock
    zm::platform::ManualClock clock;
    zm::platform::ScopedClock scoped(clock);
    const std::uint32_t start = clock.tick_ms();
    const int rc = zm::fieldbus::take_open_flag();
    std::printf("%s %u\n", rc == zm::fieldbus::ok ? "ok" : "busy", clock.tick_ms() - start);
    std::fflush(stdout);
    if (rc == zm::fieldbus::ok) zm::fieldbus::release_open_flag();
    zm::fieldbus::detach_process(); // as the library does when it is unloaded
    return 0;
}

int say_closed(int h_line) {
    std::printf("closed %d\n", dll_mbus_close(static_cast<std::int16_t>(h_line)));
    std::fflush(stdout);
    return 0;
}

int open_line(bool lock) {
    std::int16_t h = -1;
    const int rc = dll_mbus_open(0, 19200, 8, 0, 0, 1, 100, 0, &h);
    if (rc != 0) {
        std::printf("refused %d\n", rc);
        return 2;
    }
    if (lock && zm::fieldbus::attach_line(h, false) != zm::fieldbus::ok) return 3;
    std::printf("%s %d\n", lock ? "locked" : "open", h);
    std::fflush(stdout);
    char line[64];
    if (!lock && std::fgets(line, sizeof line, stdin) != nullptr) say_closed(h);
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    zm::fieldbus::detach_process();
    return 0;
}

int cycle() {
    std::printf("cycling\n");
    std::fflush(stdout);
    int cycles = 0, refused = 0;
    for (pollfd input{0, POLLIN, 0}; poll(&input, 1, 0) == 0; ++cycles) {
        std::int16_t h = -1;
        if (dll_mbus_open(zm::fieldbus::simulation_line, 19200, 8, 0, 0, 1, 100, 0, &h) != 0 || dll_mbus_close(h) != 0) {
            ++refused;
        }
    }
    std::printf("cycled %d refused %d\n", cycles, refused);
    std::fflush(stdout);
    zm::fieldbus::detach_process();
    return 0;
}

int tcp_cycle(int port, int count) {
    int refused = 0;
    std::string first;
    for (int i = 0; i < count; ++i) {
        std::int16_t h = -1;
        const auto tcp_port = static_cast<std::int16_t>(port);
        const int opened = dll_mbus_openEthernet("127.0.0.1", tcp_port, 1, 2000, 0, &h);
        std::uint8_t answer[16];
        const int read = opened == 0 ? dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer) : 0;
        const int closed = opened == 0 ? dll_mbus_close(h) : 0;
        if (opened != 0 || read != 0 || closed != 0) {
            if (refused++ == 0) {
                first = " open " + std::to_string(opened) + " read " + std::to_string(read) + " close " +
                        std::to_string(closed);
            }
        }
    }
    std::printf("cycled %d refused %d%s\n", count, refused, first.c_str());
    std::fflush(stdout);
    zm::fieldbus::detach_process();
    return 0;
}

int connect_tcp(int port, int timeout_ms) {
    std::int16_t h = -1;
    const int rc = dll_mbus_openEthernet("127.0.0.1", static_cast<std::int16_t>(port), 0,
                                        static_cast<std::int16_t>(timeout_ms), 0, &h);
    std::printf("open %d\n", rc);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    if (rc == 0) dll_mbus_close(h);
    zm::fieldbus::detach_process();
    return 0;
}

int rtu_cycle(int reg, int value, int count) {
    std::int16_t h = -1;
    // A wait as generous as the line driver's in the same test: a loaded machine may hold up
    // the simulator's answer, and a time-out would be taken for a crossed answer.
    if (const int rc = dll_mbus_open(0, 19200, 8, 0, 0, 0, 5000, 0, &h); rc != 0) {
        std::printf("refused %d\n", rc);
        return 2;
    }
    int failed = 0, wrong = 0;
    const std::uint8_t word[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    for (int i = 0; i < count; ++i) {
        std::uint8_t answer[16] = {};
        const auto at = static_cast<std::uint16_t>(reg);
        if (dll_mbus_ReadWrite(h, 5, 6, at, 1, sizeof answer, answer, word) != 0 ||
            dll_mbus_DataRequest(h, 5, 3, at, 1, sizeof answer, answer) != 0) {
            ++failed;
        } else if (answer[3] != word[0] || answer[4] != word[1]) {
            ++wrong;
        }
    }
    std::printf("cycled %d failed %d wrong %d\n", count, failed, wrong);
    std::fflush(stdout);
    dll_mbus_close(h);
    zm::fieldbus::detach_process();
    return 0;
}

int start() {
    std::uint8_t answer[8];
    dll_mbus_DataRequest(0, 1, 3, 0, 1, sizeof answer, answer); // on an h_line it does not hold
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--as") {
        work_as_number(std::stoi(args[1]));
        args.erase(args.begin(), args.begin() + 2);
    }
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "hold") return hold();
    if (mode == "take") return take();
    if (mode == "open" || mode == "lock") return open_line(mode == "lock");
    if (mode == "cycle") return cycle();
    if (mode == "start") return start();
    if (mode == "tcp" && args.size() == 3) return tcp_cycle(std::stoi(args[1]), std::stoi(args[2]));
    if (mode == "connect" && args.size() == 3) return connect_tcp(std::stoi(args[1]), std::stoi(args[2]));
    if (mode == "rtu" && args.size() == 4) {
        return rtu_cycle(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]));
    }
    if (mode == "close" && args.size() == 2) {
        say_closed(std::stoi(args[1]));
        zm::fieldbus::detach_process();
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s [--as number] hold | take | open | lock | close h_line | cycle | start | "
                 "tcp port n | connect port ms | rtu register value n\n",
                 argv[0]);
    return 64;
}
