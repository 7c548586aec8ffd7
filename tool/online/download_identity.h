#pragma once
// Before a download: is the connected device the one the engineering was made for? The
// device's hardware codes are compared with the engineering's device record (and, on the
// F line with an extension card, the option slots with blocks 67..70). A mismatch is a
// question, not a stop: the user may write anyway, but the communication settings are then
// left as the device has them.
#include <functional>
#include <string>

#include "tool/online/device_session.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

// A box with OK and Cancel under the caption's string; true is OK.
using IdentityQuestion = std::function<bool(int caption, const std::string& text)>;

struct IdentityVerdict {
    bool go = true;             // false: the user cancelled
    bool keep_settings = true;  // false: a mismatch was accepted, the settings stay unsent
};

IdentityVerdict check_device_identity(model::Model& m, DeviceSession& s, const IdentityQuestion& ask);

} // namespace zm::online
