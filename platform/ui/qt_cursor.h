#pragma once
// The wait cursor over the whole application, as Qt's override cursor.
#include "platform/ui/cursor.h"

namespace zm::platform {

class QtCursors final : public Cursors {
public:
    void show_wait() override;
    void restore() override;
};

} // namespace zm::platform
