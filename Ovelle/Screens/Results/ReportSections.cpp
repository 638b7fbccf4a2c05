/*
 * Draws the results sections from the plain values that ReportRules computes. A setter takes an
 * engine record, has ReportRules turn it into texts and tones, and passes these to labels, to the
 * histogram chart or to a table model. The chart and the two models compare the new values with
 * those they hold and do nothing when they are equal, which spares repaints and resets. Scores and
 * items are painted by delegates that read whole rows from their own model class, so those views
 * must be given that model directly. Both lists are made as tall as their content and leave
 * vertical scrolling to whatever contains them.
 */
#include "Screens/Results/ReportSections.h"

#include "Look/MarkColors.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using ReportRules::Tone;

namespace ReportLook {

// Only primary and secondary are taken from the palette passed in; the other tones come from the
// application's own colours.
QColor color(Tone tone, const QPalette& palette)
{
    switch (tone) {
    case Tone::primary:
        return palette.color(QPalette::WindowText);
    case Tone::secondary:
        return Appearance::secondaryText(palette);
    case Tone::accent:
        return Appearance::accent();
    case Tone::attention:
        return Appearance::attention();
    case Tone::problem:
        return MarkColors::wrong();
    case Tone::good:
        // A shade darker than the marks' green, so a line of text in it stays readable.
        return Appearance::good();
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers that check
    // enums can warn when a new tone is not handled.
    return palette.color(QPalette::WindowText);
}

} // namespace ReportLook

namespace {

// The faint fill of the cards and chart boxes, the bars' tracks: the text colour at a
// low opacity, so it follows the palette.
QColor faint(const QPalette& palette, qreal opacity)
{
    // Starts from the full text colour and changes only its alpha, so the fill darkens a light
    // background and lightens a dark one.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

// ---- RoundedBox ----------------------------------------------------------------------------

RoundedBox::RoundedBox(qreal opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {}

// Paints the fill alone. Child labels and charts draw themselves afterwards, on top of it.
void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the painter's default pen would add an outline around the fill.
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint(palette(), m_opacity));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---- SummaryCards ----------------------------------------------------------------------

SummaryCards::SummaryCards(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The boxes are made from the cards of an empty summary, so titles, tooltips and their number
    // have one source, ReportRules::cards. Tooltips are set only here, which works because they do
    // not depend on the summary.
    for (const ReportRules::Card& initial : ReportRules::cards(ExamSummary{})) {
        Card card;
        card.box = new RoundedBox(0.08, this);
        card.box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The labels are children of the box and the box is a child of this widget, so Qt deletes
        // them; the Card entries in m_cards hold plain pointers and own nothing.
        card.title = TextStyles::plainLabel(initial.title, card.box);
        card.title->setFont(TextStyles::figureLabel(font()));
        Appearance::setSecondary(card.title);
        card.value = TextStyles::plainLabel(initial.value, card.box);
        card.value->setFont(TextStyles::figure(font()));
        card.box->setToolTip(initial.toolTip);
        auto* stack = new QVBoxLayout(card.box);
        stack->setContentsMargins(14, 14, 14, 14);
        stack->setSpacing(4);
        stack->addWidget(card.title);
        stack->addWidget(card.value);
        // The same stretch for each box shares the width evenly, whatever the length of the
        // values.
        layout->addWidget(card.box, 1);
        m_cards.push_back(card);
    }
}

void SummaryCards::setSummary(const ExamSummary& summary)
{
    const std::vector<ReportRules::Card> cards = ReportRules::cards(summary);
    // Cards and boxes are matched by position, and both sizes bound the loop so that neither list
    // is read past its end.
    for (std::size_t index = 0; index < cards.size() && index < m_cards.size(); ++index) {
        TextStyles::setText(m_cards[index].title, cards[index].title);
        TextStyles::setText(m_cards[index].value, cards[index].value);
        // The box carries title and value as one name, such as "MEAN 72%", so a screen reader can
        // give them together.
        m_cards[index].box->setAccessibleName(cards[index].title + QLatin1Char(' ') + cards[index].value);
    }
}

QString SummaryCards::value(int index) const
{
    // at() throws std::out_of_range for an index without a card. A negative index becomes a huge
    // number in the cast and throws as well.
    return m_cards.at(static_cast<std::size_t>(index)).value->text();
}

// ---- Histogram ------------------------------------------------------------------------

HistogramChart::HistogramChart(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(150);
    setMinimumWidth(240);
    setAccessibleName(QStringLiteral("Score distribution"));
    // An empty summary still yields ten zero bars and the ticks 0 and 1, so the axis and the
    // categories are drawn before any scores arrive.
    setSummary(ExamSummary{});
}

void HistogramChart::setSummary(const ExamSummary& summary)
{
    std::vector<ReportRules::HistogramBar> bars = ReportRules::histogramBars(summary);
    // Ticks, description and painting all derive from the bars, so equal bars mean none of them
    // can have changed.
    if (bars == m_bars)
        return;
    m_bars = std::move(bars);
    int tallest = 0;
    for (const ReportRules::HistogramBar& bar : m_bars)
        tallest = std::max(tallest, bar.count);
    // The axis is rebuilt with the bars, because paintEvent scales heights by the last tick and a
    // bar taller than it would leave the plot.
    m_ticks = ReportRules::axisTicks(tallest);
    setAccessibleDescription(ReportRules::histogramDescription(summary));
    update();
}

// Shared by paintEvent and the tooltip code, so the column under the pointer is the one that was
// drawn there. It is computed on demand from the current size, font and ticks and is not stored.
HistogramChart::Geometry HistogramChart::barGeometry() const
{
    const QFontMetricsF metrics(TextStyles::caption(font()));
    // The value labels stand at the trailing edge, the categories under the bars.
    qreal labelWidth = 0;
    for (const int tick : m_ticks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(tick)));
    Geometry geometry;
    const qreal top = metrics.height() / 2;  // room for the top tick's label
    // With a caption height of 14 in the fixed height of 150, the plot starts at 7 and is 123
    // high, ending at 130. Category labels start 4 below that and end at 148, inside the widget.
    geometry.plot = QRectF(0, top, width() - labelWidth - 8, height() - top - metrics.height() - 6);
    // A slot is the full pitch of one bar, gap included: a plot 376 wide with ten bars gives 37.6.
    // The minimum of 1 avoids a division by zero when there are no bars.
    geometry.slot = geometry.plot.width() / std::max<std::size_t>(m_bars.size(), 1);
    return geometry;
}

void HistogramChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont captionFont = TextStyles::caption(font());
    painter.setFont(captionFont);
    const QFontMetricsF metrics(captionFont);
    const Geometry geometry = barGeometry();
    const QRectF& plot = geometry.plot;
    // Divides every height below, so it is kept at 1 or more even without ticks.
    const int top = m_ticks.empty() ? 1 : std::max(1, m_ticks.back());
    const QColor secondary = ReportLook::color(Tone::secondary, palette());

