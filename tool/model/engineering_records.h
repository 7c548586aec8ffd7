#pragma once
// Everything an engineering carries beside its block and connection tables: device
// settings, Ethernet, CAN, page size, project information, title block, free texts,
// trends and the controllers' value slots. The file reader fills a fresh set and swaps
// it in with the tables.
#include <cstdint>
#include <string>

#include "tool/model/device_settings.h"
#include "tool/model/project_info.h"
#include "tool/model/text_objects.h"
#include "tool/model/title_block.h"
#include "tool/model/trends.h"
#include "tool/model/value_slots.h"

namespace zm::model {

// The printed page size in sheet units (0 = none) and the scale of the survey's marked
// rectangle; held here until the sheet view takes them over.
struct page_settings {
    std::int32_t page_width = 0;
    std::int32_t page_height = 0;
    float marked_scale = 1.0f;
    friend bool operator==(const page_settings&, const page_settings&) = default;
};

struct EngineeringRecords {
    DeviceSettings device_settings;
    EthernetSettings ethernet;
    page_settings page;
    ProjectInfo project_info;
    TitleBlock title_block;
    TextObjects texts;
    Trends trends;
    ValueSlots value_slots;
    // The version line of the file read last, whole; empty after a new engineering.
    std::string file_version_text;

    // What a new engineering starts with.
    void reset(int language) {
        device_settings.reset_device_settings();
        ethernet.init_ethernet_settings();
        page = {};
        project_info.clear_project_info();
        title_block.init_title_block_texts(language);
        texts.clear_texts();
        trends.init_trends(language);
        value_slots.clear_value_slots();
        value_slots.reset_vuser_count();
        value_slots.commit_vuser_count();
        value_slots.backup_value_slots();
        file_version_text.clear();
    }
};

} // namespace zm::model
