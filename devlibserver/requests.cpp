/*
 * Answers a client's numbered requests: the code picks a handler from a table, and the handler
 * takes its input from one shared data area and writes its answer there. The blocks are kept as
 * records, while the block server behind library_ holds the values of one block at a time, noted
 * in loaded_record_. A key from the tree walk selects an item; selecting only notes it, and
 * loaded() moves the record's values into the block server when needed. Putting another type into
 * the block server must reset loaded_record_, and changing blocks or selection must drop the kept
 * choices.
 */
#include "devlibserver/requests.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "devlibserver/engineering_reader.h"
#include "include/zb84_devlib.h"
#include "platform/os/program_folder.h"

namespace zm::devlib {

namespace {

// ---- the data area, at fixed offsets ---------------------------------------------------

void put16(std::uint8_t* data, int at, std::int16_t v) { std::memcpy(data + at, &v, 2); }
// These helpers copy bytes instead of casting the pointer, so an offset need not be aligned for
// its type. Values stand in the machine's own byte order.
void put32(std::uint8_t* data, int at, std::int32_t v) { std::memcpy(data + at, &v, 4); }
void putf(std::uint8_t* data, int at, float v) { std::memcpy(data + at, &v, 4); }
std::int16_t get16(const std::uint8_t* data, int at) {
    std::int16_t v;
    std::memcpy(&v, data + at, 2);
    return v;
}
float getf(const std::uint8_t* data, int at) {
    float v;
    std::memcpy(&v, data + at, 4);
    return v;
}
// A text the client wrote: never read beyond `room` bytes, whether it ends or not.
std::string get_text(const std::uint8_t* data, int at, std::size_t room) {
    const char* p = reinterpret_cast<const char*>(data + at);
    return std::string(p, ::strnlen(p, room));
}
// At most room - 1 bytes and a zero.
void put_text(std::uint8_t* data, int at, const std::string& text, std::size_t room) {
    // A longer text is cut, not refused. The room must be at least 1, since 0 - 1 would wrap to a
    // huge size and lift the limit.
    const std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(data + at, text.data(), n);
    data[at + static_cast<int>(n)] = 0;
}

// ---- kinds and keys ---------------------------------------------------------------------

struct KindRow {
    int kind;
    // The kind as it stands in bits 8-12 of an item key, so it must stay between 1 and 31; 0 is
    // the answer for an unknown kind.
    int code;
    // Null for the tree kind, whose prefix depends on the node index and comes from kTreePrefixes.
    const char* prefix;
};
constexpr KindRow kKinds[] = {
    {kind_short_config, 1, "ConS_FB"}, {kind_float_config, 2, "ConF_FB"},  {kind_short_param, 3, "PArS_FB"},
    {kind_float_param, 4, "PArF_FB"},  {kind_text, 5, "Text_FB"},          {kind_short_signal, 10, "SignalS_FB"},
    {kind_float_signal, 11, "SignalF_FB"}, {kind_tree, 12, nullptr},
};
constexpr const char* kTreePrefixes[5] = {"Tree_FB", "Tree_Conf_FB", "Tree_Para_FB", "Tree_Text_FB", "Tree_Sign_FB"};

int code_of_kind(int kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return k.code;
    }
    return 0;
}

// The inverse of code_of_kind. An unlisted code gives 0, which select_item takes as a bad key.
int kind_of_code(int code) {
    for (const auto& k : kKinds) {
        if (k.code == code) return k.kind;
    }
    return 0;
}

// The label "<prefix><number>_<index>", written with to_chars: a walk over a large
// engineering labels every item of every block.
std::string label_of(int kind, int index, int number) {
    // Stays null for a kind without a row; the label then starts directly with the block number.
    const char* prefix = nullptr;
    if (kind == kind_tree) {
        // The node index picks the prefix and is then dropped from the label: node 2 of block 12
        // becomes "Tree_Para_FB12_0", while short parameter 2 of that block becomes "PArS_FB12_2".
        prefix = index >= 0 && index < 5 ? kTreePrefixes[index] : "Tree_FB";
        index = 0;
    } else {
        for (const auto& k : kKinds) {
            if (k.kind == kind) prefix = k.prefix;
        }
    }
    std::string label = prefix != nullptr ? prefix : "";
    // Sixteen characters hold any 32-bit number with its sign, so to_chars cannot run out of room
    // here.
    char digits[16];
    label.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    label += '_';
    label.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
    return label;
}

// Block types whose short configuration values name other blocks.
bool references_blocks(std::int32_t type) { return type == 98 || type == 104 || type == 171 || type == 172; }

std::string decimal(std::int32_t v) { return std::to_string(v); }

} // namespace

// Packs an item into 32 bits: index in bits 0-7, kind code in 8-12, type in 13-20, number in
// 21-31. Text 0 of block 3 with type 27 gives 0 + 256 * 5 + 8192 * (256 * 3 + 27) = 6513920. The
// sum is unsigned because numbers from 1024 up reach the top bit; such keys come out negative and
// select_item undoes that.
std::int32_t make_item_key(int index, int kind, int type, int number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(index & 0xFF) +
                                     256u * static_cast<std::uint32_t>(code_of_kind(kind) & 0x1F) +
                                     8192u * (256u * static_cast<std::uint32_t>(number & 0x7FF) +
                                              static_cast<std::uint32_t>(type & 0xFF)));
}

