#pragma once
// The objects of a VUSER page: TXTOBJ (a text with a value), IMGOBJ (an image that can act
// as a button or switch) and PROOBJ (a programmer's progress bar), each a child window of
// the page with its own procedure; BAROBJ (a bargraph) draws the same way, but no page
// attaches it.
#include <cstdint>
#include <string>

#include "blockserver/display/vuser.h"

namespace zm::blockserver::display {

struct [[gnu::packed]] TxtobjRecord {
    ObjectHead head;
    char text_a[17], text_b[17];
    int16_t widget;
    int16_t text_blocks[10];
    uint8_t text_count;
    uint8_t error;
    float min, max;
    uint8_t width, decimals;
    int16_t list_next; // the next number the selection list gets, 0 while none is built
};

struct [[gnu::packed]] ImgobjRecord {
    ObjectHead head;
    int16_t image_a, image_b; // image table entry + 1, 0 none
    uint8_t shown_b;          // the image shown: 0 A, 1 B
    uint8_t drawn_b;          // the image last drawn
};

struct [[gnu::packed]] ProobjRecord {
    ObjectHead head;
    int16_t bar_length; // pixels of the bar, from the programmer's times
    int16_t widget;     // the text widget, 0 while "Text" is "no"
};

// A bargraph object: a window of its configured size that no page attaches yet.
struct [[gnu::packed]] BarobjRecord {
    ObjectHead head;
    int16_t widget; // the text widget, 0 while "Text" is "no"
    int16_t length; // pixels of the bar along its direction
    char unit[17];
    uint8_t spare;
};

TxtobjRecord* txtobj_record(int block);
BarobjRecord* barobj_record(int block);
ProobjRecord* proobj_record(int block);
ImgobjRecord* imgobj_record(int block);

// The text a TXTOBJ shows now.
std::string txtobj_text(int block);

// Pixels of a bar of `span` for `elapsed` of `total`: 0 without a total, full past its end.
int proobj_fraction(float elapsed, float total, int span);
// The text a PROOBJ shows under its "Text" setting; empty without a programmer.
std::string proobj_text(int block);

// Pixels of a bar of `span` for x on the scale low..high (a falling one when low > high):
// none below the scale, all above; an empty scale (low = high) has no inside.
int barobj_length(float x, float low, float high, int span);
// The value and unit a BAROBJ writes on its bar.
std::string barobj_text(int block);

// The page's part: an object's window at (x, y) of the page, and its refresh.
int create_object_window(int16_t type, int block, int x, int y, int width, int height, int page_window);
void update_object(int16_t type, int block, int window);

} // namespace zm::blockserver::display
