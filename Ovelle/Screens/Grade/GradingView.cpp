/*
 * Shows a test's grading step: a drop zone while the test has neither sheets nor issues, otherwise
 * a table beside the detail of the selected sheet. The model's signals lead to refreshJob, which
 * sets the banner and the choose button, and to refreshDetail, which looks the selection up in the
 * document last given to showDocument. Drags go to GradingView itself, while DropZone draws the
 * highlight it is told to. canGrade decides on enter, on each move and again on the drop, which
 * hands the files to the model.
 */
#include "Screens/Grade/GradingView.h"

#include "Model/AppModel.h"
#include "Model/Files.h"
#include "Look/ProgressBanner.h"
#include "Screens/Grade/SheetDetail.h"
#include "Screens/Grade/SheetTable.h"
#include "Look/TextStyles.h"
#include "Look/ContentPlaceholder.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QLabel* makeText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Returns the paths worth grading, in the order of the URLs; canGrade takes an empty list to mean
// there is nothing to grade. The suffix is lower-cased before the lookup, so "Period3.PDF" is
// looked up as "pdf".
QStringList gradableFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // isFile() is false for folders, devices and pipes, and follows links.
        if (Files::scanSuffixes().contains(info.suffix().toLower()) && info.isFile())
            files.append(path);
    }
    return files;
}

// ---- DropZone ------------------------------------------------------------------------

DropZone::DropZone(QWidget* parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_choose(new QPushButton(QStringLiteral("Choose PDF\u2026"), this))
{
    setObjectName(QStringLiteral("dropZone"));

    m_symbol->setAlignment(Qt::AlignCenter);
    m_symbol->setMinimumHeight(60);

    QLabel* title = makeText(QStringLiteral("Drop the class\u2019s scanned PDF here"), this);
    title->setFont(TextStyles::largeTitle(title->font()));

    QLabel* how = makeText(QStringLiteral("Scan the whole stack at the copier to one PDF (200 to 300 dpi, grayscale if "
                                          "you can: black and white can drop light pencil marks). Every page is graded "
                                          "here on this computer; nothing is uploaded."),
                           this);
    Appearance::setSecondary(how);

    m_choose->setObjectName(QStringLiteral("choosePDF"));
    m_choose->setAutoDefault(false);
    Appearance::makeProminentWithFocusRing(m_choose);
    m_choose->setMinimumHeight(32);
    m_choose->setMinimumWidth(160);

    QLabel* key = makeText(QStringLiteral("Bubbled an answer key sheet? Put it anywhere in the stack; it\u2019s read as "
                                          "the key for you to check."),
                           this);
    QLabel* phone = makeText(QStringLiteral("No scanner? Copy the pages from your phone\u2019s scanner app, then choose "
                                            "File > Paste Scanned Pages."),
                             this);
    for (QLabel* note : {key, phone}) {
        note->setFont(TextStyles::callout(note->font()));
        Appearance::setSecondary(note);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(m_choose);
    buttons->addStretch(1);

    // One column of fixed width, placed between stretches rather than by alignment: a
    // layout asks an aligned item for its height at the whole width, which would cut the
    // wrapped texts' last lines off.
    how->setContentsMargins(30, 0, 30, 0);
    auto* column = new QWidget(this);
    column->setFixedWidth(520);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(m_symbol);
    stack->addWidget(title);
    stack->addWidget(how);
    stack->addLayout(buttons);
    stack->addWidget(key);
    stack->addWidget(phone);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(column);
    centred->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    // 24 outside the border, 40 inside it.
    layout->setContentsMargins(64, 64, 64, 64);
    layout->addStretch(1);
    layout->addLayout(centred);
    layout->addStretch(1);
    refreshSymbol();
}

// A drag that can't be graded sends false at every move, so an unchanged state returns before the
// symbol is rendered again. A change needs both steps: a new pixmap for the symbol and a repaint
// for the border.
void DropZone::setDropTargeted(bool targeted)
{
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    refreshSymbol();
    update();
}

// The colour is baked into the pixmap, so a change of state needs a new one. It is made for the
// widget's device pixel ratio to stay sharp on high-density screens.
void DropZone::refreshSymbol()
{
    const QColor colour = m_targeted ? palette().color(QPalette::Highlight) : Appearance::secondaryText(palette());
    m_symbol->setPixmap(Symbols::tinted(QStringLiteral("doc.viewfinder"), 54, colour, devicePixelRatioF()));
}

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = m_targeted ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    if (!m_targeted)
        colour.setAlphaF(0.3f);
    // A stroke of 2 reaches 1 to each side of its path, so the inset of 25 below puts the border's
    // outer edge 24 from the widget's edge, as the layout's margins of 64 assume: 24 outside plus
    // 40 inside.
    QPen pen(colour, 2);
    // 8 on, 6 off: Qt counts dashes in pen widths.
    pen.setDashPattern({4, 3});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the edge: the path runs a pen's half-width in.
    painter.drawRoundedRect(QRectF(rect()).adjusted(25, 25, -25, -25), 16, 16);
}

// ---- GradingView ---------------------------------------------------------------------

GradingView::GradingView(AppModel& model, QWidget* parent)
    : StepView(model, parent)
    , m_banner(new ProgressBanner(this))
    , m_content(new QStackedWidget(this))
    , m_dropZone(new DropZone(m_content))
    , m_split(new QSplitter(Qt::Horizontal, m_content))
    , m_table(new SheetTable(model, m_split))
    , m_detailPane(new QStackedWidget(m_split))
    , m_detail(new SheetDetail(model, m_detailPane))
    , m_chooseSheet(new ContentPlaceholder(QStringLiteral("doc.text.magnifyingglass"), m_detailPane))
{
    setObjectName(QStringLiteral("step-grading"));
    setAcceptDrops(true);

    m_chooseSheet->setTexts(QStringLiteral("Choose a Sheet"),
                            QStringLiteral("Its scan shows here, with each answer marked right or wrong."));
    m_detailPane->setMinimumWidth(380);
    m_detailPane->addWidget(m_detail);
    m_detailPane->addWidget(m_chooseSheet);
    m_split->addWidget(m_table);
    m_split->addWidget(m_detailPane);
    m_split->setChildrenCollapsible(false);
    // Extra width goes to the detail pane, so the table keeps its width when the window grows.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({470, 600});
    m_split->setHandleWidth(1);
    m_content->addWidget(m_dropZone);
    m_content->addWidget(m_split);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_banner);
    layout->addWidget(m_content, 1);

    // The model is the context object of these two connections because their lambdas use it: Qt
    // drops them if it is destroyed first. Those below have the view as context and end with it.
    connect(m_banner, &ProgressBanner::cancelRequested, &model, [&model] { model.cancelJob(); });
    connect(m_dropZone->choosePDFButton(), &QPushButton::clicked, &model, [&model] { model.chooseScansToGrade(); });
    connect(&model, &AppModel::progressChanged, this, [this] { refreshJob(); });
    connect(&model, &AppModel::selectedIDChanged, this, [this] { refreshJob(); });
    connect(&model, &AppModel::selectedSheetChanged, this, [this] { refreshDetail(); });

    // The signals report later changes alone, so the state at creation is read here; a job may
    // already be running.
    refreshJob();
    refreshDetail();
}

