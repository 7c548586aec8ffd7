#include "platform/fieldbus/fieldbus_boards.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace zm::platform {

namespace {

FieldbusBoards* chosen = nullptr;

FieldbusBoards* from_environment() {
    static FieldbusBoards* loaded = [] () -> FieldbusBoards* {
        const char* path = std::getenv("ZM84_FIELDBUS_PLUGIN");
        if (path == nullptr || *path == 0) return nullptr;
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        auto entry = reinterpret_cast<FieldbusBoards* (*)()>(dlsym(library, "zm_fieldbus_boards"));
        return entry != nullptr ? entry() : nullptr;
    }();
    return loaded;
}

} // namespace

FieldbusBoards* fieldbus_boards() { return chosen != nullptr ? chosen : from_environment(); }

FieldbusBoards* set_fieldbus_boards(FieldbusBoards* boards) {
    FieldbusBoards* previous = chosen;
    chosen = boards;
    return previous;
}

} // namespace zm::platform
