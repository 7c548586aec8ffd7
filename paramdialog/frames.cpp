/*
 * Keeps the windows of an MDI program, with their split panes, titles, menus and stored layout. A
 * frame's first show passes through setVisible, which reads the stored placement before Qt
 * displays the window; the destructors write it back under the same key. Both frame classes hand
 * storage and splitter work to a CFrameSettings member, while each splitter saves its own pane
 * sizes. Frames of one document find each other through the MDI areas, not through a list of their
 * own, so titles and closing rules are worked out afresh from the windows present. SaveFrameTree
 * and RestoreFrameTree store placements separately, in sections named by the caller.
 */
#include "paramdialog/frames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <algorithm>

#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::paramdialog {

namespace {

// Joins a setting and a window name with a dot: "WindowPos" and "Main" give "WindowPos.Main".
// Saving and restoring must build the key the same way.
std::string key_of(const char* what, const std::string& name) { return std::string(what) + "." + name; }

} // namespace

// ---- CSplitterWndX ----

CSplitterWndX::CSplitterWndX(platform::GridProfile& profile, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), profile_(profile) {
    setChildrenCollapsible(false);
}

// The rows are child widgets and still exist here, since Qt deletes children in the base class
// destructor; the live sizes can therefore still be read.
CSplitterWndX::~CSplitterWndX() { SavePaneSizes(); }

// The cast relies on CreateStatic adding nothing but row splitters, in row order, as direct
// children. Adding any other widget to this splitter would shift the indexes and break it.
QSplitter* CSplitterWndX::row(int r) const {
    return r >= 0 && r < rows_ ? static_cast<QSplitter*>(widget(r)) : nullptr;
}

// Builds a vertical splitter of horizontal ones, each cell holding an empty placeholder until
// CreateView swaps a view in. It works once: a second call, or a count below 1, changes nothing
// and answers false.
bool CSplitterWndX::CreateStatic(int rows, int columns) {
    if (rows_ > 0 || rows < 1 || columns < 1) return false;
    rows_ = rows;
    columns_ = columns;
    views_.assign(static_cast<std::size_t>(rows), std::vector<bool>(static_cast<std::size_t>(columns), false));
    for (int r = 0; r < rows; ++r) {
        auto* line = new QSplitter(Qt::Horizontal, this);
        line->setChildrenCollapsible(false);
        for (int c = 0; c < columns; ++c) line->addWidget(new QWidget(line));
        // The row number is captured by value, so each row's handler knows which row the user
        // dragged and the others can copy it.
        connect(line, &QSplitter::splitterMoved, this, [this, r] { keep_columns_together(r); });
        addWidget(line);
    }
    return true;
}

// Columns are shared by all rows, as in a static splitter.
void CSplitterWndX::keep_columns_together(int source_row) {
    // Turns away a call that arrives while sizes are already being set, here or in apply.
    if (syncing_) return;
    syncing_ = true;
    const QList<int> sizes = row(source_row)->sizes();
    for (int r = 0; r < rows_; ++r) {
        if (r != source_row) row(r)->setSizes(sizes);
    }
    syncing_ = false;
}

QWidget* CSplitterWndX::GetPane(int r, int c) const {
    const QSplitter* line = row(r);
    return line != nullptr && c >= 0 && c < columns_ ? line->widget(c) : nullptr;
}

