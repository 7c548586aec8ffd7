#pragma once
// Where a shared object of this user stands. Anyone may make an entry in /dev/shm, also
// under this user's names, and this user can neither use nor remove another user's entry
// there. An entry that is not this user's own plain object (another user's, a link, a
// folder, a FIFO) is therefore not ours: the object moves aside, to the same name with
// "~1", "~2", ... behind it.
//
// What stands at a place comes and goes while processes look, so no look at the places
// tells where the object is to be made. Every object made here therefore starts undecided,
// and its maker looks at every other place of the name before it keeps it: one that finds
// a kept object gives its own up and uses that one; of two makers that find each other
// undecided, the one at the lower place waits for the other's decision and the one at the
// higher place gives its own up. At most one object of a name is kept at a time, and every
// process uses the kept one, whatever others make, remove or pile up meanwhile. A maker
// holds its object while it decides: an undecided one that nobody holds lost its maker and
// is removed by whoever finds it.
#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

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

// Bytes in front of the data of an object at a place: whether it is the kept one.
inline constexpr std::size_t place_head_size = 64;

// A lock on this byte of an object made here is held by its maker's open file from before
// the object is sized until its user has made it ready for others (settle_shared_object):
// the system frees it with a maker that dies, and keeps it for one that is only stopped.
inline constexpr off_t making_byte = (off_t{1} << 39) + 1;

// The kept object of a name, mapped whole (its head first); one made by this call is held
// by its making byte.
struct PlacedObject {
    int fd = -1;
    void* mapping = nullptr;
    std::size_t length = 0; // place_head_size + the data's size
    std::string name;       // with its place
    bool made = false;      // made by this call, zero-filled
};
// Opens the kept object of `name` with `size` bytes of data, making it when there is none.
// This user's own object open to others at a place of the name is refused.
std::optional<PlacedObject> open_placed(const std::string& name, std::size_t size, std::string* error);
// Whether the head of a placed object marks it the kept one of its name.
bool kept_at_place(const void* head);

// Removes this user's own objects at every place of each of `names`; true when one went.
bool unlink_places(const std::vector<std::string>& names);
bool unlink_places(const std::string& name);

// Points of making an object at a place at which a maker killed there leaves it in another
// state. A test stops its process at one of them to kill it there; none in service.
enum class PlaceStep { made, held, sized, kept };
void set_place_step_hook(void (*hook)(PlaceStep step));

} // namespace zm::platform
