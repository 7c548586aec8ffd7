#pragma once
// Where a shared object of this user stands. Anyone may make an entry in /dev/shm, also
// under this user's names, and this user can neither use nor remove another user's entry
// there. An entry that is not this user's own plain object (another user's, a link, a
// folder, a FIFO) is therefore not ours: the object moves aside, to the same name with
// "~1", "~2", ... behind it. Every process of the user takes the first place of the name
// that holds the user's own object before it makes one anywhere, so all of them meet at
// one object whatever was squatted or given up around it.
#include <string>
#include <sys/stat.h>

namespace zm::platform {

enum class Standing {
    none,           // nothing: the place is free
    own,            // this user's plain object, private to the user
    open_to_others, // this user's plain object that others may read or write
    not_ours,       // anything else
};

// What stands under `name` (a name as ipc_object_name gives it); `st` gets its status.
Standing standing_at(const std::string& name, struct stat* st = nullptr);
// What stands under `name`, in words for a refusal that names it.
std::string describe_standing(const std::string& name);

// The name of `place` of `name`: the name itself for place 0, else "<name>~<place>".
std::string place_name(const std::string& name, unsigned place);
// Whether `entry` (a name as /dev/shm lists it) is `stem` or one of its places.
bool is_place_of(const std::string& entry, const std::string& stem);

struct Place {
    std::string name; // empty when every place is taken
    Standing standing;
};
// The first place of `name` that holds this user's own object (open to others or not), or
// else the first free place.
Place find_place(const std::string& name);
// Removes this user's own objects at every place of `name`; true when one went.
bool unlink_places(const std::string& name);

} // namespace zm::platform
