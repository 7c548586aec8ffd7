// The simulator's state file: one line per item, "key value...", texts in hexadecimal so
// that any byte survives; the password only as its salt and hash. Version 2 ends with an
// "end" line, so a file cut short is refused; it may hold the device's engineering store
// image ("store"), from which the device then powers up, and, while a download is open
// (from the erase until the engineering goes online), a "download open" line: a device that
// powers up with it starts empty and offline. Version 1 files had no end line: they are
// still read, but only a cut that loses one of the items written first or the end of a
// line shows there. A float is written in its shortest exact decimal form, an infinity as
// "inf" or "-inf", and a NaN with all its bits ("nan:7fc00000"), so that what the device
// keeps comes back as it was, whatever four bytes it holds.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "blockserver/core/server_state.h"
#include "simulator/sha256.h"
#include "simulator/sim_device.h"
#include "simulator/sim_device_parts.h"

namespace zm::sim {

namespace {

constexpr int current_version = 2;

std::optional<std::string> from_hex(const std::string& hex) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// What an error shows of the file's content: a short, printable beginning.
std::string shown(const std::string& text) {
    constexpr std::size_t most = 24;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < most; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text.size() > most ? out + "..." : out;
}

// A float with its separator; the stream's precision of nine digits gives every finite
// float back exactly.
void put_value(std::ostringstream& o, float v) {
    if (std::isnan(v)) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%08x", static_cast<unsigned>(std::bit_cast<std::uint32_t>(v)));
        o << " nan:" << bits;
        return;
    }
    o << ' ' << v;
}
void put_value(std::ostringstream& o, int v) { o << ' ' << v; }

// A float as put_value writes it, and the plain "nan" and "-nan" that files of this format
// held before a NaN kept its bits.
bool get_value(std::istringstream& in, float* v) {
    std::string word;
    if (!(in >> word)) return false;
    const char* const end = word.data() + word.size();
    if (word.rfind("nan:", 0) == 0) {
        std::uint32_t bits = 0;
        const char* const first = word.data() + 4;
        const auto [at, ec] = std::from_chars(first, end, bits, 16);
        const bool nan = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
        if (ec != std::errc() || at != end || end - first != 8 || !nan) return false;
        *v = std::bit_cast<float>(bits);
        return true;
    }
    const auto [at, ec] = std::from_chars(word.data(), end, *v);
    return ec == std::errc() && at == end;
}
bool get_value(std::istringstream& in, int* v) { return static_cast<bool>(in >> *v); }

template <class T> void put_list(std::ostringstream& o, const std::vector<T>& v) {
    o << ' ' << v.size();
    for (const T& x : v) put_value(o, x);
}

template <class T> bool get_list(std::istringstream& in, std::vector<T>* v) {
    std::size_t n = 0;
    if (!(in >> n) || n > 1000) return false;
    v->assign(n, T{});
    for (auto& x : *v) {
        if (!get_value(in, &x)) return false;
    }
    return true;
}

// The widest forms save() writes, each with its separator: a 32-bit number, a float of nine
// digits ("-1.17549435e-38"), a 16-byte text in hexadecimal.
constexpr std::size_t int_width = 12, float_width = 16, text_width = 33;

// The widest block line of a record with these counts.
std::size_t block_line_bytes(std::size_t wiring, std::size_t floats, std::size_t ints, std::size_t texts) {
    // "block", number and type, the five counts, the three flags, the position, the value
    // slot (two floats, one number) and the line end.
    constexpr std::size_t frame =
        6 + 2 * int_width + 5 * int_width + 3 * 2 + 4 * int_width + 2 * float_width + int_width + 1;
    return frame + wiring * int_width + floats * float_width + ints * int_width + texts * text_width;
}

} // namespace

std::size_t SimDevice::largest_state_bytes() const {
    // The lines before the blocks: words and settings, and the project, Ethernet and host
    // records, each at most one telegram's values (255 bytes) in hexadecimal.
    constexpr std::size_t items = 4096;
    std::size_t widest = 0;
    if (runtime_ && catalogue_) {
        // Every block the store holds is written with its type's counts; the wiring is slot,
        // predecessor, the two input counts and a pair per input.
        for (int type = 0; type < 256; ++type) {
            const std::optional<TypeLayout> l = catalogue_->layout(type);
            if (!l)
                continue;
            const auto count = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
            widest =
                std::max(widest, block_line_bytes(4 + 2 * count(l->analog_inputs + l->digital_inputs),
                                                  count(l->config_floats + l->param_floats),
                                                  count(l->config_ints + l->param_ints), count(l->texts)));
        }
        // Beside the blocks, the store image in hexadecimal.
        return items + blockserver::kMaxBlockNumber * widest + 7 +
               2 * std::size_t{blockserver::kStoreImageBytes};
    }
    // Without a block server a record keeps what its telegrams carried: at most 128 numbers
    // a telegram of 255 characters, the parameters' floats only in their first 22, and as
    // many texts as fit one telegram; for every block number.
    constexpr std::size_t per_telegram = 128;
    widest = block_line_bytes(per_telegram, per_telegram + 22, per_telegram, 15);
    return items + parts::max_block * widest;
}

