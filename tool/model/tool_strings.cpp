// The tool's string tables, registered with the lookup before main runs so that every
// program built on the model (the tool, its helpers, the tests) reads the same texts.
#include "platform/ui/strings.h"

namespace zm::model {

namespace {

using platform::StringEntry;

constexpr StringEntry kStrings[] = {
#include "resources/strings/model_strings.inc"
#include "resources/strings/shell_strings.inc"
#include "resources/strings/sheet_strings.inc"
#include "resources/strings/listing_strings.inc"
#include "resources/strings/edit_strings.inc"
#include "resources/strings/comm_strings.inc"
#include "resources/strings/print_strings.inc"
#include "resources/strings/settings_strings.inc"
#include "resources/strings/param_strings.inc"
#include "resources/strings/download_strings.inc"
#include "resources/strings/upload_strings.inc"
#include "resources/strings/trend_strings.inc"
#include "resources/strings/online_strings.inc"
#include "resources/strings/modbus_strings.inc"
#include "resources/strings/detail_strings.inc"
};

// One text per language and number: a second entry would never be shown.
constexpr bool numbers_unique() {
    constexpr auto n = sizeof kStrings / sizeof kStrings[0];
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (kStrings[i].language == kStrings[j].language && kStrings[i].number == kStrings[j].number) {
                return false;
            }
        }
    }
    return true;
}
static_assert(numbers_unique(), "a string number appears twice for one language");

[[maybe_unused]] const bool registered = (platform::set_string_table(kStrings), true);

} // namespace

} // namespace zm::model
