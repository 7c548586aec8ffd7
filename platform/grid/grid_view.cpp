/*
 * Shows a CParamGrid in a Qt table view and stores the grid's profile in QSettings. The grid holds
 * the state: the model reads cells from it, the delegate opens editors and hands their results
 * back, and the view turns the grid's observer calls into resets, spans and column widths. Mouse,
 * key and resize events travel the other way. While applying_ is set, width changes come from the
 * code and are not reported to the grid as the user's.
 */
#include "platform/grid/grid_view.h"

#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/os/cp1252.h"
#include "platform/os/scan_c.h"

namespace zm::platform {

namespace {

// The grid's texts are cp1252 bytes and Qt's are Unicode; cell and profile texts cross between
// them through this pair.
QString from_bytes(std::string_view s) { return QString::fromStdString(cp1252_to_utf8(s)); }
std::string to_bytes(const QString& s) { return utf8_to_cp1252(s.toStdString()); }

// The profile's "\" levels are QSettings groups.
QString setting_group(std::string_view section) {
    // Normalising first keeps empty levels out of the group path: "\a\\b" becomes "a/b". Names are
    // taken as Latin-1, and keys() and subsections() turn them back the same way.
    const std::string s = profile_section(section);
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString setting_key(std::string_view section, std::string_view key) {
    return setting_group(section) + "/" + QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

Qt::Alignment alignment_of(int code) {
    if (code < 0 || code > 8) return Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const Qt::Alignment v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    return h[code / 3] | v[code % 3];
}

// The choices of an editor list: "#value;text" joined by "|".
std::vector<std::pair<std::uint32_t, std::string>> list_items(const std::string& list) {
    // "#1;On|#2;Off" gives (1, "On") and (2, "Off"). Parts that do not start with "#", or hold
    // nothing after it, are dropped.
    std::vector<std::pair<std::uint32_t, std::string>> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto bar = list.find('|', start);
        const std::string part = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.size() > 1 && part[0] == '#') {
            const auto semi = part.find(';');
            unsigned long v = 0;
            // Takes the characters between "#" and ";", or up to the end of the part without a
            // ";". Text that is not a number counts as 0, so the choice still appears.
            if (scan_c(part.substr(1, semi == std::string::npos ? std::string::npos : semi - 1).c_str(), "%lu", &v) != 1) {
                v = 0;
            }
            out.emplace_back(static_cast<std::uint32_t>(v), semi == std::string::npos ? "" : part.substr(semi + 1));
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

} // namespace

// With a file the settings live in that INI file, otherwise in Qt's own store for the user.
QtProfile::QtProfile(const std::optional<std::filesystem::path>& file)
    : settings_(file ? std::make_unique<QSettings>(QString::fromStdString(file->string()), QSettings::IniFormat)
                     : std::make_unique<QSettings>(QStringLiteral("Tavo GmbH"), QStringLiteral("ZM84_Dialog"))) {}

QtProfile::~QtProfile() = default;

std::optional<std::string> QtProfile::read(std::string_view section, std::string_view key) const {
    const QVariant v = settings_->value(setting_key(section, key));
    // An invalid variant means that the key does not exist, which callers can thus tell from a
    // stored empty text.
    if (!v.isValid()) return std::nullopt;
    return to_bytes(v.toString());
}

void QtProfile::write(std::string_view section, std::string_view key, std::string_view value) {
    settings_->setValue(setting_key(section, key), from_bytes(value));
}

std::vector<std::string> QtProfile::keys(std::string_view section) const {
    // The group stays in force on the shared settings object until endGroup(); without that call,
    // later reads and writes would land below this section.
    settings_->beginGroup(setting_group(section));
    const QStringList names = settings_->childKeys();
    settings_->endGroup();
    std::vector<std::string> out;
    for (const QString& n : names) out.push_back(n.toLatin1().toStdString());
    return out;
}

std::vector<std::string> QtProfile::subsections(std::string_view section) const {
    settings_->beginGroup(setting_group(section));
    const QStringList names = settings_->childGroups();
    settings_->endGroup();
    std::vector<std::string> out;
    for (const QString& n : names) out.push_back(n.toLatin1().toStdString());
    return out;
}

QColor grid_colour(std::uint32_t colour, const QPalette& palette) {
    // These system colours follow the palette; the remaining ones fall through to
    // resolve_colour().
    if ((colour & kSystemColour) != 0) {
        switch (colour & 0xFF) {
        case 5: return palette.color(QPalette::Base);
        case 8: return palette.color(QPalette::Text);
        case 15: return palette.color(QPalette::Button);
        case 17: return palette.color(QPalette::Disabled, QPalette::Text);
        case 18: return palette.color(QPalette::ButtonText);
        default: break;
        }
    }
    // Red sits in the lowest byte: 0xFF8040 becomes red 64, green 128, blue 255.
    const std::uint32_t c = resolve_colour(colour);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// ---- model ----

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int r = index.row(), c = index.column();
    const GridCell& cell = grid_.cell(r, c);
    const bool fixed = r < grid_.fixed_rows() || c < grid_.fixed_cols();
    switch (role) {
    case Qt::DisplayRole:
    // A picture cell gives no text; GridDelegate::paint() draws it instead.
    case Qt::EditRole: return cell.picture ? QVariant() : QVariant(from_bytes(cell.text));
    case Qt::CheckStateRole:
        if (cell.check == kCheckNone) return {};
        return cell.check == kChecked ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
        // A stored colour of 0 counts as none set, so fixed cells take the button colour and
        // others keep the view's own.
        if (cell.back != 0) return QBrush(grid_colour(cell.back, QPalette()));
        if (fixed) return QBrush(QPalette().color(QPalette::Button));
        return {};
    case Qt::ForegroundRole:
        if (cell.fore != 0) return QBrush(grid_colour(cell.fore, QPalette()));
        return {};
    case Qt::FontRole: {
        // Without a font of its own the cell returns nothing, and the view's font applies.
        if (!cell.bold && cell.font.empty()) return {};
        QFont f;
        if (!cell.font.empty()) f.setFamily(from_bytes(cell.font));
        f.setBold(cell.bold);
        return f;
    }
    case Qt::TextAlignmentRole: return QVariant::fromValue(alignment_of(cell.alignment));
    default: return {};
    }
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int r = index.row(), c = index.column();
    if (!grid_.IsCellEditable(r, c)) return f;
    const int type = grid_.GetCellType(r, c);
    if (grid_.cell(r, c).check != kCheckNone) f |= Qt::ItemIsUserCheckable;
    // Only these types open an editor. A check box is switched through setData() instead.
    if (type == kCellText || type == kCellChoice || type == kCellButton) f |= Qt::ItemIsEditable;
    return f;
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant&, int role) {
    // The delegate hands edits to the grid itself; only check boxes come this way.
    if (role != Qt::CheckStateRole || !index.isValid()) return false;
    // The value Qt passes is not used: the grid toggles its own state and says whether that
    // worked.
    return grid_.ToggleCheck(index.row(), index.column());
}

// ---- delegate ----

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int r = index.row(), c = index.column();
    std::string list;
    // The grid may refuse the edit; a null editor tells Qt not to open one. For a choice cell,
    // `list` then holds the choices.
    if (!grid_.BeginEdit(r, c, &list)) return nullptr;
    QWidget* editor = nullptr;
    switch (grid_.GetCellType(r, c)) {
    case kCellChoice: {
        auto* combo = new QComboBox(parent);
        for (const auto& [value, text] : list_items(list)) combo->addItem(from_bytes(text), QVariant::fromValue(value));
        // closeEditor is a non-const signal, while Qt declares createEditor() const.
        auto* self = const_cast<GridDelegate*>(this);
        // `activated` comes only from a choice by the user, so setCurrentIndex() in
        // setEditorData() does not report one. With the combo as context, the connection ends when
        // the combo is destroyed.
        QObject::connect(combo, &QComboBox::activated, combo, [this, self, combo](int i) {
            grid_.ChoiceMade(combo->itemData(i).toUInt());
            emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
        });
        editor = combo;
        break;
    }
    case kCellButton: {
        auto* button = new QPushButton(QStringLiteral("..."), parent);
        auto* self = const_cast<GridDelegate*>(this);
        // The editor is closed before the grid hears of the click. Row and column are captured by
        // value because they are needed after that.
        QObject::connect(button, &QPushButton::clicked, button, [this, self, button, r, c] {
            emit self->closeEditor(button, QAbstractItemDelegate::NoHint);
            grid_.ButtonClicked(r, c);
        });
        editor = button;
        break;
    }
    default: {
        auto* line = new QLineEdit(parent);
        if (text_edit_setup_) text_edit_setup_(line);
        editor = line;
        break;
    }
    }
    // Remembered so that grid_end_edit() can commit and close it; destroyEditor() forgets it.
    editor_ = editor;
    return editor;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const int r = index.row(), c = index.column();
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(from_bytes(grid_.GetCellText(r, c)));
        line->selectAll();
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The value is searched for in the same type as createEditor() stored it. If it is not in
        // the list, findData() gives -1 and the combo shows no choice.
        const int at = combo->findData(QVariant::fromValue(static_cast<std::uint32_t>(grid_.GetChosenValue(r, c))));
        combo->setCurrentIndex(at);
    }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    // Only line edits are committed here; the combo and the button have told the grid through
    // their signals.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // A commit for a cell the grid no longer has in edit is ignored.
        if (grid_.edit_row() == index.row() && grid_.edit_col() == index.column()) {
            grid_.EditEnded(index.row(), index.column(), to_bytes(line->text()));
        }
    }
}

void GridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // If the grid still has this cell in edit, the editor is closing without a result, as when the
    // user presses Escape, and the edit is called off.
    if (grid_.edit_row() == index.row() && grid_.edit_col() == index.column()) grid_.CancelEdit();
    // A newer editor that has already taken the place stays remembered.
    if (editor_ == editor) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const GridCell& cell = grid_.cell(index.row(), index.column());
    if (!cell.picture) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    // The fills are relative to the cell's top-left corner, and the clip keeps them out of the
    // neighbouring cells.
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRect(0, 0, option.rect.width(), option.rect.height()));
    for (const auto& f : cell.picture->fills) {
        // The right and bottom edges are exclusive: left 2 and right 5 fill three pixels. Empty or
        // reversed fills are skipped.
        if (f.right > f.left && f.bottom > f.top) {
            painter->fillRect(QRect(f.left, f.top, f.right - f.left, f.bottom - f.top),
                              grid_colour(f.colour, option.palette));
        }
    }
    painter->restore();
}

