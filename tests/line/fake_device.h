#pragma once
// A device that answers ISO 1745 style telegrams on the far side of a pty pair: reads
// get "<code>=<value>" in a data block, writes are stored and acknowledged.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zm::line::test {

class FakeDevice {
public:
    // hang_up: the device's end of the pty closes once a frame came, as a device that went away.
    enum class Mode { normal, silent, nak, bad_bcc, too_long, hang_up };

    FakeDevice();
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // The tty the driver opens (give it as ZM84_COM<n>).
    const std::string& path() const { return path_; }
    int slave_fd() const { return slave_; }

    void set_mode(Mode mode) { mode_ = mode; }
    // "21,0,0" -> "1": the value a read of that item answers (default: the block number).
    void set_value(const std::string& item, const std::string& value);
    std::string value(const std::string& item);
    // The next reads are answered with these texts (in a data block with its BCC), one
    // each, before the stored values answer again.
    void answer_next(const std::string& text);
    // The next frame gets exactly these bytes back (a partial or odd answer).
    void reply_next_raw(const std::string& bytes);
    // Bytes sent now, unasked.
    void push(const std::string& bytes) { send(bytes); }
    // Every frame received, as bytes; frames that made no sense count as garbled.
    std::vector<std::string> frames();
    // Waits (at most half a minute) until `count` frames have come and been answered.
    bool wait_frames(std::size_t count);
    int garbled() const { return garbled_; }

private:
    void run();
    void handle(const std::string& frame);
    void answer(const std::string& frame, bool scripted, const std::pair<bool, std::string>& reply);
    void send(const std::string& bytes);

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<Mode> mode_{Mode::normal};
    std::atomic<bool> stop_{false};
    std::atomic<int> garbled_{0};
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> frames_;
    std::size_t handled_ = 0;
    std::deque<std::pair<bool, std::string>> replies_; // raw?, text
    std::thread thread_;
};

} // namespace zm::line::test