// The order of the rows does not matter, but the row with code 0 must stay last: find_handler
// stops there. Code 0 can therefore never be a request.
const RequestServer::Row RequestServer::kTable[] = {
    {101, &RequestServer::select_version},  {102, &RequestServer::set_device},
    {103, &RequestServer::get_device},      {104, &RequestServer::set_language},
    {108, &RequestServer::no_action},       {201, &RequestServer::tree_start},
    {202, &RequestServer::tree_next},       {118, &RequestServer::no_action_one},
    {203, &RequestServer::select_item},     {204, &RequestServer::write_item},
    {205, &RequestServer::read_item},       {206, &RequestServer::item_format},
    {207, &RequestServer::item_type},       {208, &RequestServer::item_names},
    {209, &RequestServer::first_choice},    {210, &RequestServer::next_choice},
    {211, &RequestServer::item_mark},       {212, &RequestServer::item_decimals},
    {303, &RequestServer::set_item_mark},   {302, &RequestServer::item_mark},
    {111, &RequestServer::no_action},       {114, &RequestServer::no_action},
    {136, &RequestServer::symbol_text},     {142, &RequestServer::read_engineering},
    {143, &RequestServer::block_title},     {144, &RequestServer::add_block},
    {145, &RequestServer::delete_blocks},   {146, &RequestServer::item_place},
    {148, &RequestServer::add_named_blocks}, {214, &RequestServer::choices_from},
    {0, nullptr},
};

RequestServer::RequestServer(std::filesystem::path folder) : library_(folder), texts_(folder) {}

RequestServer::RequestServer() : RequestServer(platform::program_folder()) {}

RequestServer::Handler RequestServer::find_handler(std::int32_t code) {
    for (const Row* row = kTable; row->code != 0; ++row) {
        if (row->code == code) return row->handler;
    }
    return nullptr;
}

// An unknown code gives -1, the same answer many handlers give for a failure, so the client cannot
// tell the two apart by the result.
std::int32_t RequestServer::dispatch(std::int32_t code, std::int32_t argument, std::uint8_t* data) {
    const Handler handler = find_handler(code);
    return handler != nullptr ? (this->*handler)(argument, data) : -1;
}

// Key 0 and record -1 each make selected() return null. type_, kind_ and index_ keep their old
// values, so they mean something only while selected() finds a record.
void RequestServer::clear_selection() {
    key_ = 0;
    number_ = 0;
    record_ = -1;
    drop_choices();
}

int RequestServer::find_block(std::int32_t number) const {
    const auto it = block_of_number_.find(number);
    return it == block_of_number_.end() ? -1 : it->second;
}

// Needed after blocks_ was filled from outside add_block. emplace leaves an existing entry alone,
// so of several blocks with the same number the first one is found.
void RequestServer::index_blocks() {
    loaded_record_ = -1;
    block_of_number_.clear();
    for (std::size_t i = 0; i < blocks_.size(); ++i) block_of_number_.emplace(blocks_[i].number, static_cast<int>(i));
    drop_choices();
}

// The pointer leads into blocks_ and holds only until a block is added or the list is cleared.
BlockRecord* RequestServer::selected() {
    if (key_ == 0 || record_ < 0 || static_cast<std::size_t>(record_) >= blocks_.size()) return nullptr;
    return &blocks_[static_cast<std::size_t>(record_)];
}

// Expects the record's type to be selected in the block server already. The position in each list
// is the item index there.
void RequestServer::restore_values(BlockRecord& r) {
    for (std::size_t i = 0; i < r.float_config.size(); ++i) library_.write_float(kind_float_config, int(i), r.float_config[i].value);
    for (std::size_t i = 0; i < r.short_config.size(); ++i) library_.write_short(kind_short_config, int(i), r.short_config[i].value);
    for (std::size_t i = 0; i < r.float_param.size(); ++i) library_.write_float(kind_float_param, int(i), r.float_param[i].value);
    for (std::size_t i = 0; i < r.short_param.size(); ++i) library_.write_short(kind_short_param, int(i), r.short_param[i].value);
    for (std::size_t i = 0; i < r.float_signal.size(); ++i) library_.write_float(kind_float_signal, int(i), r.float_signal[i].value);
    for (std::size_t i = 0; i < r.short_signal.size(); ++i) library_.write_short(kind_short_signal, int(i), r.short_signal[i].value);
    for (std::size_t i = 0; i < r.texts.size(); ++i) library_.write_text(int(i), r.texts[i]);
}

// Asks the block server once per type and remembers the answer, refusals included. Only the first
// question selects the type and so pushes out the block loaded before, which is why loaded_record_
// is reset on that path alone.
bool RequestServer::selectable(std::int32_t type) {
    const auto known = selectable_.find(type);
    if (known != selectable_.end()) return known->second;
    loaded_record_ = -1;
    return selectable_[type] = library_.select_type(type);
}

// Called wherever the version, hardware or language may change: the remembered types, default
// records and choices all came from the block server in its former state.
void RequestServer::forget_library() {
    loaded_record_ = -1;
    selectable_.clear();
    defaults_.clear();
    drop_choices();
}

