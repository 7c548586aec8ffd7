#pragma once
// Frame windows that remember themselves in the library's profile (section
// "WindowSettings"): a main frame (QMainWindow), an MDI child frame (QMdiSubWindow) and a
// static splitter of rows and columns (QSplitter). A frame takes its stored placement the
// first time it is shown and stores it when destroyed; the splitter stores its pane sizes
// when destroyed and takes them back when its views are in place. No dialog of the library
// opens them: they complete the framework for programs built on it.
//
// Profile texts: "WindowPos.<name>" the placement text, "WindowVisible.<name>" 1 or 0
// (written on showing and hiding a child frame, read by nobody), and
// "WindowSize.<splitter>.<column>.<row>" the column's width and the row's height.
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paramdialog/window_helpers.h"
#include "platform/grid/grid_profile.h"

namespace zm::paramdialog {

class CMDIChildWndX;

// A menu as data: a pop-up when it has items, a separator when it has neither text nor
// command, else an item with its command number.
struct MenuItem {
    MenuItem() = default;
    MenuItem(std::string text, std::uint32_t command = 0, std::vector<MenuItem> items = {})
        : text(std::move(text)), command(command), items(std::move(items)) {}
    std::string text;
    std::uint32_t command = 0;
    std::vector<MenuItem> items;
};
// A menu bar: its pop-ups, by position.
using MenuResource = std::vector<MenuItem>;

// A frame's pop-up swapped for a sub-menu of another menu when the frame is loaded. key:
// below 0x8000 a position in the menu bar, else the command of the pop-up's first item.
struct MenuReplacement {
    std::uint32_t key = 0;
    std::uint32_t menu = 0;
    std::uint32_t sub_menu = 0;
};

// What a child frame is loaded from: its title (the first line), the shared menu by
// number and the menus it may name.
struct FrameTemplate {
    std::string title;
    std::uint32_t menu = 0;
    std::map<std::uint32_t, MenuResource> menus;
    std::map<std::uint32_t, std::string> strings; // texts by resource number (title patterns)
};

// The document a child frame shows: a title for the frames' titles, and a hook run when
// one of its frames closes.
class CDocumentX : public QObject {
public:
    explicit CDocumentX(std::string title = {}, QObject* parent = nullptr) : QObject(parent), title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    // Titles every frame of the document again.
    void SetTitle(const std::string& title);
    std::function<void(CMDIChildWndX*)> on_frame_closing;

private:
    std::string title_;
};

// Fills the bar with the menu, items carrying their command as data (texts up to 255
// characters).
void BuildMenuBar(QMenuBar* bar, const MenuResource& menu);
// Every pop-up that a record names by position or by its first command takes the items of
// the record's sub-menu instead; records naming no known menu are passed over.
void ApplyMenuReplacements(QMenuBar* bar, const std::vector<MenuReplacement>& replacements,
                           const std::map<std::uint32_t, MenuResource>& menus);

class CSplitterWndX final : public QSplitter {
public:
    CSplitterWndX(platform::GridProfile& profile, QWidget* parent);
    // Stores the pane sizes (with a settings name).
    ~CSplitterWndX() override;

    // rows x columns empty panes; every row shares the column widths.
    bool CreateStatic(int rows, int columns);
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const std::string& settings_name() const { return name_; }
    void set_settings_name(std::string name) { name_ = std::move(name); }

    // The widget in a pane (a view, or the empty pane's stand-in); none out of range.
    QWidget* GetPane(int row, int column) const;
    bool has_view(int row, int column) const;
    // The view into the pane with its size (0 x 0: an even share); with restore the
    // stored pane sizes follow.
    bool CreateView(int row, int column, QWidget* view, QSize size, bool restore);
    // Stored sizes for every pane that has one, applied once every pane has its view.
    void RestorePaneSizes();
    void SavePaneSizes() const;
    int column_width(int column) const;
    int row_height(int row) const;

private:
    QSplitter* row(int r) const;
    void apply();
    void keep_columns_together(int source_row);

