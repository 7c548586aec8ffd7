/*
 * Loads one block-server library and passes calls on to its exports through a table of entries
 * copied from it. Loading replaces whatever was loaded before, and freeing empties the table, so
 * the wrappers need no check of their own for a loaded library: an empty entry answers -1 in
 * either case. The server behind the entries keeps state between calls, such as the hardware and
 * the function set last, so the order in which the wrappers are called matters.
 */
#include "tool/model/block_server.h"

namespace zm::model {

int BlockServer::load_block_server(const std::filesystem::path& path) {
    // The old server goes first, even if the new one then fails to open: after -1 nothing is
    // loaded, not the previous library.
    free_block_server();
    server_ = blockserver::LoadedServer::open(path);
    if (!server_) {
        return -1;
    }
    entries_ = server_->entries();
    return 0;
}

void BlockServer::free_block_server() {
    // The entries are emptied before the server they came from is released, so that none is left
    // pointing into it.
    entries_ = block_server_entries{};
    server_.reset();
}

const std::filesystem::path& BlockServer::path() const {
    // Static, so that the returned reference has something to refer to while no server is loaded.
    static const std::filesystem::path none;
    return server_ ? server_->path() : none;
}

std::int16_t BlockServer::call_dll_set_hardware(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                                std::int32_t e, std::int32_t f) {
    if (entries_.set_hardware == nullptr) {
        return -1;
    }
    const std::int16_t first = entries_.set_hardware(a, b, c);
    // With f = 7 and a first answer of 0, the second call gets f - 6 = 1 and its answer is
    // returned. With f = 5, or when the first call fails, the second export is not called and the
    // first answer stands.
    if (first == 0 && f >= 6) {
        return entries_.set_hardware2 != nullptr ? entries_.set_hardware2(d, e, f - 6) : std::int16_t{-1};
    }
    return first;
}

// Expands to the whole return statement of a wrapper. When the entry is empty the output arguments
// are not touched, so callers must give them a value beforehand; the -1 looks the same as a -1
// from the library itself.
#define ZM_CALL(entry, ...) return entries_.entry != nullptr ? entries_.entry(__VA_ARGS__) : std::int16_t{-1}

std::int16_t BlockServer::call_dll_set_language(std::int32_t language) { ZM_CALL(set_language, language); }
std::int16_t BlockServer::call_dll_set_function(std::int32_t type) { ZM_CALL(set_function, type); }
std::int16_t BlockServer::call_dll_get_function_text(char* s, char* l) { ZM_CALL(get_function_text, s, l); }
std::int16_t BlockServer::call_dll_get_value_count(std::int16_t* sc, std::int16_t* fc, std::int16_t* sp,
                                                   std::int16_t* fp, std::int16_t* tx) {
    ZM_CALL(get_value_count, sc, fc, sp, fp, tx);
}
std::int16_t BlockServer::call_dll_set_value(std::int32_t kind, std::int32_t index, const void* value) {
    ZM_CALL(set_value, kind, index, value);
}
std::int16_t BlockServer::call_dll_get_value(std::int32_t kind, std::int32_t index, void* value, char* s, char* l) {
    ZM_CALL(get_value, kind, index, value, s, l);
}
std::int16_t BlockServer::call_dll_get_value_text(std::int32_t kind, std::int32_t index, char* s, char* l) {
    ZM_CALL(get_value_text, kind, index, s, l);
}
std::int16_t BlockServer::call_dll_get_value_default(std::int32_t kind, std::int32_t index, void* value,
                                                     std::int16_t* extra) {
    ZM_CALL(get_value_default, kind, index, value, extra);
}
std::int16_t BlockServer::call_dll_get_value_min(std::int32_t kind, std::int32_t index, void* value,
                                                 std::int16_t* a, std::int16_t* b) {
    ZM_CALL(get_value_min, kind, index, value, a, b);
}
std::int16_t BlockServer::call_dll_get_value_max(std::int32_t kind, std::int32_t index, void* value) {
    ZM_CALL(get_value_max, kind, index, value);
}
std::int16_t BlockServer::call_dll_get_value_first(std::int32_t kind, std::int32_t index, std::int16_t* value,
                                                   char* s, char* l) {
    ZM_CALL(get_value_first, kind, index, value, s, l);
}
std::int16_t BlockServer::call_dll_get_value_next(std::int16_t* value, char* s, char* l) {
    ZM_CALL(get_value_next, value, s, l);
}
std::int16_t BlockServer::call_dll_get_pin_count(std::int16_t* ai, std::int16_t* di, std::int16_t* ao,
                                                 std::int16_t* dout) {
    ZM_CALL(get_pin_count, ai, di, ao, dout);
}
std::int16_t BlockServer::call_dll_get_block_info(const std::int16_t** ranges) { ZM_CALL(get_block_info, ranges); }
std::int16_t BlockServer::call_dll_get_block_range(std::int16_t* from, std::int16_t* to) {
    ZM_CALL(get_block_range, from, to);
}
std::int16_t BlockServer::call_dll_get_requirements(std::int16_t* id, std::int16_t* estimate, std::int16_t* cost) {
    ZM_CALL(get_requirements, id, estimate, cost);
}
std::int16_t BlockServer::call_dll_get_locals(std::int16_t* a, std::int16_t* b, std::int16_t* c) {
    ZM_CALL(get_locals, a, b, c);
}
std::int16_t BlockServer::call_dll_get_menu_no(std::int16_t* menu) { ZM_CALL(get_menu_no, menu); }
std::int16_t BlockServer::call_dll_get_menu_text(std::int32_t menu, char* text) { ZM_CALL(get_menu_text, menu, text); }
// Written out instead of using ZM_CALL, because this answer is 32 bits wide and the macro's
// fallback is a 16-bit -1.
std::int32_t BlockServer::call_dll_calu_moc_power(const std::int16_t slots[4]) {
    return entries_.calu_moc_power != nullptr ? entries_.calu_moc_power(slots) : -1;
}

#undef ZM_CALL

} // namespace zm::model
