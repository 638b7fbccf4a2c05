/*
 * Shows the graded sheets as a table and keeps its selection in step with the application model.
 * showDocument() hands fresh rows to SheetTableModel, measures what the columns need, fits them to
 * the viewport and then restores the selection. Later resizes only fit again, using the stored
 * measurements. Selection runs both ways between view and model, with m_selecting stopping the
 * view's own signals from being written back. Two delegates handle what the standard cells do not:
 * tooltips for cut text, and a centred symbol and count in the Review column.
 */
#include "Screens/Grade/SheetTable.h"

#include "Model/AppModel.h"
#include "Look/MarkColors.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The margin the style leaves on each side of a cell's text.
int cellTextMargin(const QWidget* view)
{
    // Used both to decide whether a text is cut and to measure the columns, so the two agree on
    // the room a text has.
    return view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

// A cell whose text is cut short shows it whole in a tooltip; cells with a tooltip of
// their own keep it.
class CutTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        // A valid tooltip role means the cell has its own text. The Student column supplies one
        // for each row, so its tooltip comes from the base class below.
        if (event && event->type() == QEvent::ToolTip && index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
            // The option passed in does not yet carry the cell's own font and text;
            // initStyleOption() fills them into a copy, so the width is measured in the font the
            // cell really uses.
            QStyleOptionViewItem cell = option;
            initStyleOption(&cell, index);
            const QString text = index.data(Qt::DisplayRole).toString();
            const QStyle* style = view->style();
            // The style's text rectangle still includes the margin on both sides. With a rectangle
            // of 70 and a margin of 3, the room is 64, so a text 64.5 wide gets the tooltip.
            const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view).width()
                             - 2 * cellTextMargin(view);
            if (!text.isEmpty() && QFontMetricsF(cell.font).horizontalAdvance(text) > room) {
                // The rectangle is in viewport coordinates, and the tooltip closes once the
                // pointer leaves that cell.
                QToolTip::showText(event->globalPos(), TextStyles::plainToolTip(text), view->viewport(),
                                   view->visualRect(index));
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

// The Review cell: its symbol and count side by side, centred in the column, where the
// standard item puts the symbol at the left edge and the count at the right.
class ReviewCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Works in two passes: the style paints the cell without content, then the symbol and count
    // are drawn over it as one centred group.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QPixmap symbol = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
        // The count has to be taken before the text is cleared. With text, icon and decoration
        // flag gone, the style draws just the background, selection and focus, and nothing appears
        // twice.
        const QString count = cell.text;
        cell.text.clear();
        cell.icon = QIcon();
        cell.features &= ~QStyleOptionViewItem::HasDecoration;
        QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

        // The size in device-independent pixels keeps the layout the same on dense screens: a
        // pixmap 28 pixels wide at a ratio of 2 counts as 14.
        const QSizeF symbolSize = symbol.isNull() ? QSizeF() : symbol.deviceIndependentSize();
        const int gap = count.isEmpty() || symbol.isNull() ? 0 : 4;
        const int textWidth = count.isEmpty() ? 0 : cell.fontMetrics.horizontalAdvance(count);
        const double width = symbolSize.width() + gap + textWidth;
        // In a cell 56 wide, a symbol of 14, a gap of 4 and a count of 7 make 25, so the group
        // starts 15.5 from the left edge. A symbol alone has no gap and is centred by itself.
        double x = cell.rect.x() + (cell.rect.width() - width) / 2;
        if (!symbol.isNull()) {
            painter->drawPixmap(QPointF(x, cell.rect.y() + (cell.rect.height() - symbolSize.height()) / 2), symbol);
            x += symbolSize.width() + gap;
        }
        if (!count.isEmpty()) {
            const QVariant colour = index.data(Qt::ForegroundRole);
            // The view uses the same painter for other cells, so the pen must be put back.
            painter->save();
            painter->setPen(colour.isValid() ? qvariant_cast<QColor>(colour) : cell.palette.color(QPalette::Text));
            // The advance is a whole number; the extra pixel covers a fraction lost in rounding.
            painter->drawText(QRectF(x, cell.rect.y(), textWidth + 1, cell.rect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, count);
            painter->restore();
        }
    }
};

} // namespace

// ---- SheetTableModel -----------------------------------------------------------------

