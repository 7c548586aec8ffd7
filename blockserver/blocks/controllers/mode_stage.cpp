// Operating-mode stage: decides automatic, self-tuning, failure, manual, Y2, tracking or off
// from pins and operator commands. It only sets flags; the output stages act on them.
#include "blockserver/blocks/controllers/stages.h"

namespace zm::blocks {
namespace {

// One of these is held in st.mode. Tuning is normally left through kLeavingTuning; a run that ends
// by itself without error goes straight back to kAuto.
enum Mode : uint8_t {
    kAuto = 0, kTuning = 1, kTuningError = 2, kFailure = 3, kManual = 5, kY2 = 7, kTracking = 8, kOff = 9,
    kLeavingTuning = 10,
};
// Kept in st.exit_target while kLeavingTuning waits. The numbers are its own and not those of
// Mode: manual is 4 here and 5 there.
enum ExitTarget : uint8_t { kExitAuto = 1, kExitFailure = 2, kExitManual = 4, kExitY2 = 5, kExitTracking = 6, kExitOff = 7 };

struct Requests {
    bool off, track, y2, man, fail, tune;
};

// A retained byte follows its command; the change flag tells the block to store it.
void sync(uint8_t& retained, uint8_t command, uint8_t& changed) {
    // The flag is raised on a difference alone, so a command held over many cycles asks for one
    // store.
    if (retained != command) {
        retained = command;
        changed = 1;
    }
}
void set_retained(uint8_t& retained, uint8_t value, uint8_t& changed) { sync(retained, value, changed); }

// The command is copied, not the combined request, so a mode asked for by its pin alone is not
// retained.
void sync_off(const Core& c) { sync(c.ret.off, c.in.off_cmd, c.st.ret_off_changed); }
void sync_tracking(const Core& c) { sync(c.ret.tracking, c.in.tracking_cmd, c.st.ret_tracking_changed); }
void sync_y2(const Core& c) { sync(c.ret.y2, c.in.y2_cmd, c.st.ret_y2_changed); }
void sync_manual(const Core& c) { sync(c.ret.manual, c.in.manual_cmd, c.st.ret_manual_changed); }

void enter_off(const Core& c) { c.out.off = c.st.off = 1; }
void leave_off(const Core& c) { c.out.off = c.st.off = 0; }
void enter_tracking(const Core& c) { c.out.tracking = c.st.tracking = c.st.tracking_entered = 1; }
void leave_tracking(const Core& c) { c.out.tracking = c.st.tracking = 0; }
void enter_y2(const Core& c) { c.out.yy2 = c.st.y2mode = c.st.y2_entered = 1; }
void leave_y2(const Core& c) { c.out.yy2 = c.st.y2mode = 0; }
void enter_manual(const Core& c) { c.out.am = c.st.manual = c.st.manual_entered = 1; }
void leave_manual(const Core& c) { c.out.am = c.st.manual = 0; }
void enter_failure(const Core& c) {
    c.out.c_fail = c.st.failure = c.st.failure_entered = 1;
    // With this failure setting the failure also shows on the am output, so leave_failure has to
    // use the same test to take it back.
    if (c.cfg.cfail() == kFailY2Yman) {
        c.out.am = 1;
    }
}
void leave_failure(const Core& c, bool and_am) {
    c.out.c_fail = c.st.failure = 0;
    // and_am is false on the way to tracking, Y2 or manual, where am then stays as enter_failure
    // left it.
    if (and_am && c.cfg.cfail() == kFailY2Yman) {
        c.out.am = 0;
    }
}

void go(const Core& c, uint8_t mode) {
    // Every transition but the one into self-tuning drops the tuning request.
    if (mode != kTuning && mode != kTuningError) {
        c.in.tuning_request = 0;
    }
    c.st.mode = mode;
}

// Self-tuning (and its error state) is left through the waiting state 10, so that the
// tuning stage can hand the output back first.
void tuning_modes(const Core& c, const Requests& r) {
    // Requests are tried by rank: off, tracking, Y2, manual, failure, then a withdrawn tuning
    // request. The error and the end of a run are looked at when none of these applies.
    ControllerState& st = c.st;
    auto leave = [&](uint8_t target) {
        // Without tune_requested the engine sees its request fall while it is still running and
        // aborts the run.
        st.tune_requested = 0;
        st.exit_target = target;
        go(c, kLeavingTuning);
    };
    if (r.off) {
        // Off brings all four retained bytes up to date; tracking, Y2 and manual each just their
        // own and those of lower rank.
        sync_off(c), sync_tracking(c), sync_y2(c), sync_manual(c);
        leave(kExitOff);
    } else if (r.track) {
        sync_tracking(c), sync_y2(c), sync_manual(c);
        leave(kExitTracking);
    } else if (r.y2) {
        sync_y2(c), sync_manual(c);
        leave(kExitY2);
    } else if (r.man) {
        sync_manual(c);
        leave(kExitManual);
    } else if (r.fail) {
        leave(kExitFailure);
    } else if (!r.tune) {
        leave(kExitAuto);
    } else if (st.mode == kTuning && c.out.o_err) {
        // The error state keeps the request and lasts until the request is withdrawn or another
        // mode is asked for.
        go(c, kTuningError);
    } else if (st.mode == kTuning && !c.out.o_run) {
        // o_run back at 0 means the run is finished. The tuning stage must therefore raise o_run
        // before the next call after the start, or the run would count as done at once.
        st.tune_requested = 0;
        st.switching_allowed = st.param_reload = 1;
        st.manual = 0;
        go(c, kAuto);
    }
}

} // namespace

// Restores at most one mode from the retained bytes, by rank; failure and tuning are not among
// them.
void mode_stage_init(const Core& c) {
    ControllerState& st = c.st;
    ControllerOutputs& out = c.out;
    st.off = st.tracking = st.y2mode = st.manual = st.failure = 0;
    st.tune_requested = st.p_only = 0;
    out.pip = out.c_fail = out.off = out.am = out.yy2 = out.tracking = 0;
    c.in.off_cmd = c.in.tracking_cmd = c.in.y2_cmd = c.in.manual_cmd = 0;
    st.switching_allowed = st.param_reload = st.control_reset = 1;
    st.mode = kAuto;
    if (c.ret.off) {
        enter_off(c);
        // The command is set along with the mode. Otherwise, with no signal at the pin, the first
        // cycle would find no request, leave off again and clear the retained byte.
        c.in.off_cmd = 1;
        st.mode = kOff;
    } else if (c.ret.tracking) {
        enter_tracking(c);
        c.in.tracking_cmd = 1;
        st.mode = kTracking;
    } else if (c.ret.y2) {
        enter_y2(c);
        c.in.y2_cmd = 1;
        st.mode = kY2;
    } else if (c.ret.manual) {
        enter_manual(c);
        c.in.manual_cmd = 1;
        st.mode = kManual;
    }
    st.ret_off_changed = st.ret_tracking_changed = st.ret_y2_changed = st.ret_manual_changed = 0;
}

void mode_stage_cycle(const Core& c) {
    ControllerInputs& in = c.in;
    ControllerState& st = c.st;
    c.out.x_fail = in.xf;
    const uint8_t cf = c.cfg.cfunc_code();
    // Pins and commands that a function code does not support are cleared every cycle before the
    // requests are formed. The two signal codes are left with off and failure; stepping loses Y2
    // and tracking.
    if (cf == kSignal1 || cf == kSignal2) {
        in.tuning_request = in.manual_cmd = in.y2_cmd = in.tracking_cmd = 0;
        in.am = in.yy2 = in.smhm = 0;
    } else if (cf == kStepping) {
        in.y2_cmd = in.tracking_cmd = 0;
        in.yy2 = in.smhm = 0;
    }
    st.p_only = in.pip != 0 ? 1 : in.p_only_cmd;
    c.out.pip = st.p_only != 0;

    // Pins and commands count alike. The values are a copy, so clearing tuning_request in go does
    // not change the decisions of this cycle.
    const Requests r{in.off || in.off_cmd, in.smhm || in.tracking_cmd, in.yy2 || in.y2_cmd,
                     in.am || in.manual_cmd, in.xf != 0, in.tuning_request != 0};
    switch (st.mode) {
    case kAuto:
        if (r.off) {
            sync_off(c), sync_tracking(c), sync_y2(c), sync_manual(c);
            enter_off(c);
            go(c, kOff);
        } else if (r.track) {
            sync_tracking(c), sync_y2(c), sync_manual(c);
            enter_tracking(c);
            go(c, kTracking);
        } else if (r.y2) {
            sync_y2(c), sync_manual(c);
            enter_y2(c);
            go(c, kY2);
        } else if (r.man) {
            sync_manual(c);
            enter_manual(c);
            go(c, kManual);
        } else if (r.fail) {
            enter_failure(c);
            go(c, kFailure);
        } else if (r.tune) {
            // Cleared for the length of the run; both ways out of tuning set it again.
            st.switching_allowed = 0;
            st.tune_requested = 1;
            go(c, kTuning);
        }
        break;
    case kTuning:
    case kTuningError:
        tuning_modes(c, r);
        break;
    case kFailure:
        if (r.off) {
            leave_failure(c, true);
            enter_off(c);
            go(c, kOff);
        } else if (r.track || r.y2) {
            leave_failure(c, false);
            // Every way out of failure but those to off and manual asks for a control reset.
            st.control_reset = 1;
            if (r.track) {
                enter_tracking(c);
                go(c, kTracking);
            } else {
                enter_y2(c);
                go(c, kY2);
            }
        } else if (r.man) {
            leave_failure(c, false);
            enter_manual(c);
            go(c, kManual);
        } else if (!r.fail) {
            leave_failure(c, true);
            st.control_reset = 1;
            go(c, kAuto);
        }
        break;
    case kManual:
        // The retained bytes are not synced on the ways to off, tracking and Y2; the mode entered
        // does it in its next cycle.
        if (r.off) {
            leave_manual(c);
            enter_off(c);
            go(c, kOff);
        } else if (r.track) {
            leave_manual(c);
            enter_tracking(c);
            go(c, kTracking);
        } else if (r.y2) {
            leave_manual(c);
            enter_y2(c);
            // The manual pin or a failure blocks the start. The request stays set then, and tuning
            // begins once both are gone, unless a mode of higher rank comes first.
            go(c, kY2);
        } else if (!in.am && r.tune && !r.fail) {
            // Tuning starts from the manual output: the manual flag stays for the tuning stage.
            in.manual_cmd = 0;
            c.out.am = 0;
            sync_manual(c);
            st.switching_allowed = 0;
            st.tune_requested = 1;
            go(c, kTuning);
        } else if (!in.am && !in.manual_cmd) {
            leave_manual(c);
            sync_manual(c);
            if (r.fail) {
                enter_failure(c);
                go(c, kFailure);
            } else {
                go(c, kAuto);
            }
        } else {
            sync_manual(c);
        }
        break;
    case kY2:
        if (r.off) {
            leave_y2(c);
            enter_off(c);
            go(c, kOff);
        } else if (r.track) {
            leave_y2(c);
            enter_tracking(c);
            go(c, kTracking);
        } else if (!r.y2) {
            leave_y2(c);
            sync_y2(c);
            if (r.man) {
                enter_manual(c);
                go(c, kManual);
            } else {
                // Clears the retained manual byte so that a restart does not come up in a manual
                // mode that is no longer asked for.
                set_retained(c.ret.manual, 0, st.ret_manual_changed);
                if (r.fail) {
                    enter_failure(c);
                    go(c, kFailure);
                } else {
                    go(c, kAuto);
                }
            }
        } else {
            sync_y2(c), sync_manual(c);
        }
        break;
    case kTracking:
        if (r.off) {
            leave_tracking(c);
            enter_off(c);
            go(c, kOff);
        } else if (!r.track) {
            leave_tracking(c);
            sync_tracking(c);
            // The remaining requests are tried in turn, so the controller goes to the next mode
            // directly, without a cycle in automatic.
            if (r.y2) {
                enter_y2(c);
                go(c, kY2);
            } else if (r.man) {
                enter_manual(c);
                go(c, kManual);
            } else if (r.fail) {
                set_retained(c.ret.manual, 0, st.ret_manual_changed);
                enter_failure(c);
                go(c, kFailure);
            } else {
                set_retained(c.ret.y2, 0, st.ret_y2_changed);
                go(c, kAuto);
            }
        } else {
            sync_tracking(c), sync_y2(c), sync_manual(c);
        }
        break;
    case kOff:
        if (!r.off) {
            leave_off(c);
            sync_off(c);
            if (r.track) {
                // Every way out of off asks for a control reset, except the one into failure.
                st.control_reset = 1;
                enter_tracking(c);
                go(c, kTracking);
            } else if (r.y2) {
                st.control_reset = 1;
                enter_y2(c);
                go(c, kY2);
            } else if (r.man) {
                st.control_reset = 1;
                enter_manual(c);
                go(c, kManual);
            } else if (r.fail) {
                set_retained(c.ret.y2, 0, st.ret_y2_changed);
                enter_failure(c);
                go(c, kFailure);
            } else {
                set_retained(c.ret.tracking, 0, st.ret_tracking_changed);
                st.control_reset = 1;
                go(c, kAuto);
            }
        } else {
            sync_off(c), sync_tracking(c), sync_y2(c), sync_manual(c);
        }
        break;
    case kLeavingTuning:
        // Waits for the tuning stage to finish. The target was fixed on leaving; a command that
        // arrives meanwhile is retained but acted on only after the target mode is entered.
        if (!c.out.o_run) {
            st.switching_allowed = st.param_reload = 1;
            // The tuning stage drove the output through the manual flag; only a manual exit keeps it.
            st.manual = 0;
            switch (st.exit_target) {
            case kExitFailure: enter_failure(c); go(c, kFailure); break;
            case kExitManual: enter_manual(c); go(c, kManual); break;
            case kExitY2: enter_y2(c); go(c, kY2); break;
            case kExitTracking: enter_tracking(c); go(c, kTracking); break;
            case kExitOff: enter_off(c); go(c, kOff); break;
            default: go(c, kAuto); break;
            }
        } else {
            sync_off(c), sync_tracking(c), sync_y2(c), sync_manual(c);
        }
        break;
    default:
        // A mode number outside the list falls back to automatic.
        go(c, kAuto);
        break;
    }
}

} // namespace zm::blocks
