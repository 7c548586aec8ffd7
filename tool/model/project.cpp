#include "tool/model/project.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"

namespace zm::model {

// The project memory. The sheet id travels with the row in the snapshot: undo must not
// move blocks between sheets.
namespace {

// The first block rows with their values and the first connections with their routes,
// each row's values by the counts of its type in the descriptors of `types`.
void copy_rows(const EngineeringTables& from, EngineeringTables& to, int blocks, int connections,
               const EngineeringTables& types) {
    for (int r = 0; r < blocks; ++r) {
        const block_row& b = from.row(r);
        to.row(r) = b;
        const type_descriptor& d = types.type_descriptor_table[static_cast<std::size_t>(b.type_index)];
        std::copy_n(from.int_value_pool.begin() + b.int_offset, d.n_int, to.int_value_pool.begin() + b.int_offset);
        std::copy_n(from.float_value_pool.begin() + b.float_offset, d.n_float,
                    to.float_value_pool.begin() + b.float_offset);
        std::copy_n(from.text_value_pool.begin() + b.text_offset, d.n_text,
                    to.text_value_pool.begin() + b.text_offset);
    }
    std::copy_n(from.connection_table.begin(), connections, to.connection_table.begin());
    std::copy_n(from.route_table.begin(), connections, to.route_table.begin());
}

// Whether the first block rows with their values and the first connections with their
// routes are alike in both tables, as copy_rows copies them.
bool same_rows(const EngineeringTables& a, const EngineeringTables& b, int blocks, int connections,
               const EngineeringTables& types) {
    for (int r = 0; r < blocks; ++r) {
        const block_row& row = a.row(r);
        if (!(row == b.row(r))) return false;
        const type_descriptor& d = types.type_descriptor_table[static_cast<std::size_t>(row.type_index)];
        if (!std::equal(a.int_value_pool.begin() + row.int_offset, a.int_value_pool.begin() + row.int_offset + d.n_int,
                        b.int_value_pool.begin() + row.int_offset) ||
            !std::equal(a.float_value_pool.begin() + row.float_offset,
                        a.float_value_pool.begin() + row.float_offset + d.n_float,
                        b.float_value_pool.begin() + row.float_offset) ||
            !std::equal(a.text_value_pool.begin() + row.text_offset,
                        a.text_value_pool.begin() + row.text_offset + d.n_text,
                        b.text_value_pool.begin() + row.text_offset)) {
            return false;
        }
    }
    return std::equal(a.connection_table.begin(), a.connection_table.begin() + connections,
                      b.connection_table.begin()) &&
           std::equal(a.route_table.begin(), a.route_table.begin() + connections, b.route_table.begin());
}

} // namespace

struct Project::Snapshot {
    // Rows and pools as the tables hold them, taken as zero pages: only what a save of
    // the undo state copies is ever touched.
    TablesPtr tables = make_tables();
    std::int32_t block_count = 0;
    std::int32_t connection_count = 0;
    // Free texts and value slots change with the same edits (a text placed, a controller
    // inserted): undo brings them back together with the tables.
    TextObjects free_texts;
    ValueSlots value_slots;
};

Project::Project(Model& model) : m_(model) {}
Project::~Project() = default;

int Project::get_block_count() const { return m_.tables.block_count; }

int Project::get_row_block_type(int row) const {
    return m_.types.get_block_type_of_index(m_.tables.row(row).type_index);
}

void Project::clear_project() {
    m_.hooks.project.project_cleared();
    m_.tables.block_count = 0;
    m_.tables.connection_count = 0;
}

void Project::create_new_project() {
    clear_project();
    m_.records.reset(m_.language);
    m_.device.set_default_device(m_.versions.get_device_line());
    modified_ = 0;
    set_file_path("*.edg");
    m_.hooks.window.send_command(editor::cmd::kRepaint);
}

// The whole path is kept: Linux paths may be longer than a fixed buffer would hold.
void Project::set_file_path(const std::string& path) { file_path_ = path; }

int Project::append_block_row(int type_index) {
    auto& t = m_.tables;
    const auto warn = [&](int text) {
        m_.prompt.ask(platform::string_box(m_.language, 124, text, platform::Buttons::ok, platform::Icon::warning));
    };
    if (t.block_count > kInsertBlockLimit) {
        warn(44);
        return -1;
    }
    if (type_index < 0 || type_index >= kTypeSlots) {
        return -1;
    }
    const type_descriptor& d = t.type_descriptor_table[static_cast<std::size_t>(type_index)];
    block_row next = t.next_pool_offsets(t.block_count);
    bool refused = false;
    if (next.int_offset + d.n_int > kIntPoolSize) {
        warn(45);
        refused = true;
    }
    if (next.float_offset + d.n_float > kFloatPoolSize) {
        warn(46);
        refused = true;
    }
    if (next.text_offset + d.n_text > kTextPoolSize) {
        warn(47);
        refused = true;
    }
    if (refused) {
        return -1;
    }
    next.type_index = type_index;
    const int row = t.block_count;
    // The slot keeps the sheet id it had; the caller sets it.
    next.sheet_id = t.row(row).sheet_id;
    t.row(row) = next;
    ++t.block_count;
    return row;
}

int Project::append_connection(const connection_row& c, const route_row& route) {
    auto& t = m_.tables;
    if (t.connection_count >= kMaxConnections) {
        m_.prompt.ask(platform::string_box(m_.language, 124, 123, platform::Buttons::ok, platform::Icon::warning));
        return -1;
    }
    const int index = t.connection_count++;
    t.connection(index) = c;
    t.route_table[static_cast<std::size_t>(index)] = route;
    return index;
}

void Project::delete_connection(int index) {
    auto& t = m_.tables;
    if (index < 0 || index >= t.connection_count) {
        return;
    }
    std::copy(t.connection_table.begin() + index + 1, t.connection_table.begin() + t.connection_count,
              t.connection_table.begin() + index);
    std::copy(t.route_table.begin() + index + 1, t.route_table.begin() + t.connection_count,
              t.route_table.begin() + index);
    --t.connection_count;
}

void Project::delete_current_block() { delete_block_row(m_.tables.current_block_row); }

namespace {

template <class T, std::size_t N> void close_gap(std::array<T, N>& pool, int start, int n, const T& empty) {
    if (n <= 0 || start < 0 || start >= static_cast<int>(N)) {
        return;
    }
    n = std::min(n, static_cast<int>(N) - start);
    std::copy(pool.begin() + start + n, pool.end(), pool.begin() + start);
    std::fill(pool.end() - n, pool.end(), empty);
}

} // namespace

void Project::delete_block_row(int row) {
    auto& t = m_.tables;
    if (row < 0 || row >= t.block_count) {
        return;
    }
    t.current_block_row = row;
    const block_row gone = t.row(row);
    const type_descriptor d = t.descriptor_of_row(row);

    // 1. Connections at the row go; the others follow the rows that move up.
    int kept = 0;
    for (int c = 0; c < t.connection_count; ++c) {
        connection_row con = t.connection(c);
        if (con.source_row == row || con.dest_row == row) {
            continue;
        }
        if (con.source_row > row) {
            --con.source_row;
        }
        if (con.dest_row > row) {
            --con.dest_row;
        }
        t.connection(kept) = con;
        t.route_table[static_cast<std::size_t>(kept)] = t.route_table[static_cast<std::size_t>(c)];
        ++kept;
    }
    t.connection_count = kept;

    // 2. Pin blocks keep pointing at the same variable block (row + 1, 0 for none).
    for (int r = 0; r < t.block_count; ++r) {
        const int type = get_row_block_type(r);
        if (r == row || type < kTypeXPin || type >= kEndFixedType || t.descriptor_of_row(r).n_int < 1) {
            continue;
        }
        std::int32_t& ref = t.int_value(r, 0);
        if (ref == row + 1) {
            ref = 0;
        } else if (ref > row + 1) {
            --ref;
        }
    }

    // 3. Close the gaps in the pools.
    close_gap(t.int_value_pool, gone.int_offset, d.n_int, 0);
    close_gap(t.float_value_pool, gone.float_offset, d.n_float, 0.0f);
    if (d.n_text > 0 && gone.text_offset >= 0 && gone.text_offset < kTextPoolSize) {
        const int n = std::min(d.n_text, kTextPoolSize - gone.text_offset);
        std::copy(t.text_value_pool.begin() + gone.text_offset + n, t.text_value_pool.end(),
                  t.text_value_pool.begin() + gone.text_offset);
        for (auto it = t.text_value_pool.end() - n; it != t.text_value_pool.end(); ++it) {
            (*it)[0] = 0;
        }
    }

    // 4. The following rows move up, sheet id included.
    for (int r = row + 1; r < t.block_count; ++r) {
        block_row moved = t.row(r);
        moved.int_offset -= d.n_int;
        moved.float_offset -= d.n_float;
        moved.text_offset -= d.n_text;
        t.row(r - 1) = moved;
    }
    --t.block_count;

    // 5. The controllers' value slots are numbered again with their values, the VUSER
    // blocks counted again, and references to the deleted number go; the geometry rows
    // follow in the sheet.
    auto& slots = m_.records.value_slots;
    slots.backup_value_slots();
    slots.assign_value_slots(t, m_.types);
    slots.count_vuser_blocks(t, m_.types);
    m_.services.clear_block_references(gone.block_number);
    m_.hooks.project.block_row_deleted(row, gone.block_number);
}

bool Project::allocate_project_memory() {
    if (!snapshot_) {
        try {
            snapshot_ = std::make_unique<Snapshot>();
        } catch (const std::bad_alloc&) {
            snapshot_.reset(); // without undo
        }
    }
    return snapshot_ != nullptr;
}

void Project::free_project_memory() { snapshot_.reset(); }

void Project::save_undo_state() {
    ++undo_generation_;
    if (!snapshot_) {
        return;
    }
    const auto& t = m_.tables;
    auto& s = *snapshot_;
    s.block_count = t.block_count;
    s.connection_count = t.connection_count;
    copy_rows(t, *s.tables, t.block_count, t.connection_count, t);
    s.free_texts = m_.records.texts;
    s.value_slots = m_.records.value_slots;
    m_.hooks.project.save_undo_extras(t.block_count);
}

bool Project::undo_last_change() {
    if (!snapshot_) {
        return false;
    }
    auto& t = m_.tables;
    const auto& s = *snapshot_;
    // Nothing to undo (nothing changed since the snapshot, or the same undo again): the
    // restore below changes nothing, and the engineering is no more changed than it was.
    const bool changed = t.block_count != s.block_count || t.connection_count != s.connection_count ||
                         !same_rows(*s.tables, t, s.block_count, s.connection_count, t) ||
                         !(m_.records.texts == s.free_texts) || !(m_.records.value_slots == s.value_slots);
    t.block_count = s.block_count;
    t.connection_count = s.connection_count;
    copy_rows(*s.tables, t, s.block_count, s.connection_count, t);
    m_.records.texts = s.free_texts;
    m_.records.value_slots = s.value_slots;
    m_.hooks.project.restore_undo_extras(t.block_count);
    return changed;
}

Project::Edit::Edit(Project& project, std::uint64_t generation, std::function<void()> on_commit)
    : project_(&project), generation_(generation), on_commit_(std::move(on_commit)) {}

Project::Edit::Edit(Edit&& other) noexcept
    : project_(other.project_), generation_(other.generation_), on_commit_(std::move(other.on_commit_)),
      open_(other.open_) {
    other.open_ = false;
}

Project::Edit::~Edit() {
    if (open_ && project_->undo_generation_ == generation_) {
        project_->undo_last_change();
    }
}

void Project::Edit::commit() {
    open_ = false;
    project_->set_project_modified(1);
    if (on_commit_) {
        on_commit_();
    }
}

Project::Edit Project::begin_edit(std::function<void()> on_commit) {
    save_undo_state();
    return Edit(*this, undo_generation_, std::move(on_commit));
}

bool Project::title_block_edited() const {
    TitleBlock fresh;
    fresh.init_title_block_texts(m_.language);
    for (int i = 0; i < kTitleFields; ++i) {
        if (fresh.field(i) != m_.records.title_block.field(i)) {
            return true;
        }
    }
    return false;
}

int Project::set_project_modified(int v) {
    if (v == -1) {
        // An engineering without blocks still holds work when texts or title-block
        // fields were written: closing must not drop them unasked.
        return m_.tables.block_count > 0 || m_.records.texts.text_count() > 0 || title_block_edited() ? modified_ : 0;
    }
    modified_ = v;
    if (v != 0) {
        m_.hooks.project.project_changed_now();
        if (m_.hooks.online.online_debug_running()) {
            m_.hooks.window.send_command(538);
        }
    }
    return v;
}

} // namespace zm::model