// GetPane checks the range first, so views_ is indexed only with a row and column that exist.
bool CSplitterWndX::has_view(int r, int c) const {
    return GetPane(r, c) != nullptr && views_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

// Row 0 speaks for all rows, because dragging in one row copies its widths to the others. A column
// out of range has width 0.
int CSplitterWndX::column_width(int c) const {
    const QSplitter* line = row(0);
    if (line == nullptr || c < 0 || c >= columns_) return 0;
    return line->sizes().value(c);
}

int CSplitterWndX::row_height(int r) const { return r >= 0 && r < rows_ ? sizes().value(r) : 0; }

// Puts a view in a cell and deletes the widget that was there. The size counts for the whole
// column and row, not just this pane. With restore set, stored sizes then replace the given ones,
// provided every other pane has its view too.
bool CSplitterWndX::CreateView(int r, int c, QWidget* view, QSize size, bool restore) {
    QWidget* pane = GetPane(r, c);
    if (pane == nullptr || view == nullptr) return false;
    QSplitter* line = row(r);
    delete line->replaceWidget(c, view);
    views_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = true;
    // A size with no width or no height is replaced by an even share of the splitter: 600 by 400
    // with 3 columns and 2 rows gives 200 by 200. The lower limit of 1 covers a splitter that has
    // no area yet.
    if (size.isEmpty()) {
        const QSize area = this->size();
        size = QSize(std::max(1, area.width() / columns_), std::max(1, area.height() / rows_));
    }
    // The first view lends its size to all columns and rows, so that apply has a full set of
    // numbers. Later views overwrite their own column and row.
    if (widths_.empty()) {
        widths_.assign(static_cast<std::size_t>(columns_), size.width());
        heights_.assign(static_cast<std::size_t>(rows_), size.height());
    }
    widths_[static_cast<std::size_t>(c)] = size.width();
    heights_[static_cast<std::size_t>(r)] = size.height();
    apply();
    if (restore) RestorePaneSizes();
    return true;
}

// Gives every row the same widths, then sets the row heights. Qt treats the numbers as proportions
// when they don't add up to the space available, so the resulting sizes may differ from widths_
// and heights_.
void CSplitterWndX::apply() {
    syncing_ = true;
    for (int r = 0; r < rows_; ++r) row(r)->setSizes(QList<int>(widths_.begin(), widths_.end()));
    setSizes(QList<int>(heights_.begin(), heights_.end()));
    syncing_ = false;
}

// Reads one "width,height" entry per pane. The key names the column before the row: row 1, column
// 0 of "Main" is "WindowSize.Main.0.1". Since a column's width is stored once per row, the last
// row read decides it, and likewise the last column decides a row's height. A missing or malformed
// entry leaves the current numbers, and negative ones become 0.
void CSplitterWndX::RestorePaneSizes() {
    if (name_.empty() || widths_.empty()) return;
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            // A pane still waiting for its view: the sizes come when it has one.
            if (!has_view(r, c)) return;
            const auto text =
                profile_.read(kWindowSettings, platform::format_c("WindowSize.%s.%d.%d", name_.c_str(), c, r));
            int width = 0, height = 0;
            if (text && platform::scan_c(text->c_str(), "%d,%d", &width, &height) == 2) {
                widths_[static_cast<std::size_t>(c)] = std::max(0, width);
                heights_[static_cast<std::size_t>(r)] = std::max(0, height);
            }
        }
    }
    apply();
}

// Writes the sizes on screen, not widths_ and heights_, which don't follow the user's dragging.
// The key order must match RestorePaneSizes.
void CSplitterWndX::SavePaneSizes() const {
    if (name_.empty()) return;
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            profile_.write(kWindowSettings, platform::format_c("WindowSize.%s.%d.%d", name_.c_str(), c, r),
                           platform::format_c("%d,%d", column_width(c), row_height(r)));
        }
    }
}

// ---- CFrameSettings ----

void CFrameSettings::SavePlacement(const QWidget* frame, const WindowPlacement& placement) {
    // While the restore is still pending, the frame has not taken up its stored placement; saving
    // now would overwrite that with the geometry of a window that was never shown.
    if (frame == nullptr || restore_pending || name.empty()) return;
    WritePlacementText(profile_, kWindowSettings, key_of("WindowPos", name), placement);
}

