#pragma once
// One simulated device: the state a device keeps (identity, versions, protection and
// password, online word, settings, clock, block records) and its answers to the text
// telegrams ("21,0,0", "B4,5,0=..."). A device with a block server of its operating version
// keeps its engineering (blocks, wiring, configuration, parameters and texts) in that block
// server's store, through a device runtime of its own. It refuses what a device refuses: records whose
// counts do not fit the catalogue of its operating version, engineering writes while
// online, and protected writes while its password is armed. Password and clock follow the
// device's own rules (blockserver/core).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "blockserver/core/device_password.h"
#include "platform/os/atomic_file.h"
#include "simulator/catalogue.h"

namespace zm::device {
class OwnedRuntime;
} // namespace zm::device

namespace zm::sim {

struct DeviceProfile {
    int address = 1;
    // Operating version as the tool numbers it: 1..9, 21.., 31..; a device with a block
    // server runs the version of its server whatever is given here.
    int version = 33;
    // 0: the device does not know its code (28,0,1 refused); below 0: the code of its
    // line's first device (default_hardware_code).
    int hardware_code = -1;
    int identity_21 = 0, identity_22 = 0; // the two-code identity (21,0,1 and 22,0,1)
};

// The hardware code of a line's first device, the one a new engineering of that line is
// made for, in the form the device tells it ('N', 'F' or 'X').
int default_hardware_code(char line);

struct BlockRecord {
    int type = 0;
    std::vector<std::int32_t> wiring; // sample code index, predecessor, A, pairs, D, pairs
    bool has_config = false, has_params = false, has_position = false;
    std::vector<float> config_floats, param_floats;
    std::vector<std::int32_t> config_ints, param_ints;
    std::vector<std::string> texts; // 16 bytes each, the device's byte set
    std::array<int, 4> position{};
    // The value slot: a controller's internal set point (31) and auto/manual state (23), as
    // the controller keeps them; a device without a block server keeps what was written, with
    // a second float (32).
    float slot_float = 0, slot_float_2 = 0;
    std::int32_t slot_int = 0;
};

struct Reply {
    enum Kind { data, ack, nak } kind = nak;
    std::string text; // the answer text for `data`
};

class SimDevice {
public:
    // Without a catalogue, record counts are checked only for their own consistency.
    SimDevice(DeviceProfile profile, std::shared_ptr<Catalogue> catalogue);
    ~SimDevice();

    // One telegram: its text after the address ("21,0,0" for a read, "21,0,0=1" for a write).
    Reply handle(const std::string& text, bool write);
    // The write telegrams handled (over either protocol) since recording was switched on,
    // as handle() took them; switching on starts an empty record.
    void record_writes(bool on);
    std::vector<std::string> writes() const;

    const DeviceProfile& profile() const { return profile_; }
    // 0 no password, 1 set (logged in), 2 armed (protected, not logged in).
    int login_state() const;
    // A device with a block server answers it from its run state.
    int online_word() const;
    int failure_count() const { return password().failures; }
    // Every block as the device holds it (a device with a block server: as its store holds
    // it, with the sheet positions and the controllers' value slots).
    std::map<int, BlockRecord> blocks() const;

    // One 100 ms tick of the device's runtime: the engineering runs when it is online.
    // True when a block changed a retained value (the non-volatile memory took a write).
    // Nothing happens on a device without a block server. The device clock moves on by
    // `clock_ms` (the tick's own 100 ms, or the time a device keeping real time saw pass).
    bool tick(std::uint32_t clock_ms = 100);
    std::uint64_t ticks() const;
    // The tries of the device's blocks to reach past their own state words, all refused, since
    // the device started; 0 on a device without a block server.
    std::uint32_t state_refusals() const;
    // The controller blocks (types 90, 91, 93) numbered 100..1998 in number order, at most
    // 30: the position of a block is its value slot.
    std::vector<int> value_slot_blocks() const;

    // The nine values of L1READ block `block` as one read of the block answers them: the
    // two packed digital bytes, then X 1..X 7. A device with a block server reads its L1READ
    // block of that number; one without answers every block 1..20 with a counting test
    // signal (read i: byte A i & 63, byte B (i >> 6) & 63, X k 10 k + i % 50). Each call
    // is one read. None for a block it cannot read.
    std::optional<std::array<float, 9>> l1read_values(int block);

    // The front keys of a device with a block server: key 1..5 (1 the function key, 2 Down,
    // 3 Up, 4 Enter, 5 Escape) goes down or up; it acts from the next tick. False when the
    // device has no display or no such key. A process shows the display of the first device
    // of each line only (the menus keep one state per process); the others run without.
    bool front_key(int key, bool down);
    // How many front keys the device has (5; 4 on the monochrome lines, which have no
    // Escape); 0 without a display.
    int front_keys() const;
    // The device's display as a PNG file (the colour screen 320 x 240, the monochrome
    // displays with each pixel doubled). False, with the reason, when it cannot.
    // The file lands in the folder opened before: its name on the path is not looked up again.
    bool write_display_png(const platform::SaveTarget& target, std::string* error) const;
    // A fault the user sets: the device refuses every write of the block's configuration
    // and of its parameters' first record (as written in a layout it does not run), until
    // `on` is false.
    // Nothing of it is kept in the state file.
    void refuse_records(int block, bool on);
    // The same for reads: the device refuses every read of the block number's record
    // (whether it holds a block there or not), until `on` is false. Not kept either.
    void refuse_record_reads(int block, bool on);
    // And for the switch to offline: the device refuses it and stays online. Not kept either.
    void refuse_offline(bool on);
    // A gateway in front of the device: the device takes the switch to offline, but its answer
    // is lost on the way, and Modbus gets the gateway's exception 11 in its place. Not kept.
    void lose_offline_answers(bool on);
    bool offline_answers_lost() const;
    // The engineering store image as the device saves it (magic, header, packed records);
    // empty without a block server.
    std::vector<std::uint8_t> store_image() const;