// ---- view ----

GridView::GridView(CParamGrid& grid, QWidget* parent)
    : QTableView(parent), grid_(grid), model_(new GridTableModel(grid, this)), delegate_(new GridDelegate(grid, this)) {
    // Must come before the first use of pixels(), which divides the inch by this resolution.
    grid_.set_pixels_per_inch(logicalDpiY());
    setModel(model_);
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(pixels(CParamGrid::kDefaultRowHeight));
    horizontalHeader()->setMinimumSectionSize(0);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, move events would come only with a button down, and the cursor could not
    // change over a column border.
    setMouseTracking(true);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &GridView::column_resized);
    grid_.set_observer(this);
    apply_layout();
}

// The grid is held by reference and has to outlive the view; clearing the observer keeps it from
// calling a destroyed one.
GridView::~GridView() { grid_.set_observer(nullptr); }

// An inch has 1440 twips, and adding half the divisor rounds to the nearest: at 96 pixels per
// inch, 1000 twips are 66.67 pixels and become 67.
int GridView::pixels(int twips) const { return (twips * grid_.pixels_per_inch() + 720) / 1440; }
// The way back does not restore the exact figure: those 67 pixels give 1005 twips, not 1000.
// Widths set by the code are therefore kept away from the grid.
int GridView::twips(int pixels) const { return (pixels * 1440 + grid_.pixels_per_inch() / 2) / grid_.pixels_per_inch(); }

