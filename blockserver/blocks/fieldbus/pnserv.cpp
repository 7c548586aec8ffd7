// PNSERV: the Profinet fields of the PLC, spread over the chains of PNREAD and PNWRIT blocks.
#include "blockserver/blocks/fieldbus/pnserv.h"

#include "blockserver/blocks/fieldbus/exchange_areas.h"
#include "blockserver/blocks/fieldbus/pn_chain.h"

namespace zm::blocks {

using namespace fieldbus;

namespace {
constexpr int kFields = 4;
constexpr int kReadHeads = 0;  // first PNREAD of 20I, 20F, 50I, 50F
constexpr int kWriteHeads = 4; // first PNWRIT of the same fields
constexpr int kLinked = 8;
constexpr int kStatusOutput = 1;
constexpr int kValidOutput = 1;
constexpr int kWriteInputs = kFields; // inputs 5..8 name the PNWRIT chains
constexpr int kDataValid = kPnLink + 1; // of a PNWRIT value block

void link_fields(const Unit& u, const StateWords& s) {
    for (int f = 0; f < kFields; ++f) {
        if (s.word(kReadHeads + f) == 0 && ain_wired(u, f + 1)) {
            s.set_word(kReadHeads + f, static_cast<int16_t>(linked_block(u.ain(f + 1), kPnreadType)));
        }
        if (s.word(kWriteHeads + f) == 0 && ain_wired(u, kWriteInputs + f + 1)) {
            s.set_word(kWriteHeads + f,
                       static_cast<int16_t>(linked_block(u.ain(kWriteInputs + f + 1), kPnwritType)));
        }
    }
    fieldbus_areas().pn_module_flag = (ain_wired(u, 4) || ain_wired(u, 8)) ? 1 : 0;
}

// Field values in the area's (the device's own) byte order.
float field_value(const PnField& f, int i) {
    const uint8_t* at = &fieldbus_areas().pn[static_cast<std::size_t>(f.offset + i * (f.integer ? 2 : 4))];
    if (f.integer) {
        int16_t v;
        std::memcpy(&v, at, sizeof v);
        return static_cast<float>(v);
    }
    float v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void set_field_value(const PnField& f, int i, float v) {
    uint8_t* at = &fieldbus_areas().pn[static_cast<std::size_t>(f.offset + i * (f.integer ? 2 : 4))];
    if (f.integer) {
        const int16_t s = round_to_i16(v);
        std::memcpy(at, &s, sizeof s);
    } else {
        std::memcpy(at, &v, sizeof v);
    }
}

// A chain serves a field with ten values a block: a walk never takes more blocks than the
// field has tens, whatever the links say.
int blocks_for(const PnField& f) { return f.count / kPnValues; }

void read_chain(const PnField& f, int first) {
    int b = first;
    for (int k = 0; k < blocks_for(f) && b != 0; ++k) {
        for (int n = 1; n <= kPnValues; ++n) {
            set_field_value(f, k * kPnValues + n - 1, pn_value(b, n));
        }
        fieldbus_areas().pn[static_cast<std::size_t>(f.flag)] = 1;
        b = pn_link(b);
    }
}

void write_chain(const PnField& f, int first) {
    const bool source = fieldbus_areas().pn[static_cast<std::size_t>(f.flag)] != 0;
    int b = first;
    for (int k = 0; k < blocks_for(f) && b != 0; ++k) {
        for (int n = 1; n <= kPnValues; ++n) {
            set_pn_value(b, n, source ? field_value(f, k * kPnValues + n - 1) : 0.0f);
        }
        StateWords(b).set_i32(kDataValid, source ? 1 : 0);
        b = pn_link(b);
    }
}
} // namespace

// The chains are resolved again in the first calc after every init.
void pnserv_init() {
    const Unit u = current_unit();
    if (u.valid()) {
        StateWords(u.number()).clear(0, kLinked + 1);
    }
}

void pnserv_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    if (s.word(kLinked) == 0) {
        s.set_word(kLinked, 1);
        link_fields(u, s);
    }
    for (int f = 0; f < kFields; ++f) {
        if (s.word(kReadHeads + f) != 0) {
            read_chain(kPnInputFields[static_cast<std::size_t>(f)], s.word(kReadHeads + f));
        }
        if (s.word(kWriteHeads + f) != 0) {
            write_chain(kPnOutputFields[static_cast<std::size_t>(f)], s.word(kWriteHeads + f));
        }
    }
    const auto status = static_cast<int8_t>(fieldbus_areas().pn[kPnStatusByte]);
    u.set_aout(kStatusOutput, static_cast<float>(status));
    u.set_dout(kValidOutput, (status & 0x05) == 0x05 ? 1 : 0);
}

} // namespace zm::blocks
