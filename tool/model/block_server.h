#pragma once
// The block-server library of the selected line and version, and one
// wrapper per export. Every name is bound on its own; a wrapper whose entry is empty
// answers -1, which callers take as a missing type or value.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "blockserver/binding/binding.h"

namespace zm::model {

// The entries of the one block-server binding; an empty entry is a name the build lacks.
using block_server_entries = blockserver::Binding;

class BlockServer {
public:
    // 0 loaded (any subset of the names may be missing), -1 not loaded: then every
    // entry is empty.
    int load_block_server(const std::filesystem::path& path);
    void free_block_server();
    bool loaded() const { return server_.has_value(); }
    const std::filesystem::path& path() const;
    const block_server_entries& entries() const { return entries_; }

    // dll_set_hardware(a, b, c); on a ZM84-2 device type (f >= 6) and success,
    // dll_set_hardware2(d, e, f - 6) decides the result.
    std::int16_t call_dll_set_hardware(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                       std::int32_t e, std::int32_t f);
    std::int16_t call_dll_set_language(std::int32_t language);
    std::int16_t call_dll_set_function(std::int32_t type);
    std::int16_t call_dll_get_function_text(char* short_text, char* long_text);
    std::int16_t call_dll_get_value_count(std::int16_t* sc, std::int16_t* fc, std::int16_t* sp, std::int16_t* fp,
                                          std::int16_t* tx);
    std::int16_t call_dll_set_value(std::int32_t kind, std::int32_t index, const void* value);
    std::int16_t call_dll_get_value(std::int32_t kind, std::int32_t index, void* value, char* short_text,
                                    char* long_text);
    std::int16_t call_dll_get_value_text(std::int32_t kind, std::int32_t index, char* short_text, char* long_text);
    std::int16_t call_dll_get_value_default(std::int32_t kind, std::int32_t index, void* value,
                                            std::int16_t* extra);
    std::int16_t call_dll_get_value_min(std::int32_t kind, std::int32_t index, void* value, std::int16_t* flag_a,
                                        std::int16_t* flag_b);
    std::int16_t call_dll_get_value_max(std::int32_t kind, std::int32_t index, void* value);
    std::int16_t call_dll_get_value_first(std::int32_t kind, std::int32_t index, std::int16_t* value,
                                          char* short_text, char* long_text);
    std::int16_t call_dll_get_value_next(std::int16_t* value, char* short_text, char* long_text);
    std::int16_t call_dll_get_pin_count(std::int16_t* ai, std::int16_t* di, std::int16_t* ao, std::int16_t* dout);
    std::int16_t call_dll_get_block_info(const std::int16_t** ranges);
    std::int16_t call_dll_get_block_range(std::int16_t* from, std::int16_t* to);
    std::int16_t call_dll_get_requirements(std::int16_t* resource_id, std::int16_t* estimate, std::int16_t* cost);
    std::int16_t call_dll_get_locals(std::int16_t* a, std::int16_t* b, std::int16_t* c);
    std::int16_t call_dll_get_menu_no(std::int16_t* menu);
    std::int16_t call_dll_get_menu_text(std::int32_t menu, char* text);
    // Four option-module slots, 0 for an empty slot.
    std::int32_t call_dll_calu_moc_power(const std::int16_t slots[4]);

private:
    std::optional<blockserver::LoadedServer> server_;
    block_server_entries entries_;
};

} // namespace zm::model
