#pragma once
// The line kinds under the transaction engine. Each kind reaches its transport through
// one table of functions (serial RTU, TCP, simulation, Profibus boards, placeholders), so
// every transport is a small file of its own.
#include <cstdint>

#include "drivers/fieldbus/frames.h"

namespace zm::fieldbus {

struct OpenArgs {
    int baud = 19200;
    int data_bits = 8;
    int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stop_bits = 0; // 0 one, 1 one and a half, 2 two
    int timeout_ms = 0;
};

struct Transaction {
    Request request;
    std::uint8_t selector = 0;
    std::uint8_t* answer = nullptr;
    int answer_size = 0;
    int out_length = 0;
};

struct Transport {
    const char* name;
    int default_timeout_ms; // taken when the caller's time-out is below 1
    int (*open)(int h_line, int line, const OpenArgs& args);
    // Called after the line's use count was lowered.
    int (*close)(int h_line, int line);
    int (*transact)(int h_line, int line, Transaction& t);
};

const Transport& transport_for(int line);

// Opens the device side of a line for an h_line and stores its retries and time-out.
int mbus_line_open(int line, const OpenArgs& args, int retries, int h_line);
int mbus_line_close(int line, int h_line);
// One request and its answer, with the h_line's retries. The caller holds the line lock.
int modbus_transaction(int h_line, Transaction& t);

// The serial transport's services beside transactions.
int serial_set_dtr_rts(int line, int dtr, int rts);
int serial_check_activity(int h_line, std::int64_t limit_seconds);

extern const Transport serial_transport;
extern const Transport ethernet_transport;
extern const Transport simulation_transport;
extern const Transport board_transport;

} // namespace zm::fieldbus
