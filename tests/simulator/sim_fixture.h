#pragma once
// A simulator with one ZM84-2 device (address 5, operating version 33) on the simulated
// line by address, and the helpers the tests send telegrams with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "simulator/simulator.h"
#include "zlink32.h"
#include "tests/support/build_paths.h"

namespace zm::sim::test {

inline std::filesystem::path scratch_folder() {
    return std::filesystem::temp_directory_path() / ("zm_simulator_" + std::to_string(getpid()));
}

struct Answer {
    int rc = 0;
    std::string text;
};

inline Answer send(std::int16_t h, const std::string& telegram) {
    char answer[300] = {};
    std::int16_t length = 0;
    Answer a;
    a.rc = dll_ali_dir(h, sizeof answer, answer, telegram.c_str(), &length);
    a.text.assign(answer, static_cast<std::size_t>(length > 0 ? length : 0));
    return a;
}

inline std::shared_ptr<Catalogue> n03() { return Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so"); }
inline std::shared_ptr<Catalogue> n01() { return Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N01.so"); }

} // namespace zm::sim::test
