#include "tool/model/table_services.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "tool/model/model.h"

namespace zm::model {

namespace {

bool is_pin_type(int type) { return type == kTypeXPin || type == kTypeDPin; }
bool is_var_type(int type) { return type == kTypeYVar || type == kTypeZVar; }

} // namespace

int TableServices::find_row_of_block_type(int type) const {
    for (int r = 0; r < m_.tables.block_count; ++r) {
        if (get_row_kind(r) == type) {
            return r + 1;
        }
    }
    return 0;
}

int TableServices::find_row_by_number(int number) const {
    for (int r = 0; r < m_.tables.block_count; ++r) {
        if (m_.tables.row(r).block_number == number) {
            return r + 1;
        }
    }
    return 0;
}

int TableServices::get_row_kind(int row) const { return m_.types.get_block_type_of_index(m_.tables.row(row).type_index); }

int TableServices::find_row_of_block_number(int number) const {
    const int row = find_row_by_number(number);
    return row > 0 ? get_row_kind(row - 1) : 0;
}

int TableServices::get_row_param(int row) const {
    return m_.tables.descriptor_of_row(row).n_int > 0 ? m_.tables.int_value(row, 0) : 0;
}

std::string TableServices::get_row_name_text(int row_1) const {
    const auto& t = m_.tables;
    if (row_1 < 1 || row_1 > t.block_count || t.descriptor_of_row(row_1 - 1).n_text < 1) {
        return {};
    }
    const auto& text = t.text(row_1 - 1, 0);
    std::size_t n = strnlen(text.data(), text.size());
    while (n > 0 && text[n - 1] == ' ') {
        --n;
    }
    return std::string(text.data(), n);
}

int TableServices::find_chain_source(int connection, int& pin_out) const {
    const auto& t = m_.tables;
    if (connection < 0 || connection >= t.connection_count) {
        return -1;
    }
    int c = connection;
    for (int step = 0; step < 101; ++step) {
        const connection_row& con = t.connection(c);
        const int src = con.source_row;
        if (!is_pin_type(get_row_kind(src))) {
            pin_out = con.source_pin;
            return src;
        }
        const int ref = get_row_param(src);
        if (ref <= 0 || ref > t.block_count) {
            pin_out = con.source_pin;
            return src;
        }
        int feeding = -1;
        for (int k = 0; k < t.connection_count; ++k) {
            if (t.connection(k).dest_row == ref - 1) {
                feeding = k;
                break;
            }
        }
        if (feeding < 0 || feeding == connection) {
            return -1;
        }
        c = feeding;
    }
    return -1;
}

std::vector<int> TableServices::follow_chain_to_net(int connection, int max) const {
    const auto& t = m_.tables;
    std::vector<int> rows;
    if (connection < 0 || connection >= t.connection_count) {
        return rows;
    }
    const int var = t.connection(connection).dest_row;
    if (!is_var_type(get_row_kind(var))) {
        return rows;
    }
    for (int r = 0; r < t.block_count && static_cast<int>(rows.size()) < max; ++r) {
        if (is_pin_type(get_row_kind(r)) && get_row_param(r) == var + 1) {
            rows.push_back(r);
        }
    }
    return rows;
}

int TableServices::is_net_name_in_use(const std::string& name, int type, int except_row) const {
    if (name == "NC") {
        return 1;
    }
    for (int r = 0; r < m_.tables.block_count; ++r) {
        if (r != except_row && get_row_kind(r) == type && get_row_name_text(r + 1) == name) {
            return 1;
        }
    }
    return 0;
}

bool TableServices::is_number_in_ranges(int type, int number) {
    m_.types.save_selected_block_type();
    m_.types.select_block_type(type);
    const bool in = m_.types.is_number_allowed(number);
    m_.types.restore_selected_block_type();
    return in;
}

std::pair<int, int> TableServices::first_free_number(int type, int number, int n) {
    const auto& t = m_.tables;
    auto used = [&](int candidate, int rows) {
        for (int r = 0; r < std::min(rows, t.block_count); ++r) {
            if (t.row(r).block_number == candidate) {
                return true;
            }
        }
        return false;
    };
    if (!used(number, n)) {
        return {number, number};
    }
    m_.types.save_selected_block_type();
    m_.types.select_block_type(type);
    const std::int16_t* ranges = nullptr;
    std::pair<int, int> result{-1, 0};
    if (m_.types.get_type_block_info(&ranges) == 0 && ranges != nullptr) {
        for (int i = 0; i < 64 && ranges[2 * i] != 0; ++i) {
            result.second = ranges[2 * i + 1];
            for (int k = ranges[2 * i]; k <= ranges[2 * i + 1]; ++k) {
                if (!used(k, t.block_count)) {
                    m_.types.restore_selected_block_type();
                    return {k, k};
                }
            }
        }
    }
    m_.types.restore_selected_block_type();
    return result;
}

void TableServices::delete_marked_blocks(std::vector<int> rows) {
    m_.project.save_undo_state();
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) {
        m_.project.delete_block_row(r);
    }
    m_.project.set_project_modified(1);
}

void TableServices::delete_marked_connection(int connection) {
    m_.project.save_undo_state();
    m_.project.delete_connection(connection);
    m_.project.set_project_modified(1);
}

void TableServices::remove_display_blocks() {
    m_.project.save_undo_state();
    for (int r = m_.tables.block_count - 1; r >= 0; --r) {
        const int type = get_row_kind(r);
        if (type == kTypeXDisp || type == kTypeDDisp) {
            m_.project.delete_block_row(r);
        }
    }
}

int get_grid_position(int kind, int index, int& number, int& code) {
    static constexpr int kBase[4][2] = {{35, 71}, {30, 71}, {25, 41}, {20, 41}};
    if (kind < 1 || kind > 4 || index < 0) {
        return -1;
    }
    const int column = index % 27;
    number = kBase[kind - 1][0] + index / 27;
    // Columns run 0 to 8, 10 to 18 and 20 to 28.
    code = kBase[kind - 1][1] + column + column / 9;
    return 0;
}

} // namespace zm::model
