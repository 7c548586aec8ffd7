// Test helper for the Modbus driver's open flag, in two modes.
//   hold [number]  takes the flag and says "held"; a line on its input releases it
//                  ("released"), the end of its input ends it. Run as process 1 of a PID
//                  namespace, it first makes the holder a child of that number there, so
//                  the number can be one that names no process outside.
//   take           tries to take the flag on a clock of its own, whose time only the wait
//                  moves on, and says "ok <ms>" or "busy <ms>" with the time it waited.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "drivers/fieldbus/driver.h"
#include "platform/os/clock.h"

namespace {

// Process numbers count on from the namespace's last one; where that cannot be set (no
// right to), the holder keeps the number it gets.
void hold_as_number(int number) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "hold") == 0) {
        hold_as_number(argc >= 3 ? std::stoi(argv[2]) : 0);
        return hold();
    }
    if (argc >= 2 && std::strcmp(argv[1], "take") == 0) return take();
    std::fprintf(stderr, "usage: %s hold [number] | take\n", argv[0]);
    return 64;
}
