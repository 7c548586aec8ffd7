/*
 * Finds texts by index in the table of the current language and walks the catalogue's order of
 * names, choice-count markers and choices. Both text_after and config_choice_text_index rely on a
 * marker standing directly behind the name it belongs to.
 */
#include "blockserver/core/text_table.h"

#include <cstring>

#include "blockserver/core/server_state.h"

namespace zm::blockserver {

int text_language(uint8_t language) {
    // Two-language builds hold German and English only: everything but English is German.
    if (build_data().languages == 2) {
        return language == 1 ? 1 : 0;
    }
    if (language == 1) {
        return 1;
    }
    if (language == 2) {
        return 2;
    }
    return 0;
}

const char* get_text(int index) {
    const BuildData& b = build_data();
    const char* const* table = b.texts[text_language(state().language)];
    if (index <= 0 || index >= b.text_count || b.markers[index] != 0) {
        return table[0];
    }
    return table[index];
}

int get_choice_count(int index) {
    const BuildData& b = build_data();
    if (index <= 0 || index >= b.text_count) {
        return 0;
    }
    return b.markers[index];
}

int text_after(int t) {
    // A text at 10 with a marker of 3 at 11 owns choices 12 to 14, so the next text is 15; without
    // a marker it is 11.
    const int count = get_choice_count(t + 1);
    return count > 0 ? t + 2 + count : t + 1;
}

int config_choice_text_index(int type, int n, int c) {
    const CatalogueRow& row = catalogue_row(type);
    int t = build_data().type_name_index[type & 0xFF];
    const int before = row.analog_inputs + row.digital_inputs + row.analog_outputs + row.digital_outputs +
                       row.float_params + row.short_params + row.float_configs + n;
    for (int i = 0; i < before; ++i) {
        t = text_after(t);
    }
    // The loop ends on the text just before value n, or on the type name if nothing precedes it.
    // This step reaches the value's own name; its marker follows, then choice 0 at t + 2.
    t = text_after(t);
    return t + 2 + c;
}

void copy_text(char* dst, const char* src, int capacity) {
    if (dst == nullptr || capacity <= 0) {
        return;
    }
    int i = 0;
    for (; i < capacity - 1 && src[i] != '\0'; ++i) {
        dst[i] = src[i];
    }
    dst[i] = '\0';
}

void split_short_long(const char* text, char* short_text, char* long_text, int capacity) {
    // The split writes a NUL over the bar, so it works on a copy, which also cuts texts to 511
    // characters.
    char work[512];
    copy_text(work, text, sizeof work);
    char* bar = std::strchr(work, '|');
    if (bar == nullptr) {
        copy_text(short_text, work, capacity);
        copy_text(long_text, work, capacity);
        return;
    }
    *bar = '\0';
    copy_text(short_text, work, capacity);
    copy_text(long_text, bar + 1, capacity);
}

} // namespace zm::blockserver