void SheetTableModel::setRows(std::vector<SheetRow> rows)
{
    // The sizes are compared first because std::equal reads as many elements from m_rows as `rows`
    // has. Order matters as well: the same sheets in another order count as different and reset
    // the table.
    const bool sameSheets = rows.size() == m_rows.size()
                            && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                          [](const SheetRow& a, const SheetRow& b) { return a.id == b.id; });
    if (!sameSheets) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Unchanged rows send no signal, so only rows whose shown values differ are repainted.
        if (rows[i] == m_rows[i])
            continue;
        m_rows[i] = std::move(rows[i]);
        const int row = static_cast<int>(i);
        // No roles are named, which tells the view that anything about the row may have changed,
        // such as strike-out and colour when a sheet is left out.
        Q_EMIT dataChanged(index(row, 0), index(row, columns - 1));
    }
}

QPixmap SheetTableModel::reviewSymbol(ReviewSymbol which) const
{
    // Drawn once per table: data() is asked for it on every repaint of every row.
    QPixmap& pixmap = m_reviewSymbols[which];
    // A null pixmap marks a symbol not drawn yet. The enum value is the index into the two-element
    // cache, which is mutable so that the const data() can fill it on first use.
    if (pixmap.isNull())
        pixmap = which == doneSymbol
                     ? Symbols::tinted(QStringLiteral("checkmark.circle.fill"), 14, MarkColors::right(), qApp->devicePixelRatio())
                     : Symbols::tinted(QStringLiteral("exclamationmark.circle.fill"), 14, MarkColors::review(),
                                       qApp->devicePixelRatio());
    return pixmap;
}

Qt::Alignment SheetTableModel::columnAlignment(Column column)
{
    // Numbers line up on their last digit; the short codes and the review mark centre.
    switch (column) {
    case number:
    case score:
    case percent:
        return Qt::AlignRight | Qt::AlignVCenter;
    case version:
    case review:
        return Qt::AlignCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// A linear search by sheet ID, since row positions may differ after each setRows(). Callers must
// check for -1 before using the result as an index.
int SheetTableModel::rowOf(const QUuid& sheet) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == sheet)
            return static_cast<int>(i);
    return -1;
}

int SheetTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SheetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Column::columns;
}

QVariant SheetTableModel::data(const QModelIndex& index, int role) const
{
    // The row is checked here because it indexes m_rows directly below.
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const SheetRow& row = m_rows[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<Column>(index.column());

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case number:
            return QString::number(row.number);
        case student:
            return row.student;
        case studentID:
            return row.studentID;
        case version:
            return row.version;
        case score:
            // The row still holds its real score; a left-out sheet hides it only at this point, so
            // including it again needs no other source for the text.
            return row.excluded ? QStringLiteral("Left out") : row.score;
        case percent:
            return row.excluded ? QString() : row.percent;
        case review:
            // With nothing open the text is empty, and the delegate centres the done symbol alone.
            return row.excluded || row.open == 0 ? QString() : QString::number(row.open);
        case columns:
            break;
        }
        return {};
    case Qt::AccessibleTextRole:
        // The cell shows only a symbol when nothing is open, so a screen reader needs the words; a
        // left-out sheet has none.
        if (column == review)
            return row.excluded ? QString() : reviewCellText(row.open);
        // The call goes back in with the display role, so it ends after one step.
        return data(index, Qt::DisplayRole);
    case Qt::DecorationRole:
        if (column == review && !row.excluded)
            return row.open == 0 ? reviewSymbol(doneSymbol) : reviewSymbol(openSymbol);
        return {};
    case Qt::ToolTipRole:
        if (column == student)
            return TextStyles::plainToolTip(row.student);  // a name is outside text
        if (column == review && !row.excluded)
            return reviewCellText(row.open);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columnAlignment(column));
    case Qt::FontRole:
        if (column == student && row.excluded) {
            // Only the strike-out is set; the delegate resolves this font against the view's,
            // which supplies family and size.
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (column == number || (column == student && row.excluded))
            return Appearance::secondaryText(QPalette());
        if (column == review && !row.excluded && row.open > 0)
            return MarkColors::review();
        return {};
    case Qt::UserRole:
        return row.id;
    default:
        return {};
    }
}

