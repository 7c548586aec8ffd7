#pragma once
// VUSER: a freely laid-out operator page drawn with the kit's windows. Up to sixteen object
// blocks (TXTOBJ, IMGOBJ) wired to its OBJ inputs become child windows at configured
// positions over an optional background image; the page is built on the first calc after
// the menu opened it, refreshed every calc, and closed when the menu leaves it.
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/oppage_record.h"
#include "platform/embgfx/surface.h"

namespace zm::blockserver::display {

inline constexpr int16_t kTypeVuser = 180;
inline constexpr int16_t kTypeTxtobj = 181;
inline constexpr int16_t kTypeImgobj = 182;
inline constexpr int16_t kTypeProobj = 183;
inline constexpr int16_t kTypeBarobj = 184;
inline constexpr int kVuserObjects = 16;

struct [[gnu::packed]] VuserObject {
    int16_t block;
    int16_t type; // 181, 182, 183 or 0
    uint32_t record_word;
    int16_t window;
    uint8_t press; // 1 clicked, 2 released
    uint8_t spare;
};

struct [[gnu::packed]] VuserRecord {
    OppageHead head;
    uint8_t opened; // set by the menu
    uint8_t built;
    int16_t page_window;
    int16_t background; // image table entry + 1, 0 none
    VuserObject objects[kVuserObjects];
    uint8_t update_mode; // 0 no object, 1 one, 2 several
    uint8_t update_position;
    uint32_t page_colour;
};

// What every object block keeps first in its reserved words.
struct [[gnu::packed]] ObjectHead {
    int16_t width, height;
    uint8_t attach; // cleared by the page that attaches it
    uint8_t lock;
    uint8_t shown;
    uint8_t built;
    uint8_t press; // 1 clicked, 2 released, 0 taken
    uint8_t spare;
    int16_t page; // the VUSER showing it
};

VuserRecord* vuser_record(int block);
ObjectHead* object_head(int block);

// A colour setting of six decimal digits RRGGBB (each 0..99) as a kit colour; a value past
// 0..999999 takes the nearer end, a NaN is 0 (black).
embgfx::Colour decimal_colour(float v);

} // namespace zm::blockserver::display

namespace zm::blocks {

void vuser_init();
void vuser_calc();
uint8_t vuser_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);
void txtobj_init();
void txtobj_calc();
uint8_t txtobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);
void imgobj_init();
void imgobj_calc();
uint8_t imgobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);
void proobj_init();
void proobj_calc();
uint8_t proobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);
void barobj_init();
void barobj_calc();
uint8_t barobj_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index);
int16_t txtobj_mode_first(int16_t block, int16_t value);
int16_t txtobj_mode_next(int16_t block, int16_t value);

} // namespace zm::blocks
