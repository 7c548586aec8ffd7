/*
 * Works out how TEXT blocks are wired to each other and keeps the result for the display.
 * text_calc looks up what feeds inputs 2 and 3 and leaves a link and two error marks in the
 * block's working words, which the query functions read back. collect_text_blocks follows the
 * wiring itself on each call, so it does not depend on text_calc having run.
 */
#include "blockserver/display/text_block.h"

#include <cmath>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/input_sources.h"
#include "blockserver/display/display_state.h"

namespace zm::blockserver::display {

namespace {

// Working words: 0 the language link, 1 the cascade error, 2 the language error.
enum : int { kLink = 0, kCascadeError = 1, kLanguageError = 2 };

bool fed_by_text(int block, int input, int16_t* source) {
    int16_t output = 0;
    *source = 0;
    return (input_source(block, input, source, &output) & 0xFF) == kTypeText;
}

} // namespace

int16_t text_language_link(int16_t block) {
    return block_type(block) == kTypeText ? blocks::StateWords(block).word(kLink) : 0;
}

bool text_cascade_error(int16_t block) {
    return block_type(block) == kTypeText && blocks::StateWords(block).word(kCascadeError) != 0;
}

bool text_language_error(int16_t block) {
    return block_type(block) == kTypeText && blocks::StateWords(block).word(kLanguageError) != 0;
}

int collect_text_blocks(int block, int input, int16_t* out, int max) {
    int count = 0;
    int16_t next = 0;
    if (!fed_by_text(block, input, &next)) {
        return 0;
    }
    while (count < max && next != 0) {
        // A cascade that loops back ends where it closes.
        for (int i = 0; i < count; ++i) {
            // With A fed by B and B fed by A, the list becomes A, B; the next lookup gives A again
            // and 2 is returned.
            if (out[i] == next) {
                return count;
            }
        }
        out[count++] = next;
        if (!fed_by_text(next, 2, &next)) {
            break;
        }
    }
    return count;
}

} // namespace zm::blockserver::display

namespace zm::blocks {

// The error marks are cleared here and only set in text_calc, so a mark stays after the wiring
// lookup succeeds again. The link needs no clearing, since text_calc writes it on each run.
void text_init() {
    const int block = current_instance();
    const StateWords w(block);
    w.set_word(1, 0);
    w.set_word(2, 0);
    block_init_done(block);
}

void text_calc() {
    const Unit u = current_unit();
    const StateWords w(u.number());
    u.set_aout(1, static_cast<float>(std::trunc(u.ain(1))));
    int16_t source = 0, output = 0;
    if ((blockserver::input_source(u.number(), 2, &source, &output) & 0xFF) != blockserver::display::kTypeText) {
        w.set_word(1, 1);
    }
    if ((blockserver::input_source(u.number(), 3, &source, &output) & 0xFF) == blockserver::display::kTypeText) {
        w.set_word(0, source);
    } else {
        w.set_word(0, 0);
        w.set_word(2, 1);
    }
}

} // namespace zm::blocks