QVariant SheetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (static_cast<Column>(section)) {
        case number:
            return QStringLiteral("#");
        case student:
            return QStringLiteral("Student");
        case studentID:
            return QStringLiteral("ID");
        case version:
            return QStringLiteral("Ver.");
        case score:
            return QStringLiteral("Score");
        case percent:
            return QStringLiteral("%");
        case review:
            return QStringLiteral("Review");
        case columns:
            break;
        }
    }
    // Titles use the alignment of their cells, so a heading sits over its numbers.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnAlignment(static_cast<Column>(section)));
    return {};
}

// ---- Column widths -------------------------------------------------------------------

SheetColumnWidths SheetColumnWidths::forWidth(int width, const SheetColumnNeeds& needs)
{
    SheetColumnWidths widths;
    widths.number = std::max(designedNumber, needs.number);
    widths.version = std::max(designedVersion, needs.version);
    widths.percent = std::max(designedPercent, needs.percent);
    widths.review = std::max(designedReview, needs.review);
    widths.studentID = std::max(idIdeal, needs.studentID);
    widths.score = std::max(scoreIdeal, needs.score);
    const int fixed = widths.number + widths.version + widths.percent + widths.review;
    // What the two columns give up, together, for the Student column to keep its room.
    const int shortfall = studentRoom - (width - fixed - widths.studentID - widths.score);
    if (shortfall <= 0)
        return widths;
    // Shared by what each can give by design (14 and 10); what the fixed columns took
    // beyond their designed widths comes out of these two at the narrowest, not out of
    // the names. Below its need a column cuts its text, and the tooltip shows it whole.
    constexpr int idShare = idIdeal - idLeast;
    constexpr int scoreShare = scoreIdeal - scoreLeast;
    // Divides in whole numbers, rounding to the nearest. The callers give the second column the
    // remainder, so the two parts always add up to the amount.
    const auto split = [](int amount, int share, int total) { return (amount * share + total / 2) / total; };
    // Never negative, since each fixed column is at least its designed width. If "%" needs 46
    // rather than 40, this is 6: ID's least width drops by 4 to 52 and Score's by 2 to 58.
    const int grown = fixed - (designedNumber + designedVersion + designedPercent + designedReview);
    const int idTaken = split(grown, idShare, idShare + scoreShare);
    constexpr int floor = 24;  // the header's least section
    const int idMin = std::max(floor, idLeast - idTaken);
    const int scoreMin = std::max(floor, scoreLeast - (grown - idTaken));
    const int idGive = widths.studentID - idMin;
    const int scoreGive = widths.score - scoreMin;
    // The sum is the divisor in the split below, so it must be above zero.
    if (idGive + scoreGive <= 0)
        return widths;
    // At width 380 with no needs the shortfall is 60, but the two can give only 14 + 10 = 24. They
    // end at 56 and 60, and Student gets the remaining 104.
    const int give = std::min(shortfall, idGive + scoreGive);
    // Each gives in proportion to its distance from its own least width. For a shortfall of 10
    // with no needs, ID gives 6 and Score 4, which leaves 64 and 66.
    const int fromID = split(give, idGive, idGive + scoreGive);
    widths.studentID -= fromID;
    widths.score -= give - fromID;
    return widths;
}

// ---- SheetTable ----------------------------------------------------------------------

