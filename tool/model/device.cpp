/*
 * Gives a device line its default record, a type number its name, and a record its interface
 * variant, numbered as check_device_address expects it.
 */
#include "tool/model/device.h"

namespace zm::model {

device_record default_device(int line) {
    switch (line) {
    case line_x:
        return {0, 1, 2, 1, 0, 0, 0, 0};
    case line_f:
        return {0, 1, 2, 1, 0, 0, 3, 0};
    default:
        return {0, 1, 0, -1, 0, 0, 6, 0};
    }
}

const char* device_type_name(int type) {
    static const char* const kNames[kDeviceTypeNames] = {
        "ZM84", "ZM84 TPS", "ZM84plus (CAN E/A)", "ZM84-1", "ZM84-1 TPS", "ZM84-1 CAN", "ZM84-2", "ZM84-2 Datalogger",
    };
    return type >= 0 && type < kDeviceTypeNames ? kNames[type] : "";
}

// Below type 6, m1 already is the variant. From type 6 on it is translated: m1 = 1 gives 6, m1 = 4
// gives 5.
int device_variant(const device_record& d) {
    if (d.gg < 6) {
        return d.m1;
    }
    switch (d.m1) {
    case 1:
        return 6;
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
        return 5;
    default:
        return 0;
    }
}

} // namespace zm::model
