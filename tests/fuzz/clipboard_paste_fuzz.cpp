// libFuzzer target of the clipboard paste: any program can put text on the clipboard.
// Whatever the text, reading must not crash; a part it accepted must write out to a text
// that reads back to the same part, and pasting it must keep the tables consistent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/prompt.h"
#include "tool/model/clipboard.h"
#include "tool/model/model.h"
#include "fuzz_model.h"

namespace {

using namespace zm;

using fuzz::fuzz_model;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    model::Model& m = fuzz_model();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    model::EngineeringClipboard clip(m);
    if (clip.read_part_text(text) != 0) {
        return 0;
    }
    const std::string again = clip.format_part_text();
    model::EngineeringClipboard other(m);
    if (other.read_part_text(again) != 0 || other.format_part_text() != again) {
        __builtin_trap();
    }
    m.project.clear_project();
    model::MemoryClipboard board;
    board.set_text(text);
    const int first = clip.paste_part(board, 0);
    if (first >= 0 && m.tables.block_count < first) {
        __builtin_trap();
    }
    m.project.clear_project();
    return 0;
}
