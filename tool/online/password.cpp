#include "tool/online/password.h"

#include <algorithm>
#include <cstdio>

#include "platform/os/clock.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::online {

namespace {

namespace ids = password_ids;
using platform::ControlKind;
using platform::DialogControls;
using platform::DialogEvent;

constexpr std::size_t kCompared = 16;
constexpr std::size_t kTyped = 18;
constexpr int kDeleteAttempts = 111;
constexpr std::int16_t kTimedOut = -7;

const char* pick(int language, const char* de, const char* en, const char* fr) {
    return language == 0 ? de : language == 2 ? fr : en;
}

std::string text_of(int language, int n) { return std::string(platform::load_string(language, n)); }

// The box text that names the character a password cannot hold.
std::string refused_text(int language, std::string_view typed) {
    const char c[2] = {refused_password_character(typed).value_or(' '), '\0'};
    return platform::format_string(language, 263, c);
}

bool read_word(const Reply& r, const char* code, int* out) {
    char format[8];
    std::snprintf(format, sizeof format, "%s=%%d", code);
    return r.rc == 0 && platform::scan_c(r.text.c_str(), format, out) == 1;
}

// The password telegrams mean nothing to a device without a password.
bool without_password(const DeviceSession& s) { return s.identity().version == 0; }

struct Builder {
    platform::DialogTemplate t;
    Builder(int id, std::string caption, int width, int height) {
        t.id = id;
        t.caption = std::move(caption);
        t.width = width;
        t.height = height;
    }
    Builder& add(ControlKind kind, int id, std::string text, int x, int y, int w, int h, bool masked = false) {
        platform::ControlTemplate c{kind, id, std::move(text), x, y, w, h};
        c.masked = masked;
        t.controls.push_back(std::move(c));
        return *this;
    }
};

} // namespace

int compare_password(std::string_view password, std::string_view confirmation, bool new_password) {
    if (refused_password_character(password)) return kPasswordRefusedCharacter;
    for (std::size_t i = 0; i < kCompared; ++i) {
        const char a = i < password.size() ? static_cast<char>(password[i] & 0x7F) : '\0';
        const char b = i < confirmation.size() ? static_cast<char>(confirmation[i] & 0x7F) : '\0';
        if (a == ' ') return kPasswordHasBlank;
        if (a != b) return kPasswordsDiffer;
        if (a == '\0') return i == 0 && new_password ? kPasswordEmptyRefused : kPasswordsEqual;
    }
    return kPasswordsEqual;
}

std::optional<char> refused_password_character(std::string_view typed) {
    for (const char c : typed.substr(0, kCompared)) {
        const int seven = c & 0x7F;
        if (seven < 0x20 || seven == 0x7F) return c;
    }
    return std::nullopt;
}

std::string device_password(std::string_view typed) {
    std::string out(typed.substr(0, kTyped));
    for (char& c : out) c = static_cast<char>(c & 0x7F);
    return out;
}

std::int16_t send_password_settings(DeviceSession& s, const PasswordSettings& settings) {
    if (without_password(s)) return -1;
    const std::string field = password_field(settings.password);
    for (const std::string& t : {"0021,0,4=" + std::to_string(settings.level),
                                 "0022,0,4=" + std::to_string(settings.allowed_failures), "00B2,0,80=0,0,1," + field}) {
        if (const std::int16_t rc = s.send(Telegram(t)).rc; rc != 0) return rc;
    }
    s.set_login_state(field[0] != ' ' ? 1 : 0);
    return 0;
}

int send_login_password(DeviceSession& s, std::string_view password) {
    if (without_password(s)) return -1;
    s.send(Telegram("00B2,0,81=0,0,1," + password_field(password)));
    return s.query_device_state();
}

std::int16_t send_logout(DeviceSession& s) {
    if (without_password(s)) return -1;
    const std::int16_t rc = s.send(Telegram("0023,0,4=2")).rc;
    if (rc == 0) s.set_login_state(2);
    return rc;
}

int send_password_delete(DeviceSession& s) {
    int allowed = 0;
    const int version = s.identity().version == 0 ? 1 : s.identity().version;
    if (read_word(s.send(Telegram("xx22,0,4")), "22", &allowed) && version >= 8 && allowed == 0) return 2;
    s.send(Telegram("0023,0,4=2"));
    // Wrong logins until the device gives up its password (and with it its engineering).
    const std::string blank = "00B2,0,81=0,0,1," + password_field("");
    for (int i = 0; i < kDeleteAttempts; ++i) {
        s.send(Telegram(blank));
        const Reply r = s.send(Telegram("xx23,0,4"));
        if (r.rc == kTimedOut) return kTimedOut;
        int state = -1;
        if (read_word(r, "23", &state) && state == 0) return 0;
    }
    platform::current_clock().sleep_ms(400);
    return 1;
}

