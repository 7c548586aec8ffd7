#pragma once
// Heads of a password item (block 0, item 80 or 81) in the spellings the device reads (or
// might), and near misses that name another item; both drivers' logs are checked against
// the one table.
#include <array>

namespace zm::test {

struct PasswordSpelling {
    const char* head;
    bool password; // the device reads it as a password item: its value must never show
};

inline constexpr std::array<PasswordSpelling, 20> password_spellings{{
    {"B2,0,80=", true},
    {"B2,0,81=", true},
    {"B2, 0,81=", true},
    {"B2,0, 81=", true},
    {"B2,  0,  80=", true},
    {"B02,0,81=", true},
    {"B2,00,081=", true},
    {"B2,+0,81=", true},
    {"B2,-0,81=", true},
    {"B2,0,+081=", true},
    {"B2,000,0000081=", true},
    {"b2,0,81=", true},
    {"B2, 0 , 81 =", true},
    {"B2,\t0,81=", true}, // any white space is a blank
    {"B2\t,\t0\t,\t81\t=", true},
    {"B2,1,81=", false},
    {"B2,0,82=", false},
    {"B2,0,810=", false},
    {"B3,0,81=", false},
    {"B2,\t1,81=", false},
}};

} // namespace zm::test
