#pragma once
// A device main loop for the block server's device side, for tests and the simulator: it
// builds the instances of an engineering, runs init, then calc per time slot at its sample
// time, feeds parameter writes and drains the rings the block server fills.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/engineering_check.h"
#include "blockserver/core/parameter_write.h"
#include "device/fieldbus_areas.h"
#include "device/io_driver.h"
#include "device/log_storage.h"
#include "platform/embgfx/surface.h"

namespace zm::blockserver {
struct ServerState;
} // namespace zm::blockserver

namespace zm::device {

using blockserver::InputSource;
using blockserver::ParameterWriteMessage;

struct BlockEntry {
    int type = 0;
    int number = 0;
    int time_slot = 1;   // 1..15
    int predecessor = 0; // previous block of the same slot's chain, 0 for the first
    std::vector<InputSource> analog;  // one per analog input; (0, 0) = not connected
    std::vector<InputSource> digital; // one per digital input
};

struct DeviceClock {
    int year = 2026;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The device's front keys as its key handlers number them.
enum class FrontKey : uint8_t { kKey1 = 1, kDown = 2, kUp = 3, kEnter = 4, kEscape = 5 };
inline constexpr int kFrontKeys = 5;

// Stand-ins for the device services outside the block server, called once per tick.
struct DeviceHooks {
    std::function<void()> can;
    std::function<void()> fieldbus;
    std::function<void()> display;
    std::function<void(const blockserver::Event&)> event;
};

class DeviceRuntime {
public:
    // The runtime serves one block-server build at a time; it owns the process's block-server
    // state while it lives.
    explicit DeviceRuntime(const blockserver::BuildData& build = blockserver::catalogue_ZB84N03());
    // A runtime over the block-server state in place (an OwnedRuntime's own): nothing is reset.
    struct KeepState {};
    DeviceRuntime(const blockserver::BuildData& build, KeepState);

    // Clears the device, creates and wires the blocks and checks the engineering. Empty on
    // success, else what was wrong. The device is offline afterwards.
    std::string load(const std::vector<BlockEntry>& blocks);

    // Runs every instance's init (warm keeps outputs) and switches the device online; false,
    // and the device stays offline, when the engineering did not pass its check.
    bool start(bool warm = false);

    // A power cycle: the memory is read back from the non-volatile copy (what the rings
    // delivered), the device block takes its settings, and the engineering is restored;
    // an engineering stored online starts again. The clock is set from the PC.
    void power_up();
    // Requests a save through the device block and carries it out (one calculation, the
    // rings drained).
    void save();
    void go_offline();
    bool online() const;

    // 100 ms ticks: each slot's chain runs once per sample time (slot 1 every tick; 2 and 3
    // every second tick in turn; 4..7 every fourth; 8..15 every eighth); then the display
    // redraws what changed. The device clock moves on by the tick's 100 ms first; a device
    // that keeps real time gives the time that passed since its last tick instead.
    void tick();
    void tick(uint32_t clock_ms);
    void advance_ms(uint32_t ms);
    uint64_t ticks() const { return ticks_; }

    // One write through the block's write entry, as the device's interfaces deliver it.
    uint8_t write(const ParameterWriteMessage& m, int16_t* bad_index = nullptr);
    // The same for a message in the form the build's interfaces deliver (a one-byte block
    // number in X04..X01); an answer the entry leaves in the message comes back in bytes.
    uint8_t write_delivered(std::vector<uint8_t>& bytes, int16_t* bad_index = nullptr);

    // Ring consumers; each answers how many entries it took.
    int drain_param_jobs();
    int drain_nv_writes();
    int drain_events();
    // Non-volatile writes carried out since the runtime was made: a change shows that a
    // block changed what the device keeps across a power cycle.
    uint64_t nv_writes() const { return nv_writes_; }
    const std::vector<uint8_t>& nv_memory() const { return nv_memory_; }
    std::vector<uint8_t>& nv_memory() { return nv_memory_; }

    // The device clock the block server keeps.
    void set_clock(const DeviceClock& c);
    DeviceClock clock() const;
    DeviceHooks& hooks() { return hooks_; }

