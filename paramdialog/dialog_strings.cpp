/*
 * Keeps the German and English texts in one table under the German ids and serves them in two
 * ways. dialog_string picks by id and language for the dialogs, and format_string fills in its
 * result. resource_string instead finds the language from the number itself, and is what the
 * framework and the grids are given as their lookup. The pointers handed out are to literals, so
 * they stay valid and nobody frees them.
 */
#include "paramdialog/dialog_strings.h"

#include <map>
#include <utility>

#include "paramdialog/string_x.h"
#include "platform/os/numbers.h"

namespace zm::paramdialog {

namespace {

// Built on first use. Literals are split after an escape because a hex escape swallows every hex
// digit that follows: "\xFC" "bernommen" in one piece would read the b as part of the number.
const std::map<int, std::pair<const char*, const char*>>& table() {
    static const std::map<int, std::pair<const char*, const char*>> t = {
        {kStrColumnTitles, {"K\xFC" "rzel|Bezeichnung|Wert|on|Bereich", "Name|Description|Value|on|Range"}},
        {kStrTitle, {"Parametrierung von %s (%s - %d)", "Configure %s (%s - blocknumber: %d) "}},
        {kStrServerMissing, {"Server '%1' nicht verf\xFC" "gbar.", "Server '%1' not available."}},
        {kStrPasteSameType,
         {"Das Einf\xFC" "gen kann alle Funktionsparameter \xE4" "ndern.\r\nSollen die Parameter \xFC" "berschrieben werden?",
          "Including the data can change all parameter of the function.\r\nWould you like to overwrite the parameter?"}},
        {kStrPasteOtherType,
         {"Es werden Parameter des Typs '%s' in gleiche Parameter des Typs '%s' \xFC" "bernommen.\r\nDas Einf\xFC"
          "gen kann alle Parameter \xE4" "ndern.\r\nSollen die Parameter \xFC" "berschrieben werden?",
          "Parameter of type '%s' will be copied to same parameter of type '%s'.\r\nIncluding the data can change "
          "all parameter of the function.\r\nWould you like to overwrite the parameter?"}},
        {kStrDefaultQuestion,
         {"Alle Funktionsparameter werden auf Default-Werte zur\xFC" "ckgesetzt.\r\nSoll die \xC4" "nderung "
          "durchgef\xFC" "hrt werden?",
          "All parameter of the function will be reset to default.\r\nWould you like to continue?"}},
        {kStrGroupParameters, {"Parameter", "Parameter"}},
        {kStrGroupConfigurations, {"Konfigurationen", "Configurations"}},
        {kStrGroupTexts, {"Texte", "Texts"}},
        {kStrConfigWarning,
         {"Achtung! Die \xC4" "nderung von Konfigurationen im Onlinemode f\xFC" "hrt zum R\xFC" "cksetzen und "
          "Neuinitialisieren des Funktionsblocks. Dies kann zu sprungf\xF6" "rmigen \xC4" "nderungen der Ausg\xE4"
          "nge des Funktionsblocks f\xFC" "hren.\nDie Anlage muss sich dabei in einem sicheren Betriebszustand "
          "befinden.",
          "Attention! Changing of configurations while online mode resets and initializes the function block. "
          "This can lead to changes of the exits of the function block with a step.\nThe plant must be thereby "
          "in a safe operating condition."}},
        {kStrGroupSignals, {"Signale", "Signals"}},
        {kStrAutoManual, {"A/H", "A/H"}},
        {kStrOn, {"an", "on"}},
        {kStrOff, {"aus", "off"}},
        {kStrSetPoint, {"W int", "W int"}},
        {kStrSetPointText, {"Sollwert (Weff)", "Set point (Weff)"}},
        {kStrAutoManualText, {"Autohand", "Autohand"}},
        {kStrStatusOn, {"on text", "off text eng"}},
        {kStrStatusOff, {"off text", "off test eng"}},
        {kStrValuesNotTaken,
         {"Die Werte konnten nicht \xFC" "bernommen werden: der Server antwortet nicht mehr.",
          "The values could not be taken: the server no longer answers."}},
    };
    return t;
}

} // namespace

// Knows the German ids alone: 6 gives "" here, though resource_string(6) gives the English column
// titles. The result is never null, so it can go straight into formatting.
const char* dialog_string(int id, std::int32_t language) {
    const auto it = table().find(id);
    if (it == table().end()) return "";
    return language == 0 ? it->second.first : it->second.second;
}

const char* resource_string(int id) {
    const auto& t = table();
    if (const auto it = t.find(id); it != t.end()) return it->second.first;
    // Turns an English number into its German key: 6 to 8 become 2 to 4, and even numbers from 14
    // on go one down, so 16 becomes 15. Anything else becomes 0, which stands for no key; 5 or 47
    // therefore ends in null.
    const int german = id >= 6 && id <= 8 ? id - 4 : id >= 14 && id % 2 == 0 ? id - 1 : 0;
    if (const auto it = t.find(german); german != 0 && it != t.end()) return it->second.second;
    return nullptr;
}

void install_resource_strings() { SetResourceLookup(&resource_string); }

void give_grid_resources(platform::CParamGrid& grid) {
    grid.SetResources(
        [](int id) {
            // A std::string must not be built from null, so an unknown number becomes an empty
            // text.
            const char* t = resource_string(id);
            return std::string(t != nullptr ? t : "");
        },
        {});
}

std::string format_string(int id, std::int32_t language, const char* a, const char* b, int n) {
    // Every formatted string of the table takes at most two texts and a number, in that order.
    std::string out = platform::format_c(dialog_string(id, language), a, b, n);
    // Keeps at most 1024 bytes. With one byte per character in Windows-1252, the cut cannot split
    // a character. For kStrTitle in English, "PID", "F1" and 12 give "Configure PID (F1 -
    // blocknumber: 12) ", far below the limit.
    if (out.size() > 1024) out.resize(1024);
    return out;
}

} // namespace zm::paramdialog
