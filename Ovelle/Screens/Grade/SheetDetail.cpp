/*
 * Fills a pane for one sheet and passes its actions on to the model. The constructor builds the
 * fixed widgets and connections once; showSheet() then copies the exam and sheet and refreshes the
 * texts, page buttons and scan from those copies. The action rows are arranged last, since their
 * width depends on the button titles and on which widgets are hidden. A page change goes through
 * setPage(), which touches only the page buttons and the scan. The id of the picture last loaded
 * is remembered, so that refreshing the same page doesn't load it again.
 */
#include "Screens/Grade/SheetDetail.h"

#include "Model/AppModel.h"
#include "Screens/Grade/Legend.h"
#include "Screens/Grade/ScanOverlay.h"
#include "Screens/Grade/SheetHeader.h"
#include "Look/TextStyles.h"
#include "Look/ContentPlaceholder.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One line that ends in "…" where the pane is too narrow for it, and then shows the whole
// text in its tooltip; a screen reader always reads it whole.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Texts must come in through here rather than through setText(), which would leave the stored
    // full text behind. The comparison uses that full text because the visible one may be cut.
    void setFullText(const QString& text)
    {
        if (text == m_full && !this->text().isEmpty())
            return;
        m_full = text;
        setAccessibleName(text);
        fit();
        // The size hint follows the full text. When the cut text happens to stay the same, the
        // base class has no change to report, so the layout is told here.
        updateGeometry();
    }

    // Asks for the width of the full text, not the cut one; otherwise a label once cut would never
    // ask for the room to show it all. Rounding up keeps a fraction of a point from causing a cut.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + margins.left()
                    + margins.right(),
                QLabel::sizeHint().height()};
    }
    // One letter and the ellipsis are enough, so a long name doesn't keep the pane from shrinking.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")), QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        const int room = contentsRect().width();
        const bool cut = QFontMetricsF(font()).horizontalAdvance(m_full) > room;
        const QString shown = cut ? fontMetrics().elidedText(m_full, Qt::ElideRight, room) : m_full;
        // Setting a label's text can make the layout run again and resize the label, which leads
        // back here. Writing only on a real change keeps that from going round.
        if (text() != shown)
            QLabel::setText(shown);
        const QString tip = cut ? TextStyles::plainToolTip(m_full) : QString();
        if (toolTip() != tip)
            setToolTip(tip);
    }

    QString m_full;
};

} // namespace

// The widgets belong to the pane or to one of its children from the start, so taking them out of a
// row never leaves them without an owner. The two action rows get their parent when they are added
// to the main layout, and their contents only in arrangeActions().
SheetDetail::SheetDetail(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_name(new ElidedLabel(this))
    , m_details(new QLabel(this))
    , m_percent(new QLabel(this))
    , m_points(new QLabel(this))
    , m_review(new QPushButton(this))
    , m_exclude(new QPushButton(this))
    , m_rescan(new QPushButton(QStringLiteral("Rescan Sheet\u2026"), this))
    , m_pagePicker(new QWidget(this))
    , m_pages(new QButtonGroup(this))
    , m_legend(new Legend(this))
    , m_actions(new QHBoxLayout)
    , m_moreActions(new QHBoxLayout)
    , m_scan(new QStackedWidget(this))
    , m_overlay(new ScanOverlay(m_scan))
    , m_noScan(new ContentPlaceholder(QStringLiteral("photo"), m_scan))
{
    setObjectName(QStringLiteral("sheetDetail"));

    // Student and file names are outside text.
    for (QLabel* label : {m_name, m_details, m_percent, m_points})
        label->setTextFormat(Qt::PlainText);
    m_name->setObjectName(QStringLiteral("sheetName"));
    m_details->setObjectName(QStringLiteral("sheetDetails"));
    m_percent->setObjectName(QStringLiteral("sheetPercent"));
    m_points->setObjectName(QStringLiteral("sheetPoints"));

    m_name->setFont(TextStyles::largeTitle(m_name->font()));
    m_details->setWordWrap(true);
    Appearance::setSecondary(m_details);
    Appearance::setSecondary(m_points);
    m_percent->setFont(TextStyles::scoreFigure(m_percent->font()));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_points->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_review->setObjectName(QStringLiteral("reviewMarks"));
    m_review->setIcon(Symbols::icon(QStringLiteral("exclamationmark.bubble")));
    m_exclude->setObjectName(QStringLiteral("leaveOut"));
    m_rescan->setObjectName(QStringLiteral("rescanSheet"));
    m_rescan->setToolTip(QStringLiteral(
        "Replace this sheet with a new scan (a smudged page, a makeup test) without regrading the class"));
    // Inside a dialog Qt lets push buttons answer the Enter key by default; this turns that off
    // for these three.
    for (QPushButton* button : {m_review, m_exclude, m_rescan})
        button->setAutoDefault(false);

    m_pagePicker->setObjectName(QStringLiteral("pagePicker"));
    m_pagePicker->setAccessibleName(QStringLiteral("Page"));
    m_pagePicker->setFixedWidth(160);
    auto* pagesLayout = new QHBoxLayout(m_pagePicker);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->setSpacing(0);
    m_pages->setExclusive(true);

    // Header: the name and details on the left, the score on the right.
    auto* who = new QVBoxLayout;
    who->setSpacing(3);
    who->addWidget(m_name);
    who->addWidget(m_details);
    auto* score = new QVBoxLayout;
    score->setSpacing(2);
    score->addWidget(m_percent);
    score->addWidget(m_points);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // The stretch gives spare width to the name's column, which keeps the score at the right edge.
    header->addLayout(who, 1);
    header->addLayout(score);
    header->setAlignment(score, Qt::AlignTop);
    header->setAlignment(who, Qt::AlignTop);

    m_actions->setSpacing(10);
    m_moreActions->setSpacing(10);

    m_noScan->setTexts(QStringLiteral("No Scan Kept"), QStringLiteral("This sheet\u2019s scan isn\u2019t in the library."));
    m_scan->addWidget(m_overlay);
    m_scan->addWidget(m_noScan);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addLayout(m_actions);
    layout->addLayout(m_moreActions);
    layout->addWidget(m_scan, 1);

    connect(m_review, &QPushButton::clicked, this, [this] { openReview(); });
    // Until the first showSheet() there is no sheet and a click does nothing. The copy held here
    // isn't changed; the button's title follows when showSheet() runs again.
    connect(m_exclude, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_model.setExcluded(!m_sheet->excluded, m_sheet->id);
    });
    connect(m_rescan, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            m_model.chooseRescan(m_sheet->id);
    });
    // Each button's id is its page index from 0, so the id can be passed on as the page. Checking
    // a button from setPage() doesn't count as a click and so doesn't come back here.
    connect(m_pages, &QButtonGroup::idClicked, this, [this](int page) { setPage(page); });
    connect(&m_model, &AppModel::progressChanged, this, [this] { refreshJobState(); });
    refreshJobState();
    arrangeActions();
}

