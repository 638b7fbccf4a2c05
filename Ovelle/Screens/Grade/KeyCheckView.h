#pragma once

#include "Model/AppModel.h"
#include "Screens/Grade/KeyCheckState.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QStyledItemDelegate>

class QLabel;
class QPushButton;
class QScrollArea;
class SymbolLabel;

// A round letter of a "Needs a Look" row, 34 px across: white on the accent once chosen,
// else on a faint disc, with an orange ring on the scan's darkest mark while another
// letter (or none) is chosen. Only the circle takes clicks.
class KeyLetterButton : public QAbstractButton {
public:
    KeyLetterButton(const QString& letter, QWidget* parent);

    void setRinged(bool ringed);
    bool isRinged() const { return m_ringed; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override;

private:
    bool m_ringed = false;
};

// One read that needs a look: what was read (title, note, the scanned row) beside a letter
// per choice and the keep button. Made once; `refresh` shows the state's answer.
class KeyCheckRow : public QWidget {
    Q_OBJECT

public:
    KeyCheckRow(const KeyCheckState& state, const KeyRead& read, QWidget* parent);

    int question() const { return m_question; }
    void refresh(const KeyCheckState& state);

    KeyLetterButton* letter(int choice) const;
    QPushButton* keepButton() const { return m_keep; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* noteLabel() const { return m_note; }
    // The scanned row's picture; null when the read has none that decodes.
    QWidget* crop() const { return m_crop; }

Q_SIGNALS:
    void letterChosen(int question, int choice);
    void kept(int question);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_question;
    bool m_settled = false;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_note;
    QWidget* m_crop = nullptr;
    std::vector<KeyLetterButton*> m_letters;
    QPushButton* m_keep;
};

// The key grid's items: one per question of the test, read from the state.
class KeyCheckGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit KeyCheckGridModel(const KeyCheckState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Every question may look different after an edit.
    void refresh();

    const KeyCheckState& state() const { return m_state; }

private:
    const KeyCheckState& m_state;
};

// Where the parts of a grid cell lie, for painting and for clicks.
struct KeyCheckCellGeometry {
    static constexpr int numberWidth = 30;
    static constexpr int letterSize = 22;
    static constexpr int gap = 5;
    static constexpr int height = 24;

    static QRect numberRect(const QRect& cell);
    static QRect letterRect(const QRect& cell, int choice);
    static QRect trailingRect(const QRect& cell, int choices);
    // The letter under a point, if any.
    static std::optional<int> letterAt(const QRect& cell, int choices, const QPoint& point);
};

// Paints a cell (number, letters, the needs-a-look symbol or "was …") and turns a click on
// a letter into letterClicked.
class KeyCheckGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The width of a cell: the grid shares its width among its columns.
    void setCellWidth(int width) { m_cellWidth = width; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

Q_SIGNALS:
    void letterClicked(int question, int choice);

private:
    int m_cellWidth = 196;
};

// The whole key, question by question, in columns at least 196 px wide filled row by row
// (1, 2, 3 across). As tall as its rows: the sheet's scroll area scrolls it, and only the
// cells in view are painted. Each letter is its own accessible button ("Question 3, B").
class KeyCheckGridView : public QListView {
    Q_OBJECT

public:
    KeyCheckGridView(KeyCheckGridModel* model, QWidget* parent);

    KeyCheckGridModel* gridModel() const { return m_model; }
    int columnCount() const { return m_columns; }
    // A letter's rectangle in the view's viewport.
    QRect letterRect(int question, int choice) const;

Q_SIGNALS:
    void letterClicked(int question, int choice);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    KeyCheckGridModel* m_model;
    KeyCheckGridDelegate* m_delegate;
    int m_columns = 1;
};

// The key-check sheet: a scanned key looked over, settled and applied. Window-modal over
// the main window while the model's keyCheck is set; the main window makes it afresh for
// each check (answers and settled start over) and closes it when keyCheck is cleared.
// Cancel, Escape and the title bar's close leave the test untouched; "Use This Key" hands
// the answers to the model's useKey, the only way this sheet changes the key.
class KeyCheckView : public QDialog {
    Q_OBJECT

public:
    KeyCheckView(AppModel& model, const AppModel::KeyCheck& check, const Exam& exam, QWidget* parent = nullptr);

    const KeyCheckState& state() const { return m_state; }

    QLabel* sourceLabel() const { return m_source; }
    QLabel* headerMessage() const { return m_message; }
    QLabel* gradingNote() const { return m_gradingNote; }
    std::vector<SymbolLabel*> readingNotes() const { return m_notes; }
    QLabel* needsLookCaption() const { return m_caption; }
    QWidget* needsLookSection() const { return m_needsLook; }
    std::vector<KeyCheckRow*> rows() const { return m_rows; }
    KeyCheckRow* row(int question) const;
    QLabel* differCount() const { return m_differ; }
    KeyCheckGridView* grid() const { return m_grid; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* status() const { return m_status; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* useButton() const { return m_use; }

private:
    void refresh();
    void useKey();

    AppModel& m_model;
    QUuid m_examID;
    KeyCheckState m_state;

    QLabel* m_source;
    QLabel* m_message;
    QLabel* m_gradingNote = nullptr;
    std::vector<SymbolLabel*> m_notes;
    QLabel* m_caption = nullptr;
    QWidget* m_needsLook = nullptr;
    std::vector<KeyCheckRow*> m_rows;
    QLabel* m_differ;
    KeyCheckGridModel* m_gridModel;
    KeyCheckGridView* m_grid;
    QScrollArea* m_scroll;
    QLabel* m_status;
    QPushButton* m_cancel;
    QPushButton* m_use;
};
