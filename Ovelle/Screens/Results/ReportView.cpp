/*
 * Builds the results step as a stack of three pages and picks one each time a document is shown.
 * The widgets are created once, in the constructor, and afterwards only receive new values.
 * Showing a document first looks for a sheet that isn't excluded, then asks the model for the item
 * analysis; only when both are there does it fill the banner, cards, charts and lists and bring up
 * the results page. User actions go the other way: the buttons and the slips menu call the model,
 * and no result is stored here.
 */
#include "Screens/Results/ReportView.h"

#include "Model/AppModel.h"
#include "Screens/Results/ReportSections.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The menu commands' shortcuts, which the export buttons' tooltips name.
const QKeySequence gradebookShortcut(Qt::CTRL | Qt::Key_E);
// Both sequences only feed the tooltips below; no key is bound here.
const QKeySequence itemAnalysisShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_E);

// The results column: as wide as the step allows, up to 1100, centred by the stretches
// on either side (which take only what the column leaves).
class ResultsColumn : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr int widest = 1100;
    // The layout gives the column this hint before the stretches get anything, so a 1400 wide step
    // leaves 150 on each side, while an 800 wide one squeezes the column to 800. The height is
    // still the one the contents ask for.
    QSize sizeHint() const override { return {widest, QWidget::sizeHint().height()}; }
};

// The readiness text: on one line while the row has room for it, wrapped only on a
// narrow step. A wrapping label on its own asks for a guessed, narrower width and
// breaks a short sentence in two beside empty space.
class ReadinessLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        // Measures the raw string on one line, which is why the label is set to plain text: markup
        // would be counted as visible characters. The extra 1 is a spare pixel, so a 300 wide text
        // without margins asks for 301.
        const int line = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 1;
        const int width = std::max(line, QLabel::minimumSizeHint().width());
        // The height must belong to the width asked for; the base class's hint would pair it with
        // its own narrower guess.
        return {width, heightForWidth(width)};
    }
};

} // namespace

// The two make functions must run before the pages are added and before the button's state is set,
// since they create the widgets used there. The blank page stays up until showDocument chooses
// another.
ReportView::ReportView(AppModel& model, QWidget* parent) : StepView(model, parent), m_pages(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("step-report"));
    m_placeholder = makePlaceholder();
    m_blank = new QWidget(this);
    m_results = new QScrollArea(this);
    m_results->setWidget(makeResults());
    // Lets the content follow the viewport's width; at a fixed size the stretches would have no
    // spare room to centre the column in.
    m_results->setWidgetResizable(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pages->addWidget(m_placeholder);
    m_pages->addWidget(m_blank);
    m_pages->addWidget(m_results);
    m_pages->setCurrentWidget(m_blank);

    // Starting another job is refused while one runs; the button says so by greying out.
    connect(&model, &AppModel::progressChanged, this, [this] { m_gradeScans->setEnabled(!this->model().isBusy()); });
    // The signal only tells of later changes, so the starting state is set by hand.
    m_gradeScans->setEnabled(!model.isBusy());
}

QWidget* ReportView::makePlaceholder()
{
    auto* page = new QWidget(this);
    m_gradeScans = new QPushButton(Symbols::icon(QStringLiteral("doc.viewfinder")), QStringLiteral("Grade Scans\u2026"), page);
    m_gradeScans->setObjectName(QStringLiteral("gradeScans"));
    connect(m_gradeScans, &QPushButton::clicked, this, [this] { model().chooseScansToGrade(); });
    Appearance::layOutEmptyState(
        page, QStringLiteral("chart.bar"), QStringLiteral("No Results Yet"),
        QStringLiteral("Grade the class\u2019s scan and the scores and question report show up here."), m_gradeScans,
        460);
    return page;
}

