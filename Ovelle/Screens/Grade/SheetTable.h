#pragma once

#include "Screens/Grade/SheetRows.h"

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

// The widths of the sheet table's columns for a viewport `width` pixels wide: "#" 30,
// "Ver." 34, "%" 40 and "Review" 56 always; "ID" and "Score" at their ideal 70 while the
// Student column keeps at least `studentRoom` beside them, then narrowing as the table
// does, down to 56 and 60, so the names keep what room there is. Student takes the rest
// (the view stretches it).
struct SheetColumnWidths {
    static constexpr int number = 30;
    static constexpr int version = 34;
    static constexpr int percent = 40;
    static constexpr int review = 56;
    static constexpr int studentRoom = 140;  // a name of about twenty characters
    int studentID = 70;
    int score = 70;

    static SheetColumnWidths forWidth(int width);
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectFromModel();
    void takeSelection();
    void refreshJobState();
    void fitColumns();

    AppModel& m_model;
    SheetTableModel* m_rows;
    QTableView* m_view;
    QLabel* m_footer;
    QPushButton* m_addScans;
    bool m_selecting = false;  // the view is being set from the model
};