    // The state as text and back (the password only as a salted hash).
    std::string save() const;
    bool load(const std::string& text, std::string* error);
    // The most bytes save() can ever write for this device: a state file beyond it is no
    // state of this device and is refused before it is read.
    std::size_t largest_state_bytes() const;

private:
    Reply word_read(const std::string& code, int value) const;
    Reply record_read(const std::string& head, const std::string& values) const;
    Reply refuse(int status);
    Reply handle_word(const std::string& code, int a, int b, bool write, const std::string& values);
    Reply handle_b2(int n, int k, bool write, const std::string& head, const std::string& values);
    Reply handle_b3(int n, bool write, const std::string& head, const std::string& values);
    Reply handle_b4(int n, bool write, const std::string& head, const std::string& values);
    Reply handle_password(int k, const std::string& values);
    std::optional<TypeLayout> layout(int type);
    bool protected_at(int level) const;
    // The password record: the device block's own when a block server runs the device.
    blockserver::PasswordState password() const;
    void put_password(const blockserver::PasswordState& p);
    // A password telegram or word write through the device block's write entry (4080, 4081,
    // 536..538); its result code.
    std::uint8_t device_password_write(std::int16_t code, int value, const std::string& text);
    void erase_engineering();
    // False when a block's type has no calculation on this device.
    bool computable() const;
    // A block's record as the device holds it; none for a number without a block.
    std::optional<BlockRecord> record(int n) const;
    std::map<int, BlockRecord> all_records() const;
    // The next block number above n that holds a block, 0 for none.
    int next_block(int n) const;
    // Carries a block's record into the device: the block server's engineering, or the
    // record map of a device without one; false when the block server cannot hold it.
    bool store_block(int n, const BlockRecord& r);
    // Starts the engineering over from these records.
    void rebuild_store(const std::map<int, BlockRecord>& records);
    // The value slot of a controller through its write entry (309 the internal set point,
    // 502 auto/manual); read codes are the negative ones. False when refused.
    bool slot_write(int n, std::int16_t code, float value);
    std::optional<float> slot_read(int n, std::int16_t code) const;
    void keep_slots(int n, const BlockRecord& r);
    std::vector<std::uint8_t> saved_image() const;
    // The device powers up from a store image: its engineering is what the image restores
    // (none for a damaged one), and the blocks follow it.
    void power_up(const std::vector<std::uint8_t>& image);
    // Files written before the device's password rules keep a salted hash; it is checked
    // until the next right password replaces it with the device's digest.
    std::string legacy_hash(const std::string& field) const;
    // The device block's side of the word telegrams (a device with a block server): identity,
    // online word, settings and clock.
    int hardware_code() const;
    Reply set_online(int v);
    Reply device_setting(int n, bool write, int v, const std::string& code);
    Reply clock_field(int n, int v);
    // The device block's own settings and clock as the state file keeps them.
    std::array<int, 9> current_settings() const;
    std::array<int, 5> current_clock() const;
    // Settings (none: the store image carried them) and clock from a state file.
    void take_settings(const std::array<int, 9>* settings, const std::array<int, 5>& clock);

    DeviceProfile profile_;
    std::shared_ptr<Catalogue> catalogue_;
    std::unique_ptr<device::OwnedRuntime> runtime_;
    mutable std::mutex mutex_;
    bool recording_ = false;
    bool display_ = false; // this device shows its line's display
    std::vector<std::string> writes_;
    int online_word_ = 0; // 1 offline, 0 online
    std::map<int, std::uint32_t> l1read_reads_; // reads of the test signal by block
    int status_ = 0;      // 21,0,2: why the last record was refused (121: one analog input more)
    blockserver::PasswordState password_ = initial_password(); // a device without a block server
    std::string legacy_salt_, legacy_hash_; // empty hash: none
    static blockserver::PasswordState initial_password() {
        blockserver::PasswordState p;
        p.allowed_failures = 3;
        return p;
    }
    std::array<int, 9> settings_{};            // 71..79,0,35
    std::array<int, 5> clock_{};               // year % 100, month, day, hour, minute
    std::array<int, 7> module_codes_{};        // 21..27,0,6
    int interbus_ = 0, interbus_change_ = 0, turbo_ = 0, power_check_ = 0, wiring_ended_ = 0;
    // From an erase until the new engineering goes online: a device that powers up in
    // between holds a half-written engineering, and starts empty and offline.
    bool download_open_ = false;
    // A device without a block server keeps its blocks as records.
    std::map<int, BlockRecord> blocks_;
    // The sheet positions: a device keeps them beside its engineering, the block server has
    // no place for them.
    std::map<int, std::array<int, 4>> positions_;
    // The slot values written to blocks that are no controllers (the slot fields only).
    std::map<int, BlockRecord> kept_slots_;
    std::set<int> refused_records_; // blocks whose records the user makes the device refuse
    std::set<int> refused_reads_;   // block numbers whose record reads the user makes it refuse
    bool refused_offline_ = false;  // the user makes it refuse the switch to offline
    bool lost_offline_ = false;     // the answers to the switch to offline get lost
    std::string project_ = "", ethernet_ = "0,0,14,192,168,0,10,255,255,255,0,192,168,0,1,502,0",
                host_ = "0,0,1,zm84sim         ";
};

} // namespace zm::sim
