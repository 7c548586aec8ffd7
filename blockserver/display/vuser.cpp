// VUSER: the page window and the attaching of its objects.
#include "blockserver/display/vuser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/input_sources.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/vuser_objects.h"

namespace zm::blockserver::display {

// Runs an operator page whose state lives in a record in the block's reserved words. While the
// record is marked opened, the calc builds the page and object windows if they are missing, passes
// the lock on to the objects and redraws one or two of them in turn. Presses travel the other way:
// the window procedure stores them in the object's record, where the object's own calc picks them
// up. Page and objects share this state through the data pool, so a handle in a record must be
// dropped together with its window.
VuserRecord* vuser_record(int block) {
    const uint32_t word = reserved_record_word(block, kTypeVuser, sizeof(VuserRecord));
    return word ? reinterpret_cast<VuserRecord*>(&state().data_pool[word]) : nullptr;
}

// The object types are consecutive, 181 to 184, so one range test covers them. Their records begin
// with the same head, which lets the page handle an object without knowing its full layout.
ObjectHead* object_head(int block) {
    const int16_t type = block_type(block);
    if (type < kTypeTxtobj || type > kTypeBarobj) {
        return nullptr;
    }
    const uint32_t word = reserved_record_word(block, type, sizeof(ObjectHead));
    return word ? reinterpret_cast<ObjectHead*>(&state().data_pool[word]) : nullptr;
}

embgfx::Colour decimal_colour(float v) {
    // A value past either end is read as that end (below 0 black, above 999999 white), the
    // nearest colour the setting can name; a NaN names no digits and is read as 0, black.
    if (std::isnan(v))
        v = 0.0f;
    // Clamping first keeps the cast within int32_t. The digits are then split into pairs and
    // stretched from 0..99 to 0..255: 995000 gives 99, 50 and 0, so red 255, green 128 and blue 0.
    const auto n = static_cast<int32_t>(std::clamp(std::trunc(v), 0.0f, 999999.0f));
    auto scale = [](int32_t c) { return static_cast<int>(c * 255 / 99); };
    return embgfx::rgb(scale(n / 10000), scale(n % 10000 / 100), scale(n % 100));
}

} // namespace zm::blockserver::display

namespace zm::blocks {

namespace display = blockserver::display;
using display::ObjectHead;
using display::VuserRecord;

namespace {

// Inputs "OBJ 1".."OBJ 16"; "hide", "lock". Outputs "Bl-No"; "fkey", "down", "up". Short
// configuration: cover the status line, cover the title line, then X and Y of each object.
embgfx::WindowManager& wm() { return display::device_display().windows(); }

VuserRecord* page_of_window(int handle) {
    return display::vuser_record(wm().user(handle));
}

void vuser_page_proc(embgfx::WindowManager& w, const embgfx::Message& m) {
    VuserRecord* r = page_of_window(m.window);
    if (r == nullptr) {
        w.default_proc(m);
        return;
    }
    if (m.kind == embgfx::kMsgPaint) {
        const embgfx::Rect box = w.rect(m.window);
        const auto& images = display::device_display().images;
        // The entry is the table index plus 1, so a cleared record means no image and gets the
        // default painting.
        if (r->background > 0 && images[r->background - 1].image != nullptr) {
            embgfx::WindowManager::draw_bitmap(w.kit(), *images[r->background - 1].image, box.x0, box.y0);
        } else {
            w.default_proc(m);
        }
    } else if (m.kind == embgfx::kMsgNotify) {
        for (display::VuserObject& o : r->objects) {
            // A free slot holds window 0 and must not match. The code also goes into the object's
            // own record, since that is the copy the object's calc reads and clears.
            if (o.window == m.child && o.window != 0) {
                o.press = static_cast<uint8_t>(m.code);
                if (ObjectHead* head = display::object_head(o.block)) {
                    head->press = static_cast<uint8_t>(m.code);
                }
            }
        }
    }
}

// Takes the page down but keeps the record, so a later opening builds it afresh. The object
// windows are children of the page window, so only their handles are zeroed here. Clearing the
// shown flag makes an image object's calc stop handling presses.
void close_objects(VuserRecord& r) {
    r.opened = 0;
    r.built = 0;
    if (r.page_window != 0) {
        wm().remove(r.page_window);
    }
    r.page_window = 0;
    for (display::VuserObject& o : r.objects) {
        o.window = 0;
        if (ObjectHead* head = display::object_head(o.block)) {
            head->lock = 0;
            head->shown = 0;
        }
    }
}

void find_objects(const Unit& u, VuserRecord& r) {
    int found = 0;
    for (int n = 1; n <= display::kVuserObjects; ++n) {
        display::VuserObject& o = r.objects[n - 1];
        o = {};
        if (u.ain_source(n) == blockserver::kNullAnalogSource) {
            continue;
        }
        const float v = std::trunc(u.ain(n));
        // A NaN or a number outside 0..1950 fails the test and becomes 0, so the cast sees only
        // values an int can hold.
        const int b = v >= 0.0f && v <= 1950.0f ? static_cast<int>(v) : 0;
        const int16_t type = display::block_type(b);
        ObjectHead* head = display::object_head(b);
        if (head == nullptr || type == display::kTypeBarobj) {
            continue; // BAROBJ is not attached by this page
        }
        o.block = static_cast<int16_t>(b);
        o.type = type;
        o.record_word = static_cast<uint32_t>(reinterpret_cast<int16_t*>(head) - blockserver::state().data_pool.data());
        head->attach = 0;
        head->page = static_cast<int16_t>(u.number());
        ++found;
    }
    r.update_mode = static_cast<uint8_t>(found >= 2 ? 2 : found);
    r.update_position = 0;
}

void build_page(const Unit& u, VuserRecord& r) {
    r.built = 1;
    char name[16];
    display::copy_text_field(u.number(), 2, name);
    r.background = static_cast<int16_t>(display::find_image(name) + 1);
    // Only the top edge moves: 181 rows remain below both upper lines, 206 when the title line is
    // covered and all 240 when the status line is. The status line setting wins if both are set.
    embgfx::Rect box{0, 59, 319, 239};
    if (u.sc(1) != 0) {
        box = {0, 0, 319, 239};
    } else if (u.sc(2) != 0) {
        box = {0, 34, 319, 239};
    }
    r.page_window = static_cast<int16_t>(wm().create(box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1,
                                                     embgfx::kDesktop, embgfx::kWindowShow | embgfx::kWindowMemoryDevice,
                                                     0, vuser_page_proc, u.number()));
    find_objects(u, r);
    for (int n = 1; n <= display::kVuserObjects; ++n) {
        display::VuserObject& o = r.objects[n - 1];
        const ObjectHead* head = display::object_head(o.block);
        // An object without a size, for instance because its first calc has not run, keeps window
        // 0 and is not retried while the page stays built. Positions start at setting 3: object 1
        // uses 3 and 4, object 16 uses 33 and 34.
        if (o.type == 0 || head == nullptr || head->width <= 0 || head->height <= 0) {
            continue;
        }
        o.window = static_cast<int16_t>(display::create_object_window(o.type, o.block, u.sc(1 + 2 * n),
                                                                      u.sc(2 + 2 * n), head->width, head->height,
                                                                      r.page_window));
    }
    r.page_colour = display::device_display().screen().colour_of_code(250);
    wm().set_background(r.page_window, r.page_colour);
}

void vuser_reset(int block) {
    const Unit u(block);
    u.make_config_live();
    VuserRecord* r = display::vuser_record(block);
    if (r == nullptr) {
        return;
    }
    // The record may hold a handle from before this init. The window is removed only if it still
    // carries this block's number, and before the clearing below loses the handle.
    if (r->page_window != 0 && wm().user(r->page_window) == block) {
        wm().remove(r->page_window);
    }
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<int16_t*>(r) - blockserver::state().data_pool.data());
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    display::open_page_record(block, word, display::kTypeVuser);
    u.set_aout(1, static_cast<float>(block));
}

} // namespace

