#include "tool/model/tables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "platform/os/large_pages.h"
#include "platform/os/line_io.h"

namespace zm::model {

PinKind pin_kind(const type_descriptor& d, std::int32_t pin) {
    // A pin number may come from a file or the clipboard: any int, so no subtraction below 7.
    if (pin < kFirstPin) {
        return PinKind::none;
    }
    std::int32_t i = pin - kFirstPin;
    if (i < d.analog_out) {
        return PinKind::analog_out;
    }
    i -= d.analog_out;
    if (i < d.digital_out) {
        return PinKind::digital_out;
    }
    i -= d.digital_out;
    if (i < d.analog_in) {
        return PinKind::analog_in;
    }
    i -= d.analog_in;
    if (i < d.digital_in) {
        return PinKind::digital_in;
    }
    return PinKind::none;
}

bool pins_match(PinKind source, PinKind dest) {
    return (source == PinKind::analog_out && dest == PinKind::analog_in) ||
           (source == PinKind::digital_out && dest == PinKind::digital_in);
}

text_value make_text(const char* s) {
    text_value t{};
    put_text(t, std::string_view(s, strnlen(s, t.size())));
    return t;
}

void put_text(text_value& value, std::string_view text) {
    value.fill(0);
    const std::string line = platform::one_line_text(text);
    std::memcpy(value.data(), line.data(), std::min(line.size(), value.size()));
}

static_assert(std::is_aggregate_v<EngineeringTables> && std::is_trivially_destructible_v<EngineeringTables>,
              "zeroed memory must be a set of empty tables");

void FreeTables::operator()(EngineeringTables* t) const {
    platform::free_large_block(t, sizeof(EngineeringTables));
}

TablesPtr make_tables() {
    // Every member of empty tables is zero, and the tables are an aggregate: the zeroed
    // memory is the object. Reading a large engineering fills them nearly whole, which
    // costs a fault for every small page.
    auto* t = static_cast<EngineeringTables*>(platform::allocate_large_block(sizeof(EngineeringTables)));
    if (t == nullptr) {
        throw std::bad_alloc();
    }
    return TablesPtr(t);
}

} // namespace zm::model