// Returns the selected record with its values in the block server, or null without a selection or
// when the type is refused. Repeated requests for the same block cost nothing, since
// loaded_record_ already names it. Handlers that ask library_ about the selected item must call
// this first.
BlockRecord* RequestServer::loaded() {
    BlockRecord* r = selected();
    if (r == nullptr || loaded_record_ == record_) return r;
    // The type comes from the selected key. On a refusal the mark is reset, because what the block
    // server holds after that is not this record.
    if (!library_.select_type(type_)) {
        loaded_record_ = -1;
        return nullptr;
    }
    restore_values(*r);
    loaded_record_ = record_;
    return r;
}

// ---- device, version, language, texts ----------------------------------------------------

std::int32_t RequestServer::select_version(std::int32_t version, std::uint8_t*) {
    // Forgotten before the load, so nothing remembered from the former version survives even when
    // the load fails. The selection is cleared only after a successful load; the blocks stay in
    // either case.
    forget_library();
    if (!library_.load(version)) return -1;
    clear_selection();
    return 0;
}

std::int32_t RequestServer::set_device(std::int32_t, std::uint8_t* data) {
    // New hardware may change what the block server answers, so types and defaults are asked for
    // afresh.
    forget_library();
    device_.name = get_text(data, DEVLIB_DEVICE_NAME, DEVLIB_DEVICE_NAME_SIZE);
    device_.po = get16(data, DEVLIB_DEVICE_PO);
    device_.m1 = get16(data, DEVLIB_DEVICE_M1);
    device_.rel = get16(data, DEVLIB_DEVICE_REL);
    device_.m2 = get16(data, DEVLIB_DEVICE_M2);
    return library_.set_hardware(device_.rel, device_.m1, device_.m2) ? 1 : 0;
}

std::int32_t RequestServer::get_device(std::int32_t, std::uint8_t* data) {
    std::memset(data, 0, DEVLIB_DEVICE_SIZE);
    put16(data, 0, 16);
    put16(data, DEVLIB_DEVICE_VERSION, static_cast<std::int16_t>(device_.version));
    put16(data, 4, 1);
    put16(data, DEVLIB_DEVICE_PO, device_.po);
    put16(data, DEVLIB_DEVICE_M1, device_.m1);
    put16(data, DEVLIB_DEVICE_REL, device_.rel);
    put16(data, DEVLIB_DEVICE_M2, device_.m2);
    // One byte more than the name field, because put_text spends the last byte on the zero: a name
    // that fills the whole field still goes out uncut.
    put_text(data, DEVLIB_DEVICE_NAME, device_.name, DEVLIB_DEVICE_NAME_SIZE + 1);
    return 0;
}

std::int32_t RequestServer::set_language(std::int32_t language, std::uint8_t*) {
    forget_library();
    texts_.load(language);
    // The block server takes 16 bits. Clamping turns 70000 into 32767, where a plain cast would
    // wrap it to 4464 and might pick some other language. The text libraries get the number as it
    // came.
    const auto index = static_cast<std::int16_t>(std::clamp<std::int32_t>(language, INT16_MIN, INT16_MAX));
    if (library_.set_language(index)) return 1;
    // Language 1 is the fallback; 0 goes back only when that is refused too.
    return library_.set_language(1) ? 1 : 0;
}

std::int32_t RequestServer::no_action(std::int32_t, std::uint8_t*) { return 0; }

std::int32_t RequestServer::no_action_one(std::int32_t, std::uint8_t*) { return 1; }

std::int32_t RequestServer::symbol_text(std::int32_t which, std::uint8_t* data) {
    if (which < 0 || which > 4) return -1;
    // The symbol stands at the start of the data area and the answer goes behind it, at
    // DEVLIB_LONG_TEXT.
    const std::string symbol = get_text(data, 0, DEVLIB_SYMBOL_SIZE);
    return texts_.lookup(which, symbol, reinterpret_cast<char*>(data + DEVLIB_LONG_TEXT),
                         TextLibraries::output_size(which));
}

std::int32_t RequestServer::read_engineering(std::int32_t, std::uint8_t* data) {
    // The reader appends to blocks_, so the old blocks must go first. delete_blocks leaves the
    // data area alone, and the path can still be read from it afterwards.
    delete_blocks(0, data);
    const std::string path = get_text(data, 0, DEVLIB_DATA_SIZE);
    forget_library();
    const bool read = devlib::read_engineering(path, library_, &blocks_, &device_);
    // Forgotten a second time because the reader loads and unloads a block server of its own for
    // the file's version.
    forget_library();
    // Done even after a failed read, so that the number index always matches what blocks_ holds.
    index_blocks();
    if (!read) return 0;
    // The reader has unloaded its block server, so the file's version is loaded again for the
    // requests that follow. The answer is that version, or 0 for a failure.
    return library_.load(device_.version) ? device_.version : 0;
}

// ---- blocks ------------------------------------------------------------------------------

std::int32_t RequestServer::block_title(std::int32_t, std::uint8_t* data) {
    std::memset(data, 0, DEVLIB_TITLE_CLEAR);
    if (loaded() == nullptr) return -1;
    // Kind 0 with index 0 asks for the names of the block itself, not of one of its items. Without
    // names the cleared texts stay empty and the type is still returned.
    if (const auto names = library_.names(0, 0)) {
        put_text(data, 0, names->first, DEVLIB_LONG_TEXT);
        put_text(data, DEVLIB_LONG_TEXT, names->second, DEVLIB_LONG_TEXT);
    }
    return type_;
}

