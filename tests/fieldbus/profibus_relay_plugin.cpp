// The Profibus device of profibus_relay.h as a fieldbus plug-in. The boards keep the line
// driver's default settings: no memory offset (device d at address 4 x d) and byte order 0
// (each byte pair of a segment swapped, values big-endian).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fieldbus/fieldbus_boards.h"
#include "tests/fieldbus/profibus_relay.h"

namespace zm::fieldbus::test {

namespace {

using Segment = std::array<std::uint8_t, 8>;

// Byte 0 of a segment tells its kind: a header, data or the handshake. kComma stands for a comma
// inside text segments; run_write turns it into ',' and run_read turns ',' back into it.
constexpr std::uint8_t kHeader = 16, kData = 'h', kHandshake = 22, kComma = 26;
constexpr std::uint8_t EOT = 4, STX = 2, ETX = 3, ENQ = 5, ACK = 6, NAK = 21;
// Codes from here up are written in hexadecimal and carry records with their own counts; lower
// codes are written in decimal and carry plain floats. So 0xB4 becomes "B4" and 31 becomes "31".
constexpr int kFirstBlockCode = 0xB1;
// The status word after a request: taken, a write refused, a read refused, no answer.
constexpr int kTaken = 0, kWriteRefused = 4, kReadRefused = 5, kNoAnswer = 1;
// The wait starts anew for each byte of an answer, and a request is tried twice, so one request
// can take longer than this.
constexpr int kAnswerWaitMs = 10000;

// Its own inverse, so the same call serves both directions: the pair 0, 22 becomes 22, 0 and back.
// With an odd n the last byte stays where it is.
void swap_pairs(std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(b[i], b[i + 1]);
}

// The value sits in bytes 4 to 7, highest byte first: 41 A0 00 00 is 20. Bytes 0 and 1 stay free
// for the segment's kind and number.
float get_float(const Segment& s) {
    const std::uint32_t bits = std::uint32_t{s[4]} << 24 | std::uint32_t{s[5]} << 16 | std::uint32_t{s[6]} << 8 | s[7];
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void put_float(Segment& s, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

// An integer takes just the last two bytes. The cast to 16 bits brings the sign back: FF FE is -2,
// not 65534.
int get_short(const Segment& s) { return static_cast<std::int16_t>(s[6] << 8 | s[7]); }

void put_short(Segment& s, int v) {
    s[6] = static_cast<std::uint8_t>(v >> 8);
    s[7] = static_cast<std::uint8_t>(v);
}

// to_chars gives the shortest text that reads back as the same float, whatever the locale: 2 gives
// "2" and 0.5 gives "0.5". Tests compare telegrams as text, so the form matters.
std::string number(float f) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    return std::string(text, end);
}

// Empty fields are kept, and an empty text gives one empty field. The result thus has at least one
// element, which lets run_read take fields[0] without a check.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(',', from)) != std::string::npos; from = at + 1) out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}

// Text that does not start with a number gives 0, as in to_int.
float to_float(const std::string& text) {
    float f = 0;
    std::from_chars(text.data(), text.data() + text.size(), f);
    return f;
}

int to_int(const std::string& text) {
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The simulator's TCP face: one ISO 1745 frame out, its answer back.
class Peer {
public:
    ~Peer() { drop(); }
    // Dropping the old connection makes the next request connect to the new port.
    void set_port(int port) {
        drop();
        port_ = port;
    }
    // The answer: "" for an ACK, a lone NAK character for a NAK, else the text of the data
    // block; nothing when no answer came.
    std::optional<std::string> ask(int address, const std::string& text, bool write) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02d", address);
        std::string frame{static_cast<char>(EOT)};
        frame += digits;
        if (write) {
            frame += static_cast<char>(STX);
            frame += text;
            frame += static_cast<char>(ETX);
            std::uint8_t bcc = 0;
            // The check character is the XOR of everything after STX, ETX included. Index 4 is the
            // first character of the text, behind EOT, two address digits and STX. For the text
            // "1=2" it is 31 ^ 3D ^ 32 ^ 03 = 3D (hexadecimal).
            for (std::size_t i = 4; i < frame.size(); ++i) bcc ^= static_cast<std::uint8_t>(frame[i]);
            frame += static_cast<char>(bcc);
        } else {
            frame += text;
            frame += static_cast<char>(ENQ);
        }
        // The connection is kept between requests and may have been closed by the other side since
        // the last one, which shows only when sending or receiving fails. The second attempt then
        // starts on a new connection. The simulator may therefore see a frame twice that the
        // telegram list holds once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connected() || ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
                drop();
                continue;
            }
            if (auto answer = answer_frame()) return answer;
            drop();
        }
        return std::nullopt;
    }

private:
    bool connected() {
        if (fd_ >= 0) return true;
        // Until relay_to has named a port each request ends without an answer, which the driver
        // sees as kNoAnswer.
        if (port_ <= 0) return false;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) drop();
        return fd_ >= 0;
    }
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Reads byte by byte, since the length is known only once the end has come. ACK and NAK are
    // whole answers by themselves. A timeout, a closed connection or another first byte gives
    // nothing, and ask then drops the connection, so that leftovers of this answer cannot be taken
    // for the next one.
    std::optional<std::string> answer_frame() {
        std::string got;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kAnswerWaitMs) <= 0) return std::nullopt;
            char c = 0;
            if (::recv(fd_, &c, 1, 0) != 1) return std::nullopt;
            got += c;
            const auto first = static_cast<std::uint8_t>(got[0]);
            if (first == ACK) return std::string();
            if (first == NAK) return std::string(1, static_cast<char>(NAK));
            if (first != STX) return std::nullopt;
            // The character after ETX is the check character, so the frame ends one byte behind
            // ETX. STX, "98=2", ETX and the check character make 7 bytes, of which substr(1, 4)
            // keeps the text.
            if (got.size() >= 3 && static_cast<std::uint8_t>(got[got.size() - 2]) == ETX) return got.substr(1, got.size() - 3);
        }
    }

    int port_ = 0;
    int fd_ = -1;
};

