/*
 * Declares a C interface for talking to devices over numbered lines. An open call takes the line
 * settings and passes a handle back through h_line, which the telegram services, close, abort and
 * the activity check then take as first argument. The status result and the data travel
 * separately: answers go into storage the caller supplies. Since errors come with either sign, a
 * caller has to test for nonzero, not just for negative. The two packed records fix the byte
 * layout that both sides of the library boundary share.
 */
#pragma once
/* The line driver ZLINK32: lines on serial ports (and, later, Ethernet, Profibus boards,
 * simulation and demo data), ISO 1745 style text telegrams and the device's answers.
 * Results are 16-bit codes: 0 success, negative line errors, positive service errors. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the symbol visible to the dynamic linker and dlsym even when the library is built with
   hidden visibility as its default. */
#define ZLK_EXPORT __attribute__((visibility("default")))

#pragma pack(push, 1)
/* Function-block values of dll_ali_fb_read / dll_ali_fb_write (606 bytes). */
typedef struct {
    /* The 4 leading bytes, 400 of reals, 2 more single bytes and 200 of ints make 606. Without the
       packing, the float alignment would round the size up to 608. */
    uint8_t selector;
    uint8_t item;
    uint8_t status;
    /* A byte can hold 255 but reals has 100 elements, so limit the count to 100 before using it as
       a loop bound. */
    uint8_t real_count;
    float reals[100];
    uint8_t int_count;
    /* Keeps ints at the even offset 406; dropping this byte would move the array to 405 and shrink
       the record to 605 bytes. */
    uint8_t reserved;
    int16_t ints[100];
} zlk_fb_value_record;

/* Block record of dll_ali_block_0_read / dll_ali_block_state_real_read (32 bytes). */
typedef struct {
    uint8_t state[3];
    /* Fills the fourth byte, so reals starts at offset 4 and the record is 4 + 7 * 4 = 32 bytes. */
    uint8_t layout;
    float reals[7];
} zlk_block_record;
#pragma pack(pop)

/* Lines. */
ZLK_EXPORT int16_t dll_vexo_open(int16_t line_number, int16_t baud, int16_t data_bits, int16_t retries,
                                 int16_t timeout_ms, int16_t* h_line);
ZLK_EXPORT int16_t dll_vexo_exit(void);
ZLK_EXPORT int16_t dll_vexo_close(int16_t h_line);
ZLK_EXPORT int16_t dll_vexo_abort(int16_t h_line);
/* The port is a signed 16-bit parameter: 50000 is passed as -15536, which has the same low 16
   bits. */
ZLK_EXPORT int16_t dll_vexo_openEthernet(const char* ip, int16_t port, int16_t retries, int16_t timeout_ms,
                                         int16_t flag, int16_t* h_line);
/* The limit is split into two 32-bit halves: 5000000000 seconds is high 1 and low 705032704. */
ZLK_EXPORT int16_t dll_vexo_CheckActivity(int16_t h_line, uint32_t limit_seconds_low, uint32_t limit_seconds_high,
                                          int16_t ignored);
ZLK_EXPORT int16_t dll_check_txlcon(int16_t line_number);
/* Takes the line number, not the handle that an open call returns. */
ZLK_EXPORT int16_t dll_set_DTR_RTS(int16_t line_number, int16_t dtr, int16_t rts);
ZLK_EXPORT int32_t dll_setDemoPath(const char* path);
ZLK_EXPORT const char* dll_GetZlkVersion(void);
ZLK_EXPORT const char* dll_GetVersion(void);
ZLK_EXPORT int16_t dll_GetVersionString(char* buffer, int16_t length);

/* Text-telegram services. dll_ali_dir sends a telegram text ("ZM" + address + function
 * code + block and item, "=" and values for a write) and returns the answer text. */
ZLK_EXPORT int16_t dll_ali_dir(int16_t h_line, int16_t capacity, char* answer, const char* request,
                               int16_t* answer_length);
ZLK_EXPORT int16_t dll_ali_block_0_read(int16_t h_line, int16_t prefix, int16_t address, zlk_block_record* record,
                                        int16_t mode);
ZLK_EXPORT int16_t dll_ali_block_state_real_read(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                                 zlk_block_record* record, int16_t mode);
/* No capacity is passed, so the caller must provide room for nine floats, 36 bytes. */
ZLK_EXPORT int16_t dll_ali_block_real_read(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                           float* nine_reals, int16_t mode);
ZLK_EXPORT int16_t dll_ali_block_int_read(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                          int16_t* nine_ints, int16_t mode);
/* Needs room for 24 floats, 96 bytes; unlike the block reads it takes neither an address nor a
   mode. */
ZLK_EXPORT int16_t dll_ali_cluster_read(int16_t h_line, int16_t prefix, int16_t function, float* reals24);
ZLK_EXPORT int16_t dll_ali_cntrl_bit_read(int16_t h_line, int16_t prefix, int16_t address, int16_t selector,
                                          int16_t* answer, int16_t mode);
ZLK_EXPORT int16_t dll_ali_cntrl_bit_write(int16_t h_line, int16_t prefix, int16_t address, int16_t selector,
                                           int16_t value, int16_t mode);
ZLK_EXPORT int16_t dll_ali_cntrl_write(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                       uint8_t value, int16_t mode);
ZLK_EXPORT int16_t dll_ali_fb_read(int16_t h_line, int16_t prefix, int16_t address, zlk_fb_value_record* record);
/* The record parameter is not const, so a caller holding a const record needs a writable copy. */
ZLK_EXPORT int16_t dll_ali_fb_write(int16_t h_line, int16_t prefix, int16_t address, zlk_fb_value_record* record);
ZLK_EXPORT int16_t dll_ali_group_list_read(int16_t h_line, int16_t prefix, int16_t group, int16_t* list);
ZLK_EXPORT int16_t dll_ali_group_list_write(int16_t h_line, int16_t prefix, int16_t group, const int16_t* list);
ZLK_EXPORT int16_t dll_ali_group_read(int16_t h_line, int16_t prefix, int16_t group, int16_t sub_service,
                                      uint8_t* records);
ZLK_EXPORT int16_t dll_ali_tmx47_state_read(int16_t h_line, int16_t prefix, uint8_t* states);
ZLK_EXPORT int16_t dll_ali_int_read(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                    int16_t* answer, int16_t mode);
ZLK_EXPORT int16_t dll_ali_int_write(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                     int16_t value, int16_t mode);
ZLK_EXPORT int16_t dll_ali_real_read(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                     float* answer, int16_t mode);
ZLK_EXPORT int16_t dll_ali_real_write(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                      float value, int16_t mode);
ZLK_EXPORT int16_t dll_ali_state_read(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                      int16_t* answer, int16_t mode);
ZLK_EXPORT int16_t dll_ali_str_read(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                    int16_t capacity, char* answer, int16_t mode, int16_t* answer_length);
ZLK_EXPORT int16_t dll_ali_str_write(int16_t h_line, int16_t prefix, int16_t address, int16_t function,
                                     const char* text, int16_t mode);

#ifdef __cplusplus
}
#endif