void GridView::grid_structure_changed() {
    // The view has to know the new numbers of rows and columns before spans and widths are set.
    model_->reset();
    apply_layout();
}

void GridView::grid_layout_changed() { apply_layout(); }

void GridView::grid_cell_changed(int row, int column) {
    model_->cell_changed(row, column);
    // A changed text may lengthen or break a run of equal neighbours, so the row's spans are
    // worked out again.
    if (grid_.merge_cells() && grid_.row_merged(row) && !applying_) apply_spans(row);
    // A longer text (a value picked from a list) may want the room a column has to give.
    if (!applying_ && column >= 0 && column < grid_.cols() && needed_width(row, column) > columnWidth(column)) {
        fit_columns();
    }
}

void GridView::grid_end_edit() {
    if (QWidget* editor = delegate_->open_editor()) {
        // The commit goes first, since it reaches setModelData() and so the grid; closing destroys
        // the editor and its text.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void GridView::apply_spans(int row) {
    // A merged row shows each run of equal neighbouring texts once.
    for (int c = 0; c < grid_.cols();) {
        // An old span is undone first, or it would go on covering cells whose texts now differ.
        if (columnSpan(row, c) > 1) setSpan(row, c, 1, 1);
        // For the texts A, A, B the run from column 0 ends at 2, which spans two columns; the next
        // run starts at 2 and needs no span.
        int end = c + 1;
        while (end < grid_.cols() && grid_.GetCellText(row, end) == grid_.GetCellText(row, c)) ++end;
        if (end - c > 1) setSpan(row, c, 1, end - c);
        c = end;
    }
}

void GridView::apply_layout() {
    // Hiding and resizing columns makes the header emit sectionResized, which column_resized()
    // must not take for a drag by the user.
    applying_ = true;
    for (int c = 0; c < grid_.cols(); ++c) setColumnHidden(c, grid_.col_hidden(c));
    clearSpans();
    for (int r = 0; r < grid_.rows(); ++r) {
        if (grid_.merge_cells() && grid_.row_merged(r)) apply_spans(r);
        setRowHidden(r, grid_.row_concealed(r));
    }
    // Comes last because needed_width() leaves out hidden rows and spanned cells, so both must be
    // settled by now.
    fit_columns();
    applying_ = false;
}

int GridView::needed_width(int row, int column) const {
    // A merged text has several columns to spread over, so it must not widen a single one.
    if (isRowHidden(row) || columnSpan(row, column) != 1) return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegate()->sizeHint(option, model_->index(row, column)).width();
}

void GridView::fit_columns() {
    // Every column keeps at least its width in twips (the template's or the one the user
    // dragged, as the profile keeps it); the room a wider window leaves goes to the columns
    // whose texts are cut, in proportion to what they lack, and never into the profile.
    const int cols = grid_.cols();
    std::vector<int> base(static_cast<std::size_t>(cols), 0), lack(static_cast<std::size_t>(cols), 0);
    long long used = 0, lacking = 0;
    for (int c = 0; c < cols; ++c) {
        if (grid_.col_hidden(c)) continue;
        const auto i = static_cast<std::size_t>(c);
        base[i] = pixels(grid_.col_width(c));
        int needed = 0;
        for (int r = 0; r < grid_.rows(); ++r) needed = std::max(needed, needed_width(r, c));
        lack[i] = std::max(0, needed - base[i]);
        used += base[i];
        lacking += lack[i];
    }
    // Columns wider than the viewport together leave a spare of 0, not a negative one.
    const long long spare = std::max(0LL, static_cast<long long>(viewport()->width()) - used);
    // Saved and restored instead of cleared, because apply_layout() calls this with the flag
    // already set and still relies on it.
    const bool applying = applying_;
    applying_ = true;
    for (int c = 0; c < cols; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // With bases of 100 and 200, lacks of 50 and 250 and a viewport of 500, the spare is 200
        // for 300 lacking, so the extras are 33 and 166. Rounding down keeps the total within the
        // viewport.
        const long long extra = spare >= lacking || lacking == 0 ? lack[i] : spare * lack[i] / lacking;
        if (!grid_.col_hidden(c)) setColumnWidth(c, base[i] + static_cast<int>(extra));
    }
    applying_ = applying;
}

bool GridView::cut(const QModelIndex& index) const {
    if (!index.isValid()) return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // For a merged cell visualRect() covers the whole span, so the text is measured against all
    // the room it has.
    return itemDelegate()->sizeHint(option, index).width() > visualRect(index).width();
}

void GridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fit_columns();
}

