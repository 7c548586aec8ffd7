/* ZCURVELIB: the trend window library the trend program draws through. One window per
 * trend set records the set's analog and digital channels and draws them as curves.
 *
 * The two configuration blocks cross the library boundary whole, so their layout is fixed:
 * little-endian, no padding. `ZCURVE` owns every buffer it passes.
 *
 * ApTrendCreate(instance, 7, period_ms, steps, end_mode, analog, digital)
 *   a window recording `steps` samples (100..16000) `period_ms` apart; end_mode 0 stops at
 *   the last step, 1 rolls on; analog 1..8 and digital 0..16 channels are drawn. Returns a
 *   handle, 0 on failure. The window starts hidden.
 * ApTrendCycle(handle, values[7], states[12], redraw)
 *   one sample; 0 recording, 1 the recording has ended (end mode 0), -1 the user closed the
 *   window, -2 no such handle.
 * The other calls answer 0 for done and a negative code for an unknown handle or argument.
 *
 * The windows live on the thread of the host's QApplication: without one (no application,
 * a QCoreApplication or a QGuiApplication) and from any other thread, ApTrendCreate answers
 * 0, ApTrendIsVisible 0, and every other call -4, touching no window.
 */
#ifndef ZCURVELIB_H
#define ZCURVELIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZCL_EXPORT __attribute__((visibility("default")))

#define ZCL_ANALOG_RECORDS 8
#define ZCL_DIGITAL_RECORDS 16
#define ZCL_CHANNEL_CONFIG_BYTES 1420
#define ZCL_EXTRA_CONFIG_BYTES 552

#pragma pack(push, 1)
typedef struct {
    char szName[17];
    char szSource[33];
    uint16_t bVisible;
    int32_t crLine; /* 0x00BBGGRR; 0 picks the channel's own colour */
    float fScaleMin;
    float fScaleMax;
} zcl_analog_record;

typedef struct {
    char szName[17];
    char szSource[33];
    uint16_t bVisible;
    int32_t crLine;
} zcl_digital_record;

typedef struct {
    int32_t cbSize;      /* 1420 */
    int16_t iScaleLeft;  /* analog channel whose scale the left axis shows, 0..7 */
    int16_t iScaleRight; /* the same for the right axis */
    uint16_t bAbsTime;   /* 1: the time axis shows the clock, 0: time since the start */
    uint16_t bChangeTime;
    zcl_analog_record analog[ZCL_ANALOG_RECORDS];
    zcl_digital_record digital[ZCL_DIGITAL_RECORDS];
} zcl_channel_config;

/* The library's own settings of a window; the trend program keeps them and hands them back. */
typedef struct {
    int32_t cbSize;    /* 552 */
    int32_t iVisibleSteps; /* samples across the window; 0 all */
    int32_t iCursor;   /* sample under the readout cursor, -1 none */
    int32_t iScrollBack; /* samples the view lies behind the newest */
    uint8_t reserved[ZCL_EXTRA_CONFIG_BYTES - 16];
} zcl_extra_config;
#pragma pack(pop)

ZCL_EXPORT intptr_t ApTrendCreate(void* instance, int32_t kind, int32_t period_ms, int32_t steps, int32_t end_mode,
                                  int32_t analog, int32_t digital);
ZCL_EXPORT int32_t ApTrendDestroy(intptr_t handle);
ZCL_EXPORT int32_t ApTrendSetTitle(intptr_t handle, const char* title);
ZCL_EXPORT int32_t ApTrendSetLanguage(intptr_t handle, int32_t language);
ZCL_EXPORT int32_t ApTrendSetChannelConfig(intptr_t handle, const zcl_channel_config* channels,
                                           const zcl_extra_config* extra);
ZCL_EXPORT int32_t ApTrendGetChannelConfig(intptr_t handle, zcl_channel_config* channels, zcl_extra_config* extra);
ZCL_EXPORT int32_t ApTrendIsChannelConfigChanged(intptr_t handle, int32_t clear);
ZCL_EXPORT int32_t ApTrendChannelConfigDialog(intptr_t handle);
ZCL_EXPORT int32_t ApTrendShowFrame(intptr_t handle, int32_t show);
ZCL_EXPORT int32_t ApTrendIsVisible(intptr_t handle);
ZCL_EXPORT int32_t ApTrendReset(intptr_t handle);
ZCL_EXPORT int32_t ApTrendCycle(intptr_t handle, const float* values, const int32_t* states, int32_t redraw);

#ifdef __cplusplus
}
#endif

#endif