// Applies the stored placement once and tells the caller whether to go on showing the frame. False
// comes only after a placement was applied with show_on_restore off. With no name or nothing
// stored, the frame keeps its geometry and the answer is true.
bool CFrameSettings::RestorePlacement(QWidget* frame, int siblings) {
    if (!restore_pending) return true;
    // Cleared before any of the returns below, so that later shows skip the restore and
    // SavePlacement starts to write.
    restore_pending = false;
    if (name.empty()) return true;
    auto p = ReadPlacementText(profile_, kWindowSettings, key_of("WindowPos", name));
    if (!p) return true;
    if (siblings > 1) {
        // Another frame of the kind is open: take the size, not its place.
        QRect r = p->normal();
        // With a stored rectangle of 300 by 200 at (100,100) and a frame now at (40,60), the
        // result is 300 by 200 at (40,60), so the frames don't cover each other exactly.
        r.moveTopLeft(frame->geometry().topLeft());
        p->set_normal(r);
    }
    frame->setGeometry(p->normal());
    // The geometry is already set at this point; only the minimized or maximized state is left out
    // for a frame that is to stay hidden.
    if (!show_on_restore) return false;
    frame->setWindowState(p->show == kShowMinimized   ? Qt::WindowMinimized
                          : p->show == kShowMaximized ? Qt::WindowMaximized
                                                      : Qt::WindowNoState);
    return true;
}

void CFrameSettings::SaveVisible(const QWidget* frame, bool visible) {
    if (frame == nullptr || name.empty()) return;
    profile_.write(kWindowSettings, key_of("WindowVisible", name), visible ? "1" : "0");
}

// Makes a splitter below `parent` and gives it the name its sizes are stored under. Null when the
// row or column count is refused. The caller still has to place it in the frame.
CSplitterWndX* CFrameSettings::CreateSplitter(QWidget* parent, int rows, int columns) {
    auto* s = new CSplitterWndX(profile_, parent);
    if (!s->CreateStatic(rows, columns)) {
        delete s;
        return nullptr;
    }
    // A splitter inside a pane of another one adds that pane's number to its name.
    std::string n = name;
    // Climbs from the parent towards the window until a widget is found whose grandparent is a
    // CSplitterWndX: that widget is the pane, its parent the row. Only the nearest enclosing
    // splitter adds to the name.
    for (QWidget* w = parent; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        QWidget* line = w->parentWidget();
        auto* outer = line != nullptr ? dynamic_cast<CSplitterWndX*>(line->parentWidget()) : nullptr;
        if (outer == nullptr) continue;
        for (int r = 0; r < outer->rows(); ++r) {
            for (int c = 0; c < outer->columns(); ++c) {
                // Row 1, column 1 gives 0xE900 + 16 + 1 = 59665, so "Main" becomes "Main.59665".
                // Numbers stay distinct for up to 16 columns. Changing the formula would orphan
                // the sizes stored under the old names.
                if (outer->GetPane(r, c) == w) n += platform::format_c(".%d", 0xE900 + 16 * r + c);
            }
        }
        break;
    }
    s->set_settings_name(n);
    // GetPane and CreatePaneView work on the splitter made last.
    splitter_ = s;
    return s;
}

QWidget* CFrameSettings::GetPane(int row, int column) const {
    return splitter_ && splitter_->rows() > 0 ? splitter_->GetPane(row, column) : nullptr;
}

// Fills an empty pane through CreateView, or swaps the view of an occupied one; in the second case
// width and height are ignored. False without a splitter, which lets CMDIChildWndX fall back to
// filling the whole frame.
bool CFrameSettings::CreatePaneView(QWidget* view, int row, int column, int width, int height) {
    if (!splitter_ || view == nullptr) return false;
    if (splitter_->has_view(row, column)) {
        // An occupied pane: the new view takes the old one's place and size.
        QWidget* old = splitter_->GetPane(row, column);
        // Measured before the swap, because the old view is deleted with it. The splitter's
        // has-view mark stays set, so nothing else needs updating.
        const QSize size(splitter_->column_width(column), splitter_->row_height(row));
        delete static_cast<QSplitter*>(old->parentWidget())->replaceWidget(column, view);
        view->resize(size);
        return true;
    }
    // Restore is requested for every pane but takes effect only when the last empty one is filled.
    return splitter_->CreateView(row, column, view, QSize(width, height), true);
}

// ---- CFrameWndX ----

CFrameWndX::CFrameWndX(platform::GridProfile& profile, QWidget* parent)
    : QMainWindow(parent), settings_("MainFrame", profile) {}

CFrameWndX::~CFrameWndX() { settings_.SavePlacement(this, GetWindowPlacement(this)); }

CSplitterWndX* CFrameWndX::CreateSplitter(int rows, int columns) {
    CSplitterWndX* s = settings_.CreateSplitter(this, rows, columns);
    if (s != nullptr) setCentralWidget(s);
    return s;
}

