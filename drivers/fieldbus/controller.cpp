/*
 * Moves controller data over Modbus: a whole program record as three register blocks, or a single
 * value with decimal scaling. Both transfers end in run, which makes the transaction, logs it and
 * checks the length of a read answer before the caller decodes it. A null data pointer is what
 * marks a read there, so writes must pass their buffer. Register data start at byte 3 of a read
 * answer, after slave, function and byte count.
 */
#include "drivers/fieldbus/controller.h"

#include <cmath>

#include "drivers/fieldbus/driver.h"
#include "drivers/fieldbus/transport.h"

namespace zm::fieldbus {

namespace {

constexpr int answer_area = 1024;

// The subtraction is unsigned 32-bit, so the elapsed time stays right when the tick counter wraps
// between the two readings.
double since(std::uint32_t started_ms) { return static_cast<double>(now_ms() - started_ms); }

// One transaction. A read answer must carry exactly the bytes asked for before any of
// them is decoded: a short answer would otherwise be read past its end.
int run(int h_line, int slave, int selector, int function, std::uint16_t start, std::uint16_t count,
        const std::uint8_t* data, std::uint8_t* answer, std::uint32_t started_ms) {
    Transaction tx;
    tx.request.slave = static_cast<std::uint8_t>(slave);
    tx.request.function = static_cast<std::uint8_t>(function);
    tx.request.start = start;
    tx.request.count = count;
    tx.request.data = data;
    tx.selector = static_cast<std::uint8_t>(selector);
    tx.answer = answer;
    tx.answer_size = answer_area;
    const int rc = modbus_transaction(h_line, tx);
    // Logged after the transaction and before its result is checked, so a failed write leaves its
    // data in the log too. Function 6 carries one register, hence 2 bytes.
    if (data != nullptr) log_bytes(h_line, 'S', data, function == 6 ? 2 : count * 2, since(started_ms));
    if (rc != ok) return rc;
    log_bytes(h_line, 'R', answer, tx.out_length, since(started_ms));
    // Both the received length and the count byte must agree with the request: for 33 registers,
    // at least 69 bytes received and a count byte of 66.
    if (data == nullptr && (tx.out_length < 3 + count * 2 || answer[2] != count * 2)) return answer_too_long;
    return ok;
}

std::int16_t scaled(float value, int kind) {
    const double factor = kind == 1 ? 10 : kind == 2 ? 100 : kind == 3 ? 1000 : 1;
    // Cut toward zero, keep the low 16 bits.
    const double v = std::trunc(static_cast<double>(value) * factor);
    // The remainder is taken before the cast because a large float would not fit a long long, and
    // a NaN or infinity becomes 0. With kind 1, -12.34 becomes -123, sent as 0xFF85; with kind 0,
    // 70000 wraps to 4464.
    const long long whole = std::isfinite(v) ? static_cast<long long>(std::fmod(v, 65536.0)) : 0;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole & 0xFFFF));
}

} // namespace

std::uint16_t program_block_start(int block, int program) {
    // Program 1 gives 45168, 6234 and 45172: block 3 starts right behind the four registers of
    // block 1. Blocks 1 and 3 fit 16 bits up to program 102; beyond that the cast wraps the
    // address.
    const int n = program;
    switch (block) {
    case 1: return static_cast<std::uint16_t>(200 * n + 44968);
    case 2: return static_cast<std::uint16_t>(100 * n + 6134);
    default: return static_cast<std::uint16_t>(200 * n + 44972);
    }
}

int transfer_program(int h_line, zfd_program_record& r, std::uint32_t started_ms) {
    const int slave = r.slave, selector = r.selector;
    // Sized by the largest block, 64 registers of 2 bytes; a longer block needs a larger buffer.
    std::uint8_t data[128];
    std::uint8_t answer[answer_area];
    const bool write = r.direction != 0;
    const int function = write ? 16 : 4;

    if (write) {
        put_float(data, r.value_a);
        put_float(data + 4, r.value_b);
    }
    int rc = run(h_line, slave, selector, function, program_block_start(1, r.program), 4, write ? data : nullptr,
                 answer, started_ms);
    // The first failure ends the transfer with nothing undone: blocks already written stay in the
    // controller, and blocks already read stay in the record.
    if (rc != ok) return rc;
    if (!write) {
        r.value_a = get_float(answer + 3);
        r.value_b = get_float(answer + 7);
    }

    if (write) {
        put_u16(data, r.word_w);
        for (int i = 0; i < 16; ++i) {
            put_u16(data + 2 + 4 * i, r.words_p[i]);
            put_u16(data + 4 + 4 * i, r.words_q[i]);
        }
    }
    // 33 registers are the single word followed by 16 P/Q pairs. Pair i sits at byte 2 + 4 * i of
    // the data, and 3 bytes later in an answer.
    rc = run(h_line, slave, selector, function, program_block_start(2, r.program), 33, write ? data : nullptr,
             answer, started_ms);
    if (rc != ok) return rc;
    if (!write) {
        r.word_w = get_u16(answer + 3);
        for (int i = 0; i < 16; ++i) {
            r.words_p[i] = get_u16(answer + 5 + 4 * i);
            r.words_q[i] = get_u16(answer + 7 + 4 * i);
        }
    }

    if (write) {
        for (int i = 0; i < 16; ++i) {
            put_float(data + 8 * i, r.floats_f[i]);
            put_float(data + 4 + 8 * i, r.floats_g[i]);
        }
    }
    rc = run(h_line, slave, selector, function, program_block_start(3, r.program), 64, write ? data : nullptr,
             answer, started_ms);
    if (rc != ok) return rc;
    if (!write) {
        for (int i = 0; i < 16; ++i) {
            r.floats_f[i] = get_float(answer + 3 + 8 * i);
            r.floats_g[i] = get_float(answer + 7 + 8 * i);
        }
    }
    return ok;
}

int transfer_value(int h_line, int slave, bool write, std::uint16_t reg, int kind, float value, float* out,
                   std::uint32_t started_ms) {
    // The slave argument packs two numbers: 0x0305 means address 5 with selector 3.
    const int address = slave & 0xFF, selector = (slave >> 8) & 0xFF;
    std::uint8_t answer[answer_area];
    if (write) {
        std::uint8_t data[4];
        // Kind 4 is an unscaled float in two registers, so it needs function 16; the other kinds
        // fit one register and use function 6.
        if (kind == 4) {
            put_float(data, value);
            return run(h_line, address, selector, 16, reg, 2, data, answer, started_ms);
        }
        put_u16(data, static_cast<std::uint16_t>(scaled(value, kind)));
        return run(h_line, address, selector, 6, reg, 1, data, answer, started_ms);
    }
    const int rc = run(h_line, address, selector, 4, reg, kind == 4 ? 2 : 1, nullptr, answer, started_ms);
    if (rc != ok) return rc;
    // A null out still makes the read and reports its result; just the value is dropped.
    if (out == nullptr) return ok;
    if (kind == 4) {
        *out = get_float(answer + 3);
    } else {
        // The signed cast comes before the division, so 0xFF85 with kind 1 reads back as -12.3 and
        // not as 6541.3.
        const auto raw = static_cast<std::int16_t>(get_u16(answer + 3));
        const float divisor = kind == 1 ? 10.0f : kind == 2 ? 100.0f : kind == 3 ? 1000.0f : 1.0f;
        *out = static_cast<float>(raw) / divisor;
    }
    return ok;
}

} // namespace zm::fieldbus
