// QM_DMS: a strain-gauge module of two inputs: the module measures in its own units with
// the load range the block configures; the block corrects the values and passes tare and
// zero commands to the module one at a time.
#include "blockserver/blocks/can_remote_io/qm_dms.h"

#include "blockserver/blocks/can_remote_io/slot_common.h"

namespace zm::blocks {

namespace {

using namespace remote_io;

constexpr int kFirstFail = 4;
constexpr int kReady = 6;

// Commands by digital input: set tare, reset tare, zero, for input 1 then input 2.
constexpr uint16_t kCommandIndex[3] = {0x6139, 0x5139, 0x6125};
// The module's command signatures, four letters read low byte first.
constexpr uint32_t signature(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}
constexpr uint32_t kCommandSignature[3] = {signature("tare"), signature("rtar"), signature("zero")};

// Type bytes: the inputs of the previous cycle, the commands marked, the next to look at.
constexpr int kPreviousInputs = 0;
constexpr int kMarked = 1;
constexpr int kNextCommand = 2;

int expected(const Unit& u, int version) {
    return u.sc(1) == 0 && version >= 20 ? 10 : -1;
}

int jobs(const Unit& u, int, ModuleJob* out) {
    int count = 0;
    for (int n = 1; n <= 2; ++n) {
        const int code = u.sc(2 + 3 * (n - 1));
        const int high = u.sc(4 + 3 * (n - 1)) == 1 ? 0x20 : 0;
        const int f = 4 * (n - 1); // Tf, x0, x100, Cn
        out[count++] = ModuleJob{0x6110, n, 2, static_cast<uint32_t>(code | (high << 8))};
        out[count++] = ModuleJob{0x6131, n, 2, 0x702D};
        out[count++] = ModuleJob{0x5100, n, 1, filter_byte(u.fc(f + 1))};
        out[count++] =
            ModuleJob{0x9121, -n, 3, static_cast<uint32_t>(saturate_trunc<int32_t>(u.fc(f + 2))) & 0xFFFFFF};
        out[count++] = ModuleJob{
            0x9122, -n, 3, static_cast<uint32_t>(saturate_trunc<int32_t>(u.fc(f + 4) * 100000.0)) & 0xFFFFFF};
        out[count++] =
            ModuleJob{0x9123, -n, 3, static_cast<uint32_t>(saturate_trunc<int32_t>(u.fc(f + 3))) & 0xFFFFFF};
    }
    return count;
}

void exchange(const Unit& u, uint8_t* s) {
    for (int n = 1; n <= 2; ++n) {
        const int32_t raw = raw32(s + slot::kInputs + 4 * (n - 1));
        const uint8_t fail = s[24 + (n - 1)];
        float value = static_cast<float>(raw);
        if (fail == 0) {
            const int p = 4 * (n - 1);
            value = corrected(value, u.fp(p + 1), u.fp(p + 2), u.fp(p + 3), u.fp(p + 4));
        }
        u.set_aout(n, value);
        u.set_dout(kFirstFail + n - 1, fail != 0 ? 1 : 0);
    }
}

// Rising edges mark commands; with none in flight the next marked one, in cyclic order,
// goes to the node as an extra job.
void commands(const Unit& u) {
    uint8_t* t = type_bytes(u);
    uint8_t inputs = 0;
    for (int i = 0; i < 6; ++i) {
        inputs = static_cast<uint8_t>(inputs | (u.din(1 + i) == 1 ? (1 << i) : 0));
    }
    t[kMarked] = static_cast<uint8_t>(t[kMarked] | (inputs & ~t[kPreviousInputs]));
    t[kPreviousInputs] = inputs;
    uint8_t* s = attached_slot(u);
    if (extra_job_idle(u) && t[kMarked] != 0 && s != nullptr) {
        for (int look = 0; look < 6; ++look) {
            const int c = (t[kNextCommand] + look) % 6;
            if ((t[kMarked] & (1 << c)) != 0) {
                t[kMarked] = static_cast<uint8_t>(t[kMarked] & ~(1 << c));
                t[kNextCommand] = static_cast<uint8_t>((c + 1) % 6);
                give_extra_job(u, kCommandIndex[c % 3], s[slot::kChannel] + c / 3, kCommandSignature[c % 3]);
                break;
            }
        }
    }
    u.set_dout(kReady, extra_job_idle(u) ? 1 : 0);
}

constexpr SlotType kType{expected, nullptr, jobs, exchange, false, true};

} // namespace

void qm_dms_init() {
    const Unit u = current_unit();
    if (slot_reset(u, kType)) {
        uint8_t* t = type_bytes(u);
        t[kPreviousInputs] = t[kMarked] = t[kNextCommand] = 0;
        u.set_dout(kReady, 1);
    }
    block_init_done(u.number());
}

uint8_t qm_dms_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_dms_calc() {
    const Unit u = current_unit();
    slot_calc(u, kType);
    if (u.dout(1) == 0) {
        commands(u);
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