// Qt's show functions end up here, which makes it the one place to restore before the window
// appears. When RestorePlacement answers false this show is dropped, but the next one goes
// through, as the pending flag is then cleared.
void CFrameWndX::setVisible(bool visible) {
    if (visible && settings_.restore_pending && !settings_.RestorePlacement(this, 1)) return;
    QMainWindow::setVisible(visible);
}

// ---- CMDIChildWndX ----

CMDIChildWndX::CMDIChildWndX(platform::GridProfile& profile, QWidget* parent)
    : QMdiSubWindow(parent), settings_("ChildFrame", profile) {
    // A close that is accepted deletes the frame. closeEvent keeps a frame alive by ignoring the
    // event.
    setAttribute(Qt::WA_DeleteOnClose);
}

CMDIChildWndX::~CMDIChildWndX() {
    settings_.SavePlacement(this, placement());
    // Tells the holder of the variable that the frame is gone. The variable must outlive the
    // frame.
    if (destroy_notify_ != nullptr) *destroy_notify_ = 0;
}

// The name is both the storage key and part of the title, so it has to be set before the first
// show for the right placement to be found. "Orders" yields the pattern "Orders - %s", but only
// when no pattern exists; a later rename keeps the first one.
void CMDIChildWndX::SetFrameName(const std::string& name) {
    frame_name_ = name;
    settings_.name = name;
    if (title_pattern_.empty()) title_pattern_ = name + " - %s";
    UpdateTitle();
}

void CMDIChildWndX::SetTitlePattern(const std::string& pattern) {
    title_pattern_ = pattern;
    UpdateTitle();
}

// The texts come from the template given to LoadFrame, so an id can't be found before that call.
bool CMDIChildWndX::SetTitlePatternId(std::uint32_t id) {
    const auto text = strings_.find(id);
    if (text == strings_.end()) return false;
    SetTitlePattern(text->second);
    return true;
}

void CMDIChildWndX::set_document_title(const std::string& title) {
    document_title_ = title;
    UpdateTitle();
}

// Frames of the same area with the same settings name and document, in creation order. This frame
// is among them once it is in an area; outside an area the list is empty.
std::vector<CMDIChildWndX*> CMDIChildWndX::siblings(bool visible_only) const {
    std::vector<CMDIChildWndX*> out;
    const QMdiArea* area = mdiArea();
    if (area == nullptr) return out;
    for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder)) {
        auto* f = dynamic_cast<CMDIChildWndX*>(w);
        if (f != nullptr && f->settings_.name == settings_.name && f->document_ == document_ &&
            (!visible_only || f->isVisible())) {
            out.push_back(f);
        }
    }
    return out;
}

// Renders the titles of all visible siblings, not just this one, since one frame's coming or going
// changes the others' numbers. With two frames of "Orders - %s" on document "May" the titles are
// "Orders - May:1" and "Orders - May:2"; when one goes, an update from the other drops its number.
void CMDIChildWndX::UpdateTitle() {
    if (title_pattern_.empty()) return;
    const auto render = [](CMDIChildWndX* f, int number) {
        std::string t = f->title_pattern_;
        // A plain text replacement of the first "%s", so other percent signs in a pattern do no
        // harm. A document's title takes precedence over document_title_.
        if (const auto at = t.find("%s"); at != std::string::npos) t.replace(at, 2, f->document_ ? f->document_->title() : f->document_title_);
        if (number > 0) t += platform::format_c(":%d", number);
        f->setWindowTitle(QString::fromStdString(t));
    };
    // Frames of one name count themselves ":1", ":2", ... while more than one shows.
    const auto shown = siblings(true);
    if (shown.size() > 1) {
        for (std::size_t i = 0; i < shown.size(); ++i) render(shown[i], static_cast<int>(i) + 1);
    } else {
        for (CMDIChildWndX* f : shown) render(f, 0);
        // A hidden frame, or one outside any area, isn't in the list but still gets its plain
        // title.
        if (shown.empty() || shown.front() != this) render(this, 0);
    }
}

