#pragma once
// Starting a helper program from a test: an argument vector (never a shell), its standard
// output (and, when asked, its errors) read through a pipe.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zm::test {

struct Child {
    pid_t pid = -1;
    int output = -1; // read end of the pipe; closed by finish()
};

// Starts `argv[0]` with the test's environment, its standard output (and its errors, when
// asked) on `output` and, unless `input` is -1, its standard input on `input`; pid -1 when
// it cannot start.
pid_t spawn_on(const std::vector<std::string>& argv, int input, int output, bool with_errors);
// Starts `argv[0]` with the test's environment; pid -1 when it cannot start.
Child spawn_reading(const std::vector<std::string>& argv, bool with_errors = false);
// The same with its standard input on a pipe whose write end is handed back in `input`.
Child spawn_with_input(const std::vector<std::string>& argv, int* input, bool with_errors = true);
// The argument vector that runs `program` as process 1 of a PID namespace (and a /proc) of
// its own, as a container or a sandbox on the same /dev/shm and user does; the program is
// killed with `unshare`. Empty, with the reason, where this machine makes no namespace.
std::vector<std::string> in_own_pid_namespace(std::vector<std::string> program, std::string* why);
// Reads up to `count` bytes of output (fewer when the child ends first).
std::string read_some(const Child& child, std::size_t count);
// Reads the output up to and with `mark` (all of it when the child ends first).
std::string read_until(const Child& child, const std::string& mark);
// Reads the rest of the output, waits for the child and returns its exit status (-1 when
// a signal ended it).
int finish(Child& child, std::string* output = nullptr);
// As finish, for a child that may hang: one whose output has not ended within `limit_ms` is
// killed, and -2 comes back. The limit only ends a test whose child hangs.
int finish_within(Child& child, int limit_ms, std::string* output = nullptr);
// As spawn_reading, as the user `uid` (its group the same number, no other groups): a process
// of another user, for a test that runs as root. The child's status is 126 when it could not
// become that user, 127 when the program could not start.
Child spawn_reading_as(const std::vector<std::string>& argv, uid_t uid, bool with_errors = true);

} // namespace zm::test
