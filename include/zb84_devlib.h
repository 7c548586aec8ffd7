/* The request channel of the device-library server ZB84FXX.kvl, as both sides see it.
 *
 * One shared block per server ("<base>.Memory"), a request event ("<base>.Request"), an
 * acknowledge event ("<base>.Ack") and an access semaphore ("<base>.Access") that nobody
 * takes. The base is made by DEVLIB_BASE_FORMAT from DEVLIB_SERVICE and the server's process
 * id, or 0 for a server started by hand with "/debug".
 *
 * The client writes code, argument and DEVLIB_NO_ANSWER into the head, the request's data
 * into the data area, signals the request event and waits for the acknowledgement; the
 * server writes the result before it acknowledges. Offsets below count from the start of
 * the data area unless they say otherwise. Little-endian, fixed widths.
 */
#ifndef ZB84_DEVLIB_H
#define ZB84_DEVLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEVLIB_SERVICE "DevLib"
#define DEVLIB_BASE_FORMAT "CServerApp::%s.%08lX"
#define DEVLIB_PROGRAM "ZB84FXX.kvl"

enum {
    DEVLIB_DATA_SIZE = 0x10000,
    DEVLIB_HEAD_SIZE = 12,
    /* Head, data area and one spare byte that nobody reads or writes. */
    DEVLIB_BLOCK_SIZE = DEVLIB_HEAD_SIZE + DEVLIB_DATA_SIZE + 1,
    /* The result the client presets; a request nobody answered still reads it. */
    DEVLIB_NO_ANSWER = -1,
};

/* Byte layout of "<base>.Memory". */
typedef struct ipc_request_block {
    int32_t code;     /* offset 0: request code; negative codes are channel control codes */
    int32_t argument; /* offset 4 */
    int32_t result;   /* offset 8: the client presets DEVLIB_NO_ANSWER */
    uint8_t data[DEVLIB_DATA_SIZE]; /* offset 12 */
    uint8_t spare;    /* offset 65548 */
} ipc_request_block;

/* Channel control codes, answered by the channel itself. */
enum {
    DEVLIB_REQ_SHUTDOWN = -1,     /* result 0; the server ends */
    DEVLIB_REQ_DATA_SIZE = -2,    /* result DEVLIB_DATA_SIZE */
    DEVLIB_REQ_WATCH_CLIENT = -3, /* argument: the client's process id; the server ends when it is gone */
};

/* Requests of the request table. */
enum {
    DEVLIB_REQ_SELECT_VERSION = 101,
    DEVLIB_REQ_SET_DEVICE = 102,
    DEVLIB_REQ_GET_DEVICE = 103,
    DEVLIB_REQ_SET_LANGUAGE = 104,
    DEVLIB_REQ_NOP_108 = 108,
    DEVLIB_REQ_NOP_111 = 111,
    DEVLIB_REQ_NOP_114 = 114,
    DEVLIB_REQ_NOP_118 = 118,
    DEVLIB_REQ_SYMBOL_TEXT = 136,
    DEVLIB_REQ_READ_ENGINEERING = 142,
    DEVLIB_REQ_BLOCK_TITLE = 143,
    DEVLIB_REQ_ADD_BLOCK = 144,
    DEVLIB_REQ_DELETE_BLOCKS = 145,
    DEVLIB_REQ_ITEM_PLACE = 146,
    DEVLIB_REQ_ADD_NAMED_BLOCKS = 148,
    DEVLIB_REQ_TREE_START = 201,
    DEVLIB_REQ_TREE_NEXT = 202,
    DEVLIB_REQ_SELECT_ITEM = 203,
    DEVLIB_REQ_WRITE_ITEM = 204,
    DEVLIB_REQ_READ_ITEM = 205,
    DEVLIB_REQ_ITEM_FORMAT = 206,
    DEVLIB_REQ_ITEM_TYPE = 207,
    DEVLIB_REQ_ITEM_NAMES = 208,
    DEVLIB_REQ_FIRST_CHOICE = 209,
    DEVLIB_REQ_NEXT_CHOICE = 210,
    DEVLIB_REQ_ITEM_MARK = 211,
    DEVLIB_REQ_ITEM_DECIMALS = 212,
    DEVLIB_REQ_CHOICES = 214,
    DEVLIB_REQ_ITEM_MARK_AGAIN = 302,
    DEVLIB_REQ_SET_ITEM_MARK = 303,
};

