#include "fake_device.h"

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace zm::line::test {

namespace {
constexpr char EOT = 4, STX = 2, ETX = 3, ENQ = 5, ACK = 6, NAK = 21;
}

FakeDevice::FakeDevice() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    thread_ = std::thread([this] { run(); });
}

FakeDevice::~FakeDevice() {
    stop_ = true;
    thread_.join();
    close(master_);
    close(slave_);
}

void FakeDevice::set_value(const std::string& item, const std::string& value) {
    std::lock_guard<std::mutex> guard(mutex_);
    values_[item] = value;
}

std::string FakeDevice::value(const std::string& item) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = values_.find(item);
    return it == values_.end() ? std::string() : it->second;
}

std::vector<std::string> FakeDevice::frames() {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

void FakeDevice::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (errno != EAGAIN && errno != EINTR) return;
    }
}

void FakeDevice::run() {
    std::string frame;
    bool after_etx = false;
    bool form2_enq = false;
    while (!stop_) {
        pollfd pfd{master_, POLLIN, 0};
        if (poll(&pfd, 1, 5) <= 0) continue;
        char c;
        if (read(master_, &c, 1) != 1) continue;
        if (frame.empty() && c != EOT) {
            ++garbled_;
            continue;
        }
        frame += c;
        if (after_etx || form2_enq) {
            handle(frame);
            frame.clear();
            after_etx = form2_enq = false;
        } else if (c == ETX) {
            after_etx = true;
        } else if (c == ENQ) {
            if (frame.size() > 1 && frame[1] == EOT) {
                form2_enq = true; // the BCC follows
            } else {
                handle(frame);
                frame.clear();
            }
        } else if (c == EOT && frame.size() > 2) {
            ++garbled_; // a new frame began inside this one
            frame = std::string(1, EOT);
        }
    }
}

void FakeDevice::handle(const std::string& frame) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.push_back(frame);
    }
    const Mode mode = mode_;
    if (mode == Mode::silent) return;
    if (mode == Mode::nak) {
        send(std::string(1, NAK));
        return;
    }
    if (mode == Mode::too_long) {
        send(std::string(1, STX) + std::string(300, 'x'));
        return;
    }
    const bool form2 = frame.size() > 1 && frame[1] == EOT;
    // Form 1: EOT aa body ENQ | EOT aa STX body ETX BCC. Form 2: EOT EOT pp aa body ...
    const std::size_t head = form2 ? 6 : 3;
    const std::size_t stx = frame.find(STX);
    if (stx != std::string::npos) {
        const std::size_t etx = frame.find(ETX, stx);
        unsigned char bcc = 0;
        for (std::size_t i = form2 ? 2 : stx + 1; i <= etx; ++i) bcc ^= static_cast<unsigned char>(frame[i]);
        if (etx == std::string::npos || etx + 1 >= frame.size() || static_cast<unsigned char>(frame[etx + 1]) != bcc) {
            ++garbled_;
            send(std::string(1, NAK));
            return;
        }
        const std::string body = frame.substr(stx + 1, etx - stx - 1);
        const std::size_t eq = body.find('=');
        if (eq != std::string::npos) set_value(body.substr(0, eq), body.substr(eq + 1));
        send(std::string(1, ACK));
        return;
    }
    if (frame.size() < head + 2) {
        ++garbled_;
        return;
    }
    const std::size_t end = frame.find(ENQ);
    const std::string body = frame.substr(head, end - head);
    std::string answer_value = value(body);
    if (answer_value.empty()) {
        // Unknown items answer their block number: "21,7,0" -> 7.
        const std::size_t c1 = body.find(',');
        const std::size_t c2 = body.find(',', c1 + 1);
        answer_value = c1 == std::string::npos ? "0" : body.substr(c1 + 1, c2 - c1 - 1);
    }
    const std::string text = body.substr(0, 2) + "=" + answer_value;
    std::string block = std::string(1, STX) + text + ETX;
    unsigned char bcc = 0;
    for (std::size_t i = form2 ? 0 : 1; i < block.size(); ++i) bcc ^= static_cast<unsigned char>(block[i]);
    if (mode == Mode::bad_bcc) bcc ^= 0x55;
    send(block + static_cast<char>(bcc));
}

} // namespace zm::line::test
