// A small block server of the older lines (and a stand-in for version tests), built
// once per line and version: FAKE_LINE is 'X', 'F' or 'N', FAKE_VERSION 1 to 10. Its
// catalogue changes with the version in the ways a version change must handle: a type
// renumbered (17 -> 19 from X version 8), a type dropped (30 from version 9), more short
// parameters and pins (20 from version 8), fewer analog inputs (40 from version 8).
// Type 40 has two number ranges where the server gives a list; choice 1 of every
// short value has names longer than the tool keeps. The relay count 99 is
// refused by dll_set_hardware, and the menu text tells the language last set.
#include <cstdio>
#include <cstring>

#include "include/zb84_blockserver.h"

namespace {

constexpr int kVersion = FAKE_VERSION;
constexpr bool kNewer = kVersion >= 8;

struct fake_type {
    int type;
    const char* short_name;
    const char* long_name;
    int sc, fc, sp, fp, tx;
    int ai, di, ao, dout;
    int from, to;
    int menu;
    bool present;
};

const fake_type kTypes[] = {
    {1, "AINP", "Analog input", 1, 1, 1, 2, 1, 0, 0, 1, 1, 1, 99, 1, true},
    {17, "OLD17", "Type of the versions up to 7", 1, 0, 1, 0, 0, 1, 0, 1, 0, 100, 199, 2, !kNewer},
    {19, "NEW19", "Type of the versions from 8", 1, 0, 1, 0, 0, 1, 0, 1, 0, 100, 199, 2, kNewer},
    {20, "MATH", "Math", 0, 0, kNewer ? 3 : 2, 1, 0, kNewer ? 3 : 2, 0, 1, kNewer ? 1 : 0, 100, 299, 3, true},
    {30, "LOGIC", "Logic", 0, 0, 1, 0, 0, 0, 2, 0, 1, 100, 299, 3, kVersion < 9},
    {40, "SHRINK", "Fewer inputs from 8", 0, 0, kNewer ? 1 : 3, 0, 0, kNewer ? 2 : 3, 0, 1, 0, 300, 399, 3, true},
    {98, "VPARA", "Value references", 0, 0, 12, 0, 1, 0, 0, 0, 0, 400, 499, 4, true},
    {150, "HIGH_", "Type above the fixed range", 0, 1, 0, 0, 0, 1, 0, 0, 0, 500, 599, 5, true},
};

const fake_type* selected = nullptr;
int enum_value = 0;
int language = -1;
[[maybe_unused]] short ranges[6];

void put(char* out, const char* text) {
    if (out != nullptr) {
        std::snprintf(out, ZB84_TEXT_BUFFER, "%s", text);
    }
}

} // namespace

