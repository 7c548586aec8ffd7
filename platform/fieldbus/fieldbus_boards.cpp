/*
 * Chooses the plug-in in use and hands out its services; a plug-in set by the program goes before
 * the one loaded from the environment.
 */
#include "platform/fieldbus/fieldbus_boards.h"

#include <cstdlib>
#include <dlfcn.h>

namespace zm::platform {

namespace {

FieldbusPlugin* chosen = nullptr;

FieldbusPlugin* from_environment() {
    // The static runs its initialiser once, so a failed load is remembered too and a later change
    // of the variable has no effect.
    static FieldbusPlugin* loaded = []() -> FieldbusPlugin* {
        const char* path = std::getenv("ZM84_FIELDBUS_PLUGIN");
        if (path == nullptr || *path == 0) return nullptr;
        // The library is not closed on success, since the returned instance's code lives in it.
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        auto entry = reinterpret_cast<FieldbusPlugin* (*)()>(dlsym(library, "zm_fieldbus_plugin"));
        return entry != nullptr ? entry() : nullptr;
    }();
    return loaded;
}

} // namespace

FieldbusPlugin* fieldbus_plugin() { return chosen != nullptr ? chosen : from_environment(); }

FieldbusPlugin* set_fieldbus_plugin(FieldbusPlugin* plugin) {
    FieldbusPlugin* previous = chosen;
    chosen = plugin;
    return previous;
}

CifBoards* cif_boards() {
    FieldbusPlugin* p = fieldbus_plugin();
    return p != nullptr ? p->cif_boards() : nullptr;
}

DpLibrary* dp_library() {
    FieldbusPlugin* p = fieldbus_plugin();
    return p != nullptr ? p->dp_library() : nullptr;
}

OpcServers* opc_servers() {
    FieldbusPlugin* p = fieldbus_plugin();
    return p != nullptr ? p->opc_servers() : nullptr;
}

} // namespace zm::platform