    platform::GridProfile& profile_;
    std::string name_;
    int rows_ = 0, columns_ = 0;
    std::vector<std::vector<bool>> views_;
    std::vector<int> widths_, heights_;
    bool syncing_ = false;
};

// What a frame keeps of itself: its settings name, its splitter, whether its placement is
// still to be restored, and whether restoring shows it.
class CFrameSettings {
public:
    CFrameSettings(std::string name, platform::GridProfile& profile) : name(std::move(name)), profile_(profile) {}
    virtual ~CFrameSettings() = default;

    std::string name;
    bool restore_pending = true;
    bool show_on_restore = true;

    // The frame's placement, unless it was never shown.
    void SavePlacement(const QWidget* frame, const WindowPlacement& placement);
    // Only the first time: the stored placement (its size alone with siblings above 1, the
    // frame staying where it is). False when the frame is to stay hidden.
    bool RestorePlacement(QWidget* frame, int siblings);
    void SaveVisible(const QWidget* frame, bool visible);
    CSplitterWndX* CreateSplitter(QWidget* parent, int rows, int columns);
    CSplitterWndX* splitter() const { return splitter_; }
    QWidget* GetPane(int row, int column) const;
    bool CreatePaneView(QWidget* view, int row, int column, int width, int height);
    platform::GridProfile& profile() const { return profile_; }

private:
    platform::GridProfile& profile_;
    QPointer<CSplitterWndX> splitter_;
};

class CFrameWndX : public QMainWindow {
public:
    explicit CFrameWndX(platform::GridProfile& profile, QWidget* parent = nullptr);
    ~CFrameWndX() override;
    CFrameSettings& settings() { return settings_; }
    // The splitter as the central widget.
    CSplitterWndX* CreateSplitter(int rows, int columns);
    void setVisible(bool visible) override;

    // Asked when the last normal child frame of a document is to close (the frame's
    // question 1924 of old); -1 keeps the child open.
    std::function<int(CMDIChildWndX*)> on_last_frame_closing;

private:
    CFrameSettings settings_;
};

class CMDIChildWndX : public QMdiSubWindow {
public:
    enum CloseMode { kClose = 0, kHide = 1, kMinimize = 2 };

    explicit CMDIChildWndX(platform::GridProfile& profile, QWidget* parent = nullptr);
    ~CMDIChildWndX() override;
    CFrameSettings& settings() { return settings_; }
    const CFrameSettings& settings() const { return settings_; }

    // The frame's name is its settings name, and "<name> - %s" its title pattern when it
    // has none.
    void SetFrameName(const std::string& name);
    const std::string& frame_name() const { return frame_name_; }
    void SetTitlePattern(const std::string& pattern);
    // The pattern from the string of that number in the template the frame was loaded from;
    // false (the title stays) when it has none.
    bool SetTitlePatternId(std::uint32_t id);
    void set_document_title(const std::string& title);
    void UpdateTitle();

    void SetDocument(CDocumentX* document);
    CDocumentX* document() const { return document_; }
    // The frame's own menu (0: the template's) and its replacements, taken by LoadFrame.
    void SetMenuId(std::uint32_t menu) { menu_id_ = menu; }
    void AddMenuReplacement(const MenuReplacement& r) { replacements_.push_back(r); }
    // Into the MDI area, for the document: titled from the template, with its menu.
    bool LoadFrame(const FrameTemplate& t, QMdiArea* parent, CDocumentX* document);
    // LoadFrame from a template this frame keeps until it is destroyed, then shown. area:
    // the one of the application's main window when none is given.
    bool OpenFrame(CDocumentX* document, const FrameTemplate& t, QMdiArea* area = nullptr);
    // The menu LoadFrame built (the main window shows it while the frame is active).
    QMenuBar* menu() const { return menu_bar_.get(); }

