/*
 * Drives a block server through its Binding in one fixed order and appends return codes and
 * outputs to a single string, so two runs can be compared with one string comparison. The loops go
 * from language to type to kind to value, and the calls inside them depend on the language and
 * type selected last. Small helpers clear the shared buffers before a call and append them whole
 * after it, which gives each answer a fixed length. Values are also written along the way, so the
 * order of the calls is part of the result.
 */
#pragma once
// A block server's answers as bytes, for comparing one library's answers in two settings.
#include <cstring>
#include <string>

#include "blockserver/binding/binding.h"

namespace zm::test {

// Everything a build's exports answer, as bytes: for each of its languages and every type
// it accepts, the function texts, pins, value counts, every value's texts, value, default,
// limits and choice walk, the block ranges, requirements and menu texts. Each float value is
// read again after a write of 55.5, and each choice value after a write off its table (the
// one number the exports spell, "#n").
inline std::string exports_fingerprint(const blockserver::Binding& e, int languages) {
    std::string out;
    // Appends the object's own bytes, so it suits plain numbers and arrays of them. A pointer
    // passed here would record an address, which differs from run to run.
    const auto put = [&out](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    char a[ZB84_TEXT_BUFFER], b[ZB84_TEXT_BUFFER];
    char v[ZB84_TEXT_VALUE_BUFFER];
    // A call that writes less than a full buffer, or nothing, must not carry over bytes from the
    // call before it.
    const auto clear = [&] {
        std::memset(a, 0, sizeof a);
        std::memset(b, 0, sizeof b);
        std::memset(v, 0, sizeof v);
    };
    // The full buffers are taken, not just the text up to the closing zero, so bytes written
    // behind it count too.
    const auto texts = [&] {
        out.append(a, sizeof a);
        out.append(b, sizeof b);
        out.append(v, sizeof v);
    };
    const auto read = [&](int kind, int i) {
        clear();
        put(e.get_value(kind, i, v, a, b));
        texts();
    };
    for (int language = 0; language < languages; ++language) {
        put(e.set_language(language));
        for (int number = 0; number < 128; ++number) {
            clear();
            put(e.get_menu_text(number, a));
            texts();
        }
        for (int type = 0; type <= 255; ++type) {
            if (e.set_function(type) != 0) continue;
            // Records which types were accepted, as a refused one adds nothing to the string.
            put(type);
            clear();
            put(e.get_function_text(a, b));
            texts();
            // Indexed by the kind constants, so the loop below can use a kind directly to find its
            // count.
            int16_t count[ZB84_DIGITAL_OUTPUT + 1] = {};
            put(e.get_value_count(&count[ZB84_SHORT_CONFIG], &count[ZB84_FLOAT_CONFIG], &count[ZB84_SHORT_PARAM],
                                  &count[ZB84_FLOAT_PARAM], &count[ZB84_TEXT_FIELD]));
            put(e.get_pin_count(&count[ZB84_ANALOG_INPUT], &count[ZB84_DIGITAL_INPUT], &count[ZB84_ANALOG_OUTPUT],
                                &count[ZB84_DIGITAL_OUTPUT]));
            put(count);
            for (int kind = ZB84_SHORT_CONFIG; kind <= ZB84_DIGITAL_OUTPUT; ++kind) {
                for (int i = 0; i < count[kind]; ++i) {
                    clear();
                    put(e.get_value_text(kind, i, a, b));
                    texts();
                    if (kind > ZB84_TEXT_FIELD) continue; // pins have names only
                    read(kind, i);
                    int16_t decimals = 0, off = 0, choice = 0;
                    clear();
                    put(e.get_value_default(kind, i, v, &decimals));
                    texts();
                    put(decimals);
                    clear();
                    put(e.get_value_min(kind, i, v, &off, &choice));
                    texts();
                    put(off);
                    put(choice);
                    clear();
                    put(e.get_value_max(kind, i, v));
                    texts();
                    if (choice != 0) {
                        int16_t value = 0;
                        clear();
                        // The limit of 300 steps ends a walk whose callbacks never report an end.
                        for (int16_t r = e.get_value_first(kind, i, &value, a, b), n = 0; r == 0 && n < 300; ++n) {
                            put(value);
                            texts();
                            clear();
                            r = e.get_value_next(&value, a, b);
                        }
                        const int16_t off_table = 32767;
                        // The write comes after this value's default, limits and walk have been
                        // read. It may stay in force for later values whose choices or limits
                        // follow this one, so moving it would change the bytes.
                        put(e.set_value(kind, i, &off_table));
                        read(kind, i);
                    }
                    if (kind == ZB84_FLOAT_PARAM || kind == ZB84_FLOAT_CONFIG) {
                        const float written = 55.5f;
                        put(e.set_value(kind, i, &written));
                        read(kind, i);
                    }
                }
            }
            int16_t numbers[3] = {};
            put(e.get_requirements(&numbers[0], &numbers[1], &numbers[2]));
            put(numbers);
            int16_t group = 0;
            put(e.get_menu_no(&group));
            put(group);
            // This export and the two after it are optional: a library without one has a null
            // pointer here and adds nothing.
            if (e.get_block_info != nullptr) {
                const int16_t* ranges = nullptr;
                put(e.get_block_info(&ranges));
                // The ranges come as pairs of numbers, and a zero in the first place of a pair
                // ends the list.
                for (int i = 0; ranges != nullptr && ranges[i] != 0; i += 2) {
                    put(ranges[i]);
                    put(ranges[i + 1]);
                }
            }
            if (e.get_block_range != nullptr) {
                int16_t from = 0, to = 0;
                put(e.get_block_range(&from, &to));
                put(from);
                put(to);
            }
            if (e.get_locals != nullptr) {
                put(e.get_locals(&numbers[0], &numbers[1], &numbers[2]));
                put(numbers);
            }
        }
    }
    // The language outlasts this function, so it is put back to English for whatever uses the
    // library next.
    e.set_language(1);
    return out;
}

} // namespace zm::test