int read_protection_level(DeviceSession& s) {
    int v = 0;
    if (without_password(s)) return -1;
    return read_word(s.send(Telegram("xx21,0,4")), "21", &v) ? v : -1;
}

int read_protection_number(DeviceSession& s) {
    int v = 0;
    if (without_password(s)) return -1;
    return read_word(s.send(Telegram("xx22,0,4")), "22", &v) ? v : -1;
}

std::int16_t delete_debug_functions(DeviceSession& s) {
    if (s.open(1) != 0) return -1;
    for (const char* t : {"0024,0,0=1", "0025,0,0=1", "0021,0,0=0"}) {
        if (s.send_traced(nullptr, Telegram(t)) != 0) return -2;
    }
    return 0;
}

void PasswordUi::tell(int caption, const std::string& text, platform::Icon icon) {
    s_.close();
    m_.prompt.ask({text_of(m_.language, caption), text, platform::Buttons::ok, icon});
}

void PasswordUi::show_link_error(std::int16_t result) {
    const std::string text = s_.error_text(m_.language, result);
    tell(63, text, platform::Icon::information);
}

int PasswordUi::password_dialog() {
    const int lang = m_.language;
    Builder b(ids::kPasswordDialog, pick(lang, "Passwort", "Password dialog", "Mot de passe"), 200, 120);
    b.add(ControlKind::label, 0, pick(lang, "Passwort", "Password", "Mot de passe"), 6, 8, 70, 9)
        .add(ControlKind::edit, ids::kPassword, "", 80, 6, 110, 12, true)
        .add(ControlKind::label, 0, pick(lang, "Best\xE4tigung", "Confirmation", "Confirmation"), 6, 24, 70, 9)
        .add(ControlKind::edit, ids::kConfirmation, "", 80, 22, 110, 12, true)
        // Two lines each; the mode is a drop-down, whose open list covers nothing.
        .add(ControlKind::label, 0, pick(lang, "Passwortmodus Code 0..3", "Password mode Code 0..3", "Mode Code 0..3"), 6,
             40, 70, 18)
        .add(ControlKind::combo, ids::kLevel, "", 80, 38, 110, 60)
        .add(ControlKind::label, 0, pick(lang, "Anzahl Fehlversuche", "No. of unsuccessful attempts", "Nombre d'essais"),
             6, 58, 70, 18)
        .add(ControlKind::edit, ids::kFailures, "", 80, 56, 40, 12)
        .add(ControlKind::default_button, platform::kIdOk, "OK", 40, 96, 50, 14)
        .add(ControlKind::button, platform::kIdCancel, pick(lang, "Abbrechen", "Cancel", "Annuler"), 110, 96, 50, 14);
    const int level = read_protection_level(s_);
    const int number = read_protection_number(s_);
    s_.close();
    return dialogs_.run(b.t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) {
            for (int n = 252; n <= 255; ++n) c.add_list_item(ids::kLevel, text_of(lang, n));
            c.set_list_selection(ids::kLevel, std::clamp(level, 0, 3));
            c.set_value(ids::kFailures, number < 1 ? number + 9 : number);
            return 1;
        }
        if (e != DialogEvent::command) return 0;
        if (id == ids::kFailures) {
            bool ok = false;
            const int v = c.value(ids::kFailures, &ok);
            if (ok && (v > 99 || v < 0)) c.set_value(ids::kFailures, v > 99 ? 99 : 0);
            return 1;
        }
        if (id == platform::kIdCancel) {
            c.end(0);
            return 1;
        }
        if (id != platform::kIdOk) return 0;
        const std::string password = c.text(ids::kPassword).substr(0, kTyped);
        const int result = compare_password(password, c.text(ids::kConfirmation).substr(0, kTyped),
                                            settings_.new_password);
        if (result == kPasswordsEqual) {
            settings_.password = device_password(password);
            settings_.level = std::max(c.list_selection(ids::kLevel), 0);
            settings_.allowed_failures = std::clamp(c.value(ids::kFailures), 0, 99);
            c.end(1);
            return 1;
        }
        const std::string text = result == kPasswordsDiffer ? text_of(lang, 250)
                                 : result == kPasswordRefusedCharacter ? refused_text(lang, password)
                                                                       : text_of(lang, 251);
        m_.prompt.ask({text_of(lang, 220), text, platform::Buttons::ok, platform::Icon::warning});
        return 1;
    });
}

