// Test helper: opens COM1, takes its port lock, says "held" and waits to be killed. With
// "release" it lets the lock go at a line on its input, says "released", and ends at the
// input's end.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "zlink32.h"

int main(int argc, char** argv) {
    std::int16_t h = -1;
    if (dll_vexo_open(0, 9600, 7, 0, 5000, &h) != 0) return 1;
    if (zm::line::attach_line(h, false) != 0) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "release") == 0) {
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
    for (;;) pause();
}
