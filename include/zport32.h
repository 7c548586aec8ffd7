#pragma once
/* The port wrapper ZPORT32: ports and 16-bit registers of a Modbus device over ZFIELD32.
 * A port number is the driver's line handle + 1; 0 means no port. Results other than the
 * port number are the driver's codes, sign-extended. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZPT_EXPORT __attribute__((visibility("default")))

/* Function 23 (read/write multiple registers): 2 x write_count bytes of write_data written,
 * then the 2 x read_count bytes of the answer copied to read_destination and read_count to
 * *registers_read. An answer of another number of registers is a bad answer (-1): nothing of
 * it is copied, so a destination of 2 x read_count bytes is enough. */
ZPT_EXPORT int32_t ZptBlockReadWrite(int32_t port, int32_t slave, int32_t read_start, int32_t read_count,
                                     int32_t write_start, int32_t write_count, const uint8_t* write_data,
                                     uint8_t* read_destination, uint8_t* registers_read);
/* As ZptBlockReadWrite for a device that answers as many registers as its answer needs,
 * whatever read_count asks (the device's text telegrams): an answer of at most
 * destination_size bytes is copied and its register count stored; a longer one, or one of an
 * odd number of bytes, is a bad answer (-1), of which nothing is copied. */
ZPT_EXPORT int32_t ZptBlockReadWriteUpTo(int32_t port, int32_t slave, int32_t read_start, int32_t read_count,
                                         int32_t write_start, int32_t write_count, const uint8_t* write_data,
                                         uint8_t* read_destination, int32_t destination_size,
                                         uint8_t* registers_read);
ZPT_EXPORT int32_t ZptClosePort(int32_t port);
ZPT_EXPORT int32_t ZptEepromRead(int32_t port, int32_t slave, uint32_t address, int32_t length,
                                 uint8_t* destination);
ZPT_EXPORT int32_t ZptEepromWrite(int32_t port, int32_t slave, uint32_t address, int32_t length,
                                  const uint8_t* source);
ZPT_EXPORT int32_t ZptGetOpenError(void);
/* 1 when the calling thread's last ZptRead, ZptBlockReadWrite or ZptBlockReadWriteUpTo gave
 * -1 for a bad answer (one that came but does not fit what was asked), else 0: the driver
 * answers -1 for a line another program holds, which the block transfers pass on. */
ZPT_EXPORT int32_t ZptLastAnswerBad(void);
ZPT_EXPORT int32_t ZptOpenEthernet(const char* ip, int32_t tcp_port, int32_t retries, int32_t timeout_ms,
                                   int32_t framing);
ZPT_EXPORT int32_t ZptOpenPort(int32_t com_index, int32_t baud, int32_t parity, int32_t data_bits,
                               int32_t stop_bits, int32_t retries, int32_t timeout_ms);
ZPT_EXPORT int32_t ZptRead(int32_t port, int32_t slave, int32_t start, int32_t count, uint8_t* destination);
ZPT_EXPORT int32_t ZptSetGuardOffset(int32_t ignored, int32_t reg);
ZPT_EXPORT int32_t ZptWrite(int32_t port, int32_t slave, int32_t start, int32_t count, const uint8_t* source);

#ifdef __cplusplus
}
#endif
