#include "platform/os/user_box.h"

#include <cstdio>
#include <dlfcn.h>

namespace zm::platform {

void show_user_box(const std::string& caption, const std::string& text) {
    // Looked up each time: a library loaded before the program's window layer still finds it.
    if (auto show = reinterpret_cast<ShowUserBox>(::dlsym(RTLD_DEFAULT, kUserBoxSymbol))) {
        show(caption.c_str(), text.c_str());
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace zm::platform
