// A fieldbus plug-in for tests: the CIF board library is there, the DP library is not.
// Board reads answer register i with the value i; the last DPV1 message is the request.
#include <cstring>

#include "drivers/fieldbus/frames.h"
#include "platform/fieldbus/fieldbus_boards.h"

namespace {

class FakeBoards final : public zm::platform::FieldbusBoards {
public:
    bool library_present(int maker) override { return maker == 1; }
    int open(int board, int, int* handle) override {
        *handle = 500 + board;
        return 0;
    }
    int close(int, int) override { return 0; }
    int transaction(const zm::platform::BoardRequest& r, std::uint8_t* answer, int answer_size, int* length) override {
        std::memset(last_, 0, sizeof last_);
        last_[0] = r.selector;
        last_[1] = r.function;
        if (r.function != 3 || 5 + 2 * r.count > answer_size) return 1000 + 2; // a DPV1 answer with error 2
        int n = 0;
        answer[n++] = r.slave;
        answer[n++] = r.function;
        answer[n++] = static_cast<std::uint8_t>(2 * r.count);
        for (int i = 0; i < r.count; ++i, n += 2) zm::fieldbus::put_u16(answer + n, static_cast<std::uint16_t>(r.start + i));
        const std::uint16_t crc = zm::fieldbus::crc16(answer, static_cast<std::size_t>(n));
        answer[n++] = static_cast<std::uint8_t>(crc);
        answer[n++] = static_cast<std::uint8_t>(crc >> 8);
        *length = n;
        return 0;
    }
    int build_dpv1(std::uint8_t* message, int slave, int reg, int count, const std::uint8_t*, int format) override {
        std::memset(message, 0, 288);
        message[0] = static_cast<std::uint8_t>(slave);
        zm::fieldbus::put_u16(message + 1, static_cast<std::uint16_t>(reg));
        message[3] = static_cast<std::uint8_t>(count);
        return format;
    }
    int last_message(int, std::uint8_t* buffer) override {
        std::memcpy(buffer, last_, sizeof last_);
        return 0;
    }

private:
    std::uint8_t last_[288] = {};
};

} // namespace

extern "C" __attribute__((visibility("default"))) zm::platform::FieldbusBoards* zm_fieldbus_boards() {
    static FakeBoards boards;
    return &boards;
}