SheetTable::SheetTable(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_rows(new SheetTableModel(this))
    , m_view(new QTableView(this))
    , m_footer(new QLabel(this))
    , m_addScans(new QPushButton(QStringLiteral("Add Scans\u2026"), this))
{
    setObjectName(QStringLiteral("sheetTable"));
    setMinimumWidth(380);

    m_view->setObjectName(QStringLiteral("sheets"));
    m_view->setModel(m_rows);
    // The view does not take ownership of a delegate, so each one is given the view as its parent.
    // The Review column's own delegate takes precedence over this general one.
    m_view->setItemDelegate(new CutTextDelegate(m_view));
    m_view->setItemDelegateForColumn(SheetTableModel::review, new ReviewCellDelegate(m_view));
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setAlternatingRowColors(true);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->verticalHeader()->hide();
    // There is no sideways scrolling, so the columns have to fit the viewport; Student takes up
    // the difference.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setAccessibleName(QStringLiteral("Graded sheets"));

    QHeaderView* header = m_view->horizontalHeader();
    header->setHighlightSections(false);
    // Must match `floor` in forWidth(), or the header would refuse a width worked out there.
    header->setMinimumSectionSize(24);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // Has to follow the call for all sections, which would otherwise set Student back to fixed. It
    // also needs the model in place, since the sections come from its columns.
    header->setSectionResizeMode(SheetTableModel::student, QHeaderView::Stretch);
    // The viewport is watched rather than this widget because its width is what the columns share,
    // and it also changes when the vertical scroll bar comes or goes.
    m_view->viewport()->installEventFilter(this);
    m_needs = measureColumns();
    fitColumns();

    m_footer->setObjectName(QStringLiteral("sheetsFooter"));
    m_footer->setTextFormat(Qt::PlainText);
    Appearance::setSecondary(m_footer);
    m_addScans->setObjectName(QStringLiteral("addScans"));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 10, 10, 10);
    footer->addWidget(m_footer, 1);
    footer->addWidget(m_addScans);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(divider);
    layout->addLayout(footer);

    // The selection model exists only once setModel() has run, and setting another model would
    // replace it and lose this connection.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { takeSelection(); });
    connect(&m_model, &AppModel::selectedSheetChanged, this, [this] { selectFromModel(); });
    connect(&m_model, &AppModel::progressChanged, this, [this] { refreshJobState(); });
    connect(m_addScans, &QPushButton::clicked, this, [this] { m_model.chooseScansToGrade(); });
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_view->indexAt(at);
        if (!index.isValid())
            return;
        // The menu acts on the row it was opened on; selecting it shows that sheet too.
        m_view->selectRow(index.row());
        QMenu* menu = makeContextMenu(m_rows->rows()[static_cast<std::size_t>(index.row())].id);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
        if (menu->actions().isEmpty()) {
            delete menu;
            return;
        }
        // popup() returns at once; the menu deletes itself when it closes.
        menu->popup(m_view->viewport()->mapToGlobal(at));
    });

    refreshJobState();
}

bool SheetTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // The resize is only observed, not consumed, so the view still handles it.
    return QWidget::eventFilter(watched, event);
}

// Uses the stored needs and does not measure again, which keeps resizing cheap however many rows
// there are. Student is missing from the list because the header stretches it.
void SheetTable::fitColumns()
{
    const SheetColumnWidths widths = SheetColumnWidths::forWidth(m_view->viewport()->width(), m_needs);
    const std::pair<int, int> sections[] = {
        {SheetTableModel::number, widths.number},   {SheetTableModel::studentID, widths.studentID},
        {SheetTableModel::version, widths.version}, {SheetTableModel::score, widths.score},
        {SheetTableModel::percent, widths.percent}, {SheetTableModel::review, widths.review}};
    QHeaderView* header = m_view->horizontalHeader();
    for (const auto& [column, width] : sections)
        if (header->sectionSize(column) != width)
            header->resizeSection(column, width);
}

SheetColumnNeeds SheetTable::measureColumns() const
{
    // Measured in the font the cells are drawn in, to the fraction of a pixel that decides
    // whether the style elides: a width guessed in pixels cut "100%" to "10…".
    const QFontMetricsF metrics(m_view->font());
    const auto advance = [&](const QString& text) { return static_cast<int>(std::ceil(metrics.horizontalAdvance(text))); };
    const int margins = 2 * cellTextMargin(m_view);
    const QHeaderView* header = m_view->horizontalHeader();
    const auto widest = [&](int column, QStringList texts) {
        // Starting from the header's own hint keeps the title whole even in an empty table.
        int width = header->sectionSizeHint(column);
        // Reads the text as displayed, so "Left out" is measured under Score instead of the hidden
        // points.
        for (int row = 0; row < m_rows->rowCount(); ++row)
            texts.append(m_rows->index(row, column).data().toString());
        for (const QString& text : std::as_const(texts))
            width = std::max(width, advance(text) + margins);
        return width;
    };
    // Any ID read fills the test's digits; the widest digit stands for them all.
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(digit);

    SheetColumnNeeds needs;
    needs.number = widest(SheetTableModel::number, {});
    // With m_idDigits at 4 this measures four of the widest digit, so the column fits any
    // four-digit ID. Before the first document it is 0 and the text is empty.
    needs.studentID = widest(SheetTableModel::studentID, {QString(m_idDigits, widestDigit)});
    needs.version = widest(SheetTableModel::version, {});
    needs.score = widest(SheetTableModel::score, {});
    // Including "100%" keeps the column's width from depending on whether somebody has full marks.
    needs.percent = widest(SheetTableModel::percent, {QStringLiteral("100%")});
    // The review symbol, the gap and the widest count beside it.
    int count = 0;
    // Left-out rows and rows with nothing open show no count, so they need no room for one.
    for (const SheetRow& row : m_rows->rows())
        if (!row.excluded && row.open > 0)
            count = std::max(count, advance(QString::number(row.open)));
    // The 14 and 4 repeat the symbol size and gap used in drawing and must change with them. A
    // count 7 wide with margins of 6 needs 14 + 4 + 7 + 6 = 31.
    needs.review = std::max(header->sectionSizeHint(SheetTableModel::review), 14 + (count > 0 ? 4 + count : 0) + margins);
    return needs;
}

