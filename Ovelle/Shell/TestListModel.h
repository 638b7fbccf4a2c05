#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QUuid>

#include <vector>

class AppModel;
struct TestSummary;

// The library's tests as list rows, one per document in the model's order, keyed by
// test id: a new test inserts a row and a deleted one removes its row, so the view keeps
// its selection and scroll position; a change to a test repaints its row only.
class TestListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,  // QUuid
        SummaryRole,                // "20 questions · 2 versions"
        BadgeRole,                  // "5 to review", or empty
    };

    explicit TestListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QModelIndex indexOf(const QUuid& id) const;
    QUuid idAt(int row) const;

private:
    struct Row {
        QUuid id;
        QString title;
        QString summary;
        QString badge;
        friend bool operator==(const Row&, const Row&) = default;
    };
    static Row rowFor(const TestSummary& test);
    // Brings the rows in line with the model's tests with row insertions, removals
    // and moves, never a reset.
    void sync();

    AppModel& m_model;
    std::vector<Row> m_rows;
};
