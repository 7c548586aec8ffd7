/*
 * Opens a block server library and reads from its exports how many pins, values and texts a block
 * type has, and the defaults of its values. A version number is first turned into a library path;
 * both ways of opening end in load, which gives the new object the open server. A layout query
 * then selects the type in that server, and the count and default calls after it refer to this
 * selection.
 */
#include "simulator/catalogue.h"

#include "platform/os/program_folder.h"

namespace zm::sim {

std::unique_ptr<Catalogue> Catalogue::for_version(int operating_version, std::string* error) {
    if (operating_version < 31 || operating_version > 39) {
        if (error != nullptr) *error = "no block server for operating version " + std::to_string(operating_version);
        return nullptr;
    }
    // Version 32 gives ZB84N02.so; the range check above keeps this to one digit, 1 to 9.
    const std::string name = "ZB84N0" + std::to_string(operating_version - 30) + ".so";
    return load((platform::program_folder() / name).string(), error);
}

std::unique_ptr<Catalogue> Catalogue::load(const std::string& path, std::string* error) {
    auto server = blockserver::LoadedServer::open(path, error);
    if (!server) return nullptr;
    std::unique_ptr<Catalogue> c(new Catalogue());
    c->path_ = path;
    c->server_ = std::make_unique<blockserver::LoadedServer>(std::move(*server));
    return c;
}

std::optional<TypeLayout> Catalogue::layout(int type) {
    const auto& e = server_->entries();
    const auto set_function = e.set_function;
    const auto pins = e.get_pin_count;
    const auto counts = e.get_value_count;
    const auto defaults = e.get_value_default;
    // Selecting the type must come before the calls below, which pass no type themselves.
    if (set_function == nullptr || pins == nullptr || counts == nullptr || set_function(type) != 0) return std::nullopt;
    TypeLayout t;
    std::int16_t ai = 0, di = 0, ao = 0, dout = 0, sc = 0, fc = 0, sp = 0, fp = 0, tx = 0;
    if (pins(&ai, &di, &ao, &dout) != 0 || counts(&sc, &fc, &sp, &fp, &tx) != 0) return std::nullopt;
    t = TypeLayout{ai, di, ao, dout, sc, fc, sp, fp, tx, {}, {}, {}, {}};
    auto float_default = [&](int kind, int i) {
        float v = 0;
        std::int16_t decimals = 0;
        // Defaults are optional: without the export the value stays 0, and the lists still match
        // the counts.
        if (defaults != nullptr) defaults(kind, i, &v, &decimals);
        return v;
    };
    auto int_default = [&](int kind, int i) {
        std::int16_t v = 0, decimals = 0;
        if (defaults != nullptr) defaults(kind, i, &v, &decimals);
        return static_cast<std::int32_t>(v);
    };
    for (int i = 0; i < fc; ++i) t.config_float_defaults.push_back(float_default(ZB84_FLOAT_CONFIG, i));
    for (int i = 0; i < sc; ++i) t.config_int_defaults.push_back(int_default(ZB84_SHORT_CONFIG, i));
    for (int i = 0; i < fp; ++i) t.param_float_defaults.push_back(float_default(ZB84_FLOAT_PARAM, i));
    for (int i = 0; i < sp; ++i) t.param_int_defaults.push_back(int_default(ZB84_SHORT_PARAM, i));
    return t;
}

} // namespace zm::sim