QWidget* ReportView::makeResults()
{
    // Has no parent here because the scroll area takes ownership in setWidget.
    auto* content = new QWidget;
    m_column = new ResultsColumn(content);
    m_column->setObjectName(QStringLiteral("resultsColumn"));
    m_column->setMaximumWidth(ResultsColumn::widest);
    auto* centred = new QHBoxLayout(content);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch(1);
    centred->addWidget(m_column);
    centred->addStretch(1);

    auto* bannerRow = new QWidget(m_column);
    m_bannerSymbol = new QLabel(bannerRow);
    m_bannerText = new ReadinessLabel(bannerRow);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setObjectName(QStringLiteral("readiness"));
    m_bannerText->setWordWrap(true);
    m_bannerText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_openReview = new QPushButton(QStringLiteral("Open Review"), bannerRow);
    m_openReview->setObjectName(QStringLiteral("openReview"));
    connect(m_openReview, &QPushButton::clicked, this, [this] { model().setTab(AppModel::Tab::review); });

    m_gradebook = new QPushButton(Symbols::icon(QStringLiteral("tablecells")), QStringLiteral("Gradebook CSV\u2026"), bannerRow);
    m_gradebook->setObjectName(QStringLiteral("exportGradebook"));
    m_gradebook->setToolTip(ReportRules::gradebookToolTip(gradebookShortcut));
    connect(m_gradebook, &QPushButton::clicked, this, [this] { model().exportGradebookCSV(); });

    m_slips = new QPushButton(Symbols::icon(QStringLiteral("person.text.rectangle")), QStringLiteral("Result Slips PDF"),
                              bannerRow);
    m_slips->setObjectName(QStringLiteral("exportSlips"));
    m_slips->setToolTip(QStringLiteral("A slip for each student: score and the questions they missed, with the right answers"));
    m_slips->setAccessibleName(QStringLiteral("Result slips PDF"));
    // setMenu doesn't take ownership, so the button is made the menu's parent to have it deleted
    // with the button. With a menu set, a click opens it, so this button has no clicked handler
    // like the other two exports.
    auto* slipsMenu = new QMenu(m_slips);
    slipsMenu->addAction(QStringLiteral("One per Page\u2026"), this,
                         [this] { model().exportResultSlips(Reports::SlipLayout::onePerPage); });
    slipsMenu->addAction(QStringLiteral("Four per Page (to Cut Apart)\u2026"), this,
                         [this] { model().exportResultSlips(Reports::SlipLayout::fourPerPage); });
    m_slips->setMenu(slipsMenu);

    m_itemAnalysis = new QPushButton(Symbols::icon(QStringLiteral("doc.richtext")), QStringLiteral("Item Analysis PDF\u2026"),
                                     bannerRow);
    m_itemAnalysis->setObjectName(QStringLiteral("exportItemAnalysis"));
    m_itemAnalysis->setToolTip(ReportRules::itemAnalysisToolTip(itemAnalysisShortcut));
    connect(m_itemAnalysis, &QPushButton::clicked, this, [this] { model().exportItemAnalysis(); });

    // The readiness text, "Open Review" right after it, then the spacer that pushes the
    // exports to the trailing edge.
    auto* banner = new QHBoxLayout(bannerRow);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(12);
    // A nested layout keeps the symbol 6 from its text while the rest of the banner is spaced by
    // 12.
    auto* readiness = new QHBoxLayout;
    readiness->setSpacing(6);
    readiness->addWidget(m_bannerSymbol, 0, Qt::AlignVCenter);
    readiness->addWidget(m_bannerText);
    banner->addLayout(readiness);
    banner->addWidget(m_openReview);
    banner->addStretch(1);
    banner->addWidget(m_gradebook);
    banner->addWidget(m_slips);
    banner->addWidget(m_itemAnalysis);

    m_cards = new SummaryCards(m_column);
    m_histogram = new Histogram(m_column);
    m_versionMeans = new VersionMeans(m_column);
    auto* charts = new QHBoxLayout;
    charts->setSpacing(20);
    // The histogram takes all the spare width and the means keep their own, so the histogram fills
    // the row when the means are hidden. Top alignment stops the shorter box from being stretched
    // to the taller one's height.
    charts->addWidget(m_histogram, 1, Qt::AlignTop);
    charts->addWidget(m_versionMeans, 0, Qt::AlignTop);
    m_scores = new ScoreList(m_column);
    m_items = new ItemList(m_column);

    auto* stack = new QVBoxLayout(m_column);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);
    stack->addWidget(bannerRow);
    stack->addWidget(m_cards);
    stack->addLayout(charts);
    stack->addWidget(m_scores);
    stack->addWidget(m_items);
    // Takes up spare height on a tall step, so the sections stay at the top instead of spreading
    // out.
    stack->addStretch(1);
    return content;
}

void ReportView::showDocument(const ExamDocument& document)
{
    // An empty document and one whose sheets are all excluded both give false here and lead to the
    // placeholder.
    const bool counted = std::any_of(document.sheets.begin(), document.sheets.end(),
                                     [](const ScannedSheet& sheet) { return !sheet.excluded; });
    if (!counted) {
        m_pages->setCurrentWidget(m_placeholder);
        return;
    }
    const std::optional<ItemAnalysis> analysis = model().itemAnalysis();
    // Sheets count but there is no analysis: the blank page is used, because the placeholder would
    // wrongly say that nothing has been graded.
    if (!analysis) {
        m_pages->setCurrentWidget(m_blank);
        return;
    }
    showBanner(ReportRules::banner(model().exportBlocker(), document.openItemCount()));
    m_cards->setSummary(analysis->summary);
    m_histogram->setSummary(analysis->summary);
    m_versionMeans->setSummary(analysis->summary);
    m_versionMeans->setVisible(ReportRules::showsVersionMeans(analysis->summary));
    m_scores->setDocument(document);
    m_items->setAnalysis(*analysis, document.exam);
    // Switched last, once every section holds the new values, so the page doesn't come up with
    // those of an earlier document.
    m_pages->setCurrentWidget(m_results);
}

void ReportView::showBanner(const ReportRules::Banner& banner)
{
    if (m_bannerText->text() != banner.text)
        m_bannerText->setText(banner.text);
    // The optional starts empty, and an empty optional differs from both true and false, so the
    // first banner always sets colour and symbol. Later calls redo them only when the settled
    // state flips.
    if (m_bannerSettled != banner.settled) {
        m_bannerSettled = banner.settled;
        const QColor color = ReportLook::color(banner.settled ? ReportRules::Tone::good : ReportRules::Tone::attention,
                                               palette());
        QPalette textPalette = m_bannerText->palette();
        textPalette.setColor(QPalette::WindowText, color);
        m_bannerText->setPalette(textPalette);
        // The pixmap is made for the screen's pixel ratio, so the size 16 symbol stays sharp on a
        // high density display.
        m_bannerSymbol->setPixmap(Symbols::tinted(banner.settled ? QStringLiteral("checkmark.seal.fill")
                                                                 : QStringLiteral("exclamationmark.triangle.fill"),
                                                  16, color, devicePixelRatioF()));
    }
    m_openReview->setVisible(banner.showsOpenReview);
    // The three exports are enabled or disabled together, by the banner's single flag.
    for (QPushButton* button : {m_gradebook, m_slips, m_itemAnalysis})
        button->setEnabled(banner.exportsEnabled);
}

bool ReportView::showsResults() const
{
    // False on the placeholder and on the blank page alike.
    return m_pages->currentWidget() == m_results;
}
