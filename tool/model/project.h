#pragma once
// Operations on the engineering tables: row and pool allocation, row deletion,
// connections, the one-step undo snapshot (project memory), the modified flag and
// clearing and starting an engineering.
#include <cstdint>
#include <memory>
#include <string>

#include "tool/model/tables.h"

namespace zm::model {

struct Model;

class Project {
public:
    explicit Project(Model& model);
    ~Project();

    int get_block_count() const;
    int get_row_block_type(int row) const;

    void clear_project();
    // New engineering (command 103), as far as the model goes: tables, device,
    // modified flag, file path; the sheet and windows follow through the hooks.
    void create_new_project();

    // Appends a row of the type index at block_count with its pool ranges behind the
    // previous row; the values are left as the pools hold them. The row, or -1 after
    // the refusal was shown (blocks full, or one box per pool that would overflow).
    int append_block_row(int type_index);
    // Appends a connection with its route; -1 after the "no space" box at the table's end.
    int append_connection(const connection_row& c, const route_row& route);
    void delete_connection(int index);
    // Deletes the row in current_block_row.
    void delete_current_block();
    void delete_block_row(int row);

    bool allocate_project_memory();
    void free_project_memory();
    bool project_memory_available() const { return snapshot_ != nullptr; }
    void save_undo_state();
    void undo_last_change();

    // -1 queries (0 while there are no blocks); anything else is stored and returned.
    int set_project_modified(int v);

    const std::string& file_path() const { return file_path_; }
    void set_file_path(const std::string& path);

private:
    // Any title-block field differs from what a new engineering starts with.
    bool title_block_edited() const;
    struct Snapshot;
    Model& m_;
    std::unique_ptr<Snapshot> snapshot_;
    int modified_ = 0;
    std::string file_path_ = "*.edg";
};

} // namespace zm::model
