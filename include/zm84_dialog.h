/* The exports of the parameter dialog library ZM84_Dialog that the engineering tool
 * binds by name. The library is optional: without it, or when its server did not start,
 * the tool opens its own parameter dialog. */
#ifndef ZM84_DIALOG_H
#define ZM84_DIALOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One block of the engineering list: its number, its type and its first text. */
#pragma pack(push, 1)
typedef struct zm84_eng_row {
    int32_t block_number;
    int32_t block_type;
    char text[17];
} zm84_eng_row;
#pragma pack(pop)

typedef struct zm84_eng_list {
    int32_t count;
    const zm84_eng_row* rows;
} zm84_eng_list;

/* One text value: 16 characters and a zero. */
typedef char zm84_text_record[17];

/* block number, block type, the three value buffers (texts, shorts: configuration then
 * parameters, doubles likewise), an out flag the library sets to 1, the result (-1 not
 * run, 0 cancelled, 1 confirmed), the online flag, then the value slot: its A/H and W
 * and whether the type has one. */
typedef void (*zm84_parameter_dialog_fn)(int32_t block_number, int32_t block_type, zm84_text_record* texts,
                                         int16_t* shorts, double* doubles, int16_t* out_flag, int16_t* result,
                                         int32_t online, int32_t* slot_int, float* slot_float, int32_t uses_slot);
typedef void (*zm84_vpara_set_eng_fn)(const zm84_eng_list* list);
/* parent window, the caller's module, operating version, language index: 0 when the
 * device-library server took the version; the first call starts or finds the server. */
typedef int32_t (*zm84_init_server_fn)(void* parent, void* module, int32_t operating_version, int32_t language);
typedef int32_t (*zm84_set_operation_version_fn)(int32_t operating_version);
typedef int32_t (*zm84_set_language_fn)(int32_t language);
typedef void (*zm84_shutdown_fn)(void);
/* One flag per COM1..COM8 set for a USB serial port; the number of such ports. */
typedef int32_t (*zm84_get_usb_com_ports_fn)(int32_t flags[8]);

#ifdef __cplusplus
}
#endif

#endif