int PasswordUi::login_dialog() {
    const int lang = m_.language;
    Builder b(ids::kLogin, "Login", 200, 90);
    b.add(ControlKind::label, 0,
          pick(lang, "Engineering ist passwortgesch\xFCtzt", "Engineering is password protected",
               "L'ing\xE9nierie est prot\xE9g\xE9" "e"),
          6, 6, 188, 9)
        .add(ControlKind::edit, ids::kPassword, "", 6, 20, 188, 12, true)
        .add(ControlKind::default_button, platform::kIdOk, "OK", 40, 40, 50, 14)
        .add(ControlKind::button, platform::kIdCancel, pick(lang, "Abbrechen", "Cancel", "Annuler"), 110, 40, 50, 14)
        .add(ControlKind::label, 0,
             pick(lang, "Warnung : Falsche Passw\xF6rter k\xF6nnen das Engineering zerst\xF6ren",
                  "Warning : Wrong password(s) may destroy the Engineering",
                  "Attention : des mots de passe erron\xE9s peuvent d\xE9truire l'ing\xE9nierie"),
             6, 62, 188, 18);
    const int state = s_.query_device_state();
    s_.close();
    if (state == 0) {
        m_.prompt.ask({text_of(lang, 220), text_of(lang, 269), platform::Buttons::ok, platform::Icon::warning});
    } else if (state == 1) {
        m_.prompt.ask({text_of(lang, 220), text_of(lang, 270), platform::Buttons::ok, platform::Icon::warning});
        return 0;
    }
    return dialogs_.run(b.t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) return 1;
        if (e != DialogEvent::command) return 0;
        if (id == platform::kIdCancel) {
            c.end(0);
            return 1;
        }
        if (id != platform::kIdOk) return 0;
        const std::string typed = c.text(ids::kPassword);
        if (refused_password_character(typed)) {
            // No password holds it, and it would break the telegram: nothing is sent, and
            // the device counts no failure.
            m_.prompt.ask({text_of(lang, 220), refused_text(lang, typed), platform::Buttons::ok,
                           platform::Icon::warning});
            return 1;
        }
        const int after = send_login_password(s_, device_password(typed));
        if (after == 1) {
            s_.close();
            c.end(1);
        } else if (after == 0) {
            // Too many failures: the device has erased its engineering and its password.
            delete_debug_functions(s_);
            tell(63, text_of(lang, 358), platform::Icon::warning);
            c.end(0);
        } else {
            tell(220, text_of(lang, 267), platform::Icon::warning);
        }
        return 1;
    });
}

int PasswordUi::state_dialog() {
    const int lang = m_.language;
    Builder b(ids::kState, pick(lang, "Passwortstatus", "State of password", "\xC9tat du mot de passe"), 180, 60);
    b.add(ControlKind::label, 0, text_of(lang, 270), 6, 6, 168, 9)
        .add(ControlKind::default_button, platform::kIdOk, pick(lang, "\xC4ndern", "Change", "Modifier"), 6, 30, 50, 14)
        .add(ControlKind::button, ids::kLogout, pick(lang, "Abmelden", "Logout", "D\xE9" "connexion"), 64, 30, 50, 14)
        .add(ControlKind::button, platform::kIdCancel, pick(lang, "Abbrechen", "Cancel", "Annuler"), 122, 30, 50, 14);
    s_.close();
    return dialogs_.run(b.t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) return 1;
        if (e != DialogEvent::command) return 0;
        if (id == ids::kLogout) {
            send_logout(s_);
            s_.close();
            c.end(0);
        } else if (id == platform::kIdOk || id == platform::kIdCancel) {
            c.end(id == platform::kIdOk ? 1 : 0);
        } else {
            return 0;
        }
        return 1;
    });
}

