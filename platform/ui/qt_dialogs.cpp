#include "platform/ui/qt_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/ui/dialog_owner.h"
#include "platform/ui/one_line_edit.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/screen_fit.h"

namespace zm::platform {

namespace {

// Dialog units to pixels: a dialog unit is about a quarter of the average character width
// across and an eighth of the character height down, as the templates were laid out.
// CR LF inside, a plain line feed in the widget.
QString from_crlf(const std::string& text) {
    QString s = from_1252(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}
std::string to_crlf(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return to_1252(s);
}

// A free text as a text box keeps it: every character as it stands, a no-break space too,
// but NEL and the Unicode separators, which are its line breaks, and the C1 controls that
// no 1252 byte stands for, which are blanks as in a one-line field (kept, they would show
// as a box and be saved as '?').
QString free_text(QString text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0x85) {
            c = u'\n';
        } else if (u >= 0x80 && u <= 0x9F) {
            bool lossless = true;
            utf8_to_cp1252(QString(c).toStdString(), '?', &lossless);
            c = lossless ? c : QChar(u' ');
        }
    }
    return text;
}

// A multi-line text box that takes what is pasted or dropped as it keeps it.
class TextBox final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // What the box holds: the document's own text, which toPlainText() would change (a no-break
    // space into a blank).
    QString text() const { return free_text(document()->toRawText()); }

protected:
    void insertFromMimeData(const QMimeData* source) override {
        if (source == nullptr || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QMimeData kept;
        kept.setText(free_text(source->text()));
        QPlainTextEdit::insertFromMimeData(&kept);
    }
};

// Tells the procedure when the edit it watches gains or loses the focus.
class FocusFilter final : public QObject {
public:
    FocusFilter(QObject* parent, std::function<void()> gained, std::function<void()> left)
        : QObject(parent), gained_(std::move(gained)), left_(std::move(left)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && gained_) {
            gained_();
        }
        if (event->type() == QEvent::FocusOut && left_) {
            left_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> gained_, left_;
};

// A picture control: paints itself through the procedure's hook, nothing without one.
class PictureWidget final : public QWidget {
public:
    using QWidget::QWidget;
    void set_painter(PaintHook paint) {
        paint_ = std::move(paint);
        update();
    }
    // Left and right clicks, for a picture that tells them.
    std::function<void(bool right)> clicked;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (clicked && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
            clicked(event->button() == Qt::RightButton);
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        if (!paint_) {
            return;
        }
        QPainter p(this);
        QtDrawingContext dc(p);
        paint_(dc, width(), height());
    }

private:
    PaintHook paint_;
};

// A drop-down that tells a pick from its open list from a change made with keys or the
// wheel on the closed box: both change the selection, only the first is a pick.
class PickCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;
    bool stepping() const { return stepping_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        stepping_ = true;
        QComboBox::keyPressEvent(event);
        stepping_ = false;
    }
    void wheelEvent(QWheelEvent* event) override {
        stepping_ = true;
        QComboBox::wheelEvent(event);
        stepping_ = false;
    }

private:
    bool stepping_ = false;
};

struct Units {
    explicit Units(const QWidget* w) {
        const QFontMetrics fm(w->font());
        cx = fm.averageCharWidth() / 4.0;
        cy = fm.height() / 8.0;
    }
    QRect rect(int x, int y, int width, int height) const {
        return QRect(qRound(x * cx), qRound(y * cy), qRound(width * cx), qRound(height * cy));
    }
    double cx, cy;
};

class QtControls final : public DialogControls {
public:
    explicit QtControls(QDialog* dialog) : dialog_(dialog) {}
    void add(int id, QWidget* w) { widgets_[id] = w; }

