// The simulated device's model: its blocks in the runtime's store, value slots, ticks, the
// display and front keys, the store image, the password and the settings; the telegrams it
// answers are in sim_telegrams.cpp.
#include "simulator/sim_device.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include <filesystem>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/instances.h"
#include "device/device_runtime.h"
#include "platform/os/atomic_file.h"
#include "simulator/sha256.h"
#include "simulator/sim_device_parts.h"

namespace zm::sim {

using namespace parts;

namespace {

// The build a catalogue was loaded from, by its file name; none for a foreign file.
const blockserver::BuildData* build_of(const Catalogue* catalogue) {
    if (catalogue == nullptr) return nullptr;
    using namespace blockserver;
    // The older lines' devices run when their library is given by hand (--catalogue).
    static const std::pair<const char*, const BuildData& (*)()> builds[] = {
        {"ZB84N01.so", catalogue_ZB84N01}, {"ZB84N02.so", catalogue_ZB84N02}, {"ZB84N03.so", catalogue_ZB84N03},
        {"ZB84F01.so", catalogue_ZB84F01}, {"ZB84F02.so", catalogue_ZB84F02}, {"ZB84X01.so", catalogue_ZB84X01},
        {"ZB84X02.so", catalogue_ZB84X02}, {"ZB84X03.so", catalogue_ZB84X03}, {"ZB84X04.so", catalogue_ZB84X04},
        {"ZB84X05.so", catalogue_ZB84X05}, {"ZB84X06.so", catalogue_ZB84X06}, {"ZB84X07.so", catalogue_ZB84X07},
        {"ZB84X08.so", catalogue_ZB84X08}, {"ZB84X09.so", catalogue_ZB84X09}};
    const std::string name = std::filesystem::path(catalogue->path()).filename().string();
    for (const auto& [file, build] : builds) {
        if (name == file) return &build();
    }
    return nullptr;
}

// A block's record into the current block-server state: the instance (created when the
// slot is empty), its wiring and the values the record holds. The caller has checked the
// record against the catalogue.
bool put_block(int n, const BlockRecord& r) {
    using namespace blockserver;
    if (n < 1 || n > kMaxBlockNumber) return false;
    if (state().instances[n].data == 0 && create_block_instance(r.type, n) != 0) return false;
    const auto& w = r.wiring; // sample code index, predecessor, A, A pairs, D, D pairs
    if (w.size() >= 4) {
        std::vector<InputSource> analog, digital;
        std::size_t at = 3;
        for (std::int32_t i = 0; i < w[2] && at + 1 < w.size(); ++i, at += 2) {
            analog.push_back({static_cast<std::int16_t>(w[at]), static_cast<std::int16_t>(w[at + 1])});
        }
        const std::int32_t count = at < w.size() ? w[at] : 0;
        for (std::int32_t i = 0, d = static_cast<std::int32_t>(at) + 1; i < count && d + 1 < static_cast<std::int32_t>(w.size());
             ++i, d += 2) {
            digital.push_back({static_cast<std::int16_t>(w[d]), static_cast<std::int16_t>(w[d + 1])});
        }
        if (!set_wiring(n, w[0], w[1], analog, digital)) return false;
    }
    const blocks::Unit u(n);
    if (!u.valid()) return false;
    const CatalogueRow& row = u.row();
    // Each value sits twice, live and pending (what a write fills until the calculation
    // takes it); a record fills both, as a restore from the store does.
    for (const bool pending : {false, true}) {
        for (int i = 0; i < std::min<int>(static_cast<int>(r.config_floats.size()), row.float_configs); ++i) {
            set_pool_float(u.fc_word(i + 1, pending), r.config_floats[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < std::min<int>(static_cast<int>(r.config_ints.size()), row.short_configs); ++i) {
            pool_word(u.sc_word(i + 1, pending)) = static_cast<std::int16_t>(r.config_ints[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < std::min<int>(static_cast<int>(r.param_floats.size()), row.float_params); ++i) {
            set_pool_float(u.fp_word(i + 1, pending), r.param_floats[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < std::min<int>(static_cast<int>(r.param_ints.size()), row.short_params); ++i) {
            pool_word(u.sp_word(i + 1, pending)) = static_cast<std::int16_t>(r.param_ints[static_cast<std::size_t>(i)]);
        }
    }
    // A running block takes its parameters at its next calculation, as after a write through
    // its entry: what it derives from them (filter coefficients, rates) follows.
    if (r.has_params) {
        state().device.param_pending[static_cast<std::size_t>(n)] = 1;
        state().device.short_param_pending[static_cast<std::size_t>(n)] = 1;
    }
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < r.texts.size(); ++i) {
        if (text_field_ptr(n, static_cast<int>(i) + 1, &word) != 0) {
            std::memcpy(&pool_word(word), r.texts[i].data(), std::min<std::size_t>(r.texts[i].size(), 16));
        }
    }
    return true;
}

// A block's engineering as the block server holds it, into its record: type, wiring,
// configuration, parameters and texts (the defaults of its type until they are written).
void take_block(int n, BlockRecord* r) {
    using namespace blockserver;
    InstanceLayout l{};
    const CatalogueRow* row = instance_row(n, &l);
    if (row == nullptr) return;
    const ServerState& s = state();
    r->type = s.data_pool[s.instances[n].data + 2];
    // The connection record: slot, predecessor, analog count, pairs, digital count, pairs.
    const std::int16_t* c = &s.connection_pool[s.instances[n].connection + 2];
    r->wiring.assign(c, c + 2);
    r->wiring.push_back(row->analog_inputs);
    r->wiring.insert(r->wiring.end(), c + 3, c + 3 + 2 * row->analog_inputs);
    r->wiring.push_back(row->digital_inputs);
    const std::int16_t* digital = c + 4 + 2 * row->analog_inputs;
    r->wiring.insert(r->wiring.end(), digital, digital + 2 * row->digital_inputs);
    std::uint32_t word = 0;
    const auto floats = [&](int (*at)(int, int, std::uint32_t*), int count, std::vector<float>* out) {
        out->clear();
        for (int i = 1; i <= count && at(n, i, &word) != 0; ++i) out->push_back(pool_float(word));
    };
    const auto shorts = [&](int (*at)(int, int, std::uint32_t*), int count, std::vector<std::int32_t>* out) {
        out->clear();
        for (int i = 1; i <= count && at(n, i, &word) != 0; ++i) out->push_back(s.data_pool[word]);
    };
    floats(float_config_ptr, row->float_configs, &r->config_floats);
    shorts(short_config_ptr, row->short_configs, &r->config_ints);
    floats(float_param_ptr, row->float_params, &r->param_floats);
    shorts(short_param_ptr, row->short_params, &r->param_ints);
    r->texts.clear();
    for (int i = 1; i <= row->text_fields && text_field_ptr(n, i, &word) != 0; ++i) {
        r->texts.emplace_back(reinterpret_cast<const char*>(&s.data_pool[word]), 16);
    }
    r->has_config = r->has_params = true;
}

} // namespace

namespace {

// The menus and pages of a line keep one state per process: the first device of a line in
// the process shows its display, the others run without one.
std::mutex g_display_mutex;
std::map<char, const SimDevice*> g_display_owner;

bool claim_display(char line, const SimDevice* device) {
    std::lock_guard<std::mutex> guard(g_display_mutex);
    return g_display_owner.emplace(line, device).first->second == device;
}

void release_display(const SimDevice* device) {
    std::lock_guard<std::mutex> guard(g_display_mutex);
    for (auto it = g_display_owner.begin(); it != g_display_owner.end(); ++it) {
        if (it->second == device) {
            g_display_owner.erase(it);
            return;
        }
    }
}

// The F line tells the hundreds of its code in a form of its own: 0 and 4 the mains
// supply, 1 and 5 the low-voltage one, 4 and 5 with relays. The others count 3 and 7
// without relays, 5 and 9 with them.
bool code_has_relays(char line, int hundreds) {
    return line == 'F' ? hundreds == 4 || hundreds == 5 : hundreds == 5 || hundreds == 9;
}

char line_of_version(int version) { return version >= 31 ? 'N' : version >= 21 ? 'F' : 'X'; }

} // namespace

int default_hardware_code(char line) {
    // Relays, mains supply, interface 2 and extension 1 on the older lines; on the ZM84-2 line
    // relays and no interface, the order number's tens digit 1.
    switch (line) {
    case 'F': return 421;
    case 'X': return 6521;
    default: return 1000;
    }
}

SimDevice::SimDevice(DeviceProfile profile, std::shared_ptr<Catalogue> catalogue)
    : profile_(profile), catalogue_(std::move(catalogue)) {
    settings_[1] = 1;
    const blockserver::BuildData* build = build_of(catalogue_.get());
    if (build) {
        // The device is what its block server is.
        const int base = build->line == 'N' ? 30 : build->line == 'F' ? 20 : 0;
        profile_.version = base + build->version;
    }
    if (profile_.hardware_code < 0) profile_.hardware_code = default_hardware_code(line_of_version(profile_.version));
    if (build) {
        runtime_ = std::make_unique<device::OwnedRuntime>(*build);
        // Powered up with an empty memory: the store header holds the device's settings from
        // the start, as it does after every later power-up.
        runtime_->run([&](device::DeviceRuntime& rt) {
            display_ = claim_display(blockserver::build_data().line, this);
            rt.set_display(display_);
            rt.power_up();
            // The relay and interface options of the profile's hardware code are the
            // device's hardware (the interface decides the protocols it offers).
            const int code = profile_.hardware_code, hundreds = code / 100 % 10, interface = code / 10 % 10;
            if (code > 0 && interface <= 4) {
                blockserver::set_hardware(code_has_relays(build->line, hundreds) ? 1 : 0,
                                          static_cast<std::int16_t>(interface), 0);
            }
        });
        // Delivered with three wrong logins allowed before the engineering is erased.
        put_password(initial_password());
        // It runs its empty engineering, as a device delivered with one stored online.
        set_online(0);
    }
}

SimDevice::~SimDevice() { release_display(this); }

std::optional<BlockRecord> SimDevice::record(int n) const {
    if (!runtime_) {
        const auto it = blocks_.find(n);
        if (it == blocks_.end()) return std::nullopt;
        return it->second;
    }
    if (n < 1 || n > blockserver::kMaxBlockNumber) return std::nullopt;
    BlockRecord r;
    const bool held = runtime_->run([&](device::DeviceRuntime&) {
        if (blockserver::state().instances[n].data == 0) return false;
        take_block(n, &r);
        return true;
    });
    if (!held) return std::nullopt;
    if (const auto p = positions_.find(n); p != positions_.end()) {
        r.position = p->second;
        r.has_position = true;
    }
    if (controller_type(r.type)) {
        r.slot_float = slot_read(n, -set_point_code).value_or(0.0f);
        r.slot_float_2 = slot_read(n, -live_set_point_code).value_or(0.0f);
        r.slot_int = static_cast<std::int32_t>(slot_read(n, -manual_code).value_or(0.0f));
    } else if (const auto k = kept_slots_.find(n); k != kept_slots_.end()) {
        r.slot_float = k->second.slot_float;
        r.slot_float_2 = k->second.slot_float_2;
        r.slot_int = k->second.slot_int;
    }
    return r;
}

std::map<int, BlockRecord> SimDevice::all_records() const {
    if (!runtime_) return blocks_;
    const std::vector<int> numbers = runtime_->run([](device::DeviceRuntime&) {
        std::vector<int> held;
        for (int n = 1; n <= blockserver::kMaxBlockNumber; ++n) {
            if (blockserver::state().instances[n].data != 0) held.push_back(n);
        }
        return held;
    });
    std::map<int, BlockRecord> out;
    for (int n : numbers) {
        if (auto r = record(n)) out[n] = std::move(*r);
    }
    return out;
}

std::map<int, BlockRecord> SimDevice::blocks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return all_records();
}

int SimDevice::next_block(int n) const {
    if (!runtime_) {
        const auto next = blocks_.upper_bound(n);
        return next == blocks_.end() ? 0 : next->first;
    }
    return runtime_->run([&](device::DeviceRuntime&) {
        const auto& s = blockserver::state();
        for (int b = std::max(n + 1, 1); b <= blockserver::kMaxBlockNumber; ++b) {
            if (s.instances[b].data != 0) return b;
        }
        return 0;
    });
}

bool SimDevice::store_block(int n, const BlockRecord& r) {
    if (!runtime_) {
        blocks_[n] = r;
        return true;
    }
    if (!runtime_->run([&](device::DeviceRuntime&) { return put_block(n, r); })) return false;
    if (r.has_position) positions_[n] = r.position;
    keep_slots(n, r);
    return true;
}

void SimDevice::rebuild_store(const std::map<int, BlockRecord>& records) {
    if (!runtime_) {
        blocks_ = records;
        return;
    }
    positions_.clear();
    kept_slots_.clear();
    runtime_->run([&](device::DeviceRuntime&) {
        blockserver::clear_engineering();
        for (const auto& [n, r] : records) put_block(n, r);
    });
    for (const auto& [n, r] : records) {
        if (r.has_position) positions_[n] = r.position;
        keep_slots(n, r);
        // A record that carries values carries its value slot too.
        if (controller_type(r.type) && r.has_params) {
            slot_write(n, set_point_code, r.slot_float);
            slot_write(n, manual_code, static_cast<float>(r.slot_int));
        }
    }
}

void SimDevice::keep_slots(int n, const BlockRecord& r) {
    if (controller_type(r.type)) return;
    if (r.slot_float != 0 || r.slot_float_2 != 0 || r.slot_int != 0) {
        kept_slots_[n] = r;
    } else {
        kept_slots_.erase(n);
    }
}

bool SimDevice::slot_write(int n, std::int16_t code, float value) {
    return runtime_->run([&](device::DeviceRuntime& rt) {
        using blockserver::ParameterWriteMessage;
        const auto block = static_cast<std::int16_t>(n);
        if (code == manual_code && (value < -32768.0f || value > 32767.0f)) return false;
        const ParameterWriteMessage m = code == manual_code
                                            ? ParameterWriteMessage::single_short(block, code, static_cast<std::int16_t>(value))
                                            : ParameterWriteMessage::single_float(block, code, value);
        return rt.write(m) == blockserver::kWriteOk;
    });
}

std::optional<float> SimDevice::slot_read(int n, std::int16_t code) const {
    return runtime_->run([&](device::DeviceRuntime& rt) -> std::optional<float> {
        blockserver::ParameterWriteMessage m =
            blockserver::ParameterWriteMessage::single_short(static_cast<std::int16_t>(n), code, 0);
        std::int16_t length = 0;
        if (rt.write(m, &length) != blockserver::kWriteOk) return std::nullopt;
        return length == 4 ? m.float_value() : static_cast<float>(m.short_value());
    });
}

bool SimDevice::tick(std::uint32_t clock_ms) {
    if (!runtime_) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    return runtime_->run([clock_ms](device::DeviceRuntime& rt) {
        const std::uint64_t before = rt.nv_writes();
        rt.tick(clock_ms);
        return rt.nv_writes() != before;
    });
}

std::uint32_t SimDevice::state_refusals() const {
    if (!runtime_) return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    return runtime_->run([](device::DeviceRuntime&) { return blockserver::state().state_refusals; });
}

int SimDevice::front_keys() const {
    if (!runtime_ || !display_)
        return 0;
    return runtime_->run([](device::DeviceRuntime&) { return device::DeviceRuntime::front_keys(); });
}

bool SimDevice::front_key(int key, bool down) {
    if (key < 1 || key > front_keys())
        return false;
    std::lock_guard<std::mutex> guard(mutex_);
    runtime_->run([&](device::DeviceRuntime& rt) {
        const auto k = static_cast<device::FrontKey>(key);
        down ? rt.press_key(k) : rt.release_key(k);
    });
    return true;
}

bool SimDevice::write_display_png(const platform::SaveTarget& target, std::string* error) const {
    if (!runtime_) {
        if (error) *error = "the device has no display (no block server for its version)";
        return false;
    }
    if (!display_) {
        if (error) *error = "the device runs without its display: another device of its line shows it";
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const embgfx::Framebuffer picture =
        runtime_->run([](device::DeviceRuntime& rt) { return rt.display_picture(); });
    // The path comes from a command: a new file or a regular file it names, never what a
    // link there points to.
    const std::vector<std::uint8_t> png = embgfx::encode_png(picture);
    platform::OsError os_error;
    if (!platform::write_file_atomic_at(
            target, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &os_error)) {
        if (error)
            *error = os_error.message.empty() ? "cannot write " + target.path().string() : os_error.message;
        return false;
    }
    return true;
}

std::uint64_t SimDevice::ticks() const {
    if (!runtime_) return 0;
    return runtime_->run([](device::DeviceRuntime& rt) { return rt.ticks(); });
}

std::vector<std::uint8_t> SimDevice::store_image() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return saved_image();
}

void SimDevice::power_up(const std::vector<std::uint8_t>& image) {
    if (!runtime_) return;
    runtime_->run([&](device::DeviceRuntime& rt) {
        std::vector<std::uint8_t>& nv = rt.nv_memory();
        std::fill(nv.begin(), nv.begin() + blockserver::kStoreImageBytes, std::uint8_t{0});
        std::copy_n(image.begin(), std::min<std::size_t>(image.size(), blockserver::kStoreImageBytes), nv.begin());
        rt.power_up();
        // Positions and slot values of blocks the image did not restore go with them.
        const auto& s = blockserver::state();
        const auto held = [&](int n) { return n <= blockserver::kMaxBlockNumber && s.instances[n].data != 0; };
        for (auto it = positions_.begin(); it != positions_.end();) it = held(it->first) ? std::next(it) : positions_.erase(it);
        for (auto it = kept_slots_.begin(); it != kept_slots_.end();) it = held(it->first) ? std::next(it) : kept_slots_.erase(it);
    });
}

std::vector<std::uint8_t> SimDevice::saved_image() const {
    if (!runtime_) return {};
    return runtime_->run([](device::DeviceRuntime& rt) {
        rt.save();
        const std::uint32_t length = blockserver::state().device_block.image_length;
        const auto& nv = rt.nv_memory();
        return std::vector<std::uint8_t>(nv.begin(), nv.begin() + std::min<std::size_t>(length, nv.size()));
    });
}

int SimDevice::login_state() const { return password().state; }

blockserver::PasswordState SimDevice::password() const {
    if (!runtime_) return password_;
    return runtime_->run([](device::DeviceRuntime&) { return blockserver::state().password; });
}

void SimDevice::put_password(const blockserver::PasswordState& p) {
    if (!runtime_) {
        password_ = p;
        return;
    }
    runtime_->run([&](device::DeviceRuntime& rt) {
        blockserver::state().password = p;
        blockserver::request_password_store();
        blockserver::device_calc();
        rt.drain_nv_writes();
    });
}

std::uint8_t SimDevice::device_password_write(std::int16_t code, int value, const std::string& text) {
    using namespace blockserver;
    return runtime_->run([&](device::DeviceRuntime& rt) {
        ParameterWriteMessage m = ParameterWriteMessage::single_short(0, code, static_cast<std::int16_t>(value));
        if (code == 4080 || code == 4081) {
            // The leading word, then the 16 characters, blank-padded.
            m = ParameterWriteMessage::group(0, code, {0, 0, 0, 0, 0, 0, 0, 0}, {});
            std::string field = text.substr(0, kPasswordChars);
            field.resize(kPasswordChars, ' ');
            std::memcpy(&m.bytes[8], field.data(), kPasswordChars);
        }
        const std::uint8_t result = rt.write(m);
        device_calc();
        rt.drain_nv_writes();
        return result;
    });
}

int SimDevice::online_word() const {
    if (!runtime_) return online_word_;
    return runtime_->run([](device::DeviceRuntime& rt) { return rt.online() ? 0 : 1; });
}

int SimDevice::hardware_code() const {
    const int code = profile_.hardware_code;
    if (!runtime_ || code <= 0 || code / 10 % 10 > 4) return code;
    return runtime_->run([&](device::DeviceRuntime&) {
        const blockserver::Hardware& h = blockserver::state().hardware;
        const bool relays = h.hardware_class == 2;
        int hundreds = code / 100 % 10;
        if (blockserver::build_data().line == 'F') {
            // 0, + 4 with relays, + 1 for the low-voltage supply.
            if (hundreds == 0 || hundreds == 1 || hundreds == 4 || hundreds == 5) hundreds = hundreds % 2 + (relays ? 4 : 0);
        } else if (hundreds >= 3 && hundreds % 2 == 1) {
            // 3, + 2 with relays, + 4 for the low-voltage supply.
            hundreds = 3 + (hundreds >= 7 ? 4 : 0) + (relays ? 2 : 0);
        }
        return code / 1000 * 1000 + hundreds * 100 + h.variant * 10 + code % 10;
    });
}

Reply SimDevice::set_online(int v) {
    if (v != 0 && v != 1) return {Reply::nak, {}};
    if (!runtime_) {
        online_word_ = v;
        return {Reply::ack, {}};
    }
    const bool done = runtime_->run([&](device::DeviceRuntime& rt) {
        if (v == 1 && rt.online()) {
            rt.go_offline();
        } else if (v == 0 && !rt.online()) {
            // The engineering as it was written is checked; one the check refuses stays offline.
            blockserver::check_engineering();
            if (!rt.start()) return false;
            // What goes online is stored: it survives a power cycle, and the blocks' retained
            // values have their place in the image from now on.
            rt.save();
        }
        blockserver::device_calc();
        rt.drain_nv_writes();
        return true;
    });
    return done ? Reply{Reply::ack, {}} : refuse(blockserver::kWriteNotAllowed);
}

Reply SimDevice::device_setting(int n, bool write, int v, const std::string& code) {
    using namespace blockserver;
    if (write && (v < -32768 || v > 32767)) return refuse(kWriteOutOfLimits);
    const auto setting = static_cast<std::int16_t>(3000 + n);
    const std::uint8_t result = runtime_->run([&](device::DeviceRuntime& rt) {
        if (!write) {
            ParameterWriteMessage m = ParameterWriteMessage::single_short(0, static_cast<std::int16_t>(-setting), 0);
            rt.write(m);
            v = m.short_value();
            return kWriteOk;
        }
        const std::uint8_t r = rt.write(ParameterWriteMessage::single_short(0, setting, static_cast<std::int16_t>(v)));
        // The device block's calculation stores the setting (and brings the others in line).
        device_calc();
        rt.drain_nv_writes();
        return r;
    });
    if (result != kWriteOk) return refuse(result);
    return write ? Reply{Reply::ack, {}} : word_read(code, v);
}

Reply SimDevice::clock_field(int n, int v) {
    using namespace blockserver;
    if (v < -32768 || v > 32767) return refuse(kWriteOutOfLimits);
    const std::uint8_t result = runtime_->run([&](device::DeviceRuntime& rt) {
        // The field goes into the date being set, and the device's own ticks take that set to
        // the running clock as the device does (ten ticks after the last field came) or drop
        // it when it is no date (31 February, say); the answer is the write's alone.
        return rt.write(ParameterWriteMessage::single_short(0, static_cast<std::int16_t>(1250 + n),
                                                            static_cast<std::int16_t>(v)));
    });
    return result == kWriteOk ? Reply{Reply::ack, {}} : refuse(result);
}

std::array<int, 9> SimDevice::current_settings() const {
    if (!runtime_) return settings_;
    return runtime_->run([](device::DeviceRuntime&) {
        std::array<int, 9> out{};
        for (int n = 0; n < 9; ++n) out[static_cast<std::size_t>(n)] = blockserver::device_setting(n);
        return out;
    });
}

std::array<int, 5> SimDevice::current_clock() const {
    if (!runtime_) return clock_;
    return runtime_->run([](device::DeviceRuntime&) {
        const blockserver::ClockFields& c = blockserver::device_clock().running;
        return std::array<int, 5>{c.year % 100, c.month, c.day, c.hour, c.minute};
    });
}

void SimDevice::take_settings(const std::array<int, 9>* settings, const std::array<int, 5>& clock) {
    if (!runtime_) {
        if (settings != nullptr) settings_ = *settings;
        clock_ = clock;
        return;
    }
    // What the device block refuses keeps its value. The clock the file kept is the device's
    // clock again (one that is not a valid date leaves the PC's time of the power-up).
    runtime_->run([&](device::DeviceRuntime& rt) {
        for (int n = 0; settings != nullptr && n < 9; ++n) {
            rt.write(blockserver::ParameterWriteMessage::single_short(0, static_cast<std::int16_t>(3000 + n),
                                                                     static_cast<std::int16_t>((*settings)[static_cast<std::size_t>(n)])));
        }
        blockserver::device_calc();
        rt.drain_nv_writes();
        const blockserver::ClockFields kept{static_cast<std::int16_t>(blockserver::full_year(clock[0])),
                                            static_cast<std::int16_t>(clock[1]), static_cast<std::int16_t>(clock[2]),
                                            static_cast<std::int16_t>(clock[3]), static_cast<std::int16_t>(clock[4]), 0};
        if (blockserver::fields_valid(kept)) blockserver::set_device_clock(kept);
    });
}

std::vector<int> SimDevice::value_slot_blocks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<int> numbers;
    for (int n = next_block(99); n != 0 && n <= 1998 && numbers.size() < 30; n = next_block(n)) {
        if (const auto r = record(n); r && controller_type(r->type)) numbers.push_back(n);
    }
    return numbers;
}

bool SimDevice::protected_at(int level) const {
    const blockserver::PasswordState p = password();
    return p.state == blockserver::kPasswordArmed && p.mode >= level;
}

std::optional<TypeLayout> SimDevice::layout(int type) {
    if (!catalogue_) return std::nullopt;
    return catalogue_->layout(type);
}

bool SimDevice::computable() const {
    if (!runtime_) return true;
    return runtime_->run([&](device::DeviceRuntime&) {
        for (int n = 1; n <= blockserver::kMaxBlockNumber; ++n) {
            if (blockserver::state().instances[n].data != 0 && blockserver::check_instance(n) == refused_no_algorithm) {
                return false;
            }
        }
        return true;
    });
}

void SimDevice::erase_engineering() { rebuild_store({}); }

std::string SimDevice::legacy_hash(const std::string& field) const {
    // Seven bits per character; the blanks that pad the field are not part of the password.
    std::string text = field;
    for (char& c : text) c = static_cast<char>(c & 0x7F);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const auto digest = sha256(legacy_salt_ + text);
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

} // namespace zm::sim
