// The simulated device's telegrams: the words, the password commands and the block records
// (B2, B3, B4) read and written as the device answers them, over the device model in
// sim_device.cpp.
#include "simulator/sim_device.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/instances.h"
#include "device/device_runtime.h"
#include "simulator/sim_device_parts.h"
#include "platform/os/numbers.h"

namespace zm::sim {

using namespace parts;

namespace {

// Empty fields are kept: "1,,2" gives three, and an empty text gives one empty field, so the
// result is never empty.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// "t,nf,f...,ni,i..." from position `at` of the fields: false when the counts do not
// match the fields given.
bool read_counted(const std::vector<std::string>& f, std::size_t at, std::vector<float>* floats,
                  std::vector<std::int32_t>* ints) {
    std::int32_t nf = 0, ni = 0;
    // The limit of 100 bounds the allocation before the fields themselves are checked. From
    // position 0, "2,1.5,0,1,7" gives floats 1.5 and 0, then the integer 7, and ends exactly at
    // the fifth field. A failure may leave both lists partly filled, so callers drop them.
    if (at >= f.size() || !to_int(f[at], &nf) || nf < 0 || nf > 100) return false;
    floats->assign(static_cast<std::size_t>(nf), 0);
    for (int i = 0; i < nf; ++i) {
        if (at + 1 + i >= f.size() || !to_float(f[at + 1 + i], &(*floats)[i])) return false;
    }
    at += 1 + static_cast<std::size_t>(nf);
    if (at >= f.size() || !to_int(f[at], &ni) || ni < 0 || ni > 100) return false;
    ints->assign(static_cast<std::size_t>(ni), 0);
    for (int i = 0; i < ni; ++i) {
        if (at + 1 + i >= f.size() || !to_int(f[at + 1 + i], &(*ints)[i])) return false;
    }
    return at + 1 + static_cast<std::size_t>(ni) == f.size();
}

// Writes the form read_counted() takes. A float the list does not hold is written as 0, so the
// announced count is met even when a record has fewer floats than its layout.
std::string counted(const std::vector<float>& floats, std::size_t from, std::size_t count,
                    const std::vector<std::int32_t>& ints) {
    std::string s = std::to_string(count);
    for (std::size_t i = from; i < from + count; ++i) s += "," + number(i < floats.size() ? floats[i] : 0.0f);
    s += "," + std::to_string(ints.size());
    for (std::int32_t v : ints) s += "," + std::to_string(v);
    return s;
}

// The 16-byte field behind the third comma after the "=" ("0,0,1,<16>").
std::string field_after(const std::string& values, int commas) {
    std::size_t at = 0;
    for (int i = 0; i < commas; ++i) {
        at = values.find(',', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    // Taken by position and not by splitting, because the field may hold commas itself; a shorter
    // one is filled with blanks to 16 characters.
    std::string field = values.substr(at, 16);
    field.resize(16, ' ');
    return field;
}

} // namespace

Reply SimDevice::word_read(const std::string& code, int value) const {
    return {Reply::data, code + "=" + std::to_string(value)};
}

// Records repeat the whole head ("B4,12,0=..."), while word_read() answers with the code alone
// ("21=5").
Reply SimDevice::record_read(const std::string& head, const std::string& values) const {
    return {Reply::data, head + "=" + values};
}

// Keeps the reason, which "21,0,2" then reads. A plain nak elsewhere leaves the reason kept before
// untouched.
Reply SimDevice::refuse(int status) {
    status_ = status;
    return {Reply::nak, {}};
}

std::optional<std::array<float, 9>> SimDevice::l1read_values(int block) {
    if (block < 1 || block > 20) return std::nullopt;
    std::array<float, 9> v{};
    if (!runtime_) {
        // Without a block server a counter per block makes the values. Count 130 gives the digital
        // bytes 130 & 63 = 2 and 130 >> 6 = 2, and the analog values 30, 40 and so on to 90.
        // Masking to 63 keeps 64 + value within ASCII in handle().
        const std::uint32_t i = l1read_reads_[block]++;
        v[0] = static_cast<float>(i & 63);
        v[1] = static_cast<float>((i >> 6) & 63);
        for (int k = 0; k < 7; ++k) v[2 + k] = static_cast<float>(10 * k + static_cast<int>(i % 50));
        return v;
    }
    const auto r = record(block);
    if (!r || r->type != 100) return std::nullopt;
    runtime_->run([&](device::DeviceRuntime& rt) {
        // The block is calculated before its ports are read, so they show this calculation's
        // results. Ports 0 to -8 go to values 0 to 8.
        rt.calc(block);
        for (int i = 0; i < 9; ++i) rt.fieldbus().port_read(block, -i, &v[static_cast<std::size_t>(i)]);
    });
    return v;
}

namespace {
void mark(std::set<int>& blocks, int block, bool on) {
    if (on) {
        blocks.insert(block);
    } else {
        blocks.erase(block);
    }
}
} // namespace

// Makes the device answer the layout refusal to a write of the block's first parameter record (B2
// with 0) or its configuration (B3); its texts and position are still taken.
void SimDevice::refuse_records(int block, bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    mark(refused_records_, block, on);
}

// handle_b4() then refuses to read the block's wiring; a write of it does not look at this set.
void SimDevice::refuse_record_reads(int block, bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    mark(refused_reads_, block, on);
}

void SimDevice::refuse_offline(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    refused_offline_ = on;
}

// handle_word() does not look at this flag; the Modbus slave asks for it after the device has
// accepted the switch and then answers as a gateway would.
void SimDevice::lose_offline_answers(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    lost_offline_ = on;
}

bool SimDevice::offline_answers_lost() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lost_offline_;
}

// Both switching on and switching off empty the list, so read writes() before turning the
// recording off.
void SimDevice::record_writes(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    recording_ = on;
    writes_.clear();
}

std::vector<std::string> SimDevice::writes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return writes_;
}

Reply SimDevice::handle(const std::string& text, bool write) {
    // The handlers below run under this lock and read the flags directly: a std::mutex must not be
    // taken twice by one thread, so they cannot call offline_answers_lost() or another method that
    // locks.
    std::lock_guard<std::mutex> guard(mutex_);
    // Stands before the checks, so malformed and refused writes are listed too.
    if (recording_ && write) writes_.push_back(text);
    const std::size_t eq = text.find('=');
    // The caller's flag and the text have to agree: an "=" belongs to a write and to nothing else.
    // Only the first one splits the text, so the values may hold more.
    if (write != (eq != std::string::npos)) return {Reply::nak, {}};
    const std::string head = write ? text.substr(0, eq) : text;
    const std::string values = write ? text.substr(eq + 1) : std::string();
    const std::vector<std::string> parts = split(head);
    std::int32_t a = 0, b = 0;
    // A head is a two-character code, a block from 0 to 9999 and a parameter, as in "B4,12,0".
    if (parts.size() != 3 || parts[0].size() != 2 || !to_int(parts[1], &a) || !to_int(parts[2], &b) || a < 0 ||
        a > max_block || b < 0) {
        return {Reply::nak, {}};
    }
    const std::string& code = parts[0];
    if (code == "00" && b == 0 && !write) {
        // L1READ: its nine values in one answer, the digital bytes as characters of 64 + value.
        const auto v = l1read_values(a);
        if (!v) return {Reply::nak, {}};
        char answer[160];
        platform::snprintf_c(answer, sizeof answer, "01=%c,02=%c,03=%.3f,04=%.3f,05=%.3f,06=%.3f,07=%.3f,08=%.3f,09=%.3f",
                      static_cast<char>(64 + static_cast<int>((*v)[0])), static_cast<char>(64 + static_cast<int>((*v)[1])),
                      (*v)[2], (*v)[3], (*v)[4], (*v)[5], (*v)[6], (*v)[7], (*v)[8]);
        return {Reply::data, answer};
    }
    // B3, B4 and B1 with another parameter fall through to handle_word(), which has no two-digit
    // number for them and answers nak.
    if (code == "B2") return handle_b2(a, b, write, head, values);
    if (code == "B3" && b == 0) return handle_b3(a, write, head, values);
    if (code == "B4" && b == 0) return handle_b4(a, write, head, values);
    if (code == "B1" && b == 1 && !write) {
        // The protection levels used in these handlers: 0 for erasing, wiring and password
        // settings, 1 for configuration, 2 for parameters and value slots, 3 for reading live
        // values.
        if (protected_at(3)) return {Reply::nak, {}};
        const auto rec = record(a);
        if (!rec) return {Reply::nak, {}};
        const auto l = layout(rec->type);
        const int ao = l ? l->analog_outputs : 0, dout = l ? l->digital_outputs : 0;
        const BlockRecord& r = *rec;
        std::string s = std::to_string(r.type) + "," + std::to_string(ao);
        if (runtime_) {
            // Live values: the outputs as the block's last calculation left them.
            runtime_->run([&](device::DeviceRuntime& rt) {
                const blocks::Unit u = rt.unit(a);
                for (int i = 1; i <= ao; ++i) s += "," + number(u.aout(i));
                s += "," + std::to_string(dout);
                for (int i = 1; i <= dout; ++i) s += "," + std::to_string(u.dout(i));
            });
            return record_read(head, s);
        }
        // A device without a block server computes nothing: the first two analog outputs
        // read the block's value slot floats (31 and 32), the first digital output its slot
        // integer (23), so a test can set what a device shows; the others read as 0.
        for (int i = 0; i < ao; ++i) s += "," + (i == 0 ? number(r.slot_float) : i == 1 ? number(r.slot_float_2) : "0");
        s += "," + std::to_string(dout);
        for (int i = 0; i < dout; ++i) s += "," + (i == 0 ? std::to_string(r.slot_int) : std::string("0"));
        return record_read(head, s);
    }
    return handle_word(code, a, b, write, values);
}

Reply SimDevice::handle_word(const std::string& code, int a, int b, bool write, const std::string& values) {
    std::int32_t v = 0;
    if (write && !to_int(values, &v)) {
        float f = 0;
        if (!((code == "31" || code == "32") && to_float(values, &f))) return {Reply::nak, {}};
    }
    const int version = profile_.version;
    auto ack = Reply{Reply::ack, {}};
    auto nak = Reply{Reply::nak, {}};
    // A code that is not two digits becomes -1, which every branch below refuses.
    const int c = code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9' ? std::stoi(code) : -1;
    if (a == 0) {
        switch (b) {
        case 0:
            if (c == 21) {
                if (!write) return word_read(code, online_word());
                // A block whose type the device cannot compute keeps it offline, and the
                // status word says why; otherwise the device's own check decides.
                if (v == 0 && online_word() == 1 && !computable()) return refuse(refused_no_algorithm);
                if (v == 1 && refused_offline_) return refuse(blockserver::kWriteNotAllowed);
                const Reply r = set_online(v);
                if (r.kind == Reply::ack && v == 0) download_open_ = false;
                return r;
            }
            if (!write) return nak;
            if (c == 24 && v == 1) {
                // An online word of 0 means the device is running online. Erasing needs it offline
                // first, and level 0 unprotected, because the whole engineering goes.
                if (online_word() == 0) return refuse(refused_online);
                if (protected_at(0)) return refuse(refused_protected);
                erase_engineering();
                download_open_ = true;
                wiring_ended_ = 0;
                return ack;
            }
            if (c == 25 && v == 1) {
                if (protected_at(0)) return refuse(refused_protected);
                wiring_ended_ = 1;
                return ack;
            }
            if (c == 27) {
                power_check_ = v;
                return ack;
            }
            if (c == 28 && v == 0) return set_online(0);
            return nak;
        case 1: {
            if (write) return nak;
            if (c == 26) {
                // The ZM84-2 line tells its version negated, the older lines as it stands; a
                // device with a block server runs its server's version.
                if (version >= 31) return word_read(code, -(version - 30));
                // Version 32 answers -2, version 23 answers 3 and version 9 answers 9.
                return word_read(code, version >= 21 ? version - 20 : version);
            }
            if (c == 28) return profile_.hardware_code != 0 ? word_read(code, hardware_code()) : nak;
            if (c == 21) return word_read(code, profile_.identity_21);
            if (c == 22) return word_read(code, profile_.identity_22);
            return nak;
        }
        case 2:
            if (write || c < 21 || c > 23) return nak;
            // Code 21 reads what the last refusal left, set back to 0 by an accepted B4 write;
            // codes 22 and 23 read 0.
            return word_read(code, c == 21 ? status_ : 0);
        case 3:
            if (c == 23) {
                if (!write) return word_read(code, interbus_);
                interbus_ = v;
                return ack;
            }
            if (c == 24 && write) {
                interbus_change_ = v;
                return ack;
            }
            return nak;
        case 4:
            if (c == 23) {
                if (!write) return word_read(code, login_state());
                if (v != 2) return nak;
                // Arming without a password leaves nothing to arm.
                if (password().state != blockserver::kPasswordSet) return ack;
                if (runtime_) return device_password_write(538, 2, {}) == blockserver::kWriteOk ? ack : nak;
                password_.state = blockserver::kPasswordArmed;
                return ack;
            }
            if (c == 21 || c == 22) {
                const blockserver::PasswordState p = password();
                if (!write) return word_read(code, c == 21 ? p.mode : p.allowed_failures);
                // Mode and allowed failures may be read under protection but not changed.
                if (protected_at(0)) return nak;
                if (c == 21 && (v < 0 || v > 3)) return nak;
                if (c == 22 && (v < 0 || v > 99)) return nak;
                if (runtime_) return device_password_write(c == 21 ? 536 : 537, v, {}) == blockserver::kWriteOk ? ack : nak;
                (c == 21 ? password_.mode : password_.allowed_failures) = static_cast<std::uint8_t>(v);
                return ack;
            }
            return nak;
        case 6:
            if (write || c < 21 || c > 27) return nak;
            return word_read(code, module_codes_[c - 21]);
        case 25: {
            // Codes 41 to 45 stand for year, month, day, hour and minute.
            if (!write || c < 41 || c > 45) return nak;
            if (runtime_) return clock_field(c - 41, v);
            static constexpr int low[] = {0, 1, 1, 0, 0}, high[] = {99, 12, 31, 23, 59};
            if (v < low[c - 41] || v > high[c - 41]) return nak;
            // The day as the device limits it: by the month and year being set.
            const int year = blockserver::full_year(clock_[0]), month = clock_[1];
            // The order of writes matters: with month 4 already set, day 31 is refused, and so the
            // month and year have to come first. While the month kept is not 1 to 12, only the
            // general limit of 31 applies. A later change of the month does not check the day
            // again.
            if (c == 43 && month >= 1 && month <= 12 && v > blockserver::days_in_month(year, month)) return nak;
            clock_[c - 41] = v;
            return ack;
        }
        case 35: {
            // 76 to 78 from version 5 on, 79 from version 9 on (the ZM84-2 line has them all).
            const int ordinal = version >= 31 ? 9 : version >= 21 ? version - 20 : version;
            // The release from version 21 on covers 76 to 78 only: version 24 has ordinal 4, takes
            // 76 and refuses 79, which needs ordinal 9 or version 31.
            if (c < 71 || c > 79 || (c >= 76 && c <= 78 && ordinal <= 4 && version < 21) ||
                (c == 79 && ordinal <= 8 && version < 31)) {
                return nak;
            }
            if (runtime_) return device_setting(c - 71, write, v, code);
            if (!write) return word_read(code, settings_[c - 71]);
            settings_[c - 71] = v;
            return ack;
        }
        case 98:
            if (c == 31 && write && (v == 2 || v == -2)) {
                turbo_ = v;
                return ack;
            }
            return nak;
        default:
            return nak;
        }
    }
    // Value slots of block a.
    std::optional<BlockRecord> rec = record(a);
    if (!rec) return nak;
    // A copy of the record: a change lasts only once store_block() has taken it.
    BlockRecord& r = *rec;
    if (runtime_ && controller_type(r.type)) {
        // A controller keeps them as its internal set point (31 as stored, 32 the one in
        // use) and its auto/manual state.
        const std::int16_t slot = c == 31 && b == 1   ? set_point_code
                                  : c == 32 && b == 1 ? live_set_point_code
                                  : c == 23 && b == 0 ? manual_code
                                                      : 0;
        if (slot == 0) return nak;
        if (!write) {
            // Reading takes the negated code, writing the code itself: -309 reads the stored set
            // point that 309 writes.
            const auto value = slot_read(a, static_cast<std::int16_t>(-slot));
            if (!value) return nak;
            return slot == manual_code ? word_read(code, static_cast<int>(*value)) : Reply{Reply::data, code + "=" + number(*value)};
        }
        if (protected_at(2)) return nak;
        // Both set points are floats; only auto/manual is a word.
        float f = static_cast<float>(v);
        if (slot != manual_code && !to_float(values, &f)) return nak;
        return slot_write(a, slot, f) ? ack : refuse(blockserver::kWriteOutOfLimits);
    }
    // Another block has no value slot: the device keeps what the tool writes there (it
    // writes one for every block) and answers it back.
    if ((c == 31 || c == 32) && b == 1) {
        if (!write) return {Reply::data, code + "=" + number(c == 31 ? r.slot_float : r.slot_float_2)};
        if (protected_at(2)) return nak;
        float f = 0;
        if (!to_float(values, &f)) return nak;
        (c == 31 ? r.slot_float : r.slot_float_2) = f;
        store_block(a, r);
        return ack;
    }
    if (c == 23 && b == 0) {
        if (!write) return word_read(code, r.slot_int);
        if (protected_at(2)) return nak;
        r.slot_int = v;
        store_block(a, r);
        return ack;
    }
    return nak;
}

Reply SimDevice::handle_password(int k, const std::string& values) {
    const std::vector<std::string> f = split(values);
    // Both commands take "0,0,1," and 16 characters: 80 sets the password, 81 logs in. A password
    // with commas splits into more than four fields, which is why only the lower bound is checked
    // and the field is cut out of the raw text.
    if (f.size() < 4 || f[0] != "0" || f[1] != "0" || f[2] != "1") return {Reply::nak, {}};
    const std::string field = field_after(values, 3);
    if (k == 80) {
        if (protected_at(0)) return {Reply::nak, {}};
        if (runtime_) {
            if (device_password_write(4080, 0, field) != blockserver::kWriteOk) return {Reply::nak, {}};
        } else {
            blockserver::set_password(password_, field);
        }
        // The old hash has to go with the old password, or a login with the old one would still
        // match it and bring it back.
        legacy_hash_.clear();
        return {Reply::ack, {}};
    }
    // Login. A password kept as an older file's hash becomes the device's digest once it is
    // typed right.
    if (!legacy_hash_.empty() && legacy_hash(field) == legacy_hash_) {
        blockserver::PasswordState p = password();
        // set_password() may change the state, so the state from before is put back; whether the
        // login succeeds is decided by the check further down, which now has a digest to compare
        // with.
        const std::uint8_t state = p.state;
        blockserver::set_password(p, field);
        p.state = state;
        put_password(p);
        legacy_hash_.clear();
    }
    // Remembered before the login, because a password that is gone afterwards is the only sign
    // here that the device erased itself.
    const bool had_password = password().state != blockserver::kPasswordNone;
    if (runtime_) {
        device_password_write(4081, 0, field);
        // Wrong too often: the device block erased its engineering and its password.
        if (had_password && password().state == blockserver::kPasswordNone) {
            positions_.clear();
            kept_slots_.clear();
            legacy_hash_.clear();
        }
        // A wrong login is answered like a right one; the login state tells them apart.
        return {Reply::ack, {}};
    }
    // Here the check only reports that erasing is due, and this method does it.
    if (blockserver::check_password(password_, field) == blockserver::PasswordCheck::erase) {
        erase_engineering();
        legacy_hash_.clear();
    }
    return {Reply::ack, {}};
}

Reply SimDevice::handle_b2(int n, int k, bool write, const std::string& head, const std::string& values) {
    auto nak = Reply{Reply::nak, {}};
    auto ack = Reply{Reply::ack, {}};
    const std::vector<std::string> f = split(values);
    // k picks the record. For block 0 these are the password commands and the device's own texts;
    // for a block 0 is the parameters, 1 to 79 their floats beyond the first 22, 80 the texts and
    // 85 the position.
    if (n == 0) {
        if (k == 80 || k == 81) return write ? handle_password(k, values) : nak; // never read back
        if (k >= 1 && k <= 4) {
            if (write) return nak;
            std::string s = "0,0,10";
            for (int i = 0; i < 10; ++i) s += ",0";
            return record_read(head, s);
        }
        // These records are kept as the text written and given back unchanged, except for the
        // project record in the cases below. Any other k is refused.
        std::string* store = k == 85 ? &project_ : k == 5 ? &ethernet_ : k == 82 ? &host_ : nullptr;
        if (store == nullptr) return nak;
        if (!write) {
            if (k == 85 && (project_.empty() || runtime_)) {
                // The name as written (none: zeros), then the device's running clock.
                std::vector<std::string> fields = project_.empty() ? std::vector<std::string>(53, "0") : split(project_);
                fields.resize(53, "0");
                // The third field counts those behind it: 53 fields and 6 of the clock are 59,
                // less the first three 56. A write must have the same 59 fields.
                fields[2] = "56";
                std::string s = fields[0];
                for (std::size_t i = 1; i < fields.size(); ++i) s += "," + fields[i];
                if (!runtime_) return record_read(head, s + ",1,1,100,0,0,0");
                const blockserver::ClockFields c =
                    runtime_->run([](device::DeviceRuntime&) { return blockserver::device_clock().running; });
                for (int v : {int{c.day}, int{c.month}, c.year - 1900, int{c.hour}, int{c.minute}, int{c.second}}) {
                    s += "," + std::to_string(v);
                }
                return record_read(head, s);
            }
            return record_read(head, *store);
        }
        const std::size_t expected = k == 85 ? 59 : k == 5 ? 17 : 4;
        if (f.size() != expected || f[0] != "0" || f[1] != "0") return nak;
        *store = values;
        return ack;
    }
    std::optional<BlockRecord> rec = record(n);
    if (!rec) return nak;
    BlockRecord& r = *rec;
    const auto l = layout(r.type);
    std::int32_t t = 0;
    // A write has to name the type the block has now, so a record meant for another type is not
    // put into it.
    if (write && (f.empty() || !to_int(f[0], &t) || t != r.type)) return nak;
    if (write && protected_at(2)) return nak;
    const int fp = l ? l->param_floats : static_cast<int>(r.param_floats.size());
    if (k == 0) {
        if (!write) {
            std::vector<float> floats = r.param_floats;
            std::vector<std::int32_t> ints = r.param_ints;
            if (!r.has_params && l) {
                floats = l->param_float_defaults;
                ints = l->param_int_defaults;
            }
            // 22 floats are the most this record carries; the rest is read with k from 1 on.
            const std::size_t shown = std::min<std::size_t>(floats.size(), 22);
            return record_read(head, std::to_string(r.type) + "," + counted(floats, 0, shown, ints));
        }
        if (refused_records_.count(n) != 0) return refuse(refused_layout);
        std::vector<float> floats;
        std::vector<std::int32_t> ints;
        if (!read_counted(f, 1, &floats, &ints) || floats.size() > 22) return refuse(refused_layout);
        if (l && (static_cast<int>(floats.size()) != std::min(l->param_floats, 22) ||
                  static_cast<int>(ints.size()) != l->param_ints)) {
            return refuse(refused_layout);
        }
        // Starting from the defaults gives the floats beyond the 22 a value until their own
        // records arrive; the copy below replaces only the front of the list.
        if (!r.has_params) r.param_floats = l ? l->param_float_defaults : std::vector<float>{};
        if (r.param_floats.size() < floats.size()) r.param_floats.resize(floats.size());
        std::copy(floats.begin(), floats.end(), r.param_floats.begin());
        r.param_ints = ints;
        r.has_params = true;
        store_block(n, r);
        return ack;
    }
    if (k == 80) {
        const int tx = l ? l->texts : static_cast<int>(r.texts.size());
        if (!write) {
            std::string s = std::to_string(r.type) + ",0," + std::to_string(tx);
            // A text not yet written reads as 16 blanks, so that the texts keep their distance of
            // 17.
            for (int i = 0; i < tx; ++i) s += "," + (i < static_cast<int>(r.texts.size()) ? r.texts[i] : std::string(16, ' '));
            return record_read(head, s);
        }
        std::int32_t count = 0;
        if (f.size() < 3 || f[1] != "0" || !to_int(f[2], &count) || count < 0 || count > 64) return nak;
        if (l && count != tx) return refuse(refused_layout);
        // The texts stand 17 bytes apart behind "t,0,c," and may hold commas themselves.
        const std::size_t start = values.find(',', values.find(',', values.find(',') + 1) + 1);
        if (start == std::string::npos && count > 0) return nak;
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            // In "5,0,2,..." the third comma is at index 5, so the first text begins at 6 and the
            // second at 23. A text that begins just at the end is taken as 16 blanks; one that
            // would begin behind it is refused.
            const std::size_t at = start + 1 + 17 * static_cast<std::size_t>(i);
            if (at > values.size()) return nak;
            std::string text = values.substr(at, 16);
            text.resize(16, ' ');
            texts.push_back(text);
        }
        r.texts = texts;
        store_block(n, r);
        return ack;
    }
    if (k == 85) {
        if (!write) {
            std::string s = std::to_string(r.type) + ",0,4";
            for (int v : r.position) s += "," + std::to_string(v);
            return record_read(head, s);
        }
        std::array<std::int32_t, 4> p{};
        if (f.size() != 7 || f[1] != "0" || f[2] != "4") return nak;
        for (int i = 0; i < 4; ++i) {
            if (!to_int(f[3 + i], &p[i]) || p[i] < 0 || p[i] > 255) return nak;
        }
        std::copy(p.begin(), p.end(), r.position.begin());
        r.has_position = true;
        store_block(n, r);
        return ack;
    }
    if (k >= 1 && k < 80) {
        // Floats beyond the first 22, in chunks of `size`.
        if (!write) {
            const int rest = fp - 22;
            if (rest <= 0) return nak;
            // With 34 floats the rest is 12, read in sixes: k 1 gives floats 22 to 27, k 2 gives
            // 28 to 33. With 30 the rest of 8 is no multiple of six, so k 1 gives all of them and
            // k 2 is refused.
            const int size = rest % 6 == 0 ? 6 : rest;
            const int from = 22 + (k - 1) * size;
            if (from + size > fp) return nak;
            std::vector<float> floats = r.has_params ? r.param_floats : l ? l->param_float_defaults : std::vector<float>{};
            return record_read(head, std::to_string(r.type) + "," + counted(floats, static_cast<std::size_t>(from),
                                                                            static_cast<std::size_t>(size), {}));
        }
        std::vector<float> floats;
        std::vector<std::int32_t> ints;
        if (!read_counted(f, 1, &floats, &ints) || !ints.empty() || floats.empty()) return refuse(refused_layout);
        const int size = static_cast<int>(floats.size());
        // The record's own size sets the step, so the position is right only when the earlier
        // records are as long: k 2 with 6 floats starts at 28.
        const int from = 22 + (k - 1) * size;
        if (from + size > fp) return refuse(refused_layout);
        // Floats before this chunk may not have been written yet; the defaults stand in for them.
        if (!r.has_params) r.param_floats = l ? l->param_float_defaults : std::vector<float>{};
        if (static_cast<int>(r.param_floats.size()) < from + size) r.param_floats.resize(from + size);
        std::copy(floats.begin(), floats.end(), r.param_floats.begin() + from);
        r.has_params = true;
        store_block(n, r);
        return ack;
    }
    return nak;
}