    std::string text(int id) const override {
        QWidget* w = get(id);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            return to_1252(e->text());
        }
        if (auto* p = dynamic_cast<TextBox*>(w)) {
            return to_crlf(p->text());
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            return to_1252(l->text());
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            return to_1252(b->text());
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            return to_1252(c->currentText());
        }
        return {};
    }
    void set_text(int id, const std::string& text) override {
        QWidget* w = get(id);
        const QSignalBlocker quiet(w);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setText(from_1252(text));
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            p->setPlainText(from_crlf(text));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(from_1252(text));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(from_1252(text));
        }
    }
    bool checked(int id) const override {
        auto* b = qobject_cast<QAbstractButton*>(get(id));
        return b && b->isChecked();
    }
    void set_checked(int id, bool checked) override {
        if (auto* b = qobject_cast<QAbstractButton*>(get(id))) {
            const QSignalBlocker quiet(b);
            b->setChecked(checked);
        }
    }
    // What the procedure does to a list is no change by the user: it tells nothing.
    void add_list_item(int id, const std::string& text) override {
        const QSignalBlocker quiet(get(id));
        if (auto* l = qobject_cast<QListWidget*>(get(id))) {
            l->addItem(from_1252(text));
        } else if (auto* c = qobject_cast<QComboBox*>(get(id))) {
            c->addItem(from_1252(text));
        }
    }
    void clear_list(int id) override {
        const QSignalBlocker quiet(get(id));
        if (auto* l = qobject_cast<QListWidget*>(get(id))) {
            l->clear();
        } else if (auto* c = qobject_cast<QComboBox*>(get(id))) {
            c->clear();
        }
    }
    int list_selection(int id) const override {
        if (auto* c = qobject_cast<QComboBox*>(get(id))) {
            return c->currentIndex();
        }
        if (qobject_cast<QListWidget*>(get(id)) == nullptr) {
            return -1;
        }
        const std::vector<int> rows = list_selections(id);
        return rows.empty() ? -1 : rows.front();
    }
    std::vector<int> list_selections(int id) const override {
        auto* l = qobject_cast<QListWidget*>(get(id));
        if (l == nullptr) {
            return DialogControls::list_selections(id);
        }
        std::vector<int> rows;
        for (const QModelIndex& i : l->selectionModel()->selectedIndexes()) {
            rows.push_back(i.row());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void set_list_selection(int id, int index) override {
        const QSignalBlocker quiet(get(id));
        if (auto* l = qobject_cast<QListWidget*>(get(id))) {
            const QSignalBlocker quiet_model(l->selectionModel());
            l->clearSelection();
            if (index >= 0 && index < l->count()) {
                l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
            } else {
                l->setCurrentRow(-1, QItemSelectionModel::Clear);
            }
            l->viewport()->update();
        } else if (auto* c = qobject_cast<QComboBox*>(get(id))) {
            c->setCurrentIndex(index);
        }
    }
    void enable(int id, bool enabled) override {
        if (QWidget* w = get(id)) {
            w->setEnabled(enabled);
        }
    }
    void show(int id, bool shown) override {
        if (QWidget* w = get(id)) {
            w->setVisible(shown);
        }
    }
    void focus(int id) override {
        if (QWidget* w = get(id)) {
            w->setFocus();
        }
    }
    void end(int result) override { dialog_->done(result); }
    void set_painter(int id, PaintHook paint) override {
        if (auto* p = dynamic_cast<PictureWidget*>(get(id))) {
            p->set_painter(std::move(paint));
        }
    }
    void select_text(int id, int start, int length) override {
        if (auto* e = qobject_cast<QLineEdit*>(get(id))) {
            e->setSelection(start, length);
        }
    }
    void beep() override { QApplication::beep(); }
    void set_colours(int id, std::optional<Rgb> text, std::optional<Rgb> back) override {
        QWidget* w = get(id);
        if (w == nullptr) {
            return;
        }
        QPalette pal = w->parentWidget() ? w->parentWidget()->palette() : w->palette();
        const auto qt = [](Rgb c) { return QColor(red_of(c), green_of(c), blue_of(c)); };
        if (text) {
            pal.setColor(QPalette::WindowText, qt(*text));
            pal.setColor(QPalette::ButtonText, qt(*text));
        }
        if (back) {
            pal.setColor(QPalette::Window, qt(*back));
            pal.setColor(QPalette::Button, qt(*back));
        }
        w->setAutoFillBackground(back.has_value());
        w->setPalette(pal);
    }
    void repaint(int id) override {
        if (QWidget* w = get(id)) {
            w->update();
        }
    }

private:
    QWidget* get(int id) const {
        auto it = widgets_.find(id);
        return it == widgets_.end() ? nullptr : it->second;
    }
    QDialog* dialog_;
    std::map<int, QWidget*> widgets_;
};

} // namespace

QFont dialog_font() { return QFont(QStringLiteral("Liberation Sans"), 8); }

