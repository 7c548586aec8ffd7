#pragma once
// Reading the values of blocks back from a device into the engineering (parameters,
// configuration, value slot, texts), the project record a download leaves in the device,
// and the small service commands: "pwrchk", the device clock and switching online. The
// value read is headless: progress, Escape and the per-block question reach the caller
// through callbacks, so the commands and the tests drive the same code.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "tool/online/device_session.h"
#include "tool/online/password.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

// A byte of a text received from a device, in the tool's character set.
char tool_char(char device);

// The service telegrams; each answers the driver's result.
std::int16_t send_pwrchk_status(DeviceSession& s);
std::int16_t send_switch_online(DeviceSession& s);
// The clock fields year (two digits), month, day, hour and minute of `local`, in an order
// whose every step is a date (a day of every month goes first); stops at the first failure.
std::int16_t send_device_clock(DeviceSession& s, const std::tm& local);
// The device's online switch word (0 online, 1 offline); -1 without an answer.
int read_online_state(DeviceSession& s);

// The fieldbus transfer bracket around a transfer: flags 1 (or 1 + 2, which first asks
// whether parameters go before process data) before, 0 after. Lines other than the
// fieldbus lines send nothing and answer 0.
struct FieldbusBracket {
    bool turbo = false;
    // The question of flag 2: true for Yes.
    std::function<bool()> ask_turbo;
    std::int16_t send(DeviceSession& s, int flags);
};

// The project record of a device: its name's 48 character codes and the change date.
struct ProjectRecord {
    std::array<std::uint8_t, 48> name{};
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};
// The answer to "B2,0,85"; false when it does not have the record's layout.
bool parse_project_record(std::string_view answer, ProjectRecord& out);
// Reads the record; false for operating versions up to 2 (nothing is sent) and on failure.
bool read_device_clock(DeviceSession& s, int device_version, ProjectRecord& out);

// The value read.
struct ValueReadEvents {
    // Progress position 0..500 and its status text.
    std::function<void(int position, const std::string& text)> progress;
    std::function<bool()> escape_pressed;
    // A block whose values did not come: true goes on, false ends the read. Not set: go on.
    std::function<bool(int block, int type)> go_on;
};

enum ValueReadResult : int {
    kValuesRead = 0,
    kValuesStopped = 1,   // Escape or the user's Cancel
    kValuesTooManyErrors = 2,
};

// The error budget of a value read: it starts here, failed records add to it, and a read
// whose budget passes the limit ends.
inline constexpr int kErrorBudgetStart = 50;
inline constexpr int kErrorBudgetLimit = 600;

// Reads the values of the block in row `row_plus_one - 1`, or of every block for 0, into
// the engineering's existing places. Fixed-function blocks keep their values. The progress
// ends at 500 whichever way the read ends.
int read_block_values(model::Model& m, DeviceSession& s, int row_plus_one, const ValueReadEvents& events);

// The text of string 249 for two operating versions.
std::string version_mismatch_text(int language, int tool_version, int device_version);

// The commands of the Online menu built on the above. Every message box is shown after
// the link was closed.
class DeviceServices {
public:
    DeviceServices(model::Model& m, DeviceSession& session, PasswordUi& password)
        : m_(m), s_(session), password_(password) {}

    // Commands 19 (0) and 541 (row + 1 of the selected block).
    void read_parameters_command(int row_plus_one);
    // Command 551.
    void set_pwrchk_command();
    // Command 558: asks first, then writes the PC's local time as it is once the user
    // answered.
    void set_device_clock_command();
    // Command 552.
    void switch_online_command();

    ValueReadEvents events;
    FieldbusBracket bracket;
    // While values are read the window takes only Escape (true), and again all input (false).
    std::function<void(bool busy)> busy;

private:
    // The message of a failed service telegram; nothing for 0.
    void tell_result(std::int16_t result);

    model::Model& m_;
    DeviceSession& s_;
    PasswordUi& password_;
};

} // namespace zm::online