// Driver and test meet in this one object: the driver exchanges segments with it as a board, and
// the test sets the port and collects telegrams through ProfibusRelay. A segment goes from
// exchange to take, which runs the finished request against the simulator through Peer and keeps
// the outcome in the device's Station for the driver to fetch.
class BusDevice final : public platform::CifBoards, public ProfibusRelay {
public:
    int probe() override { return 0; }
    int start(int) override { return 0; }
    int stop(int) override { return 0; }
    int exchange(int, int send_offset, const std::uint8_t* send, int send_length, int receive_offset,
                 std::uint8_t* receive, int receive_length, int) override {
        // Held through the whole request to the simulator, so relay_to and take_telegrams on
        // another thread wait until it has ended.
        std::lock_guard<std::mutex> guard(mutex_);
        if (send_length > 0) {
            Segment in{};
            std::memcpy(in.data(), send, static_cast<std::size_t>(std::min(send_length, 8)));
            swap_pairs(in.data(), static_cast<std::size_t>(send_length));
            // A device's address is four times its number, so offset 20 is device 5. The reply is
            // stored at the offset the segment was sent to, before the receive part below copies,
            // so one call can both send a segment and fetch its reply.
            Segment out = take(send_offset / 4, in, send_length);
            swap_pairs(out.data(), out.size());
            for (std::size_t i = 0; i < out.size(); ++i) area_[send_offset + static_cast<int>(i)] = out[i];
        }
        for (int i = 0; i < receive_length; ++i) receive[i] = area_[receive_offset + i];
        return 0;
    }
    // Reads the process data without sending anything; an address not yet written reads as 0.
    int read(int, int offset, std::uint8_t* area, int length) override {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int i = 0; i < length; ++i) area[i] = area_[offset + i];
        return 0;
    }
    // Requests travel through the process data alone; the message calls always fail.
    int put_message(int, const std::uint8_t*, int) override { return -1; }
    int get_message(int, std::uint8_t*, int) override { return -1; }

    void relay_to(int port) override {
        std::lock_guard<std::mutex> guard(mutex_);
        peer_.set_port(port);
    }
    std::vector<std::string> take_telegrams() override {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> out;
        out.swap(telegrams_);
        return out;
    }