std::string SimDevice::save() const {
    // What the device holds is taken under its lock and written out after it: the device
    // answers its lines meanwhile.
    std::unique_lock<std::mutex> guard(mutex_);
    const blockserver::PasswordState p = password();
    const int online = online_word();
    const auto settings = current_settings();
    const auto clock = current_clock();
    const std::string legacy_salt = legacy_salt_, legacy_hash = legacy_hash_;
    const int words[] = {interbus_, interbus_change_, turbo_, power_check_, wiring_ended_};
    const std::string project = project_, ethernet = ethernet_, host = host_;
    const std::map<int, BlockRecord> records = all_records();
    const bool download_open = download_open_;
    const std::vector<std::uint8_t> image = runtime_ ? saved_image() : std::vector<std::uint8_t>();
    const bool has_image = runtime_ != nullptr;
    guard.unlock();

    std::ostringstream o;
    o.imbue(std::locale::classic());
    o.precision(9);
    o << "zm84sim " << current_version << "\n";
    o << "online " << online << "\nprotection " << int{p.mode} << ' ' << int{p.allowed_failures} << ' '
      << int{p.failures} << ' ' << (p.state == blockserver::kPasswordSet ? 1 : 0) << '\n';
    // "digest <hex>" for the device's digest; a salt and hash for a password kept from an
    // older file; "- -" for none.
    if (!legacy_hash.empty()) {
        o << "password " << to_hex(legacy_salt) << ' ' << legacy_hash << '\n';
    } else if (p.state != blockserver::kPasswordNone) {
        o << "password digest "
          << to_hex(std::string_view(reinterpret_cast<const char*>(p.digest.data()), p.digest.size())) << '\n';
    } else {
        o << "password - -\n";
    }
    o << "settings";
    for (int v : settings) o << ' ' << v;
    o << "\nclock";
    for (int v : clock) o << ' ' << v;
    o << "\nwords";
    for (int v : words) o << ' ' << v;
    o << '\n';
    o << "project " << to_hex(project) << "\nethernet " << to_hex(ethernet) << "\nhost " << to_hex(host) << '\n';
    // With a block server the store image below is what the device powers up from; the
    // block lines beside it keep the positions, which the image has no place for.
    for (const auto& [n, r] : records) {
        o << "block " << n << ' ' << r.type;
        put_list(o, r.wiring);
        o << ' ' << r.has_config << ' ' << r.has_params << ' ' << r.has_position;
        put_list(o, r.config_floats);
        put_list(o, r.config_ints);
        put_list(o, r.param_floats);
        put_list(o, r.param_ints);
        o << ' ' << r.texts.size();
        for (const auto& t : r.texts) o << ' ' << to_hex(t);
        for (int v : r.position) o << ' ' << v;
        put_value(o, r.slot_float);
        put_value(o, r.slot_float_2);
        o << ' ' << r.slot_int << '\n';
    }
    if (download_open) o << "download open\n";
    if (has_image) {
        o << "store " << to_hex(std::string_view(reinterpret_cast<const char*>(image.data()), image.size())) << '\n';
    }
    o << "end\n";
    return o.str();
}

