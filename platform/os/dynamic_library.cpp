/*
 * Keeps one dlopen handle with a single owner: open obtains it, a move hands it over and leaves
 * the source empty, and the destructor or an overwriting assignment gives it back. An address from
 * symbol is usable only while its library stays loaded.
 */
#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

namespace zm::platform {

std::optional<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* why = ::dlerror();
            *error = why != nullptr ? why : "cannot load library";
        }
        return std::nullopt;
    }
    return DynamicLibrary(handle, path);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
    // Without this both objects would close the same handle.
    other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library held so far is let go first, so addresses taken from it must no longer be
        // used.
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(handle_, name);
}

} // namespace zm::platform
