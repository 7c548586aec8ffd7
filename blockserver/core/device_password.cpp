#include "blockserver/core/device_password.h"

namespace zm::blockserver {
namespace {

uint8_t upper(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<uint8_t>(c - 0x20);
    }
    return c;
}

// A fixed 64-bit mixing of each character into two lanes; one-way enough for a lock that
// only has to keep the text out of the store.
uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

std::array<uint8_t, 16> password_digest(std::string_view text) {
    uint64_t a = 0x5a4d384e70617373ULL;
    uint64_t b = 0x646967657374a5c3ULL;
    for (int round = 0; round < 64; ++round) {
        for (int i = 0; i < kPasswordChars; ++i) {
            const uint8_t c = i < static_cast<int>(text.size()) ? upper(static_cast<uint8_t>(text[i])) : ' ';
            a = mix(a ^ (static_cast<uint64_t>(c) << (8 * (i % 8))) ^ static_cast<uint64_t>(round));
            b = mix(b + a + c);
        }
    }
    std::array<uint8_t, 16> d{};
    for (int i = 0; i < 8; ++i) {
        d[i] = static_cast<uint8_t>(a >> (8 * i));
        d[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
    // All 0xFF means "no password"; no digest may look like it.
    if (d[0] == 0xFF) {
        d[0] = 0xFE;
    }
    return d;
}

void set_password(PasswordState& p, std::string_view text) {
    if (text.empty() || text[0] == ' ') {
        p.digest.fill(0xFF);
        p.state = kPasswordNone;
    } else {
        p.digest = password_digest(text);
        p.state = kPasswordSet;
    }
    p.failures = 0;
    if (p.allowed_failures >= 100) {
        p.allowed_failures = 10;
    }
    if (p.mode > 3) {
        p.mode = 0;
    }
}

PasswordCheck check_password(PasswordState& p, std::string_view text) {
    if (p.state == kPasswordNone) {
        return PasswordCheck::match; // nothing to check against
    }
    if (password_digest(text) == p.digest) {
        p.state = kPasswordSet;
        p.failures = 0;
        return PasswordCheck::match;
    }
    if (p.allowed_failures != 0 && p.failures < 255) {
        ++p.failures;
    }
    if (p.failures <= 2 * p.allowed_failures) {
        p.state = kPasswordArmed;
        return PasswordCheck::wrong;
    }
    p.digest.fill(0xFF);
    p.state = kPasswordNone;
    p.failures = 0;
    return PasswordCheck::erase;
}

} // namespace zm::blockserver