void SheetDetail::showSheet(const ExamDocument& document, const ScannedSheet& sheet)
{
    // Has to be worked out before the stored sheet is replaced. The same sheet shown again keeps
    // its page, while another one starts at 0.
    const bool another = !m_sheet || m_sheet->id != sheet.id;
    m_exam = document.exam;
    m_sheet = sheet;
    if (another)
        m_page = 0;

    const SheetHeader header = sheetHeader(document, sheet);
    // The member is declared as a plain QLabel; the cast holds because the constructor creates an
    // ElidedLabel for it.
    static_cast<ElidedLabel*>(m_name)->setFullText(header.name);
    TextStyles::setText(m_details, header.details);
    TextStyles::setText(m_percent, header.percent);
    TextStyles::setText(m_points, header.points);
    const QString score = header.percent + QStringLiteral(", ") + header.points;
    // Both labels speak the percentage and the points together, so either makes sense when read
    // alone. They are set as a pair, which is why checking one is enough.
    if (m_percent->accessibleName() != score) {
        m_percent->setAccessibleName(score);
        m_points->setAccessibleName(score);
    }

    const auto open = static_cast<int>(sheet.openFlags().size());
    m_review->setVisible(open > 0);
    if (open > 0)
        m_review->setText(reviewMarksTitle(open));
    m_exclude->setText(sheet.excluded ? QStringLiteral("Include in Results") : QStringLiteral("Leave Out"));

    refreshPages();
    refreshScan();
    refreshJobState();
    arrangeActions();
}

void SheetDetail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeActions();
}

void SheetDetail::arrangeActions()
{
    // One row when it fits; in a narrow pane the page picker and the legend go to a second
    // row rather than squeezing the buttons' titles.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    int needed = 0;
    int shown = 0;
    // Asks isHidden() rather than isVisible(): the latter is false for every child while the pane
    // itself is off screen, which would leave nothing to measure.
    for (QWidget* widget : {static_cast<QWidget*>(m_review), static_cast<QWidget*>(m_exclude),
                            static_cast<QWidget*>(m_rescan), m_pagePicker, static_cast<QWidget*>(m_legend)})
        if (!widget->isHidden()) {
            needed += widget->sizeHint().width();
            ++shown;
        }
    // Four shown widgets add 40: three gaps of 10 and 10 for the stretch. The figure must match
    // the spacing the constructor gives the rows.
    needed += 10 * shown;  // the spacing, and the least room the flexible space leaves
    const bool oneRow = needed <= room;
    // The rows are rebuilt only when the arrangement changes. The count test lets the first call
    // through, as m_oneRow starts out true while the rows are still empty. Hiding a widget needs
    // no rebuild, since a layout keeps no place for it.
    if (m_oneRow == oneRow && m_actions->count() > 0)
        return;
    m_oneRow = oneRow;
    for (QHBoxLayout* row : {m_actions, m_moreActions})
        while (QLayoutItem* item = row->takeAt(0))
            delete item;  // the widgets stay; only their places go
    m_actions->addWidget(m_review);
    m_actions->addWidget(m_exclude);
    m_actions->addWidget(m_rescan);
    QHBoxLayout* rest = oneRow ? m_actions : m_moreActions;
    rest->addWidget(m_pagePicker);
    rest->addStretch(1);
    rest->addWidget(m_legend);
    // With the picker and legend gone, the first row needs a stretch of its own to keep the
    // buttons together at the left.
    if (!oneRow)
        m_actions->addStretch(1);
}

