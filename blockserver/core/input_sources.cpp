/*
 * Traces an analog input back to the block that feeds it, using the connection record laid out by
 * create_block_instance and then the source's type word in the data pool. The alarm check builds
 * on that trace and reads the source's settings through the instance accessors.
 */
#include "blockserver/core/input_sources.h"

#include "blockserver/core/instances.h"

namespace zm::blockserver {
namespace {
constexpr int kAlarmType = 40;
} // namespace

int input_source(int number, int k, int16_t* source, int16_t* output) {
    *source = 0;
    *output = 0;
    const CatalogueRow* row = instance_row(number, nullptr);
    if (row == nullptr || k < 1 || k > row->analog_inputs) {
        return 0;
    }
    const ServerState& s = state();
    // Connection record: number, type, slot, predecessor, analog count, then (block, output).
    const int16_t* c =
        &s.connection_pool[s.instances[number].connection + 5 + 2 * static_cast<uint32_t>(k - 1)];
    if (c[0] == 0) {
        return 0;
    }
    *source = c[0];
    *output = c[1];
    if (instance_row(c[0], nullptr) == nullptr) {
        return 0;
    }
    return s.data_pool[s.instances[c[0]].data + 2] & 0xFF;
}

int input_from_type(int number, int k, uint32_t* max_word, uint32_t* min_word) {
    *max_word = 0;
    *min_word = 0;
    int16_t source = 0;
    int16_t output = 0;
    uint32_t select = 0;
    // The order of these tests matters: source is known only after the first call, and select
    // holds a pool word only once short_config_ptr has returned 1.
    if (input_source(number, k, &source, &output) != kAlarmType ||
        short_config_ptr(source, 1, &select) == 0 || pool_word(select) != 0) {
        return 0;
    }
    float_param_ptr(source, 1, max_word);
    float_param_ptr(source, 3, min_word);
    return 1;
}

} // namespace zm::blockserver
