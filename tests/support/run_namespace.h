#pragma once
// The namespace of the named shared objects of one test run: the process number alone is not
// unique where runs start in PID namespaces of their own (each one's guard is process 1 or 2
// there, on one /dev/shm), so a number nobody else drew goes with it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace zm::test {

inline std::string new_run_namespace() {
    std::uint32_t drawn = 0;
    if (getrandom(&drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn)) {
        drawn = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char text[48];
    std::snprintf(text, sizeof text, "zmt%d_%08x", static_cast<int>(::getpid()), static_cast<unsigned>(drawn));
    return text;
}

} // namespace zm::test
