// The Modbus driver's answer checks over any bytes: the RTU check fed byte by byte as a
// serial line feeds it, and the Modbus TCP check over a buffer with stale answers dropped
// as the TCP receive drops them. No check may read past what arrived or say "done" for
// more bytes than there are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "drivers/fieldbus/frames.h"

using namespace zm::fieldbus;

namespace {

void rtu(const std::uint8_t* data, std::size_t size, std::uint8_t slave, std::uint8_t function, bool echoes) {
    RtuAnswerCheck check(slave, function, echoes);
    for (std::size_t i = 0; i < size; ++i) {
        const auto step = check.feed(data[i]);
        if (check.position() != static_cast<int>(i) + 1) __builtin_trap();
        if (step == RtuAnswerCheck::Step::wrong_slave) return;
        if (step == RtuAnswerCheck::Step::wrong_function) check.accept_exception();
        if (step == RtuAnswerCheck::Step::done) {
            const int r = check.result();
            if (r != 0 && r != -102 && (r > -200 || r < -455)) __builtin_trap();
            return;
        }
    }
}

void mbap(const std::uint8_t* data, std::size_t size, std::uint16_t id, std::uint8_t slave, std::uint8_t function,
          bool echoes) {
    int length = static_cast<int>(size);
    for (int rounds = 0; rounds <= length; ++rounds) {
        // Exactly what arrived, on the heap: a read past it is seen.
        std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[static_cast<std::size_t>(length)]);
        std::memcpy(area.get(), data, static_cast<std::size_t>(length));
        const MbapCheck c = check_mbap_answer(area.get(), length, id, slave, function, echoes);
        if (c.step == MbapCheck::Step::stale) {
            if (c.frame_end < 6) __builtin_trap();
            const int drop = c.frame_end < length ? c.frame_end : length;
            data += drop;
            length -= drop;
            continue;
        }
        if (c.step == MbapCheck::Step::done && (c.frame_end > length || c.frame_end < 9)) __builtin_trap();
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t slave = data[0], function = data[1];
    const bool echoes = (data[2] & 1) != 0;
    const auto id = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    rtu(data + 4, size - 4, slave, function, echoes);
    mbap(data + 4, size - 4, id, slave, function, echoes);
    return 0;
}
