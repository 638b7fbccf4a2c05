#pragma once

#include "Model/AppModel.h"
#include "Screens/Review/ReviewRules.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QTreeView;

// The rows of the Review list: a heading per section ("Pages Not Read", "Sheet 3 · Ada
// Grey") that can't be chosen, and one row per review item. Updated in place: a document
// with the same sections and items only repaints the rows that changed.
class ReviewListModel : public QAbstractListModel {
public:
    enum Role { detailRole = Qt::UserRole + 1, iconRole, tintRole, headerRole, settledRole };

    struct Entry {
        bool header = false;
        QString heading;             // headers
        AppModel::ReviewItem item;   // rows
        ReviewRow row;               // rows
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    using QAbstractListModel::QAbstractListModel;

    // The entries of a document: issues under "Pages Not Read" (when there are any), then
    // one section per sheet with flags, by ascending number.
    static std::vector<Entry> entries(const ExamDocument& document);

    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry>& entries() const { return m_entries; }
    // The row of an item; -1 when it isn't listed.
    int rowOf(const AppModel::ReviewItem& item) const;
    std::optional<AppModel::ReviewItem> itemAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Entry> m_entries;
};

// The left pane of the Review step: "<n> to settle" (or a green "All settled"), a
// divider and the list. Its selection is the model's review selection, both ways: a
// click or an arrow key sets it; a change made elsewhere is shown here.
class ReviewListView : public QWidget {
    Q_OBJECT

public:
    explicit ReviewListView(AppModel& model, QWidget* parent = nullptr);

    // The document's rows, updated in place (scroll position kept).
    void showDocument(const ExamDocument& document);
    // Shows the selection without reporting it back.
    void showSelection(const std::optional<AppModel::ReviewItem>& item);

    // The detail pane that takes the list's keys: while it holds the focus, the selected
    // row is drawn as in a focused list, in the accent colour.
    void setFocusPartner(QWidget* partner);
    // Whether the selected row shows in the accent colour (the window is active and the
    // focus is in the list or its partner) rather than in the grey of a list at rest.
    bool selectionEmphasized() const;

    QLabel* header() const { return m_header; }
    QTreeView* view() const { return m_view; }
    const ReviewListModel& rows() const { return *m_rows; }

Q_SIGNALS:
    // A row was clicked (also when it was already the selection).
    void rowClicked();

private:
    AppModel& m_model;
    QLabel* m_header;
    QTreeView* m_view;
    ReviewListModel* m_rows;
    QPointer<QWidget> m_focusPartner;
    bool m_showing = false;  // the selection is being set from the model
};