CSplitterWndX* CMDIChildWndX::CreateSplitter(int rows, int columns) {
    CSplitterWndX* s = settings_.CreateSplitter(this, rows, columns);
    if (s != nullptr) setWidget(s);
    return s;
}

// A frame without a splitter answers with its single widget, whatever row and column are asked
// for.
QWidget* CMDIChildWndX::GetPane(int row, int column) const {
    QWidget* pane = settings_.GetPane(row, column);
    return pane != nullptr ? pane : widget();
}

bool CMDIChildWndX::CreatePaneView(QWidget* view, int row, int column, int width, int height) {
    if (settings_.CreatePaneView(view, row, column, width, height)) return true;
    if (view == nullptr) return false;
    setWidget(view);
    return true;
}

// Combines the current show state with the last rectangle the frame had while neither minimized
// nor maximized, so that a frame closed maximized still stores the size to return to.
WindowPlacement CMDIChildWndX::placement() const {
    WindowPlacement p = GetWindowPlacement(this);
    if (normal_.isValid()) p.set_normal(normal_);
    return p;
}

// Must run after the base class has handled a move or resize. The state test keeps minimized and
// maximized rectangles out of normal_.
void CMDIChildWndX::track_normal() {
    if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) == 0) normal_ = geometry();
}

void CMDIChildWndX::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    track_normal();
}

void CMDIChildWndX::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    track_normal();
}

void CMDIChildWndX::setVisible(bool visible) {
    if (visible && settings_.restore_pending) {
        // The count includes this frame, so a value above 1 means another frame of the same name
        // and document is open and only the size is restored.
        if (!settings_.RestorePlacement(this, static_cast<int>(siblings(false).size()))) return;
        track_normal();
    }
    // Compared before the base call, which alters isVisible. Repeated shows or hides then neither
    // write the profile nor renumber titles.
    const bool changed = visible != isVisible();
    QMdiSubWindow::setVisible(visible);
    if (changed) {
        settings_.SaveVisible(this, visible);
        UpdateTitle();
    }
}

// Carries out a show command, then stores the visibility and refreshes the titles of the
// document's frames. Commands not listed in the switch show the frame normally.
void CMDIChildWndX::ShowFrame(std::uint32_t command) {
    QMdiArea* area = mdiArea();
    // Before the active frame is hidden, another visible frame of its document is activated, so
    // the choice isn't left to Qt. This must come first, while the frame is still the active one.
    if (command == kShowHide && area != nullptr && area->activeSubWindow() == this) {
        for (QMdiSubWindow* w : CollectFrames(document())) {
            if (w != this && w->isVisible()) {
                area->setActiveSubWindow(w);
                break;
            }
        }
    }
    switch (command) {
    case kShowHide: setVisible(false); break;
    case kShowMinimized: showMinimized(); break;
    case kShowMaximized: showMaximized(); break;
    default: showNormal(); break;
    }
    settings_.SaveVisible(this, isVisible());
    for (QMdiSubWindow* w : CollectFrames(document())) {
        if (auto* f = dynamic_cast<CMDIChildWndX*>(w)) f->UpdateTitle();
    }
}

// A frame marked as not to be shown ignores activation. The hide command is turned into a normal
// show, since the frame is about to become the active one.
void CMDIChildWndX::ActivateFrame(std::uint32_t command) {
    if (!settings_.show_on_restore) return;
    ShowFrame(command == kShowHide ? kShowNormal : command);
    if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
}

void CMDIChildWndX::SetShow(bool show) {
    // Set before ActivateFrame, which returns at once while the flag is off. Passing false only
    // records the wish; it does not hide a visible frame.
    settings_.show_on_restore = show;
    if (show) ActivateFrame(kShowNormal);
    UpdateTitle();
}

