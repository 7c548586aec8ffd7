#pragma once
// dlopen/dlsym behind one small class. A symbol the library lacks is an empty
// entry (nullptr), never an error: callers decide what a missing entry means.
#include <filesystem>
#include <optional>
#include <string>

namespace zm::platform {

class DynamicLibrary {
public:
    // Loads with RTLD_NOW | RTLD_LOCAL so that each loaded block server keeps its own state.
    static std::optional<DynamicLibrary> open(const std::filesystem::path& path, std::string* error = nullptr);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    void* symbol(const char* name) const;

    template <class F> F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }

    const std::filesystem::path& path() const { return path_; }

private:
    DynamicLibrary(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    void* handle_ = nullptr;
    std::filesystem::path path_;
};

} // namespace zm::platform