    for (const int tick : m_ticks) {
        // Multiplying by the plot height first keeps the sum in floating point; tick / top on its
        // own would be an integer division and give 0 for every tick below the top. With a top of
        // 8 and a height of 120, tick 2 lies 30 above the base line.
        const qreal y = plot.bottom() - plot.height() * tick / top;
        // The zero line is drawn stronger than the others, as the base the bars stand on.
        painter.setPen(QPen(faint(palette(), tick == 0 ? 0.35 : 0.12), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(secondary);
        painter.drawText(QRectF(plot.right() + 6, y - metrics.height() / 2, width() - plot.right() - 6, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(tick));
    }

    // A quarter of the slot, at most 8: a slot of 37.6 gets 8 and a slot of 20 gets 5. Half of it
    // goes on each side, which keeps the bar centred over its label.
    const qreal gap = std::min<qreal>(8, geometry.slot * 0.25);
    // The gradient spans the plot and not the single bar, so equal heights have equal colours in
    // all bars and short bars show only the darker end.
    QLinearGradient gradient(0, plot.top(), 0, plot.bottom());
    gradient.setColorAt(0, Appearance::accent().lighter(125));
    gradient.setColorAt(1, Appearance::accent());
    for (std::size_t index = 0; index < m_bars.size(); ++index) {
        const qreal left = plot.left() + geometry.slot * static_cast<qreal>(index);
        const qreal height = plot.height() * m_bars[index].count / top;
        // An empty bin gets no shape, but its category label is still drawn below.
        if (height > 0) {
            QPainterPath bar;
            const QRectF shape(left + gap / 2, plot.bottom() - height, geometry.slot - gap, height);
            // The corner radius is limited to half the bar's size, so a bar only 2 high is rounded
            // by 1.
            bar.addRoundedRect(shape, std::min<qreal>(3, shape.width() / 2), std::min<qreal>(3, height / 2));
            painter.fillPath(bar, gradient);
        }
        painter.setPen(secondary);
        const QRectF label(left, plot.bottom() + 4, geometry.slot, metrics.height());
        // The text may be up to 2 wider than its slot before it is cut, so a label that only just
        // misses the width keeps its last character.
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(m_bars[index].category, Qt::ElideRight, geometry.slot + 2));
    }
}

bool HistogramChart::event(QEvent* event)
{
    // The tooltip is chosen from the pointer position, since the bars are painted and are not
    // widgets of their own. Only the horizontal position counts, so empty and very short bars can
    // be read anywhere in their column.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const Geometry geometry = barGeometry();
        const qreal x = help->pos().x() - geometry.plot.left();
        const int index = geometry.slot > 0 ? static_cast<int>(x / geometry.slot) : -1;
        // x is tested separately because the cast cuts toward zero: a pointer 5 left of the plot
        // would otherwise give -5 / 37.6, hence index 0, and show the first bar. Positions over
        // the axis labels on the right give an index past the last bar and hide the tooltip.
        if (x >= 0 && index >= 0 && static_cast<std::size_t>(index) < m_bars.size()) {
            const ReportRules::HistogramBar& bar = m_bars[static_cast<std::size_t>(index)];
            QToolTip::showText(help->globalPos(),
                               bar.range + QStringLiteral(": ") + QString::number(bar.count) + QStringLiteral(" students"),
                               this);
        } else {
            QToolTip::hideText();
        }
        // Marks the event as handled, so QWidget does not also apply its own tooltip handling.
        return true;
    }
    return QWidget::event(event);
}

Histogram::Histogram(QWidget* parent) : RoundedBox(0.05, parent), m_chart(new HistogramChart(this))
{
    auto* title = TextStyles::plainLabel(QStringLiteral("Score distribution"), this);
    title->setFont(TextStyles::headline(font()));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    stack->addWidget(title);
    stack->addWidget(m_chart);
    // Fixed in height, so spare vertical room in the surrounding layout does not stretch the box
    // around its fixed-height chart.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Histogram::setSummary(const ExamSummary& summary)
{
    m_chart->setSummary(summary);
}

// ---- VersionMeans -------------------------------------------------------------------

VersionMeans::VersionMeans(QWidget* parent) : RoundedBox(0.05, parent), m_rowsLayout(new QVBoxLayout)
{
    setFixedWidth(220);
    auto* title = TextStyles::plainLabel(QStringLiteral("By version"), this);
    title->setFont(TextStyles::headline(font()));
    auto* note = TextStyles::plainLabel(QStringLiteral("Close means suggest the versions were equally hard."), this);
    note->setFont(TextStyles::caption(font()));
    note->setWordWrap(true);
    Appearance::setSecondary(note);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    stack->addWidget(title);
    // The rows have a layout of their own between title and note, so rows that setSummary adds
    // later still appear above the note. Adding it here also hands over the layout, which was
    // created without a parent.
    stack->addLayout(m_rowsLayout);
    stack->addWidget(note);
}

void VersionMeans::setSummary(const ExamSummary& summary)
{
    const std::vector<ReportRules::VersionRow> rows = ReportRules::versionRows(summary);
    // Row widgets are reused. They are added when a summary has more versions than any before it
    // and are never removed, so going from three versions to two hides the third row and going
    // back shows it again.
    while (m_rows.size() < rows.size()) {
        Row row;
        row.row = new QWidget(this);
        row.version = TextStyles::plainLabel(QString(), row.row);
        row.mean = TextStyles::plainLabel(QString(), row.row);
        // Starts from the label's own font and changes only the weight, so family and size stay in
        // step with the version text beside it.
        QFont semibold = row.mean->font();
        semibold.setWeight(QFont::DemiBold);
        row.mean->setFont(semibold);
        row.count = TextStyles::plainLabel(QString(), row.row);
        Appearance::setSecondary(row.count);
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(row.version);
        line->addStretch(1);
        line->addWidget(row.mean);
        line->addWidget(row.count);
        m_rowsLayout->addWidget(row.row);
        m_rows.push_back(row);
    }
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        const Row& row = m_rows[index];
        // The loop runs over the widgets, not over the new rows, so that surplus ones are hidden.
        // Hidden rows take no space in the layout but keep their old texts.
        row.row->setVisible(index < rows.size());
        if (index >= rows.size())
            continue;
        TextStyles::setText(row.version, rows[index].version);
        TextStyles::setText(row.mean, rows[index].mean);
        TextStyles::setText(row.count, rows[index].count);
        row.row->setAccessibleName(rows[index].version + QLatin1Char(' ') + rows[index].mean + QLatin1Char(' ')
                                   + rows[index].count);
    }
}

// The texts of the rows in use, such as "Version A 74% (14)".
QStringList VersionMeans::rowTexts() const
{
    QStringList texts;
    // isHidden is true only for rows that were explicitly hidden. isVisible would also be false
    // for every row while the window is not yet shown, and the list would come back empty.
    for (const Row& row : m_rows)
        if (!row.row->isHidden())
            texts << row.version->text() + QLatin1Char(' ') + row.mean->text() + QLatin1Char(' ') + row.count->text();
    return texts;
}

// ---- Scores ---------------------------------------------------------------------------

namespace {

// Widths in pixels. The minimum counts a column's content without the gap after it, so columns
// repeat every 268 at the narrowest.
constexpr int scoreColumnGap = 18;
constexpr int scoreColumnMinimum = 250;
constexpr int percentBox = 44;

// Draws one score cell: the name on one line, the version letter and the percent at the
// trailing edge of the column.
class ScoreDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cast is unchecked, so this delegate works only in a view whose model is the
        // ScoreGridModel itself, without a proxy between them.
        const auto* model = static_cast<const ScoreGridModel*>(index.model());
        const ReportRules::ScoreRow* row = model->rowAt(index);
        // The cells after the last score in the bottom line have no row and stay blank.
        if (!row)
            return;
        painter->save();
        // The last column of a row needs no gap after it, but every column is drawn the
        // same width so names line up.
        const QRect cell = option.rect.adjusted(0, 0, -scoreColumnGap, 0);
        const QFont nameFont = option.font;
        QFont percentFont = option.font;
        percentFont.setWeight(QFont::DemiBold);
        const QFont letterFont = TextStyles::caption(option.font);