    CSplitterWndX* CreateSplitter(int rows, int columns);
    QWidget* GetPane(int row, int column) const;
    bool CreatePaneView(QWidget* view, int row, int column, int width = 0, int height = 0);

    // Shows the frame with a show command (kShowHide, kShowNormal, kShowMinimized,
    // kShowMaximized); hiding the active frame first activates another visible frame of its
    // document. Stores whether it is visible and titles the document's frames again.
    void ShowFrame(std::uint32_t command);
    // Activates the frame with the command while it shows on restore; otherwise it stays
    // hidden.
    void ActivateFrame(std::uint32_t command);
    // Whether the frame shows on restore; showing it activates it normally.
    void SetShow(bool show);

    void SetCloseMode(int mode) { close_mode_ = mode; }
    int GetCloseMode() const { return close_mode_; }
    void SetItem(std::intptr_t value, const std::string& name) { items_[name] = value; }
    // Set to 0 when the frame is destroyed.
    void SetDestroyNotify(int* flag) { destroy_notify_ = flag; }

    // The placement with the normal rectangle the frame had before it was maximized or
    // minimized.
    WindowPlacement placement() const;
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend std::optional<std::intptr_t> GetFrameItem(const QWidget* window, const std::string& name);
    // Child frames of the same MDI area with this settings name, visible ones only if asked.
    std::vector<CMDIChildWndX*> siblings(bool visible_only) const;
    void track_normal();

    CFrameSettings settings_;
    QPointer<CDocumentX> document_;
    std::uint32_t menu_id_ = 0;
    std::vector<MenuReplacement> replacements_;
    std::unique_ptr<QMenuBar> menu_bar_;
    std::unique_ptr<FrameTemplate> owned_template_;
    std::map<std::uint32_t, std::string> strings_; // of the template LoadFrame took
    std::string frame_name_, title_pattern_, document_title_;
    std::map<std::string, std::intptr_t> items_;
    int close_mode_ = kClose;
    int* destroy_notify_ = nullptr;
    QRect normal_;
};

// A value stored with SetItem in the child frame that holds the window.
std::optional<std::intptr_t> GetFrameItem(const QWidget* window, const std::string& name);

// The MDI child frames of every area of the application, in the order they were made: those
// of the document (all when none). With a name filter only CMDIChildWndX frames, whose
// settings name must equal a non-empty filter (with regard to case).
std::vector<QMdiSubWindow*> CollectFrames(const CDocumentX* document, const std::string* name_filter = nullptr);
// The document of the active child frame of the application's main window, or none.
CDocumentX* GetMainActiveDocument();
QMdiSubWindow* FirstFrameOf(const CDocumentX* document);
CMDIChildWndX* FindFrameByName(const CDocumentX* document, const std::string& name);
// The pane at row and column of the splitter that holds the window; none out of range.
QWidget* GetSplitterSibling(const QWidget* window, int row, int column);
// Loads the frame (its class chosen by the caller) for the document with the view in it,
// then shows it when visible.
CMDIChildWndX* CreateChildFrame(CMDIChildWndX* frame, CDocumentX* document, QWidget* view, QMdiArea* parent,
                                const FrameTemplate& t, bool visible);

// A frame and, for a main window around an MDI area, its child frames under a key of
// their own: section name (number 0) or "<name>.<number>", with "WindowPos" the placement
// text and, in the main frame's section, "WindowActive" the active child's number and
// "DockState" the docking bars. The children are numbered from 1 in the order they were
// made. frame: the application's first main window when none is given.
bool SaveFrameTree(platform::GridProfile& profile, QWidget* frame, const std::string& name, unsigned number = 0);
// The stored placement with its show command; without one a child frame shows minimized
// and any other normally. Then the docking bars.
bool RestoreFrameTree(const platform::GridProfile& profile, QWidget* frame, const std::string& name,
                      unsigned number = 0);

} // namespace zm::paramdialog
