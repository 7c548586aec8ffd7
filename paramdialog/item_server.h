#pragma once
// What the dialogs see of the device-library server: one request at a time over the
// shared data area. The library's channel client serves it; tests serve it from a request
// table in the process. Every read and write of the data area is bounded by its size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "include/zb84_devlib.h"

namespace zm::paramdialog {

class ItemServer {
public:
    virtual ~ItemServer() = default;
    // The server's answer; -1 when there is no server.
    virtual std::int32_t request(std::int32_t code, std::int32_t argument = 0) = 0;
    virtual std::uint8_t* data() = 0;
    virtual std::size_t data_size() const { return DEVLIB_DATA_SIZE; }
    // Whether the server answered the last request (-1 is an answer too). Not answered in
    // time, a request may still reach the server later: the next answered request tells
    // that it did.
    virtual bool answered() const { return true; }

    std::int16_t get16(std::size_t at) { return read<std::int16_t>(at); }
    std::int32_t get32(std::size_t at) { return read<std::int32_t>(at); }
    float getf(std::size_t at) { return read<float>(at); }
    void put16(std::size_t at, std::int16_t v) { write(at, v); }
    void put32(std::size_t at, std::int32_t v) { write(at, v); }
    void putf(std::size_t at, float v) { write(at, v); }
    // A zero-terminated text at `at`, at most `limit` characters of it.
    std::string text(std::size_t at, std::size_t limit = DEVLIB_LONG_TEXT) {
        if (at >= data_size()) return {};
        const char* p = reinterpret_cast<const char*>(data() + at);
        return std::string(p, strnlen(p, std::min(limit, data_size() - at)));
    }
    // The text and its zero; cut where the data area ends.
    void put_text(std::size_t at, std::string_view text) {
        if (at >= data_size()) return;
        const std::size_t n = std::min(text.size(), data_size() - at - 1);
        std::memcpy(data() + at, text.data(), n);
        data()[at + n] = 0;
    }

private:
    template <class T> T read(std::size_t at) {
        T v{};
        if (at + sizeof v <= data_size()) std::memcpy(&v, data() + at, sizeof v);
        return v;
    }
    template <class T> void write(std::size_t at, T v) {
        if (at + sizeof v <= data_size()) std::memcpy(data() + at, &v, sizeof v);
    }
};

// No server: every request answers -1 over a data area of its own.
class NoServer final : public ItemServer {
public:
    NoServer() : data_(DEVLIB_DATA_SIZE, 0) {}
    std::int32_t request(std::int32_t, std::int32_t) override { return DEVLIB_NO_ANSWER; }
    std::uint8_t* data() override { return data_.data(); }

private:
    std::vector<std::uint8_t> data_;
};

} // namespace zm::paramdialog
