// Test helper: opens COM1, takes its port lock, says "held" and waits to be killed.
#include <cstdio>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "zlink32.h"

int main() {
    std::int16_t h = -1;
    if (dll_vexo_open(0, 9600, 7, 0, 5000, &h) != 0) return 1;
    if (zm::line::attach_line(h, false) != 0) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) pause();
}
