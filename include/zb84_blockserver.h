/* Exported interface of every ZB84 block server (ZB84N03.so and its siblings).
 *
 * One block type is selected at a time with dll_set_function; every other query
 * refers to it. Integer arguments are 32-bit slots of which only the low 16 bits
 * count (signed). Every result is 0 for success or -1 for failure, except
 * dll_calu_moc_power's.
 *
 * Text buffers: a short or long text needs ZB84_TEXT_BUFFER bytes, a text value
 * ZB84_TEXT_VALUE_BUFFER bytes; the server never writes more than that.
 *
 * Not every build exports every function: bind each name separately with dlsym
 * and treat a missing one as "not available".
 */
#ifndef ZB84_BLOCKSERVER_H
#define ZB84_BLOCKSERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZB84_EXPORT __attribute__((visibility("default")))

enum {
    ZB84_TEXT_BUFFER = 70,
    ZB84_TEXT_VALUE_BUFFER = 17,
};

/* value_kind */
enum {
    ZB84_SHORT_CONFIG = 1,
    ZB84_FLOAT_CONFIG = 2,
    ZB84_SHORT_PARAM = 3,
    ZB84_FLOAT_PARAM = 4,
    ZB84_TEXT_FIELD = 5,
    ZB84_ANALOG_INPUT = 6,
    ZB84_DIGITAL_INPUT = 7,
    ZB84_ANALOG_OUTPUT = 8,
    ZB84_DIGITAL_OUTPUT = 9,
};

#define ZB84_OFF_VALUE (-32000)
#define ZB84_ENUMERATED (-31000)

ZB84_EXPORT int16_t dll_set_hardware(int32_t a, int32_t b, int32_t c);
ZB84_EXPORT int16_t dll_set_hardware2(int32_t d, int32_t e, int32_t c); /* N line only */
ZB84_EXPORT int16_t dll_set_language(int32_t lang);
ZB84_EXPORT int16_t dll_set_function(int32_t type);
ZB84_EXPORT int16_t dll_get_function_text(char* short_text, char* long_text);
ZB84_EXPORT int16_t dll_get_value_count(int16_t* sc, int16_t* fc, int16_t* sp, int16_t* fp, int16_t* tx);
ZB84_EXPORT int16_t dll_set_value(int32_t kind, int32_t index, const void* value);
ZB84_EXPORT int16_t dll_get_value(int32_t kind, int32_t index, void* value, char* short_text, char* long_text);
ZB84_EXPORT int16_t dll_get_value_text(int32_t kind, int32_t index, char* short_text, char* long_text);
ZB84_EXPORT int16_t dll_get_value_default(int32_t kind, int32_t index, void* value, int16_t* decimals);
ZB84_EXPORT int16_t dll_get_value_min(int32_t kind, int32_t index, void* min, int16_t* off_allowed, int16_t* choice);
ZB84_EXPORT int16_t dll_get_value_max(int32_t kind, int32_t index, void* max);
ZB84_EXPORT int16_t dll_get_value_first(int32_t kind, int32_t index, int16_t* value, char* short_text,
                                        char* long_text);
ZB84_EXPORT int16_t dll_get_value_next(int16_t* value, char* short_text, char* long_text);
ZB84_EXPORT int16_t dll_get_pin_count(int16_t* ai, int16_t* di, int16_t* ao, int16_t* dout);
/* ranges receives the address of the selected type's list of (from, to) pairs, ended by from == 0.
 * The address stays valid while the library is loaded. */
ZB84_EXPORT int16_t dll_get_block_info(const int16_t** ranges);
ZB84_EXPORT int16_t dll_get_requirements(int16_t* resource_id, int16_t* estimate, int16_t* cost);
/* Exported as the plain name; the decorated form cannot be an ELF symbol. */
ZB84_EXPORT int16_t dll_get_locals(int16_t* n_reserved, int16_t* n_initialised, int16_t* size);
ZB84_EXPORT int16_t dll_get_menu_no(int16_t* group);
ZB84_EXPORT int16_t dll_get_menu_text(int32_t number, char* text);

/* Older lines only (F and X builds). */
ZB84_EXPORT int16_t dll_get_block_range(int16_t* from, int16_t* to);
/* slots: the block type in each of the four option slots, 0 = empty. 0 = the combination fits,
 * -2 = a slot names no module kind, else the power sum (above the budget). */
ZB84_EXPORT int32_t dll_calu_moc_power(const int16_t* slots);

/* Function-pointer types for callers that bind with dlsym. */
typedef int16_t (*zb84_set_hardware_fn)(int32_t, int32_t, int32_t);
typedef int16_t (*zb84_set_language_fn)(int32_t);
typedef int16_t (*zb84_set_function_fn)(int32_t);
typedef int16_t (*zb84_get_function_text_fn)(char*, char*);
typedef int16_t (*zb84_get_value_count_fn)(int16_t*, int16_t*, int16_t*, int16_t*, int16_t*);
typedef int16_t (*zb84_set_value_fn)(int32_t, int32_t, const void*);
typedef int16_t (*zb84_get_value_fn)(int32_t, int32_t, void*, char*, char*);
typedef int16_t (*zb84_get_value_text_fn)(int32_t, int32_t, char*, char*);
typedef int16_t (*zb84_get_value_default_fn)(int32_t, int32_t, void*, int16_t*);
typedef int16_t (*zb84_get_value_min_fn)(int32_t, int32_t, void*, int16_t*, int16_t*);
typedef int16_t (*zb84_get_value_max_fn)(int32_t, int32_t, void*);
typedef int16_t (*zb84_get_value_first_fn)(int32_t, int32_t, int16_t*, char*, char*);
typedef int16_t (*zb84_get_value_next_fn)(int16_t*, char*, char*);
typedef int16_t (*zb84_get_pin_count_fn)(int16_t*, int16_t*, int16_t*, int16_t*);
typedef int16_t (*zb84_get_block_info_fn)(const int16_t**);
typedef int16_t (*zb84_get_requirements_fn)(int16_t*, int16_t*, int16_t*);
typedef int16_t (*zb84_get_locals_fn)(int16_t*, int16_t*, int16_t*);
typedef int16_t (*zb84_get_menu_no_fn)(int16_t*);
typedef int16_t (*zb84_get_menu_text_fn)(int32_t, char*);
typedef int16_t (*zb84_get_block_range_fn)(int16_t*, int16_t*);
typedef int32_t (*zb84_calu_moc_power_fn)(const int16_t*);

#ifdef __cplusplus
}
#endif

#endif
