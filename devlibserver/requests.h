#pragma once
// The request table of the server: block records, the selected item and the device
// record, answered on the channel's worker thread from the loaded block server.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "devlibserver/block_record.h"
#include "devlibserver/device_library.h"
#include "devlibserver/text_libraries.h"

namespace zm::devlib {

// An item key: index bits 0-7, kind code bits 8-12, block type bits 13-20, block number
// bits 21-31.
std::int32_t make_item_key(int index, int kind, int type, int number);

class RequestServer {
public:
    // Block servers and text libraries are looked for in `folder`.
    explicit RequestServer(std::filesystem::path folder);
    RequestServer();

    // The handler's answer, or -1 for a code without a row.
    std::int32_t dispatch(std::int32_t code, std::int32_t argument, std::uint8_t* data);

    const std::vector<BlockRecord>& blocks() const { return blocks_; }
    const DeviceRecord& device() const { return device_; }
    DeviceLibrary& library() { return library_; }

    // Longest text a record keeps of a text written to it.
    static constexpr std::size_t kMaxKeptText = 255;

private:
    using Handler = std::int32_t (RequestServer::*)(std::int32_t, std::uint8_t*);
    struct Row {
        std::int32_t code;
        Handler handler;
    };
    static const Row kTable[];
    static Handler find_handler(std::int32_t code);

    std::int32_t select_version(std::int32_t, std::uint8_t*);
    std::int32_t set_device(std::int32_t, std::uint8_t*);
    std::int32_t get_device(std::int32_t, std::uint8_t*);
    std::int32_t set_language(std::int32_t, std::uint8_t*);
    std::int32_t no_action(std::int32_t, std::uint8_t*);
    std::int32_t no_action_one(std::int32_t, std::uint8_t*);
    std::int32_t symbol_text(std::int32_t, std::uint8_t*);
    std::int32_t read_engineering(std::int32_t, std::uint8_t*);
    std::int32_t block_title(std::int32_t, std::uint8_t*);
    std::int32_t add_block(std::int32_t, std::uint8_t*);
    std::int32_t add_named_blocks(std::int32_t, std::uint8_t*);
    std::int32_t delete_blocks(std::int32_t, std::uint8_t*);
    std::int32_t item_place(std::int32_t, std::uint8_t*);
    std::int32_t tree_start(std::int32_t, std::uint8_t*);
    std::int32_t tree_next(std::int32_t, std::uint8_t*);
    std::int32_t select_item(std::int32_t, std::uint8_t*);
    std::int32_t write_item(std::int32_t, std::uint8_t*);
    std::int32_t read_item(std::int32_t, std::uint8_t*);
    std::int32_t item_format(std::int32_t, std::uint8_t*);
    std::int32_t item_type(std::int32_t, std::uint8_t*);
    std::int32_t item_names(std::int32_t, std::uint8_t*);
    std::int32_t first_choice(std::int32_t, std::uint8_t*);
    std::int32_t next_choice(std::int32_t, std::uint8_t*);
    std::int32_t choices_from(std::int32_t, std::uint8_t*);
    std::int32_t item_mark(std::int32_t, std::uint8_t*);
    std::int32_t item_decimals(std::int32_t, std::uint8_t*);
    std::int32_t set_item_mark(std::int32_t, std::uint8_t*);

    void clear_selection();
    BlockRecord* selected();
    // The selected record with its values in the block server's instance, put there now
    // when the instance holds another block.
    BlockRecord* loaded();
    // Whether the block server takes the type, asked once per type and version.
    bool selectable(std::int32_t type);
    // The loaded block server changed: nothing known of it holds.
    void forget_library();
    // A new record of the type with its defaults.
    BlockRecord default_record(std::int32_t type);
    // Puts the record's stored values into the block server's current instance.
    void restore_values(BlockRecord& record);
    // The selected item's choices, or its block reference list; false when it has none.
    bool build_choices(std::vector<Choice>* list, bool* empty_references);
    bool reference_list(std::vector<Choice>* list);
    // The selected item's list as request 209 built it, built now when it is not kept.
    bool kept_choices(bool* empty_references);
    void drop_choices() { choices_kept_ = false; }
    // The first listed block with that number, or -1.
    int find_block(std::int32_t number) const;
    void index_blocks();

    DeviceLibrary library_;
    TextLibraries texts_;
    std::vector<BlockRecord> blocks_;
    std::unordered_map<std::int32_t, int> block_of_number_;
    // What is known of the loaded block server: the record its instance holds (-1 none),
    // the types it takes, a new record of each type added so far.
    int loaded_record_ = -1;
    std::unordered_map<std::int32_t, bool> selectable_;
    std::unordered_map<std::int32_t, BlockRecord> defaults_;
    DeviceRecord device_;
    // The selection.
    std::int32_t key_ = 0;
    std::int32_t number_ = 0;
    std::int32_t type_ = 0;
    int kind_ = 0;
    int index_ = 0;
    int record_ = -1;
    // The tree walk and the choice cursor.
    std::size_t walk_blocks_ = 0;
    std::size_t walk_block_ = 0;
    std::int32_t walk_entry_ = 0;
    std::size_t choice_ = 0;
    // A reference list names every block of the engineering, and the dialog reads it one
    // element a request: it is built once and kept until the selection, a value, the
    // language, the device or the block list changes.
    std::vector<Choice> choices_;
    bool choices_kept_ = false;
    bool choices_ok_ = false;
    bool choices_empty_ = false;
};

} // namespace zm::devlib
