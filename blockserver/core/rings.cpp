/*
 * Queues deferred jobs, non-volatile writes and events in fixed rings, and keeps recent error
 * codes. Producers claim the entry at the write position and mark it busy; the next_ functions
 * only look up the oldest busy entry, so it is returned again until the consumer clears it.
 */
#include "blockserver/core/rings.h"

#include <algorithm>
#include <cstring>

namespace zm::blockserver {
namespace {

template <class Entry, int N> Entry* claim(Ring<Entry, N>& ring) {
    Entry& e = ring.entries[ring.write];
    if (e.busy != 0) {
        return nullptr;
    }
    ring.write = (ring.write + 1) % N;
    return &e;
}

// The oldest busy entry: the first busy one after the write position.
template <class Entry, int N> Entry* oldest(Ring<Entry, N>& ring) {
    // With 16 entries, write at 3 and entries 0 to 2 busy, the scan passes 3 to 15 and wraps to 0,
    // the oldest.
    for (int i = 0; i < N; ++i) {
        Entry& e = ring.entries[(ring.write + i) % N];
        if (e.busy != 0) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

int queue_param_job(int16_t block, int16_t code, const void* payload, int length, WriteEntry entry,
                    int16_t* result) {
    ParamJob* job = claim(state().param_jobs);
    if (job == nullptr) {
        return 1;
    }
    job->block = block;
    job->code = code;
    // Clears what an earlier job left, so a short payload is followed by zeros; a longer one is
    // cut to 8 bytes.
    job->payload.fill(0);
    const int n = std::clamp(length, 0, static_cast<int>(job->payload.size()));
    if (payload != nullptr && n > 0) {
        std::memcpy(job->payload.data(), payload, static_cast<std::size_t>(n));
    }
    job->entry = entry;
    job->result = result;
    job->busy = 1;
    return 0;
}

int queue_nv_write(const void* source, uint32_t offset, uint32_t length) {
    // Only the pointer is stored, so the source must outlive the queued entry.
    NvWrite* w = claim(state().nv_writes);
    if (w == nullptr) {
        return 1;
    }
    *w = NvWrite{source, offset, length, 1};
    return 0;
}

int post_event(const void* reference, uint32_t value1, uint32_t value2) {
    Event* e = claim(state().events);
    if (e == nullptr) {
        return 1;
    }
    *e = Event{reference, value1, value2, 1};
    return 0;
}

void push_error_code(int16_t code) {
    ServerState& s = state();
    s.errors.entries[s.errors.write] = ErrorEntry{code, s.device.error_context};
    s.errors.write = (s.errors.write + 1) % static_cast<int>(s.errors.entries.size());
    // The context belongs to one code only; the next starts from zero.
    s.device.error_context = 0;
}

ParamJob* next_param_job() { return oldest(state().param_jobs); }
NvWrite* next_nv_write() { return oldest(state().nv_writes); }
Event* next_event() { return oldest(state().events); }

} // namespace zm::blockserver
