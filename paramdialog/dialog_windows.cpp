#include "paramdialog/dialog_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/os/cp1252.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::paramdialog {

namespace {

QString q(std::string_view bytes) { return QString::fromStdString(platform::cp1252_to_utf8(bytes)); }

// Dialog units of the templates in pixels (the template font's base units).
int dlu_x(const QWidget* w, int units) { return units * QFontMetrics(w->font()).averageCharWidth() / 4; }
int dlu_y(const QWidget* w, int units) { return units * QFontMetrics(w->font()).height() / 8; }

} // namespace

std::optional<std::string> QtArchiveClipboard::text() {
    QClipboard* c = QGuiApplication::clipboard();
    if (c == nullptr) return std::nullopt;
    return platform::utf8_to_cp1252(c->text().toStdString());
}

bool QtArchiveClipboard::set_text(std::string_view text) {
    QClipboard* c = QGuiApplication::clipboard();
    if (c == nullptr) return false;
    c->setText(q(text));
    return true;
}

platform::Answer BoxPrompt::ask(const platform::MessageBox& box) {
    using platform::Answer;
    using platform::Buttons;
    QMessageBox m(QApplication::activeWindow());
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
    default: return box.buttons == Buttons::yes_no ? Answer::no : Answer::cancel;
    }
}

bool SaveWindowPos(const QWidget* window, const char* name, platform::GridProfile& profile) {
    if (window == nullptr) return false;
    const QRect r = window->geometry();
    profile.write("WindowSettings", std::string("WindowPos.") + name,
                  platform::format_c("%d,%d,%d,%d", r.left(), r.top(), r.width(), r.height()));
    return true;
}

bool RestoreWindowPos(QWidget* window, const char* name, const platform::GridProfile& profile) {
    if (window == nullptr) return false;
    const auto text = profile.read("WindowSettings", std::string("WindowPos.") + name);
    int l = 0, t = 0, w = 0, h = 0;
    if (!text || platform::scan_c(text->c_str(), "%d,%d,%d,%d", &l, &t, &w, &h) != 4) return false;
    window->setGeometry(l, t, w, h);
    return true;
}

// ---- the parameter dialog ----

ParameterDialogWindow::ParameterDialogWindow(CParameterDialog& dialog, platform::CParamGrid& grid,
                                             platform::GridProfile& profile, QWidget* parent)
    : QDialog(parent), dialog_(dialog), profile_(profile) {
    setWindowTitle(QStringLiteral("Parametrierung"));
    setSizeGripEnabled(true);
    const bool english = dialog.language() != 0;
    view_ = new platform::GridView(grid, this);
    view_->setMinimumSize(dlu_x(this, 128), dlu_y(this, 118));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(english ? QStringLiteral("Cancel") : QStringLiteral("Abbrechen"), this);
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
    status_->setMinimumHeight(dlu_y(this, 20));

    auto* buttons = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{ok_, cancel_, default_, config_, copy_, paste_, help_}) {
        w->setMinimumWidth(dlu_x(this, 57));
        buttons->addWidget(w);
    }
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(view_, 1);
    top->addLayout(buttons);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addWidget(status_);
    resize(dlu_x(this, 347), dlu_y(this, 222));

    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(default_, &QPushButton::clicked, this, [this] { dialog_.OnDefault(); });
    connect(copy_, &QPushButton::clicked, this, [this] {
        dialog_.OnCopy();
        paste_->setEnabled(dialog_.CanPaste());
    });
    connect(paste_, &QPushButton::clicked, this, [this] { dialog_.OnPaste(); });
    connect(config_, &QCheckBox::clicked, this, &ParameterDialogWindow::config_clicked);
    dialog_.on_texts_changed = [this] { texts_changed(); };
    grid.set_parent_command([](int) {}); // help: no action
    texts_changed();
    RestoreWindowPos(this, "ParameterDialog", profile_);
    paste_->setEnabled(dialog_.CanPaste());
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { paste_->setEnabled(dialog_.CanPaste()); });
    timer_->start(500);
}

ParameterDialogWindow::~ParameterDialogWindow() { dialog_.on_texts_changed = nullptr; }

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

void ParameterDialogWindow::texts_changed() {
    if (!dialog_.title().empty()) setWindowTitle(q(dialog_.title()));
    status_->setText(q(dialog_.status()));
}

void ParameterDialogWindow::config_clicked(bool checked) { config_->setChecked(dialog_.OnConfigEnable(checked)); }

void ParameterDialogWindow::accept() {
    view_->grid().EndEdit();
    dialog_.ok();
    QDialog::accept();
}

void ParameterDialogWindow::done(int r) {
    timer_->stop();
    SaveWindowPos(this, "ParameterDialog", profile_);
    QDialog::done(r);
}

int run_parameter_dialog(CParameterDialog& dialog, platform::CParamGrid& grid, platform::GridProfile& profile,
                         QWidget* parent) {
    dialog.open();
    ParameterDialogWindow window(dialog, grid, profile, parent);
    return window.exec() == QDialog::Accepted ? 1 : 0;
}

// ---- the bit editor ----

StatusDialogWindow::StatusDialogWindow(CStatusParamDialog& dialog, platform::CParamGrid& grid, QWidget* parent)
    : QDialog(parent), dialog_(dialog) {
    setWindowTitle(q(dialog.title.empty() ? std::string("Statusparametrierung") : dialog.title));
    view_ = new platform::GridView(grid, this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* note = new QLabel(q(dialog.note), this);
    // The grid is as wide as its digit columns; a long title widens the window.
    int width = 2;
    for (int c = 0; c < grid.cols(); ++c) {
        if (!grid.col_hidden(c)) width += view_->columnWidth(c);
    }
    view_->setFixedSize(width + 2 * view_->frameWidth(),
                        view_->rowHeight(0) + view_->rowHeight(1) + 2 * view_->frameWidth() + 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addWidget(view_);
    left->addWidget(note);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(buttons);
    setMinimumWidth(QFontMetrics(font()).horizontalAdvance(windowTitle()) + 30);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void StatusDialogWindow::accept() {
    dialog_.ok();
    QDialog::accept();
}

std::optional<std::int32_t> run_bit_editor(const BitEditRequest& request, QWidget* parent) {
    platform::CParamGrid grid;
    CStatusParamDialog dialog(grid);
    dialog.title = request.title;
    dialog.labels = request.labels;
    dialog.tool_tip = request.tool_tip;
    dialog.value = request.value;
    dialog.digits = request.digits;
    dialog.decimal = request.decimal;
    dialog.open();
    StatusDialogWindow window(dialog, grid, parent);
    if (window.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.value;
}

} // namespace zm::paramdialog
