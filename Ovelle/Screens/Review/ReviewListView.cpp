#include "Screens/Review/ReviewListView.h"

#include "Model/ReviewList.h"
#include "Screens/Review/ReviewWidgets.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// ---- Rows ------------------------------------------------------------------------------------

std::vector<ReviewListModel::Entry> ReviewListModel::entries(const ExamDocument& document)
{
    std::vector<Entry> list;
    if (!document.issues.empty()) {
        list.push_back({true, QStringLiteral("Pages Not Read"), {}, {}});
        for (const ScanIssue& issue : document.issues)
            list.push_back({false, {}, AppModel::ReviewItem::issueItem(issue.id), ReviewRow::of(issue)});
    }
    for (const ScannedSheet* sheet : document.sheetsByNumber()) {
        if (sheet->flags.empty())
            continue;
        list.push_back({true, ReviewRules::sectionTitle(document, *sheet), {}, {}});
        for (const ReviewFlag& flag : sheet->flags)
            list.push_back(
                {false, {}, AppModel::ReviewItem::flagItem(sheet->id, flag.id), ReviewRow::of(*sheet, flag)});
    }
    return list;
}

void ReviewListModel::setEntries(std::vector<Entry> entries)
{
    const bool sameShape = entries.size() == m_entries.size()
                           && std::equal(entries.begin(), entries.end(), m_entries.begin(), [](const Entry& a, const Entry& b) {
                                  return a.header == b.header && (a.header || a.item == b.item);
                              });
    if (!sameShape) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == m_entries[i])
            continue;
        m_entries[i] = std::move(entries[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

int ReviewListModel::rowOf(const AppModel::ReviewItem& item) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].header && m_entries[i].item == item)
            return static_cast<int>(i);
    return -1;
}

std::optional<AppModel::ReviewItem> ReviewListModel::itemAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_entries.size()) || m_entries[static_cast<std::size_t>(row)].header)
        return std::nullopt;
    return m_entries[static_cast<std::size_t>(row)].item;
}

int ReviewListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant ReviewListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_entries.size()))
        return {};
    const Entry& entry = m_entries[static_cast<std::size_t>(index.row())];
    if (role == headerRole)
        return entry.header;
    if (entry.header)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(entry.heading) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return entry.row.title;
    case detailRole:
        return entry.row.shownDetail();
    case iconRole:
        return entry.row.shownIcon();
    case tintRole:
        return static_cast<int>(entry.row.shownColor());
    case settledRole:
        return entry.row.done.has_value();
    case Qt::AccessibleTextRole:
        return entry.row.title + QStringLiteral(", ") + entry.row.shownDetail();
    case Qt::AccessibleDescriptionRole:
        return entry.row.done ? QStringLiteral("Settled") : QStringLiteral("Open");
    default:
        return {};
    }
}

Qt::ItemFlags ReviewListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_entries.size()))
        return Qt::NoItemFlags;
    // Headings are neither enabled nor selectable, so clicks and arrow keys pass them by.
    if (m_entries[static_cast<std::size_t>(index.row())].header)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---- Drawing --------------------------------------------------------------------------------

namespace {

constexpr int sidePadding = 10;

class ReviewRowDelegate : public QStyledItemDelegate {
public:
    ReviewRowDelegate(const ReviewListView* list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int width = option.rect.width();
        if (index.data(ReviewListModel::headerRole).toBool()) {
            const QFontMetrics metrics(headingFont(option.font));
            return {width, metrics.height() + 16};
        }
        const QFontMetrics title(option.font);
        const QFontMetrics detail(TextStyles::caption(option.font));
        return {width, std::max(36, title.height() + 1 + detail.height() + 12)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect;
        const QPalette& palette = option.palette;
        if (index.data(ReviewListModel::headerRole).toBool()) {
            const QFont font = headingFont(option.font);
            painter->setFont(font);
            painter->setPen(Appearance::secondaryText(palette));
            const QRect text = area.adjusted(sidePadding + 2, 10, -sidePadding, -4);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
            painter->restore();
            return;
        }

        const bool selected = option.state & QStyle::State_Selected;
        // The keys of this step go to the detail pane, so the list itself rarely holds the
        // focus: the row is drawn as focused while either does, as the Grade table's is.
        const bool active = m_list->selectionEmphasized();
        const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
        QColor text = palette.color(QPalette::Active, QPalette::Text);
        QColor secondary = Appearance::secondaryText(palette);
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(area.adjusted(4, 1, -4, -1)), 6, 6);
            painter->fillPath(shape, palette.color(group, QPalette::Highlight));
            if (active) {
                text = palette.color(QPalette::Active, QPalette::HighlightedText);
                secondary = text;
            }
        } else if (option.state & QStyle::State_MouseOver) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(area.adjusted(4, 1, -4, -1)), 6, 6);
            QColor hover = palette.color(QPalette::Inactive, QPalette::Highlight);
            hover.setAlphaF(0.35f);
            painter->fillPath(shape, hover);
        }

        const auto tint = static_cast<ReviewTint>(index.data(ReviewListModel::tintRole).toInt());
        QColor symbolColor = ReviewStyle::color(tint, palette);
        if (selected && active)
            symbolColor = text;
        const int symbolSize = 16;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap symbol =
            Symbols::tinted(index.data(ReviewListModel::iconRole).toString(), symbolSize, symbolColor, ratio);
        const int left = area.left() + sidePadding + 4;
        painter->drawPixmap(QPoint(left + 1, area.center().y() - symbolSize / 2 + 1), symbol);

        const QFont titleFont = option.font;
        const QFont detailFont = TextStyles::caption(option.font);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics detailMetrics(detailFont);
        const int textLeft = left + 18 + 10;
        const int textWidth = area.right() - sidePadding - textLeft;
        const int block = titleMetrics.height() + 1 + detailMetrics.height();
        const int top = area.top() + (area.height() - block) / 2;
        painter->setFont(titleFont);
        painter->setPen(text);
        painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
        painter->setFont(detailFont);
        painter->setPen(secondary);
        painter->drawText(QRect(textLeft, top + titleMetrics.height() + 1, textWidth, detailMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          detailMetrics.elidedText(index.data(ReviewListModel::detailRole).toString(), Qt::ElideRight,
                                                   textWidth));
        painter->restore();
    }

