#pragma once
// The line between the tool and the simulator, held by the test: every request the tool
// sends passes through the relay, which counts the records of one kind in them. When the
// tool sends the record that would pass the count, the relay keeps it back and runs the
// test's action (the simulator is killed), and the line stays silent from then on. So the
// device stops at a chosen telegram of a download, whatever the machine's load.
//
// Two lines: a pseudo terminal between the tool's serial port and the simulator's, and the
// simulated Modbus line, where the relay serves the slave the tool addresses and passes its
// frames on to the simulator's device at another address.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <poll.h>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "drivers/common/sim_channel.h"
#include "tests/support/pty_cable.h"

namespace zm::editor::test {

// Counts the records the tool writes: the record code and item of a download telegram, as
// "B4,<block>,0=" (the wiring) or "B2,<block>,80=" (the texts). A Modbus line carries the
// telegram's text in its registers, with a leading zero on the item when the text is odd.
class RecordCounter {
public:
    RecordCounter(const std::string& code, int item)
        : pattern_(code + ",[0-9]+,0*" + std::to_string(item) + "=") {}

    // Takes the next bytes the tool sent; returns how many records they complete. A record
    // split between two reads of a stream is counted once, when its end arrives.
    int take(const std::uint8_t* bytes, std::size_t length) {
        window_.append(reinterpret_cast<const char*>(bytes), length);
        int found = 0;
        std::size_t consumed = 0;
        for (std::sregex_iterator it(window_.begin(), window_.end(), pattern_), end; it != end; ++it) {
            ++found;
            consumed = static_cast<std::size_t>(it->position() + it->length());
        }
        // Keep what a record that has only begun could still need.
        constexpr std::size_t kLongestHead = 24;
        const std::size_t tail = window_.size() > kLongestHead ? window_.size() - kLongestHead : 0;
        window_.erase(0, std::max(consumed, tail));
        return found;
    }

private:
    std::regex pattern_;
    std::string window_;
};

class LineRelay {
public:
    // Passes `records` complete records on; the next one is kept back and `on_hold` runs.
    // `before_each` runs, in the relay's thread, before each record passes (a simulator ticked
    // by hand ticks on, say).
    LineRelay(RecordCounter counter, int records, std::function<void()> on_hold,
              std::function<void()> before_each = {})
        : counter_(std::move(counter)), records_(records), on_hold_(std::move(on_hold)),
          before_each_(std::move(before_each)) {}
    virtual ~LineRelay() {
        stop_ = true;
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
    }
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    bool held() const { return held_; }
    int passed() const { return passed_; }

protected:
    // True when the bytes may go on; false once the held record is among them.
    bool pass(const std::uint8_t* bytes, std::size_t length) {
        if (held_) return false;
        const int found = counter_.take(bytes, length);
        if (passed_ + found <= records_) {
            for (int i = 0; i < found && before_each_; ++i)
                before_each_();
            passed_ += found;
            return true;
        }
        held_ = true;
        on_hold_();
        return false;
    }

    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;

private:
    RecordCounter counter_;
    const int records_;
    std::function<void()> on_hold_;
    std::function<void()> before_each_;
    std::atomic<bool> held_{false};
    std::atomic<int> passed_{0};
};

// A pseudo terminal of the relay's own (`path()`, the tool's serial port) joined to the
// simulator's.
class PtyRelay : public LineRelay {
public:
    PtyRelay(const std::string& device_pty, RecordCounter counter, int records, std::function<void()> on_hold,
             std::function<void()> before_each = {})
        : LineRelay(std::move(counter), records, std::move(on_hold), std::move(before_each)),
          cable_(device_pty) {
        if (!cable_.ok()) return;
        threads_.emplace_back([this] { pump(cable_.master, cable_.device, true); });
        threads_.emplace_back([this] { pump(cable_.device, cable_.master, false); });
    }
    ~PtyRelay() override {
        stop_ = true;
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

    bool ok() const { return cable_.ok(); }
    const std::string& path() const { return cable_.path; }

private:
    void pump(int from, int to, bool from_tool) {
        std::uint8_t buffer[512];
        while (!stop_) {
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            // A pty whose other end closed (the simulator killed) reads as an error: the
            // relay then waits for its end.
            if (got <= 0 || held()) {
                if (got <= 0) ::poll(nullptr, 0, 20);
                continue;
            }
            if (from_tool && !pass(buffer, static_cast<std::size_t>(got))) continue;
            for (ssize_t done = 0; done < got && !stop_;) {
                const ssize_t n = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
                if (n > 0) done += n;
                else ::poll(nullptr, 0, 1);
            }
        }
    }

    zm::test::PtyCable cable_;
};

// The simulated line's channel of the slave the tool addresses, served by the relay, which
// passes each Modbus frame on to the simulator's device at `device_slave` and its answer back,
// each with its address and check sum made over. When it holds, the channel goes as a dead
// simulator's goes: the tool then finds no simulator on the line.
class ChannelRelay : public LineRelay {
public:
    ChannelRelay(int tool_slave, int device_slave, RecordCounter counter, int records, std::function<void()> on_hold)
        : LineRelay(std::move(counter), records, std::move(on_hold)), tool_slave_(tool_slave), device_slave_(device_slave) {
        std::string error;
        server_ = sim::ChannelServer::create(sim::channel_for_slave(tool_slave), &error);
        EXPECT_NE(server_, nullptr) << error;
        if (server_ != nullptr) threads_.emplace_back([this] { serve(); });
    }
    ~ChannelRelay() override {
        stop_ = true;
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

    bool ok() const { return server_ != nullptr || held(); }

private:
    static std::uint16_t crc16(const std::uint8_t* data, std::size_t length) {
        std::uint16_t crc = 0xFFFF;
        for (std::size_t i = 0; i < length; ++i) {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
        return crc;
    }
    static void readdress(std::vector<std::uint8_t>& frame, int slave) {
        if (frame.size() < 3) return;
        frame[0] = static_cast<std::uint8_t>(slave);
        const std::uint16_t crc = crc16(frame.data(), frame.size() - 2);
        frame[frame.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
        frame[frame.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
    }

    void serve() {
        const std::string device = sim::channel_for_slave(device_slave_);
        std::vector<std::uint8_t> request;
        while (!stop_) {
            bool binary = false;
            if (!server_->wait_request(&request, 20, &binary)) continue;
            if (!pass(request.data(), request.size())) {
                server_.reset();
                return;
            }
            readdress(request, device_slave_);
            if (sim::post_request(device, request.data(), static_cast<int>(request.size()) | (binary ? 0x8000 : 0)) != 0) {
                continue;
            }
            std::uint8_t answer[sim::share_size / 2];
            int length = 0;
            // The tool gives a request up long before this; its repeat is taken next.
            if (sim::poll_answer(device, answer, sizeof answer, &length, 5000) != 1) continue;
            std::vector<std::uint8_t> back(answer, answer + std::min<int>(length, sizeof answer));
            readdress(back, tool_slave_);
            server_->answer(back.data(), static_cast<int>(back.size()) | (binary ? 0x8000 : 0));
        }
    }

    const int tool_slave_, device_slave_;
    std::unique_ptr<sim::ChannelServer> server_;
};

} // namespace zm::editor::test
