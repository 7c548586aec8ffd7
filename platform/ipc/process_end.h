#pragma once
// The end of another process as an event: a process descriptor that becomes readable when
// the process ends, so a watcher learns of it at once instead of looking now and then.
#include <cstdint>

namespace zm::platform {

// A descriptor (close-on-exec) that polls readable once the process ends; -1 when the
// kernel offers none, or the process is gone or is not the one with that start time (a
// new process that got the same number). The caller closes it.
int open_process_end(std::int32_t pid, std::uint64_t start_time);

enum class ProcessWait { ended, woken, failed };
// Waits until the process behind `process_fd` ends or `wake_fd` turns readable.
ProcessWait wait_process_end(int process_fd, int wake_fd);

} // namespace zm::platform
