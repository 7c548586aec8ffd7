// ALOGEX: four more analog columns of the data logger.
#include "blockserver/blocks/logger/alogex.h"

#include "blockserver/blocks/logger/common.h"

namespace zm::blocks {

using namespace logger;

namespace {
constexpr int kLogDat = 5;
constexpr int kStateWords = kExtensionBuffer + (kAlogexBytes + 1) / 2;
static_assert(kStateWords <= 146, "ALOGEX keeps 146 reserved words");
} // namespace

void alogex_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    const StateWords s(u.number());
    build_head(u, s, kStateWords, Format{1000, 4, 0, 1, 0, 0});
    u.set_aout(1, static_cast<float>(u.number()));
    link_extension(u, s, kLogDat);
}

// Every cycle, so the buffer holds current values whenever the writer takes a record.
void alogex_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    link_extension(u, s, kLogDat);
    if (logger_words().file_type != 0) {
        analog_fields(u, s, 4, reinterpret_cast<char*>(s.at(kExtensionBuffer, (kAlogexBytes + 1) / 2)));
    } else {
        analog_values(u, s, kExtensionBuffer, 4);
    }
    apply_pending_parameters(u);
}

uint8_t alogex_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

} // namespace zm::blocks