QtDialogs::QtDialogs(QWidget* owner, std::function<QIcon(const std::string&)> icons)
    : owner_(owner), icons_(std::move(icons)) {}

int QtDialogs::run(const DialogTemplate& dialog, const DialogProc& proc) {
    QDialog d(dialog_owner(owner_));
    d.setWindowTitle(from_1252(dialog.caption));
    d.setFont(dialog_font());
    Units u(&d);
    // A template larger than the free area of the screen (a large scale on a small screen)
    // shrinks with its font, every control in reach; the owner's frame stands for the one
    // the dialog will get.
    const QWidget* owner = dialog_owner(owner_);
    const QWindow* framed = owner != nullptr ? owner->window()->windowHandle() : nullptr;
    const QMargins frame = framed != nullptr ? framed->frameMargins() : QMargins();
    const QSize room = free_screen_area(owner).marginsRemoved(frame).size();
    const auto too_large = [&] {
        const QSize size = u.rect(0, 0, dialog.width, dialog.height).size();
        return room.isEmpty() ? 1.0
                              : std::min({1.0, double(room.width()) / size.width(),
                                          double(room.height()) / size.height()});
    };
    // A font's measures do not follow its size exactly: smaller until the whole fits.
    QFont font = dialog_font();
    for (double scale = too_large(); scale < 1.0 && font.pointSizeF() > 1.0; scale = too_large()) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * scale * 0.97));
        d.setFont(font);
        u = Units(&d);
    }
    d.setFixedSize(u.rect(0, 0, dialog.width, dialog.height)
                       .size()
                       .boundedTo(room.isEmpty() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : room));
    QtControls controls(&d);
    // Taken off again before the controls go, so that no late focus change reaches them.
    std::vector<std::pair<QWidget*, QObject*>> filters;
    for (const auto& c : dialog.controls) {
        QWidget* w = nullptr;
        const QString text = from_1252(c.text);
        const int id = c.id;
        switch (c.kind) {
        case ControlKind::label: {
            // Static text breaks at blanks and starts at the top, as the templates were
            // laid out; it is never markup.
            auto* l = new QLabel(text, &d);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = l;
            break;
        }
        case ControlKind::icon: {
            auto* l = new QLabel(&d);
            const QRect r = u.rect(c.x, c.y, c.width, c.height);
            if (icons_) {
                l->setPixmap(icons_(c.text).pixmap(r.size(), d.devicePixelRatioF()));
            }
            w = l;
            break;
        }
        case ControlKind::edit: {
            auto* e = new QLineEdit(&d);
            // What a procedure takes from an edit is one line, as the edit shows it.
            keep_one_line(e);
            e->setText(text);
            if (c.masked) e->setEchoMode(QLineEdit::Password);
            QObject::connect(e, &QLineEdit::textEdited, &d,
                             [&proc, &controls, id] { proc(controls, DialogEvent::command, id); });
            if (c.tells_leave || c.tells_focus) {
                std::function<void()> gained, left;
                if (c.tells_focus) {
                    gained = [&proc, &controls, id] { proc(controls, DialogEvent::focus, id); };
                }
                if (c.tells_leave) {
                    left = [&proc, &controls, id] { proc(controls, DialogEvent::leave, id); };
                }
                auto* f = new FocusFilter(e, std::move(gained), std::move(left));
                e->installEventFilter(f);
                filters.emplace_back(e, f);
            }
            w = e;
            break;
        }
        case ControlKind::text_box: {
            auto* box = new TextBox(from_crlf(c.text), &d);
            // As in any dialog's field, Tab and Shift+Tab go on to the other controls; the
            // box's lines hold no tab characters.
            box->setTabChangesFocus(true);
            w = box;
            break;
        }
        case ControlKind::radio: {
            auto* b = new QRadioButton(text, &d);
            // The procedure decides which button of a group is checked.
            b->setAutoExclusive(false);
            QObject::connect(b, &QRadioButton::clicked, &d,
                             [&proc, &controls, id] { proc(controls, DialogEvent::command, id); });
            w = b;
            break;
        }
        case ControlKind::check: {
            auto* b = new QCheckBox(text, &d);
            QObject::connect(b, &QCheckBox::clicked, &d,
                             [&proc, &controls, id] { proc(controls, DialogEvent::command, id); });
            w = b;
            break;
        }
        case ControlKind::list: {
            auto* l = new QListWidget(&d);
            l->setSelectionMode(c.multiple ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
            QObject::connect(l, &QListWidget::itemSelectionChanged, &d,
                             [&proc, &controls, id] { proc(controls, DialogEvent::command, id); });
            w = l;
            break;
        }
        case ControlKind::picture: {
            auto* p = new PictureWidget(&d);
            if (c.tells_click) {
                p->clicked = [&proc, &controls, id](bool right) {
                    proc(controls, right ? DialogEvent::right_click : DialogEvent::click, id);
                };
            }
            w = p;
            break;
        }
        case ControlKind::combo: {
            // Pick-only: no procedure takes text typed in place of an entry, so none can
            // be typed; a letter steps to the entry it begins.
            auto* box = new PickCombo(&d);
            QObject::connect(box, &QComboBox::currentIndexChanged, &d,
                             [&proc, &controls, id] { proc(controls, DialogEvent::command, id); });
            QObject::connect(box, &QComboBox::activated, &d, [&proc, &controls, id, box] {
                if (!box->stepping()) {
                    proc(controls, DialogEvent::pick, id);
                }
            });
            w = box;
            break;
        }
        case ControlKind::button:
        case ControlKind::default_button: {
            auto* b = new QPushButton(text, &d);
            b->setDefault(c.kind == ControlKind::default_button);
            b->setAutoDefault(c.kind == ControlKind::default_button);
            QObject::connect(b, &QPushButton::clicked, &d,
                             [&proc, &controls, id] { proc(controls, DialogEvent::command, id); });
            w = b;
            break;
        }
        }
        // A drop-down's height in the template includes its open list.
        const int height = c.kind == ControlKind::combo ? std::min(c.height, 14) : c.height;
        w->setGeometry(u.rect(c.x, c.y, c.width, height));
        // Found by id from outside the procedure (tests, accessibility).
        w->setObjectName(QStringLiteral("control%1").arg(c.id));
        controls.add(c.id, w);
    }
    if (dialog.screen_position) {
        d.move(dialog.screen_position->first, dialog.screen_position->second);
    }
    for (const int key : dialog.function_keys) {
        if (key < 1 || key > 12) {
            continue;
        }
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1 + (key - 1)), &d);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &d,
                         [&proc, &controls, key] { proc(controls, DialogEvent::key, key); });
    }
    proc(controls, DialogEvent::init, 0);
    // Escape and the close box end the dialog with 0, as Cancel does.
    const int result = d.exec();
    for (const auto& [w, f] : filters) {
        w->removeEventFilter(f);
    }
    return result;
}

