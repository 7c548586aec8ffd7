#pragma once
// The device's schedule as the tool sees it: an 800 ms cycle of eight 100 ms slices,
// the sample-time codes that place blocks in them, and the load each slice carries.
// The load model is rebuilt from the block table whenever it is needed and never
// stored; its arrays are fixed so that the dialogs and the survey animation never
// allocate.
#include <array>
#include <cstdint>
#include <string>

namespace zm::model {

struct Model;
class BlockTypes;
struct EngineeringTables;

constexpr int kSliceCount = 8;
constexpr int kTimeGroups = 5;
// Block numbers the load model knows (the tool allows fewer).
constexpr int kLoadNumbers = 2000;
// The code that marks a block without a valid time group inside the load model.
constexpr int kUnassignedCode = 1;

// Code -> index under which the device knows it; the download and upload translate
// with it.
extern const std::array<int, 17> sample_code_table;
// Position of the code in sample_code_table, 0 for a code that is not there.
int find_sample_code_index(int code);
// The code at a table position, 0 outside the table.
int get_sample_code_key(int index);

// Phases of a time group: 0, 1, 2, 4, 8 for the groups 0 to 4.
int phase_count(int group);
bool is_valid_sample_code(int code);
// The fifteen valid codes in button order (11, 21, 22, 31 ... 48) and their names.
extern const std::array<int, 15> kGroupCodes;
extern const std::array<const char*, 15> kGroupNames;
// A code reduced to the phase of its group that runs in the same slice ("2" under
// slice 7 gives 27 and so 21); -1 for group 0 or a group above 4.
int reduce_sample_code(int code);
// The text that describes a chosen code in the timing dialog.
std::string sample_code_description(int language, int code);

struct load_entry {
    std::uint8_t code = 0;
    float run_time = 0.0f;
    std::array<char, 8> short_name{};
    std::array<char, 17> label{};
};

class TimeSlices {
public:
    // Rebuilds the model from the block table; key_row is the block the dialogs show
    // preselected, -1 for none.
    void assign_sample_codes(const EngineeringTables& t, const BlockTypes& types, int key_row);
    // The model's codes back into the rows; unassigned blocks are written as 0.
    void apply_sample_codes(EngineeringTables& t) const;
    // Group loads summed again from the codes in the model (after the dialog moved blocks).
    void recompute_group_loads();
    // The eight slice loads and their overload flags; the highest load.
    float compute_slice_loads();

    float group_load(int group, int phase) const { return group_load_[static_cast<std::size_t>(group)][static_cast<std::size_t>(phase - 1)]; }
    // The load the dialogs show for a group: the fixed blocks run in every slice, so
    // they are part of the 100 ms group.
    float shown_group_load(int group, int phase) const;
    float unassigned_load() const { return group_load(0, 1); }
    float fixed_load() const { return fixed_load_; }
    float slice_load(int slice_index) const { return slice_load_[static_cast<std::size_t>(slice_index)]; }
    bool overloaded(int slice_index) const { return overloaded_[static_cast<std::size_t>(slice_index)]; }
    float max_load() const { return max_load_; }

    const load_entry& entry(int number) const { return entries_[static_cast<std::size_t>(number)]; }
    void set_code(int number, int code);

    int selected_number() const { return selected_number_; }
    int selected_code() const { return selected_code_; }
    void select_number(int number) { selected_number_ = number; }

    // The sample-time dialog's code in and out.
    void set_sample_code(int code);
    int get_sample_code() const { return result_code_; }
    void set_result_code(int code) { result_code_ = code; }

private:
    std::array<load_entry, kLoadNumbers> entries_{};
    std::array<std::array<float, kSliceCount>, kTimeGroups> group_load_{};
    float fixed_load_ = 0.0f;
    std::array<float, kSliceCount> slice_load_{};
    std::array<bool, kSliceCount> overloaded_{};
    float max_load_ = 0.0f;
    int selected_code_ = -1;
    int selected_number_ = -1;
    int result_code_ = 11;
};

// The load check before a download: 0 go on, 1 stop and open the timing dialog (a block
// without time group, or the user accepted to fix an overload), 2 stop.
int check_download_load(Model& m, TimeSlices& slices);

} // namespace zm::model