// In the hide and minimize modes the event is ignored, so the frame survives. Otherwise the main
// frame may refuse the close of a document's last normal frame, and the document is told only once
// that has passed.
void CMDIChildWndX::closeEvent(QCloseEvent* event) {
    switch (close_mode_) {
    case kHide:
        event->ignore();
        hide();
        return;
    case kMinimize:
        event->ignore();
        showMinimized();
        return;
    default: break;
    }
    if (document_) {
        // The last normal frame of its document: the main frame may keep it open.
        int normal = 0;
        for (QMdiSubWindow* w : CollectFrames(document_)) {
            const auto* f = dynamic_cast<const CMDIChildWndX*>(w);
            // Frames that merely hide or minimize don't keep a document open. With one frame of
            // each mode, closing the kClose one gives a count of 1, and the main frame is asked.
            if (f != nullptr && f->close_mode_ == kClose) ++normal;
        }
        auto* main = mdiArea() != nullptr ? dynamic_cast<CFrameWndX*>(mdiArea()->window()) : nullptr;
        // Only the answer -1 stops the close; any other value, or no handler, lets it go on.
        if (normal == 1 && main != nullptr && main->on_last_frame_closing && main->on_last_frame_closing(this) == -1) {
            event->ignore();
            return;
        }
        if (document_->on_frame_closing) document_->on_frame_closing(this);
    }
    QMdiSubWindow::closeEvent(event);
}

void CMDIChildWndX::SetDocument(CDocumentX* document) {
    document_ = document;
    UpdateTitle();
}

// Ties the frame to a document, a menu and an MDI area. A null parent is refused before anything
// is changed. The frame must join the area before its title is made, because UpdateTitle looks for
// siblings there.
bool CMDIChildWndX::LoadFrame(const FrameTemplate& t, QMdiArea* parent, CDocumentX* document) {
    if (parent == nullptr) return false;
    document_ = document;
    strings_ = t.strings;
    // The frame's own menu id wins over the template's; 0 means none was set. An id without a menu
    // leaves the menu bar as it was.
    const auto menu = t.menus.find(menu_id_ != 0 ? menu_id_ : t.menu);
    if (menu != t.menus.end()) {
        menu_bar_ = std::make_unique<QMenuBar>();
        BuildMenuBar(menu_bar_.get(), menu->second);
        ApplyMenuReplacements(menu_bar_.get(), replacements_, t.menus);
    }
    parent->addSubWindow(this);
    // Only the part before the first line feed is a title: "Orders\nOrd" gives "Orders". It serves
    // frames that have no pattern.
    const std::string title = t.title.substr(0, t.title.find('\n'));
    if (title_pattern_.empty()) {
        setWindowTitle(QString::fromStdString(title));
    } else {
        UpdateTitle();
    }
    return true;
}

// Loads and shows the frame. Without an area it takes the first main window whose central widget
// is one; if there is none, LoadFrame gets null and the answer is false.
bool CMDIChildWndX::OpenFrame(CDocumentX* document, const FrameTemplate& t, QMdiArea* area) {
    if (area == nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* main = qobject_cast<QMainWindow*>(w);
            area = main != nullptr ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
            if (area != nullptr) break;
        }
    }
    // The frame keeps its own copy of the template, so the caller's need not live as long.
    owned_template_ = std::make_unique<FrameTemplate>(t);
    if (!LoadFrame(*owned_template_, area, document)) return false;
    show();
    // The new frame counts only once it is visible, so the document's titles are renumbered after
    // show.
    for (QMdiSubWindow* w : CollectFrames(document)) {
        if (auto* f = dynamic_cast<CMDIChildWndX*>(w)) f->UpdateTitle();
    }
    return true;
}

// Climbs to the nearest CMDIChildWndX, starting with the window itself. That frame alone decides:
// if it lacks the item, the search does not go on to its parents.
std::optional<std::intptr_t> GetFrameItem(const QWidget* window, const std::string& name) {
    for (const QWidget* w = window; w != nullptr; w = w->parentWidget()) {
        if (const auto* f = dynamic_cast<const CMDIChildWndX*>(w)) {
            const auto it = f->items_.find(name);
            if (it == f->items_.end()) return std::nullopt;
            return it->second;
        }
    }
    return std::nullopt;
}

void CDocumentX::SetTitle(const std::string& title) {
    title_ = title;
    for (QMdiSubWindow* w : CollectFrames(this)) {
        if (auto* f = dynamic_cast<CMDIChildWndX*>(w)) f->UpdateTitle();
    }
}

