#pragma once
// A private world for one test process: its own namespace for shared objects, its own
// drive root and its own registry file, in a scratch folder removed at the end. Add one as
// a global test environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/scratch_folder.h"
#include "tests/support/test_namespace.h"

namespace zm::test {

class ScratchWorld : public ::testing::Environment {
public:
    explicit ScratchWorld(std::string name)
        : name_(std::move(name)),
          // Below the process's own folder whatever static set-up runs first, so a test that
          // ends the process at once leaves it nowhere else.
          folder_(process_folder() / ("zm_" + name_)) {}
    void SetUp() override {
        setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace(name_).c_str(), 1);
        std::filesystem::create_directories(folder_);
        setenv("ZM84_DRIVE_ROOT", folder_.c_str(), 1);
        setenv("ZM84_REGISTRY", registry().c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path registry() const { return folder_ / "registry.ini"; }

private:
    std::string name_;
    std::filesystem::path folder_;
};

} // namespace zm::test
