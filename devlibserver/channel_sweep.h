#pragma once
// Removes the objects of this namespace's channels whose server is dead. Only names that
// the channel's own pattern gives in this namespace are looked at, and of these only plain
// objects of this user whose maker's hold is free are removed: a server holds each of its
// objects before its name appears, so that proves the maker dead. Another namespace's
// channels are left to that namespace's next start (and a test run's to its guard): what a
// living process there is about to make is none of this one's business. Returns the number
// of objects removed.

#include <chrono>
#include <string>
#include <vector>

namespace zm::devlib {

// Looks through /dev/shm once; stops at `until` when that comes first (a /dev/shm that
// another user floods with names is no reason for a start to wait on).
int sweep_dead_channels();
int sweep_dead_channels_until(std::chrono::steady_clock::time_point until);

// The bases of this user's namespace whose request event stands: `base` itself and the
// fresh bases beside it (`base` with a fresh number after it), `base` first.
std::vector<std::string> channel_bases_beginning(const std::string& base);

} // namespace zm::devlib