/* Request 144: the block type, one width for both sides. */
typedef int32_t devlib_block_type;
enum { DEVLIB_ADD_BLOCK_TYPE_OFFSET = 2 };

/* Request 148, many blocks in one round trip: an int32 row count at 0, then the rows, each
 * laid out as a zm84_eng_row (int32 block number, int32 block type, 17 bytes of text). Each
 * row is served as request 144 with its number and type, then 203 with the key of its text
 * item 0 and 204 with its text. Result: the number of rows that 144 added. */
enum {
    DEVLIB_NAMED_COUNT = 0,    /* int32 */
    DEVLIB_NAMED_ROWS = 4,
    DEVLIB_NAMED_ROW_SIZE = 25,
    DEVLIB_NAMED_TEXT = 8,     /* within a row: 16 characters and a zero */
};

/* Request 214, the choices of the selected item many at once: the argument is the position
 * of the first choice wanted. Returns the list's length at 0, the number of choices written
 * at 4 and from 8 on each choice as its int16 value, its short text with a zero and its
 * long text with a zero; as many as the data area holds. The choice cursor is left on the
 * last choice written, so request 210 goes on from there. Result: as request 209. */
enum {
    DEVLIB_CHOICES_TOTAL = 0,   /* int32 */
    DEVLIB_CHOICES_WRITTEN = 4, /* int32 */
    DEVLIB_CHOICES_FIRST = 8,
};

/* Device record of requests 102 and 103 (DEVLIB_DEVICE_SIZE bytes). */
enum {
    DEVLIB_DEVICE_SIZE = 156,
    DEVLIB_DEVICE_VERSION = 2, /* int16: operating version of the last engineering file read */
    DEVLIB_DEVICE_PO = 6,      /* int16 */
    DEVLIB_DEVICE_M1 = 8,      /* int16 */
    DEVLIB_DEVICE_REL = 12,    /* int16 */
    DEVLIB_DEVICE_M2 = 16,     /* int16 */
    DEVLIB_DEVICE_NAME = 28,   /* zero-terminated; at most DEVLIB_DEVICE_NAME_SIZE characters count */
    DEVLIB_DEVICE_NAME_SIZE = 64,
};

/* Texts in the data area: short text at 0 and long text at DEVLIB_LONG_TEXT (143, 208);
 * symbol at 0 and its text at DEVLIB_LONG_TEXT (136). */
enum {
    DEVLIB_LONG_TEXT = 256,
    DEVLIB_SYMBOL_SIZE = 256,
    DEVLIB_TITLE_CLEAR = 4096,
};

/* Value of requests 204 and 205, format of 206, choice of 209 and 210. */
enum {
    DEVLIB_VALUE_SIZE = 0,   /* int16 */
    DEVLIB_VALUE = 2,        /* int16 or float32 */
    DEVLIB_VALUE_TEXT = 6,   /* zero-terminated */
    DEVLIB_VALUE_CLEAR = 518,
    DEVLIB_FORMAT_OFF = 2,   /* int16 */
    DEVLIB_FORMAT_MIN = 4,   /* int16 or float32 */
    DEVLIB_FORMAT_MAX = 8,   /* int16 or float32 */
    DEVLIB_CHOICE_VALUE = 2, /* int16 */
    DEVLIB_CHOICE_SHORT = 6,
    DEVLIB_CHOICE_LONG = 262,
    DEVLIB_CHOICE_TEXT_SIZE = 256,
    DEVLIB_TREE_KEY = 0,     /* int32 */
    DEVLIB_TREE_LABEL = 4,
    DEVLIB_PLACE_GROUP = 2,  /* int32 */
    DEVLIB_PLACE_POSITION = 6, /* int32 */
};

#ifdef __cplusplus
}
static_assert(offsetof(ipc_request_block, data) == DEVLIB_HEAD_SIZE, "head of the shared block");
static_assert(offsetof(ipc_request_block, spare) == DEVLIB_BLOCK_SIZE - 1, "spare byte of the shared block");
#endif

#endif
