// The simulator's state file: one line per item, "key value...", texts in hexadecimal so
// that any byte survives; the password only as its salt and hash.
#include <sstream>

#include "platform/simulator/sha256.h"
#include "platform/simulator/sim_device.h"

namespace zm::sim {

namespace {

// Two digits make one byte, so "5a4d" becomes "ZM".
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The count goes first so that get_list knows where the list ends: 3 and 7 are written as " 2 3
// 7", an empty list as " 0".
template <class T> void put_list(std::ostringstream& o, const std::vector<T>& v) {
    o << ' ' << v.size();
    for (const T& x : v) o << ' ' << x;
}

// The count is checked before the vector is sized, so a damaged number cannot ask for a huge
// allocation.
template <class T> bool get_list(std::istringstream& in, std::vector<T>* v) {
    std::size_t n = 0;
    if (!(in >> n) || n > 1000) return false;
    v->assign(n, T{});
    for (auto& x : *v) {
        if (!(in >> x)) return false;
    }
    return true;
}

} // namespace

// Holds the lock while the whole text is built, so all lines show the same moment. The order of
// the words within a line is the format: load reads them back by position.
std::string SimDevice::save() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::ostringstream o;
    // A new stream takes the program's global locale, which could write a decimal comma or group
    // the thousands; load reads with the classic locale too.
    o.imbue(std::locale::classic());
    // Nine significant digits are enough to bring a 32-bit float back exactly.
    o.precision(9);
    o << "zm84sim 1\n";
    o << "online " << online_word_ << "\nprotection " << protection_level_ << ' ' << allowed_failures_ << ' '
      << failures_ << ' ' << (logged_in_ ? 1 : 0) << '\n';
    // The "-" keeps two words on the line when there is no password, and load takes it as none.
    o << "password " << (password_hash_.empty() ? "-" : to_hex(password_salt_)) << ' '
      << (password_hash_.empty() ? "-" : password_hash_) << '\n';
    o << "settings";
    for (int v : settings_) o << ' ' << v;
    o << "\nclock";
    for (int v : clock_) o << ' ' << v;
    o << "\nwords " << interbus_ << ' ' << interbus_change_ << ' ' << turbo_ << ' ' << power_check_ << ' '
      << wiring_ended_ << '\n';
    o << "project " << to_hex(project_) << "\nethernet " << to_hex(ethernet_) << "\nhost " << to_hex(host_) << '\n';
    for (const auto& [n, r] : blocks_) {
        o << "block " << n << ' ' << r.type;
        put_list(o, r.wiring);
        o << ' ' << r.has_config << ' ' << r.has_params << ' ' << r.has_position;
        put_list(o, r.config_floats);
        put_list(o, r.config_ints);
        put_list(o, r.param_floats);
        put_list(o, r.param_ints);
        o << ' ' << r.texts.size();
        for (const auto& t : r.texts) o << ' ' << to_hex(t);
        // No count is written for the position, nor for the settings and the clock: load fills as
        // many elements as its own containers have.
        for (int p : r.position) o << ' ' << p;
        o << ' ' << r.slot_float << ' ' << r.slot_float_2 << ' ' << r.slot_int << '\n';
    }
    return o.str();
}

