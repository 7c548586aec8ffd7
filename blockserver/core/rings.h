#pragma once
// The rings through which deferred work leaves the block server, and the error ring.
#include <cstdint>

#include "blockserver/core/server_state.h"

namespace zm::blockserver {

// Each answers 1 when the next entry is still busy (nothing stored), else 0.
int queue_param_job(int16_t block, int16_t code, const void* payload, int length, WriteEntry entry,
                    int16_t* result);
int queue_nv_write(const void* source, uint32_t offset, uint32_t length);
int post_event(const void* reference, uint32_t value1, uint32_t value2);

// Stores the code with the present context word, wrapping over the oldest entry.
void push_error_code(int16_t code);

// Consumers (the device's cyclic task): the oldest busy entry, or nullptr. The caller
// clears its busy word when done.
ParamJob* next_param_job();
NvWrite* next_nv_write();
Event* next_event();

} // namespace zm::blockserver