// Whether this is the first grading must be worked out before m_document and the page change, as
// it compares with both. It is false with no earlier document, and false once the table shows, so
// grading a second scan leaves the focus alone.
void GradingView::showDocument(const ExamDocument& document)
{
    // The test's first scan was just graded when the same test goes from the drop zone to
    // its table; another test picked in the sidebar is not a reason to move the focus.
    const bool firstGraded = m_document && m_document->exam.id == document.exam.id
        && m_content->currentWidget() == m_dropZone;
    m_document = document;
    // Issues count too: a scan that gave issues but no sheets still brings up the table.
    const bool graded = !document.sheets.empty() || !document.issues.empty();
    m_content->setCurrentWidget(graded ? static_cast<QWidget*>(m_split) : m_dropZone);
    m_table->showDocument(document);
    // The selection may be unchanged, with no signal to come, while its sheet has new content or
    // is gone from this document.
    refreshDetail();
    if (graded && firstGraded)
        focusTableAfterGrading();
}

void GradingView::focusTableAfterGrading()
{
    // The button that started the job is hidden or disabled by now, which leaves the
    // keyboard nowhere; the arrow keys should walk the sheets that just arrived. Text
    // being typed elsewhere in the window keeps its focus.
    const QWidget* focus = window()->focusWidget();
    // A window remembers its focus widget even after that is hidden or disabled, so both are
    // checked: a line edit on a hidden page doesn't count as typing.
    const bool typing = focus && focus->isVisible() && focus->isEnabled()
        && (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus));
    if (!typing)
        m_table->view()->setFocus(Qt::OtherFocusReason);
}

QWidget* GradingView::currentContent() const
{
    return m_content->currentWidget();
}

void GradingView::refreshJob()
{
    // A job for another test (the sample class made in the background) says nothing
    // here; it still holds the job buttons.
    const std::optional<AppModel::Progress> progress = model().selectedTestProgress();
    if (progress)
        m_banner->setProgress({progress->title, progress->done, progress->total});
    m_banner->setVisible(progress.has_value());
    m_dropZone->choosePDFButton()->setEnabled(!model().isBusy());
}

void GradingView::refreshDetail()
{
    const std::optional<QUuid> selected = model().selectedSheet();
    // Null when nothing is selected, no document has been shown yet, or the selected sheet isn't
    // in this document; the placeholder then takes the pane.
    const ScannedSheet* shown = selected && m_document ? m_document->sheet(*selected) : nullptr;
    if (!shown) {
        m_detailPane->setCurrentWidget(m_chooseSheet);
        return;
    }
    m_detail->showSheet(*m_document, *shown);
    m_detailPane->setCurrentWidget(m_detail);
}

// The checks stop at the first that fails, so the files are looked up on the disk last. One
// gradable file is enough: a scan dragged along with a folder is accepted, and dropEvent then
// passes on the scan alone.
bool GradingView::canGrade(const QMimeData* data) const
{
    return data && model().selectedDocument() && !model().isBusy() && !gradableFiles(data->urls()).isEmpty();
}

void GradingView::dragEnterEvent(QDragEnterEvent* event)
{
    // Data that is not a file is left to the window, which imports it.
    if (!canGrade(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_dropZone->setDropTargeted(true);
}

// Asked again at every move, as a job may start while the drag hovers; the highlight then goes and
// the move is refused.
void GradingView::dragMoveEvent(QDragMoveEvent* event)
{
    if (canGrade(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
        m_dropZone->setDropTargeted(false);
    }
}

void GradingView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropZone->setDropTargeted(false);
    event->accept();
}

void GradingView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here, before either way
    // out.
    m_dropZone->setDropTargeted(false);
    if (!canGrade(event->mimeData())) {
        event->ignore();
        return;
    }
    std::vector<AppModel::ScanSource> sources;
    for (const QString& file : gradableFiles(event->mimeData()->urls()))
        sources.push_back(AppModel::ScanSource::fromFile(file));
    model().grade(sources);
    event->acceptProposedAction();
}
