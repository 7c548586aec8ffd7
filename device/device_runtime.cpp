#include "device/device_runtime.h"

#include <algorithm>
#include <cstring>

#include "blockserver/core/can_registry.h"
#include "blockserver/core/device_block.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/engineering_store.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/server_state.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/lines/f_menu.h"
#include "blockserver/lines/f_pages.h"
#include "blockserver/lines/mono_png.h"
#include "blockserver/lines/x_menu.h"
#include "blockserver/lines/x_pages.h"

namespace zm::blockserver {
namespace {
const BuildData* g_build = nullptr;
} // namespace

// The runtime links every build's catalogue and chooses one at run time.
const BuildData& build_data() { return g_build != nullptr ? *g_build : catalogue_ZB84N03(); }

void set_build_data(const BuildData* build) { g_build = build; }

const BuildData* selected_build_data() { return g_build; }

} // namespace zm::blockserver

namespace zm::device {

using namespace zm::blockserver;

namespace {

constexpr uint32_t kTickMs = 100;

// The tick pattern of a time slot: period in ticks and the phase within it.
void slot_schedule(int slot, int* period, int* phase) {
    if (slot <= 1) {
        *period = 1;
        *phase = 0;
    } else if (slot <= 3) {
        *period = 2;
        *phase = slot - 2;
    } else if (slot <= 7) {
        *period = 4;
        *phase = slot - 4;
    } else {
        *period = 8;
        *phase = slot - 8;
    }
}

bool outside_chains(int block) { return (block >= 21 && block <= 55) || (block >= 61 && block <= 99); }

void call_init(int block) {
    const CatalogueRow* row = instance_row(block, nullptr);
    if (row != nullptr && row->init != nullptr) {
        state().device.current_instance = static_cast<int16_t>(block);
        row->init();
    }
}

} // namespace

void select_build(const BuildData& build) { set_build_data(&build); }

DeviceRuntime::DeviceRuntime(const BuildData& build) : nv_memory_(kNvMemoryBytes, 0) {
    select_build(build);
    reset_state();
    io_.clear();
    fieldbus_.clear();
    storage_.clear();
    language_setting_ = device_setting(kSettingLanguage);
}

DeviceRuntime::DeviceRuntime(const BuildData& build, KeepState) : nv_memory_(kNvMemoryBytes, 0) {
    select_build(build);
    language_setting_ = device_setting(kSettingLanguage);
}

void DeviceRuntime::take_language() {
    language_setting_ = device_setting(kSettingLanguage);
    state().language = static_cast<uint8_t>(language_setting_);
}

namespace {
std::mutex g_owned_runtimes;
} // namespace

OwnedRuntime::Scope::Scope(OwnedRuntime& owner)
    : lock(g_owned_runtimes), previous_state(detail::g_state), previous_build(selected_build_data()) {
    detail::g_state = owner.state_.get();
    set_build_data(owner.build_);
}

OwnedRuntime::Scope::~Scope() {
    detail::g_state = previous_state;
    set_build_data(previous_build);
}

OwnedRuntime::OwnedRuntime(const BuildData& build)
    : build_(&build), state_(std::make_unique<ServerState>()) {
    Scope scope(*this);
    runtime_ = std::make_unique<DeviceRuntime>(build, DeviceRuntime::KeepState{});
}

OwnedRuntime::~OwnedRuntime() {
    // Teardown of the runtime may reach the block server's state.
    Scope scope(*this);
    runtime_.reset();
}

void DeviceRuntime::set_clock(const DeviceClock& c) {
    set_device_clock(ClockFields{static_cast<int16_t>(c.year), static_cast<int16_t>(c.month),
                                 static_cast<int16_t>(c.day), static_cast<int16_t>(c.hour),
                                 static_cast<int16_t>(c.minute), static_cast<int16_t>(c.second)});
}

DeviceClock DeviceRuntime::clock() const {
    const ClockFields& r = device_clock().running;
    return DeviceClock{r.year, r.month, r.day, r.hour, r.minute, r.second};
}

std::string DeviceRuntime::load(const std::vector<BlockEntry>& blocks) {
    clear_engineering();
    state().device.run_state = kRunOffline;
    for (const BlockEntry& b : blocks) {
        const uint8_t created = create_block_instance(b.type, b.number);
        if (created != 0) {
            return "block " + std::to_string(b.number) + " of type " + std::to_string(b.type) +
                   " cannot be created (" + std::to_string(created) + ")";
        }
        if (!set_wiring(b.number, b.time_slot, b.predecessor, b.analog, b.digital)) {
            return "block " + std::to_string(b.number) + ": wiring does not match its type's inputs";
        }
    }
    for (const BlockEntry& b : blocks) {
        const int result = check_instance(b.number);
        if (result != 0) {
            return "block " + std::to_string(b.number) + " fails its check (" + std::to_string(result) + ")";
        }
    }
    const int slots = check_time_slots();
    if (slots != 0) {
        return "time slots are not chained (" + std::to_string(slots) + ")";
    }
    if (!pack_engineering()) {
        return "the engineering does not fit the store";
    }
    if (check_engineering() != 0) {
        return "the engineering fails its check";
    }
    return {};
}

bool DeviceRuntime::start(bool warm) {
    ServerState& s = state();
    if (!s.device_block.engineering_valid) {
        return false;
    }
    s.device.warm_start = warm ? 1 : 0;
    // Every init registers its CAN objects and claims its node again.
    can_clear_registrations();
    for (int b = 1; b <= kMaxBlockNumber; ++b) {
        if (s.instances[b].data != 0) {
            call_init(b);
        }
    }
    s.device.run_state = kRunOnline;
    // The device starts its display with the engineering: the operating pages of its blocks.
    menu_started_ = false;
    // The older lines' menus start anew with a new engineering, at once, before anything can
    // show a page: a page of the engineering before may belong to a block that went, or whose
    // number another block has now. The same engineering started again keeps its pages.
    if (display_on_ && started_generation_ != s.engineering_generation) {
        started_generation_ = s.engineering_generation;
        const char line = blockserver::build_data().line;
        if (line == 'F') {
            blockserver::fline::f_menu_restart();
        } else if (line == 'X') {
            blockserver::xline::xline_menu_restart();
        }
    }
    // The device block's next calculation stores the run state.
    s.device_block.requests = (s.device_block.requests & ~kRequestOffline) | kRequestOnline;
    was_online_ = true;
    return true;
}

void DeviceRuntime::go_offline() {
    ServerState& s = state();
    s.device.run_state = kRunOffline;
    s.device_block.requests = (s.device_block.requests & ~kRequestOnline) | kRequestOffline;
    was_online_ = false;
}

void DeviceRuntime::power_up() {
    ServerState& s = state();
    std::copy_n(nv_memory_.begin(), kStoreImageBytes, s.store_image.begin());
    std::copy_n(nv_memory_.begin() + kPasswordBlockOffset, kPasswordBlockBytes, s.password_block.begin());
    s.device.run_state = kRunOffline;
    was_online_ = false;
    load_password();
    device_init();
    take_language();
    load_engineering();
    drain_nv_writes();
    if (online()) {
        s.device.run_state = kRunOffline;
        start(false);
    }
}

void DeviceRuntime::save() {
    ParameterWriteMessage m = ParameterWriteMessage::single_short(0, 506, 1);
    write(m);
    device_calc();
    drain_nv_writes();
}

bool DeviceRuntime::online() const { return state().device.run_state == kRunOnline; }

namespace {

// The row was resolved when the instance was created: no lookup on the way to the calc.
inline void calc_instance(ServerState& s, int number) {
    const CatalogueRow* row = s.instances[number].row;
    if (row != nullptr && row->calc != nullptr) {
        s.device.current_instance = static_cast<int16_t>(number);
        row->calc();
    }
}

} // namespace

void DeviceRuntime::calc(int number) {
    if (number >= 0 && number <= kMaxBlockNumber) {
        calc_instance(state(), number);
    }
}

void DeviceRuntime::run_slot(int slot) {
    ServerState& s = state();
    // A chain of at most every block; a broken link can never loop forever. The successor is
    // the check's mark, as successor_of() answers it.
    int guard = 0;
    for (int b = s.device.slot_head[slot]; b >= 1 && b <= kMaxBlockNumber && guard <= kMaxBlockNumber;
         b = s.instances[b].check_mark, ++guard) {
        calc_instance(s, b);
    }
}

void DeviceRuntime::tick() {
    tick(kTickMs);
}

void DeviceRuntime::tick(uint32_t clock_ms) {
    // The clock first, so that the blocks of the tick read the time it stands for; then the
    // device block: a switch it carries out counts from this tick on.
    advance_device_clock(clock_ms);
    device_calc();
    if (device_setting(kSettingLanguage) != language_setting_) {
        take_language();
        language_changed_ = true;
    }
    if (online() && !was_online_) {
        state().device.run_state = kRunOffline;
        start(false);
    } else if (!online()) {
        was_online_ = false;
    }
    if (online()) {
        for (int slot = 1; slot <= 15; ++slot) {
            int period = 1;
            int phase = 0;
            slot_schedule(slot, &period, &phase);
            if (ticks_ % static_cast<uint64_t>(period) == static_cast<uint64_t>(phase)) {
                run_slot(slot);
            }
        }
        ServerState& s = state();
        for (int b = 21; b <= 99; ++b) {
            if (!outside_chains(b) || s.instances[b].data == 0) {
                continue;
            }
            int period = 1;
            int phase = 0;
            slot_schedule(s.data_pool[s.instances[b].data + 3], &period, &phase);
            if (ticks_ % static_cast<uint64_t>(period) == static_cast<uint64_t>(phase)) {
                calc_instance(s, b);
            }
        }
    }
    storage_.service();
    drain_param_jobs();
    drain_nv_writes();
    if (display_on_) {
        key_step();
        display_pass();
    }
    for (const std::function<void()>* hook : {&hooks_.can, &hooks_.fieldbus, &hooks_.display}) {
        if (*hook) {
            (*hook)();
        }
    }
    drain_events();
    ++ticks_;
}

void DeviceRuntime::display_pass() {
    namespace d = blockserver::display;
    const char line = blockserver::build_data().line;
    if (language_changed_) {
        // The page shown speaks the new language from this tick on, not line by line as the
        // page happens to draw them again.
        language_changed_ = false;
        if (line == 'F') {
            blockserver::fline::f_menu_language_changed();
        } else if (line == 'X') {
            blockserver::xline::xline_menu_language_changed();
        } else {
            d::menu_language_changed();
        }
    }
    if ((line == 'F' || line == 'X') && older_menu_erased()) {
        // The engineering the pages showed is gone: the menu starts anew on its main page in
        // this tick, and the keys of the tick are for the page that went (an Enter would
        // confirm its edit into whatever the download writes next).
        if (line == 'F') {
            blockserver::fline::f_menu_restart();
            blockserver::fline::f_display_tick();
        } else {
            blockserver::xline::xline_menu_restart();
        }
        return;
    }
    if (line == 'F') {
        // The F line's menu or operating page, drawn on its own monochrome display; with
        // nothing shown yet, the main menu as at power-up.
        const blockserver::fline::FMenuState& fm = blockserver::fline::f_menu();
        if (fm.owns_display && fm.depth == 0 && fm.stack[0].count == 0) {
            blockserver::fline::f_menu_start();
        }
        blockserver::fline::f_main_loop_pass();
    } else if (line == 'X') {
        // The X line's menu list or operating page on its monochrome display.
        blockserver::xline::xline_tick();
    } else {
        d::MenuState& m = d::menu();
        // The mode the operator asks for is reached at once here: the switch is the device's.
        m.device.requested_mode = state().device.run_state;
        if (!menu_started_) {
            // As at power-up: the menu lands on the first block's operating page, or on the
            // operating-page list when no block has one.
            menu_started_ = true;
            d::reset_menu();
            d::menu_enter(0);
            d::defer_page_callback(d::menu_start);
        }
        // The menu or the operating page, then the screen's dirty and blinking lines; the
        // windows of a user page redraw their invalid ones.
        d::menu_main_loop_pass();
        d::device_display().windows().execute();
    }
}

bool DeviceRuntime::older_menu_erased() {
    const uint32_t generation = state().engineering_generation;
    const bool erased = display_shown_ && shown_generation_ != generation;
    shown_generation_ = generation;
    display_shown_ = true;
    return erased;
}

void DeviceRuntime::press_key(FrontKey key) {
    keys_used_ = true;
    KeyTrack& k = keys_[static_cast<size_t>(key)];
    k.down = true;
    k.release = false;
}

int DeviceRuntime::front_keys() {
    const char line = blockserver::build_data().line;
    return line == 'F' || line == 'X' ? kFrontKeys - 1 : kFrontKeys;
}

void DeviceRuntime::release_key(FrontKey key) {
    KeyTrack& k = keys_[static_cast<size_t>(key)];
    if (k.down && k.held == 0) {
        k.release = true; // no tick saw it yet: it stays down for one
    } else {
        k.down = false;
    }
}

void DeviceRuntime::key_step() {
    // What each key did since the last tick: its ticks held so far (1 on a fresh press), or
    // the count it was held for when it went up in this tick. Key 1, Enter and Escape act on
    // their release: a key pressed in the tick in which one of them goes up counts from the
    // next tick, so the release acts first and the press's first tick is not lost.
    bool going_up = false;
    for (FrontKey key : {FrontKey::kKey1, FrontKey::kEnter, FrontKey::kEscape}) {
        const KeyTrack& k = keys_[static_cast<size_t>(key)];
        going_up = going_up || (!k.down && k.held > 0);
    }
    std::array<int, kFrontKeys + 1> held{}, released{};
    for (int n = 1; n <= kFrontKeys; ++n) {
        KeyTrack& k = keys_[static_cast<size_t>(n)];
        if (k.down && !(going_up && k.held == 0)) {
            k.held = std::min(k.held + 1, 255);
            held[static_cast<size_t>(n)] = k.held;
            if (k.release) {
                k.down = k.release = false;
            }
        } else if (!k.down && k.held > 0) {
            released[static_cast<size_t>(n)] = k.held;
            k.held = 0;
        }
    }
    const auto at = [](const std::array<int, kFrontKeys + 1>& a, FrontKey key) { return a[static_cast<size_t>(key)]; };
    // One handler a tick: the handler of a key held alone, else (no key, or keys together)
    // the idle handler.
    int alone = 0;
    for (int n = 1; n <= kFrontKeys; ++n) {
        if (held[static_cast<size_t>(n)] != 0)
            alone = alone == 0 ? n : -1;
    }
    const char line = blockserver::build_data().line;
    if (line == 'X' && !keys_used_) {
        // The X line's key words as whoever set them left them, the idle handler's step on top.
        blockserver::xline::xline_key_idle(blockserver::xline::xscreen().keys);
        return;
    }
    if (line == 'F' && !keys_used_) {
        return; // the F line's key words stay as whoever set them left them
    }
    // What STATUS, VUSER and the alarm list read of the keys: key 1 held, and the move keys'
    // counters as the line keeps them (set below, once the line's own words are stepped).
    blockserver::display::DisplayWords& words = blockserver::display::display_words();
    words.first_key_held = at(held, FrontKey::kKey1) != 0;
    if (line == 'X') {
        // The X panel: a key's own handler marks the panel active and a move key counts its
        // hold (1 on the first tick); the idle handler takes the latched counts of the keys
        // that went up and clears the move keys' holds after activity.
        blockserver::xline::XKeys& k = blockserver::xline::xscreen().keys;
        if (at(released, FrontKey::kEnter) != 0) k.enter_latch = at(released, FrontKey::kEnter);
        if (at(released, FrontKey::kKey1) != 0) k.key1_latch = at(released, FrontKey::kKey1);
        if (alone > 0) {
            // After keys held together the idle handler cleared the counts: a move key left
            // alone then starts again at 1.
            k.idle = 0;
            k.down_hold = alone == static_cast<int>(FrontKey::kDown) ? std::min(k.down_hold + 1, 255) : 0;
            k.up_hold = alone == static_cast<int>(FrontKey::kUp) ? std::min(k.up_hold + 1, 255) : 0;
            k.enter = k.key1 = 0; // what the last idle step took over was for its own tick
        } else {
            blockserver::xline::xline_key_idle(k);
        }
        words.keys = blockserver::display::KeyState{};
        words.keys.down = k.down_hold == 1;
        words.keys.up = k.up_hold == 1;
        words.keys.down_hold = k.down_hold;
        words.keys.up_hold = k.up_hold;
        return;
    }
    blockserver::display::MenuKeys& k =
        line == 'F' ? blockserver::fline::f_menu().keys : blockserver::display::menu().keys;
    k.idle_ticks = alone > 0 ? 0 : std::min(k.idle_ticks + 1, 65000);
    k.down = at(held, FrontKey::kDown) == 1;
    k.up = at(held, FrontKey::kUp) == 1;
    // The handler of a key held alone counts its hold; the idle handler lets the move keys'
    // counters decay by 3. A move key counts on from what its counter still holds, and takes
    // over the other move key's: a fast repeat stays fast when the user turns round or lets
    // go for a moment. The pages may reset a counter (a wrap); it counts on from there.
    // Key 1, Enter or Escape held alone ends both counts: the pages repeat a move while the
    // idle count is 0, which it is under those keys too, and a key let go moves nothing.
    const auto move_hold = [&](int& hold, int& other, FrontKey key) {
        if (alone == static_cast<int>(key)) {
            if (other != 0) {
                hold = other;
                other = 0;
            }
            hold = std::min(hold + 1, 255);
        } else if (alone <= 0) {
            hold = std::max(hold - 3, 0);
        } else if (alone != static_cast<int>(FrontKey::kDown) && alone != static_cast<int>(FrontKey::kUp)) {
            hold = 0;
        }
    };
    move_hold(k.down_hold, k.up_hold, FrontKey::kDown);
    move_hold(k.up_hold, k.down_hold, FrontKey::kUp);
    k.enter = at(released, FrontKey::kEnter);
    k.escape = at(released, FrontKey::kEscape);
    k.key1 = at(released, FrontKey::kKey1);
    k.key1_hold = at(held, FrontKey::kKey1);
    words.keys = blockserver::display::key_state_of(k);
}

embgfx::Framebuffer DeviceRuntime::display_picture() const {
    const char line = blockserver::build_data().line;
    if (line == 'F') {
        return blockserver::mono_picture(blockserver::fline::f_screen().display, 2);
    }
    if (line == 'X') {
        return blockserver::mono_picture(blockserver::xline::xscreen().display, 2);
    }
    embgfx::Framebuffer* fb = blockserver::display::device_display().framebuffer();
    return fb != nullptr ? *fb : embgfx::Framebuffer(embgfx::kScreenWidth, embgfx::kScreenHeight);
}

void DeviceRuntime::advance_ms(uint32_t ms) {
    pending_ms_ += ms;
    while (pending_ms_ >= kTickMs) {
        pending_ms_ -= kTickMs;
        tick();
    }
}

uint8_t DeviceRuntime::write(const ParameterWriteMessage& m, int16_t* bad_index) {
    int16_t bad = 0;
    const CatalogueRow* row = instance_row(m.block(), nullptr);
    uint8_t result = kWriteUnknownCode;
    if (m.block() == 0) {
        result = device_write_param(&m, &bad);
    } else if (row != nullptr && row->write_param != nullptr) {
        result = row->write_param(&m, &bad);
    }
    if (bad_index != nullptr) {
        *bad_index = bad;
    }
    return result;
}

uint8_t DeviceRuntime::write_delivered(std::vector<uint8_t>& bytes, int16_t* bad_index) {
    const int length = static_cast<int>(bytes.size());
    const ParameterWriteMessage m = blockserver::message_from_interface(bytes.data(), length);
    const uint8_t result = write(m, bad_index);
    blockserver::message_to_interface(m, bytes.data(), length);
    return result;
}

int DeviceRuntime::drain_param_jobs() {
    int taken = 0;
    while (ParamJob* job = next_param_job()) {
        ParameterWriteMessage m;
        m.put<int16_t>(0, job->block);
        m.put<int16_t>(2, job->code);
        std::memcpy(&m.bytes[4], job->payload.data(), job->payload.size());
        int16_t bad = 0;
        const uint8_t result = job->entry != nullptr ? job->entry(&m, &bad) : kWriteUnknownCode;
        if (job->result != nullptr) {
            *job->result = result;
        }
        job->busy = 0;
        ++taken;
    }
    return taken;
}

int DeviceRuntime::drain_nv_writes() {
    int taken = 0;
    while (NvWrite* w = next_nv_write()) {
        if (w->source != nullptr && w->offset < nv_memory_.size()) {
            const uint32_t n = std::min<uint32_t>(w->length, static_cast<uint32_t>(nv_memory_.size()) - w->offset);
            std::memcpy(&nv_memory_[w->offset], w->source, n);
        }
        w->busy = 0;
        ++taken;
    }
    nv_writes_ += static_cast<uint64_t>(taken);
    return taken;
}

int DeviceRuntime::drain_events() {
    int taken = 0;
    while (Event* e = next_event()) {
        if (hooks_.event) {
            hooks_.event(*e);
        }
        e->busy = 0;
        ++taken;
    }
    return taken;
}

} // namespace zm::device
