/*
 * Gives a test a uniquely named folder that lives as long as its object, with whole files written
 * and read below it as unchanged bytes.
 */
#pragma once
// Helpers for tests that touch files and the environment.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "tests/support/kept_environment.h"

namespace zm::platform::test {

// A fresh folder removed at the end of the test.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zm_os_test.XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // With an error code, a failed removal cannot throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, just like an empty one.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
    // Replaces any old content; the temporary stream closes with this statement, so the caller can
    // read the file at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

using zm::test::ScopedEnv;

} // namespace zm::platform::test
