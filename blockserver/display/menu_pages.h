#pragma once
// The pages of the device menu: the constant tree (Main menu, Settings under menu lock,
// Device settings, Online/Offline), the block lists built when opened (operating pages,
// parameters, signals, configuration, calibration) and their handlers.
#include "blockserver/display/menu_engine.h"

namespace zm::blockserver::display {

const MenuEntry* main_menu_table();
const MenuEntry* settings_table();   // the Settings page as built under menu lock
const MenuEntry* online_offline_table();

// Handlers, run by Enter with the current item set.
void menu_main_item();
void menu_device_settings();
void menu_online_offline();
void menu_open_block_entry();

// Builds the block list of the current item id, pushes and opens it.
void menu_build_page();

} // namespace zm::blockserver::display
