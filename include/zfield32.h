#pragma once
/* The Modbus driver ZFIELD32: a Modbus master on serial ports (RTU), TCP connections
 * (Modbus TCP or RTU frames over TCP) and the device simulator's line. Results are
 * signed 16-bit codes: 0 success, negative driver codes, -200 - n for a Modbus exception
 * answer with code n, positive system error codes. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZFD_EXPORT __attribute__((visibility("default")))

/* Program record of dll_mbus_ZM8xProg; numbers in the machine's own order. */
typedef struct {
    int16_t direction; /* 0 read from the device, otherwise write to it */
    uint8_t slave;
    uint8_t selector;
    int16_t program;
    float value_a;
    float value_b;
    uint16_t word_w;
    uint16_t words_p[16];
    float floats_f[16];
    float floats_g[16];
    uint16_t words_q[16];
} zfd_program_record;

ZFD_EXPORT int16_t dll_mbus_open(int16_t line_number, int32_t baud, int16_t data_bits, int16_t parity,
                                 int16_t stop_bits, int16_t retries, int16_t timeout_ms, int32_t reserved,
                                 int16_t* h_line);
ZFD_EXPORT int16_t dll_mbus_exit(void);
ZFD_EXPORT int16_t dll_mbus_close(int16_t h_line);
ZFD_EXPORT int16_t dll_mbus_abort(int16_t h_line);
ZFD_EXPORT int16_t dll_mbus_openEthernet(const char* ip, int16_t port, int16_t retries, int16_t timeout_ms,
                                         int16_t framing, int16_t* h_line);
ZFD_EXPORT const char* OPC_GetVersion(void);
ZFD_EXPORT const char* dll_mbus_GetVersion(void);
ZFD_EXPORT int16_t dll_mbus_GetVersionString(char* buffer, int16_t size);
ZFD_EXPORT int16_t dll_mbus_set_DTR_RTS(int16_t line_number, int16_t dtr, int16_t rts);
ZFD_EXPORT int16_t dll_mbus_setDemoPath(const char* path);

/* Requests. The low byte of `slave` is the Modbus address; the high byte the selector of
 * Profibus lines. `data` holds the values as they go on the wire (big-endian registers),
 * null for reads. */
ZFD_EXPORT int16_t dll_mbus_DataRequest(int16_t h_line, int16_t slave, int16_t function, uint16_t start,
                                        uint16_t count, int16_t answer_size, uint8_t* answer);
ZFD_EXPORT int16_t dll_mbus_ReadWrite(int16_t h_line, int16_t slave, int16_t function, uint16_t start,
                                      uint16_t count, int16_t answer_size, uint8_t* answer, const uint8_t* data);
ZFD_EXPORT int16_t dll_mbus_BlockReadWrite(int16_t h_line, int16_t slave, int16_t function, uint16_t read_start,
                                           uint16_t read_count, uint16_t write_start, uint16_t write_count,
                                           int16_t answer_size, uint8_t* answer, uint8_t* byte_count,
                                           const uint8_t* write_data);
ZFD_EXPORT int16_t dll_mbus_CheckActivity(int16_t h_line, uint32_t limit_low, uint32_t limit_high, int32_t ignored);
ZFD_EXPORT int16_t dll_mbus_ZM8xProg(int16_t h_line, zfd_program_record* record);
ZFD_EXPORT int16_t dll_mbus_ReadWriteZM8xValue(int16_t h_line, int16_t slave, int16_t write, uint16_t reg,
                                               int16_t kind, float value, float* out_value);
ZFD_EXPORT int16_t dll_mbus_ReadFileRecord(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                                           int32_t g, int32_t h);
ZFD_EXPORT int16_t dll_mbus_WriteFileRecord(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                                            int32_t g, int32_t h);

/* Profibus DPV1: reachable only through a fieldbus plug-in; without one -97. */
ZFD_EXPORT int16_t dll_BuildDPV1Telegram(uint8_t* message, int16_t slave, int16_t ignored, uint16_t reg,
                                         int16_t count, const uint8_t* data, int16_t format, int16_t h_line);
ZFD_EXPORT int16_t dll_GetLastDPV1Message(int16_t h_line, uint8_t* buffer);

#ifdef __cplusplus
}
#endif
