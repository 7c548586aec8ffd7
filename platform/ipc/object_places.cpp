#include "platform/ipc/object_places.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace zm::platform {

namespace {

// Far more than any squatter makes, and few enough that a name whose places are all taken
// is told at once rather than looked through for ever.
constexpr unsigned kPlaces = 1000;

std::string path_of(const std::string& name) { return "/dev/shm" + name; }

// The place `entry` stands at for `stem`, or -1.
long place_of(const std::string& entry, const std::string& stem) {
    if (entry == stem) return 0;
    if (entry.size() <= stem.size() + 1 || entry.compare(0, stem.size(), stem) != 0 || entry[stem.size()] != '~')
        return -1;
    const std::string digits = entry.substr(stem.size() + 1);
    if (digits.size() > 3 || digits[0] == '0') return -1;
    long place = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        place = place * 10 + (c - '0');
    }
    return place;
}

// The places of `name` that stand in /dev/shm, in order.
std::vector<unsigned> listed_places(const std::string& name) {
    const std::string stem = name.substr(1);
    std::vector<unsigned> places;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const long place = place_of(e->d_name, stem);
            if (place >= 0) places.push_back(static_cast<unsigned>(place));
        }
        closedir(dir);
    }
    std::sort(places.begin(), places.end());
    return places;
}

bool ours(Standing s) { return s == Standing::own || s == Standing::open_to_others; }

} // namespace

Standing standing_at(const std::string& name, struct stat* st) {
    struct stat seen {};
    if (::lstat(path_of(name).c_str(), &seen) != 0) return errno == ENOENT ? Standing::none : Standing::not_ours;
    if (st != nullptr) *st = seen;
    if (!S_ISREG(seen.st_mode) || seen.st_uid != geteuid()) return Standing::not_ours;
    return (seen.st_mode & 077) != 0 ? Standing::open_to_others : Standing::own;
}

std::string describe_standing(const std::string& name) {
    struct stat st {};
    char text[128];
    switch (standing_at(name, &st)) {
    case Standing::none: return "nothing";
    case Standing::own: return "this user's own object";
    case Standing::open_to_others:
        std::snprintf(text, sizeof text, "this user's object open to others (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
        return text;
    case Standing::not_ours: break;
    }
    if (st.st_mode == 0) return "something that cannot be looked at";
    const char* what = S_ISLNK(st.st_mode)    ? "a link"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISREG(st.st_mode)  ? "an object"
                                              : "a special file";
    std::snprintf(text, sizeof text, "%s of another user (owner uid %u)", what, static_cast<unsigned>(st.st_uid));
    if (st.st_uid == geteuid()) std::snprintf(text, sizeof text, "%s, not a plain object", what);
    return text;
}

std::string place_name(const std::string& name, unsigned place) {
    return place == 0 ? name : name + "~" + std::to_string(place);
}

bool is_place_of(const std::string& entry, const std::string& stem) { return place_of(entry, stem) >= 0; }

Place find_place(const std::string& name) {
    // The name itself first: where nobody squatted, one look.
    const Standing first = standing_at(name);
    if (ours(first)) return {name, first};
    const std::vector<unsigned> listed = listed_places(name);
    for (const unsigned place : listed) {
        if (place == 0) continue;
        const std::string at = place_name(name, place);
        if (const Standing s = standing_at(at); ours(s)) return {at, s};
    }
    if (first == Standing::none) return {name, Standing::none};
    unsigned free = 1;
    for (const unsigned place : listed) {
        if (place == free) ++free;
    }
    if (free >= kPlaces) return {std::string(), Standing::not_ours};
    return {place_name(name, free), Standing::none};
}

bool unlink_places(const std::string& name) {
    bool removed = false;
    for (const unsigned place : listed_places(name)) {
        const std::string at = place_name(name, place);
        if (ours(standing_at(at)) && shm_unlink(at.c_str()) == 0) removed = true;
    }
    return removed;
}

} // namespace zm::platform
