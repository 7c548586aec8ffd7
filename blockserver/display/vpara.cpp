// VPARA: the frame around its page record.
#include "blockserver/display/vpara.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/core/rings.h"
#include "blockserver/display/display_state.h"

namespace zm::blockserver::display {

VparaRecord* vpara_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeVpara, sizeof(VparaRecord));
    return word ? reinterpret_cast<VparaRecord*>(&state().data_pool[word]) : nullptr;
}

namespace {

// A VPARA block's operator page as the item lists read it: its six lines' targets and labels.
bool vpara_page_entries(int block, OperatorPageEntries& out) {
    // A false result leaves out unwritten, so the caller may use the entries only after true.
    if (block_type(block) != kTypeVpara) return false;
    const VparaRecord* r = vpara_record(block);
    if (r == nullptr) return false;
    const int16_t* pool = state().data_pool.data();
    // The label is passed as a word index into the data pool rather than as a pointer; this needs
    // the name at an even byte offset in the record.
    for (size_t i = 0; i < 6; ++i) {
        out[i] = {r->block_and_number[i][0], r->block_and_number[i][1],
                  static_cast<uint32_t>(reinterpret_cast<const int16_t*>(r->name[i]) - pool)};
    }
    return true;
}

} // namespace

} // namespace zm::blockserver::display

namespace zm::blocks {

namespace display = blockserver::display;
using display::VparaLine;
using display::VparaRecord;

namespace {

// Inputs "X 1".."X 6"; "hide", "lock", "store". Outputs "Y 1".."Y 6", "Bl-no"; "z 1".."z 6".
// Short configuration "Block n", "Num n" in pairs.
static_assert(offsetof(VparaRecord, lines) % 2 == 0 && sizeof(VparaLine) % 2 == 0 &&
              offsetof(VparaLine, result) % 2 == 0);

// Builds the address from byte offsets because VparaLine is packed and a pointer to its member
// could be misaligned. The static_assert above keeps the offsets even, which is all an int16_t
// needs.
int16_t* result_cell(VparaRecord* r, int i) {
    return reinterpret_cast<int16_t*>(reinterpret_cast<char*>(r) + offsetof(VparaRecord, lines) +
                                      sizeof(VparaLine) * static_cast<std::size_t>(i) + offsetof(VparaLine, result));
}

void vpara_reset(int block) {
    const Unit u(block);
    u.make_config_live();
    VparaRecord* r = display::vpara_record(block);
    if (r == nullptr) {
        return;
    }
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<int16_t*>(r) - blockserver::state().data_pool.data());
    // Leaves code, size and has_handler at 0, which is how a line without a usable target is
    // recognised later: it sends nothing and its output is 0.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    display::open_page_record(block, word, display::kTypeVpara);
    for (int n = 1; n <= 6; ++n) {
        const int i = n - 1;
        const int target = u.sc(2 * n - 1);
        const int number = u.sc(2 * n);
        r->block_and_number[i][0] = static_cast<int16_t>(target);
        r->block_and_number[i][1] = static_cast<int16_t>(number);
        display::copy_text_field(block, 2 * n, r->name[i]);
        VparaLine& line = r->lines[i];
        const Unit t(target);
        // The block, number and label are already stored here, so the item lists still get them
        // for a line whose target is not usable.
        if (target < 1 || target > 1950 || !t.valid()) {
            continue;
        }
        // Read through a 16-byte buffer because the record keeps only six characters; a unit that
        // fills them has no closing zero.
        char unit[16];
        display::copy_text_field(block, 2 * n + 1, unit);
        std::memcpy(r->unit[i], unit, sizeof r->unit[i]);
        // Numbers count the target's short parameters first, then its float parameters.
        const int shorts = t.row().short_params;
        const int floats = t.row().float_params;
        // For a target with 3 short and 2 float parameters, number 2 gives code 1251, number 4
        // gives code 1000, and number 6 matches nothing and leaves the code at 0.
        if (number >= 1 && number <= shorts) {
            line.code = static_cast<int16_t>(1249 + number);
            line.size = 2;
            line.value_word = t.sp_word(number, false);
        } else if (number > shorts && number <= shorts + floats) {
            line.code = static_cast<int16_t>(999 + number - shorts);
            line.size = 4;
            line.value_word = t.fp_word(number - shorts, false);
        }
        // Only a wired line may write: an unwired one still shows its parameter, but a store sends
        // nothing for it.
        if (u.ain_source(n) != blockserver::kNullAnalogSource && t.row().write_param != nullptr) {
            line.has_handler = 1;
            line.target = static_cast<int16_t>(target);
        }
    }
    u.set_aout(7, static_cast<float>(block));
}

} // namespace

void vpara_init() {
    blockserver::set_operator_page_reader(&display::vpara_page_entries);
    vpara_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t vpara_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    const int code = m->code();
    // Besides 4010 only the twelve codes 3000..3011 are taken, as many as there are block and
    // number settings; anything else is answered with 105.
    if ((code >= 3000 && code <= 3011) || code == 4010) {
        return write_values(m, bad_index);
    }
    *bad_index = 0;
    return 105;
}

void vpara_calc() {
    const Unit u = current_unit();
    VparaRecord* r = display::vpara_record(u.number());
    if (r == nullptr) {
        return;
    }
    blockserver::ServerState& s = blockserver::state();
    r->head.hidden = static_cast<uint8_t>(u.din(1) != 0);
    r->head.locked = static_cast<uint8_t>(u.din(2) != 0);
    r->head.updated = 1;
    const uint8_t store = static_cast<uint8_t>(u.din(3) != 0);
    // On the rising edge a line with a handler only notes a request, which the loop below turns
    // into a job; a line without one gets its result 1 at once.
    if (store != 0 && r->last_store == 0) {
        for (int i = 0; i < 6; ++i) {
            if (r->lines[i].has_handler != 0) {
                r->lines[i].request = 1;
            } else {
                r->lines[i].result = 1;
            }
        }
    }
    r->last_store = store;
    for (int i = 0; i < 6; ++i) {
        VparaLine& line = r->lines[i];
        if (line.request != 0 && line.code != 0) {
            // The job is always given four bytes, so a short fills the first two and the zeros
            // fill the rest.
            uint8_t payload[4] = {};
            const float x = u.ain(i + 1);
            if (line.size == 2) {
                const int16_t v = saturate_trunc<int16_t>(x);
                std::memcpy(payload, &v, sizeof v);
            } else {
                std::memcpy(payload, &x, sizeof x);
            }
            const blockserver::WriteEntry handler = s.instances[line.target].row->write_param;
            // A full job ring keeps the request for the next calc.
            if (blockserver::queue_param_job(line.target, line.code, payload, 4, handler, result_cell(r, i)) == 0) {
                line.request = 0;
            }
            display::display_words().store_change_flags |= 0x08;
        } else if (line.request != 0) {
            // The line has a handler but its number matches no parameter; without this the request
            // would stay set for good.
            line.request = 0;
        }
        // Reads the target's live parameter, not the input, so after a store the output changes
        // only once the parameter itself has changed.
        float y = 0.0f;
        if (line.size == 2) {
            y = s.data_pool[line.value_word];
        } else if (line.size == 4) {
            std::memcpy(&y, &s.data_pool[line.value_word], sizeof y);
        }
        u.set_aout(i + 1, y);
        u.set_dout(i + 1, line.result);
    }
}

} // namespace zm::blocks
