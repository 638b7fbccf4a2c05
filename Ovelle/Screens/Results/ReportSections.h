#pragma once

#include "Library/ExamDocument.h"
#include "Reports/ItemAnalysis.h"
#include "Screens/Results/ReportRules.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

// The sections of the Results step. Each takes plain values through its setter, keeps them
// in its widgets or models, and is updated in place: nothing here is rebuilt when the
// class's results change.

namespace ReportLook {

// The colour of a tone on a palette.
QColor color(ReportRules::Tone tone, const QPalette& palette);

} // namespace ReportLook

// A box on a faint rounded background (corner radius 10), the cards' and charts' frame.
class RoundedBox : public QWidget {
public:
    explicit RoundedBox(qreal opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_opacity;
};

// Six number cards: Sheets, Mean, Median, High, Low, Reliability.
class SummaryCards : public QWidget {
public:
    explicit SummaryCards(QWidget* parent = nullptr);
    void setSummary(const ExamSummary& summary);

    // The card at an index (0 … 5), for tests.
    QWidget* card(int index) const { return m_cards.at(static_cast<std::size_t>(index)).box; }
    QString value(int index) const;

private:
    struct Card {
        RoundedBox* box = nullptr;
        QLabel* title = nullptr;
        QLabel* value = nullptr;
    };
    std::vector<Card> m_cards;
};

// The score distribution: ten bars drawn with QPainter under a title, with a value axis
// of round ticks. The bars' counts are spoken through the chart's accessible description.
class HistogramChart : public QWidget {
public:
    explicit HistogramChart(QWidget* parent = nullptr);
    void setSummary(const ExamSummary& summary);
    const std::vector<ReportRules::HistogramBar>& bars() const { return m_bars; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Geometry {
        QRectF plot;      // where the bars stand
        qreal slot = 0;   // the width given to each bar
    };
    Geometry barGeometry() const;

    std::vector<ReportRules::HistogramBar> m_bars;
    std::vector<int> m_ticks;
};

class Histogram : public RoundedBox {
public:
    explicit Histogram(QWidget* parent = nullptr);
    void setSummary(const ExamSummary& summary);
    HistogramChart* chart() const { return m_chart; }

private:
    HistogramChart* m_chart;
};

// The mean score of each version, beside the histogram when two or more versions count.
class VersionMeans : public RoundedBox {
public:
    explicit VersionMeans(QWidget* parent = nullptr);
    void setSummary(const ExamSummary& summary);
    // The rows' texts as shown ("Version A 74% (14)"), for tests.
    QStringList rowTexts() const;

private:
    struct Row {
        QWidget* row = nullptr;
        QLabel* version = nullptr;
        QLabel* mean = nullptr;
        QLabel* count = nullptr;
    };
    QVBoxLayout* m_rowsLayout;
    std::vector<Row> m_rows;  // grown as needed, extra rows hidden
};

// ---- Scores ---------------------------------------------------------------------------

// The score rows laid out row by row over as many columns as the view has.
class ScoreGridModel : public QAbstractTableModel {
public:
    enum Role { VersionRole = Qt::UserRole + 1, PercentRole, ProvisionalRole };

    using QAbstractTableModel::QAbstractTableModel;
    void setRows(std::vector<ReportRules::ScoreRow> rows);
    void setColumns(int columns);
    const std::vector<ReportRules::ScoreRow>& rows() const { return m_rows; }
    int columns() const { return m_columns; }
    // The row shown at a cell; null for the empty cells after the last row.
    const ReportRules::ScoreRow* rowAt(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<ReportRules::ScoreRow> m_rows;
    int m_columns = 1;
};

class ScoreList : public QWidget {
public:
    explicit ScoreList(QWidget* parent = nullptr);
    void setDocument(const ExamDocument& document);
    ScoreGridModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();

    ScoreGridModel* m_model;
    QTableView* m_grid;
};

// ---- Items -------------------------------------------------------------------------------

class ItemRowModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<ReportRules::ItemRow> rows);
    const std::vector<ReportRules::ItemRow>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<ReportRules::ItemRow> m_rows;
};

// Draws one question's row in the column boxes the header shares.
class ItemRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row's height for a font: two caption lines of notes with 6 above and below.
    static int rowHeight(const QFont& font);
};

class ItemList : public QWidget {
public:
    explicit ItemList(QWidget* parent = nullptr);
    void setAnalysis(const ItemAnalysis& analysis, const Exam& exam);
    ItemRowModel* model() const { return m_model; }
    QListView* list() const { return m_list; }

private:
    ItemRowModel* m_model;
    QListView* m_list;
};