namespace {

// An entry with sub-items becomes a submenu, filled by recursion, and its own command is not used.
// An entry with neither text nor command is a separator. The rest store their command as action
// data, which ApplyMenuReplacements compares with its keys.
void add_items(QMenu* menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        const QString text = QString::fromStdString(item.text.substr(0, 255));
        if (!item.items.empty()) {
            add_items(menu->addMenu(text), item.items);
        } else if (item.text.empty() && item.command == 0) {
            menu->addSeparator();
        } else {
            menu->addAction(text)->setData(item.command);
        }
    }
}

} // namespace

void BuildMenuBar(QMenuBar* bar, const MenuResource& menu) {
    bar->clear();
    for (const MenuItem& popup : menu) {
        add_items(bar->addMenu(QString::fromStdString(popup.text.substr(0, 255))), popup.items);
    }
}

// Swaps the contents of pop-ups while their place and caption on the bar stay. Records apply in
// order, so a later match overrides an earlier one. A record naming an unknown menu or sub-menu is
// skipped before the pop-up is cleared.
void ApplyMenuReplacements(QMenuBar* bar, const std::vector<MenuReplacement>& replacements,
                           const std::map<std::uint32_t, MenuResource>& menus) {
    const QList<QAction*> positions = bar->actions();
    for (qsizetype at = 0; at < positions.size(); ++at) {
        QMenu* popup = positions[at]->menu();
        if (popup == nullptr) continue;
        for (const MenuReplacement& r : replacements) {
            // The key is read before each record: an earlier one may have changed the pop-up.
            const QList<QAction*> items = popup->actions();
            // Keys below 0x8000 are positions: key 2 means the third pop-up. From 0x8000 on, a key
            // is the command of the pop-up's first entry. A leading separator holds no data, reads
            // as 0 and so can't match.
            const bool by_position = r.key < 0x8000 && r.key == static_cast<std::uint32_t>(at);
            const bool by_command = r.key >= 0x8000 && !items.isEmpty() && items.front()->menu() == nullptr &&
                                    items.front()->data().toUInt() == r.key;
            if (!by_position && !by_command) continue;
            const auto menu = menus.find(r.menu);
            if (menu == menus.end() || r.sub_menu >= menu->second.size()) continue;
            popup->clear();
            add_items(popup, menu->second[r.sub_menu].items);
        }
    }
}

// A null document accepts all MDI windows, even ones that aren't CMDIChildWndX. A name filter
// limits the result to that class; an empty filter text accepts every name. Within an area the
// order is that of creation.
std::vector<QMdiSubWindow*> CollectFrames(const CDocumentX* document, const std::string* name_filter) {
    std::vector<QMdiSubWindow*> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (const QMdiArea* area : top->findChildren<QMdiArea*>()) {
            for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder)) {
                const auto* f = dynamic_cast<const CMDIChildWndX*>(w);
                if (document != nullptr && (f == nullptr || f->document() != document)) continue;
                if (name_filter != nullptr &&
                    (f == nullptr || (!name_filter->empty() && f->settings().name != *name_filter))) {
                    continue;
                }
                // A top-level widget can also be the child of another, as dialogs often are, so
                // the same area may be reached twice.
                if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
            }
        }
    }
    return out;
}

// The first main window with an MDI area settles the answer, which is null when its active window
// is missing or no CMDIChildWndX.
CDocumentX* GetMainActiveDocument() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(top);
        const auto* area = main != nullptr ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
        if (area == nullptr) continue;
        const auto* f = dynamic_cast<const CMDIChildWndX*>(area->activeSubWindow());
        return f != nullptr ? f->document() : nullptr;
    }
    return nullptr;
}

QMdiSubWindow* FirstFrameOf(const CDocumentX* document) {
    const auto frames = CollectFrames(document);
    return frames.empty() ? nullptr : frames.front();
}

CMDIChildWndX* FindFrameByName(const CDocumentX* document, const std::string& name) {
    const auto frames = CollectFrames(document, &name);
    // The cast holds because a name filter lets only CMDIChildWndX through. An empty name would
    // match every frame and is therefore refused.
    return frames.empty() || name.empty() ? nullptr : static_cast<CMDIChildWndX*>(frames.front());
}

