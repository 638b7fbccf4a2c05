#pragma once

#include "Screens/SheetRows.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QWidget>

#include <array>

class AppModel;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

// The sheet rows as a table: "#", "Student", "ID", "Ver.", "Score", "%", "Review". A
// left-out row is struck through and greyed, with "Left out" under Score and nothing
// under % and Review.
class SheetTableModel : public QAbstractTableModel {
public:
    enum Column { number, student, studentID, version, score, percent, review, columns };

    using QAbstractTableModel::QAbstractTableModel;

    // Takes new rows. The same sheets in the same order change in place (the view keeps
    // its selection and scroll position); anything else resets the table.
    void setRows(std::vector<SheetRow> rows);
    const std::vector<SheetRow>& rows() const { return m_rows; }
    // The row of a sheet; -1 when it has none.
    int rowOf(const QUuid& sheet) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static Qt::Alignment columnAlignment(Column column);
    enum ReviewSymbol { doneSymbol, openSymbol };
    QPixmap reviewSymbol(ReviewSymbol which) const;

    std::vector<SheetRow> m_rows;
    mutable std::array<QPixmap, 2> m_reviewSymbols;
};

// The left pane of the Grade step: one row per graded sheet, its selection bound to the
// model's selected sheet, a context menu per row, and a footer with the counts and
// "Add Scans…". Keeps no state of its own beyond the rows it was last given.
class SheetTable : public QWidget {
public:
    explicit SheetTable(AppModel& model, QWidget* parent = nullptr);

    void showDocument(const ExamDocument& document);

    // The menu for a sheet's row: leave out or include, rescan, remove. Empty when the
    // shown document has no such sheet. The caller owns it.
    QMenu* makeContextMenu(const QUuid& sheet);

    QTableView* view() const { return m_view; }
    SheetTableModel* tableModel() const { return m_rows; }
    QLabel* footer() const { return m_footer; }
    QPushButton* addScansButton() const { return m_addScans; }

private:
    void selectFromModel();
    void takeSelection();
    void refreshJobState();

    AppModel& m_model;
    SheetTableModel* m_rows;
    QTableView* m_view;
    QLabel* m_footer;
    QPushButton* m_addScans;
    bool m_selecting = false;  // the view is being set from the model
};