        // The cell is filled from its trailing edge: percent, then letter, then whatever is left
        // for the name. QRect::right() is the last pixel inside the rectangle, so the 1 is needed
        // for a box of exactly 44 that ends flush with the cell.
        const QRect percentRect(cell.right() - percentBox + 1, cell.top(), percentBox, cell.height());
        painter->setFont(percentFont);
        painter->setPen(ReportLook::color(ReportRules::scoreTone(*row), option.palette));
        painter->drawText(percentRect, Qt::AlignRight | Qt::AlignVCenter, row->percent);

        const int letterWidth = QFontMetrics(letterFont).horizontalAdvance(row->version);
        const QRect letterRect(percentRect.left() - 8 - letterWidth, cell.top(), letterWidth, cell.height());
        painter->setFont(letterFont);
        painter->setPen(ReportLook::color(Tone::secondary, option.palette));
        painter->drawText(letterRect, Qt::AlignLeft | Qt::AlignVCenter, row->version);

        // In a cell 254 wide with a letter 8 wide, the percent starts at 210, the letter at 194
        // and the name gets 190. The width is held at 0 or more, so a very narrow column drops the
        // name instead of passing on a negative width.
        const QRect nameRect(cell.left(), cell.top(), std::max(0, letterRect.left() - 4 - cell.left()), cell.height());
        painter->setFont(nameFont);
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont).elidedText(row->name, Qt::ElideRight, nameRect.width()));
        painter->restore();
    }
};

} // namespace

