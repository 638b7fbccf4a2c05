/*
 * Builds the column of tests, paints its rows and keeps the list's selection in step with the
 * model's selected test. A click goes from the view to the model and then back again, so the model
 * has the last word; changes of the model's selection and of the rows go straight to the view. One
 * flag, m_syncing, keeps the two directions from setting each other off. The delegate measures and
 * paints a row from the same fonts and margins, and a helper shares out the caption line between
 * summary and review count. Buttons and menu items just call the model.
 */
#include "Shell/SidebarView.h"

#include "Model/AppModel.h"
#include "Look/TextStyles.h"
#include "Shell/Actions.h"
#include "Look/Appearance.h"
#include "Shell/ShellTexts.h"
#include "Look/Symbols.h"
#include "Shell/TestListModel.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int rowPadding = 6;  // inside the row, left and right
// Between title and caption. Counted in sizeHint() and again in paint(), so the row's height and
// its drawing must change together.
constexpr int lineGap = 2;
// Above and below the text. paint() reaches the same 5 in two steps: 1 outside the highlight box
// and 4 inside it.
constexpr int verticalMargin = 5;

QPushButton* footerButton(const QString& text, const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(Symbols::icon(symbol), text, parent);
    button->setFlat(true);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 4px; border: none; }"
                                         "QPushButton:hover { background: palette(midlight); border-radius: 5px; }"));
    return button;
}

// Where the caption's two texts go in `room`: the count to review whole (cut only when it
// alone is wider than the room), the summary in what is left, elided, and the count right
// after the summary as drawn.
struct Caption {
    // The text as it is to be drawn, already shortened where needed.
    QString summary;
    QRect summaryRect;
    // Stays empty, with an empty rectangle, when there is nothing to review; paint() then skips
    // it.
    QString badge;
    QRect badgeRect;
};

// For example, in a room 150 wide with a summary of 120 and a count of 60, the summary may use 150
// - 66 = 84. If it elides to 80, the count starts at 86, has 64 left and is drawn whole.
Caption layOutCaption(const QRect& room, const QString& summary, const QFont& summaryFont, const QString& badge,
                      const QFont& badgeFont)
{
    // Widths to the fraction of a pixel, rounded up: a text given its rounded-down width is
    // elided by the painter ("59 to revi…").
    const auto advance = [](const QFont& font, const QString& text) {
        return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
    };
    constexpr int badgeGap = 6;
    Caption line;
    // The count to review matters more than the summary: the summary gives way first.
    const int badgeWidth = badge.isEmpty() ? 0 : advance(badgeFont, badge);
    const int summaryRoom = std::max(0, room.width() - (badge.isEmpty() ? 0 : badgeWidth + badgeGap));
    const int summaryAdvance = advance(summaryFont, summary);
    line.summary = summaryAdvance <= summaryRoom
                       ? summary
                       : QFontMetrics(summaryFont).elidedText(summary, Qt::ElideRight, summaryRoom);
    // Measured again because elided text usually ends short of its room, and the count is to
    // follow the visible text. The upper bound stops the rounding up from pushing it past the
    // room.
    const int summaryWidth = line.summary.isEmpty() ? 0 : std::min(advance(summaryFont, line.summary), summaryRoom);
    line.summaryRect = QRect(room.left(), room.top(), summaryWidth, room.height());
    if (!badge.isEmpty()) {
        const int left = room.left() + summaryWidth + (summaryWidth > 0 ? badgeGap : 0);
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width,
        // hence the + 1.
        const int badgeRoom = std::max(0, room.right() - left + 1);
        line.badge = badgeWidth <= badgeRoom ? badge : QFontMetrics(badgeFont).elidedText(badge, Qt::ElideRight, badgeRoom);
        line.badgeRect = QRect(left, room.top(), std::min(badgeWidth, badgeRoom), room.height());
    }
    return line;
}

} // namespace

