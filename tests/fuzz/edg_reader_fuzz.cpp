// libFuzzer target of the engineering-file reader. Whatever the bytes, the reader must
// not crash, and a file it accepted must write out and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/prompt.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"
#include "fuzz_model.h"

namespace {

using namespace zm;

using fuzz::fuzz_model;

// The change date is stamped afresh on every write.
std::string without_change_date(std::string s) {
    const auto at = s.find("\r\nProj_upd:");
    if (at != std::string::npos) {
        s.erase(at, s.find("\r\n", at + 2) - at);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& m = fuzz_model();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!model::read_engineering_bytes(m, bytes).ok()) {
        return 0;
    }
    const auto first = model::format_engineering_file(m);
    if (!first) {
        return 0;
    }
    if (!model::read_engineering_bytes(m, *first).ok()) {
        __builtin_trap(); // the reader refused what the writer wrote
    }
    const auto second = model::format_engineering_file(m);
    if (!second || without_change_date(*first) != without_change_date(*second)) {
        __builtin_trap();
    }
    return 0;
}
