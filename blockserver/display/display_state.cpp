/*
 * Builds the device display on first use, keeps it in the block-server state and gives access to
 * what blocks hold there. The data pool is addressed by word index, and word 0 stands for none. A
 * page record is placed in two steps: reserved_record_word finds the word, and open_page_record
 * writes the head there.
 */
#include "blockserver/display/display_state.h"

#include <cstring>
#include <string>

#include "blockserver/core/instances.h"
#include "blockserver/core/rings.h"
#include "blockserver/display/text_block.h"

namespace zm::blockserver::display {

DeviceDisplay::DeviceDisplay(embgfx::Surface* surface) {
    if (surface == nullptr) {
        own_ = std::make_unique<embgfx::Framebuffer>(embgfx::kScreenWidth, embgfx::kScreenHeight);
        surface = own_.get();
    }
    kit_ = std::make_unique<embgfx::Kit>(*surface);
    screen_ = std::make_unique<Screen>(*kit_);
    windows_ = std::make_unique<embgfx::WindowManager>(*kit_);
    editor.set_wide_cells(&screen_->wide_cells);
}

DeviceDisplay& device_display() {
    std::shared_ptr<void>& display = state().display;
    if (!display) {
        display = std::make_shared<DeviceDisplay>();
    }
    return *static_cast<DeviceDisplay*>(display.get());
}

void reset_device_display(embgfx::Surface* surface) { state().display = std::make_shared<DeviceDisplay>(surface); }

int post_start_event() {
    auto& schemes = device_display().screen().schemes;
    static_assert(sizeof schemes == 160);
    return post_event(schemes.data(), 6148, sizeof schemes);
}

int16_t block_type(int block) {
    if (block < 0 || block > kMaxBlockNumber) {
        return 0;
    }
    const ServerState& s = state();
    const InstanceSlot& slot = s.instances[block];
    // The type is the third word of a block's data; a slot without data or without a row counts as
    // no block.
    return slot.data == 0 || slot.row == nullptr ? 0 : s.data_pool[slot.data + 2];
}

uint32_t reserved_record_word(int block, int16_t type, std::size_t bytes) {
    if (block_type(block) != type) {
        return 0;
    }
    const ServerState& s = state();
    const InstanceSlot& slot = s.instances[block];
    // The word just before the reserved locals holds their count in 16-bit words, so a count of 20
    // has room for a record of up to 40 bytes.
    const uint32_t first = slot.data + slot.layout.reserved_locals;
    const auto words = static_cast<uint32_t>(s.data_pool[first - 1]);
    return 2u * words >= bytes ? first : 0;
}

void open_page_record(int block, uint32_t word, int16_t type, bool title) {
    ServerState& s = state();
    s.instances[block].page_record = word;
    auto* head = reinterpret_cast<OppageHead*>(&s.data_pool[word]);
    *head = OppageHead{};
    head->type = type;
    if (title) {
        copy_text_field(block, 1, head->title);
    }
}

void copy_text_field(int block, int n, char* out) {
    uint32_t word = 0;
    // Exactly 16 bytes are written in either case and no terminator follows, so a caller that
    // wants a string needs a 17th zero byte.
    if (text_field_ptr(block, n, &word) != 0) {
        std::memcpy(out, &state().data_pool[word], 16);
    } else {
        std::memset(out, 0, 16);
    }
}

int find_image(const char* name16) {
    std::string name(name16, strnlen(name16, 16));
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    const auto& images = device_display().images;
    for (int i = 0; i < kImageEntries; ++i) {
        if (images[i].name != nullptr && name == images[i].name) {
            return i;
        }
    }
    return -1;
}

const TextBlockSource& text_block_source() {
    static TextBlockSource source;
    source.is_text_block = [](int16_t b) { return block_type(b) == kTypeText; };
    source.language_link = text_language_link;
    // Texts count from 0 here and text fields from 1. The result lies in one static buffer and
    // holds until the next call.
    source.user_text = [](int16_t b, int n) -> const char* {
        static char text[17];
        copy_text_field(b, n + 1, text);
        text[16] = 0;
        return text;
    };
    source.text_language = display_words().text_language;
    return source;
}

} // namespace zm::blockserver::display
