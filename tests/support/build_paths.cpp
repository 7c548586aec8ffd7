/*
 * Works out the build's folders from the running executable and hands them out as C strings. The
 * first call of an accessor runs the search, and later calls read the same stored result. A failed
 * search ends the program with status 2, so no caller has to handle a missing path.
 */
#include "tests/support/build_paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zm::test {
namespace {

namespace fs = std::filesystem;

struct Paths {
    std::string build, bin, tests, fakes, bench, source;
};

// A program outside a build tree cannot run its tests: say so once and stop, rather than
// let every test fail on a missing file.
[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "build_paths: %s\n", why.c_str());
    std::exit(2);
}

Paths find() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) give_up("cannot read /proc/self/exe: " + error.message());
    fs::path build = self.parent_path();
    // The file system's root is itself tested before the search gives up. A program in
    // build/tests/model_fakes is thus found two steps up, in build.
    while (!fs::exists(build / "CMakeCache.txt")) {
        if (build == build.root_path()) give_up(self.string() + " does not lie in a build tree");
        build = build.parent_path();
    }
    Paths p;
    p.build = build.string();
    p.bin = (build / "bin").string();
    p.tests = (build / "tests").string();
    p.fakes = (build / "tests" / "model_fakes").string();
    p.bench = (build / "bench").string();
    std::ifstream cache(build / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        // The key includes its type and the equals sign, so what remains of the line is the bare
        // path.
        if (line.compare(0, key.size(), key) == 0) p.source = line.substr(key.size());
    }
    if (p.source.empty()) give_up("no CMAKE_HOME_DIRECTORY in " + (build / "CMakeCache.txt").string());
    return p;
}

const Paths& paths() {
    // Lives until the program ends, which keeps the pointers from c_str() below valid for callers
    // that store them.
    static const Paths p = find();
    return p;
}

} // namespace

const char* build_dir() { return paths().build.c_str(); }
const char* bin_dir() { return paths().bin.c_str(); }
const char* test_dir() { return paths().tests.c_str(); }
const char* fake_dir() { return paths().fakes.c_str(); }
const char* bench_dir() { return paths().bench.c_str(); }
const char* source_dir() { return paths().source.c_str(); }

} // namespace zm::test