void ScoreGridModel::setRows(std::vector<ReportRules::ScoreRow> rows)
{
    // Without a reset there is no modelReset signal either, so ScoreList does not lay out again
    // for unchanged scores.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ScoreGridModel::setColumns(int columns)
{
    // rowAt and rowCount use the column count as a multiplier and a divisor, so it must never be
    // 0.
    columns = std::max(1, columns);
    // This also ends a recursion: the reset below makes ScoreList::layOut run, which calls
    // setColumns again with the same number and returns here.
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

// Maps a grid cell to a score in reading order, left to right and then down. The pointer refers
// into m_rows and is good only until the next setRows.
const ReportRules::ScoreRow* ScoreGridModel::rowAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // With three columns, row 2 and column 1 give position 7, the eighth score.
    const std::size_t position = static_cast<std::size_t>(index.row()) * static_cast<std::size_t>(m_columns)
                                 + static_cast<std::size_t>(index.column());
    return position < m_rows.size() ? &m_rows[position] : nullptr;
}

int ScoreGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Rounded up so that a part-filled last line counts: seven scores in three columns need 3
    // lines, and no scores need 0.
    return static_cast<int>((m_rows.size() + static_cast<std::size_t>(m_columns) - 1) / static_cast<std::size_t>(m_columns));
}

int ScoreGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ScoreGridModel::data(const QModelIndex& index, int role) const
{
    // Blank cells at the end of the grid give an empty QVariant for every role, so they have no
    // text, tooltip or spoken name.
    const ReportRules::ScoreRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->name;
    case Qt::ToolTipRole:  // the whole name, where the cell cuts it short
        return TextStyles::plainToolTip(row->name);
    case Qt::AccessibleTextRole:
        return ReportRules::scoreSpoken(*row);
    case Qt::AccessibleDescriptionRole:
        return ReportRules::scoreHint(*row);
    case VersionRole:
        return row->version;
    case PercentRole:
        return row->percent;
    case ProvisionalRole:
        return row->provisional;
    default:
        return {};
    }
}

Qt::ItemFlags ScoreGridModel::flags(const QModelIndex& index) const
{
    // Blank cells are not even enabled, which sets them apart from cells with a score.
    return rowAt(index) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

ScoreList::ScoreList(QWidget* parent) : QWidget(parent), m_model(new ScoreGridModel(this)), m_grid(new QTableView(this))
{
    auto* title = TextStyles::plainLabel(QStringLiteral("Scores"), this);
    title->setFont(TextStyles::headline(font()));
    m_grid->setObjectName(QStringLiteral("scoreGrid"));
    m_grid->setAccessibleName(QStringLiteral("Scores"));
    m_grid->setModel(m_model);
    // setItemDelegate does not take ownership, so the grid is made the parent and deletes the
    // delegate with itself.
    m_grid->setItemDelegate(new ScoreDelegate(m_grid));
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    // Lets layOut set any column width, without a lower limit from the header.
    m_grid->horizontalHeader()->setMinimumSectionSize(0);
    m_grid->setShowGrid(false);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setFocusPolicy(Qt::NoFocus);
    // The columns together can be a few pixels wider than the grid, because the last one includes
    // its unused gap; a scroll bar must not appear for that. layOut makes the grid tall enough for
    // its rows, so no vertical bar is needed either.
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
    // The column count depends on the grid's own width, which is known only once the layout has
    // resized it, so its resize events are watched from here.
    m_grid->installEventFilter(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(title);
    stack->addWidget(m_grid);
    // Connected after setModel, so the view handles a reset first and its sections match the new
    // column count when layOut sets their widths.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { layOut(); });
}

void ScoreList::setDocument(const ExamDocument& document)
{
    // There is no direct call to layOut: changed rows reset the model, and the reset triggers it.
    m_model->setRows(ReportRules::scoreRows(document));
}

bool ScoreList::eventFilter(QObject* watched, QEvent* event)
{
    // layOut sets the grid's height and so may cause another resize. The width is then the same,
    // which gives the same columns and height, and the process settles.
    if (watched == m_grid && event->type() == QEvent::Resize)
        layOut();
    // The event is only observed and goes on to the grid, which needs it for its own layout.
    return QWidget::eventFilter(watched, event);
}

void ScoreList::layOut()
{
    const int width = m_grid->width();
    // n columns need only n - 1 gaps, so one gap is added to the width before dividing. A width of
    // 800 gives 818 / 268 = 3 columns; 200 gives 0, which setColumns raises to 1.
    m_model->setColumns((width + scoreColumnGap) / (scoreColumnMinimum + scoreColumnGap));
    // Read back from the model because setColumns may have raised the number, and the next line
    // divides by it.
    const int columns = m_model->columns();
    // Continuing with 800, each column is 818 / 3 = 272 wide, which leaves 254 for content after
    // the gap. Together they take 816, and the 16 beyond the edge fall in the last column's empty
    // gap.
    const int columnWidth = (width + scoreColumnGap) / columns;
    for (int column = 0; column < columns; ++column)
        m_grid->setColumnWidth(column, columnWidth);
    // 3 above and below the name, 6 between rows.
    const int rowHeight = QFontMetrics(m_grid->font()).height() + 12;
    // Lowered first, so the header's own minimum does not stand in the way of rowHeight, on which
    // the grid's total height below is based.
    m_grid->verticalHeader()->setMinimumSectionSize(0);
    m_grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    // An empty list keeps the height of one row.
    m_grid->setFixedHeight(std::max(1, m_model->rowCount()) * rowHeight);
}

// ---- Items -------------------------------------------------------------------------------

namespace {

constexpr int itemGap = 10;
// With the 4 between cells each answer takes 40, so five choices fill 200 of the 220-wide answers
// column and leave room for the blanks text.
constexpr int answerBox = 36;

// The first five columns' boxes, shared by the header and the rows; notes take the rest.
struct ItemColumn {
    // A plain character pointer, so the table below can be constexpr; it becomes a QString when
    // the header is painted.
    const char* title;
    int width;
    Qt::Alignment alignment;
};
// A change here moves header and rows together and also changes the list's minimum width, since
// all of them measure through itemBox. The "Right" width is tied to the fixed offsets in
// ItemRowDelegate::paint.
constexpr std::array<ItemColumn, 5> itemColumns{{
    {"#", 34, Qt::AlignRight},
    {"Key", 36, Qt::AlignLeft},
    {"Right", 150, Qt::AlignLeft},
    {"Discrim.", 60, Qt::AlignRight},
    {"Answers chosen", 220, Qt::AlignLeft},
}};

// The box of column `column` (5: the notes) in a row starting at `left`.
QRect itemBox(int column, const QRect& row)
{
    // The five widths add up to 500 and their gaps to 50, so the notes start 550 from the left
    // edge.
    int x = row.left();
    for (int index = 0; index < column; ++index)
        x += itemColumns[static_cast<std::size_t>(index)].width + itemGap;
    // The notes take what remains up to the row's edge, 350 in a row 900 wide, and 0 when the row
    // is narrower than the fixed columns. The 1 is needed because QRect::right() is the last pixel
    // inside.
    const int width = column < 5 ? itemColumns[static_cast<std::size_t>(column)].width : std::max(0, row.right() + 1 - x);
    return QRect(x, row.top(), width, row.height());
}

// Text wrapped into a box over at most `lines` lines, the last one cut with an ellipsis
// when the text needs more.
void drawWrapped(QPainter* painter, const QRect& box, const QString& text, int lines)
{
    // Measures with the painter's current font, so the caller must set the font before the call.
    const QFontMetricsF metrics(painter->font());
    QTextLayout layout(text, painter->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    for (int index = 0; index < lines; ++index) {
        QTextLine line = layout.createLine();
        // createLine gives an invalid line once all the text is placed, which ends the loop early
        // for short texts.
        if (!line.isValid())
            break;
        // The line has no extent until its width is set, so this must come before textLength is
        // read.
        line.setLineWidth(box.width());
        const bool last = index == lines - 1;
        const QString rest = text.mid(line.textStart());
        // The last permitted line receives all the remaining text, not just its wrapped part;
        // elidedText returns it whole if it fits and otherwise ends it with an ellipsis.
        // simplified turns line breaks in that rest into spaces, so it stays on one line.
        shown << (last ? metrics.elidedText(rest.simplified(), Qt::ElideRight, box.width())
                       : text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    const qreal height = metrics.lineSpacing() * shown.size();
    // Centres the lines actually used: in a box 28 high with a spacing of 14, one line starts 7
    // down and two lines start at the top.
    qreal y = box.top() + (box.height() - height) / 2;
    for (const QString& line : shown) {
        painter->drawText(QRectF(box.left(), y, box.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          line);
        y += metrics.lineSpacing();
    }
}

// The header over the item rows, drawn in the rows' column boxes; a screen reader skips
// it, since each row speaks its own summary.
class ItemHeader : public QWidget {
public:
    explicit ItemHeader(QWidget* parent) : QWidget(parent)
    {
        // The font is set before the height is fixed, because the next line measures the widget's
        // own font.
        setFont(Appearance::scaledFont(TextStyles::caption(font()), 1.0, QFont::DemiBold));
        setFixedHeight(QFontMetrics(font()).height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(ReportLook::color(Tone::secondary, palette()));
        for (int column = 0; column < 6; ++column) {
            // Passing the header's whole rectangle to itemBox gives the same column positions as
            // in the rows, provided header and list have the same left edge.
            const QRect box = itemBox(column, rect());
            if (column < 5) {
                const ItemColumn& spec = itemColumns[static_cast<std::size_t>(column)];
                painter.drawText(box, spec.alignment | Qt::AlignVCenter, QString::fromUtf8(spec.title));
            } else {
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Notes"));
            }
        }
    }
};

} // namespace

void ItemRowModel::setRows(std::vector<ReportRules::ItemRow> rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ItemRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ItemRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_rows.size())
        return {};
    const ReportRules::ItemRow& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The whole row is given as one sentence. The delegate does not draw this text; it reads
        // the separate fields from rows().
        return row.spoken;
    default:
        return {};
    }
}

Qt::ItemFlags ItemRowModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Used both for the size hint and for the list's fixed height. The two must agree, or the last
// rows would be cut off or empty space would follow them.
int ItemRowDelegate::rowHeight(const QFont& font)
{
    const QFontMetrics captionMetrics(TextStyles::caption(font));
    const QFontMetrics bodyMetrics(font);
    // Two lines of notes, 6 above and below, and the divider under the row.
    return std::max(2 * captionMetrics.lineSpacing(), bodyMetrics.height()) + 12 + 1;
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // 550 for the fixed columns and 120 as the least room for notes, 670 in all; the ItemList
    // constructor uses the same sum.
    return QSize(itemBox(5, QRect(0, 0, 0, 1)).left() + 120, rowHeight(option.font));
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As with the scores, the unchecked cast requires the view to hold the ItemRowModel directly.
    const auto* model = static_cast<const ItemRowModel*>(index.model());
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= model->rows().size())
        return;
    const ReportRules::ItemRow& row = model->rows()[static_cast<std::size_t>(index.row())];
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The divider under the row, across the whole list.
    painter->setPen(QPen(faint(palette, 0.12), 1));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    // 6 off the top, and at the bottom another 6 plus the divider's pixel. A row 41 high keeps 28
    // for content, two caption lines of 14.
    const QRect content = option.rect.adjusted(0, 6, 0, -7);

    QFont semibold = option.font;
    semibold.setWeight(QFont::DemiBold);
    const QFont captionFont = TextStyles::caption(option.font);
    QFont captionBold = captionFont;
    captionBold.setWeight(QFont::Bold);
    const QFont calloutFont = TextStyles::callout(option.font);

    painter->setFont(semibold);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(itemBox(0, content), Qt::AlignRight | Qt::AlignVCenter, row.number);
    painter->setPen(ReportLook::color(Tone::accent, palette));
    painter->drawText(itemBox(1, content), Qt::AlignLeft | Qt::AlignVCenter, row.key);

    // The 150 of this column are split into 100 for the bar, 6 of space and 44 for the percent.
    const QRect right = itemBox(2, content);
    // The track is 100 wide because barWidth runs from 3 to 100 and is used directly as a width.
    // The offset of 3.5 centres the height of 8 on the middle of the centre pixel, which lies half
    // a pixel below its coordinate.
    const QRectF track(right.left(), right.center().y() - 3.5, 100, 8);
    painter->setPen(Qt::NoPen);
    painter->setBrush(faint(palette, 0.15));
    painter->drawRoundedRect(track, 4, 4);
    painter->setBrush(ReportLook::color(row.barTone, palette));
    painter->drawRoundedRect(QRectF(track.left(), track.top(), row.barWidth, track.height()), 4, 4);
    painter->setFont(calloutFont);
    painter->setPen(palette.color(QPalette::WindowText));
    // Percents end at the box's trailing edge; a wider word ("dropped" in a large font)
    // runs on into the gap after the box rather than over the bar.
    const int rightWidth = std::max(44, QFontMetrics(calloutFont).horizontalAdvance(row.right));
    painter->drawText(QRect(right.left() + 106, right.top(), rightWidth, right.height()), Qt::AlignRight | Qt::AlignVCenter,
                      row.right);

    painter->setFont(option.font);
    painter->setPen(ReportLook::color(row.discriminationTone, palette));
    painter->drawText(itemBox(3, content), Qt::AlignRight | Qt::AlignVCenter, row.discrimination);

    const QRect answers = itemBox(4, content);
    int x = answers.left();
    for (const ReportRules::AnswerCell& cell : row.answers) {
        // Correct choices stand out by weight as well as by colour, so they can be told apart
        // without seeing the colour.
        painter->setFont(cell.isKey ? captionBold : captionFont);
        painter->setPen(ReportLook::color(cell.isKey ? Tone::accent : Tone::secondary, palette));
        painter->drawText(QRect(x, answers.top(), answerBox, answers.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          cell.text);
        x += answerBox + 4;
    }
    // x now stands after the last answer, so the blanks count follows the choices directly. Its
    // box may run into the gap before the notes: after five choices it is 29 wide instead of 19.
    if (!row.blanks.isEmpty()) {
        painter->setFont(captionFont);
        painter->setPen(ReportLook::color(Tone::secondary, palette));
        painter->drawText(QRect(x, answers.top(), answers.right() + itemGap - x, answers.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, row.blanks);
    }

    if (!row.notes.isEmpty()) {
        painter->setFont(captionFont);
        painter->setPen(ReportLook::color(row.notesTone, palette));
        // Two lines is also what rowHeight reserves; raising one without the other would let the
        // notes run over the divider.
        drawWrapped(painter, itemBox(5, content), row.notes, 2);
    }
    painter->restore();
}

ItemList::ItemList(QWidget* parent) : QWidget(parent), m_model(new ItemRowModel(this)), m_list(new QListView(this))
{
    auto* title = TextStyles::plainLabel(QStringLiteral("Item analysis"), this);
    title->setFont(TextStyles::headline(font()));
    auto* numbering = TextStyles::plainLabel(QStringLiteral("Numbered as on version A"), this);
    numbering->setFont(TextStyles::caption(font()));
    Appearance::setSecondary(numbering);
    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->addWidget(title);
    titleLine->addWidget(numbering);
    titleLine->addStretch(1);

    m_list->setObjectName(QStringLiteral("itemList"));
    m_list->setAccessibleName(QStringLiteral("Item analysis"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ItemRowDelegate(m_list));
    // Lets the view measure one row and use that size for the rest. This holds because rowHeight
    // depends on the font alone and not on a row's notes.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The rows' boxes need this much; a narrower step scrolls sideways instead.
    const int rowMinimum = itemBox(5, QRect(0, 0, 0, 1)).left() + 120;
    m_list->setMinimumWidth(rowMinimum);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addLayout(titleLine);
    // Outside the list and above it in the same stack, so both share the left edge and width that
    // the column boxes rely on.
    stack->addWidget(new ItemHeader(this));
    stack->addWidget(m_list);
}

// Builds the rows in the order of the analysis and passes them to the model. The height is set on
// every call, even when the model finds the rows unchanged, and an empty analysis keeps the height
// of one row.
void ItemList::setAnalysis(const ItemAnalysis& analysis, const Exam& exam)
{
    std::vector<ReportRules::ItemRow> rows;
    rows.reserve(analysis.items.size());
    for (const ItemStats& item : analysis.items)
        rows.push_back(ReportRules::itemRow(item, exam.choiceCount));
    // Must come before the height is set, because that is computed from the model's new row count.
    m_model->setRows(std::move(rows));
    // The outer column scrolls; the list is as tall as its rows and draws only those on
    // screen.
    m_list->setFixedHeight(std::max(1, m_model->rowCount()) * ItemRowDelegate::rowHeight(m_list->font()));
}
