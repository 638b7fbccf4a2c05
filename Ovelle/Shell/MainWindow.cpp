#include "Shell/MainWindow.h"

#include "Look/StepView.h"
#include "Shell/Actions.h"
#include "Look/Appearance.h"
#include "Shell/EmptyLibraryView.h"
#include "Shell/Panels.h"
#include "Shell/ScanImport.h"
#include "Shell/ScreenHooks.h"
#include "Shell/ShellTexts.h"
#include "Shell/SidebarView.h"
#include "Shell/StepSwitcher.h"
#include "Look/Symbols.h"
#include "Look/TextStyles.h"

#include "CloseGuard.h"
#include "SoftwareUpdater.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Asks the model before Qt's quit does anything. Qt closes the windows one by one until
// one stays open, so a quit that only the main window declined would have closed the
// others first (More Apps, an update's windows): measured so on Qt 6.4.
class QuitQuestion : public QObject {
public:
    QuitQuestion(AppModel& model, QObject* parent)
        : QObject(parent)
        , m_model(model)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()
            && !m_model.mayQuit(&SoftwareUpdate::quitApplication)) {
            // Declined, not merely handled: whoever sent the quit (an update's install)
            // reads the answer from the event and goes on knowing the app stays.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppModel& m_model;
};

} // namespace

MainWindow::MainWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_actions(new Actions(model, this))
    , m_panels(new Panels(model, this))
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new SidebarView(model, *m_actions, m_splitter))
    , m_detail(new QStackedWidget(m_splitter))
    , m_empty(new EmptyLibraryView(model, m_detail))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Ovelle"));
    setAcceptDrops(true);
    setUnifiedTitleAndToolBarOnMac(true);

    m_sidebar->setMinimumWidth(210);
    m_sidebar->setMaximumWidth(320);
    m_detail->setMinimumSize(780, 560);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->addWidget(m_empty);
    for (const AppModel::Tab tab : AppModel::allTabs()) {
        StepView* step = makeStepView(tab, model, m_detail);
        m_steps[tab] = step;
        m_stale[tab] = true;
        m_detail->addWidget(step);
    }
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({240, 1040});
    m_splitter->setHandleWidth(1);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(mid); }"));
    // The sidebar sits on the window colour, the step on the base colour.
    m_detail->setAutoFillBackground(true);
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::Window, detailPalette.color(QPalette::Base));
    m_detail->setPalette(detailPalette);
    setCentralWidget(m_splitter);

    buildToolbar();
    buildMenus();

    connect(m_actions->action(Actions::Id::toggleSidebar), &QAction::toggled, m_sidebar, &QWidget::setVisible);

    // Every quit the teacher makes passes Qt's quit (Quit and its shortcut, an update's
    // quit) or this window's close (its close button, Close Window). While page pictures
    // wait for room on the disk or a test's save didn't land, the model asks first; a quit
    // it declines is made again if the teacher quits anyway, and its answer tells the model
    // whether the app went on all the same.
    new QuitQuestion(model, this);
    CloseGuard::shared().attach(this);
    CloseGuard::shared().shouldClose = [window = QPointer<MainWindow>(this)] {
        return !window || window->m_model.mayQuit(&SoftwareUpdate::quitApplication);
    };

    connect(&m_model, &AppModel::documentsChanged, this, [this] {
        refreshTitle();
        handDocument(true);
    });
    connect(&m_model, &AppModel::selectedIDChanged, this, [this] {
        refreshTitle();
        refreshDetail();
        handDocument(true);
    });
    connect(&m_model, &AppModel::testCreated, this, &MainWindow::nameNewTest);
    connect(&m_model, &AppModel::tabChanged, this, [this] {
        refreshDetail();
        handDocument(false);
    });

    refreshTitle();
    refreshDetail();
    handDocument(true);
    resize(1280, 820);
}

void MainWindow::nameNewTest(const QUuid& id)
{
    // A test that was just made in the Test step (New Test, Duplicate) opens with its
    // title field ready for its name, the placeholder title selected, as a new document
    // does. Looked at once the step has been handed the new test.
    QTimer::singleShot(0, this, [this, id] {
        if (m_model.selectedID() != id || m_model.tab() != AppModel::Tab::builder)
            return;
        if (auto* title = stepView(AppModel::Tab::builder)->findChild<QLineEdit*>(QStringLiteral("testTitle"))) {
            title->setFocus(Qt::OtherFocusReason);
            title->selectAll();
        }
    });
}

StepView* MainWindow::stepView(AppModel::Tab tab) const
{
    const auto found = m_steps.find(tab);
    return found == m_steps.end() ? nullptr : found->second;
}

QWidget* MainWindow::currentDetail() const
{
    return m_detail->currentWidget();
}

