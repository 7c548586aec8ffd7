#pragma once
// The environment as it was when a KeptEnvironment was made is put back when it goes: every
// variable set, changed or removed meanwhile. A fixture that holds one as a member gives
// each test the environment it found, whatever its set-up and the test changed, and however
// the test ended (a failed assertion returns early).
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

extern char** environ;

namespace zm::test {

class KeptEnvironment {
public:
    KeptEnvironment() : kept_(snapshot()) {}
    ~KeptEnvironment() {
        for (const auto& [name, value] : snapshot()) {
            if (kept_.count(name) == 0) ::unsetenv(name.c_str());
        }
        for (const auto& [name, value] : kept_) {
            const char* now = std::getenv(name.c_str());
            if (now == nullptr || value != now) ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    KeptEnvironment(const KeptEnvironment&) = delete;
    KeptEnvironment& operator=(const KeptEnvironment&) = delete;

private:
    static std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> out;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        return out;
    }
    std::map<std::string, std::string> kept_;
};

// Sets (or with nullopt removes) one variable, and puts back what it was when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace zm::test
