#pragma once
// The rules of one terminal slot: from the block in the slot, its configuration and the
// device options, which picture stands there (a connection variant looked up by slot
// kind), whether it is mirrored, and the slot's texts.
#include <string>
#include <string_view>
#include <vector>

#include "tool/terminals/connection_diagram.h"

namespace zm::terminals {

// Text kinds of the page's text positions.
enum TextKind : int {
    text_label = 0,
    text_label_63 = 1,
    text_label_95 = 2,
    text_config = 3,
    text_config_p = 4,
    text_config_five = 5,
    text_config_four = 6,
    text_pin = 12, // 12 to 21: one terminal row each
    text_title = 22,
};

// Appends the text at the position of the kind and index; nothing for a kind or index
// without a position.
void add_diagram_text(std::vector<DiagramText>& texts, int kind, std::string_view text, int index);

struct SlotWork {
    SlotTable& table;
    std::vector<DiagramText>& texts;
    DiagramQueries& queries;
};

struct SlotDecision {
    int variant = -1; // -1: no picture
    int kind = 0;
    bool mirrored = false;
};

// Decides the slot and appends its texts.
SlotDecision decide_slot_variant(SlotWork& work, int number, int slot, int kind);

// The picture of a variant in a slot kind, 0 for none.
int slot_picture_number(int kind, int variant);

// A pin label: the pin's terminal text trimmed, or, for an unconnected pin, the pin's
// own name from the block server. `fallback_kind` is a pin kind (6 to 9).
struct PinLabel {
    int fallback_kind = 0;
    int fallback_index = 0;
    int direction = 1; // 0 to 3
};
std::string pin_label(DiagramQueries& queries, int type, int row_1, int pin, bool input, const PinLabel& how);

} // namespace zm::terminals
