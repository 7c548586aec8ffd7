#pragma once
// The layout of the tool's own parameter dialog, built for the block type selected in
// the block server: a line per value (name, "=", field) filling columns of 26 rows from
// the top left around the block symbol, then the controller's slot fields, the block
// number, the sample-time code, the three buttons and a help line. The builder also
// keeps every value's long text for the help line.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace zm::model {

struct Model;

// Control ids of the parameter dialog.
namespace param_ids {
inline constexpr int kFirstFloat = 1000; // float value i: 1000 + i
inline constexpr int kFirstText = 1100;  // text i: 1100 + i; the slot's A/H and W follow the texts
inline constexpr int kFirstInt = 1120;   // int value i: 1120 + i
inline constexpr int kBlockNumber = 1168;
inline constexpr int kSampleCode = 1170;
inline constexpr int kHelpLine = 1244;
inline constexpr int kTest = 106;
inline constexpr int kSymbol = 1246; // the block symbol, painted in the symbol area
inline constexpr int kLabel = -1;
} // namespace param_ids

struct ParamTemplate {
    platform::DialogTemplate dialog;
    // Long texts: A the int values (parameters, then configuration), B the floats
    // likewise, C the texts.
    std::vector<std::string> help_a, help_b, help_c;
    // The area kept for the block symbol at the top left, in dialog units.
    int symbol_area_width = 0;
    int symbol_area_height = 0;
};

// The dialog of the selected type; none when it would outgrow its memory block.
std::optional<ParamTemplate> build_parameter_dialog_template(Model& m, int type_index, bool online);

} // namespace zm::model
