#pragma once
// The engineering being edited: fixed-size block, connection and route tables, the
// three value pools and the per-type descriptors. Every other part of the tool reads
// and writes these rows directly; a row index is not a block number.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zm::model {

constexpr int kMaxBlocks = 5000;
// Insert stops here: the last row stays free for the readers' end test.
constexpr int kInsertBlockLimit = 4998;
constexpr int kMaxConnections = 9000;
constexpr int kIntPoolSize = 10000;
constexpr int kFloatPoolSize = 20000;
constexpr int kTextPoolSize = 5000;
constexpr int kTypeSlots = 256;
constexpr int kTextSize = 16;
// Pin numbers in a connection row are 7 + the pin's index in the type's pin list.
constexpr int kFirstPin = 7;
// Sheet positions (blocks, free texts), page sizes and route offsets that the readers
// take from files and the clipboard, either sign. The sheet keeps a drawing within
// 20000 x 15000 units, so this is ample for any real sheet, and it keeps the drawing
// code's sums (a position, a pin's place, route offsets, the scroll position) and its
// scalings far inside 32 bits.
constexpr std::int32_t kMaxSheetCoordinate = 1000000;
constexpr std::int32_t kMaxRouteOffset = 1000000;

constexpr bool within_bound(std::int32_t v, std::int32_t bound) { return v >= -bound && v <= bound; }

// The block numbers an engineering file keeps: a row numbered outside them is left out of
// a save, so the readers refuse such a number rather than show a block the next save loses.
constexpr int kFirstFileBlockNumber = 1;
constexpr int kLastFileBlockNumber = 5000;
constexpr bool is_file_block_number(std::int32_t n) { return n >= kFirstFileBlockNumber && n <= kLastFileBlockNumber; }

struct block_row {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t type_index = 0;
    std::int32_t int_offset = 0;
    std::int32_t float_offset = 0;
    std::int32_t text_offset = 0;
    std::int32_t block_number = 0;
    std::int32_t sample_code = 0;
    std::int32_t predecessor = 0;
    std::int32_t value_slot = 0;
    std::int32_t sheet_id = 0;

    friend bool operator==(const block_row&, const block_row&) = default;
};

// A block owns a value slot only with a slot number: -1 is a controller without one and -2
// every type that never has one, so neither may send or read slot values.
inline bool has_value_slot(const block_row& row) { return row.value_slot >= 0; }

struct connection_row {
    std::int32_t source_row = 0;
    std::int32_t source_pin = 0;
    std::int32_t dest_row = 0;
    std::int32_t dest_pin = 0;
    std::int32_t route_points = 0;

    friend bool operator==(const connection_row&, const connection_row&) = default;
};

using route_row = std::array<std::int32_t, 7>;
using text_value = std::array<char, kTextSize>;

// Counts of one type: values, then pins by kind, then texts.
struct type_descriptor {
    std::int32_t n_int = 0;
    std::int32_t n_float = 0;
    std::int32_t digital_in = 0;
    std::int32_t digital_out = 0;
    std::int32_t analog_in = 0;
    std::int32_t analog_out = 0;
    std::int32_t n_text = 0;

    std::int32_t pin_count() const { return digital_in + digital_out + analog_in + analog_out; }
    friend bool operator==(const type_descriptor&, const type_descriptor&) = default;
};

enum class PinKind { none, analog_out, digital_out, analog_in, digital_in };

// Kind of pin number `pin` on a type: the list runs analog outputs, digital outputs,
// analog inputs, digital inputs; a number outside the list is none.
PinKind pin_kind(const type_descriptor& d, std::int32_t pin);

// An analog output into an analog input, or a digital output into a digital input.
bool pins_match(PinKind source, PinKind dest);

text_value make_text(const char* s);
// Puts the text into the value: at most 16 characters, each line break and other control
// character a blank (see one_line_text), zeros behind it.
void put_text(text_value& value, std::string_view text);

struct EngineeringTables {
    std::array<block_row, kMaxBlocks> block_table{};
    std::int32_t block_count = 0;
    std::array<connection_row, kMaxConnections> connection_table{};
    std::array<route_row, kMaxConnections> route_table{};
    std::int32_t connection_count = 0;
    std::array<std::int32_t, kIntPoolSize> int_value_pool{};
    std::array<float, kFloatPoolSize> float_value_pool{};
    std::array<text_value, kTextPoolSize> text_value_pool{};
    std::array<type_descriptor, kTypeSlots> type_descriptor_table{};
    std::int32_t current_block_row = 0;

    const type_descriptor& descriptor_of_row(int row) const {
        return type_descriptor_table[static_cast<std::size_t>(block_table[static_cast<std::size_t>(row)].type_index)];
    }
    block_row& row(int r) { return block_table[static_cast<std::size_t>(r)]; }
    const block_row& row(int r) const { return block_table[static_cast<std::size_t>(r)]; }
    connection_row& connection(int c) { return connection_table[static_cast<std::size_t>(c)]; }
    const connection_row& connection(int c) const { return connection_table[static_cast<std::size_t>(c)]; }

    // A new row n: its pool offsets behind those of row n - 1 (0 for the first row).
    block_row next_pool_offsets(int n) const {
        block_row next;
        if (n > 0) {
            const block_row& prev = row(n - 1);
            const type_descriptor& pd = descriptor_of_row(n - 1);
            next.int_offset = prev.int_offset + pd.n_int;
            next.float_offset = prev.float_offset + pd.n_float;
            next.text_offset = prev.text_offset + pd.n_text;
        }
        return next;
    }

    // Pool entries of a row, by index within the row's range.
    std::int32_t& int_value(int r, int i) { return int_value_pool[static_cast<std::size_t>(row(r).int_offset + i)]; }
    float& float_value(int r, int i) { return float_value_pool[static_cast<std::size_t>(row(r).float_offset + i)]; }
    text_value& text(int r, int i) { return text_value_pool[static_cast<std::size_t>(row(r).text_offset + i)]; }
    std::int32_t int_value(int r, int i) const {
        return int_value_pool[static_cast<std::size_t>(row(r).int_offset + i)];
    }
    const text_value& text(int r, int i) const {
        return text_value_pool[static_cast<std::size_t>(row(r).text_offset + i)];
    }
};

// The tables are large (about 0.9 MB); they live on the heap, zero at start. They are
// taken as zero pages from the system, so that only the parts an engineering uses are
// ever touched: zeroing them all is the cost of hundreds of page faults.
struct FreeTables {
    void operator()(EngineeringTables* t) const;
};
using TablesPtr = std::unique_ptr<EngineeringTables, FreeTables>;
TablesPtr make_tables();

} // namespace zm::model
