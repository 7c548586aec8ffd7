#pragma once
// What the controller block's unit (controller_block.cpp) and its parameter writes
// (controller_writes.cpp) share: one instance's records loaded into `Work`, its inputs and
// parameter indexes by type, and the steps each side calls of the other.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks::controller_parts {

using namespace zm::blockserver;

// Digital inputs in CONTR order; PIDMA lacks pi/p, d ovc+ and d ovc-.
enum Din { kHide, kLock, kInc, kDec, kXf, kYpf, kAm, kWw2, kWewi, kPip, kDovcP, kDovcM, kTrack, kYy2, kOff,
           kSmhm, kOstart, kWstop, kGroff, kRstart, kOhide, kOplock };

inline int din_index(const ControllerType& t, Din d) {
    if (!t.pidma) {
        return d + 1;
    }
    if (d == kPip || d == kDovcP || d == kDovcM) {
        return 0;
    }
    return d < kPip ? d + 1 : d - 2;
}

// Float parameter indexes that differ between the types.
struct FloatIndex {
    int ymin, ymax, y0, y2, dyopt, tpuls, tm;
};
inline FloatIndex fidx(const ControllerType& t) {
    return t.pidma ? FloatIndex{15, 16, 17, 14, 18, 10, 11} : FloatIndex{18, 19, 20, 17, 22, 10, 11};
}

// PIDMA numbers its control modes differently; the core takes CONTR's numbering.
inline constexpr uint8_t kPidmaCFunc[9] = {2, 9, 3, 4, 5, 10, 7, 8, 11};

inline uint8_t cfunc_choice(const ControllerType& t, int16_t v) {
    if (t.pidma) {
        return kPidmaCFunc[std::clamp<int>(v, 0, 8)];
    }
    return static_cast<uint8_t>(std::clamp<int>(v, 0, 11));
}

inline bool is_stepping_choice(uint8_t cf) { return cf == 7 || cf == 8; }

// The parts of one instance the unit works on.
struct Work {
    Unit u;
    const ControllerType& t;
    ControllerBlock b;
    ControllerRetained ret;
    PidmaEngine engine;
    AdaptiveEngine link;
    uint32_t locals = 0, reserved = 0;

    Work(int block, const ControllerType& type) : u(block), t(type) {}

    bool load() {
        if (!u.valid()) {
            return false;
        }
        const InstanceSlot& s = state().instances[u.number()];
        // The records must fit the reserved group the catalogue gives the type.
        const uint32_t need = (sizeof b + (t.pidma ? sizeof engine : 0)) / 2;
        if (s.layout.stream_link - s.layout.reserved_locals < need) {
            return false;
        }
        locals = s.data + s.layout.initialised_locals;
        reserved = s.data + s.layout.reserved_locals;
        std::memcpy(static_cast<void*>(&b), &pool_word(reserved), sizeof b);
        std::memcpy(static_cast<void*>(&ret), &pool_word(locals), sizeof ret);
        std::memcpy(static_cast<void*>(b.further), &pool_word(locals + sizeof ret / 2), sizeof b.further);
        if (t.pidma) {
            std::memcpy(static_cast<void*>(&engine), &pool_word(reserved + sizeof b / 2), sizeof engine);
            link.init = pidma_engine_init;
            link.cycle = pidma_engine_cycle;
            link.data = &engine;
            link.kp = engine.set.kp;
            b.st.engine = &link;
        } else {
            b.st.engine = nullptr;
        }
        return true;
    }
    void save() {
        b.st.engine = nullptr;
        std::memcpy(&pool_word(reserved), static_cast<const void*>(&b), sizeof b);
        std::memcpy(&pool_word(locals), static_cast<const void*>(&ret), sizeof ret);
        std::memcpy(&pool_word(locals + sizeof ret / 2), static_cast<const void*>(b.further), sizeof b.further);
        if (t.pidma) {
            std::memcpy(&pool_word(reserved + sizeof b / 2), static_cast<const void*>(&engine), sizeof engine);
        }
    }
    uint32_t page_word() const { return reserved + offsetof(ControllerBlock, page) / 2; }
    int din(Din d) const {
        const int n = din_index(t, d);
        return n == 0 ? 0 : u.din(n);
    }
    bool ain_wired(int n) const { return u.ain_source(n) != kNullAnalogSource; }
    bool din_wired(Din d) const {
        const int n = din_index(t, d);
        return n != 0 && u.din_source(n) != kNullDigitalSource;
    }
    uint8_t cfunc(bool pending = false) const {
        return cfunc_choice(t, pending ? u.sc_pending(1) : u.sc(1));
    }
    int sc_index(int contr_index) const {
        // CFunc, C-type, SPfunc, C-mode are 1..4 in both; PIDMA has no CDiff (5).
        if (!t.pidma || contr_index < 5) {
            return contr_index;
        }
        return contr_index == 5 || contr_index > 11 ? 0 : contr_index - 1;
    }
    int16_t sc_of(int contr_index, bool pending = false) const {
        const int n = sc_index(contr_index);
        return n == 0 ? 0 : (pending ? u.sc_pending(n) : u.sc(n));
    }
};

static_assert(sizeof(ControllerBlock) % 4 == 0 && sizeof(PidmaEngine) % 4 == 0);

inline bool online() { return state().device.run_state == kRunOnline; }

inline void set_fp(const Unit& u, int n, float v, bool both) {
    set_pool_float(u.fp_word(n, true), v);
    if (both) {
        set_pool_float(u.fp_word(n, false), v);
    }
}

// The parameter copies (controller_block.cpp): the pending values into the live ones and
// back, and a changed float or short taken over at once when offline, marked pending for
// the device when online.
void copy_floats_live(const Unit& u);
void copy_floats_pending(const Unit& u);
void copy_shorts_live(const Unit& u);
void copy_shorts_pending(const Unit& u);
void copy_config_pending(const Unit& u);
void apply_floats(Work& w);
void apply_short(Work& w);

// The writes (controller_writes.cpp): a parameter-write message carried out on one
// instance, and the bounds of Ymin and Ymax for a control mode.
uint8_t write(Work& w, const ParameterWriteMessage* m, int16_t* bad);
float ymin_min_of(const ControllerType& t, uint8_t cf);
float ymax_max_of(const ControllerType& t, uint8_t cf);

} // namespace zm::blocks::controller_parts