private:
    static QFont headingFont(const QFont& base) { return TextStyles::listHeading(base); }

    const ReviewListView* m_list;
};

// Letters typed into the list don't jump to a row: a letter is an answer in this step,
// and the detail pane takes the keys.
class ReviewTree : public QTreeView {
public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString&) override {}
};

} // namespace

// ---- The pane -------------------------------------------------------------------------------

ReviewListView::ReviewListView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_header(new QLabel(this)), m_view(new ReviewTree(this)), m_rows(new ReviewListModel(this))
{
    setObjectName(QStringLiteral("reviewList"));
    m_header->setObjectName(QStringLiteral("reviewListHeader"));
    m_header->setTextFormat(Qt::PlainText);
    m_header->setFont(TextStyles::headline(font()));
    m_header->setContentsMargins(12, 12, 12, 12);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));

    m_view->setObjectName(QStringLiteral("reviewListRows"));
    m_view->setModel(m_rows);
    m_view->setItemDelegate(new ReviewRowDelegate(this, m_view));
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setIndentation(0);
    m_view->setUniformRowHeights(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setAccessibleName(QStringLiteral("Items to review"));
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(divider);
    layout->addWidget(m_view, 1);

    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (m_showing || !current.isValid())
                    return;
                if (const std::optional<AppModel::ReviewItem> item = m_rows->itemAt(current.row()))
                    m_model.setReviewSelection(*item);
            });
    connect(m_view, &QAbstractItemView::clicked, this, [this] { Q_EMIT rowClicked(); });
    // The selected row's colour follows the focus, wherever it goes.
    connect(qApp, &QApplication::focusChanged, this, [this] { m_view->viewport()->update(); });
}

void ReviewListView::setFocusPartner(QWidget* partner)
{
    m_focusPartner = partner;
    m_view->viewport()->update();
}

bool ReviewListView::selectionEmphasized() const
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !isActiveWindow())
        return false;
    const auto holds = [focus](const QWidget* widget) { return widget && (widget == focus || widget->isAncestorOf(focus)); };
    return holds(m_view) || holds(m_focusPartner.data());
}

void ReviewListView::showDocument(const ExamDocument& document)
{
    const ReviewRules::Header header = ReviewRules::listHeader(document.openItemCount());
    if (m_header->text() != header.text)
        m_header->setText(header.text);
    TextStyles::setColor(m_header, ReviewStyle::color(header.color, palette()));

    // A reset (a sheet or page came or went) would jump to the top: keep the place.
    const int scroll = m_view->verticalScrollBar()->value();
    m_showing = true;
    m_rows->setEntries(ReviewListModel::entries(document));
    m_showing = false;
    m_view->verticalScrollBar()->setValue(scroll);
}

void ReviewListView::showSelection(const std::optional<AppModel::ReviewItem>& item)
{
    const int row = item ? m_rows->rowOf(*item) : -1;
    const QModelIndex wanted = row >= 0 ? m_rows->index(row) : QModelIndex();
    if (m_view->currentIndex() == wanted && (!wanted.isValid() || m_view->selectionModel()->isSelected(wanted)))
        return;
    m_showing = true;
    if (wanted.isValid()) {
        m_view->selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
        m_view->scrollTo(wanted);
    } else {
        m_view->selectionModel()->clear();
    }
    m_showing = false;
}