std::int32_t RequestServer::add_block(std::int32_t number, std::uint8_t* data) {
    devlib_block_type type = 0;
    std::memcpy(&type, data + DEVLIB_ADD_BLOCK_TYPE_OFFSET, sizeof type);
    // Item keys carry 8 bits of type and 11 of number.
    if (number < 1 || type < 1 || number > 2047 || type > 255) return 0;
    // The defaults of a type are read from the block server once; later blocks of that type copy
    // the kept record. A type it refuses is kept as well, and its blocks are added without stored
    // values.
    auto kept = defaults_.find(type);
    if (kept == defaults_.end()) {
        kept = defaults_.emplace(type, default_record(type)).first;
    }
    BlockRecord r = kept->second;
    r.number = number;
    // The size before push_back is the position the new block will get. A number already in use
    // keeps pointing to its earlier block, though the new one joins the list too.
    block_of_number_.emplace(number, static_cast<int>(blocks_.size()));
    blocks_.push_back(std::move(r));
    drop_choices();
    return 1;
}

std::int32_t RequestServer::add_named_blocks(std::int32_t, std::uint8_t* data) {
    std::int32_t rows = 0;
    std::memcpy(&rows, data + DEVLIB_NAMED_COUNT, sizeof rows);
    // The count comes from the client, so it is held to the rows that fit into the data area; a
    // negative count means no rows.
    rows = std::clamp<std::int32_t>(rows, 0, (int{DEVLIB_DATA_SIZE} - int{DEVLIB_NAMED_ROWS}) / int{DEVLIB_NAMED_ROW_SIZE});
    // Each row goes through the three requests a client would send for it, so that the
    // list, the selection and the stored texts end exactly as after those requests.
    std::uint8_t scratch[DEVLIB_VALUE_TEXT + kMaxKeptText + 1] = {};
    // Counts the rows add_block accepted, which can be fewer than the rows given.
    std::int32_t added = 0;
    for (std::int32_t i = 0; i < rows; ++i) {
        const std::uint8_t* row = data + DEVLIB_NAMED_ROWS + static_cast<std::ptrdiff_t>(i) * DEVLIB_NAMED_ROW_SIZE;
        std::int32_t number = 0, type = 0;
        std::memcpy(&number, row, sizeof number);
        std::memcpy(&type, row + 4, sizeof type);
        const devlib_block_type block_type = type;
        std::memcpy(scratch + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &block_type, sizeof block_type);
        added += add_block(number, scratch);
        // The key as the client makes it, wrapping as its 32 bits do.
        const auto n = static_cast<std::uint32_t>(number), t = static_cast<std::uint32_t>(type);
        // 0x500 is code 5 with index 0, the first text of the block. For number 3 and type 27 this
        // gives 6513920, the same key make_item_key builds.
        select_item(static_cast<std::int32_t>(0x500u + 8192u * (256u * n + t)), scratch);
        // Clears the type written above and the text of the row before, so that a short text ends
        // at a zero and carries no leftovers.
        std::memset(scratch, 0, sizeof scratch);
        std::memcpy(scratch + DEVLIB_VALUE_TEXT, row + DEVLIB_NAMED_TEXT, DEVLIB_NAMED_ROW_SIZE - DEVLIB_NAMED_TEXT);
        write_item(0, scratch);
    }
    return added;
}

BlockRecord RequestServer::default_record(std::int32_t type) {
    BlockRecord r;
    r.type = type;
    // Filling the record selects the type in the block server.
    loaded_record_ = -1;
    // The answer is also remembered for selectable(), which then need not select the type again.
    selectable_[type] = r.fill(library_);
    if (r.filled) {
        // The lists get exactly as many entries as the block has items, since other handlers check
        // an index against the list's size. A missing default becomes 0 or an empty text, and
        // marks start at 1.
        for (int i = 0; i < r.float_configs; ++i) r.float_config.push_back({library_.default_float(kind_float_config, i).value_or(0), 1});
        for (int i = 0; i < r.short_configs; ++i) r.short_config.push_back({library_.default_short(kind_short_config, i).value_or(0), 1});
        for (int i = 0; i < r.float_params; ++i) r.float_param.push_back({library_.default_float(kind_float_param, i).value_or(0), 1});
        for (int i = 0; i < r.short_params; ++i) r.short_param.push_back({library_.default_short(kind_short_param, i).value_or(0), 1});
        for (int i = 0; i < r.text_count; ++i) {
            r.texts.push_back(library_.default_text(i).value_or(""));
            r.text_marks.push_back(1);
        }
    }
    return r;
}

// The client's request for an empty list and the first step of reading a file. The walk needs no
// reset: tree_next compares its position with the current size of blocks_.
std::int32_t RequestServer::delete_blocks(std::int32_t, std::uint8_t*) {
    blocks_.clear();
    block_of_number_.clear();
    loaded_record_ = -1;
    clear_selection();
    return 0;
}

