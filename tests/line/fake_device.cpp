/*
 * Plays a line device on the master side of a pty pair, so that a driver opening the slave side by
 * its path talks to it as to a serial port. A thread of its own gathers bytes into frames; each
 * finished frame is logged, matched with a scripted reply if one fits, then checked and answered
 * as the mode demands. Scripts, stored values and the frame log are shared with the test's thread
 * under one mutex, while the mode, the stop flag and the garbled count are atomic.
 */
#include "fake_device.h"

#include <cerrno>
#include <chrono>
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
    // Raw mode keeps the tty from echoing or translating bytes, so control characters and the BCC
    // pass unchanged.
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    thread_ = std::thread([this] { run(); });
}

FakeDevice::~FakeDevice() {
    stop_ = true;
    // Joined before the descriptors close, as the thread may still be using them; an idle run()
    // sees the flag within its 5 ms poll.
    thread_.join();
    if (master_ >= 0)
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

void FakeDevice::answer_next(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    replies_.emplace_back(false, text);
}

void FakeDevice::reply_next_raw(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    replies_.emplace_back(true, bytes);
}

bool FakeDevice::wait_frames(std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // handled_ rises only after the answer, while frames_ grows before it. The count runs
            // from construction, not from this call.
            if (handled_ >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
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
        // Tested before the control characters, because a BCC can have any value, ETX or EOT
        // included.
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
            // The EOT is kept as the first byte, so a second one right behind it still makes form
            // 2.
            frame = std::string(1, EOT);
        }
    }
}

namespace {

// A data block: STX, the text, ETX and the BCC (form 1 checks behind STX, form 2 from it).
std::string data_block(const std::string& text, bool form2, bool spoil) {
    // For "21=7" the form 1 BCC is 32^31^3D^37^03 = 0A hex; form 2 adds the STX and gets 08.
    std::string block = std::string(1, STX) + text + ETX;
    unsigned char bcc = 0;
    for (std::size_t i = form2 ? 0 : 1; i < block.size(); ++i) bcc ^= static_cast<unsigned char>(block[i]);
    if (spoil) bcc ^= 0x55;
    return block + static_cast<char>(bcc);
}

} // namespace

void FakeDevice::handle(const std::string& frame) {
    std::pair<bool, std::string> reply{false, {}};
    bool scripted = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.push_back(frame);
        // Answer texts are for reads; a write takes only a raw reply.
        const std::size_t head = frame.size() > 1 && frame[1] == EOT ? 6 : 3;
        const bool write = frame.size() > head && frame[head] == STX;
        // Only the front entry is looked at: a text waiting there stays for the next read, and
        // holds back raw replies behind it from writes.
        if (!replies_.empty() && (replies_.front().first || !write)) {
            reply = replies_.front();
            replies_.pop_front();
            scripted = true;
        }
    }
    // Called without the lock, since answer() takes the same non-recursive mutex through value()
    // and set_value().
    answer(frame, scripted, reply);
    std::lock_guard<std::mutex> guard(mutex_);
    ++handled_;
}

void FakeDevice::answer(const std::string& frame, bool scripted, const std::pair<bool, std::string>& reply) {
    if (scripted && reply.first) {
        send(reply.second);
        return;
    }
    const Mode mode = mode_;
    // A scripted text has already left the queue, so the modes that return early use it up unsent.
    if (mode == Mode::silent) return;
    if (mode == Mode::hang_up) {
        close(master_);
        // poll() ignores a negative descriptor, so run() idles until stopped, and the destructor
        // does not close it twice.
        master_ = -1;
        return;
    }
    if (mode == Mode::nak) {
        send(std::string(1, NAK));
        return;
    }
    if (mode == Mode::too_long) {
        send(std::string(1, STX) + std::string(300, 'x'));
        return;
    }
    const bool form2 = frame.size() > 1 && frame[1] == EOT;
    // Form 1: EOT aa body ENQ | EOT aa STX body ETX BCC. Form 2: EOT EOT pp aa body ENQ BCC
    // | EOT EOT pp aa STX body ETX BCC; form 2 checks everything behind the two EOT.
    const std::size_t head = form2 ? 6 : 3;
    // STX stands right behind the address; elsewhere a 2 is data (even the BCC).
    const std::size_t stx = frame.size() > head && frame[head] == STX ? head : std::string::npos;
    const std::size_t close = stx != std::string::npos ? frame.find(ETX, stx) : frame.find(ENQ);
    unsigned char bcc = 0;
    // In a form 1 read, npos + 1 wraps to 0; the sum is then unused, as has_bcc is false.
    for (std::size_t i = form2 ? 2 : stx + 1; close != std::string::npos && i <= close; ++i) {
        bcc ^= static_cast<unsigned char>(frame[i]);
    }
    const bool has_bcc = form2 || stx != std::string::npos;
    // The length tests come first, so that neither the BCC nor the body is read past the frame's
    // end.
    if (close == std::string::npos || frame.size() < head + 1 ||
        (has_bcc && (close + 1 >= frame.size() || static_cast<unsigned char>(frame[close + 1]) != bcc))) {
        ++garbled_;
        send(std::string(1, NAK));
        return;
    }
    if (stx != std::string::npos) {
        const std::string body = frame.substr(stx + 1, close - stx - 1);
        const std::size_t eq = body.find('=');
        // "21,0,0=1" stores "1" under "21,0,0"; a body without '=' is acknowledged but stores
        // nothing.
        if (eq != std::string::npos) set_value(body.substr(0, eq), body.substr(eq + 1));
        send(std::string(1, ACK));
        return;
    }
    if (scripted) {
        send(data_block(reply.second, form2, mode == Mode::bad_bcc));
        return;
    }
    const std::string body = frame.substr(head, close - head);
    std::string answer_value = value(body);
    if (answer_value.empty()) {
        // Unknown items answer their block number: "21,7,0" -> 7.
        const std::size_t c1 = body.find(',');
        // In "21,7,0" the commas are at 2 and 4, giving one character from 3; without a second
        // comma the rest is taken. An item stored as empty also ends up here.
        const std::size_t c2 = body.find(',', c1 + 1);
        answer_value = c1 == std::string::npos ? "0" : body.substr(c1 + 1, c2 - c1 - 1);
    }
    send(data_block(body.substr(0, 2) + "=" + answer_value, form2, mode == Mode::bad_bcc));
}

} // namespace zm::line::test