SidebarView::SidebarView(AppModel& model, Actions& actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new QListView(this))
    , m_listModel(new TestListModel(model, this))
    , m_newTest(footerButton(QStringLiteral("New Test"), QStringLiteral("plus.circle"),
                             QStringLiteral("Make a new test (Ctrl+N)"), this))
    , m_starterQuizzes(footerButton(QStringLiteral("Starter Quizzes\u2026"), QStringLiteral("books.vertical"),
                                    QStringLiteral("Make a test from a ready-made quiz, with its key and question "
                                                   "sheet (Ctrl+Shift+N)"),
                                    this))
{
    setObjectName(QStringLiteral("sidebar"));

    auto* header = new QLabel(QStringLiteral("Tests"), this);
    header->setTextFormat(Qt::PlainText);
    header->setFont(TextStyles::sidebarHeading(font()));
    Appearance::setSecondary(header);
    header->setContentsMargins(12, 10, 12, 2);

    m_list->setObjectName(QStringLiteral("tests"));
    m_list->setAccessibleName(QStringLiteral("Tests"));
    m_list->setModel(m_listModel);
    // The view doesn't take ownership of a delegate; having the list as parent is what deletes it.
    m_list->setItemDelegate(new TestRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view may measure one row and use that size for the others. This holds because sizeHint()
    // depends on the font and width, not on the row's texts; a row with a height of its own would
    // break it.
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setSpacing(0);
    m_list->viewport()->setAutoFillBackground(false);
    // A slim scroll bar leaves the narrow column its width for the rows' captions.
    m_list->setStyleSheet(QStringLiteral(
        "QListView { background: transparent; padding: 0 0 0 4px; }"
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: palette(mid); border-radius: 3px; min-height: 24px; margin: 0 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // The list's menu policy is custom, so this puts no entry in the row menu; it attaches the
    // action to the list, where its shortcut can apply.
    m_list->addAction(actions.action(Actions::Id::deleteSelectedTest));

    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(12, 12, 12, 12);
    footerLayout->setSpacing(6);
    footerLayout->addWidget(m_newTest, 0, Qt::AlignLeft);
    footerLayout->addWidget(m_starterQuizzes, 0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_list, 1);
    layout->addWidget(footer);

    connect(m_newTest, &QPushButton::clicked, this, [this] { m_model.newTest(); });
    connect(m_starterQuizzes, &QPushButton::clicked, this, [this] { m_model.setShowStarterLibrary(true); });

    // Must come after setModel(), which gives the view a new selection model; a later setModel()
    // would leave this connection on the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::selectFromView);
    connect(&m_model, &AppModel::selectedIDChanged, this, &SidebarView::selectFromModel);
    // Rows come and go with the library; the selection follows the model's selected
    // test, not the row number.
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, &SidebarView::selectFromModel);
    connect(m_listModel, &QAbstractItemModel::rowsRemoved, this, &SidebarView::selectFromModel);
    connect(m_listModel, &QAbstractItemModel::rowsMoved, this, &SidebarView::selectFromModel);

    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // The position is in the viewport's coordinates, as a scroll area reports it, so both
        // indexAt() and the mapping to the screen below use it unchanged.
        const QModelIndex index = m_list->indexAt(position);
        if (!index.isValid())
            return;
        QMenu* menu = makeRowMenu(index.row(), this);
        // popup() returns at once, so the menu has to live on after this handler and delete itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });

    selectFromModel();
}

// The menu belongs to `parent`, and comes back empty when the row has no matching test. Its
// actions hold the test's id, not the row, so they still reach the right test if rows move while
// the menu is open.
QMenu* SidebarView::makeRowMenu(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QUuid id = m_listModel->idAt(row);
    const auto test = std::find_if(m_model.tests().begin(), m_model.tests().end(),
                                   [&](const TestSummary& candidate) { return candidate.id == id; });
    if (test == m_model.tests().end())
        return menu;
    menu->addAction(Symbols::icon(QStringLiteral("plus.square.on.square")), QStringLiteral("Duplicate"), this,
                    [this, id] { m_model.duplicateTest(id); });
    menu->addSeparator();
    // Asks about this row's test, whichever test is selected.
    menu->addAction(Symbols::icon(QStringLiteral("trash")), TextStyles::actionText(ShellTexts::deleteMenuTitle(*test)),
                    this, [this, id] {
        // Looked up when the item is chosen, not when the menu is made: a test that has gone by
        // then is left alone. This sets only the pending deletion, which the confirmation then
        // asks about.
        if (const ExamDocument* current = m_model.document(id))
            m_model.setTestToDelete(*current);
    });
    return menu;
}

void SidebarView::selectFromModel()
{
    if (m_syncing)
        return;
    // Changing the selection below signals selectFromView() before returning; without the flag
    // that would write the id straight back to the model.
    m_syncing = true;
    const auto id = m_model.selectedID();
    const QModelIndex index = id ? m_listModel->indexOf(*id) : QModelIndex();
    if (index.isValid()) {
        // Both are tested because a row can be current without being selected: clearSelection()
        // below leaves the current index where it was.
        if (m_list->currentIndex() != index || !m_list->selectionModel()->isSelected(index))
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // Runs even when the selection was already right, so the selected test comes back into
        // view after rows move around it.
        m_list->scrollTo(index);
    } else {
        m_list->selectionModel()->clearSelection();
    }
    m_syncing = false;
}

void SidebarView::selectFromView()
{
    if (m_syncing)
        return;
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // A click on the empty part of the list clears the view's selection; the test
        // stays selected, so the view shows it again.
        selectFromModel();
        return;
    }
    // Holds off selectFromModel() while the model announces its new selection; the view is brought
    // in line once, at the end.
    m_syncing = true;
    m_model.setSelectedID(m_listModel->idAt(rows.front().row()));
    // Lowered before the call below, which would otherwise return without doing anything.
    m_syncing = false;
    // The model may have refused or changed the selection.
    selectFromModel();
}

// ---- Rows -----------------------------------------------------------------------------

QFont TestRowDelegate::captionFont(const QFont& base)
{
    return TextStyles::caption(base);
}

// With a title line of 17 and a caption of 14, a row is 17 + 2 + 14 + 10 = 43 high. The width of
// 200 stands in while the view has given no width yet.
QSize TestRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int height = QFontMetrics(option.font).height() + lineGap + QFontMetrics(captionFont(option.font)).height()
                     + 2 * verticalMargin;
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, height);
}

void TestRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    // Fills in the index's own font and other item data, so everything below reads `opt` and not
    // `option`.
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    const bool active = opt.state & QStyle::State_Active;
    const QPalette& palette = opt.palette;

    // The view paints its rows with one painter, so the pen, brush, font and antialiasing set here
    // must not carry over to the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Leaves 1 pixel free above and below, so the highlights of neighbouring rows stay 2 pixels
    // apart.
    const QRect box = opt.rect.adjusted(0, 1, 0, -1);
    if (selected) {
        const QColor fill = active ? palette.color(QPalette::Active, QPalette::Highlight)
                                   : palette.color(QPalette::Inactive, QPalette::Highlight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(box, 6, 6);
    } else if (opt.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.color(QPalette::Midlight));
        painter->drawRoundedRect(box, 6, 6);
    }

    // Picks the same colour group as the fill above, so the text keeps its contrast when the
    // window isn't the active one.
    const QColor text = selected ? palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText)
                                 : palette.color(QPalette::Text);
    QColor secondary = text;
    // The caption is the row's text colour made partly transparent, so it follows the switch to
    // highlighted text by itself.
    secondary.setAlphaF(selected ? 0.78f : 0.6f);

    // A row 43 high leaves 43 - 2 - 8 = 33 here, exactly a title of 17, the gap of 2 and a caption
    // of 14.
    const QRect content = box.adjusted(rowPadding, verticalMargin - 1, -rowPadding, -(verticalMargin - 1));
    const QFontMetrics titleMetrics(opt.font);
    painter->setFont(opt.font);
    painter->setPen(text);
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->drawText(QRect(content.left(), content.top(), content.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(title, Qt::ElideRight, content.width()));

    const QFont caption = captionFont(opt.font);
    const QFontMetrics captionMetrics(caption);
    const int captionTop = content.top() + titleMetrics.height() + lineGap;
    const QString summary = index.data(TestListModel::SummaryRole).toString();
    const QString badge = index.data(TestListModel::BadgeRole).toString();
    QFont badgeFont = caption;
    // Set before the layout, since heavier text is wider: the count must be measured in the font
    // it is drawn with or its end could be cut.
    badgeFont.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    const Caption line = layOutCaption(QRect(content.left(), captionTop, content.width(), captionMetrics.height()),
                                       summary, caption, badge, badgeFont);
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(line.summaryRect, Qt::AlignLeft | Qt::AlignVCenter, line.summary);
    if (!line.badge.isEmpty()) {
        painter->setFont(badgeFont);
        // On the highlight the count takes the caption's colour and stands out by its weight;
        // elsewhere it keeps the normal weight and has a colour of its own.
        painter->setPen(selected ? secondary : Appearance::attention());
        painter->drawText(line.badgeRect, Qt::AlignLeft | Qt::AlignVCenter, line.badge);
    }

    painter->restore();
}