extern "C" {

ZB84_EXPORT int16_t dll_set_hardware(int32_t relays, int32_t, int32_t) { return relays == 99 ? -1 : 0; }
#if FAKE_LINE == 'N'
ZB84_EXPORT int16_t dll_set_hardware2(int32_t, int32_t, int32_t) { return 0; }
#endif
ZB84_EXPORT int16_t dll_set_language(int32_t lang) {
    if (lang < 0 || lang > 2) {
        return -1;
    }
    language = lang;
    return 0;
}

ZB84_EXPORT int16_t dll_set_function(int32_t type) {
    for (const auto& t : kTypes) {
        if (t.type == type && t.present) {
            selected = &t;
            return 0;
        }
    }
    selected = nullptr;
    return -1;
}

ZB84_EXPORT int16_t dll_get_function_text(char* s, char* l) {
    if (selected == nullptr) {
        return -1;
    }
    put(s, selected->short_name);
    put(l, selected->long_name);
    return 0;
}

ZB84_EXPORT int16_t dll_get_value_count(int16_t* sc, int16_t* fc, int16_t* sp, int16_t* fp, int16_t* tx) {
    if (selected == nullptr) {
        return -1;
    }
    *sc = static_cast<int16_t>(selected->sc);
    *fc = static_cast<int16_t>(selected->fc);
    *sp = static_cast<int16_t>(selected->sp);
    *fp = static_cast<int16_t>(selected->fp);
    *tx = static_cast<int16_t>(selected->tx);
    return 0;
}

ZB84_EXPORT int16_t dll_set_value(int32_t, int32_t, const void*) { return selected != nullptr ? 0 : -1; }

ZB84_EXPORT int16_t dll_get_value_text(int32_t kind, int32_t index, char* s, char* l) {
    if (selected == nullptr) {
        return -1;
    }
    char text[32];
    std::snprintf(text, sizeof text, "V%d.%d", kind, index);
    put(s, text);
    put(l, "value");
    return 0;
}

// Defaults that say where they come from: 100 + index for short parameters, 200 +
// index for short configuration, 1.5 + index and 2.5 + index for the floats.
ZB84_EXPORT int16_t dll_get_value_default(int32_t kind, int32_t index, void* value, int16_t* decimals) {
    if (selected == nullptr) {
        return -1;
    }
    *decimals = 1;
    switch (kind) {
    case ZB84_SHORT_PARAM:
        *static_cast<int16_t*>(value) = static_cast<int16_t>(100 + index);
        return 0;
    case ZB84_SHORT_CONFIG:
        *static_cast<int16_t*>(value) = static_cast<int16_t>(200 + index);
        return 0;
    case ZB84_FLOAT_PARAM:
        *static_cast<float*>(value) = 1.5f + static_cast<float>(index);
        return 0;
    case ZB84_FLOAT_CONFIG:
        *static_cast<float*>(value) = 2.5f + static_cast<float>(index);
        return 0;
    case ZB84_TEXT_FIELD:
        std::memcpy(value, "TXT             ", 17);
        return 0;
    default:
        return -1;
    }
}

ZB84_EXPORT int16_t dll_get_value_min(int32_t, int32_t, void* value, int16_t* off, int16_t* choice) {
    if (selected == nullptr) {
        return -1;
    }
    *static_cast<int16_t*>(value) = 0;
    *off = 1;
    *choice = 1;
    return 0;
}

ZB84_EXPORT int16_t dll_get_value_max(int32_t, int32_t, void* value) {
    if (selected == nullptr) {
        return -1;
    }
    *static_cast<int16_t*>(value) = 2;
    return 0;
}

ZB84_EXPORT int16_t dll_get_value_first(int32_t, int32_t, int16_t* value, char* s, char* l) {
    if (selected == nullptr) {
        return -1;
    }
    enum_value = 0;
    *value = 0;
    put(s, "c0");
    put(l, "choice 0");
    return 0;
}

ZB84_EXPORT int16_t dll_get_value_next(int16_t* value, char* s, char* l) {
    if (enum_value < 2) {
        ++enum_value;
    }
    *value = static_cast<int16_t>(enum_value);
    // Choice 1 has a short name longer than the tool keeps (21 characters).
    put(s, enum_value == 1 ? "c1 with a name past 21 characters" : "c");
    put(l, "choice");
    return 0;
}

ZB84_EXPORT int16_t dll_get_pin_count(int16_t* ai, int16_t* di, int16_t* ao, int16_t* dout) {
    if (selected == nullptr) {
        return -1;
    }
    *ai = static_cast<int16_t>(selected->ai);
    *di = static_cast<int16_t>(selected->di);
    *ao = static_cast<int16_t>(selected->ao);
    *dout = static_cast<int16_t>(selected->dout);
    return 0;
}

#if FAKE_LINE == 'X' && FAKE_VERSION <= 4
ZB84_EXPORT int16_t dll_get_block_range(int16_t* from, int16_t* to) {
    if (selected == nullptr) {
        return -1;
    }
    *from = static_cast<int16_t>(selected->from);
    *to = static_cast<int16_t>(selected->to);
    return 0;
}
#else
ZB84_EXPORT int16_t dll_get_block_info(const int16_t** out) {
    if (selected == nullptr) {
        return -1;
    }
    ranges[0] = static_cast<short>(selected->from);
    ranges[1] = static_cast<short>(selected->to);
    ranges[2] = 0;
    ranges[3] = 0;
    if (selected->type == 40) {
        ranges[1] = 349;
        ranges[2] = 370;
        ranges[3] = 399;
        ranges[4] = 0;
        ranges[5] = 0;
    }
    *out = ranges;
    return 0;
}
#endif

ZB84_EXPORT int16_t dll_get_requirements(int16_t* id, int16_t* estimate, int16_t* cost) {
    if (selected == nullptr) {
        return -1;
    }
    *id = static_cast<int16_t>(selected->type + 1000);
    *estimate = 1200;
    *cost = 500;
    return 0;
}

ZB84_EXPORT int16_t dll_get_menu_no(int16_t* group) {
    if (selected == nullptr) {
        return -1;
    }
    *group = static_cast<int16_t>(selected->menu);
    return 0;
}

ZB84_EXPORT int16_t dll_get_menu_text(int32_t, char* text) {
    char menu[16];
    std::snprintf(menu, sizeof menu, "Menu%d", language);
    put(text, menu);
    return 0;
}

#if FAKE_LINE == 'F' || (FAKE_LINE == 'X' && FAKE_VERSION >= 6 && FAKE_VERSION <= 9)
ZB84_EXPORT int32_t dll_calu_moc_power(const int16_t* slots) {
    const int32_t sum = (slots[0] + slots[1] + slots[2] + slots[3]) * 10;
    return sum > 260 ? sum : 0;
}
#endif

} // extern "C"