private:
    // What one device has been sent of the request in hand, and its answer.
    struct Station {
        // Byte 1 is 4 for a text request, byte 2 the code, bytes 3 and 4 the indexes, byte 5 the
        // first number of a record. Byte 6 counts the floats and byte 7 the integers, or the
        // segments of a text. run_read fills in the counts of its answer.
        Segment header{};
        // Keyed by segment number, so a segment sent again replaces the earlier one.
        std::map<int, Segment> data;
        std::vector<Segment> reply; // the answer's data segments 1..n
        int status = kTaken;
    };

    // A segment from the driver and the device's reply at its address.
    Segment take(int device, const Segment& in, int length) {
        // The first segment to a device creates its station, so devices need no setup.
        Station& s = stations_[device];
        Segment out{};
        if (length == 2 && in[0] == kHandshake) {
            // The status goes out high byte first and stays until the next read or write has run,
            // so asking again gives the same word.
            out = {kHandshake, 0, static_cast<std::uint8_t>(s.status >> 8), static_cast<std::uint8_t>(s.status)};
        } else if (in[0] == kHeader) {
            s.header = in;
            s.data.clear();
            s.reply.clear();
            out = in;
            // A request with values is a write: it runs once its last segment came.
            if (in[6] == 0 && in[7] == 0) {
                // With both counts 0 no data segments will follow, so the read runs now. The
                // echoed header then carries the answer's counts, telling how many segments there
                // are to fetch; after a refused read they are still 0.
                run_read(device, s);
                out[5] = s.header[5];
                out[6] = s.header[6];
                out[7] = s.header[7];
            }
        } else if (in[0] == kData && length == 2) {
            // Two bytes with a data code ask for segment k of the answer, counted from 1. A number
            // outside the answer gets a segment with zero values.
            const std::size_t k = in[1];
            if (k >= 1 && k <= s.reply.size()) out = s.reply[k - 1];
            out[0] = kData;
            out[1] = in[1];
        } else if (in[0] == kData) {
            s.data[in[1]] = in;
            out = {kData, in[1]};
            // The write runs when the segment with the last number comes, whatever came before it.
            // A header with 2 floats and 1 integer runs at segment 3.
            const int segments = s.header[1] == 4 ? s.header[7] : s.header[6] + s.header[7];
            if (in[1] == segments) run_write(device, s);
        }
        return out;
    }

    // The request's code and indexes as a telegram writes them.
    static std::string head(const Segment& h) {
        int first = h[3], second = h[4];
        // The top bit of the second index adds 250 to the first, which lets one byte reach beyond
        // 255: bytes 10 and 0x80 stand for the indexes 260 and 00.
        if (second & 0x80) {
            first += 250;
            second &= 0x7F;
        }
        char text[24];
        if (h[2] >= kFirstBlockCode) {
            std::snprintf(text, sizeof text, "%02X,%02d,%02d", h[2], first, second);
        } else {
            std::snprintf(text, sizeof text, "%02d,%02d,%02d", h[2], first, second);
        }
        return text;
    }

    // Notes the telegram before sending it, so the test sees it even when no answer comes.
    std::optional<std::string> ask(int device, const std::string& text, bool write) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02d", device);
        telegrams_.push_back("ZM" + std::string(digits) + text);
        return peer_.ask(device, text, write);
    }

    // Whether the values of a record written without a float count are its integers: the
    // wiring, the positions and the project record have none, and the records of a block's
    // values have them when the device's record has no floats.
    bool integers_only(int device, const Segment& h) {
        const int second = h[4] & 0x7F;
        if (h[2] == 0xB4 || second == 85) return true;
        if (second != 0) return false;
        const std::string read = head(h);
        // Asks the peer directly, not through ask, so this extra read does not show up among the
        // telegrams the test takes.
        const auto answer = peer_.ask(device, read, false);
        if (!answer || answer->find('=') == std::string::npos) return false;
        const auto values = split(answer->substr(answer->find('=') + 1));
        return values.size() >= 2 && values[1] == "0";
    }

    void run_write(int device, Station& s) {
        const Segment& h = s.header;
        const int floats = h[6], ints = h[7];
        // A segment that never came counts as all zeros: the value 0, or no text.
        auto segment = [&](int k) { return s.data.count(k) ? s.data[k] : Segment{}; };
        std::string text = head(h) + "=";
        if (h[1] == 4) {
            for (int k = 1; k <= ints; ++k) {
                const Segment seg = segment(k);
                // A zero byte ends the text of its segment; the next segment is still added.
                for (int i = 4; i < 8 && seg[static_cast<std::size_t>(i)] != 0; ++i) {
                    const std::uint8_t c = seg[static_cast<std::size_t>(i)];
                    text += c == kComma ? ',' : static_cast<char>(c);
                }
            }
        } else if (h[2] < kFirstBlockCode) {
            for (int k = 1; k <= floats; ++k) text += (k > 1 ? "," : "") + number(get_float(segment(k)));
        } else if (ints == 0 && floats > 0 && integers_only(device, h)) {
            // The driver sent the values as floats, but the record holds integers: a float count
            // of 0 is written and the values follow without a count of their own. With 1 in byte 5
            // and the values 3 and 7 the text ends in "=1,0,3,7".
            text += std::to_string(h[5]) + ",0";
            for (int k = 1; k <= floats; ++k) text += "," + std::to_string(static_cast<int>(get_float(segment(k))));
        } else {
            // Floats and integers each follow their count, and the integers' segments are numbered
            // on from the floats'. With 1 in byte 5, the floats 0.5 and 20 and the integer 3, this
            // gives "=1,2,0.5,20,1,3".
            text += std::to_string(h[5]) + "," + std::to_string(floats);
            for (int k = 1; k <= floats; ++k) text += "," + number(get_float(segment(k)));
            text += "," + std::to_string(ints);
            for (int k = floats + 1; k <= floats + ints; ++k) text += "," + std::to_string(get_short(segment(k)));
        }
        const auto answer = ask(device, text, true);
        // An empty answer is an ACK; a NAK or a data block counts as a refused write.
        s.status = !answer ? kNoAnswer : answer->empty() ? kTaken : kWriteRefused;
    }

    void run_read(int device, Station& s) {
        Segment& h = s.header;
        const auto answer = ask(device, head(h), false);
        // A NAK comes back as a lone character without '=', so it ends here as a refused read.
        if (!answer || answer->find('=') == std::string::npos) {
            s.status = !answer ? kNoAnswer : kReadRefused;
            return;
        }
        s.status = kTaken;
        const std::string values = answer->substr(answer->find('=') + 1);
        if (h[1] == 4) {
            // Four characters go into each segment, the last one filled up with zeros: "AB,C1"
            // takes two segments.
            for (std::size_t at = 0; at < values.size(); at += 4) {
                Segment seg{};
                for (std::size_t i = 0; i < 4 && at + i < values.size(); ++i)
                    seg[4 + i] = values[at + i] == ',' ? kComma : static_cast<std::uint8_t>(values[at + i]);
                s.reply.push_back(seg);
            }
            h[7] = static_cast<std::uint8_t>(s.reply.size());
            return;
        }
        if (h[2] < kFirstBlockCode) {
            // One value, or a group's items "NN=value".
            for (const std::string& f : split(*answer)) {
                Segment seg{};
                // In a field without '=' find gives npos, and npos + 1 wraps to 0, so the whole
                // field is read. "01=2,02=3.5" gives the segments 2 and 3.5.
                put_float(seg, to_float(f.substr(f.find('=') + 1)));
                s.reply.push_back(seg);
            }
            h[6] = static_cast<std::uint8_t>(s.reply.size());
            return;
        }
        const auto fields = split(values);
        // The fields are the first number, the float count, the floats, the integer count and the
        // integers. "1,2,0.5,20,1,3" has two floats from field 2, its integer count in field 4 and
        // the integer 3 in field 5. A negative count is taken as 0, since it would turn into a
        // huge unsigned number.
        const std::size_t floats = fields.size() > 1 ? static_cast<std::size_t>(std::max(to_int(fields[1]), 0)) : 0;
        for (std::size_t k = 0; k < floats && 2 + k < fields.size(); ++k) {
            Segment seg{};
            put_float(seg, to_float(fields[2 + k]));
            s.reply.push_back(seg);
        }
        const std::size_t at = 2 + floats;
        const std::size_t ints = at < fields.size() ? static_cast<std::size_t>(std::max(to_int(fields[at]), 0)) : 0;
        for (std::size_t k = 0; k < ints && at + 1 + k < fields.size(); ++k) {
            Segment seg{};
            put_short(seg, to_int(fields[at + 1 + k]));
            s.reply.push_back(seg);
        }
        h[5] = static_cast<std::uint8_t>(to_int(fields[0]));
        h[6] = static_cast<std::uint8_t>(floats);
        h[7] = static_cast<std::uint8_t>(s.reply.size() - floats);
    }

    // Guards all the members below, which the driver's calls and the test's calls share.
    std::mutex mutex_;
    Peer peer_;
    // The process data by byte address, with the byte pairs already swapped as the driver expects
    // them.
    std::map<int, std::uint8_t> area_;
    std::map<int, Station> stations_;
    std::vector<std::string> telegrams_;
};

// Offers just the CIF boards; the DP library and the OPC servers are null.
class RelayPlugin final : public platform::FieldbusPlugin {
public:
    platform::CifBoards* cif_boards() override { return &device; }
    platform::DpLibrary* dp_library() override { return nullptr; }
    platform::OpcServers* opc_servers() override { return nullptr; }
    BusDevice device;
};

// Created at the first call and never deleted, so the pointers handed to the driver and the test
// stay valid until the process ends.
RelayPlugin& plugin() {
    static auto* p = new RelayPlugin();
    return *p;
}

} // namespace

} // namespace zm::fieldbus::test

// The C linkage keeps the plain name that a lookup with dlsym needs, and the default visibility
// exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) zm::platform::FieldbusPlugin* zm_fieldbus_plugin() {
    return &zm::fieldbus::test::plugin();
}

// Gives the very device that the driver reaches through cif_boards, so the test sees the driver's
// telegrams.
extern "C" __attribute__((visibility("default"))) zm::fieldbus::test::ProfibusRelay* zm_profibus_relay() {
    return &zm::fieldbus::test::plugin().device;
}