// Reads everything into a separate device built from the same profile and catalogue, and takes the
// result over only after the last line was good. A refused text thus leaves this device as it was.
// Items the text does not mention end up with the values of a newly built device. A new saved
// field needs a place in save, in the matching branch here and in the copying at the end.
bool SimDevice::load(const std::string& text, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    SimDevice fresh(profile_, catalogue_);
    // Captures the line number by reference, so the message names the line being read when it is
    // called.
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // getline removes only the line feed; this lets a text with CR LF line ends load as well.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string key;
        in >> key;
        bool good = true;
        if (number == 1) {
            int version = 0;
            // The first line must carry both the name and version 1; "zm84sim 2" is refused before
            // any item is read.
            if (key != "zm84sim" || !(in >> version) || version != 1) return fail("not a simulator state file");
            continue;
        }
        if (key == "online") {
            good = static_cast<bool>(in >> fresh.online_word_);
        } else if (key == "protection") {
            int logged = 0;
            good = static_cast<bool>(in >> fresh.protection_level_ >> fresh.allowed_failures_ >> fresh.failures_ >> logged);
            fresh.logged_in_ = logged != 0;
        } else if (key == "password") {
            std::string salt, hash;
            good = static_cast<bool>(in >> salt >> hash);
            if (good && hash != "-") {
                fresh.password_salt_ = from_hex(salt);
                fresh.password_hash_ = hash;
            }
        } else if (key == "settings") {
            // Once one number fails, good stays false and the rest are not read.
            for (int& v : fresh.settings_) good = good && static_cast<bool>(in >> v);
        } else if (key == "clock") {
            for (int& v : fresh.clock_) good = good && static_cast<bool>(in >> v);
        } else if (key == "words") {
            good = static_cast<bool>(in >> fresh.interbus_ >> fresh.interbus_change_ >> fresh.turbo_ >>
                                     fresh.power_check_ >> fresh.wiring_ended_);
        } else if (key == "project" || key == "ethernet" || key == "host") {
            // An empty text is saved as the bare key. The read then finds nothing, hex stays empty
            // and so does the field, which is why this branch does not set good.
            std::string hex;
            in >> hex;
            (key == "project" ? fresh.project_ : key == "ethernet" ? fresh.ethernet_ : fresh.host_) = from_hex(hex);
        } else if (key == "block") {
            int n = 0;
            BlockRecord r;
            std::size_t texts = 0;
            // The chain follows the order in which save writes the words and stops at the first
            // that fails. The limit of 64 is tested before the loop below uses the count.
            good = static_cast<bool>(in >> n >> r.type) && get_list(in, &r.wiring) &&
                   static_cast<bool>(in >> r.has_config >> r.has_params >> r.has_position) &&
                   get_list(in, &r.config_floats) && get_list(in, &r.config_ints) && get_list(in, &r.param_floats) &&
                   get_list(in, &r.param_ints) && static_cast<bool>(in >> texts) && texts <= 64;
            for (std::size_t i = 0; good && i < texts; ++i) {
                std::string hex;
                // 32 hexadecimal digits are 16 bytes; a text of another length makes the line
                // unreadable.
                good = static_cast<bool>(in >> hex) && hex.size() == 32;
                if (good) r.texts.push_back(from_hex(hex));
            }
            for (int& p : r.position) good = good && static_cast<bool>(in >> p);
            good = good && static_cast<bool>(in >> r.slot_float >> r.slot_float_2 >> r.slot_int);
            if (good && (n < 1 || n > 9999)) return fail("block number out of range");
            // A second line with the same block number replaces the first.
            if (good) fresh.blocks_[n] = r;
        } else if (!key.empty()) {
            return fail("unknown item " + key);
        }
        if (!good) return fail("unreadable " + key);
    }
    if (number == 0) return fail("empty file");
    // Taken only now because the parsing worked on a local device. Copying all fields under one
    // lock keeps others who take it from seeing half of the old state and half of the new.
    std::lock_guard<std::mutex> guard(mutex_);
    online_word_ = fresh.online_word_;
    protection_level_ = fresh.protection_level_;
    allowed_failures_ = fresh.allowed_failures_;
    failures_ = fresh.failures_;
    logged_in_ = fresh.logged_in_;
    password_salt_ = fresh.password_salt_;
    password_hash_ = fresh.password_hash_;
    settings_ = fresh.settings_;
    clock_ = fresh.clock_;
    interbus_ = fresh.interbus_;
    interbus_change_ = fresh.interbus_change_;
    turbo_ = fresh.turbo_;
    power_check_ = fresh.power_check_;
    wiring_ended_ = fresh.wiring_ended_;
    project_ = fresh.project_;
    ethernet_ = fresh.ethernet_;
    host_ = fresh.host_;
    blocks_ = fresh.blocks_;
    return true;
}

} // namespace zm::sim
