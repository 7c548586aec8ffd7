#pragma once
// A device of a zm84sim process operated as a user does: engineerings downloaded over the
// line, the front keys through the control face and pictures of its display; and the
// telegrams of the display blocks such engineerings hold.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/numbers.h"
#include "sim_process.h"

namespace zm::sim::test {

using Pins = std::vector<std::pair<int, int>>; // {block, output}; {0, 0} open

// The wiring of a block in time slot 1 behind `predecessor` (0: the first of the slot).
inline std::string wiring(int block, int type, int predecessor, const Pins& analog, const Pins& digital) {
    std::string t = "B4," + std::to_string(block) + ",0=" + std::to_string(type) + ",0," +
                    std::to_string(2 * (analog.size() + digital.size()) + 4) + ",1," +
                    std::to_string(predecessor) + "," + std::to_string(analog.size());
    for (const auto& [b, o] : analog)
        t += "," + std::to_string(b) + "," + std::to_string(o);
    t += "," + std::to_string(digital.size());
    for (const auto& [b, o] : digital)
        t += "," + std::to_string(b) + "," + std::to_string(o);
    return t;
}

inline constexpr int kVwert = 96, kVbar = 97, kVpara = 98, kContr = 90;

// A block's texts: the first ones given (the first is its page's title), the others blank;
// VBAR has 5, VPARA and VWERT 13 (the title, then per line its name and its unit).
inline std::string texts_telegram(int block, int type, std::vector<std::string> texts) {
    texts.resize(type == kVpara || type == kVwert ? 13 : 5);
    std::string t =
        "B2," + std::to_string(block) + ",80=" + std::to_string(type) + ",0," + std::to_string(texts.size());
    for (std::string& text : texts) {
        text.resize(16, ' ');
        t += "," + text;
    }
    return t;
}

inline Pins open_pins(int n) {
    return Pins(static_cast<size_t>(n), {0, 0});
}

// A VBAR or VPARA whose hide input is bit `hide` of C 1 (ABIN 100's output z hide; 0 none)
// and, for VPARA, whose lock input is bit `lock`.
inline std::string display_block(int block, int type, int predecessor, int hide, int lock = 0) {
    const Pins analog = open_pins(type == kVbar ? 8 : 6);
    const Pins digital = {{hide ? 100 : 0, hide}, {lock ? 100 : 0, lock}, {0, 0}};
    return wiring(block, type, predecessor, analog, digital);
}

// A VPARA's first line shows parameter `number` of `block`; its other lines have none.
inline std::string vpara_lines(int vpara, int block, int number) {
    return "B3," + std::to_string(vpara) + ",0=98,0,12," + std::to_string(block) + "," +
           std::to_string(number) + ",0,1,0,1,0,1,0,1,0,1";
}

// A block's outputs as its last calculation left them (the answer to B1): analog and digital
// output n counted from 1, as the block's pins are.
struct BlockOutputs {
    std::vector<double> analogs;
    std::vector<int> digitals;
    double analog(int n) const { return analogs.at(static_cast<size_t>(n - 1)); }
    int digital(int n) const { return digitals.at(static_cast<size_t>(n - 1)); }
};

// One device of a zm84sim process: its line, its control face and its pictures.
class OperatedDevice {
public:
    OperatedDevice(const std::vector<std::string>& extra, const std::string& device, const std::string& name)
        : sim_(extra, device), name_(name) {}
    bool ready() {
        if (!sim_.ready || dll_vexo_open(18, 9600, 8, 0, 5000, &h_) != 0)
            return false;
        control_ = std::make_unique<ControlClient>(sim_.control_path);
        return control_->connected();
    }
    ~OperatedDevice() {
        if (h_ >= 0)
            dll_vexo_close(h_);
    }
    // Offline, cleared, the wiring, then the other telegrams and online again; `while_offline`
    // runs after the wiring, as a device's display goes on while a download takes its time.
    void download(const std::vector<std::string>& wirings, const std::vector<std::string>& values,
                  const std::function<void()>& while_offline = {}) {
        send_all(h_, {"21,0,0=1", "24,0,0=1"});
        send_all(h_, wirings);
        if (while_offline)
            while_offline();
        send_all(h_, {"25,0,0=1"});
        send_all(h_, values);
        send_all(h_, {"21,0,0=0"});
        EXPECT_EQ(send(h_, "ZM0521,0,0").text, "21=0") << name_ << ": online";
    }
    void c1(int value) { send_all(h_, {c1_telegram(value)}); }
    void telegrams(const std::vector<std::string>& t) { send_all(h_, t); }
    std::string read(const std::string& telegram) { return send(h_, "ZM05" + telegram).text; }
    BlockOutputs outputs(int block) {
        const std::string t = read("B1," + std::to_string(block) + ",1");
        std::vector<std::string> p;
        for (size_t at = t.find('=') + 1; at != 0 && at <= t.size();) {
            const size_t comma = t.find(',', at);
            p.push_back(t.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            at = comma + 1;
        }
        BlockOutputs o;
        if (p.size() < 2) {
            ADD_FAILURE() << name_ << ": block " << block << " answers \"" << t << "\"";
            return o;
        }
        const size_t na = std::stoul(p[1]);
        for (size_t i = 0; i < na && 2 + i < p.size(); ++i)
            o.analogs.push_back(platform::strtod_c(p[2 + i].c_str(), nullptr));
        if (p.size() <= 2 + na)
            return o;
        const size_t nd = std::stoul(p[2 + na]);
        for (size_t i = 0; i < nd && 3 + na + i < p.size(); ++i)
            o.digitals.push_back(std::stoi(p[3 + na + i]));
        return o;
    }
    void keys(const std::string& script) {
        SCOPED_TRACE(name_ + ": " + script);
        test::keys(*control_, script);
    }
    // The display as a PNG file; its path.
    std::string shot() {
        const std::string path = (scratch_.folder / (name_ + std::to_string(++shots_) + ".png")).string();
        EXPECT_EQ(control_->run("png 5 " + path), "ok " + path) << name_;
        return path;
    }
    std::string picture() { return file_text(shot()); }

private:
    Scratch scratch_;
    SimProcess sim_;
    std::string name_;
    std::int16_t h_ = -1;
    std::unique_ptr<ControlClient> control_;
    int shots_ = 0;
};

inline const std::string& bin() {
    static const std::string b = zm::test::bin_dir();
    return b;
}

} // namespace zm::sim::test