int PasswordUi::overwrite_query() {
    const int lang = m_.language;
    const bool no_password = s_.identity().version == 0;
    const bool armed = s_.identity().login_state == 2;
    Builder b(no_password ? ids::kOverwriteQueryShort : ids::kOverwriteQuery,
              no_password ? pick(lang, "\xDC" "berschreiben", "Overwrite query", "\xC9" "crasement")
                          : pick(lang, "Passwortpr\xFC" "fung / \xDC" "berschreiben", "Password check / Overwrite query",
                                 "Contr\xF4le / \xC9" "crasement"),
              220, 90);
    b.add(ControlKind::label, ids::kText, text_of(lang, armed ? 245 : 174), 6, 6, 208, 50)
        .add(ControlKind::default_button, platform::kIdOk, "OK", 6, 66, 50, 14)
        .add(ControlKind::button, platform::kIdCancel, pick(lang, "Abbrechen", "Cancel", "Annuler"), 64, 66, 50, 14);
    if (!no_password) {
        b.add(ControlKind::button, ids::kNewPassword, pick(lang, "neues Passwort", "new Password", "nouveau mot de passe"),
              122, 66, 90, 14);
    }
    s_.close();
    // The device's password goes first; false after the failure was shown.
    const auto remove = [&]() {
        if (!armed) return true;
        const int result = send_password_delete(s_);
        if (result == 0) return true;
        s_.close();
        if (result == kTimedOut) {
            m_.prompt.ask({text_of(lang, 146), s_.error_text(lang, kTimedOut), platform::Buttons::ok,
                           platform::Icon::warning});
        } else if (result == 2) {
            m_.prompt.ask({text_of(lang, 63), text_of(lang, 385), platform::Buttons::ok, platform::Icon::warning});
        } else {
            m_.prompt.ask({"Fehler", "L\xF6schen nicht m\xF6glich", platform::Buttons::ok, platform::Icon::warning});
        }
        return false;
    };
    return dialogs_.run(b.t, [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::init) return 1;
        if (e != DialogEvent::command) return 0;
        if (id == platform::kIdCancel) {
            c.end(0);
        } else if (id == platform::kIdOk) {
            if (!remove()) {
                c.end(0);
                return 1;
            }
            platform::current_clock().sleep_ms(500);
            settings_.new_password = false;
            c.end(1);
        } else if (id == ids::kNewPassword) {
            if (no_password) {
                s_.close();
                return 1;
            }
            if (!remove()) {
                c.end(0);
                return 1;
            }
            settings_.new_password = true;
            settings_.new_password = password_dialog() == 1;
            c.end(settings_.new_password ? 1 : 0);
        } else {
            return 0;
        }
        return 1;
    });
}

void PasswordUi::password_command() {
    const int lang = m_.language;
    const int state = s_.query_device_state();
    if (state == -3) {
        show_link_error(s_.identity().query_result);
        return;
    }
    if (state == 2) {
        login_dialog();
        return;
    }
    if (s_.identity().version == 0) {
        tell(220, text_of(lang, 268), platform::Icon::information);
        return;
    }
    if (state == 1) {
        s_.close();
        if (state_dialog() == 0) return;
    }
    settings_.new_password = false;
    s_.close();
    if (password_dialog() == 1) {
        const std::int16_t rc = send_password_settings(s_, settings_);
        s_.close();
        if (rc != 0 && rc != -1) show_link_error(rc);
    }
}

void PasswordUi::send_password_if_changed() {
    if (settings_.new_password) send_password_settings(s_, settings_);
}

int PasswordUi::check_device_access(int required_level) {
    const int lang = m_.language;
    const int state = s_.query_device_state();
    if (state == -3) {
        show_link_error(s_.identity().query_result);
        return 1;
    }
    const int tool = m_.versions.get_operating_version();
    const int device = s_.identity().version;
    if (tool != device) {
        const auto name = [](int v) { return v >= 31 ? "ZM84-2" : v >= 21 ? "ZM84-1" : "ZM84"; };
        const auto number = [](int v) { return v >= 31 ? v - 30 : v >= 21 ? v - 20 : v; };
        char text[256];
        platform::snprintf_c(text, sizeof text, text_of(lang, 249).c_str(), number(tool), name(tool), number(device),
                      name(device));
        s_.close();
        if (m_.versions.is_valid_version(device)) {
            m_.prompt.ask({text_of(lang, 146), text, platform::Buttons::ok, platform::Icon::information});
            return 2;
        }
        if (m_.prompt.ask({text_of(lang, 146), text, platform::Buttons::ok_cancel, platform::Icon::information}) !=
            platform::Answer::ok) {
            return 2;
        }
    }
    if (state != 2) return 0;
    if (required_level >= read_protection_level(s_)) return 0;
    return login_dialog() == 1 ? -1 : 3;
}

} // namespace zm::online
