#pragma once
// The wait cursor a command shows while it works. Commands take it through WaitCursor,
// which puts the previous cursor back however the command ends.
#include <functional>
#include <vector>

namespace zm::platform {

class Cursors {
public:
    virtual ~Cursors() = default;
    virtual void show_wait() = 0;
    // Back to the cursor that the last show_wait replaced.
    virtual void restore() = 0;
};

// Shows the wait cursor for its lifetime; nothing without a cursor service.
class WaitCursor {
public:
    explicit WaitCursor(Cursors* cursors) : cursors_(cursors) {
        if (cursors_) {
            cursors_->show_wait();
        }
    }
    ~WaitCursor() {
        if (cursors_) {
            cursors_->restore();
        }
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    Cursors* cursors_;
};

// Records each change: true for the wait cursor, false for the restore; `changed` is told
// at the moment, so a test can look at what the command has done by then.
class RecordingCursors final : public Cursors {
public:
    void show_wait() override { change(true); }
    void restore() override { change(false); }
    std::vector<bool> changes;
    std::function<void(bool waiting)> changed;

private:
    void change(bool waiting) {
        changes.push_back(waiting);
        if (changed) {
            changed(waiting);
        }
    }
};

} // namespace zm::platform
