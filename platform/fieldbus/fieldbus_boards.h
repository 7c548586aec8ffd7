#pragma once
// Profibus boards, their driver libraries and the OPC server do not exist on Linux. Both
// drivers reach them only through this plug-in: three narrow services, each of which may be
// missing (a missing one answers "library missing", -97, on the line that needs it).
//  - the CIF boards: exchange process data at a memory address and put and get 288-byte
//    messages;
//  - the DP library: read and write a slave's slot and index;
//  - the OPC servers: connect by program id, read and write an item of a group.
// The protocol logic above them (segments, byte orders, handshakes, slot and index
// tables, retries, item names) belongs to the drivers. Tests register a fake in process;
// a real plug-in is a shared library named by ZM84_FIELDBUS_PLUGIN that exports
// `zm_fieldbus_plugin` returning its instance.
#include <cstdint>
#include <string>
#include <vector>

namespace zm::platform {

// The CIF board driver library. Every call answers 0 or the library's own code.
class CifBoards {
public:
    virtual ~CifBoards() = default;
    // The driver opened, the board information read and the driver closed again.
    virtual int probe() = 0;
    // The driver opened for board 0..3, the board initialised and the host set ready.
    virtual int start(int board) = 0;
    // The board left and its driver closed.
    virtual int stop(int board) = 0;
    // Process data: `send_length` bytes written at `send_offset` (none when 0), then
    // `receive_length` bytes read from `receive_offset`. -3 and -4 are passing refusals.
    virtual int exchange(int board, int send_offset, const std::uint8_t* send, int send_length, int receive_offset,
                         std::uint8_t* receive, int receive_length, int timeout_ms) = 0;
    // Reads back process data without sending.
    virtual int read(int board, int offset, std::uint8_t* area, int length) = 0;
    // Messages of 288 bytes: one put to the board, one got from it (a code when none came
    // within the time-out).
    virtual int put_message(int board, const std::uint8_t* message, int timeout_ms) = 0;
    virtual int get_message(int board, std::uint8_t* message, int timeout_ms) = 0;
};

// One DPV1 request of the DP library.
struct DpRequest {
    std::uint32_t handle = 0;
    std::uint8_t slot = 0;
    std::uint8_t index = 0;
    std::uint8_t length = 0; // bytes of data
    std::uint8_t data[256] = {};
};

// The DP library. Every call answers 0 or the library's status.
class DpLibrary {
public:
    virtual ~DpLibrary() = default;
    // Opens the library for the board in byte 0 of the 264-byte parameter block; bytes
    // 9..108 register the slaves 0..99 (2 = DPV1 access).
    virtual int open(const std::uint8_t* parameters) = 0;
    virtual int close(int board) = 0;
    virtual int request_handle(int slave, std::uint32_t* handle) = 0;
    // Start a write or read of the request's slot and index on board 1..4.
    virtual int write(int board, const DpRequest& request) = 0;
    virtual int read(int board, const DpRequest& request) = 0;
    // A finished request of the handle: its kind (3 written, 4 read; 0 while none is
    // finished), its board and the request with the data read.
    virtual int poll(std::uint32_t handle, int* kind, int* board, DpRequest* done) = 0;
};

// Value of an OPC item as read.
struct OpcValue {
    enum Type { empty, null, bytes, text, i1, i2, i4, r4, r8, currency, date, dispatch, error, boolean, variant };
    Type type = empty;
    std::vector<std::uint8_t> data; // bytes of an array or scalar; the text of a text value
    int quality = 192;
    int error_code = 0;
    std::int64_t time_stamp = 0;
};

// One connected OPC Data Access server. Names are UTF-16.
class OpcServer {
public:
    virtual ~OpcServer() = default;
    // Every call answers 0 or the server's failure code.
    virtual int add_group(const std::u16string& name, bool active, int update_rate, int client_handle,
                          int* group_handle) = 0;
    virtual int remove_group(int group_handle) = 0;
    virtual int add_item(int group_handle, const std::u16string& item_id, const std::u16string& access_path,
                         bool active, int client_handle, int* item_handle, int* canonical_type, int* rights) = 0;
    virtual int remove_items(int group_handle, const int* item_handles, int count) = 0;
    virtual int read(int group_handle, int item_handle, bool from_cache, OpcValue* value) = 0;
    // Writes the bytes as an array of unsigned bytes; *item_error is the item's result.
    virtual int write(int group_handle, int item_handle, const std::uint8_t* data, int count, int* item_error) = 0;
};

inline constexpr int opc_unknown_program = 1;
inline constexpr int opc_not_reachable = 2;

class OpcServers {
public:
    virtual ~OpcServers() = default;
    // 0 and a server; opc_unknown_program when the program id is not registered,
    // opc_not_reachable when no server of it runs on the node (empty: this machine), or
    // another code when the server lacks its interface.
    virtual int connect(const std::u16string& prog_id, const std::u16string& node, OpcServer** server) = 0;
    virtual void release(OpcServer* server) = 0;
};

class FieldbusPlugin {
public:
    virtual ~FieldbusPlugin() = default;
    // nullptr for a service the plug-in does not provide.
    virtual CifBoards* cif_boards() = 0;
    virtual DpLibrary* dp_library() = 0;
    virtual OpcServers* opc_servers() = 0;
};

// The plug-in in use: one set by set_fieldbus_plugin, else the one ZM84_FIELDBUS_PLUGIN
// names (loaded once), else none.
FieldbusPlugin* fieldbus_plugin();
// nullptr goes back to the environment's plug-in; returns the previous one.
FieldbusPlugin* set_fieldbus_plugin(FieldbusPlugin* plugin);

// Shortcuts: the service, or nullptr without a plug-in.
CifBoards* cif_boards();
DpLibrary* dp_library();
OpcServers* opc_servers();

} // namespace zm::platform
