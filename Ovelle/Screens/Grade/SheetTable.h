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

// What each column needs, in pixels, to show its title and its widest text whole in the
// fonts the table draws them in; 0 where nothing was measured.
struct SheetColumnNeeds {
    int number = 0;
    int studentID = 0;
    int version = 0;
    int score = 0;
    int percent = 0;
    int review = 0;
};

// The widths of the sheet table's columns for a viewport `width` pixels wide. One rule
// for every column but Student: at least its designed width ("#" 30, "Ver." 34, "%" 40,
// "Review" 56, "ID" and "Score" ideally 70) and at least what it `needs`. "ID" and "Score"
// then narrow as the table does while the Student column keeps less than `studentRoom`,
// down to 56 and 60 less whatever the other columns took beyond their designed widths,
// so the names keep the room they have at the narrowest table. Student takes the rest
// (the view stretches it); a text cut short shows whole in its cell's tooltip.
struct SheetColumnWidths {
    static constexpr int designedNumber = 30;
    static constexpr int designedVersion = 34;
    static constexpr int designedPercent = 40;
    static constexpr int designedReview = 56;
    static constexpr int idIdeal = 70;
    static constexpr int idLeast = 56;
    static constexpr int scoreIdeal = 70;
    static constexpr int scoreLeast = 60;
    static constexpr int studentRoom = 140;  // a name of about twenty characters
    int number = designedNumber;
    int studentID = idIdeal;
    int version = designedVersion;
    int score = scoreIdeal;
    int percent = designedPercent;
    int review = designedReview;

    static SheetColumnWidths forWidth(int width, const SheetColumnNeeds& needs = {});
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
    SheetColumnNeeds measureColumns() const;

    AppModel& m_model;
    SheetTableModel* m_rows;
    QTableView* m_view;
    QLabel* m_footer;
    QPushButton* m_addScans;
    SheetColumnNeeds m_needs;
    int m_idDigits = 0;        // the shown test's ID digits, which any ID read fills
    bool m_selecting = false;  // the view is being set from the model
};
