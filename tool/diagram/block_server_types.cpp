/*
 * Answers the symbol builder's questions about block types, from a loaded block server for library
 * types and from constants for the fixed ones. The constructor asks the server once which types it
 * accepts and keeps the result as the type map. After that select_type stores the current type,
 * and the count, pin and text calls answer for that type, so select_type has to come before them.
 */
#include "tool/diagram/block_server_types.h"

#include <cstring>

namespace zm::diagram {

namespace {

bool is_fixed(int32_t type) { return type >= 130 && type < 150; }

// Short names of the fixed functions (the text before " : " of their function names).
constexpr const char* kFixedNames[] = {"X-Disp ", "d-Disp ", "Y-Var ", "z-Var ", "X-Pin ", "d-Pin "};

} // namespace

// The pointer is read from server_ because the parameter has already been moved from.
BlockServerTypeSource::BlockServerTypeSource(blockserver::LoadedServer server) : server_(std::move(server)) {
    const auto set_function = server_->set_function;
    auto add_library_types = [&](int32_t from, int32_t to) {
        for (int32_t t = from; t <= to; ++t) {
            if (set_function && set_function(t) == 0) {
                type_map_.push_back(t);
            }
        }
    };
    // The order of these three runs decides every type index. A refused type leaves no gap: if the
    // server takes only 1, 2 and 5 from the first run, index 2 gives 5 and index 3 gives 130.
    add_library_types(1, 129);
    for (int32_t t = 130; t <= 135; ++t) {
        type_map_.push_back(t);
    }
    add_library_types(150, 255);
    if (type_map_.size() > size_t(kSymbolTypes - 1)) {
        type_map_.resize(size_t(kSymbolTypes - 1)); // the slot after the last holds 0
    }
}

std::optional<BlockServerTypeSource> BlockServerTypeSource::open(const std::filesystem::path& path,
                                                                 std::string* error) {
    auto server = blockserver::LoadedServer::open(path, error);
    if (!server) {
        return std::nullopt;
    }
    return BlockServerTypeSource(std::move(*server));
}

// The 0 outside the map is what ends the loop in build_block_symbols.
int32_t BlockServerTypeSource::block_type_of_index(int32_t index) {
    return index >= 0 && size_t(index) < type_map_.size() ? type_map_[size_t(index)] : 0;
}

// The type is stored even when the server refuses it, so later calls still refer to it. A fixed
// type never reaches the server, whose own selection stays as it was.
int16_t BlockServerTypeSource::select_type(int32_t type) {
    selected_ = type;
    if (is_fixed(type)) {
        return 0;
    }
    return server_->set_function ? server_->set_function(type) : int16_t(-1);
}

// Types 134 and 135 hold one short configuration value, the other fixed types one text.
int16_t BlockServerTypeSource::value_counts(int16_t c[5]) {
    if (is_fixed(selected_)) {
        const bool pin = selected_ == 134 || selected_ == 135;
        c[0] = pin ? 1 : 0;
        c[1] = c[2] = c[3] = 0;
        c[4] = pin ? 0 : 1;
        return 0;
    }
    return server_->get_value_count ? server_->get_value_count(&c[0], &c[1], &c[2], &c[3], &c[4]) : int16_t(-1);
}

// Types 130 to 135 have exactly one pin each: 132 gives ai = 1 and the rest 0. Types 136 to 149
// have none.
int16_t BlockServerTypeSource::pin_counts(int32_t& ai, int32_t& di, int32_t& ao, int32_t& dout) {
    if (is_fixed(selected_)) {
        ai = selected_ == 130 || selected_ == 132;
        di = selected_ == 131 || selected_ == 133;
        ao = selected_ == 134;
        dout = selected_ == 135;
        return 0;
    }
    int16_t a = 0, b = 0, c = 0, d = 0;
    const int16_t r = server_->get_pin_count ? server_->get_pin_count(&a, &b, &c, &d) : int16_t(-1);
    ai = a, di = b, ao = c, dout = d;
    return r;
}

std::string BlockServerTypeSource::pin_name(int32_t kind, int32_t index) {
    if (is_fixed(selected_) || !server_->get_value_text) {
        return {};
    }
    char short_text[ZB84_TEXT_BUFFER] = {};
    char long_text[ZB84_TEXT_BUFFER] = {};
    if (server_->get_value_text(kind, index, short_text, long_text) != 0) {
        return {};
    }
    // The length is bounded by the buffer in case the server fills it without a terminator.
    return std::string(short_text, strnlen(short_text, sizeof short_text));
}

void BlockServerTypeSource::type_text(std::string& short_name, std::string& long_name) {
    short_name.clear();
    long_name.clear();
    if (is_fixed(selected_)) {
        // Types 136 to 149 have no entry in the name table, so both names stay empty for them.
        if (selected_ <= 135) {
            short_name = kFixedNames[selected_ - 130];
        }
        return;
    }
    char s[ZB84_TEXT_BUFFER] = {};
    char l[ZB84_TEXT_BUFFER] = {};
    if (server_->get_function_text && server_->get_function_text(s, l) == 0) {
        short_name.assign(s, strnlen(s, sizeof s));
        long_name.assign(l, strnlen(l, sizeof l));
    }
}

} // namespace zm::diagram