bool SimDevice::load(const std::string& text, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0, version = 0;
    bool ended = false;
    // The items every writer puts before the blocks; a file without one of them was cut.
    static const char* const fixed[] = {"online", "protection", "password", "settings", "clock",
                                        "words",  "project",    "ethernet", "host"};
    std::map<std::string, bool> seen;
    int logged = 0;
    bool half_written = false;
    bool has_password = false;
    std::optional<std::string> image;
    SimDevice fresh(profile_, catalogue_);
    std::map<int, BlockRecord> records;
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    // Every writer ends the file with a line end.
    if (!text.empty() && text.back() != '\n') {
        number = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        return fail("the line is not complete: the file was cut short");
    }
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string key;
        in >> key;
        bool good = true;
        if (number == 1) {
            if (key != "zm84sim" || !(in >> version) || version < 1 || version > current_version) {
                return fail("not a simulator state file");
            }
            continue;
        }
        if (ended && !key.empty()) return fail("more after the end line");
        seen[key] = true;
        if (key == "end" && version >= 2) {
            ended = true;
        } else if (key == "online") {
            good = static_cast<bool>(in >> fresh.online_word_);
        } else if (key == "protection") {
            int mode = 0, allowed = 0, failures = 0;
            good = static_cast<bool>(in >> mode >> allowed >> failures >> logged) && mode >= 0 && mode <= 3 &&
                   allowed >= 0 && allowed <= 99 && failures >= 0 && failures <= 255;
            fresh.password_.mode = static_cast<std::uint8_t>(mode);
            fresh.password_.allowed_failures = static_cast<std::uint8_t>(allowed);
            fresh.password_.failures = static_cast<std::uint8_t>(failures);
        } else if (key == "password") {
            std::string salt, hash;
            good = static_cast<bool>(in >> salt >> hash);
            if (good && salt == "digest") {
                const auto bytes = from_hex(hash);
                good = bytes.has_value() && bytes->size() == fresh.password_.digest.size();
                if (good) std::copy(bytes->begin(), bytes->end(), fresh.password_.digest.begin());
                has_password = good;
            } else if (good && hash != "-") {
                const auto bytes = from_hex(salt);
                good = bytes.has_value();
                fresh.legacy_salt_ = bytes.value_or("");
                fresh.legacy_hash_ = hash;
                has_password = good;
            }
        } else if (key == "settings") {
            for (int& v : fresh.settings_) good = good && static_cast<bool>(in >> v);
        } else if (key == "clock") {
            for (int& v : fresh.clock_) good = good && static_cast<bool>(in >> v);
        } else if (key == "words") {
            good = static_cast<bool>(in >> fresh.interbus_ >> fresh.interbus_change_ >> fresh.turbo_ >>
                                     fresh.power_check_ >> fresh.wiring_ended_);
        } else if (key == "project" || key == "ethernet" || key == "host") {
            std::string hex;
            in >> hex;
            const auto bytes = from_hex(hex);
            good = bytes.has_value();
            std::string& field =
                key == "project" ? fresh.project_ : key == "ethernet" ? fresh.ethernet_ : fresh.host_;
            field = bytes.value_or("");
        } else if (key == "download") {
            std::string state;
            good = static_cast<bool>(in >> state) && state == "open";
            half_written = good;
        } else if (key == "store") {
            std::string hex;
            in >> hex;
            image = from_hex(hex);
            good = image.has_value();
        } else if (key == "block") {
            int n = 0;
            BlockRecord r;
            std::size_t texts = 0;
            good = static_cast<bool>(in >> n >> r.type) && get_list(in, &r.wiring) &&
                   static_cast<bool>(in >> r.has_config >> r.has_params >> r.has_position) &&
                   get_list(in, &r.config_floats) && get_list(in, &r.config_ints) && get_list(in, &r.param_floats) &&
                   get_list(in, &r.param_ints) && static_cast<bool>(in >> texts) && texts <= 64;
            for (std::size_t i = 0; good && i < texts; ++i) {
                std::string hex;
                good = static_cast<bool>(in >> hex) && hex.size() == 32;
                const auto bytes = good ? from_hex(hex) : std::nullopt;
                good = bytes.has_value();
                if (good) r.texts.push_back(*bytes);
            }
            for (int& p : r.position) good = good && static_cast<bool>(in >> p);
            good = good && get_value(in, &r.slot_float) && get_value(in, &r.slot_float_2) &&
                   static_cast<bool>(in >> r.slot_int);
            if (good && (n < 1 || n > 9999)) return fail("block number out of range");
            if (good) records[n] = r;
        } else if (!key.empty()) {
            return fail("unknown item " + shown(key));
        }
        if (!good) return fail("unreadable " + shown(key));
    }
    if (number == 0) return fail("empty file");
    // The protection line's login word: 1 the password is set, 0 it is armed.
    fresh.password_.state = !has_password ? blockserver::kPasswordNone
                            : logged != 0 ? blockserver::kPasswordSet
                                          : blockserver::kPasswordArmed;
    if (!has_password) fresh.password_.failures = 0;
    if (version >= 2 && !ended) return fail("no end line: the file was cut short");
    for (const char* item : fixed) {
        if (!seen[item]) return fail(std::string("no ") + item + " line: the file was cut short");
    }
    std::lock_guard<std::mutex> guard(mutex_);
    online_word_ = fresh.online_word_;
    password_ = fresh.password_;
    legacy_salt_ = fresh.legacy_salt_;
    legacy_hash_ = fresh.legacy_hash_;
    interbus_ = fresh.interbus_;
    interbus_change_ = fresh.interbus_change_;
    turbo_ = fresh.turbo_;
    power_check_ = fresh.power_check_;
    wiring_ended_ = fresh.wiring_ended_;
    project_ = fresh.project_;
    ethernet_ = fresh.ethernet_;
    host_ = fresh.host_;
    // Files before the store image: the store is built from the block lines, and the settings
    // come from their line; an image carries them in its header, and the retained values
    // of its blocks.
    if (image && runtime_) {
        positions_.clear();
        kept_slots_.clear();
        for (const auto& [n, r] : records) {
            if (r.has_position) positions_[n] = r.position;
            keep_slots(n, r);
        }
        power_up(std::vector<std::uint8_t>(image->begin(), image->end()));
    } else {
        rebuild_store(records);
    }
    take_settings(image && runtime_ ? nullptr : &fresh.settings_, fresh.clock_);
    // The file's password is the device's, whatever the memory held before.
    put_password(fresh.password_);
    if (half_written) {
        // Powered up in the middle of a download: nothing of it runs.
        erase_engineering();
        download_open_ = false;
        set_online(1);
        return true;
    }
    set_online(fresh.online_word_);
    return true;
}

} // namespace zm::sim