std::int32_t RequestServer::item_place(std::int32_t key, std::uint8_t* data) {
    // These two exact keys, without type and number bits, are answered before the general rule;
    // the shift gives group 0 for 0x500 and 1 for 0x1500.
    if (key == 0x500 || key == 0x1500) {
        put32(data, DEVLIB_PLACE_GROUP, key >> 12);
        put32(data, DEVLIB_PLACE_POSITION, 20);
        return 1;
    }
    const int i = key & 0xFF;
    const int code = (key >> 8) & 0x1F;
    // Items are laid out in columns of nine, three columns to a group of 27, with positions ten
    // apart from column to column. Short configuration value 40 gives 4 + 10 * 1 = 14, so position
    // 71 + 14 = 85 in group 35 + 40 / 27 = 36.
    const int r = i % 9 + 10 * ((i / 9) % 3);
    int group = 0, position = 0, last = -1;
    switch (code) {
    case 1: last = 49; group = 35 + i / 27; position = 71 + r; break;
    case 2: last = 49; group = 30 + i / 27; position = 71 + r; break;
    case 3: last = 49; group = 25 + i / 27; position = 41 + r; break;
    case 4: last = 99; group = 20 + i / 27; position = 41 + r; break;
    case 5: last = 26; group = 27; position = 41 + r; break;
    default: return 0;
    }
    // An index beyond the kind's last place gets 0, and the data area stays as it was.
    if (i > last) return 0;
    put32(data, DEVLIB_PLACE_GROUP, group);
    put32(data, DEVLIB_PLACE_POSITION, position);
    return 1;
}

// ---- the tree walk -----------------------------------------------------------------------

std::int32_t RequestServer::tree_start(std::int32_t, std::uint8_t*) {
    std::int32_t count = 0;
    for (const auto& b : blocks_) count += b.entries();
    // Fixes the extent of the walk: blocks added after this call are neither walked nor offered in
    // a reference list until the next tree_start.
    walk_blocks_ = blocks_.size();
    drop_choices(); // a reference list offers the blocks counted here
    walk_block_ = 0;
    walk_entry_ = 0;
    return count;
}

std::int32_t RequestServer::tree_next(std::int32_t, std::uint8_t* data) {
    // Cleared first, so that an answer without an item leaves key 0 and an empty label behind.
    put32(data, DEVLIB_TREE_KEY, 0);
    data[DEVLIB_TREE_LABEL] = 0;
    // Blocks deleted since the count are never read.
    if (walk_block_ >= std::min(walk_blocks_, blocks_.size())) return -1;
    BlockRecord& b = blocks_[walk_block_];
    // A type the block server refuses ends the walk. The walk reads nothing from the block
    // server, so it leaves the instance alone: a block of 80 items would otherwise make it
    // build the same instance 85 times, and every block once more.
    if (walk_entry_ == 0 && !selectable(b.type)) return 1;
    // Turns the running entry number into kind and index by taking off the count of each kind
    // passed. With 3 float and 2 short configuration values, entry 4 is not below 3, becomes 1,
    // and is short configuration value 1.
    int e = walk_entry_;
    int kind = kind_tree, index = 0;
    const std::pair<int, std::int32_t> order[] = {
        {kind_float_config, b.float_configs}, {kind_short_config, b.short_configs}, {kind_float_param, b.float_params},
        {kind_short_param, b.short_params},   {kind_text, b.text_count},            {kind_float_signal, b.float_signals},
        {kind_short_signal, b.short_signals},
    };
    bool found = false;
    for (const auto& [k, n] : order) {
        if (e < n) {
            kind = k;
            index = e;
            found = true;
            break;
        }
        e -= n;
    }
    // All counts are taken off by now, so the rest is the node index. This relies on entries()
    // being the sum of the counts plus five.
    if (!found) index = e; // the tree nodes 0-4
    put32(data, DEVLIB_TREE_KEY, make_item_key(index, kind, b.type, b.number));
    put_text(data, DEVLIB_TREE_LABEL, label_of(kind, index, b.number), 256);
    // The position moves on only after the item is written; past a block's last entry the walk
    // goes to the next block.
    if (++walk_entry_ >= b.entries()) {
        ++walk_block_;
        walk_entry_ = 0;
    }
    return 0;
}

// ---- the selected item -------------------------------------------------------------------

std::int32_t RequestServer::select_item(std::int32_t key, std::uint8_t*) {
    // Selecting the same item again keeps the kept choices and the loaded values. Key 0 stands for
    // no selection and never takes this way out.
    if (key == key_ && key_ != 0) return 0;
    // Unsigned, so that the shift by 21 brings in zeros: a key of block 1024 or above is negative
    // as a signed number and would otherwise give a wrong block number.
    const auto k = static_cast<std::uint32_t>(key);
    const int kind = kind_of_code(static_cast<int>((k >> 8) & 0x1F));
    if (kind == 0) {
        clear_selection();
        return -1;
    }
    const auto type = static_cast<std::int32_t>((k >> 13) & 0xFF);
    const auto number = static_cast<std::int32_t>(k >> 21);
    drop_choices();
    // Another item of the same block keeps the record and what is loaded, so stepping through a
    // block's items does not restore its values each time.
    if (number != number_ || record_ < 0) {
        const int at = find_block(number);
        if (at < 0) return -1;
        if (!selectable(type)) return -1;
        // Its values go into the block server when a value, name or list is asked.
        record_ = at;
        loaded_record_ = -1;
    }
    number_ = number;
    type_ = type;
    kind_ = kind;
    index_ = static_cast<int>(k & 0xFF);
    key_ = key;
    return 0;
}

