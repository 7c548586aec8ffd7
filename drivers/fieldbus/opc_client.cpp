/*
 * Keeps the table of connected OPC servers with their groups and items, and turns calls that use
 * names into calls on the plug-in's server objects, which use handles. A caller opens a server,
 * adds items, which creates their groups on demand, then reads or writes by group and item name,
 * and closes. Each of these steps finds the server by its number, then the group and item by
 * widened name, and answers with a code that tells which lookup failed. Local entries change only
 * around the matching server call, so the table follows what the server holds.
 */
#include "drivers/fieldbus/opc_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/fieldbus/fieldbus_boards.h"
#include "platform/os/clock.h"

namespace zm::fieldbus {

namespace {

constexpr int com_not_prepared = -17, not_reachable = 6, failed = -7, not_open = -6, no_group = -203,
              no_item = -202;

std::int64_t now_stamp() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::u16string opc_widen(const std::string& text) {
    std::u16string out;
    // The step through unsigned char keeps bytes above 127 positive: 0xE9 becomes 0x00E9, not
    // 0xFFE9. Names are cut at 256 characters, so two that differ only after that compare as
    // equal.
    for (std::size_t i = 0; i < text.size() && i < 256; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return out;
}

std::string opc_narrow(const std::u16string& text) {
    std::string out;
    // Only the low byte of each unit is kept, which exactly reverses opc_widen() but loses
    // information for units above 0xFF.
    for (std::size_t i = 0; i < text.size() && i < 256; ++i) out += static_cast<char>(text[i] & 0xFF);
    return out;
}

OpcClient::OpcClient() = default;
OpcClient::~OpcClient() = default;

OpcClient& opc_client() {
    // Allocated once and never deleted, so the client stays usable while other static objects are
    // being destroyed at exit.
    static OpcClient* client = new OpcClient();
    return *client;
}

void OpcClient::release_all() {
    platform::OpcServers* servers = platform::opc_servers();
    for (Server& s : servers_) {
        if (s.server != nullptr && servers != nullptr) servers->release(s.server);
        // Resetting the entry also frees its groups and items, so Group and Item pointers taken
        // earlier are invalid from here on. The server is not asked to remove them; close() does
        // that beforehand.
        s = Server();
    }
}

int OpcClient::open(const std::string& prog_id, const std::string& node, int* server, std::string* why) {
    // Every open starts from a clear table: one connected server per process.
    release_all();
    platform::OpcServers* servers = platform::opc_servers();
    if (servers == nullptr) {
        *why = "Error from CoInitialize: no OPC servers on this system";
        return com_not_prepared;
    }
    int entry = -1;
    for (int i = 0; i < opc_max_servers && entry < 0; ++i) {
        if (servers_[i].prog_id.empty()) entry = i;
    }
    if (entry < 0) return failed;
    platform::OpcServer* connected = nullptr;
    const int rc = servers->connect(opc_widen(prog_id), opc_widen(node), &connected);
    // Both named causes return 6 and differ only in the text. Other failures return -7 and leave
    // `why` as the caller passed it.
    if (rc != 0 || connected == nullptr) {
        if (rc == platform::opc_unknown_program) {
            *why = node.empty() ? "CLSIDFromProgID failed for " + prog_id
                                : "CLSIDFromProgID failed for " + prog_id + " (" + std::to_string(rc) + ")";
            return not_reachable;
        }
        if (rc == platform::opc_not_reachable) {
            *why = node.empty() ? "CoGetClassObject- no Local server for (" + std::to_string(rc) + ")"
                                : "CoCreateInstanceEx - failed for node:" + node + " ProgID:" + prog_id;
            return not_reachable;
        }
        return failed;
    }
    // The entry is filled only after a successful connect, so a failed open() leaves the table
    // clear.
    Server& s = servers_[entry];
    s.server = connected;
    s.prog_id = opc_widen(prog_id);
    s.node = opc_widen(node);
    *server = entry;
    return 0;
}

OpcClient::Server* OpcClient::open_server(int server) {
    // The range is checked before the array is indexed. An entry counts as open only while it
    // holds a connected server.
    if (server < 0 || server >= opc_max_servers || servers_[server].server == nullptr) return nullptr;
    return &servers_[server];
}

OpcClient::Group* OpcClient::find_group(Server& s, const std::u16string& name) {
    for (auto& g : s.groups) {
        // Removed groups leave null places, which must be skipped. The comparison is exact, so
        // upper and lower case matter.
        if (g && g->name == name) return g.get();
    }
    return nullptr;
}

int OpcClient::close(int server) {
    Server* s = open_server(server);
    if (s == nullptr) return not_open;
    // Groups must go while the server pointer is still valid, so this comes before release_all().
    // The name is ignored when `all` is true.
    remove_group(server, "", true);
    release_all();
    // The server needs a moment after the release before it is asked again.
    platform::current_clock().sleep_ms(200);
    return 0;
}

int OpcClient::add_item(int server, const std::string& group, const std::string& item_id,
                        const std::string& access_path, bool active, int update_rate) {
    Server* s = open_server(server);
    if (s == nullptr) return not_open;
    const std::u16string name = opc_widen(group);
    Group* g = find_group(*s, name);
    // The update rate counts only when the group is created; an item added to an existing group
    // takes that group's rate. With places A, empty, C, a new group goes into place 1, and the
    // list grows only when no place is free.
    if (g == nullptr) {
        int place = -1;
        for (int i = 0; i < static_cast<int>(s->groups.size()) && place < 0; ++i) {
            if (!s->groups[i]) place = i;
        }
        if (place < 0) {
            if (static_cast<int>(s->groups.size()) >= opc_max_groups) return -201;
            place = static_cast<int>(s->groups.size());
            s->groups.emplace_back();
        }
        auto made = std::make_unique<Group>();
        made->name = name;
        made->active = active;
        made->update_rate = update_rate;
        // The group enters the table only after the server has accepted it. On a refusal the place
        // stays empty and the next new group can use it.
        if (s->server->add_group(name, active, update_rate, place, &made->server_handle) != 0) return not_open;
        s->groups[place] = std::move(made);
        g = s->groups[place].get();
    }
    if (static_cast<int>(g->items.size()) >= opc_max_items) return not_open;
    Item item;
    item.id = opc_widen(item_id);
    item.path = opc_widen(access_path);
    item.active = active;
    int client_handle = 0;
    // The group's place serves as the client handle, the same number that add_group() was given.
    for (int i = 0; i < static_cast<int>(s->groups.size()); ++i) {
        if (s->groups[i].get() == g) client_handle = i;
    }
    if (s->server->add_item(g->server_handle, item.id, item.path, active, client_handle, &item.server_handle,
                            &item.canonical_type, &item.rights) != 0) {
        return not_open;
    }
    // Ids are not checked for duplicates: the same id added twice makes two entries, and the
    // lookups by id find the first.
    g->items.push_back(std::move(item));
    return 0;
}

int OpcClient::read_item(int server, const std::string& group, const std::string& item_id, std::uint8_t* out,
                         int count, int* item_error, std::int64_t* time_stamp) {
    Server* s = open_server(server);
    if (s == nullptr) return not_open;
    Group* g = find_group(*s, opc_widen(group));
    if (g == nullptr) return no_group;
    const std::u16string id = opc_widen(item_id);
    auto it = std::find_if(g->items.begin(), g->items.end(), [&](const Item& i) { return i.id == id; });
    if (it == g->items.end()) return no_item;
    platform::OpcValue value;
    // The last flag is true only when both the group and the item are active.
    if (s->server->read(g->server_handle, it->server_handle, g->active && it->active, &value) != 0) {
        // A failed read still gives the caller a zero first byte and a current time stamp, but
        // leaves `item_error` untouched.
        if (out != nullptr && count > 0) out[0] = 0;
        if (time_stamp != nullptr) *time_stamp = now_stamp();
        return failed;
    }
    using T = platform::OpcValue::Type;
    // Each unsupported type has its own code, and these returns leave all output arguments as they
    // were.
    switch (value.type) {
    case T::empty: return -999;
    case T::null: return -998;
    case T::currency: return -997;
    case T::date: return -996;
    case T::dispatch: return -995;
    case T::error: return -994;
    case T::boolean: return -993;
    case T::variant: return -992;
    case T::bytes:
    case T::text:
    case T::i1:
    case T::i2:
    case T::i4:
    case T::r4:
    case T::r8: {
        // Copies no more than the caller's buffer holds: with `count` 4 and an 8-byte value, the
        // first 4 bytes arrive and the call still returns 0. No terminator is added to text.
        const int n = std::min(count, static_cast<int>(value.data.size()));
        if (out != nullptr && n > 0) std::memcpy(out, value.data.data(), static_cast<std::size_t>(n));
        break;
    }
    default: return -991;
    }
    if (time_stamp != nullptr) *time_stamp = value.time_stamp;
    // Quality 0 is reported as error 1 whatever the server's own error code says.
    if (item_error != nullptr) *item_error = value.quality == 0 ? 1 : value.error_code;
    return 0;
}

int OpcClient::write_item(int server, const std::string& group, const std::string& item_id,
                          const std::uint8_t* data, int count, int* item_error) {
    Server* s = open_server(server);
    if (s == nullptr) return not_open;
    Group* g = find_group(*s, opc_widen(group));
    if (g == nullptr) return no_group;
    const std::u16string id = opc_widen(item_id);
    auto it = std::find_if(g->items.begin(), g->items.end(), [&](const Item& i) { return i.id == id; });
    if (it == g->items.end()) return no_item;
    // A count of 0 is allowed even with null data and reaches the server as an empty write.
    if (count < 0 || (count > 0 && data == nullptr)) return -300;
    int error = 0;
    const int rc = s->server->write(g->server_handle, it->server_handle, data, count, &error);
    // Set before the result is judged, so the caller gets the item's error for a failed write too.
    if (item_error != nullptr) *item_error = error;
    return rc == 0 ? 0 : failed;
}

int OpcClient::remove_items_of(Server& s, Group& g) {
    // An empty group is an error here, which is why remove_group() checks for items before it
    // calls this.
    if (g.items.empty()) return -205;
    std::vector<int> handles;
    for (const Item& i : g.items) handles.push_back(i.server_handle);
    // All handles go in one call, and the local list is cleared only once the server has agreed.
    if (s.server->remove_items(g.server_handle, handles.data(), static_cast<int>(handles.size())) != 0) return -204;
    g.items.clear();
    return 0;
}

int OpcClient::remove_item(int server, const std::string& group, const std::string& item_id, bool all) {
    Server* s = open_server(server);
    if (s == nullptr) return not_open;
    Group* g = find_group(*s, opc_widen(group));
    if (g == nullptr) return no_group;
    if (all) return remove_items_of(*s, *g);
    const std::u16string id = opc_widen(item_id);
    auto it = std::find_if(g->items.begin(), g->items.end(), [&](const Item& i) { return i.id == id; });
    if (it == g->items.end()) return no_item;
    if (s->server->remove_items(g->server_handle, &it->server_handle, 1) != 0) return -204;
    g->items.erase(it); // the later items move up by one
    return 0;
}

int OpcClient::remove_group(int server, const std::string& group, bool all) {
    Server* s = open_server(server);
    if (s == nullptr) return not_open;
    if (all) {
        for (auto& g : s->groups) {
            // Removing all groups goes on past a refusal by the server and returns 0, so the table
            // ends up empty in any case.
            if (!g) continue;
            if (!g->items.empty()) remove_items_of(*s, *g);
            s->server->remove_group(g->server_handle);
            g.reset();
        }
        return 0;
    }
    const std::u16string name = opc_widen(group);
    for (auto& g : s->groups) {
        if (!g || g->name != name) continue;
        if (!g->items.empty()) remove_items_of(*s, *g);
        // On a refusal the group stays in the table and can be removed by a later call.
        if (s->server->remove_group(g->server_handle) != 0) return -207;
        // Only the pointer is cleared, not the place: erasing it would shift later groups away
        // from the client handles the server knows them by.
        g.reset();
        return 0;
    }
    return no_group;
}

int OpcClient::group_count(int server) const {
    if (server < 0 || server >= opc_max_servers) return 0;
    // Counts groups, not places, so the gaps left by removals do not add to the number.
    return static_cast<int>(std::count_if(servers_[server].groups.begin(), servers_[server].groups.end(),
                                          [](const auto& g) { return g != nullptr; }));
}

int OpcClient::item_count(int server, const std::string& group) const {
    if (server < 0 || server >= opc_max_servers) return 0;
    for (const auto& g : servers_[server].groups) {
        if (g && g->name == opc_widen(group)) return static_cast<int>(g->items.size());
    }
    return 0;
}

std::string OpcClient::item_at(int server, const std::string& group, int place) const {
    if (server < 0 || server >= opc_max_servers) return {};
    for (const auto& g : servers_[server].groups) {
        // Places count from 0 and shift down when an earlier item is removed, so a place is good
        // only until the next removal.
        if (g && g->name == opc_widen(group) && place >= 0 && place < static_cast<int>(g->items.size())) {
            return opc_narrow(g->items[place].id);
        }
    }
    return {};
}

} // namespace zm::fieldbus
