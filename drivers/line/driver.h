#pragma once
// The spine of the line driver: the line table every process shares, the per-process
// state beside it, the line commands (open, close, drop, close all), the port locks and
// the frame around every text-telegram request.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "drivers/line/codes.h"
#include "drivers/line/comm_log.h"
#include "drivers/line/framing.h"
#include "platform/ipc/port_locks.h"
#include "platform/ipc/shared_table.h"

namespace zm::line {

inline constexpr int placeholder_first = 93; // process placeholder lines 93..127
inline constexpr int ethernet_first = 60, ethernet_last = 91;

// Everything below lives in shared memory: fixed widths, offsets instead of addresses.
struct LineParameters {
    std::int16_t sent;          // 1 after a frame was handed to the transport
    std::int16_t attempts;      // answers received for the current frame
    std::int16_t retries;       // further attempts allowed after the first
    std::int16_t timeout_ms;    // answer time-out
    std::int16_t line_number;   // -1 = closed
    std::int16_t frame_start;   // offset into the request area
    std::int16_t frame_length;
    std::int16_t size_flag;     // 1 when the record-size hint is 23
    std::int16_t size_hint;     // 23, 19, 7 or 0
    std::int16_t prefix_flag;   // start value of the answer check
    std::int16_t negative_code; // -105 after a write, -108 after a read
    std::int16_t service_tag;
};

struct LineRecord {
    std::int16_t in_use;
    std::int16_t data_bits;
    std::int16_t use_count; // requests running on the line
    std::int16_t parameter_index;
    std::uint8_t request[area_size]; // EOT EOT, then the request text, framed in place
    std::uint8_t answer[area_size];  // the answer as received; its text starts at byte 1
};

struct TransferRecord {
    std::int16_t answer_timeout_ms;
    std::int16_t answer_length;
    std::int16_t baud;
    std::int16_t data_bits;
    std::int16_t link_mode; // 32000 in tester mode
    std::int16_t service_tag;
};

struct EthernetEntry {
    char ip[16]; // "000.000.000.000" = free
    std::int16_t port;
    std::int16_t connecting; // 1 while a connect for the entry runs
    std::int32_t socket;     // valid in the owner process only
    std::int32_t owner_pid;  // the owner number (SharedTable::owner) of the process that made the connection
};

// A COM index redirected to a serial-to-Ethernet bridge.
struct EthernetSlot {
    char ip[16]; // "000.000.000.000" = not set
    std::int16_t port; // -1 = not set
};

// One Profibus board: its settings (read at every open) and the segments of the request
// running on it, between its send and its receive.
struct ProfibusBoard {
    std::int32_t param_offset; // memory address of device 0
    std::int16_t format;       // byte orders 0..3
    std::int16_t last_segment;
    std::int16_t address; // device address of the request
    std::int16_t write;   // 1 for a write request
    std::uint8_t segments[300][8];
};

struct SharedLineTable {
    LineParameters parameters[max_lines];
    LineRecord records[max_lines];
    std::int16_t line_count;
    std::int16_t request_count;
    std::int16_t stored_line[max_lines]; // line number + 1, 0 = free
    std::int32_t owner_pid[max_lines];
    std::int16_t last_h_line[max_lines]; // by line number
    std::int16_t lock_wait_ms;
    std::int16_t kind_use_count[max_lines]; // open lines per line number, all processes
    TransferRecord transfer[max_lines];
    EthernetEntry ethernet[32];
    std::int32_t attached_count;
    EthernetSlot ethernet_slot[32];
    std::int16_t reconnect_count[32]; // failed reconnects per Ethernet kind since the last good one
    std::int16_t connection_count;    // connected sockets, all processes
    ProfibusBoard boards[4];
    // The owner number of this driver's process that holds each port's lock (by line number)
    // and the open lock (last), 0 when none does. One that takes a lock from a holder that
    // died awaits that holder's end here before it sweeps.
    std::int32_t lock_holder[max_lines + 1];
};

// One text-telegram request; per process, since it holds the caller's addresses.
struct RequestRecord {
    std::int16_t index = -1;
    std::int16_t service = 0;
    std::int16_t h_line = -1;
    std::int16_t result = 0;
    std::int16_t prefix = 0;
    std::int16_t address = 0;
    std::int16_t function = 0;
    std::int16_t block = -2;
    std::int16_t item = -2;
    std::int16_t selector = 0;
    std::int16_t mode = -1;
    std::int16_t address_kind = 0;
    void* answer = nullptr;
    std::int16_t* answer_length = nullptr;
    const void* request = nullptr;
    int answer_capacity = 0;
    // Write services carry the value itself.
    float real_value = 0;
    int int_value = 0;
    std::int32_t real_limit = 32767;
    // The port lock this request took: released through it even when the line was closed
    // from another thread meanwhile.
    platform::NamedLock* held_lock = nullptr;
};

struct Process {
    std::mutex mutex; // guards the lazily made members below
    std::int32_t pid = 0;
    std::int32_t owner = 0; // what this process's entries in the table carry: the table's owner()
    std::optional<platform::SharedTable> table;
    std::optional<platform::SharedTable> lock_users; // joined before any lock is opened
    SharedLineTable* shared = nullptr;
    std::array<std::unique_ptr<platform::NamedLock>, max_lines> port_locks; // by line number
    std::array<platform::NamedLock*, max_lines> line_lock{};                // by h_line
    std::unique_ptr<platform::NamedLock> open_lock;
    std::array<int, max_lines> line_fd{};                                   // by h_line, -1 = none
    std::array<std::int16_t, 8> dtr_setting{};
    std::array<std::int16_t, 8> rts_setting{};
    std::array<RequestRecord, max_lines> requests;
    // Threads of this process holding a line's port lock for a request (by h_line), and lines
    // a close-all left to them: the thread closes the line before it lets the lock go, so the
    // line is never closed under a running request. Guarded by `lines_mutex`, which also
    // guards `line_lock` between those threads.
    std::mutex lines_mutex;
    std::array<std::int16_t, max_lines> holding{};
    std::array<bool, max_lines> close_pending{};
    RequestRecord spare;
    std::string demo_path = "\\QXS-ZVQX\\DEMODATA.QXS";
    CommLog log;
    FieldbusLog fieldbus_log;
    bool board_driver_open = false; // one mark for all boards of the process
    // What the opens answer while the tables cannot be made: table_not_ready, or no_room.
    std::int16_t refusal = table_not_ready;
};

// The process's state, attached to the shared table on first use (and again in a child
// after fork). None when the shared table cannot be made; attach_refusal() then says why.
Process* process();
std::int16_t attach_refusal();
// The code a lock or table that cannot be made answers: the system's, for a full /dev/shm,
// else `otherwise`; from errno as the platform left it.
int creation_failure(int otherwise);
// Leaves the table: closes this process's lines (used when the library unloads).
void detach_process();

int line_kind(int h_line);
int attach_line(int h_line, bool create);
int release_line(int h_line);
// A request's hold of a line: the port lock taken and the hold counted, so a close-all from
// another thread leaves the line to the holder. `hold_line` answers line_unusable when the
// line was closed while it waited; `let_go_line` closes a line the close-all left behind and
// releases the lock it took.
int hold_line(int h_line, platform::NamedLock** held);
int let_go_line(int h_line, platform::NamedLock* held);
int attach_open_lock(int line_number);
int release_open_lock(int line_number);

int open_command(int line_number, int baud, int data_bits, int retries, int timeout_ms, std::int16_t* h_line);
int close_command(int h_line);
int drop_command(int h_line);
int close_all_command();

// The frame of every service: the record (port lock taken) or none.
RequestRecord* get_request_record(int h_line);
int run_request(RequestRecord* record, bool request_data_present);
int start_request(RequestRecord* record);
void end_request(RequestRecord* record);

// Frames the text in the line's request area and hands it to the transport.
int send_request(int h_line, FrameKind kind, int size_hint, int tag);
// Awaits and checks the answer, with the line's retries.
int transact(int h_line, int* text_length);

// Log line of kind 'X': a fixed format with up to three numbers.
void log_numbers(int h_line, const char* format, long a = 0, long b = 0, long c = 0);
int log_error_code(int code, int line_number, int h_line);

// Fills the COM-to-Ethernet slots from the registry (at every process attach).
void read_ethernet_slots();
// The Ethernet line a COM index 0..31 is redirected to, or -1.
int redirected_ethernet_slot(int line_number);

// The operating system's last refusal, for a person: per line number (a port that cannot
// be opened, a port lock that cannot be made) and, under -1, the driver's own (the line
// table, the open lock). Kept per process, outside the shared table, so it survives a
// table that cannot be made; a line's text goes when the line opens.
void set_last_error(int line_number, const std::string& text);
std::string last_error(int line_number);
// Keeps the refusal as the line's last error and writes it to the log, opening the log for
// it when no line has it open.
void report_refusal(int line_number, int h_line, const std::string& text);

// For tests: the lock wait (10000 ms in service).
void set_lock_wait_ms(int ms);

} // namespace zm::line
