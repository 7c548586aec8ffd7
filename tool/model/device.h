#pragma once
// The engineered device: type (0 to 7) and hardware options, as the device line of
// the engineering file names them.
#include <cstdint>

namespace zm::model {

enum DeviceLine : int { line_x = 0, line_f = 1, line_n = 2 };

struct device_record {
    std::int32_t po = 0;
    std::int32_t rel = 1;
    std::int32_t m1 = 0;
    std::int32_t m2 = -1;
    std::int32_t sb = 0;
    std::int32_t sc = 0;
    std::int32_t gg = 6;
    std::int32_t co = 0;
    friend bool operator==(const device_record&, const device_record&) = default;
};

// Types 0 to 2 are the X line, 3 to 5 the F line, 6 and above the ZM84-2 line.
constexpr int line_of_device_type(int type) { return type < 3 ? line_x : (type < 6 ? line_f : line_n); }

// The default device of a line: device type 0, 3 or 6 with its default options.
device_record default_device(int line);

class DeviceRecord {
public:
    void set_device(const device_record& d) {
        committed_ = d;
        working_ = d;
    }
    const device_record& get_device_fields() const { return committed_; }
    device_record& working() { return working_; }
    void set_default_device(int line) { set_device(default_device(line)); }

private:
    device_record committed_;
    device_record working_;
};

} // namespace zm::model