Reply SimDevice::handle_b3(int n, bool write, const std::string& head, const std::string& values) {
    std::optional<BlockRecord> rec = record(n);
    if (!rec) return {Reply::nak, {}};
    BlockRecord& r = *rec;
    const auto l = layout(r.type);
    if (!write) {
        std::vector<float> floats = r.config_floats;
        std::vector<std::int32_t> ints = r.config_ints;
        if (!r.has_config && l) {
            floats = l->config_float_defaults;
            ints = l->config_int_defaults;
        }
        return record_read(head, std::to_string(r.type) + "," + counted(floats, 0, floats.size(), ints));
    }
    // Unlike parameters, the configuration is taken only while the device is offline.
    if (online_word() == 0) return refuse(refused_online);
    if (protected_at(1)) return refuse(refused_protected);
    if (refused_records_.count(n) != 0) return refuse(refused_layout);
    const std::vector<std::string> f = split(values);
    std::int32_t t = 0;
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
    if (f.empty() || !to_int(f[0], &t) || t != r.type || !read_counted(f, 1, &floats, &ints)) {
        return refuse(refused_layout);
    }
    if (l && (static_cast<int>(floats.size()) != l->config_floats || static_cast<int>(ints.size()) != l->config_ints)) {
        return refuse(refused_layout);
    }
    // The record is changed only after all checks, so a refusal leaves the block as it was.
    r.config_floats = floats;
    r.config_ints = ints;
    r.has_config = true;
    store_block(n, r);
    return {Reply::ack, {}};
}

