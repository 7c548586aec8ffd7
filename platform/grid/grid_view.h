#pragma once
// The parameter grid on screen: a QTableView over a CParamGrid, with one delegate for the
// cell kinds (text, check box, choice list, edit button, bar and lamp pictures), merged
// rows as spans, hidden columns, widths in twips (dragged at the title row's borders, grown
// where a wider view leaves room for cut texts), F1, right clicks and cell tool tips (the
// whole text of a cut cell).
// Whatever the user does goes to the grid's entry points; the grid tells the view what
// changed. The profile of the dialog library lives in QSettings.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/grid/param_grid.h"

class QLineEdit;
class QSettings;

namespace zm::platform {

// The dialog library's user profile: organisation "Tavo GmbH", or one file (tests).
class QtProfile final : public GridProfile {
public:
    explicit QtProfile(const std::optional<std::filesystem::path>& file = std::nullopt);
    ~QtProfile() override;
    std::optional<std::string> read(std::string_view section, std::string_view key) const override;
    void write(std::string_view section, std::string_view key, std::string_view value) override;
    std::vector<std::string> keys(std::string_view section) const override;
    std::vector<std::string> subsections(std::string_view section) const override;
    QSettings& settings() { return *settings_; }

private:
    std::unique_ptr<QSettings> settings_;
};

// The colour a grid colour value stands for on this palette.
QColor grid_colour(std::uint32_t colour, const QPalette& palette);

class GridTableModel final : public QAbstractTableModel {
public:
    GridTableModel(CParamGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : grid_.rows(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : grid_.cols(); }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void reset() {
        beginResetModel();
        endResetModel();
    }
    void cell_changed(int row, int column) {
        const auto i = index(row, column);
        emit dataChanged(i, i);
    }

private:
    CParamGrid& grid_;
};

class GridDelegate final : public QStyledItemDelegate {
public:
    GridDelegate(CParamGrid& grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* open_editor() const { return editor_; }
    void set_text_edit_setup(std::function<void(QLineEdit*)> setup) { text_edit_setup_ = std::move(setup); }

private:
    CParamGrid& grid_;
    mutable QWidget* editor_ = nullptr;
    std::function<void(QLineEdit*)> text_edit_setup_;
};

class GridView final : public QTableView, private GridObserver {
public:
    // The grid outlives the view.
    explicit GridView(CParamGrid& grid, QWidget* parent = nullptr);
    ~GridView() override;
    CParamGrid& grid() { return grid_; }
    // The editor open on a cell, or null.
    QWidget* open_editor() const { return delegate_->open_editor(); }
    // What the edit of a text cell is given as it opens (the dialog library's: it keeps one
    // line); nothing by default.
    void set_text_edit_setup(std::function<void(QLineEdit*)> setup) {
        delegate_->set_text_edit_setup(std::move(setup));
    }
    // Pixels of a width in twips on this screen, and back.
    int pixels(int twips) const;
    int twips(int pixels) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void grid_structure_changed() override;
    void grid_layout_changed() override;
    void grid_cell_changed(int row, int column) override;
    void grid_end_edit() override;
    void apply_layout();
    void apply_spans(int row);
    // The widths in twips, widened where texts are cut and the view has room to spare.
    void fit_columns();
    // The width the cell's content needs; 0 for a hidden row or a cell of a span.
    int needed_width(int row, int column) const;
    // The cell's content is wider than the cell.
    bool cut(const QModelIndex& index) const;
    // The column whose right border lies under the point in a fixed row, or -1.
    int border_at(const QPoint& point) const;
    void column_resized(int column, int old_size, int new_size);

    CParamGrid& grid_;
    GridTableModel* model_;
    GridDelegate* delegate_;
    bool applying_ = false;
    int dragged_ = -1; // the column whose border the user drags
};

} // namespace zm::platform
