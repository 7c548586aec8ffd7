/*
 * Stands in for the hardware side in driver tests: the CIF, DP and OPC fakes translate their own
 * calls into reads and writes on one shared slave memory. Data written through one of them can
 * therefore be read back through another when they are built on the same slaves. CIF answers are
 * queued when a message is put and fetched later, and DP results wait per handle until polled,
 * while OPC calls finish at once. Counters for silence and failure are used up call by call, so a
 * test can make the first few attempts fail and a later one succeed.
 */
#include "tests/fieldbus/fake_fieldbus.h"

#include <cstdio>
#include <cstring>

#include "platform/os/clock.h"

namespace zm::fieldbus::test {

namespace {

// High byte first: {0x01, 0x2C} gives 300.
int get_be16(const std::uint8_t* p) { return p[0] << 8 | p[1]; }

} // namespace

// Returns exactly the length asked for, except at 251, where the announced count replaces it.
// Reading an address never written yields zeros and leaves an empty entry in the memory.
std::vector<std::uint8_t> FakeSlaves::read(int slave, int slot, int index, int length) {
    Key key{slave, slot, index};
    if (index == 251) {
        // A read at 251 answers the register the last write there announced.
        const auto a = announced[{slave, slot}];
        key = {slave, slot, a.first};
        length = a.second;
    }
    std::vector<std::uint8_t> out = memory[key];
    // Pads short contents with zeros and cuts long ones; the stored bytes stay as they are.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

void FakeSlaves::write(int slave, int slot, int index, const std::uint8_t* data, int length) {
    // {0, 10, 4} announces register 10 with 4 bytes. The memory is not touched; the next read at
    // 251 uses the pair, and it stays until another announcement replaces it.
    if (index == 251 && length == 3) {
        announced[{slave, slot}] = {get_be16(data), data[2]};
        writes.emplace_back(slave, slot, 251);
        return;
    }
    // {0, 10, 0, 11} stores {0, 11} under register 10. The log gets the register too, not 250, so
    // tests look for {slave, slot, 10}.
    if (index == 250 && length >= 2) {
        const Key key{slave, slot, get_be16(data)};
        memory[key].assign(data + 2, data + length);
        writes.push_back(key);
        return;
    }
    // Plain indices end here, and so do writes at 250 or 251 whose length fits neither form above.
    const Key key{slave, slot, index};
    memory[key].assign(data, data + length);
    writes.push_back(key);
}

int FakeCif::start(int board) {
    started.push_back(board);
    return 0;
}

int FakeCif::stop(int board) {
    stopped.push_back(board);
    return 0;
}

int FakeCif::exchange(int, int send_offset, const std::uint8_t* send, int send_length, int receive_offset,
                      std::uint8_t* receive, int receive_length, int) {
    ++exchanges;
    // A failing exchange leaves the output image alone and does not call the device, but it is
    // counted.
    if (failures_before_exchange > 0) {
        --failures_before_exchange;
        return failure_code;
    }
    if (send_length > 0) {
        std::vector<std::uint8_t> sent(send, send + send_length);
        for (int i = 0; i < send_length; ++i) output[send_offset + i] = send[i];
        // Runs between output and input, so a reply the device puts into process_data is already
        // received in this same exchange.
        if (device) device(send_offset, sent);
    }
    // Addresses nobody has set read as 0.
    for (int i = 0; i < receive_length; ++i) receive[i] = process_data[receive_offset + i];
    return 0;
}

int FakeCif::read(int, int offset, std::uint8_t* area, int length) {
    for (int i = 0; i < length; ++i) area[i] = process_data[offset + i];
    return 0;
}

// Builds the answer at once from a copy of the request, so fields not overwritten below come back
// unchanged. The caller's buffer must hold 288 bytes. Every message is recorded in put, including
// those that get no answer.
int FakeCif::put_message(int, const std::uint8_t* m, int timeout_ms) {
    put.emplace_back(m, m + 288);
    std::vector<std::uint8_t> a(m, m + 288);
    a[0] = m[1];
    a[1] = m[0];
    a[4] = m[6]; // the answered command
    const int command = m[6];
    const int slave = m[8];
    if (timeout_ms < 0 || command == 47) return 0; // aborts get no answer
    if (command == 66) {
        a[19] = static_cast<std::uint8_t>(slave_class.count(slave) ? slave_class[slave] : 0);
    } else if (command == 17 || command == 33) {
        // The put still succeeds; the loss shows only when get_message finds no answer. A dropped
        // write does not reach the slave either. With silent and silent_reads both 1, two reads
        // are lost, the first on silent, and the third is answered.
        if (silent > 0 || (silent_reads > 0 && m[15] == 1)) {
            --(silent > 0 ? silent : silent_reads);
            return 0;
        }
        // Low byte first, unlike the register inside the data, which get_be16 reads high byte
        // first.
        const int slot = m[10] | m[11] << 8;
        const int index = m[12];
        // An error answer comes before any access, so the slave memory and its write log stay
        // unchanged.
        if (error_byte != 0) {
            a[5] = static_cast<std::uint8_t>(error_byte);
        } else if (m[15] == 2) {
            slaves_.write(slave, slot, index, m + 16, m[13]);
        } else {
            const auto data = slaves_.read(slave, slot, index, m[13]);
            // Taken from the data, not the request, because a read at 251 may return another count
            // than m[13]. Four bytes give 4 here and 12 in byte 2.
            a[13] = static_cast<std::uint8_t>(data.size());
            a[2] = static_cast<std::uint8_t>(8 + data.size());
            std::memcpy(a.data() + 16, data.data(), data.size());
        }
    }
    answers_.push_back(a);
    return 0;
}

// Hands out answers in the order their requests were put, one per call, whatever the board.
int FakeCif::get_message(int, std::uint8_t* message, int timeout_ms) {
    if (answers_.empty()) {
        // Nothing comes: the board waits out the time-out.
        platform::current_clock().sleep_ms(static_cast<std::uint32_t>(timeout_ms));
        return 2;
    }
    std::memcpy(message, answers_.front().data(), 288);
    answers_.pop_front();
    return 0;
}

int FakeDp::open(const std::uint8_t* parameters) {
    ++opens;
    last_parameters.assign(parameters, parameters + 264);
    return 0;
}

int FakeDp::close(int) {
    ++closes;
    return 0;
}

// Handles count up from 1 and are not reused; later requests name only the handle, so the slave is
// remembered here.
int FakeDp::request_handle(int slave, std::uint32_t* handle) {
    *handle = next_++;
    slave_of_[*handle] = slave;
    return 0;
}

// The slave memory changes right away, but the caller learns of completion only from poll. A
// silent request also returns 0.
int FakeDp::write(int board, const platform::DpRequest& r) {
    ++writes;
    const int slave = slave_of_[r.handle];
    // Decided before the counter drops: with silent at 1 this request hangs and the next one
    // finishes.
    const bool finishes = silent == 0;
    if (silent > 0) --silent;
    if (finishes) slaves_.write(slave, r.slot, r.index, r.data, r.length);
    // One entry per handle, so a new request replaces one still waiting. Kind 3 marks a write, 4 a
    // read.
    pending_[r.handle] = {slave, 3, board, r, finishes};
    return 0;
}

int FakeDp::read(int board, const platform::DpRequest& r) {
    ++reads;
    const int slave = slave_of_[r.handle];
    Pending p{slave, 4, board, r, silent == 0};
    if (silent > 0) --silent;
    if (p.finished) {
        const auto data = slaves_.read(slave, r.slot, r.index, r.length);
        // The result goes into the stored copy of the request, which poll hands back with the
        // length really read.
        p.request.length = static_cast<std::uint8_t>(data.size());
        std::memcpy(p.request.data, data.data(), data.size());
    }
    pending_[r.handle] = p;
    return 0;
}

int FakeDp::poll(std::uint32_t handle, int* kind, int* board, platform::DpRequest* done) {
    *kind = 0;
    auto it = pending_.find(handle);
    // Kind 0 tells the caller that nothing is done. An unfinished request stays pending until
    // another on the same handle replaces it.
    if (it == pending_.end() || !it->second.finished) return 0;
    *kind = it->second.kind;
    *board = it->second.board;
    *done = it->second.request;
    // Each completion is reported once; the next poll of this handle gives kind 0 again.
    pending_.erase(it);
    return 0;
}

int FakeOpcServer::add_group(const std::u16string&, bool, int, int, int* group_handle) {
    ++groups_added;
    *group_handle = 77;
    return 0;
}

int FakeOpcServer::remove_group(int) { return 0; }

// Accepts ids such as "Slave001S002Data10,4": slave 1, slot 2, index 10, 4 bytes. Text before
// "Slave" is ignored, and an id lacking any of the four numbers is refused before it is counted or
// logged.
int FakeOpcServer::add_item(int, const std::u16string& item_id, const std::u16string&, bool, int, int* item_handle,
                            int* canonical_type, int* rights) {
    std::string id;
    for (char16_t c : item_id) id += static_cast<char>(c);
    int slave = 0, slot = 0, index = 0, length = 0;
    const auto at = id.find("Slave");
    if (at == std::string::npos ||
        std::sscanf(id.c_str() + at, "Slave%3dS%3dData%d,%d", &slave, &slot, &index, &length) != 4) {
        return 5; // unknown item
    }
    ++items_added;
    item_log.push_back(id);
    *item_handle = next_++;
    items_[*item_handle] = id;
    *canonical_type = 8209; // array of unsigned bytes
    *rights = 3;
    return 0;
}

int FakeOpcServer::remove_items(int, const int* handles, int count) {
    for (int i = 0; i < count; ++i) items_.erase(handles[i]);
    items_removed += count;
    return 0;
}

// The handle must come from add_item and still be present, since its id is parsed again here
// without a check. Failing reads count as reads too.
int FakeOpcServer::read(int, int item_handle, bool, platform::OpcValue* value) {
    ++reads;
    if (failing_reads > 0) {
        --failing_reads;
        return -7;
    }
    const std::string& id = items_[item_handle];
    int slave = 0, slot = 0, index = 0, length = 0;
    std::sscanf(id.c_str() + id.find("Slave"), "Slave%3dS%3dData%d,%d", &slave, &slot, &index, &length);
    value->type = value_type;
    value->data = slaves_.read(slave, slot, index, length);
    return 0;
}

// The count passed in decides how much is stored, not the length in the id. The slave's rules for
// 250 and 251 apply to items as well.
int FakeOpcServer::write(int, int item_handle, const std::uint8_t* data, int count, int* item_error) {
    const std::string& id = items_[item_handle];
    written[id].assign(data, data + count);
    int slave = 0, slot = 0, index = 0, length = 0;
    std::sscanf(id.c_str() + id.find("Slave"), "Slave%3dS%3dData%d,%d", &slave, &slot, &index, &length);
    slaves_.write(slave, slot, index, data, count);
    *item_error = 0;
    return 0;
}

// Refused attempts are counted and leave the out pointer alone. The server handed out is a member,
// so the caller must not delete it.
int FakeOpcServers::connect(const std::u16string& prog_id, const std::u16string&, platform::OpcServer** out) {
    ++connects;
    if (prog_id != known) return platform::opc_unknown_program;
    *out = &server;
    return 0;
}

} // namespace zm::fieldbus::test
