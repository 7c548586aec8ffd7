#pragma once
// The engineering password of a device, the tool's side: the telegrams that set, check and
// remove it, the password and login dialogs, the state dialog with its logout, the
// overwrite question of the download and the access check of the online functions. The
// device keeps the password, counts the failures and erases its engineering; the tool
// only sends. A password never goes to a trace, a log or a message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"
#include "tool/online/device_session.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

// What the user last chose in the password dialog; kept for the program run only.
struct PasswordSettings {
    std::string password;
    int level = 0;            // what the password protects, 0..3
    int allowed_failures = 0; // wrong logins the device tolerates, 0..99
    // Set when a new password was asked for in the overwrite question: an empty password
    // is refused then, and the download sends the settings after its last telegram.
    bool new_password = false;
};

// compare_password results.
inline constexpr int kPasswordsEqual = 0;
inline constexpr int kPasswordsDiffer = 1;
inline constexpr int kPasswordHasBlank = 2;
inline constexpr int kPasswordEmptyRefused = -1;
// A character the device cannot take (refused_password_character).
inline constexpr int kPasswordRefusedCharacter = 3;

// Compares the first 16 characters of password and confirmation on their seven bits, as the
// device does: two texts that differ only in the eighth bit of a character are equal.
int compare_password(std::string_view password, std::string_view confirmation, bool new_password);
// The first of the 16 characters sent whose seven bits are a control character, or none:
// the euro sign's are the terminator, which would end the password there (alone, clear it),
// and the others would put a control byte into the telegram.
std::optional<char> refused_password_character(std::string_view typed);
// The password as it is sent and as the device compares it: seven bits per character, at
// most the 18 characters the dialogs take.
std::string device_password(std::string_view typed);

// Dialog templates and their controls.
namespace password_ids {
inline constexpr int kPasswordDialog = 5009, kOverwriteQuery = 5007, kOverwriteQueryShort = 5008, kLogin = 5012,
                     kState = 5013;
inline constexpr int kPassword = 1000, kConfirmation = 1001, kFailures = 1003, kLevel = 1159, kText = 1024,
                     kNewPassword = 1025, kLogout = 1023;
} // namespace password_ids

// The telegrams; each answers the driver's result unless said otherwise. With a device of
// version 0, which has no password, the password telegrams send nothing and answer -1.
std::int16_t send_password_settings(DeviceSession& s, const PasswordSettings& settings);
// Sends the login and answers the device's login state afterwards.
int send_login_password(DeviceSession& s, std::string_view password);
std::int16_t send_logout(DeviceSession& s);
// 0 removed, 2 the device allows no removal, -7 no answer, 1 not removed.
int send_password_delete(DeviceSession& s);
// The device's protection level and allowed failures; -1 without an answer.
int read_protection_level(DeviceSession& s);
int read_protection_number(DeviceSession& s);
// Clears the device's engineering and switches it online empty: 0, -1 no line, -2 refused.
std::int16_t delete_debug_functions(DeviceSession& s);

class PasswordUi {
public:
    PasswordUi(model::Model& m, DeviceSession& session, platform::Dialogs& dialogs)
        : m_(m), s_(session), dialogs_(dialogs) {}

    // The password command: login, state or password dialog as the device's state asks.
    void password_command();
    // Each dialog answers 1 (OK) or 0.
    int password_dialog();
    int login_dialog();
    int state_dialog();
    // Before a download replaces the device's engineering.
    int overwrite_query();
    // 0 allowed, -1 allowed after a login, 1 no device answer, 2 operating version refused,
    // 3 login cancelled.
    int check_device_access(int required_level);
    // After a download: the new password when the overwrite question asked for one.
    void send_password_if_changed();

    PasswordSettings& settings() { return settings_; }

private:
    void tell(int caption, const std::string& text, platform::Icon icon);
    // The message of a result, after the line has been closed.
    void show_link_error(std::int16_t result);

    model::Model& m_;
    DeviceSession& s_;
    platform::Dialogs& dialogs_;
    PasswordSettings settings_;
};

} // namespace zm::online
