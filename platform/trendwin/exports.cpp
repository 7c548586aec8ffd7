// The exports of libZCURVELIB.so: a table of trend windows behind integer handles, so a
// stale or foreign handle is answered with an error instead of followed.
#include <QApplication>
#include <QDialog>
#include <cstring>
#include <map>
#include <memory>

#include "platform/trendwin/trend_window.h"
#include "platform/ui/host_window.h"
#include "platform/ui/one_line_edit.h"
#include "platform/ui/qt_text.h"
#include "zcurvelib.h"

namespace {

using zm::trendwin::EndMode;
using zm::trendwin::TrendRecorder;
using zm::trendwin::TrendWindow;

constexpr int32_t kBadHandle = -2, kBadArgument = -3, kNotHere = -4;
// More than the trend program's 20 sets can hold at once.
constexpr std::size_t kMostWindows = 64;

struct Trend {
    TrendRecorder recorder;
    TrendWindow window;
    Trend(int period, int steps, EndMode end, int analog, int digital)
        : recorder(period, steps, end, analog, digital), window(recorder) {}
};

using Table = std::map<intptr_t, std::shared_ptr<Trend>>;

// Shared: a channel dialog keeps its window alive while its loop runs, whatever the host
// destroys meanwhile. Windows the host never destroyed go at its exit only while its
// application still lives: after it, a widget's end touches what the application freed.
// Those stay, reachable, until the process is gone.
Table& table() {
    static Table* const t = new Table;
    static const struct AtExit {
        ~AtExit() {
            if (zm::platform::widgets_here())
                t->clear();
        }
    } at_exit;
    return *t;
}

Trend* find(intptr_t handle) {
    const auto it = table().find(handle);
    return it == table().end() ? nullptr : it->second.get();
}

// The windows, and the table they stand in, are the host application's thread's: a call
// from a host without widgets or from another thread touches neither.
template <typename Use> int32_t with_trend(intptr_t handle, Use use) {
    if (!zm::platform::widgets_here())
        return kNotHere;
    Trend* t = find(handle);
    return t == nullptr ? kBadHandle : use(*t);
}

} // namespace

extern "C" {

intptr_t ApTrendCreate(void*, int32_t, int32_t period_ms, int32_t steps, int32_t end_mode, int32_t analog,
                       int32_t digital) {
    if (!zm::platform::widgets_here() || table().size() >= kMostWindows || period_ms <= 0 || steps <= 0)
        return 0;
    static intptr_t next = 0;
    const intptr_t handle = ++next;
    auto trend = std::make_shared<Trend>(period_ms, steps, end_mode == 0 ? EndMode::stop : EndMode::roll, analog, digital);
    trend->window.setWindowTitle("Trend");
    table().emplace(handle, std::move(trend));
    return handle;
}

int32_t ApTrendDestroy(intptr_t handle) {
    if (!zm::platform::widgets_here())
        return kNotHere;
    const auto it = table().find(handle);
    if (it == table().end()) return kBadHandle;
    const std::shared_ptr<Trend> trend = std::move(it->second);
    table().erase(it);
    // A dialog of the window that runs (the host's timer destroys it from inside the loop)
    // ends with it; the window itself goes once that loop has returned.
    trend->window.hide();
    for (QDialog* d : trend->window.findChildren<QDialog*>()) d->reject();
    return 0;
}

int32_t ApTrendSetTitle(intptr_t handle, const char* title) {
    return with_trend(handle, [title](Trend& t) {
        if (title == nullptr)
            return kBadArgument;
        // A title is 1252 text, and one line, as every one-line field of the programs: a
        // break or another control character the host hands over is a blank.
        t.window.setWindowTitle(
            zm::platform::one_line(zm::platform::from_1252(std::string_view(title, strnlen(title, 16)))));
        return 0;
    });
}

int32_t ApTrendSetLanguage(intptr_t handle, int32_t language) {
    return with_trend(handle, [language](Trend& t) {
        t.window.set_language(language);
        t.window.update();
        return 0;
    });
}

int32_t ApTrendSetChannelConfig(intptr_t handle, const zcl_channel_config* channels, const zcl_extra_config* extra) {
    return with_trend(handle, [channels, extra](Trend& t) {
        if (channels == nullptr || channels->cbSize != ZCL_CHANNEL_CONFIG_BYTES)
            return kBadArgument;
        t.recorder.set_channels(*channels, extra);
        t.window.update();
        return 0;
    });
}

int32_t ApTrendGetChannelConfig(intptr_t handle, zcl_channel_config* channels, zcl_extra_config* extra) {
    return with_trend(handle, [channels, extra](Trend& t) {
        if (channels == nullptr || channels->cbSize != ZCL_CHANNEL_CONFIG_BYTES)
            return kBadArgument;
        *channels = t.recorder.channels();
        if (extra != nullptr && extra->cbSize == ZCL_EXTRA_CONFIG_BYTES)
            *extra = t.recorder.extra();
        return 0;
    });
}

int32_t ApTrendIsChannelConfigChanged(intptr_t handle, int32_t clear) {
    return with_trend(handle, [clear](Trend& t) { return t.recorder.take_changed(clear != 0) ? 1 : 0; });
}

int32_t ApTrendChannelConfigDialog(intptr_t handle) {
    if (!zm::platform::widgets_here())
        return kNotHere;
    const auto it = table().find(handle);
    if (it == table().end()) return kBadHandle;
    const std::shared_ptr<Trend> t = it->second;
    const zcl_channel_config before = t->recorder.channels();
    zcl_channel_config c = before;
    const bool ok = zm::trendwin::edit_channels(&t->window, &c, t->recorder.analog_count(),
                                                t->recorder.digital_count(), t->window.language());
    // Destroyed while the dialog ran: the edits go with the window.
    if (find(handle) != t.get())
        return kBadHandle;
    // OK on what the user left as it was is no change of the channels: the program would
    // hand the same set on as the user's.
    if (ok && std::memcmp(&c, &before, sizeof c) != 0) {
        t->recorder.set_channels_by_user(c);
        t->window.update();
    }
    return 0;
}

int32_t ApTrendShowFrame(intptr_t handle, int32_t show) {
    return with_trend(handle, [show](Trend& t) {
        if (show != 0) {
            t.window.clear_closed();
            t.window.show();
            t.window.raise();
        } else {
            t.window.hide();
        }
        return 0;
    });
}

int32_t ApTrendIsVisible(intptr_t handle) {
    return with_trend(handle, [](Trend& t) { return t.window.isVisible() ? 1 : 0; }) == 1 ? 1 : 0;
}

int32_t ApTrendReset(intptr_t handle) {
    return with_trend(handle, [](Trend& t) {
        t.recorder.reset();
        t.window.update();
        return 0;
    });
}

int32_t ApTrendCycle(intptr_t handle, const float* values, const int32_t* states, int32_t redraw) {
    return with_trend(handle, [values, states, redraw](Trend& t) {
        if (t.window.closed_by_user())
            return -1;
        const int32_t result = t.recorder.cycle(values, states);
        // Catching up after a late tick draws once, at the sample that is on time.
        if (redraw != 0 && t.window.isVisible())
            t.window.update();
        return result;
    });
}

} // extern "C"
