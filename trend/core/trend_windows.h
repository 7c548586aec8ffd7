/*
 * Puts the trend library's C calls behind an abstract interface, so a caller can run on the linked
 * library or on a version that draws nothing. create yields an integer handle, the other calls
 * take it, and destroy ends its use. Settings travel as a pair of blocks, each carrying its own
 * size word. The library-backed class holds no state of its own and forwards each call directly.
 */
#pragma once
// The trend window library as the program calls it: the real one (libZCURVELIB.so), or
// another behind the same calls.
#include <cstdint>

#include "zcurvelib.h"

namespace zm::trend {

class TrendWindows {
public:
    virtual ~TrendWindows() = default;
    virtual intptr_t create(int period_ms, int steps, int end_mode) = 0;
    virtual void destroy(intptr_t h) = 0;
    virtual int set_title(intptr_t h, const char* title) = 0;
    virtual int set_language(intptr_t h, int language) = 0;
    virtual int set_config(intptr_t h, const zcl_channel_config& c, const zcl_extra_config& e) = 0;
    // Fills both blocks (their size words are preset here); 0 on success.
    virtual int get_config(intptr_t h, zcl_channel_config* c, zcl_extra_config* e) = 0;
    virtual bool config_changed(intptr_t h) = 0;
    virtual int dialog(intptr_t h) = 0;
    virtual void show(intptr_t h, bool show) = 0;
    virtual bool visible(intptr_t h) = 0;
    virtual void reset(intptr_t h) = 0;
    virtual int cycle(intptr_t h, const float* values, const std::int32_t* states, int redraw) = 0;
};

// Windows that draw nothing and keep nothing, for tests and benchmarks to build on.
class QuietWindows : public TrendWindows {
public:
    // The first call returns 1 and the second 2, so handles from one object differ, but two
    // objects both start at 1.
    intptr_t create(int, int, int) override { return ++last_; }
    void destroy(intptr_t) override {}
    int set_title(intptr_t, const char*) override { return 0; }
    int set_language(intptr_t, int) override { return 0; }
    int set_config(intptr_t, const zcl_channel_config&, const zcl_extra_config&) override { return 0; }
    int get_config(intptr_t, zcl_channel_config* c, zcl_extra_config* e) override {
        *c = zcl_channel_config{};
        // The assignment above replaces the whole block, so the size word has to be written after
        // it.
        c->cbSize = ZCL_CHANNEL_CONFIG_BYTES;
        *e = zcl_extra_config{};
        e->cbSize = ZCL_EXTRA_CONFIG_BYTES;
        return 0;
    }
    bool config_changed(intptr_t) override { return false; }
    int dialog(intptr_t) override { return 0; }
    void show(intptr_t, bool) override {}
    bool visible(intptr_t) override { return false; }
    void reset(intptr_t) override {}
    int cycle(intptr_t, const float*, const std::int32_t*, int) override { return 0; }

private:
    intptr_t last_ = 0;
};

// The library linked at load time.
class LibraryWindows final : public TrendWindows {
public:
    intptr_t create(int period_ms, int steps, int end_mode) override {
        // Only the period, steps and end mode vary between windows; the other arguments are fixed
        // here.
        return ApTrendCreate(nullptr, 7, period_ms, steps, end_mode, 7, 12);
    }
    void destroy(intptr_t h) override { ApTrendDestroy(h); }
    int set_title(intptr_t h, const char* title) override { return ApTrendSetTitle(h, title); }
    int set_language(intptr_t h, int language) override { return ApTrendSetLanguage(h, language); }
    // Unlike get_config, this sets no size words: the blocks go to the library just as the caller
    // filled them.
    int set_config(intptr_t h, const zcl_channel_config& c, const zcl_extra_config& e) override {
        return ApTrendSetChannelConfig(h, &c, &e);
    }
    // Both pointers are written through before the library is called, so neither may be null.
    int get_config(intptr_t h, zcl_channel_config* c, zcl_extra_config* e) override {
        c->cbSize = ZCL_CHANNEL_CONFIG_BYTES;
        e->cbSize = ZCL_EXTRA_CONFIG_BYTES;
        return ApTrendGetChannelConfig(h, c, e);
    }
    // Only a result of exactly 1 counts as changed; 0, a negative or any other value reads as
    // unchanged.
    bool config_changed(intptr_t h) override { return ApTrendIsChannelConfigChanged(h, 1) == 1; }
    int dialog(intptr_t h) override { return ApTrendChannelConfigDialog(h); }
    void show(intptr_t h, bool show) override { ApTrendShowFrame(h, show ? 5 : 0); }
    // Any nonzero result counts as visible, even a negative one, unlike the test in
    // config_changed.
    bool visible(intptr_t h) override { return ApTrendIsVisible(h) != 0; }
    void reset(intptr_t h) override { ApTrendReset(h); }
    // The arrays go through as bare pointers with no lengths, so nothing here can check their size
    // against what the library reads.
    int cycle(intptr_t h, const float* values, const std::int32_t* states, int redraw) override {
        return ApTrendCycle(h, values, states, redraw);
    }
};

} // namespace zm::trend
