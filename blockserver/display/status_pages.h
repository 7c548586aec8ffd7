#pragma once
// The status and service pages of the device menu: device information, fieldbus, PROFINET
// and CAN status, the option slots and their sections, the CAN node reset, and the logo, SD
// card and USB stick services. The data they show is filled outside the block server (device
// start-up, module, CAN and storage services); the pages format it and set the request
// bytes those services act on.
#include <array>
#include <cstdint>

#include "blockserver/display/menu_engine.h"
#include "blockserver/display/screen.h"

namespace zm::blockserver::display {

struct DeviceIdentity {
    std::array<char, 3> order_variant{}; // the stored order code parts
    std::array<char, 6> order_main{};
    std::array<char, 4> order_options{};
    int16_t op_version = 0, major = 0, minor = 0;
    int16_t date = 0;
    std::array<char, 19> project{};
    std::array<char, 3> op_pages{};
    std::array<int16_t, 4> serial{};
    int16_t cpu = 0;
    std::array<char, 7> firmware{};
    int16_t firmware_version = 0, firmware_revision = 0;
    std::array<char, 7> eeprom{};
    int16_t eeprom_version = 0, eeprom_revision = 0;
    int16_t eeprom_layout = 0;
};

struct SectionStatus {
    uint8_t module = 0; // module code (the type table of the slot pages)
    uint8_t state = 0;  // 0 not used, 1 and 2 configuring, 3 running, 4 wrong module
    uint8_t error = 0;  // in the running state: 1 module error, 2 CJC error
    std::array<uint8_t, 4> channel_state{}; // analog inputs: 1 open, 2 polarity, 3 short circuit
    std::array<float, 4> value{};
    uint8_t signal_type = 0; // the configured signal type (text index, 0 none)
    std::array<int16_t, 4> serial{};
    int16_t hardware = 0, software_major = 0, software_minor = 0;
};

struct SlotStatus {
    uint8_t state = 0;  // 0 initialisation, 1 configuration, 2 and 3 running, 4 unused, else error
    uint8_t module = 0; // 0 none, 171 fault
    uint8_t present = 0;
    bool expected = false;
    std::array<SectionStatus, 4> sections{};
    std::array<int16_t, 4> serial{};
    int16_t hardware = 0, software_major = 0, software_minor = 0;
    bool temperature_valid = false;
    float temperature = 0, temperature_min = 0, temperature_max = 0;
};

inline constexpr int kStorageFiles = 32;

// What the storage and logo services are asked to do; they clear the bytes when done.
struct StorageRequests {
    uint8_t sd_disconnect = 0, sd_save = 0, sd_load = 0;
    uint8_t usb_disconnect = 0, usb_save = 0, usb_load = 0;
    uint8_t load_start_logo = 0, load_custom_logo = 0, delete_logo = 0;
    int16_t file_number = 0;
    int16_t can_node_reset = 0;
};

struct StatusInputs {
    DeviceIdentity identity{};
    uint8_t dp_status = 0;      // bits 0..3: bus access, parameter, configuration, data exchange
    uint8_t profinet_state = 0; // 0..5
    std::array<SlotStatus, 4> slots{}; // A, B, C, P
    int16_t own_can_id = 0;
    bool update_offered = false;
    bool start_logo = false, custom_logo = false; // logos present in the store
    std::array<std::array<char, 64>, kStorageFiles> files{};
    int file_count = 0;
    int16_t progress = 0; // 0 in progress, 1 finished, 2 error
    const char* progress_text = nullptr; // a state text of the storage service, else by progress
};

StatusInputs& status_inputs();
StorageRequests& storage_requests();

// Handlers of the Settings and Device settings rows.
void menu_status_io();
void menu_status_can();
void menu_status_profinet();
void menu_logo();
void menu_sd();
void menu_usb();
// The constant Info and PROFIBUS pages.
const MenuEntry* info_table();
const MenuEntry* profibus_table();
// Every action line of the service pages.
void menu_disconnect();

// Draws a line of a status or service page; false for lines of other pages.
bool status_page_line(const MenuEntry& item, ScreenLine& line);
// The title of a page that builds its own (slot and section pages, actions), else nullptr.
const char* status_page_title(int16_t page);
// Once a tick before the page is drawn: the slot pages follow the slots' states.
void status_pages_tick();
// Builds the Status I/O slot page of the selected slot again (a slot started or stopped).
void status_io_rebuild();

// 1 when every option slot that is expected is running, else 0.
int option_slots_ready();

} // namespace zm::blockserver::display
