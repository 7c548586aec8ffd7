#pragma once
// The one way every caller binds a block server (ZB84*.so): a table of typed entries
// filled from a loaded library. Every name is bound on its own, and a name the build does
// not export is an empty entry (nullptr): which entries a caller needs is its own
// decision. Header-only so that programs, libraries and tests take it without a link
// dependency of their own.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "include/zb84_blockserver.h"
#include "platform/os/dynamic_library.h"

namespace zm::blockserver {

struct Binding {
    zb84_set_hardware_fn set_hardware = nullptr;
    zb84_set_hardware_fn set_hardware2 = nullptr; // N line only
    zb84_set_language_fn set_language = nullptr;
    zb84_set_function_fn set_function = nullptr;
    zb84_get_function_text_fn get_function_text = nullptr;
    zb84_get_value_count_fn get_value_count = nullptr;
    zb84_set_value_fn set_value = nullptr;
    zb84_get_value_fn get_value = nullptr;
    zb84_get_value_text_fn get_value_text = nullptr;
    zb84_get_value_default_fn get_value_default = nullptr;
    zb84_get_value_min_fn get_value_min = nullptr;
    zb84_get_value_max_fn get_value_max = nullptr;
    zb84_get_value_first_fn get_value_first = nullptr;
    zb84_get_value_next_fn get_value_next = nullptr;
    zb84_get_pin_count_fn get_pin_count = nullptr;
    zb84_get_block_info_fn get_block_info = nullptr;   // missing in the oldest builds
    zb84_get_block_range_fn get_block_range = nullptr; // only in the oldest builds
    zb84_get_requirements_fn get_requirements = nullptr;
    zb84_get_locals_fn get_locals = nullptr;           // missing in the oldest builds
    zb84_get_menu_no_fn get_menu_no = nullptr;
    zb84_get_menu_text_fn get_menu_text = nullptr;
    zb84_calu_moc_power_fn calu_moc_power = nullptr;   // older lines only

    static Binding of(const platform::DynamicLibrary& lib) {
        Binding b;
        b.set_hardware = lib.function<zb84_set_hardware_fn>("dll_set_hardware");
        b.set_hardware2 = lib.function<zb84_set_hardware_fn>("dll_set_hardware2");
        b.set_language = lib.function<zb84_set_language_fn>("dll_set_language");
        b.set_function = lib.function<zb84_set_function_fn>("dll_set_function");
        b.get_function_text = lib.function<zb84_get_function_text_fn>("dll_get_function_text");
        b.get_value_count = lib.function<zb84_get_value_count_fn>("dll_get_value_count");
        b.set_value = lib.function<zb84_set_value_fn>("dll_set_value");
        b.get_value = lib.function<zb84_get_value_fn>("dll_get_value");
        b.get_value_text = lib.function<zb84_get_value_text_fn>("dll_get_value_text");
        b.get_value_default = lib.function<zb84_get_value_default_fn>("dll_get_value_default");
        b.get_value_min = lib.function<zb84_get_value_min_fn>("dll_get_value_min");
        b.get_value_max = lib.function<zb84_get_value_max_fn>("dll_get_value_max");
        b.get_value_first = lib.function<zb84_get_value_first_fn>("dll_get_value_first");
        b.get_value_next = lib.function<zb84_get_value_next_fn>("dll_get_value_next");
        b.get_pin_count = lib.function<zb84_get_pin_count_fn>("dll_get_pin_count");
        b.get_block_info = lib.function<zb84_get_block_info_fn>("dll_get_block_info");
        b.get_block_range = lib.function<zb84_get_block_range_fn>("dll_get_block_range");
        b.get_requirements = lib.function<zb84_get_requirements_fn>("dll_get_requirements");
        // The decorated name "_dll_get_locals@12" cannot be an ELF symbol; the plain name stands for it.
        b.get_locals = lib.function<zb84_get_locals_fn>("dll_get_locals");
        b.get_menu_no = lib.function<zb84_get_menu_no_fn>("dll_get_menu_no");
        b.get_menu_text = lib.function<zb84_get_menu_text_fn>("dll_get_menu_text");
        b.calu_moc_power = lib.function<zb84_calu_moc_power_fn>("dll_calu_moc_power");
        return b;
    }
};

// A loaded block server and its entries together, so that the entries never outlive the
// library they point into. Moving keeps them valid: the library stays loaded.
class LoadedServer {
public:
    static std::optional<LoadedServer> open(const std::filesystem::path& path, std::string* error = nullptr) {
        auto lib = platform::DynamicLibrary::open(path, error);
        if (!lib) {
            return std::nullopt;
        }
        return LoadedServer(std::move(*lib));
    }

    const Binding& entries() const { return entries_; }
    const Binding* operator->() const { return &entries_; }
    const platform::DynamicLibrary& library() const { return library_; }
    const std::filesystem::path& path() const { return library_.path(); }

private:
    explicit LoadedServer(platform::DynamicLibrary lib) : library_(std::move(lib)), entries_(Binding::of(library_)) {}
    platform::DynamicLibrary library_;
    Binding entries_;
};

} // namespace zm::blockserver
