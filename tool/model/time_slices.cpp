/*
 * Turns the blocks' sample codes into the load of each slice of the cycle. A code's tens digit is
 * the time group and its units digit the phase, counted from 1. assign_sample_codes() comes first:
 * it fills one entry per block number and the group loads, which compute_slice_loads() spreads
 * over the slices. After set_code() the group loads must be summed again before the slices are
 * computed, and apply_sample_codes() finally carries the codes back to the rows.
 */
#include "tool/model/time_slices.h"

#include <algorithm>
#include <cstring>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

// The position is what the device exchange uses, so moving or inserting an entry changes the
// translation: code 31 is index 4.
const std::array<int, 17> sample_code_table = {0, 11, 21, 22, 31, 32, 33, 34, 41, 42, 43, 44, 45, 46, 47, 48, 0};

// Runs parallel to kGroupNames: index 4 is code 32 and "400ms/2,6", so both lists must change
// together.
const std::array<int, 15> kGroupCodes = {11, 21, 22, 31, 32, 33, 34, 41, 42, 43, 44, 45, 46, 47, 48};

// Fixed names, the same in every language.
const std::array<const char*, 15> kGroupNames = {
    "100ms/1,2,3,4,5,6,7,8", "200ms/1,3,5,7", "200ms/2,4,6,8", "400ms/1,5", "400ms/2,6",
    "400ms/3,7",             "400ms/4,8",     "800/1",         "800/2",     "800/3",
    "800/4",                 "800/5",         "800/6",         "800/7",     "800/8",
};

