/*
 * Requests the values of the running trend sets as their intervals run out and passes them to the
 * sets' windows. A set needs create_window before trend_start_stop can start it; the first start
 * opens the line and arms the timer, and the last stop undoes both. Running sets with the same
 * device block and interval form a chain: the first is polled, the others are fed its answer. Each
 * start or stop therefore has to relink the chains.
 */
#include "trend/core/poller.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::trend {

bool parse_l1read(const std::string& answer, float* v, std::int32_t* states, std::uint16_t* mask) {
    char a = 0, b = 0;
    const int got = platform::scan_c(answer.c_str(), "01=%c,02=%c,03=%f,04=%f,05=%f,06=%f,07=%f,08=%f,09=%f", &a, &b,
                                     &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    if (got != 9) return false;
    *mask = static_cast<std::uint16_t>((b & 63) << 6 | (a & 63));
    // The first character fills bits 0 to 5 of the mask and the second bits 6 to 11: 'E' and 'B'
    // give 5 + 2 x 64 = 133, which is bits 0, 2 and 7.
    for (int i = 0; i < kDigitalUsed; ++i) states[i] = (*mask >> i) & 1;
    return true;
}

bool Poller::any_running() const {
    for (const TrendSet& s : tables_.sets) {
        if (s.poll_state != kStopped) return true;
    }
    return false;
}

int Poller::create_window(int set) {
    TrendSet& s = tables_.sets[set];
    const intptr_t h = windows_.create(s.ts * 1000, s.ns, s.bI);
    if (h == 0) return -1;
    windows_.set_title(h, s.t);
    zcl_channel_config scratch{};
    zcl_extra_config extra{};
    windows_.get_config(h, &scratch, &extra);
    // The library's own block starts as its defaults; it is handed back unchanged later.
    if (tables_.extra[set].cbSize != ZCL_EXTRA_CONFIG_BYTES) tables_.extra[set] = extra;
    windows_.set_config(h, tables_.channels[set], tables_.extra[set]);
    windows_.set_language(h, language);
    s.window = h;
    s.ak = 1;
    return 0;
}

void Poller::fetch_config(int set) {
    TrendSet& s = tables_.sets[set];
    if (s.ak == 0 || s.window == 0) return;
    zcl_channel_config c{};
    zcl_extra_config e{};
    if (windows_.get_config(s.window, &c, &e) != 0) return;
    tables_.channels[set] = c;
    tables_.extra[set] = e;
    bound_set(tables_, set);
}

void Poller::trend_start_stop(int set) {
    TrendSet& s = tables_.sets[set];
    if (s.ak == 0) return;
    if (s.poll_state == kStopped) {
        windows_.reset(s.window);
        s.finished = 0;
        windows_.set_config(s.window, tables_.channels[set], tables_.extra[set]);
        windows_.show(s.window, true);
        if (hooks.open_enabled) hooks.open_enabled(false);
        s.poll_state = kPolled;
        s.error_code = 0;
        s.started = true;
        if (!timer_armed_) {
            link_.trend_link_open(2);
            next_due_ = now_() + 2;
            timer_armed_ = true;
            if (hooks.timer) hooks.timer(true);
            late_ = 0;
        }
        call(hooks.repaint);
        trend_link_sets();
        return;
    }
    // While held_ names this set its window must stay, so the stop is only noted here and
    // release_window carries it out.
    if (set == held_) {
        stop_waiting_ = true;
        return;
    }
    // The settings are read back before the window is destroyed and before the upload, so that
    // both the tables and the upload have them.
    fetch_config(set);
    windows_.show(s.window, false);
    if (!alone) call(hooks.upload);
    windows_.destroy(s.window);
    s.window = 0;
    s.ak = 0;
    s.poll_state = kStopped;
    s.error_code = 0;
    s.started = false;
    // Open stays gray while any other set still runs.
    if (alone && !any_running() && hooks.open_enabled) hooks.open_enabled(true);
    call(hooks.repaint);
    if (!any_running()) {
        timer_armed_ = false;
        if (hooks.timer) hooks.timer(false);
        for (TrendSet& t : tables_.sets) t.countdown = 0;
        link_.trend_link_close();
    }
    // The stopped set may have been the one polled for its chain; relinking lets the next one take
    // over.
    trend_link_sets();
}

bool Poller::release_window() {
    // held_ is cleared first, or trend_start_stop would put the stop off again. A set already
    // stopped is left alone, because that call is a toggle and could start it.
    const int set = std::exchange(held_, -1);
    if (set < 0 || !std::exchange(stop_waiting_, false) || tables_.sets[set].poll_state == kStopped) return false;
    trend_start_stop(set);
    call(hooks.repaint);
    return true;
}

void Poller::trend_link_sets() {
    auto& sets = tables_.sets;
    // Each fed set first goes back to being polled itself (2 becomes 1, -2 becomes -1), since the
    // set that fed it may have stopped.
    for (TrendSet& s : sets) {
        s.chain_next = 0;
        if (std::abs(s.poll_state) == 2) s.poll_state /= 2;
    }
    for (int i = 0; i < kSets - 1; ++i) {
        if (sets[i].poll_state == kStopped) continue;
        for (int j = i + 1; j < kSets; ++j) {
            if (sets[j].poll_state != kStopped && sets[j].bl == sets[i].bl && sets[j].ts == sets[i].ts) {
                // If sets 0, 2 and 5 match, the links run 0, 2, 5, and 2 and 5 become fed. Links
                // point to later sets, so 0 can mark the end.
                sets[i].chain_next = j;
                if (std::abs(sets[j].poll_state) < 2) sets[j].poll_state *= 2;
                break;
            }
        }
    }
}

void Poller::trend_poll_tick() {
    const std::int64_t now = now_();
    if (now < next_due_) return;
    late_ = now == next_due_ ? 0 : late_ + 1;
    // One step at a time, not a jump to now: if 100 was due and it is 103, calls at that moment
    // run 100, 101 and 102 late, then 103 on time, so no interval is skipped.
    ++next_due_;
    auto& sets = tables_.sets;
    for (int i = 0; i < kSets; ++i) {
        TrendSet& s = sets[i];
        if (s.poll_state == kPolled || s.poll_state == kPollFailed) {
            // With an interval of 5 the countdown goes 5, 4, 3, 2, 1 and the next tick polls, so 0
            // and 1 both mean due.
            if (s.countdown >= 2) {
                --s.countdown;
            } else {
                s.countdown = s.ts;
                poll(i);
            }
            // Fed sets do not count down themselves; the copy lets one of them keep the rhythm if
            // it has to take over the polling.
            for (int j = s.chain_next; j != 0; j = sets[j].chain_next) sets[j].countdown = s.countdown;
        } else if (s.poll_state == kStopped) {
            s.countdown = 0;
        }
    }
    // Channel settings the user changed in a window go back to the tables and the tool.
    for (int i = 0; i < kSets; ++i) {
        if (sets[i].ak != 0 && sets[i].window != 0 && windows_.config_changed(sets[i].window)) {
            fetch_config(i);
            call(hooks.upload);
        }
    }
}

void Poller::feed(int set, const float* v, const std::int32_t* states, int redraw) {
    TrendSet& s = tables_.sets[set];
    if (s.ak == 0 || s.finished != 0) return;
    const int r = windows_.cycle(s.window, v, states, redraw);
    s.finished = r;
    // For a held set the stop is put off, and the -1 left in finished keeps further cycles from
    // its window until then.
    if (r == -1) {
        trend_start_stop(set);
        call(hooks.repaint);
    }
}

void Poller::poll(int set) {
    auto& sets = tables_.sets;
    // The chain is copied because feeding a set can stop it, which relinks chain_next while this
    // answer is still being handed out.
    std::vector<int> chain;
    for (int j = sets[set].chain_next; j != 0; j = sets[j].chain_next) chain.push_back(j);
    bool current = set == tables_.current;
    for (const int j : chain) current = current || j == tables_.current;

    std::int16_t rc;
    std::string answer;
    if (last_error_ == kTimeOut && now_() > next_due_) {
        rc = kTimeOut; // behind after a time-out: catch up without waiting for the device again
    } else {
        rc = link_.trend_link_request(platform::format_c("ZM0000,%d,0", sets[set].bl), &answer);
    }
    float v[kAnalogUsed] = {};
    std::int32_t states[kDigitalUsed] = {};
    std::uint16_t mask = 0;
    if (rc != 0) {
        last_error_ = rc;
        sets[set].poll_state = kPollFailed;
        sets[set].error_code = rc;
        feed(set, v, states, 0);
        for (const int j : chain) {
            sets[j].poll_state = kFeedFailed;
            sets[j].error_code = rc;
            feed(j, v, states, 0);
        }
        if (current) call(hooks.repaint);
        if (set == tables_.current) call(hooks.values_changed);
        if (hooks.polled) hooks.polled(set, rc);
        return;
    }
    sets[set].poll_state = sets[set].started ? kPolled : kStopped;
    sets[set].error_code = 0;
    parse_l1read(answer, v, states, &mask);
    // Steps run late are fed without a redraw.
    const int redraw = late_ == 0 ? 1 : 0;
    feed(set, v, states, redraw);
    for (const int j : chain) {
        if (sets[j].poll_state == kStopped) continue;
        sets[j].poll_state = kFed;
        sets[j].error_code = 0;
        feed(j, v, states, redraw);
    }
    if (current) {
        for (int k = 0; k < kAnalogUsed; ++k) values[k] = v[k];
        digital_mask = mask;
        if (sets[tables_.current].finished == 0) call(hooks.values_changed);
    }
    if (hooks.polled) hooks.polled(set, 0);
}

} // namespace zm::trend
