// Frames from a conversation peer: any bytes are refused, wait for more, or decode into
// messages within their bounds that encode back to the same frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/dde/message.h"

using namespace zm::platform::dde;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (;;) {
        Message m;
        std::size_t used = 0;
        if (decode(rest, m, used) != Decoded::Ok) {
            return 0;
        }
        if (used == 0 || used > rest.size() || m.item.size() > kMaxItem || m.data.size() > kMaxText ||
            encode(m) != rest.substr(0, used)) {
            std::abort();
        }
        rest.remove_prefix(used);
    }
}
