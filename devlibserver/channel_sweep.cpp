// Channels whose server is dead: a server killed (SIGKILL, a crash) cannot remove its four
// objects, so the next server or client of its namespace to start removes them.
#include "devlibserver/channel_sweep.h"

#include <dirent.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "devlibserver/channel_objects.h"
#include "platform/ipc/shared_memory.h"

namespace zm::devlib {

namespace {

// Takes `count` upper-case hexadecimal digits off the front of `text`.
bool take_hex(std::string_view* text, std::size_t count) {
    if (text->size() < count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = (*text)[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    text->remove_prefix(count);
    return true;
}

bool take(std::string_view* text, std::string_view part) {
    if (text->substr(0, part.size()) != part)
        return false;
    text->remove_prefix(part.size());
    return true;
}

// The names in /dev/shm of this namespace's process-number bases, up to the number.
std::string own_stem() {
    const std::string any = channel_base(0);
    return platform::ipc_object_name(any.substr(0, any.size() - 8)).substr(1);
}

// Whether `rest` (a name as /dev/shm lists it) is one that a channel of this namespace makes:
// "<base>.Request", "<base>[~<aside>].Ack" (".Access", ".Memory") of a process number's base,
// with or without a start's number and a fresh number. `stem`: own_stem(). Another
// namespace's names never fit: the "CServerApp::" they carry after their namespace's name
// would have to fall on the digits and the suffix that follow this stem.
bool fits_channel(std::string_view rest, const std::string& stem) {
    if (!take(&rest, stem) || !take_hex(&rest, 8))
        return false;
    if (take(&rest, ".") && !take_hex(&rest, 16)) {
        // Not a start's number: the suffix itself.
        return rest == "Request" || rest == "Ack" || rest == "Access" || rest == "Memory";
    }
    if (take(&rest, ".") && !take_hex(&rest, 8)) {
        return rest == "Request" || rest == "Ack" || rest == "Access" || rest == "Memory";
    }
    // Aside: the three objects after the request event, never at number 0.
    if (take(&rest, "~")) {
        if (rest.size() < 8 || rest.substr(0, 8) == "00000000" || !take_hex(&rest, 8))
            return false;
        return rest == ".Ack" || rest == ".Access" || rest == ".Memory";
    }
    return rest == ".Request" || rest == ".Ack" || rest == ".Access" || rest == ".Memory";
}

} // namespace

int sweep_dead_channels_until(std::chrono::steady_clock::time_point until) {
    const std::string stem = own_stem();
    std::vector<std::string> objects;
    if (DIR* dir = opendir("/dev/shm")) {
        for (long seen = 0; const dirent* e = readdir(dir); ++seen) {
            if (seen % 4096 == 0 && std::chrono::steady_clock::now() >= until)
                break;
            if (fits_channel(e->d_name, stem))
                objects.push_back(e->d_name);
        }
        closedir(dir);
    }
    // A server holds each of its objects from before it names it to its end: one whose hold
    // is free was left by a server that died (also one half made by a server of an older
    // build, or half removed), whatever PID namespace it ran in; its process number would say
    // nothing here.
    int removed = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i % 256 == 0 && std::chrono::steady_clock::now() >= until)
            break;
        removed += platform::remove_unowned(objects[i]) ? 1 : 0;
    }
    return removed;
}

int sweep_dead_channels() {
    return sweep_dead_channels_until(std::chrono::steady_clock::time_point::max());
}

std::vector<std::string> channel_bases_beginning(const std::string& base) {
    const std::string stem = platform::ipc_object_name(base).substr(1);
    const std::string request = request_name("");
    std::vector<std::string> bases;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() < stem.size() + request.size() || name.rfind(stem, 0) != 0 ||
                name.compare(name.size() - request.size(), std::string::npos, request) != 0) {
                continue;
            }
            // Nothing, or a dot and eight hexadecimal digits, between the base and the suffix.
            const std::string fresh = name.substr(stem.size(), name.size() - stem.size() - request.size());
            const bool hex = fresh.size() == 9 && fresh[0] == '.' &&
                             fresh.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos;
            if (fresh.empty()) {
                bases.insert(bases.begin(), base);
            } else if (hex) {
                bases.push_back(base + fresh);
            }
        }
        closedir(dir);
    }
    return bases;
}

} // namespace zm::devlib
