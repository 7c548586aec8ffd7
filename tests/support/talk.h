#pragma once
// A helper program a test talks to: lines to its standard input, lines back from its
// standard output (its errors too, when asked). Each wait is for a line, never for a time;
// the limit only ends a test whose helper hangs.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zm::test {

class Talk {
public:
    // Starts `argv[0]` with the test's environment; running() is false when it cannot start.
    explicit Talk(const std::vector<std::string>& argv, bool with_errors = false);
    ~Talk();
    Talk(const Talk&) = delete;
    Talk& operator=(const Talk&) = delete;

    bool running() const { return pid_ > 0; }
    bool say(const std::string& line);
    // The next line of output without its newline; empty when the helper ended or wrote
    // nothing for `limit_ms`.
    std::string line(int limit_ms = 60000);
    // A line said and its answer line.
    std::string ask(const std::string& line);
    // Ends the input, reads the rest of the output and waits for the helper; its exit
    // status (-1 when a signal ended it).
    int finish(std::string* rest = nullptr);
    int output_fd() const { return output_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

} // namespace zm::test