// The order matters: measuring reads the new rows and digit count, and fitting reads the
// measurements. Selection comes last because a reset clears it in the view without a
// selectionChanged signal; the model's selected sheet is untouched and is looked up again here.
void SheetTable::showDocument(const ExamDocument& document)
{
    m_rows->setRows(sheetRows(document));
    m_idDigits = document.exam.idDigits;
    m_needs = measureColumns();
    fitColumns();
    TextStyles::setText(m_footer, sheetsFooterText(document));
    selectFromModel();
}

QMenu* SheetTable::makeContextMenu(const QUuid& sheet)
{
    auto* menu = new QMenu(this);
    const int row = m_rows->rowOf(sheet);
    if (row < 0)
        return menu;
    // The state is read once and captured by value, as is the sheet's ID, so the actions do not
    // depend on row numbers that may shift while the menu is open.
    const bool excluded = m_rows->rows()[static_cast<std::size_t>(row)].excluded;
    AppModel* model = &m_model;

    QAction* exclude = menu->addAction(excluded ? QStringLiteral("Include in Results")
                                                : QStringLiteral("Leave Out of Results"));
    connect(exclude, &QAction::triggered, model, [model, sheet, excluded] { model->setExcluded(!excluded, sheet); });

    QAction* rescan = menu->addAction(QStringLiteral("Rescan Sheet\u2026"));
    // Set when the menu is built; a job that starts or ends later does not update an open menu.
    rescan->setEnabled(!model->isBusy());
    connect(rescan, &QAction::triggered, model, [model, sheet] { model->chooseRescan(sheet); });

    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove Sheet"));
    // A rescan of this very sheet would write it back, or leave its pictures behind.
    remove->setEnabled(model->sheetUnderRescan() != sheet);
    connect(remove, &QAction::triggered, model, [model, sheet] { model->deleteSheet(sheet); });
    return menu;
}

void SheetTable::selectFromModel()
{
    const std::optional<QUuid> selected = m_model.selectedSheet();
    const int row = selected ? m_rows->rowOf(*selected) : -1;
    const QModelIndexList current = m_view->selectionModel()->selectedRows();
    // Returns when the view already shows the wanted state: one selected row at the right place,
    // or none. This avoids a needless scroll and ends the round trip when the change began in the
    // view.
    if (current.size() == (row >= 0 ? 1 : 0) && (row < 0 || current.first().row() == row))
        return;
    // The view's signals arrive during the calls below. Without the flag, clearing the selection
    // for a sheet that has no row would make takeSelection() reset the model's selected sheet.
    m_selecting = true;
    if (row >= 0) {
        m_view->selectRow(row);
        m_view->scrollTo(m_rows->index(row, 0));
    } else {
        m_view->clearSelection();
    }
    m_selecting = false;
}

void SheetTable::takeSelection()
{
    if (m_selecting)
        return;
    // Single selection of whole rows means there is at most one entry, so the first is the one.
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_model.setSelectedSheet(std::nullopt);
        return;
    }
    m_model.setSelectedSheet(m_rows->rows()[static_cast<std::size_t>(rows.first().row())].id);
}

// Runs on each progress change, and once at the end of the constructor so that a job already
// running is taken into account.
void SheetTable::refreshJobState()
{
    m_addScans->setEnabled(!m_model.isBusy());
}
