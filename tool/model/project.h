#pragma once
// Operations on the engineering tables: row and pool allocation, row deletion,
// connections, the one-step undo snapshot (project memory), the modified flag and
// clearing and starting an engineering.
#include <cstdint>
#include <functional>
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
    // The undo state as it is now, with no change behind it: the baseline after an
    // engineering was read or converted. Changes go through begin_edit.
    void save_undo_state();
    // Brings the undo state back; true when that changed the engineering.
    bool undo_last_change();

    // One change to the engineering, undone as one step. begin_edit saves the undo
    // state; commit marks the engineering modified and then calls on_commit (the
    // repaint); keep leaves the change in place without marking it, for a step that is
    // marked when its caller is done; an edit ended with neither restores the saved
    // state, so a refused change leaves everything as it was. The restore happens only
    // while the undo state is still this edit's own: a later edit's snapshot is not
    // rolled back by an earlier one.
    class Edit {
    public:
        Edit(Edit&& other) noexcept;
        Edit& operator=(Edit&&) = delete;
        ~Edit();
        void commit();
        void keep() { open_ = false; }

    private:
        friend class Project;
        Edit(Project& project, std::uint64_t generation, std::function<void()> on_commit);
        Project* project_;
        std::uint64_t generation_;
        std::function<void()> on_commit_;
        bool open_ = true;
    };
    [[nodiscard]] Edit begin_edit(std::function<void()> on_commit = {});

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
    // Counts the saves of the undo state, so that an edit knows whether the state is
    // still its own.
    std::uint64_t undo_generation_ = 0;
    int modified_ = 0;
    std::string file_path_ = "*.edg";
};

} // namespace zm::model