void SheetDetail::setPage(int page)
{
    // A page outside the sheet isn't refused here: no button has its id, and refreshScan() shows
    // the placeholder for it.
    if (page == m_page)
        return;
    m_page = page;
    if (QAbstractButton* button = m_pages->button(page))
        button->setChecked(true);
    refreshScan();
}

std::vector<QAbstractButton*> SheetDetail::pageButtons() const
{
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* button : m_pages->buttons())
        buttons.push_back(button);
    return buttons;
}

bool SheetDetail::showsScan() const
{
    // The stack's current widget is the only record of this; no separate flag has to be kept in
    // step.
    return m_scan->currentWidget() == m_overlay;
}

void SheetDetail::refreshPages()
{
    const int count = m_sheet ? static_cast<int>(m_sheet->pageImages.size()) : 0;
    const int wanted = count >= 2 ? count : 0;
    // Buttons carry nothing but their index, so sheets with the same number of pages share them
    // and only a different number leads to a rebuild.
    if (static_cast<int>(m_pages->buttons().size()) != wanted) {
        // buttons() returns a list of its own, so removing and deleting inside the loop doesn't
        // disturb it.
        for (QAbstractButton* button : m_pages->buttons()) {
            m_pages->removeButton(button);
            delete button;
        }
        for (int i = 0; i < wanted; ++i) {
            auto* button = new QToolButton(m_pagePicker);
            button->setText(QStringLiteral("Page ") + QString::number(i + 1));
            button->setCheckable(true);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            m_pages->addButton(button, i);
            m_pagePicker->layout()->addWidget(button);
        }
    }
    m_pagePicker->setVisible(wanted > 0);
    // New buttons start unchecked and showSheet() may have reset the page, so the check is set
    // again each time.
    if (QAbstractButton* button = m_pages->button(m_page))
        button->setChecked(true);
}

void SheetDetail::refreshScan()
{
    if (!m_sheet || !m_exam)
        return;
    // This also catches a sheet without stored pages, where even page 0 is out of range.
    // Forgetting the picture's id makes the next valid page load afresh.
    if (m_page < 0 || m_page >= static_cast<int>(m_sheet->pageImages.size())) {
        m_shownImage.reset();
        m_scan->setCurrentWidget(m_noScan);
        return;
    }
    const QUuid imageID = m_sheet->pageImages[static_cast<std::size_t>(m_page)];
    // The picture is decoded once per page shown; the marks follow every change.
    if (m_shownImage != imageID) {
        const std::optional<QImage> image = m_model.pageImage(imageID);
        // The id is recorded only after a load succeeds. After a failure it stays empty, so the
        // next refresh asks the model again.
        if (!image) {
            m_shownImage.reset();
            m_scan->setCurrentWidget(m_noScan);
            return;
        }
        m_overlay->setImage(*image);
        m_shownImage = imageID;
    }
    // Pages count from 0 here and from 1 in the overlay, so index 0 is passed as page 1.
    m_overlay->setMarks(*m_exam, *m_sheet, m_page + 1);
    m_scan->setCurrentWidget(m_overlay);
}

void SheetDetail::refreshJobState()
{
    // Only rescanning waits while the model is busy; this leaves the other buttons as they are.
    m_rescan->setEnabled(!m_model.isBusy());
}

void SheetDetail::openReview()
{
    if (!m_sheet)
        return;
    const std::vector<ReviewFlag> open = m_sheet->openFlags();
    // The button is hidden when nothing is open, but front() below needs at least one flag, so the
    // list is checked again at the click.
    if (open.empty())
        return;
    // The selection first, so the Review step opens on that flag.
    m_model.setReviewSelection(AppModel::ReviewItem::flagItem(m_sheet->id, open.front().id));
    if (m_model.tab() != AppModel::Tab::review)
        m_model.setTab(AppModel::Tab::review);
}
