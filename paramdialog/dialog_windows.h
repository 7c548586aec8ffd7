#pragma once
// The library's windows on Qt: the parameter dialog (grid, buttons, status line) and the
// bit editor, the clipboard the archive goes through, and message boxes.
#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

#include "paramdialog/archive.h"
#include "paramdialog/param_dialog.h"
#include "paramdialog/status_dialog.h"
#include "paramdialog/window_helpers.h"
#include "platform/grid/grid_profile.h"
#include "platform/grid/grid_view.h"
#include "platform/ui/prompt.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace zm::paramdialog {

// Control ids of the parameter dialog's buttons.
enum ControlId {
    kIdDefault = 2016,
    kIdCopy = 2017,
    kIdPaste = 2018,
    kIdConfig = 2019,
    kIdHelp = 2015,
    kIdStatus = 2014,
    kIdGrid = 2003,
    kIdBitNote = 2009,
    kIdBitGrid = 2010,
};

// The system clipboard as plain text (Windows-1252 inside).
class QtArchiveClipboard final : public ArchiveClipboard {
public:
    std::optional<std::string> text() override;
    bool set_text(std::string_view text) override;
};

class BoxPrompt final : public platform::Prompt {
public:
    platform::Answer ask(const platform::MessageBox& box) override;
};

class ParameterDialogWindow final : public QDialog {
public:
    // The dialog is opened (its grid filled) before the window shows it.
    ParameterDialogWindow(CParameterDialog& dialog, platform::CParamGrid& grid, platform::GridProfile& profile,
                          QWidget* parent);
    ~ParameterDialogWindow() override;
    platform::GridView* grid_view() const { return view_; }
    QPushButton* button(int id) const;
    QLabel* status_line() const { return status_; }

    void accept() override;
    void done(int r) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Buttons down the right edge, the status line along the bottom, the grid in between.
    void lay_out();
    void texts_changed();
    void config_clicked(bool checked);

    CParameterDialog& dialog_;
    platform::GridProfile& profile_;
    platform::GridView* view_;
    QPushButton *ok_, *cancel_, *default_, *copy_, *paste_, *help_;
    QCheckBox* config_;
    QLabel* status_;
    QTimer* timer_;
    bool ended_ = false;
};

class StatusDialogWindow final : public QDialog {
public:
    StatusDialogWindow(CStatusParamDialog& dialog, platform::CParamGrid& grid, QWidget* parent);
    platform::GridView* grid_view() const { return view_; }
    void accept() override;

private:
    // The grid as wide as its digits, the buttons beside it, the window around them.
    void lay_out();

    CStatusParamDialog& dialog_;
    platform::GridView* view_;
};

// The grid's window: over the dialog's placeholder item `id`, which it replaces (place and
// id), or, with id 0, a hidden child of the parent with id 0xE900 (a hidden window of its
// own without a parent). A window made earlier for the same grid is let go first.
inline constexpr int kIdGridWindow = 0xE900;
platform::GridView* Create(platform::CParamGrid& grid, int id, QWidget* parent);

// Runs the bit editor modally; the edited value after OK.
std::optional<std::int32_t> run_bit_editor(const BitEditRequest& request, QWidget* parent);

// Runs the parameter dialog modally over the server: 1 OK, 0 Cancel. `running`, when given,
// holds the window while it runs. The parent's end ends it as Cancel.
int run_parameter_dialog(CParameterDialog& dialog, platform::CParamGrid& grid, platform::GridProfile& profile,
                         QWidget* parent, QPointer<QDialog>* running = nullptr);

} // namespace zm::paramdialog