void MainWindow::buildToolbar()
{
    auto* toolbar = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setVisible(false);

    auto* bar = new QWidget(toolbar);
    auto* layout = new QGridLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setHorizontalSpacing(12);

    m_subtitle = new QLabel(bar);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setMinimumWidth(60);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Appearance::setSecondary(m_subtitle);

    m_switcher = new StepSwitcher(m_model, bar);

    m_gradeScans = new QToolButton(bar);
    m_gradeScans->setObjectName(QStringLiteral("gradeScans"));
    m_gradeScans->setText(QStringLiteral("Grade Scans"));
    m_gradeScans->setIcon(Symbols::icon(QStringLiteral("doc.viewfinder")));
    m_gradeScans->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_gradeScans->setToolTip(QStringLiteral("Grade a scanned PDF from the copier (Ctrl+G)"));
    m_gradeScans->setAutoRaise(false);
    // The button is the menu's "Grade Scans…" command with a shorter label: same action,
    // same enable rule.
    QAction* grade = m_actions->action(Actions::Id::gradeScans);
    connect(m_gradeScans, &QToolButton::clicked, grade, &QAction::trigger);
    const auto followGrade = [this, grade] { m_gradeScans->setEnabled(grade->isEnabled()); };
    connect(grade, &QAction::changed, m_gradeScans, followGrade);
    followGrade();

    // Equal stretch on both sides keeps the switcher in the middle of the window.
    layout->addWidget(m_subtitle, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_switcher, 0, 1, Qt::AlignCenter);
    layout->addWidget(m_gradeScans, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);

    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(bar);
    addToolBar(Qt::TopToolBarArea, toolbar);
}

void MainWindow::buildMenus()
{
    using Id = Actions::Id;
    Actions& a = *m_actions;
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(a.action(Id::newTest));
    file->addAction(a.action(Id::newTestFromStarterQuiz));
    file->addAction(a.action(Id::duplicateTest));
    file->addSeparator();
    file->addAction(a.action(Id::gradeScans));
    file->addAction(a.action(Id::scanAnswerKey));
    file->addAction(a.action(Id::rescanSelectedSheet));
    file->addAction(a.action(Id::importRoster));
    file->addSeparator();
    file->addAction(a.action(Id::pasteScannedPages));
    file->addSeparator();
    QAction* firstSave = a.action(Id::saveSheetsPDF);
    file->addAction(firstSave);
    file->addAction(a.action(Id::saveAnswerKeysPDF));
    file->addAction(a.action(Id::saveQuestionSheetPDF));
    file->addSeparator();
    file->addAction(a.action(Id::exportGradebookCSV));
    file->addAction(a.action(Id::exportResultSlipsPDF));
    file->addAction(a.action(Id::exportItemAnalysisPDF));
    file->addSeparator();
    file->addAction(a.action(Id::printSheets));
    file->addSeparator();
    file->addAction(a.action(Id::quit));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    for (const AppModel::Tab tab : AppModel::allTabs())
        view->addAction(a.stepAction(tab));
    view->addSeparator();
    view->addAction(a.action(Id::toggleSidebar));

    QMenu* review = bar->addMenu(QStringLiteral("&Review"));
    review->addAction(a.action(Id::nextItem));
    review->addAction(a.action(Id::previousItem));
    review->addAction(a.action(Id::nextOpenItem));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    // The modules' items stand between the sample class and About: "More Apps…", then
    // "Check for Updates…".
    help->addSeparator();
    help->addAction(a.action(Id::moreApps));
    help->addAction(a.action(Id::checkForUpdates));
    help->addSeparator();
    help->addAction(a.action(Id::about));

    auto* sampleSeparator = new QAction(help);
    sampleSeparator->setSeparator(true);
    a.installBaseline(file, firstSave, help,
                      {sampleSeparator, a.action(Id::trySampleClass), a.action(Id::saveSampleScan)});
}

QMenu* MainWindow::createPopupMenu()
{
    // The toolbar is part of the window, not something to hide.
    return nullptr;
}

void MainWindow::refreshTitle()
{
    const ExamDocument* selected = m_model.selectedDocument();
    // A test's own title shows as typed, "[*]" included.
    const QString title = TextStyles::windowTitleText(ShellTexts::windowTitle(selected));
    if (windowTitle() != title)
        setWindowTitle(title);
    const QString subtitle = ShellTexts::windowSubtitle(selected);
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
}

void MainWindow::refreshDetail()
{
    QWidget* wanted = m_model.selectedDocument() ? static_cast<QWidget*>(stepView(m_model.tab())) : m_empty;
    if (m_detail->currentWidget() != wanted)
        m_detail->setCurrentWidget(wanted);
}

void MainWindow::handDocument(bool libraryChanged)
{
    const ExamDocument* selected = m_model.selectedDocument();
    if (libraryChanged)
        for (auto& [tab, stale] : m_stale)
            stale = true;
    if (!selected)
        return;
    const AppModel::Tab tab = m_model.tab();
    if (!m_stale[tab])
        return;
    m_stale[tab] = false;
    if (StepView* step = stepView(tab))
        step->showDocument(*selected);
}

void MainWindow::bringForward()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

bool MainWindow::acceptsDrop(const QMimeData* data) const
{
    return data && m_model.selectedDocument() && !m_model.isBusy() && ScanImport::hasImportableData(*data);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!acceptsDrop(event->mimeData()) || !m_model.acceptImport(ScanImport::importedItems(*event->mimeData()))) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}
