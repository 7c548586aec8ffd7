// Linked into every GoogleTest program: a test that leaves the environment other than it
// found it fails, and the next test starts in the environment the first one found. A
// variable left behind steers every later test of the program (a namespace, a port, a
// folder) and the programs they start.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

using Environment = std::map<std::string, std::string>;

Environment current() {
    Environment out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        out[entry.substr(0, eq)] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    }
    return out;
}

class EnvironmentCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { before_ = current(); }
    // Called before the result is printed, while failures still count for the test.
    void OnTestEnd(const ::testing::TestInfo&) override {
        const Environment after = current();
        std::string changed;
        for (const auto& [name, value] : after) {
            const auto was = before_.find(name);
            if (was == before_.end()) {
                changed += "\n  " + name + " set to \"" + value + "\"";
                ::unsetenv(name.c_str());
            } else if (was->second != value) {
                changed += "\n  " + name + " changed from \"" + was->second + "\" to \"" + value + "\"";
                ::setenv(name.c_str(), was->second.c_str(), 1);
            }
        }
        for (const auto& [name, value] : before_) {
            if (after.count(name) == 0) {
                changed += "\n  " + name + " removed (was \"" + value + "\")";
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (!changed.empty()) {
            ADD_FAILURE() << "the test did not put back the environment it changed:" << changed;
        }
    }
    Environment before_;
};

// Before main: gtest_main's set-up keeps the listeners appended to the instance.
__attribute__((constructor)) void check_the_environment() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentCheck);
}

} // namespace