void GridView::column_resized(int column, int, int new_size) {
    if (applying_ || isColumnHidden(column)) return;
    // A cell change that the grid reports while it takes in the new width then does not refit the
    // columns in the middle of the drag.
    applying_ = true;
    grid_.UserResizedColumn(column, twips(new_size));
    applying_ = false;
}

void GridView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        grid_.KeyDown(112);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

int GridView::border_at(const QPoint& point) const {
    // The fixed rows are the grid's titles: their column borders are the handles.
    const QModelIndex at = indexAt(point);
    // Also rules out points beyond the last column, so its border can be gripped only from the
    // inside.
    if (!at.isValid() || at.row() >= grid_.fixed_rows()) return -1;
    for (int c = 0; c < grid_.cols(); ++c) {
        if (isColumnHidden(c)) continue;
        // Three pixels either side count: a column from 0 to 100 is gripped at x from 97 to 103.
        // Where narrow columns lie closer together, the leftmost match wins.
        if (std::abs(point.x() - (columnViewportPosition(c) + columnWidth(c))) <= 3) return c;
    }
    return -1;
}

void GridView::mousePressEvent(QMouseEvent* event) {
    const int border = event->button() == Qt::LeftButton ? border_at(event->position().toPoint()) : -1;
    // The press is kept from the table, so gripping a border neither selects a cell nor opens an
    // editor.
    if (border >= 0) {
        dragged_ = border;
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // applying_ is not set here, so resizeSection() reaches the grid through column_resized(). A
    // column starting at 40 with the pointer at 130 becomes 90 wide; left of its start it stops at
    // 0.
    if (dragged_ >= 0) {
        // As the user drags it: the width the profile keeps.
        horizontalHeader()->resizeSection(dragged_, std::max(0, point.x() - columnViewportPosition(dragged_)));
        event->accept();
        return;
    }
    if (border_at(point) >= 0) {
        viewport()->setCursor(Qt::SplitHCursor);
    } else {
        viewport()->unsetCursor();
    }
    QTableView::mouseMoveEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    // Ends the drag without passing on the release, as the table did not get the press either.
    if (dragged_ >= 0 && event->button() == Qt::LeftButton) {
        dragged_ = -1;
        event->accept();
        return;
    }
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        // A click outside the cells is reported as row and column -1.
        grid_.MouseUp(2, at.isValid() ? at.row() : -1, at.isValid() ? at.column() : -1);
    }
    QTableView::mouseReleaseEvent(event);
}

bool GridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex at = indexAt(help->pos());
        // The grid is asked first, with -1 for both when the pointer is over no cell.
        const auto tip = grid_.MouseMove(at.isValid() ? at.row() : -1, at.isValid() ? at.column() : -1);
        // A cell without a tip of its own whose text is cut shows the whole text.
        QString text = tip && !tip->empty() ? from_bytes(*tip) : QString();
        if (text.isEmpty() && cut(at)) text = model_->data(at, Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            // The escaping shows characters such as "<" as they are, and the paragraph tag makes
            // Qt treat the tip as rich text, which wraps long lines.
            QToolTip::showText(help->globalPos(), "<p>" + text.toHtmlEscaped() + "</p>", viewport(), visualRect(at),
                               20000);
        } else {
            QToolTip::showText(help->globalPos(), QString()); // hides at once
        }
        return true;
    }
    return QTableView::viewportEvent(event);
}

} // namespace zm::platform