    blocks::Unit unit(int number) const { return blocks::Unit(number); }

    // The I/O hardware the I/O blocks claim and read; empty when the runtime is made.
    FakeIoDriver& io() { return io_; }
    // The fieldbus exchange areas and the interfaces behind them; empty when the runtime is made.
    FieldbusInterfaces& fieldbus() { return fieldbus_; }
    // The memory-card file writer of the data logger; each tick ends with one of its passes.
    LogStorage& storage() { return storage_; }

    // Runs one block's calc now, as the scheduler would.
    void calc(int number);

    // The front keys. A key pressed counts from the next tick on while it is held; a release
    // before any tick saw the press still leaves it held for one tick (a short press), and a
    // key pressed as key 1, Enter or Escape goes up counts from the tick after the release. Each tick one
    // key handler (a key held alone, else the idle handler) turns them into the line's words.
    void press_key(FrontKey key);
    void release_key(FrontKey key);
    // The keys the build's line has: 1..5 on the colour line, 1..4 (no Escape) on F and X.
    static int front_keys();
    // A device without a display (the baseline of the display's cost): its ticks leave the
    // key handlers and the display alone.
    void set_display(bool on) { display_on_ = on; }
    // The display as a picture: the colour screen as it stands, the monochrome displays of
    // the older lines with each pixel doubled.
    embgfx::Framebuffer display_picture() const;

private:
    void run_slot(int slot);
    // The key handlers' step of a tick: the line's key words from what is held.
    void key_step();
    // The display's tick of the build's line.
    void display_pass();
    // True once when the engineering the older lines' display last showed was erased since
    // (the first display tick only takes note of the engineering it starts with).
    bool older_menu_erased();
    // The device block's language setting becomes the language of the device's texts.
    void take_language();

    struct KeyTrack {
        bool down = false;    // held now
        bool release = false; // released before a tick saw the press
        int held = 0;         // ticks held so far
    };
    std::array<KeyTrack, kFrontKeys + 1> keys_{};
    bool menu_started_ = false;
    uint32_t started_generation_ = 0; // the engineering the older lines' menus last started with
    uint32_t shown_generation_ = 0;   // ... and the one their display showed at its last tick
    bool display_shown_ = false;
    bool display_on_ = true;
    // The older lines' key words are stepped by the runtime from the first key it is given;
    // until then they are whoever set them last (their tests step them by hand).
    bool keys_used_ = false;
    // The language setting last taken: a change switches the texts at the next tick, and the
    // display draws its page again in them.
    int language_setting_ = 0;
    bool language_changed_ = false;

    uint64_t ticks_ = 0;
    uint64_t nv_writes_ = 0;
    uint32_t pending_ms_ = 0;
    std::vector<uint8_t> nv_memory_;
    bool was_online_ = false;
    DeviceHooks hooks_{};
    FakeIoDriver io_{};
    FieldbusInterfaces fieldbus_{};
    LogStorage storage_{};
};

// A runtime with a block-server state of its own, for a process that serves several devices
// at once (the simulator). The block server reaches its state through one process-wide
// pointer: run() makes this device's state and build the process's for the call, one call
// at a time across all devices.
class OwnedRuntime {
public:
    explicit OwnedRuntime(const blockserver::BuildData& build);
    ~OwnedRuntime();
    OwnedRuntime(const OwnedRuntime&) = delete;
    OwnedRuntime& operator=(const OwnedRuntime&) = delete;

    template <class F> decltype(auto) run(F&& f) {
        Scope scope(*this);
        return f(*runtime_);
    }

private:
    struct Scope {
        explicit Scope(OwnedRuntime& owner);
        ~Scope();
        std::unique_lock<std::mutex> lock;
        blockserver::ServerState* previous_state;
        const blockserver::BuildData* previous_build;
    };
    const blockserver::BuildData* build_;
    std::unique_ptr<blockserver::ServerState> state_;
    std::unique_ptr<DeviceRuntime> runtime_;
};

// The catalogue the runtime's block server uses.
void select_build(const blockserver::BuildData& build);

} // namespace zm::device
