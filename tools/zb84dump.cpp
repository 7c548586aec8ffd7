// zb84dump: shows what a block-server library holds, type by type, in one language.
//
//   zb84dump LIBRARY [--type N | --all] [--lang de|en|fr]
//
// Everything is read through the library's exports, as the engineering tool reads it.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "blockserver/binding/binding.h"
#include "platform/os/cp1252.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/numbers.h"

namespace {

using zm::platform::cp1252_to_utf8;
using zm::platform::DynamicLibrary;

using Server = zm::blockserver::Binding;

// The library delivers its texts in code page 1252; each text printed here goes through this
// conversion, so umlauts and accents reach the terminal as UTF-8.
std::string u8(const char* text) { return cp1252_to_utf8(text); }

// Indexed by the kind numbers 1 to 9 that the library's calls take, with an unused entry 0. The
// order must match those numbers and the counts array in dump_type.
const char* kKindNames[] = {"", "short configuration", "float configuration", "short parameter",
                            "float parameter", "text field", "analog input", "digital input",
                            "analog output", "digital output"};

// Walks the choices of one value with a first/next pair of calls. get_value_next gets neither kind
// nor index, so it continues from the last get_value_first; another walk must not be started in
// between. A value without choices prints nothing.
void print_choices(const Server& s, int kind, int index) {
    char st[ZB84_TEXT_BUFFER];
    char lt[ZB84_TEXT_BUFFER];
    int16_t v = 0;
    if (s.get_value_first(kind, index, &v, st, lt) != 0) {
        return;
    }
    int guard = 0;
    // The first choice is already in the buffers, so it is printed before the next is asked for.
    // The guard ends the walk after 1000 printed choices, should the library never report an end.
    do {
        std::printf("        choice %d: %s | %s\n", v, u8(st).c_str(), u8(lt).c_str());
    } while (s.get_value_next(&v, st, lt) == 0 && ++guard < 1000);
}

void print_value(const Server& s, int kind, int index) {
    // Both texts start empty, so a call that writes nothing still leaves a terminated string to
    // print.
    char st[ZB84_TEXT_BUFFER] = "";
    char lt[ZB84_TEXT_BUFFER] = "";
    s.get_value_text(kind, index, st, lt);
    std::printf("    %s %d: %s | %s\n", kKindNames[kind], index, u8(st).c_str(), u8(lt).c_str());
    // Pins have a name only. The kinds from analog input upwards are the pins, so this comparison
    // relies on their numbers lying above those of the values.
    if (kind >= ZB84_ANALOG_INPUT) {
        return;
    }
    // What the library writes here depends on the kind: a short, a float or a text. The buffers
    // are therefore raw bytes of text size, zeroed so that an unwritten one reads as 0 or as an
    // empty text.
    unsigned char def[ZB84_TEXT_VALUE_BUFFER] = {};
    unsigned char min[ZB84_TEXT_VALUE_BUFFER] = {};
    unsigned char max[ZB84_TEXT_VALUE_BUFFER] = {};
    int16_t decimals = 0;
    int16_t off = 0;
    int16_t choice = 0;
    s.get_value_default(kind, index, def, &decimals);
    s.get_value_min(kind, index, min, &off, &choice);
    s.get_value_max(kind, index, max);
    // The bytes are copied out, not read through a cast pointer: a char array need not be aligned
    // for a short or a float, and such a read would break the aliasing rules.
    auto as_short = [](const unsigned char* p) {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<int>(v);
    };
    auto as_float = [](const unsigned char* p) {
        float v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    };
    switch (kind) {
    case ZB84_SHORT_CONFIG:
    case ZB84_SHORT_PARAM:
        std::printf("        default %d  min %d  max %d  off %d  choice %d\n", as_short(def), as_short(min),
                    as_short(max), off, choice);
        if (choice != 0) {
            print_choices(s, kind, index);
        }
        break;
    case ZB84_FLOAT_CONFIG:
    case ZB84_FLOAT_PARAM:
        // The value's own number of decimals sets the precision of all three numbers: with
        // decimals 2, a default of 1.5 prints as 1.50.
        std::fputs(zm::platform::format_c("        default %.*f  min %.*f  max %.*f  off %d  decimals %d\n", decimals,
                                          as_float(def), decimals, as_float(min), decimals, as_float(max), off,
                                          decimals)
                       .c_str(),
                   stdout);
        break;
    default:
        // For a text the default is the string itself, while the maximum is its greatest length,
        // stored as a short.
        std::printf("        default \"%s\"  max length %d\n", u8(reinterpret_cast<char*>(def)).c_str(),
                    as_short(max));
        break;
    }
}

// Prints one block type and returns false, with nothing printed, when the library refuses the
// number. set_function must come first: the later calls carry no type number and answer for the
// type selected here.
bool dump_type(const Server& s, int type) {
    if (s.set_function(type) != 0) {
        return false;
    }
    char st[ZB84_TEXT_BUFFER] = "";
    char lt[ZB84_TEXT_BUFFER] = "";
    s.get_function_text(st, lt);
    std::printf("type %d: %s | %s\n", type, u8(st).c_str(), u8(lt).c_str());
    int16_t ai = 0, di = 0, ao = 0, dout = 0;
    s.get_pin_count(&ai, &di, &ao, &dout);
    int16_t sc = 0, fc = 0, sp = 0, fp = 0, tx = 0;
    s.get_value_count(&sc, &fc, &sp, &fp, &tx);
    std::printf("  pins: %d analog in, %d digital in, %d analog out, %d digital out\n", ai, di, ao, dout);
    std::printf("  values: %d short config, %d float config, %d short param, %d float param, %d text\n", sc,
                fc, sp, fp, tx);
    std::printf("  block numbers:");
    // Optional exports, hence the null tests. The list holds pairs of first and last number and
    // ends with a 0 in the place of a first number: 10, 19, 40, 49, 0 prints as 10-19 40-49.
    // Without the list, the single range is used.
    if (s.get_block_info != nullptr) {
        const int16_t* ranges = nullptr;
        s.get_block_info(&ranges);
        for (int i = 0; ranges != nullptr && ranges[i] != 0; i += 2) {
            std::printf(" %d-%d", ranges[i], ranges[i + 1]);
        }
    } else if (s.get_block_range != nullptr) {
        int16_t from = 0, to = 0;
        s.get_block_range(&from, &to);
        std::printf(" %d-%d", from, to);
    }
    std::printf("\n");
    int16_t res = 0, estimate = 0, cost = 0;
    s.get_requirements(&res, &estimate, &cost);
    std::printf("  requirements: resource %d, estimate %d, cost %d\n", res, estimate, cost);
    if (s.get_locals != nullptr) {
        int16_t reserved = 0, initialised = 0, size = 0;
        s.get_locals(&reserved, &initialised, &size);
        std::printf("  instance: %d words, %d initialised and %d reserved local words\n", size, initialised,
                    reserved);
    }
    int16_t group = 0;
    s.get_menu_no(&group);
    char palette[ZB84_TEXT_BUFFER] = "";
    s.get_menu_text(group, palette);
    std::printf("  palette group %d: %s\n", group, u8(palette).c_str());
    // Indexed by kind like kKindNames, entry 0 unused. The loop below sets the order of the
    // output: pins first, then parameters, configuration and text fields.
    const int counts[] = {0, sc, fc, sp, fp, tx, ai, di, ao, dout};
    for (int kind : {6, 7, 8, 9, 4, 3, 2, 1, 5}) {
        for (int i = 0; i < counts[kind]; ++i) {
            print_value(s, kind, i);
        }
    }
    return true;
}

// A block type number: decimal digits only, 0..255.
bool parse_type(std::string_view text, int* type) {
    // from_chars accepts a minus sign but no blank or plus, so the minus is tested apart;
    // otherwise "-0" would pass as 0. "12x" fails because the end is not reached, "256" because of
    // the range. On failure *type stays untouched.
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text[0] == '-' || ec != std::errc() || end != text.data() + text.size() ||
        value > 255) {
        return false;
    }
    *type = value;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: zb84dump LIBRARY [--type N | --all] [--lang de|en|fr]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const char* path = argv[1];
    // A negative type means every type. The last of several --type and --all options wins, as each
    // overwrites this.
    int type = -1;
    int lang = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--all") {
            type = -1;
        } else if (arg == "--type" && i + 1 < argc) {
            if (!parse_type(argv[++i], &type)) {
                std::fprintf(stderr, "zb84dump: --type wants a block type number from 0 to 255, not \"%s\"\n",
                             argv[i]);
                return 2;
            }
        } else if (arg == "--lang" && i + 1 < argc) {
            const std::string_view l = argv[++i];
            lang = l == "de" ? 0 : l == "en" ? 1 : l == "fr" ? 2 : -1;
            if (lang < 0) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    std::string error;
    auto lib = DynamicLibrary::open(path, &error);
    if (!lib) {
        std::fprintf(stderr, "zb84dump: cannot load %s: %s\n", path, error.c_str());
        return 1;
    }
    const Server s = Server::of(*lib);
    // These must all be there because dump_type and its helpers call them without a test. The
    // exports for block numbers and local words are left out, since dump_type checks those itself.
    const bool complete = s.set_language && s.set_function && s.get_function_text && s.get_value_count &&
                          s.get_pin_count && s.get_value && s.get_value_text && s.get_value_default &&
                          s.get_value_min && s.get_value_max && s.get_value_first && s.get_value_next &&
                          s.get_requirements && s.get_menu_no && s.get_menu_text;
    if (!complete) {
        std::fprintf(stderr, "zb84dump: %s is not a block-server library\n", path);
        return 1;
    }
    // Chosen before the first text is fetched, so that all the output is in one language.
    s.set_language(lang);
    if (type >= 0) {
        if (!dump_type(s, type)) {
            std::fprintf(stderr, "zb84dump: type %d does not exist in %s\n", type, path);
            return 1;
        }
        return 0;
    }
    int found = 0;
    // Type numbers may have gaps; a number the library refuses prints nothing and is not counted.
    for (int t = 1; t <= 255; ++t) {
        if (dump_type(s, t)) {
            ++found;
            std::printf("\n");
        }
    }
    std::printf("%d block types\n", found);
    return 0;
}