void vuser_init() {
    vuser_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t vuser_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void vuser_calc() {
    const Unit u = current_unit();
    VuserRecord* r = display::vuser_record(u.number());
    if (r == nullptr) {
        return;
    }
    display::DisplayWords& d = display::display_words();
    r->head.hidden = static_cast<uint8_t>(u.din(1) != 0);
    // Under the idle clock the window is only hidden, so a later calc can show the built page
    // again; a page that was left is torn down. The outputs read 0 in both cases.
    if (r->opened == 0 || d.idle_clock_shown) {
        if (r->page_window != 0) {
            if (d.idle_clock_shown) {
                wm().hide(r->page_window);
            } else {
                close_objects(*r);
            }
        }
        for (int n = 1; n <= 3; ++n) {
            u.set_dout(n, 0);
        }
        return;
    }
    if (r->built == 0) {
        build_page(u, *r);
    }
    const embgfx::Colour page = display::device_display().screen().colour_of_code(250);
    if (page != r->page_colour) {
        r->page_colour = page;
        wm().set_background(r->page_window, page);
    }
    u.set_dout(1, static_cast<int16_t>(d.first_key_held));
    u.set_dout(2, static_cast<int16_t>(d.keys.down_hold != 0));
    u.set_dout(3, static_cast<int16_t>(d.keys.up_hold != 0));
    r->head.locked = static_cast<uint8_t>(u.din(2) != 0);
    for (const display::VuserObject& o : r->objects) {
        if (ObjectHead* head = o.type != 0 ? display::object_head(o.block) : nullptr) {
            head->lock = r->head.locked;
            head->shown = 1;
        }
    }
    // Several objects share the calcs two at a time; one object updates every calc.
    const int updates = r->update_mode == 2 ? 2 : r->update_mode;
    for (int k = 0; k < updates; ++k) {
        // The search goes round the slots, skips free ones and gives up after one full round. With
        // objects in slots 0, 5 and 9, one calc updates 0 and 5, the next 9 and 0.
        for (int tries = 0; tries < display::kVuserObjects; ++tries) {
            const display::VuserObject& o = r->objects[r->update_position];
            r->update_position = static_cast<uint8_t>((r->update_position + 1) % display::kVuserObjects);
            if (o.type != 0) {
                display::update_object(o.type, o.block, o.window);
                break;
            }
        }
    }
    wm().show(r->page_window);
    wm().execute();
}

} // namespace zm::blocks
