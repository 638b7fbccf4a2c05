/*
 * Mirrors the model's tests as a flat list of ready-made texts. The rows are filled once at
 * construction; after that each documentsChanged runs sync(), which edits m_rows step by step and
 * tells attached views about every step. data() only reads the stored texts, so a change in a test
 * shows up once sync() has rebuilt its row.
 */
#include "Shell/TestListModel.h"

#include "Look/TextStyles.h"
#include "Model/AppModel.h"
#include "Shell/ShellTexts.h"

#include <QSet>

#include <algorithm>

TestListModel::TestListModel(AppModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model)
{
    // Filled without begin/end calls, since no view can be attached to a model still under
    // construction.
    for (const TestSummary& test : m_model.tests())
        m_rows.push_back(rowFor(test));
    connect(&m_model, &AppModel::documentsChanged, this, &TestListModel::sync);
}

TestListModel::Row TestListModel::rowFor(const TestSummary& test)
{
    return {test.id, test.title, ShellTexts::rowSummary(test), ShellTexts::reviewBadge(test.openItems)};
}

int TestListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has rows only under the invalid root index; a real row must report no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant TestListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::ToolTipRole:  // the whole title, where the row cuts it short
        return TextStyles::plainToolTip(row.title);
    case Qt::AccessibleTextRole: {
        QString text = row.title + QStringLiteral(", ") + row.summary;
        if (!row.badge.isEmpty())
            text += QStringLiteral(", ") + row.badge;
        return text;
    }
    case IdRole:
        return row.id;
    case SummaryRole:
        return row.summary;
    case BadgeRole:
        return row.badge;
    default:
        return {};
    }
}

QModelIndex TestListModel::indexOf(const QUuid& id) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].id == id)
            return index(static_cast<int>(row));
    return {};
}

QUuid TestListModel::idAt(int row) const
{
    // A row out of range, such as the -1 of an invalid index, gives a null id.
    return row >= 0 && row < rowCount() ? m_rows[static_cast<std::size_t>(row)].id : QUuid();
}

// Three passes whose order matters: drop rows whose test is gone, put the rest in document order
// with new ones inserted, then refresh the texts. Matching is by id alone, so ids must be unique
// among the tests.
void TestListModel::sync()
{
    const std::vector<TestSummary>& documents = m_model.tests();
    QSet<QUuid> wanted;
    for (const TestSummary& document : documents)
        wanted.insert(document.id);

    // Removals, from the bottom so earlier row numbers stay valid.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (wanted.contains(m_rows[static_cast<std::size_t>(row)].id))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }

    // Insertions and moves, walking the documents in order: row i must hold document i.
    for (std::size_t target = 0; target < documents.size(); ++target) {
        const TestSummary& document = documents[target];
        const int to = static_cast<int>(target);
        if (target < m_rows.size() && m_rows[target].id == document.id)
            continue;
        // Rows before the target already match their documents, so the search starts at the target
        // and a hit always lies below it.
        const auto found = std::find_if(m_rows.begin() + to, m_rows.end(),
                                        [&](const Row& row) { return row.id == document.id; });
        if (found == m_rows.end()) {
            beginInsertRows({}, to, to);
            m_rows.insert(m_rows.begin() + to, rowFor(document));
            endInsertRows();
        } else {
            const int from = static_cast<int>(found - m_rows.begin());
            // Moves only go up, so the destination is simply the target row. With rows A, B, C and
            // documents C, A, B, the first step moves row 2 to 0; the rows then read C, A, B and
            // the other two need nothing.
            beginMoveRows({}, from, from, {}, to);
            // Taken out before the erase, which invalidates the iterator.
            Row moved = std::move(*found);
            m_rows.erase(found);
            m_rows.insert(m_rows.begin() + to, std::move(moved));
            endMoveRows();
        }
    }

    // What each row shows; only rows whose texts changed are repainted.
    for (std::size_t row = 0; row < documents.size(); ++row) {
        // The passes above left row i holding document i, so one index serves both lists. A moved
        // row still carries its old texts until here.
        Row fresh = rowFor(documents[row]);
        if (fresh == m_rows[row])
            continue;
        m_rows[row] = std::move(fresh);
        const QModelIndex changed = index(static_cast<int>(row));
        Q_EMIT dataChanged(changed, changed);
    }
}
