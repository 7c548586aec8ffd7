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
    pid_t pid() const { return pid_; }
    bool say(const std::string& line);
    // The next line of output without its newline; empty when the helper ended or wrote
    // nothing for `limit_ms`.
    std::string line(int limit_ms = 60000);
    // A whole line of what the helper wrote so far, without waiting: false when there is
    // none yet (a caller with a loop of its own to run asks again on its next turn).
    bool take_line(std::string* line);
    // The helper closed its output (it ended), seen by line() or take_line().
    bool output_ended() const { return ended_; }
    // The helper's input ends (it reads the end of its input); its output goes on.
    void end_input();
    // A line said and its answer line.
    std::string ask(const std::string& line);
    // Ends the input, reads the rest of the output and waits for the helper; its exit
    // status (-1 when a signal ended it).
    int finish(std::string* rest = nullptr);
    int output_fd() const { return output_; }

private:
    // Reads what is there, waiting up to `limit_ms` for the first byte; false at the end.
    bool fill(int limit_ms);
    bool whole_line(std::string* line);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_; // output read but not yet taken as lines
    bool ended_ = false;
};

} // namespace zm::test