std::int32_t RequestServer::write_item(std::int32_t, std::uint8_t* data) {
    // A text goes to the record alone while the block server holds another block: it goes
    // in with the rest of the record's values when they are next asked for.
    BlockRecord* r = kind_ == kind_text && loaded_record_ != record_ ? selected() : loaded();
    if (r == nullptr) return -1;
    // The choices of one item may depend on the value of another: an odd reference item lists the
    // parameters of the block its neighbour names.
    drop_choices();
    const auto at = static_cast<std::size_t>(index_);
    if (is_float_kind(kind_)) {
        const float v = getf(data, DEVLIB_VALUE);
        library_.write_float(kind_, index_, v);
        // The value goes into the record as well as the block server, because the block server's
        // copy is lost once another block is loaded. The index comes from the client's key and may
        // lie beyond the list.
        if (auto* items = r->floats(kind_); at < items->size()) (*items)[at].value = v;
    } else if (is_short_kind(kind_)) {
        const std::int16_t v = get16(data, DEVLIB_VALUE);
        library_.write_short(kind_, index_, v);
        if (auto* items = r->shorts(kind_); at < items->size()) (*items)[at].value = v;
    } else if (kind_ == kind_text) {
        const std::string text = get_text(data, DEVLIB_VALUE_TEXT, kMaxKeptText);
        // Written only when this block is the one loaded; otherwise the text would land in the
        // instance of another block.
        if (loaded_record_ == record_) library_.write_text(index_, text);
        if (at < r->texts.size()) r->texts[at] = text;
    } else if (kind_ == kind_tree) {
        if (index_ < 5) r->tree[at] = get16(data, DEVLIB_VALUE) != 0 ? 1 : 0;
    } else {
        return -1;
    }
    return 0;
}

std::int32_t RequestServer::read_item(std::int32_t, std::uint8_t* data) {
    std::memset(data, 0, DEVLIB_VALUE_CLEAR);
    BlockRecord* r = loaded();
    if (r == nullptr) return -1;
    const auto at = static_cast<std::size_t>(index_);
    if (is_float_kind(kind_)) {
        put16(data, DEVLIB_VALUE_SIZE, 4);
        if (const auto v = library_.read_float(kind_, index_)) {
            putf(data, DEVLIB_VALUE, *v);
            // The record takes over what the block server reports, so a later restore puts back
            // the value the client last saw.
            if (auto* items = r->floats(kind_); at < items->size()) (*items)[at].value = *v;
        }
    } else if (is_short_kind(kind_)) {
        put16(data, DEVLIB_VALUE_SIZE, 2);
        if (const auto v = library_.read_short(kind_, index_)) {
            put16(data, DEVLIB_VALUE, *v);
            if (auto* items = r->shorts(kind_); at < items->size()) (*items)[at].value = *v;
        }
    } else if (kind_ == kind_text) {
        put16(data, DEVLIB_VALUE_SIZE, 16);
        // Room 17 is sixteen characters and the zero; a text the block server does not give is
        // shown as sixteen blanks.
        put_text(data, DEVLIB_VALUE_TEXT, library_.read_text(index_).value_or(std::string(16, ' ')), 17);
    } else if (kind_ == kind_tree) {
        put16(data, DEVLIB_VALUE_SIZE, 2);
        put16(data, DEVLIB_VALUE, static_cast<std::int16_t>(index_ < 5 ? r->tree[at] : 0));
    } else {
        return -1;
    }
    return 0;
}

std::int32_t RequestServer::item_format(std::int32_t, std::uint8_t* data) {
    if (loaded() == nullptr) return -1;
    // Without limits from the block server the client gets those of a default Limits, and the
    // request still succeeds.
    const auto limits = library_.limits(kind_, index_).value_or(Limits{});
    if (is_short_kind(kind_)) {
        put16(data, DEVLIB_VALUE_SIZE, 2);
        put16(data, DEVLIB_FORMAT_OFF, limits.off ? 1 : 0);
        put16(data, DEVLIB_FORMAT_MIN, static_cast<std::int16_t>(limits.minimum));
        put16(data, DEVLIB_FORMAT_MAX, static_cast<std::int16_t>(limits.maximum));
    } else if (is_float_kind(kind_)) {
        put16(data, DEVLIB_VALUE_SIZE, 4);
        put16(data, DEVLIB_FORMAT_OFF, limits.off ? 1 : 0);
        putf(data, DEVLIB_FORMAT_MIN, static_cast<float>(limits.minimum));
        putf(data, DEVLIB_FORMAT_MAX, static_cast<float>(limits.maximum));
    } else if (kind_ == kind_text || kind_ == kind_tree) {
        put16(data, DEVLIB_VALUE_SIZE, kind_ == kind_text ? 16 : 2);
        put16(data, DEVLIB_FORMAT_OFF, 0);
        put16(data, DEVLIB_FORMAT_MIN, 0);
        // A text is limited by its length of 16, a tree node to 0 or 1.
        put16(data, DEVLIB_FORMAT_MAX, kind_ == kind_text ? 16 : 1);
    } else {
        return -1;
    }
    return 0;
}

