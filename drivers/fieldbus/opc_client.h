#pragma once
// The OPC Data Access client: up to four servers, each with up to 200 groups of up to 1024
// items, through the fieldbus plug-in's OPC servers. The tables grow as groups and items
// are added, so an idle client holds next to nothing. Failures are logged by the caller and
// answered by code; the client shows nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zm::platform {
class OpcServer;
}

namespace zm::fieldbus {

inline constexpr int opc_max_servers = 4;
inline constexpr int opc_max_groups = 200;
inline constexpr int opc_max_items = 1024;

class OpcClient {
public:
    OpcClient();
    ~OpcClient();
    // 0 and the server number; -17 no OPC servers on this system; 6 server not reachable
    // (unknown program id, none on the node); -7 other failures and no free entry.
    // `why` gets the text a person needs.
    int open(const std::string& prog_id, const std::string& node, int* server, std::string* why);
    // 0; -6 not open.
    int close(int server);
    // 0; -6 failure; -201 no free group entry.
    int add_item(int server, const std::string& group, const std::string& item_id, const std::string& access_path,
                 bool active, int update_rate);
    // 0; -6 server not open; -203 group not found; -202 item not found; -7 read failed;
    // -991..-999 value type not supported.
    int read_item(int server, const std::string& group, const std::string& item_id, std::uint8_t* out, int count,
                  int* item_error, std::int64_t* time_stamp);
    // 0; -6; -203; -202; -7 write failed.
    int write_item(int server, const std::string& group, const std::string& item_id, const std::uint8_t* data,
                   int count, int* item_error);
    // 0; -6; -203; -202; -204 removal failed; -205 group has no items.
    int remove_item(int server, const std::string& group, const std::string& item_id, bool all);
    // 0; -6; -203; -207 removal failed.
    int remove_group(int server, const std::string& group, bool all);

    // For tests: the group and item counts of a server.
    int group_count(int server) const;
    int item_count(int server, const std::string& group) const;
    // Which item sits at a place of a group ("" when none).
    std::string item_at(int server, const std::string& group, int place) const;

    struct Item {
        int server_handle = 0;
        std::u16string id;
        std::u16string path;
        bool active = false;
        int canonical_type = 0;
        int rights = 0;
    };
    struct Group {
        std::u16string name;
        int server_handle = 0;
        bool active = false;
        int update_rate = 0;
        std::vector<Item> items;
    };
    struct Server {
        platform::OpcServer* server = nullptr;
        std::u16string prog_id;
        std::u16string node;
        std::vector<std::unique_ptr<Group>> groups; // a removed group leaves an empty place
    };

private:
    Server* open_server(int server);
    Group* find_group(Server& s, const std::u16string& name);
    int remove_items_of(Server& s, Group& g);
    void release_all();

    Server servers_[opc_max_servers];
};

// The process's client.
OpcClient& opc_client();

// Callers pass 8-bit text, widened and narrowed byte by byte, at most 256 characters.
std::u16string opc_widen(const std::string& text);
std::string opc_narrow(const std::u16string& text);

} // namespace zm::fieldbus
