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

constexpr int kDeviceTypeNames = 8;
// The name of a device type; empty for one the table does not hold (an engineering file
// may carry type 8 on the ZM84-2 line).
const char* device_type_name(int type);
// Two types are of one family when they are of one line.
constexpr bool same_device_family(int a, int b) { return a / 3 == b / 3; }
// The interface variant: 0 none, 1 TTL, 2 RS 422/485 or RS485/Modbus, 3 Profibus,
// 4 INTERBUS, 5 Profinet, 6 Ethernet/USB and CAN only.
int device_variant(const device_record& d);

class DeviceRecord {
public:
    void set_device(const device_record& d) {
        committed_ = d;
        working_ = d;
    }
    const device_record& get_device_fields() const { return committed_; }
    // The committed record alone; the dialog's working copy stays.
    void set_committed(const device_record& d) { committed_ = d; }
    device_record& working() { return working_; }
    const device_record& working() const { return working_; }
    // The name of the working type, which is the committed one while no dialog is open.
    const char* get_device_type_text() const { return device_type_name(working_.gg); }
    int get_device_variant() const { return device_variant(committed_); }
    void set_default_device(int line) { set_device(default_device(line)); }

private:
    device_record committed_;
    device_record working_;
};

} // namespace zm::model