std::int32_t RequestServer::item_type(std::int32_t, std::uint8_t*) {
    if (loaded() == nullptr) return -1;
    std::int32_t word = 0x100;
    switch (kind_) {
    case kind_short_config: word = 0x10302; break;
    case kind_float_config: word = 0x10504; break;
    case kind_short_param: word = 0x20302; break;
    case kind_float_param:
        // For type 28 only the odd parameters get the other word: index 3 gives 0x8020504, index 2
        // gives 0x20504. For type 27 all of them get it.
        word = type_ == 27 || (type_ == 28 && index_ % 2 == 1) ? 0x8020504 : 0x20504;
        break;
    case kind_text: word = 0x610; break;
    case kind_short_signal: word = 0x30302; break;
    case kind_float_signal: word = 0x30504; break;
    case kind_tree: word = 0x40302; break;
    default: return word;
    }
    // The added bit tells the client that the item offers choices. For reference items it is set
    // without building the list, so first_choice can still come back with none.
    if ((kind_ == kind_short_config && references_blocks(type_)) || !library_.choices(kind_, index_).empty()) {
        word |= 0x1000000;
    }
    return word;
}

std::int32_t RequestServer::item_names(std::int32_t, std::uint8_t* data) {
    std::memset(data, 0, DEVLIB_TITLE_CLEAR);
    BlockRecord* r = loaded();
    if (r == nullptr) return -1;
    if (kind_ == kind_tree) {
        static constexpr const char* kShort[5] = {"", "Conf", "Para", "Text", "Sign"};
        static constexpr const char* kLong[5] = {"", "Konfiguration", "Parameter", "Texte", "Signale"};
        // Node 0 stands for the block itself and shows its number and first text; nodes 1 to 4
        // carry fixed names.
        if (index_ == 0) {
            put_text(data, 0, decimal(r->number), DEVLIB_LONG_TEXT);
            put_text(data, DEVLIB_LONG_TEXT, library_.read_text(0).value_or(std::string(16, ' ')), DEVLIB_LONG_TEXT);
        } else if (index_ < 5) {
            put_text(data, 0, kShort[index_], DEVLIB_LONG_TEXT);
            put_text(data, DEVLIB_LONG_TEXT, kLong[index_], DEVLIB_LONG_TEXT);
        }
        return 0;
    }
    const auto names = library_.names(kind_, index_);
    if (!names) return -1;
    put_text(data, 0, names->first, DEVLIB_LONG_TEXT);
    put_text(data, DEVLIB_LONG_TEXT, names->second, DEVLIB_LONG_TEXT);
    return 0;
}

// Builds the choices of a block reference. Items work in pairs: an even one names a block, the odd
// one after it a parameter of that block. False means that no list could be made, which is not the
// same as an empty list.
bool RequestServer::reference_list(std::vector<Choice>* list) {
    BlockRecord* r = selected();
    if (r == nullptr) return false;
    // The first entry, value 0, stands for no block, so this list is never empty. Blocks without
    // parameters are left out, as the odd item would have nothing to offer for them.
    if (index_ % 2 == 0) {
        list->push_back({0, type_ == 98 ? "Text" : "---", ""});
        for (std::size_t i = 0; i < std::min(walk_blocks_, blocks_.size()); ++i) {
            const BlockRecord& b = blocks_[i];
            if (b.short_params + b.float_params == 0) continue;
            list->push_back({static_cast<std::int16_t>(b.number), b.texts.empty() ? "" : b.texts[0], ""});
        }
        return true;
    }
    const auto at = static_cast<std::size_t>(index_ - 1);
    if (at >= r->short_config.size()) return false;
    // The value of the even item before this one: item 5 looks at item 4, and if that holds 12,
    // the parameters of block 12 are listed.
    const std::int32_t wanted = r->short_config[at].value;
    const int found = find_block(wanted);
    if (found < 0) return false;
    const BlockRecord& target = blocks_[static_cast<std::size_t>(found)];
    // Names depend on the type alone, so the target's values are not restored. The selected block
    // is pushed out by this, hence the reset that follows.
    library_.select_type(target.type);
    loaded_record_ = -1;
    for (int j = 0; j < target.short_params; ++j) {
        const auto names = library_.names(kind_short_param, j);
        list->push_back({static_cast<std::int16_t>(j + 1), names ? names->first : "", ""});
    }
    // Parameters are numbered from 1, short ones first and float ones straight after: with 3 short
    // and 2 float parameters the float ones get 4 and 5.
    for (int j = 0; j < target.float_params; ++j) {
        const auto names = library_.names(kind_float_param, j);
        list->push_back({static_cast<std::int16_t>(target.short_params + j + 1), names ? names->first : "", ""});
    }
    // The selected block goes back into the block server.
    const std::int32_t key = key_;
    // Without clearing, select_item would see the same key and return at once. The block's values
    // follow at the next call of loaded().
    clear_selection();
    select_item(key, nullptr);
    return true;
}

bool RequestServer::build_choices(std::vector<Choice>* list, bool* empty_references) {
    *empty_references = false;
    *list = library_.choices(kind_, index_);
    // A list from the block server goes before a reference list. True is returned only for a list
    // with entries, which first_choice relies on when it reads entry 0.
    if (!list->empty()) return true;
    if (kind_ != kind_short_config || !references_blocks(type_)) return false;
    if (!reference_list(list)) return false;
    *empty_references = list->empty();
    return !list->empty();
}

namespace {

void put_choice(std::uint8_t* data, const Choice& c) {
    put16(data, DEVLIB_CHOICE_VALUE, c.value);
    put_text(data, DEVLIB_CHOICE_SHORT, c.short_text, DEVLIB_CHOICE_TEXT_SIZE);
    put_text(data, DEVLIB_CHOICE_LONG, c.long_text, DEVLIB_CHOICE_TEXT_SIZE);
}

} // namespace