// The window must be the pane's own widget, with the row as parent and the splitter above it; a
// widget deeper inside a pane gets null.
QWidget* GetSplitterSibling(const QWidget* window, int row, int column) {
    const QWidget* line = window != nullptr ? window->parentWidget() : nullptr;
    const auto* splitter = line != nullptr ? dynamic_cast<const CSplitterWndX*>(line->parentWidget()) : nullptr;
    return splitter != nullptr ? splitter->GetPane(row, column) : nullptr;
}

// Takes over the frame: when loading fails, it is deleted along with the view placed in it, and
// the caller must not use either again.
CMDIChildWndX* CreateChildFrame(CMDIChildWndX* frame, CDocumentX* document, QWidget* view, QMdiArea* parent,
                                const FrameTemplate& t, bool visible) {
    if (frame == nullptr) return nullptr;
    if (view != nullptr) frame->setWidget(view);
    if (!frame->LoadFrame(t, parent, document)) {
        delete frame;
        return nullptr;
    }
    // Set before show, because the restore triggered by the first show reads it.
    frame->settings().show_on_restore = visible;
    if (visible) frame->show();
    return frame;
}

namespace {

// Number 0 is the main frame and uses the bare name; child 3 of "Layout" is stored in "Layout.3".
std::string tree_section(const std::string& name, unsigned number) {
    return number == 0 ? name : platform::format_c("%s.%u", name.c_str(), number);
}

QWidget* main_window_or(QWidget* frame) {
    if (frame != nullptr) return frame;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) != nullptr) return w;
    }
    return nullptr;
}

WindowPlacement placement_of(const QWidget* frame) {
    if (const auto* child = dynamic_cast<const CMDIChildWndX*>(frame)) return child->placement();
    return GetWindowPlacement(frame);
}

} // namespace

// Saves a frame and, for a main window, the MDI children by calling itself with their 1-based
// creation number. With the second of three children active, "WindowActive" is 2 and the sections
// end in .3, .2 and .1. Without an active child, no children are written. The recursion ends
// there, as a child is no QMainWindow.
bool SaveFrameTree(platform::GridProfile& profile, QWidget* frame, const std::string& name, unsigned number) {
    frame = main_window_or(frame);
    if (frame == nullptr) return false;
    const std::string section = tree_section(name, number);
    auto* main = qobject_cast<QMainWindow*>(frame);
    if (auto* area = main != nullptr ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr) {
        const QList<QMdiSubWindow*> children = area->subWindowList(QMdiArea::CreationOrder);
        if (QMdiSubWindow* active = area->activeSubWindow()) {
            profile.write(section, "WindowActive",
                          platform::format_c("%lld", static_cast<long long>(children.indexOf(active)) + 1));
            for (qsizetype i = children.size(); i-- > 0;) {
                SaveFrameTree(profile, children[i], name, static_cast<unsigned>(i) + 1);
            }
        }
    }
    WritePlacementText(profile, section, "WindowPos", placement_of(frame));
    // Qt's dock state is binary, so it is stored as Base64 text; RestoreFrameTree decodes it the
    // same way.
    if (main != nullptr) profile.write(section, "DockState", main->saveState().toBase64().toStdString());
    return true;
}

// Restores a single frame, without descending to the children: the caller passes each child with
// the number it was saved under. With no stored placement, an MDI child is minimized and other
// windows are shown normally.
bool RestoreFrameTree(const platform::GridProfile& profile, QWidget* frame, const std::string& name,
                      unsigned number) {
    frame = main_window_or(frame);
    if (frame == nullptr) return false;
    const std::string section = tree_section(name, number);
    if (const auto p = ReadPlacementText(profile, section, "WindowPos")) {
        SetWindowPlacement(frame, *p);
    } else if (qobject_cast<QMdiSubWindow*>(frame) != nullptr) {
        frame->showMinimized();
    } else {
        frame->showNormal();
    }
    auto* main = qobject_cast<QMainWindow*>(frame);
    const auto dock = profile.read(section, "DockState");
    if (main != nullptr && dock) main->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*dock)));
    return true;
}

} // namespace zm::paramdialog
