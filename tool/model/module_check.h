#pragma once
// The power check of the option modules on the F and X lines: blocks 67 to 70 stand
// for the four option slots, their block types for the plugged modules.
namespace zm::model {

struct Model;

constexpr int kCheckModulesAlways = -2;
constexpr int kCheckModulesNever = -1;

// After the block in `row` was inserted, edited, loaded or pasted: asks the block
// server whether the slot modules fit and warns when they draw too much power.
// Nothing is undone. Returns the server's answer, or 0 when it was not asked.
int check_module_combination(Model& m, int row);

} // namespace zm::model
