/*
 * Shows the parameter dialog, the bit editor and the message boxes as Qt windows over dialog
 * objects that hold the actual logic. Each run_ function opens its dialog object first, then
 * builds a window that reads captions and grid from it, and blocks in exec until the window ends.
 * The windows place their items in dialog units with a placeholder for the grid, let Create put
 * the grid's view there, and then move the items by id in lay_out. OK passes through the window's
 * accept, which has the dialog object take over the values before the loop ends.
 */
#include "paramdialog/dialog_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <map>

#include "paramdialog/clipboard_access.h"
#include "platform/os/cp1252.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "platform/ui/dialog_owner.h"
#include "platform/ui/host_window.h"
#include "platform/ui/one_line_edit.h"

namespace zm::paramdialog {

namespace {

QString q(std::string_view bytes) { return QString::fromStdString(platform::cp1252_to_utf8(bytes)); }

// Both dialogs' Cancel in the library's language: German for 0, English for any other.
QString cancel_caption(std::int32_t language) {
    return language != 0 ? QStringLiteral("Cancel") : QStringLiteral("Abbrechen");
}

// Dialog units of the templates in pixels (the template font's base units).
int dlu_x(const QWidget* w, int units) { return units * QFontMetrics(w->font()).averageCharWidth() / 4; }
// Multiplies before dividing so that no fraction is lost early: with a font 16 pixels high, 14
// units are 14 * 16 / 8 = 28 pixels.
int dlu_y(const QWidget* w, int units) { return units * QFontMetrics(w->font()).height() / 8; }

// An item of a dialog at its template's place, in dialog units, with its id.
void place(const QWidget* dialog, QWidget* w, int id, int x, int y, int cx, int cy) {
    set_item_id(w, id);
    w->setGeometry(dlu_x(dialog, x), dlu_y(dialog, y), dlu_x(dialog, cx), dlu_y(dialog, cy));
}

} // namespace

// Gives a grid its one view. With an id, the view replaces the item of that id in the parent; with
// id 0 it becomes a hidden child of the parent. The parent owns the view in both cases.
platform::GridView* Create(platform::CParamGrid& grid, int id, QWidget* parent) {
    static std::map<const platform::CParamGrid*, QPointer<platform::GridView>> made;
    // A grid has one view at a time, so an earlier one goes first, even if this call then returns
    // null. The QPointer turns null when Qt deletes a view along with its dialog, which prevents a
    // second delete.
    if (QPointer<platform::GridView>& earlier = made[&grid]; !earlier.isNull()) delete earlier.data();
    QWidget* placeholder = id != 0 ? dialog_item(parent, id) : nullptr;
    if (id != 0 && (placeholder == nullptr || placeholder == parent)) return nullptr;
    // The placeholder's own parent is used because the geometry copied below is relative to it.
    auto* view = new platform::GridView(grid, placeholder != nullptr ? placeholder->parentWidget() : parent);
    // A cell holds one line, as its edit shows it: a pasted line break is a blank before the
    // value goes anywhere (the dialog's caption shows a block's name from its cell).
    view->set_text_edit_setup([](QLineEdit* edit) { platform::keep_one_line(edit); });
    if (placeholder != nullptr) {
        set_item_id(view, id);
        view->setGeometry(placeholder->geometry());
        // isHidden rather than isVisible: in a dialog not shown yet, no child is visible, and the
        // view would stay hidden for good.
        view->setVisible(!placeholder->isHidden());
        delete placeholder;
    } else {
        set_item_id(view, kIdGridWindow);
        view->hide();
    }
    made[&grid] = view;
    return view;
}

std::optional<std::string> QtArchiveClipboard::text() { return CClipboardAccess().GetText(); }

bool QtArchiveClipboard::set_text(std::string_view text) { return CClipboardAccess().SetText(std::string(text)); }

platform::Answer BoxPrompt::ask(const platform::MessageBox& box) {
    using platform::Answer;
    using platform::Buttons;
    QMessageBox m(platform::dialog_owner());
    platform::end_with_owner(&m);
    m.setWindowTitle(q(box.caption));
    m.setText(q(box.text));
    m.setIcon(box.icon == platform::Icon::warning   ? QMessageBox::Warning
              : box.icon == platform::Icon::error    ? QMessageBox::Critical
              : box.icon == platform::Icon::question ? QMessageBox::Question
                                                     : QMessageBox::Information);
    switch (box.buttons) {
    case Buttons::ok: m.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::ok_cancel: m.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::yes_no: m.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::yes_no_cancel: m.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    }
    switch (m.exec()) {
    case QMessageBox::Ok: return Answer::ok;
    case QMessageBox::Yes: return Answer::yes;
    case QMessageBox::No: return Answer::no;
    // Any other result, such as a box ended without a button, counts as a refusal: no where the
    // box offers yes and no, otherwise cancel, even for a box with OK alone.
    default: return box.buttons == Buttons::yes_no ? Answer::no : Answer::cancel;
    }
}

// ---- the parameter dialog ----

ParameterDialogWindow::ParameterDialogWindow(CParameterDialog& dialog, platform::CParamGrid& grid,
                                             platform::GridProfile& profile, QWidget* parent)
    : QDialog(parent), dialog_(dialog), profile_(profile) {
    setWindowTitle(QStringLiteral("Parametrierung"));
    setSizeGripEnabled(true);
    const bool english = dialog.language() != 0;
    // The template's placeholder, which the grid takes over.
    place(this, new QWidget(this), kIdGrid, 7, 6, 128, 118);
    // Deletes the placeholder made above, so lay_out finds the view under kIdGrid.
    view_ = Create(grid, kIdGrid, this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(cancel_caption(dialog.language()), this);
    default_ = new QPushButton(QStringLiteral("Default"), this);
    config_ = new QCheckBox(english ? QStringLiteral("Config\nallowed") : QStringLiteral("Freigabe Konfiguration"), this);
    copy_ = new QPushButton(english ? QStringLiteral("Copy") : QStringLiteral("Kopieren"), this);
    paste_ = new QPushButton(english ? QStringLiteral("Paste") : q("Einf\xFCgen"), this);
    help_ = new QPushButton(english ? QStringLiteral("Help") : QStringLiteral("Hilfe"), this);
    // Nothing shows these four; their handlers work when clicked.
    config_->hide();
    copy_->hide();
    paste_->hide();
    help_->hide();
    config_->setChecked(dialog.configuration_release());
    config_->setEnabled(false);
    status_ = new QLabel(this);
    status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    // The template's places in dialog units; lay_out() follows the window's size from there.
    place(this, ok_, 1, 283, 6, 57, 14);
    place(this, cancel_, 2, 283, 24, 57, 14);
    place(this, default_, kIdDefault, 283, 50, 57, 14);
    place(this, config_, kIdConfig, 283, 72, 57, 16);
    place(this, copy_, kIdCopy, 283, 96, 57, 14);
    place(this, paste_, kIdPaste, 283, 114, 57, 14);
    place(this, help_, kIdHelp, 283, 140, 57, 14);
    place(this, status_, kIdStatus, 7, 195, 332, 20);
    // Smaller, the buttons would run into the status line and the grid would vanish.
    setMinimumSize(dlu_x(this, 200), dlu_y(this, 190));
    resize(dlu_x(this, 347), dlu_y(this, 222));

    // accept is virtual, so the click reaches this class's accept. Both it and reject end in done,
    // which is overridden here too.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(default_, &QPushButton::clicked, this, [this] { dialog_.OnDefault(); });
    connect(copy_, &QPushButton::clicked, this, [this] {
        dialog_.OnCopy();
        // Asked at once, so that Paste follows a copy without waiting for the timer.
        paste_->setEnabled(dialog_.CanPaste());
    });
    connect(paste_, &QPushButton::clicked, this, [this] { dialog_.OnPaste(); });
    connect(config_, &QCheckBox::clicked, this, &ParameterDialogWindow::config_clicked);
    dialog_.on_texts_changed = [this] { texts_changed(); };
    grid.set_parent_command([](int) {}); // help: no action
    // The dialog object was opened before this window existed, so texts it set then are fetched
    // here.
    texts_changed();
    lay_out();
    RestoreWindowPos(this, "ParameterDialog", profile_);
    paste_->setEnabled(dialog_.CanPaste());
    timer_ = new QTimer(this);
    // Asks again every half second, so the button also follows changes made outside this window.
    connect(timer_, &QTimer::timeout, this, [this] { paste_->setEnabled(dialog_.CanPaste()); });
    timer_->start(500);
}

// The callback holds this window's address and the dialog object outlives the window, so it must
// be taken back.
ParameterDialogWindow::~ParameterDialogWindow() { dialog_.on_texts_changed = nullptr; }

// Null for an unknown id, and also for kIdConfig, which is a check box and no push button.
QPushButton* ParameterDialogWindow::button(int id) const {
    switch (id) {
    case 1: return ok_;
    case 2: return cancel_;
    case kIdDefault: return default_;
    case kIdCopy: return copy_;
    case kIdPaste: return paste_;
    case kIdHelp: return help_;
    default: return nullptr;
    }
}

void ParameterDialogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    lay_out();
}

void ParameterDialogWindow::lay_out() {
    CCtrlLayout l;
    // Does nothing while there is no view to place.
    if (view_ == nullptr || !l.Attach(this)) return;
    const int m = l.GetItemLeft(kIdGrid);
    // Right edges are inclusive, hence the 1. With a character 8 pixels wide, the template's 347
    // units are 694 pixels and the margin is 14, so r is 679. A button 114 wide then starts at
    // 566, just its template place of 283 units.
    const int r = width() - 1 - m;
    for (const int id : {1, 2, int{kIdDefault}, int{kIdConfig}, int{kIdCopy}, int{kIdPaste}, int{kIdHelp}}) {
        l.SetItemHorz(id, kKeepSize, r);
    }
    l.SetItemHorz(kIdStatus, kKeepEdge, r);
    l.SetItemVert(kIdStatus, kKeepSize, height() - 1 - m);
    // The grid comes last because it fills what is left: its right edge follows from OK's left
    // edge and its bottom from the status line's top, both set just before.
    l.SetItemHorz(kIdGrid, kKeepEdge, l.GetItemLeft(1) - m);
    l.SetItemVert(kIdGrid, kKeepEdge, l.GetItemTop(kIdStatus) - m);
    status_->clear();
    config_->setEnabled(false);
}

void ParameterDialogWindow::texts_changed() {
    // An empty title keeps the caption shown so far, while an empty status does clear the line.
    if (!dialog_.title().empty()) setWindowTitle(q(dialog_.title()));
    status_->setText(q(dialog_.status()));
}

// The dialog object's answer decides how the box ends up, not the click. setChecked does not emit
// clicked, so this does not call itself.
void ParameterDialogWindow::config_clicked(bool checked) { config_->setChecked(dialog_.OnConfigEnable(checked)); }

void ParameterDialogWindow::accept() {
    // Ended already (its owner went, or the host's call ended it): nothing goes back.
    if (ended_) return;
    // Ends an edit still open in a cell before ok() deals with the values.
    view_->grid().EndEdit();
    // Values the server could not give back are no OK: the caller keeps its own.
    if (!dialog_.ok()) {
        // Ends through done with Rejected, so run_parameter_dialog returns 0 as for Cancel.
        QDialog::reject();
        return;
    }
    QDialog::accept();
}

void ParameterDialogWindow::done(int r) {
    // The first end holds: an OK that gave its values back is not turned into a Cancel by a
    // host's call that comes before the dialog's loop has returned, nor the other way round.
    if (ended_) return;
    ended_ = true;
    timer_->stop();
    // Saved before QDialog::done hides the window, under the same name the constructor restores
    // from.
    SaveWindowPos(this, "ParameterDialog", profile_);
    QDialog::done(r);
}

// Returns 1 for an OK whose values were taken, 0 for every other end. The window lives on this
// stack frame, so running turns null by itself once the call returns; until then the caller can
// end the dialog through it.
int run_parameter_dialog(CParameterDialog& dialog, platform::CParamGrid& grid, platform::GridProfile& profile,
                         QWidget* parent, QPointer<QDialog>* running) {
    dialog.open();
    ParameterDialogWindow window(dialog, grid, profile, parent);
    platform::end_with_owner(&window);
    if (running != nullptr) *running = &window;
    return window.exec() == QDialog::Accepted ? 1 : 0;
}

// ---- the bit editor ----

StatusDialogWindow::StatusDialogWindow(CStatusParamDialog& dialog, platform::CParamGrid& grid, QWidget* parent)
    : QDialog(parent), dialog_(dialog) {
    setWindowTitle(q(dialog.title.empty() ? std::string("Statusparametrierung") : dialog.title));
    place(this, new QWidget(this), kIdBitGrid, 10, 10, 208, 20);
    view_ = Create(grid, kIdBitGrid, this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(cancel_caption(dialog.language), this);
    auto* note = new QLabel(q(dialog.note), this);
    place(this, ok, 1, 271, 10, 40, 14);
    place(this, cancel, 2, 271, 30, 40, 14);
    place(this, note, kIdBitNote, 10, 35, 208, 18);
    // lay_out takes this height as the least it may set, and the size it arrives at is then fixed.
    resize(dlu_x(this, 318), dlu_y(this, 55));
    lay_out();
    setFixedSize(size());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void StatusDialogWindow::lay_out() {
    CCtrlLayout l;
    if (view_ == nullptr || !l.Attach(this)) return;
    // The digit columns are as wide as the grid made them, rather than a measured "C8".
    int digits = 0;
    for (int c = 0; c < view_->grid().cols(); ++c) {
        // Hidden columns take up no width in the view.
        if (!view_->grid().col_hidden(c)) digits += view_->columnWidth(c);
    }
    const int frame = 2 * view_->frameWidth();
    const int m = l.GetItemLeft(kIdBitGrid);
    // With a margin of 20, eight columns of 20 and a frame of 1 on each side, the right edge is 20
    // + 160 + 2 + 2 = 184. The note gets the same edge.
    l.SetItemHorz(kIdBitGrid, kKeepEdge, m + digits + frame + 2);
    l.SetItemHorz(kIdBitNote, kKeepEdge, m + digits + frame + 2);
    // Both rows show whole.
    const int top = l.GetItemTop(kIdBitGrid);
    l.SetItemVert(kIdBitGrid, kKeepEdge, top + view_->rowHeight(0) + view_->rowHeight(1) + frame + 2);
    l.SetItemVert(kIdBitNote, l.GetItemBottom(kIdBitGrid) + 1 + dlu_y(this, 5), kKeepSize);
    const int c = l.GetItemRight(kIdBitGrid);
    // Continuing with c = 184 and a button 80 wide: the window becomes 184 + 80 + 40 + 4 = 308
    // wide and the buttons start at 206.
    int right = c + l.GetItemWidth(1) + 2 * m + 4;
    int x = c + m + 2;
    // A long title widens the window and moves the buttons along.
    const int title = QFontMetrics(font()).horizontalAdvance(windowTitle()) + 30;
    // If the title needs 400 where 308 was planned, the buttons move by the same 92 pixels to 298,
    // which keeps their distance from the right edge.
    if (right < title) {
        x += title - right;
        right = title;
    }
    // The height only grows, when two full rows and the note need more than the template gave.
    resize(right, std::max(height(), l.GetItemBottom(kIdBitNote) + 1 + m));
    l.SetItemHorz(1, x, kKeepSize);
    l.SetItemHorz(2, x, kKeepSize);
}

void StatusDialogWindow::accept() {
    // Must come before the loop ends, since run_bit_editor reads dialog.value as soon as exec
    // returns.
    dialog_.ok();
    QDialog::accept();
}

// Edits one value bit by bit and returns the new one, or nothing when the window ends without OK,
// so that the caller can keep the old value.
std::optional<std::int32_t> run_bit_editor(const BitEditRequest& request, QWidget* parent) {
    // The order of these locals matters: they are destroyed in reverse, so the window and its view
    // go before the dialog object and the grid they refer to.
    platform::CParamGrid grid;
    CStatusParamDialog dialog(grid);
    dialog.title = request.title;
    dialog.labels = request.labels;
    dialog.tool_tip = request.tool_tip;
    dialog.value = request.value;
    dialog.digits = request.digits;
    dialog.decimal = request.decimal;
    dialog.language = request.language;
    // Opened after all the fields are set and before the window is built, whose layout measures
    // the grid's columns and rows.
    dialog.open();
    StatusDialogWindow window(dialog, grid, parent);
    platform::end_with_owner(&window);
    if (window.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.value;
}

} // namespace zm::paramdialog
