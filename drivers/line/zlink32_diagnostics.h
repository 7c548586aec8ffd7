#pragma once
/* Exports of the line driver beside the documented set, for tools and people. */
#include <stdint.h>

#include "zlink32.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The operating system's last refusal that made a call fail, as a sentence for a person
 * (for example "open /dev/ttyS0: Permission denied (the user must be in the dialout
 * group)"): the text of the line number, or the driver's own (the line table, the open
 * lock) when the line has none or line_number is -1. Copies at most length - 1 bytes and
 * a NUL; answers the number of bytes copied (0: nothing to tell), -99 without a buffer. */
ZLK_EXPORT int16_t dll_GetLastOsErrorText(int16_t line_number, char* buffer, int16_t length);

#ifdef __cplusplus
}
#endif