Reply SimDevice::handle_b4(int n, bool write, const std::string& head, const std::string& values) {
    if (!write) {
        if (refused_reads_.count(n) != 0) return refuse(refused_layout);
        const auto r = record(n);
        if (!r) {
            // Version 24 gives 4 and answers the short form, version 25 gives 5 and version 32
            // gives 11. From 5 on the answer for a missing block ends with next_block(n); its
            // count of 4 covers the three zeros before it and that number.
            const int ordinal = profile_.version >= 31 ? profile_.version - 30 + 9 : profile_.version % 20;
            if (ordinal < 5) return record_read(head, "0,0,0");
            return record_read(head, "0,0,4,0,0,0," + std::to_string(next_block(n)));
        }
        std::string s = std::to_string(r->type) + ",0," + std::to_string(r->wiring.size());
        for (std::int32_t v : r->wiring) s += "," + std::to_string(v);
        return record_read(head, s);
    }
    if (n < 1) return {Reply::nak, {}};
    if (online_word() == 0) return refuse(refused_online);
    if (protected_at(0)) return refuse(refused_protected);
    const std::vector<std::string> f = split(values);
    std::vector<std::int32_t> v(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!to_int(f[i], &v[i])) return refuse(refused_layout);
    }
    // t, 0, c, sample code index, predecessor, A, A pairs, D, D pairs.
    if (v.size() < 6 || v[1] != 0 || v[2] != static_cast<int>(v.size()) - 3) return refuse(refused_layout);
    const int analog = v[5];
    // Makes sure D exists before it is read at 6 + 2 x A; the wider type keeps a huge A from
    // overflowing.
    if (analog < 0 || 6 + 2 * static_cast<std::size_t>(analog) >= v.size()) return refuse(refused_layout);
    const int digital = v[6 + 2 * analog];
    if (digital < 0 || v[2] != 2 * (analog + digital) + 4) return refuse(refused_layout);
    // Without a catalogue any type is taken with the pairs it brings. With one, too few analog
    // inputs get their own refusal code, so this test stands before the general one.
    if (catalogue_) {
        const auto l = layout(v[0]);
        if (!l) return refuse(refused_type);
        if (analog < l->analog_inputs) return refuse(refused_more_analog);
        if (analog != l->analog_inputs || digital != l->digital_inputs) return refuse(refused_layout);
    }
    const std::optional<BlockRecord> old = record(n);
    BlockRecord r = old.value_or(BlockRecord{});
    const bool retyped = old && r.type != v[0];
    // With the type unchanged the record keeps its parameters, texts and position, and only the
    // wiring is replaced. Another type starts from an empty record, since the old values belong to
    // another layout.
    if (r.type != v[0]) r = BlockRecord{};
    r.type = v[0];
    r.wiring.assign(v.begin() + 3, v.end());
    if (retyped) {
        // The block server holds no instance of another type in place: a retyped block
        // starts the store's engineering over.
        std::map<int, BlockRecord> records = all_records();
        // The other blocks' records go into the new store as they were; only this one is replaced.
        records[n] = r;
        rebuild_store(records);
    } else if (!store_block(n, r)) {
        return refuse(refused_layout);
    }
    status_ = 0;
    return {Reply::ack, {}};
}

} // namespace zm::sim
