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

} // namespace zm::model
