#pragma once
// A namespace of the named shared objects for one part of a test program, below the run's
// own (ZM_TEST_IPC_NAMESPACE, which the test guard or the program's set-up gives): whatever
// the test leaves there, the guard removes with the rest of the run's.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zm::test {

inline std::string test_namespace(const std::string& name) {
    const char* run = std::getenv("ZM_TEST_IPC_NAMESPACE");
    return (run != nullptr && *run != 0 ? std::string(run) + "." : std::string()) + name +
           std::to_string(::getpid());
}

} // namespace zm::test
