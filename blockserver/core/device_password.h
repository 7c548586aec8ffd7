#pragma once
// The engineering password of the device: a 16-byte digest of up to 16 characters
// (compared without regard to case), its state (none, set, armed), the failure counter and
// the two settings. The rules work on any PasswordState, so a simulated device can keep its
// own; the device block keeps the device's in the server state.
#include <array>
#include <cstdint>
#include <string_view>

namespace zm::blockserver {

inline constexpr int kPasswordChars = 16;
inline constexpr uint8_t kPasswordNone = 0;
inline constexpr uint8_t kPasswordSet = 1;
inline constexpr uint8_t kPasswordArmed = 2;

struct PasswordState {
    std::array<uint8_t, 16> digest{}; // all 0xFF without a password
    uint8_t state = kPasswordNone;
    uint8_t failures = 0;
    uint8_t mode = 0;             // 0..3
    uint8_t allowed_failures = 0; // 0..99; 0: wrong passwords never erase

    PasswordState() { digest.fill(0xFF); }
};

// What a check did.
enum class PasswordCheck { match, wrong, erase };

// The digest of the first 16 characters (fewer are padded with blanks), upper-cased first
// (a..z and the lower-case letters of the device's character set).
std::array<uint8_t, 16> password_digest(std::string_view text);

// A text whose first character is a blank (or an empty text) clears the password; any other
// sets it. Out-of-range settings are brought back (an allowed count of 100 or more to 10, a
// mode above 3 to 0).
void set_password(PasswordState& p, std::string_view text);

// match: state set, counter 0. wrong: with an allowed count the counter rises; the lock is
// armed. erase: the counter passed twice the allowed count; the password is reset here and
// the caller erases the engineering.
PasswordCheck check_password(PasswordState& p, std::string_view text);

} // namespace zm::blockserver
