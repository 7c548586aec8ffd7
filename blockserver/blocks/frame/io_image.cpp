/*
 * Keeps the one I/O image and its device words, and gives blocks the steps to use them. A block
 * number maps to a group and position; at reset a block makes its configuration live, claims that
 * position and sets up its channels, and later compares kinds and answers reconfiguration
 * requests. Separately, working records are copied byte by byte to and from an instance's reserved
 * pool words, bounded by its layout.
 */
#include "blockserver/blocks/frame/io_image.h"

#include <cstring>
#include <utility>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/server_state.h"
#include "blockserver/core/text_table.h"

namespace zm::blocks {

namespace {
IoModuleImage g_image{};
IoDeviceWords g_words{};
} // namespace

IoModuleImage& io_module_image() { return g_image; }
IoDeviceWords& io_device_words() { return g_words; }

// Block 69, for example, gives group 2, position 2. Check valid() before passing the result to
// io_group or io_position, which index without a check.
IoPlace io_place(int block) {
    switch (block) {
    case 61: return {0, 3};
    case 63: case 64: return {2, 2};
    case 65: return {0, 1};
    case 66: return {0, 2};
    case 67: case 68: case 69: case 70: return {2, block - 67};
    case 71: case 72: case 73: case 74: return {1, block - 71};
    case 81: return {3, 3};
    case 82: return {3, 2};
    case 84: return {3, 1};
    case 85: return {3, 0};
    case 91: return {0, 0};
    case 95: return {1, 3};
    default: return {};
    }
}

IoPlace make_live_at_init(const Unit& u) {
    u.make_config_live();
    return io_place(u.number());
}

void claim_position(const IoPlace& p, int kind, int alternative, bool inputs, bool outputs) {
    io_group(p).used = 1;
    IoPosition& pos = io_position(p);
    // Kind 0x12 with alternative 0x34 is stored as 0x3412.
    pos.expected_kind = static_cast<int16_t>((kind & 0xFF) | ((alternative & 0xFF) << 8));
    if (inputs) {
        pos.inputs_claimed = 1;
    }
    if (outputs) {
        pos.outputs_claimed = 1;
    }
}

void setup_channel(IoChannel& c, int code, int second, int third, int16_t range) {
    c.code = static_cast<uint8_t>(code);
    c.second = static_cast<uint8_t>(second);
    c.mains = io_device_words().mains_frequency;
    c.third = static_cast<uint8_t>(third);
    c.range_id = range;
    c.reference_flag = 0;
    c.reference = 0;
    c.configure = 1;
}

bool kind_matches(const IoPosition& pos) {
    // Going through uint16_t keeps an alternative of 0x80 or more from turning the value negative,
    // which would fail the test below.
    const int expected = static_cast<uint16_t>(pos.expected_kind);
    if (pos.found_kind == (expected & 0xFF)) {
        return true;
    }
    // Without the first test, a found kind of 0 would match an absent alternative.
    return expected > 0xFF && pos.found_kind == (expected >> 8);
}

void answer_reconfiguration(IoPosition& pos, bool a, bool b, bool reference) {
    if (pos.reconfigure != 1) {
        return;
    }
    for (auto [use, c] : {std::pair{a, &pos.a}, std::pair{b, &pos.b}}) {
        if (use) {
            c->configure = 1;
            if (reference) {
                c->reference_flag = 1;
            }
        }
    }
    // Cleared even when neither channel is chosen, so one request is answered once.
    pos.reconfigure = 0;
}

int16_t range_id(int type, int n, int choice) {
    return static_cast<int16_t>(blockserver::config_choice_text_index(type, n, choice));
}

namespace {
// Word offset and size in words of the block's reserved group, or 0 words.
std::pair<uint32_t, uint32_t> reserved_words(int block) {
    if (block < 0 || block > blockserver::kMaxBlockNumber) {
        return {0, 0};
    }
    const blockserver::InstanceSlot& slot = blockserver::state().instances[block];
    if (slot.data == 0 || slot.row == nullptr) {
        return {0, 0};
    }
    const uint32_t first = slot.data + slot.layout.reserved_locals;
    const uint32_t end = slot.data + slot.layout.stream_link;
    // The comparison keeps the unsigned subtraction from wrapping to a huge size.
    return {first, end > first ? end - first : 0};
}
} // namespace

bool read_work_area(int block, std::size_t offset, void* record, std::size_t bytes) {
    const auto [first, words] = reserved_words(block);
    // Pool words are two bytes: 10 words take 16 bytes at offset 4, but not 17. On refusal the
    // record stays untouched, so load_work returns its zeroed value.
    if (static_cast<std::size_t>(words) * 2 < offset + bytes) {
        return false;
    }
    std::memcpy(record, reinterpret_cast<const uint8_t*>(&blockserver::state().data_pool[first]) + offset, bytes);
    return true;
}

void write_work_area(int block, std::size_t offset, const void* record, std::size_t bytes) {
    const auto [first, words] = reserved_words(block);
    if (static_cast<std::size_t>(words) * 2 >= offset + bytes) {
        std::memcpy(reinterpret_cast<uint8_t*>(&blockserver::state().data_pool[first]) + offset, record, bytes);
    }
}

} // namespace zm::blocks