int find_sample_code_index(int code) {
    // Code 0 sits at both ends of the table; it answers 0 like any unknown code.
    for (std::size_t i = 1; i + 1 < sample_code_table.size(); ++i) {
        if (sample_code_table[i] == code) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

int get_sample_code_key(int index) {
    if (index < 0 || index >= static_cast<int>(sample_code_table.size())) {
        return 0;
    }
    return sample_code_table[static_cast<std::size_t>(index)];
}

int phase_count(int group) {
    static constexpr int kPhases[kTimeGroups] = {0, 1, 2, 4, 8};
    return group >= 0 && group < kTimeGroups ? kPhases[group] : 0;
}

bool is_valid_sample_code(int code) {
    if (code < 10) {
        return false;
    }
    const int p = code % 10;
    return p >= 1 && p <= phase_count(code / 10);
}

int reduce_sample_code(int code) {
    const int g = code / 10;
    const int p = code % 10;
    // phase_count() is 0 outside groups 1 to 4, so this check also keeps the remainder below from
    // dividing by zero. Code 38 gives (8 - 1) % 4 + 1 = 4, so 34.
    if (g < 1 || g > 4 || p < 1) {
        return -1;
    }
    return g * 10 + ((p - 1) % phase_count(g)) + 1;
}

std::string sample_code_description(int language, int code) {
    const int g = code / 10;
    const int p = code % 10;
    switch (g) {
    case 1:
        return std::string(platform::load_string(language, 111));
    case 2:
        return platform::format_c("%s %d,%d,%d,%d", std::string(platform::load_string(language, 112)).c_str(), p, p + 2,
                                  p + 4, p + 6);
    case 3:
        return platform::format_c("%s %d,%d", std::string(platform::load_string(language, 113)).c_str(), p, p + 4);
    case 4:
        return platform::format_c("%s %d ", std::string(platform::load_string(language, 114)).c_str(), p);
    default:
        return std::string(platform::load_string(language, 110));
    }
}

namespace {

template <std::size_t N>
void copy_text(std::array<char, N>& out, const std::string& s) {
    out.fill('\0');
    // The last byte stays zero: a short name keeps 7 characters, a label all 16 of a text value.
    std::memcpy(out.data(), s.data(), std::min(s.size(), N - 1));
}

std::string first_text(const EngineeringTables& t, int row) {
    // A type without texts owns no pool entry; its text offset is where the next row's texts
    // begin, so reading on would show another block's text.
    if (t.descriptor_of_row(row).n_text <= 0) {
        return {};
    }
    const auto& v = t.text(row, 0);
    std::string s(v.data(), strnlen(v.data(), std::min<std::size_t>(v.size(), 16)));
    // Trailing blanks go, but never the first character.
    while (s.size() > 1 && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

} // namespace

void TimeSlices::assign_sample_codes(const EngineeringTables& t, const BlockTypes& types, int key_row) {
    selected_code_ = -1;
    selected_number_ = -1;
    for (auto& e : entries_) {
        e.code = 0;
        e.run_time = 0.0f;
        e.short_name.fill('\0');
    }
    for (auto& g : group_load_) {
        g.fill(0.0f);
    }
    fixed_load_ = 0.0f;
    for (int r = 0; r < t.block_count; ++r) {
        const block_row& b = t.row(r);
        const int type = types.get_block_type_of_index(b.type_index);
        if (type < 0 || type >= kTypeSlots) {
            continue;
        }
        // A type with a resource id runs in every slice: its time goes into the fixed load, and it
        // gets no entry and no code.
        if (types.resource_id(type) != 0) {
            fixed_load_ += types.run_time(type);
            continue;
        }
        if (b.block_number < 0 || b.block_number >= kLoadNumbers) {
            continue;
        }
        load_entry& e = entries_[static_cast<std::size_t>(b.block_number)];
        if (r == key_row) {
            selected_number_ = b.block_number;
        }
        e.run_time = types.run_time(type);
        const std::string short_name = types.get_type_short_name(b.type_index);
        copy_text(e.short_name, short_name);
        const std::string label = first_text(t, r);
        copy_text(e.label, label == short_name ? std::string() : label);

        int g = b.sample_code / 10;
        int p = b.sample_code % 10;
        // Group 0 has no phases, so a row with code 0 lands here like an invalid one. Code 25 has
        // phase 5 of 2 and becomes 1, the unassigned mark; 33 stays and loads group 3, index 2. An
        // entry code of 0 thus means that no block was entered.
        if (g < 0 || g > 4 || p < 1 || p > phase_count(g)) {
            g = 0;
            p = 1;
        }
        group_load_[static_cast<std::size_t>(g)][static_cast<std::size_t>(p - 1)] += e.run_time;
        e.code = static_cast<std::uint8_t>(g * 10 + p);
        if (r == key_row && g > 0) {
            selected_code_ = e.code;
        }
    }
}

// Needs an assign_sample_codes() before it: in a fresh model the entry codes are 0, and the rows'
// codes would be wiped.
void TimeSlices::apply_sample_codes(EngineeringTables& t) const {
    for (int r = 0; r < t.block_count; ++r) {
        block_row& b = t.row(r);
        if (b.block_number < 0 || b.block_number >= kLoadNumbers) {
            continue;
        }
        const int code = entries_[static_cast<std::size_t>(b.block_number)].code;
        b.sample_code = code < 2 ? 0 : code;
    }
}

// The fixed load is left alone, since no entry code stands for it. Unassigned blocks, code 1, are
// summed into group 0, index 0.
void TimeSlices::recompute_group_loads() {
    for (auto& g : group_load_) {
        g.fill(0.0f);
    }
    for (const load_entry& e : entries_) {
        if (e.code == 0) {
            continue;
        }
        const int g = e.code / 10;
        const int p = e.code % 10;
        group_load_[static_cast<std::size_t>(g)][static_cast<std::size_t>(p - 1)] += e.run_time;
    }
}

float TimeSlices::compute_slice_loads() {
    max_load_ = 0.0f;
    for (std::size_t i = 0; i < kSliceCount; ++i) {
        // A group with fewer phases repeats within the cycle, hence the remainders. Index 5, the
        // sixth slice, takes phase 6 of group 4, phase 2 of group 3, phase 2 of group 2 and the
        // single phase of group 1. Group 0 is left out.
        const float load =
            group_load_[4][i] + group_load_[3][i % 4] + group_load_[2][i % 2] + group_load_[1][0] + fixed_load_;
        slice_load_[i] = load;
        overloaded_[i] = load > 100.0f;
        max_load_ = i == 0 ? load : std::max(max_load_, load);
    }
    return max_load_;
}

// Added only for display: inside group_load_ the fixed load would be counted twice by
// compute_slice_loads().
float TimeSlices::shown_group_load(int group, int phase) const {
    return group_load(group, phase) + (group == 1 ? fixed_load_ : 0.0f);
}

void TimeSlices::set_code(int number, int code) {
    if (number < 0 || number >= kLoadNumbers) {
        return;
    }
    // Changes the entry alone; group and slice loads keep their old values until they are computed
    // again.
    entries_[static_cast<std::size_t>(number)].code = static_cast<std::uint8_t>(code);
}

void TimeSlices::set_sample_code(int code) {
    const int g = (code / 10) % 5;
    const int m = 1 << g;
    result_code_ = g * 10 + (code % 10) % m;
    if (selected_number_ >= 0) {
        set_code(selected_number_, result_code_);
    }
}

int check_download_load(Model& m, TimeSlices& slices) {
    slices.assign_sample_codes(m.tables, m.types, -1);
    // Asked first because the slice loads leave out unassigned blocks. On this return the slice
    // loads are not yet computed for the rebuilt model.
    if (slices.unassigned_load() > 0.0f) {
        return 1;
    }
    if (slices.compute_slice_loads() <= 100.0f) {
        return 0;
    }
    const auto answer = m.prompt.ask({std::string(platform::load_string(m.language, 152)),
                                      std::string(platform::load_string(m.language, 219)),
                                      platform::Buttons::ok_cancel, platform::Icon::information});
    return answer == platform::Answer::ok ? 1 : 2;
}

} // namespace zm::model