std::optional<std::string> QtFileDialogs::choose(const FileDialogRequest& request, const std::string& initial) {
    QStringList filters;
    for (const auto& f : request.filters) {
        filters << QStringLiteral("%1 (%2)").arg(from_1252(f.name), QString::fromStdString(f.pattern));
    }
    QFileDialog d(dialog_owner(owner_), from_1252(request.title));
    d.setNameFilters(filters);
    d.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d.setDefaultSuffix(QString::fromStdString(request.default_extension));
    if (!request.overwrite_prompt) {
        d.setOption(QFileDialog::DontConfirmOverwrite);
    }
    read_only_ = false;
    QCheckBox* read_only = nullptr;
    if (request.offer_read_only) {
        // The platform's own dialog takes no extra control.
        d.setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(d.layout())) {
            read_only = new QCheckBox(
                read_only_text_.empty() ? QStringLiteral("Read-only") : from_1252(read_only_text_), &d);
            read_only->setObjectName(QStringLiteral("readOnly"));
            grid->addWidget(read_only, grid->rowCount(), 0, 1, -1);
        }
    }
    // A file's name is one line, as its field shows it: a pasted line break is a blank, not
    // part of a name that the recent files, one line each in the settings, cannot keep; one
    // at its ends (a path copied with its line end) goes.
    if (auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        keep_file_name(name);
    }
    // A pattern such as "*.edg" is no file to preselect.
    if (!initial.empty() && initial.front() != '*') {
        const QFileInfo info(from_path(initial));
        d.setDirectory(info.absolutePath());
        d.selectFile(info.fileName());
    }
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    read_only_ = read_only != nullptr && read_only->isChecked();
    return to_path(d.selectedFiles().front());
}

} // namespace zm::platform
