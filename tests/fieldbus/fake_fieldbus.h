#pragma once
// Fake Profibus boards, DP library and OPC server for tests, behaving as the real ones do
// towards the drivers: DPV1 slaves hold bytes by slot and index (index 250 writes carry the
// register first, index 251 reads are announced by a write of register and byte count),
// board messages are answered by command and number, the DP library finishes requests
// when polled, the OPC server parses its item names. Each can be told to stay silent or
// to fail, and counts what it was asked.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fieldbus/fieldbus_boards.h"

namespace zm::fieldbus::test {

// The slaves on the bus, shared by all three fakes.
class FakeSlaves {
public:
    using Key = std::tuple<int, int, int>; // slave, slot, index (or register at 250/251)
    std::vector<std::uint8_t> read(int slave, int slot, int index, int length);
    void write(int slave, int slot, int index, const std::uint8_t* data, int length);
    std::map<Key, std::vector<std::uint8_t>> memory;
    std::map<std::pair<int, int>, std::pair<int, int>> announced; // (slave, slot) -> register, count
    std::vector<Key> writes;                                       // in order
};

class FakeCif final : public platform::CifBoards {
public:
    explicit FakeCif(FakeSlaves& slaves) : slaves_(slaves) {}
    int probe() override { return probe_result; }
    int start(int board) override;
    int stop(int board) override;
    int exchange(int board, int send_offset, const std::uint8_t* send, int send_length, int receive_offset,
                 std::uint8_t* receive, int receive_length, int timeout_ms) override;
    int read(int board, int offset, std::uint8_t* area, int length) override;
    int put_message(int board, const std::uint8_t* message, int timeout_ms) override;
    int get_message(int board, std::uint8_t* message, int timeout_ms) override;

    int probe_result = 0;
    std::vector<int> started, stopped;
    std::map<int, int> slave_class; // slave -> answer byte 19 of the class check
    int error_byte = 0;             // answered in DPV1 answers
    int silent = 0;                 // DPV1 requests dropped before answering
    int silent_reads = 0;           // DPV1 reads dropped before answering
    std::vector<std::vector<std::uint8_t>> put;
    // Process data (all boards alike): what the driver writes goes to the output image, where
    // the device sees it; the device answers by writing its reply into the input image at
    // the same address, which is what the driver reads.
    std::map<int, std::uint8_t> output;
    std::map<int, std::uint8_t> process_data;
    std::function<void(int address, const std::vector<std::uint8_t>& sent)> device;
    int failures_before_exchange = 0; // exchanges answered with `failure_code` first
    int failure_code = -3;
    int exchanges = 0;

private:
    FakeSlaves& slaves_;
    std::deque<std::vector<std::uint8_t>> answers_;
};

class FakeDp final : public platform::DpLibrary {
public:
    explicit FakeDp(FakeSlaves& slaves) : slaves_(slaves) {}
    int open(const std::uint8_t* parameters) override;
    int close(int board) override;
    int request_handle(int slave, std::uint32_t* handle) override;
    int write(int board, const platform::DpRequest& request) override;
    int read(int board, const platform::DpRequest& request) override;
    int poll(std::uint32_t handle, int* kind, int* board, platform::DpRequest* done) override;

    int opens = 0, closes = 0, reads = 0, writes = 0;
    int silent = 0; // requests that never finish
    std::vector<std::uint8_t> last_parameters;

private:
    struct Pending {
        int slave, kind, board;
        platform::DpRequest request;
        bool finished;
    };
    FakeSlaves& slaves_;
    std::map<std::uint32_t, int> slave_of_;
    std::map<std::uint32_t, Pending> pending_;
    std::uint32_t next_ = 1;
};

class FakeOpcServer final : public platform::OpcServer {
public:
    explicit FakeOpcServer(FakeSlaves& slaves) : slaves_(slaves) {}
    int add_group(const std::u16string& name, bool active, int update_rate, int client_handle,
                  int* group_handle) override;
    int remove_group(int group_handle) override;
    int add_item(int group_handle, const std::u16string& item_id, const std::u16string& access_path, bool active,
                 int client_handle, int* item_handle, int* canonical_type, int* rights) override;
    int remove_items(int group_handle, const int* item_handles, int count) override;
    int read(int group_handle, int item_handle, bool from_cache, platform::OpcValue* value) override;
    int write(int group_handle, int item_handle, const std::uint8_t* data, int count, int* item_error) override;

    int groups_added = 0, items_added = 0, items_removed = 0, reads = 0;
    int failing_reads = 0; // reads that fail before one succeeds
    platform::OpcValue::Type value_type = platform::OpcValue::bytes;
    std::vector<std::string> item_log; // ids of the items added, in order
    std::map<std::string, std::vector<std::uint8_t>> written;

private:
    FakeSlaves& slaves_;
    std::map<int, std::string> items_;
    int next_ = 1;
};

class FakeOpcServers final : public platform::OpcServers {
public:
    explicit FakeOpcServers(FakeSlaves& slaves) : server(slaves) {}
    int connect(const std::u16string& prog_id, const std::u16string& node, platform::OpcServer** out) override;
    void release(platform::OpcServer*) override { ++releases; }
    FakeOpcServer server;
    std::u16string known = u"OPC.SimaticNET.DP";
    int connects = 0, releases = 0;
};

// The whole plug-in; each service may be left out.
class FakePlugin final : public platform::FieldbusPlugin {
public:
    FakePlugin() : cif(slaves), dp(slaves), opc(slaves) {}
    platform::CifBoards* cif_boards() override { return with_cif ? &cif : nullptr; }
    platform::DpLibrary* dp_library() override { return with_dp ? &dp : nullptr; }
    platform::OpcServers* opc_servers() override { return with_opc ? &opc : nullptr; }
    FakeSlaves slaves;
    FakeCif cif;
    FakeDp dp;
    FakeOpcServers opc;
    bool with_cif = true, with_dp = true, with_opc = true;
};

} // namespace zm::fieldbus::test