// Builds the list once and keeps the result, failures included, so that stepping through it with
// next_choice does not rebuild it for each entry.
bool RequestServer::kept_choices(bool* empty_references) {
    if (!choices_kept_) {
        std::vector<Choice> list;
        bool empty = false;
        const bool ok = build_choices(&list, &empty);
        // Kept only now: building a block's parameter list selects the item again.
        choices_ = std::move(list);
        choices_ok_ = ok;
        choices_empty_ = empty;
        choices_kept_ = true;
    }
    *empty_references = choices_empty_;
    return choices_ok_;
}

std::int32_t RequestServer::first_choice(std::int32_t, std::uint8_t* data) {
    std::memset(data, 0, DEVLIB_VALUE_CLEAR);
    if (loaded() == nullptr) return -1;
    bool empty_references = false;
    // -2 means that the reference was resolved but its block has no parameters; -1 means there is
    // no list at all.
    if (!kept_choices(&empty_references)) return empty_references ? -2 : -1;
    put_choice(data, choices_[0]);
    choice_ = 0;
    return 0;
}

std::int32_t RequestServer::next_choice(std::int32_t, std::uint8_t* data) {
    std::memset(data, 0, DEVLIB_VALUE_CLEAR);
    if (loaded() == nullptr) return -1;
    bool empty_references = false;
    kept_choices(&empty_references);
    // Steps on from the entry last given by first_choice, next_choice or choices_from. An empty or
    // failed list needs no check of its own, because the position is then beyond the end and 0 is
    // returned.
    ++choice_;
    if (choice_ >= choices_.size()) return 0;
    put_choice(data, choices_[choice_]);
    return 1;
}

// Packs as many choices as fit into one answer, starting at the given position. The client goes on
// with first plus the written count until it reaches the total.
std::int32_t RequestServer::choices_from(std::int32_t first, std::uint8_t* data) {
    std::memset(data, 0, DEVLIB_CHOICES_FIRST);
    if (loaded() == nullptr) return -1;
    bool empty_references = false;
    if (!kept_choices(&empty_references)) return empty_references ? -2 : -1;
    std::size_t at = DEVLIB_CHOICES_FIRST;
    std::int32_t written = 0;
    // A negative start counts as 0; one beyond the end writes no entries but still reports the
    // total.
    for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < choices_.size(); ++i) {
        const Choice& c = choices_[i];
        const std::size_t s = std::min(c.short_text.size(), std::size_t{DEVLIB_CHOICE_TEXT_SIZE - 1});
        const std::size_t l = std::min(c.long_text.size(), std::size_t{DEVLIB_CHOICE_TEXT_SIZE - 1});
        // An entry takes 2 bytes for the value and two texts with a zero each: texts of 2 and 5
        // characters need 2 + 3 + 6 = 11 bytes. One that does not fit whole is left for the next
        // request.
        if (at + 2 + s + 1 + l + 1 > DEVLIB_DATA_SIZE) break;
        std::memcpy(data + at, &c.value, 2);
        at += 2;
        std::memcpy(data + at, c.short_text.data(), s);
        data[at + s] = 0;
        at += s + 1;
        std::memcpy(data + at, c.long_text.data(), l);
        data[at + l] = 0;
        at += l + 1;
        // Keeps the position on the last entry written, so next_choice can carry on from here.
        choice_ = i;
        ++written;
    }
    put32(data, DEVLIB_CHOICES_TOTAL, static_cast<std::int32_t>(choices_.size()));
    put32(data, DEVLIB_CHOICES_WRITTEN, written);
    return 0;
}

// Marks live in the record alone, so selected() is enough and the block server need not load the
// block.
std::int32_t RequestServer::item_mark(std::int32_t, std::uint8_t*) {
    BlockRecord* r = selected();
    if (r == nullptr) return 0;
    const auto at = static_cast<std::size_t>(index_);
    if (auto* items = r->shorts(kind_)) return at < items->size() ? (*items)[at].mark : 0;
    if (auto* items = r->floats(kind_)) return at < items->size() ? static_cast<std::int16_t>((*items)[at].mark) : 0;
    if (kind_ == kind_text) return at < r->text_marks.size() ? r->text_marks[at] : 0;
    if (kind_ == kind_tree) return index_ < 5 ? r->tree[at] : 1;
    return 1;
}

std::int32_t RequestServer::set_item_mark(std::int32_t mark, std::uint8_t*) {
    BlockRecord* r = selected();
    if (r == nullptr) return 0;
    const auto at = static_cast<std::size_t>(index_);
    // Only the low 8 bits are kept: 0x1FF is stored as 255.
    const std::int32_t low = mark & 0xFF;
    if (auto* items = r->shorts(kind_); items != nullptr && at < items->size()) (*items)[at].mark = static_cast<std::int16_t>(low);
    if (auto* items = r->floats(kind_); items != nullptr && at < items->size()) (*items)[at].mark = low;
    if (kind_ == kind_text && at < r->text_marks.size()) r->text_marks[at] = low;
    // A tree node has one place for value and mark: write_item stores 0 or 1 there, and read_item
    // returns what is set here.
    if (kind_ == kind_tree && index_ < 5) r->tree[at] = low;
    return 0;
}

std::int32_t RequestServer::item_decimals(std::int32_t, std::uint8_t*) {
    if (loaded() == nullptr) return 0;
    return library_.decimals(kind_, index_);
}

} // namespace zm::devlib
