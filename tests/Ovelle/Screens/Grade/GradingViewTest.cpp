/*
 * Drives the Grade step with real Qt events and checks what reaches the model and what the widgets
 * then show. Most tests build a GradeStep, which stores one test in a temporary library and puts a
 * model with a fake page reader over it. An action on the view changes the model, the model
 * reports documentsChanged, and the fixture hands the selected document back to the view. Grading
 * runs as a job, so results may be read only after waitForJob; holding the reader keeps a job in
 * the middle for as long as a test needs. The layout tests at the end place a SheetDetail in a
 * plain parent and check it at a wide and a narrow size.
 */
#include "Screens/Grade/GradingView.h"

#include "Ovelle/Model/JobFixtures.h"

#include "Look/ProgressBanner.h"
#include "Screens/Grade/ScanOverlay.h"
#include "Screens/Grade/SheetDetail.h"
#include "Screens/Grade/SheetTable.h"
#include "Look/ContentPlaceholder.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

using ModelTest::Library;
using namespace JobFixtures;

namespace {

// Encodes a blank page: 255 is white in 8-bit grayscale. The picture carries no marks, so it
// serves where a test needs a readable image and not an answer.
QByteArray jpegPage(int width = 540, int height = 720)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    return TestSupport::encodedImage(image, "JPEG");
}

// A stored test, a model over the library with a fake page reader, and the Grade step
// handed the selected test after every change, as the main window hands it.
struct GradeStep {
    // The order of these members matters, since they are destroyed from last to first: the view
    // goes before the model it refers to, and the model before the reader and the library it was
    // given.
    Library library;
    // The test as it was stored at the start. Later changes in the model don't reach this copy, so
    // use it for identifiers and the exam, and current() for the live state.
    ExamDocument test;
    std::unique_ptr<Reader> reader;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<GradingView> view;

    // Saves the test before building the model over the same library. Nothing here selects it: the
    // tests rely on the model having the stored test selected from the start.
    explicit GradeStep(std::vector<ScannedSheet> sheets = {}, std::vector<ScanIssue> issues = {})
    {
        test = addTest(library, QStringLiteral("Quiz"));
        test.sheets = std::move(sheets);
        test.issues = std::move(issues);
        EXPECT_TRUE(library.library().save(test).ok());
        reader = std::make_unique<Reader>(test.exam);
        AppModel::Options options = library.options();
        // Has to be set before the model is made from these options, so that its jobs read pages
        // through the fake reader.
        options.pageReader = reader->factory();
        model = std::make_unique<AppModel>(options);
        view = std::make_unique<GradingView>(*model);
        view->resize(1100, 760);
        // The view is the context object, so the connection ends with it. The signal covers later
        // changes only, which is why the document is also handed over once by hand.
        QObject::connect(model.get(), &AppModel::documentsChanged, view.get(), [this] { handDocument(); });
        handDocument();
    }
    // A test that stops at a failed ASSERT may leave pages held and a job waiting on them.
    // Releasing first lets that job end, and waiting for it keeps it from outliving the members it
    // uses.
    ~GradeStep()
    {
        reader->release();
        waitForJob(*model);
    }

    // With no test selected there is nothing to hand over, and the view keeps the document it had
    // last.
    void handDocument()
    {
        if (const ExamDocument* document = model->selectedDocument())
            view->showDocument(*document);
    }
    // Needs a selected test, as the pointer isn't checked. Call it again after a change instead of
    // keeping the reference, since the model may have changed its documents.
    const ExamDocument& current() const { return *model->selectedDocument(); }

    // Writes the bytes into the library's own temporary folder and returns the path of the new
    // file.
    QString file(const QString& name, const QByteArray& bytes = {}) const
    {
        return write(library.folder.path(), name, bytes);
    }

    // Sends a drag in, then drops it; whether the drop was taken.
    bool drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // The events go straight to the view, not to the child under this point, so it is the
        // view's own handling that is tested.
        const QPoint at(view->width() / 2, view->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        // Unlike in a real drag, the drop is sent even when the enter was refused. A false result
        // therefore shows that the drop itself was turned down.
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &dropped);
        return dropped.isAccepted();
    }
};

// Builds a sheet with ten clean rows of marks. Its page images are new identifiers with no picture
// behind them, so a test that needs the scan shown must save pictures under them first.
ScannedSheet sheetWithPages(int number, const QString& id, int pages)
{
    ScannedSheet sheet = Fixtures::sheet(number, id);
    sheet.marks.assign(10, Fixtures::cleanRow(0));
    for (int p = 0; p < pages; ++p)
        sheet.pageImages.push_back(QUuid::createUuid());
    return sheet;
}

// The titles in menu order. Separators are skipped, so expectations list only the real items.
QStringList texts(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            list.append(action->text());
    return list;
}

// Compares the whole title, so "Rescan Sheet…" has to be asked for with its ellipsis. A miss is
// recorded with the title that was sought before null is returned.
QAction* item(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

// The choice rests on the ending, in either case, and on the path being a regular file on this
// machine. The order of the input is kept.
TEST(GradableFiles, RegularLocalScanFilesOnly)
{
    TestSupport::TemporaryFolder folder;
    const QString base = QString::fromStdString(folder.path().string()) + QLatin1Char('/');
    // Creates empty files, so whatever is accepted below is accepted without looking at the
    // content.
    const auto touch = [&](const QString& name) {
        QFile file(base + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return base + name;
    };
    const QString pdf = touch(QStringLiteral("CLASS.PDF"));
    const QString text = touch(QStringLiteral("notes.txt"));
    const QString jpeg = touch(QStringLiteral("photo.jpg"));
    const QString bare = touch(QStringLiteral("scan"));
    const QString heic = touch(QStringLiteral("p.HeIc"));
    QStringList others;
    for (const char* name : {"a.png", "b.jpeg", "c.tif", "d.TIFF"})
        others.append(touch(QString::fromLatin1(name)));
    // Three special cases with a PDF ending: a folder, a pipe and a link to a real file. Their
    // creation is asserted because a missing file is refused too, so a failed mkdir or mkfifo
    // would otherwise go unnoticed.
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("folder.pdf")));
    ASSERT_EQ(mkfifo((base + QStringLiteral("pipe.pdf")).toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(pdf, base + QStringLiteral("link.pdf")));

    const auto local = [](const QString& path) { return QUrl::fromLocalFile(path); };
    EXPECT_EQ(gradableFiles({local(pdf), local(text), local(jpeg)}), (QStringList{pdf, jpeg}));
    EXPECT_EQ(gradableFiles({local(heic), local(others[0]), local(others[1]), local(others[2]), local(others[3])}),
              (QStringList{heic, others[0], others[1], others[2], others[3]}));
    // A link to a regular file counts, and it is the link's own path that comes back, not the path
    // of its target.
    EXPECT_EQ(gradableFiles({local(base + QStringLiteral("link.pdf"))}), QStringList{base + QStringLiteral("link.pdf")});
    // Each entry fails for its own reason: a wrong ending, no ending, a folder, a pipe, a file
    // that was never made, and an address that isn't local.
    EXPECT_TRUE(gradableFiles({local(text), local(bare), local(base + QStringLiteral("folder.pdf")),
                               local(base + QStringLiteral("pipe.pdf")), local(base + QStringLiteral("gone.pdf")),
                               QUrl(QStringLiteral("https://example.com/class.pdf"))})
                    .isEmpty());
}

TEST(GradingView, ADropGradesItsScanFilesInOrder)
{
    GradeStep step;
    const QString pdf = step.file(QStringLiteral("CLASS.PDF"),
                                  ScanSimulator::scanPDF({scanned(step.test.exam, student(step.test.exam, "1001"))}, dpi).value());
    const QString text = step.file(QStringLiteral("notes.txt"), "hello");
    const QString jpeg = step.file(QStringLiteral("photo.jpg"), jpegPage(1275, 1650));
    // Starts on another step, so that the later check for the grading tab proves the drop made the
    // switch.
    step.model->setTab(AppModel::Tab::builder);

    EXPECT_TRUE(step.drop({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(text), QUrl::fromLocalFile(jpeg)}));
    ASSERT_TRUE(step.model->progress().has_value());
    // Three files were dropped and the title says 2: the text file is left out before the job
    // starts.
    EXPECT_EQ(step.model->progress()->title, QStringLiteral("Reading 2 files\u2026"));
    EXPECT_EQ(step.model->tab(), AppModel::Tab::grading);
    // The view is never shown in this test, so isVisible() would be false in any case.
    // isVisibleTo() asks whether the banner would show if the view did.
    EXPECT_TRUE(step.view->banner()->isVisibleTo(step.view.get()));
    ASSERT_TRUE(waitForJob(*step.model));
    EXPECT_FALSE(step.view->banner()->isVisibleTo(step.view.get()));

    // One sheet from each file, the PDF's first; the text file was never read.
    const ExamDocument& graded = step.current();
    ASSERT_EQ(graded.sheets.size(), 2u);
    EXPECT_EQ(graded.sheets[0].source, QStringLiteral("CLASS.PDF"));
    EXPECT_EQ(graded.sheets[1].source, QStringLiteral("photo.jpg"));
    EXPECT_EQ(step.reader->pages(QStringLiteral("notes.txt")), 0);
    // The step now shows the table, the first new sheet selected.
    EXPECT_EQ(step.view->currentContent(), step.view->splitView());
    EXPECT_EQ(step.view->sheetTable()->tableModel()->rowCount(), 2);
}

TEST(GradingView, TheFirstGradedScanTakesTheKeyboardToTheSheetTable)
{
    // The sample class is started from a button that is gone once its test shows, which
    // leaves the keyboard on some button of the window; once the scan is graded the arrow
    // keys should walk the sheets at once. Text being typed keeps its focus.
    QWidget window;  // made first, so the step's own view leaves it before it goes
    GradeStep step;
    auto* elsewhere = new QToolButton(&window);
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    auto* typing = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(elsewhere);
    layout->addWidget(typing);
    layout->addWidget(step.view.get());
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt gives a widget the keyboard focus only in an active window, so setFocus() below depends
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QString pdf = step.file(QStringLiteral("class.pdf"),
                                  ScanSimulator::scanPDF({scanned(step.test.exam, student(step.test.exam, "1001")),
                                                          scanned(step.test.exam, student(step.test.exam, "1002"))},
                                                         dpi).value());
    // Runs one round: empties the test, puts the focus on the given widget, then drops the scan
    // and waits for it. Without the emptying, the second round would start from the table with two
    // sheets and not from the drop zone.
    const auto gradeWithFocusOn = [&](QWidget* focus) {
        // The list is read anew on each pass, because every deletion changes it.
        while (!step.current().sheets.empty())
            step.model->deleteSheet(step.current().sheets.front().id);
        ASSERT_EQ(step.view->currentContent(), step.view->dropZone());
        focus->setFocus();
        EXPECT_TRUE(step.drop({QUrl::fromLocalFile(pdf)}));
        ASSERT_TRUE(waitForJob(*step.model));
    };

    QTableView* table = step.view->sheetTable()->view();
    gradeWithFocusOn(elsewhere);
    ASSERT_EQ(window.focusWidget(), table);
    // Selects the first of the two sheets, so that one press of Down has to land on the second.
    // This proves that the table really handles the keys, beyond merely having the focus.
    step.model->setSelectedSheet(step.current().sheets[0].id);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(step.model->selectedSheet(), step.current().sheets[1].id);

    // The same scan again, this time with the line edit focused: the table must not take the
    // keyboard from it.
    gradeWithFocusOn(typing);
    EXPECT_EQ(window.focusWidget(), typing);
}

TEST(GradingView, RefusedDropsChangeNothing)
{
    GradeStep step;
    const QString pdf = step.file(QStringLiteral("class.pdf"), "%PDF");
    const QString text = step.file(QStringLiteral("notes.txt"), "hello");
    // A folder with a PDF ending, so that a check of the name alone would let it through.
    const QString folder = QString::fromStdString(step.library.folder.path().string()) + QStringLiteral("/scans.pdf");
    ASSERT_TRUE(QDir().mkdir(folder));

    // Nothing gradable in it.
    EXPECT_FALSE(step.drop({QUrl::fromLocalFile(text), QUrl::fromLocalFile(folder)}));
    EXPECT_FALSE(step.drop({QUrl(QStringLiteral("https://example.com/class.pdf"))}));
    EXPECT_FALSE(step.model->progress().has_value());

    // Any drop while a job runs, PDFs included; "Choose PDF…" is off meanwhile.
    AppModelTestAccess::setProgress(*step.model, AppModel::Progress{QStringLiteral("Making the sample class\u2026"), 1, 4});
    EXPECT_FALSE(step.view->dropZone()->choosePDFButton()->isEnabled());
    EXPECT_FALSE(step.drop({QUrl::fromLocalFile(pdf)}));
    EXPECT_EQ(step.model->progress()->title, QStringLiteral("Making the sample class\u2026"));
    // drop() sends the enter event as well, so this also shows that a refused drag leaves no hover
    // colour behind.
    EXPECT_FALSE(step.view->dropZone()->isDropTargeted());
    AppModelTestAccess::setProgress(*step.model, std::nullopt);
    EXPECT_TRUE(step.view->dropZone()->choosePDFButton()->isEnabled());
    EXPECT_TRUE(step.current().sheets.empty());
}

TEST(GradingView, HoverColoursTheDropZoneUntilTheDragLeaves)
{
    GradeStep step;
    const QString pdf = step.file(QStringLiteral("class.pdf"), "%PDF");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pdf)});
    // A point near the corner is enough: the view takes the drag for its whole area and passes the
    // hover state on to the drop zone.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(step.view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(step.view->dropZone()->isDropTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(step.view.get(), &leave);
    EXPECT_FALSE(step.view->dropZone()->isDropTargeted());

    // Data that is no file is the window's to import: not taken here.
    QMimeData pasted;
    // The bytes are marked as a PDF, but there is no file URL among the data, and only file URLs
    // count here.
    pasted.setData(QStringLiteral("application/pdf"), "%PDF");
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &pasted, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(step.view.get(), &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_FALSE(step.view->dropZone()->isDropTargeted());
}

TEST(GradingView, EscapeOnTheBannerCancelsTheJob)
{
    GradeStep step;
    const QString pdf = step.file(QStringLiteral("class.pdf"),
                                  ScanSimulator::scanPDF({scanned(step.test.exam, student(step.test.exam, "1001")),
                                                          scanned(step.test.exam, student(step.test.exam, "1002"))},
                                                         dpi)
                                      .value());
    // The key press below has to reach a shown and active window for the banner's Escape to work.
    step.view->show();
    step.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(step.view.get()));
    // Holding comes before the drop, so the job can't get past its first page until release() is
    // called.
    step.reader->hold();
    ASSERT_TRUE(step.drop({QUrl::fromLocalFile(pdf)}));
    // Waits until the job has really asked for a page, so that Escape arrives in the middle of the
    // reading and not before it.
    ASSERT_TRUE(step.reader->waitForPage(QStringLiteral("class.pdf")));
    ASSERT_TRUE(step.view->banner()->isVisible());

    // Escape clicks Cancel (with the button's short press); the job then ends at its next
    // check, keeping nothing and saying nothing.
    QTest::keyClick(step.view.get(), Qt::Key_Escape);
    // Leaves time for the button's press to end and the cancel to go out while the page is still
    // held. Released sooner, the job could finish and keep its two sheets.
    QTest::qWait(400);
    step.reader->release();
    ASSERT_TRUE(waitForJob(*step.model));
    EXPECT_FALSE(step.model->message().has_value());
    EXPECT_TRUE(step.current().sheets.empty());
    EXPECT_FALSE(step.view->banner()->isVisible());
}

// A job for another test (the sample class graded in the background) says nothing on
// this test's Grade step, but still holds its job buttons.
TEST(GradingView, TheBannerShowsOnlyTheSelectedTestsJob)
{
    GradeStep step;
    step.view->show();
    const QString title = QStringLiteral("Reading \u201CSample Class Scan.pdf\u201D\u2026");
    // The last value names the test the job belongs to. A new identifier matches no test here, so
    // the banner has to stay hidden.
    AppModelTestAccess::setProgress(*step.model, AppModel::Progress{title, 0, 0, QUuid::createUuid()});
    EXPECT_FALSE(step.view->banner()->isVisible());
    EXPECT_FALSE(step.view->dropZone()->choosePDFButton()->isEnabled());

    AppModelTestAccess::setProgress(*step.model, AppModel::Progress{title, 0, 0, step.test.id()});
    EXPECT_TRUE(step.view->banner()->isVisible());
    // Another test chosen while it runs: the banner goes with it.
    step.model->setSelectedID(std::nullopt);
    EXPECT_FALSE(step.view->banner()->isVisible());
    step.model->setSelectedID(step.test.id());
    EXPECT_TRUE(step.view->banner()->isVisible());
    // No job stands behind this progress, so nothing else would clear it.
    AppModelTestAccess::setProgress(*step.model, std::nullopt);
}

TEST(GradingView, SplitViewForSheetsOrUnreadPagesAndThePlaceholderWithoutASheet)
{
    // One unread page and no sheet at all: the issue alone must be enough to replace the drop zone
    // with the split view.
    ScanIssue issue;
    issue.id = QUuid::createUuid();
    GradeStep onlyIssues({}, {issue});
    EXPECT_EQ(onlyIssues.view->currentContent(), onlyIssues.view->splitView());
    EXPECT_EQ(onlyIssues.view->sheetTable()->tableModel()->rowCount(), 0);
    // Each count has its own plural: 0 takes "sheets" and 1 takes "page".
    EXPECT_EQ(onlyIssues.view->sheetTable()->footer()->text(), QStringLiteral("0 sheets graded \u00B7 1 page not read"));

    GradeStep graded({sheetWithPages(1, QStringLiteral("1001"), 1)});
    EXPECT_EQ(graded.view->currentContent(), graded.view->splitView());
    // Nothing selected, or an identifier the test doesn't have: "Choose a Sheet".
    graded.view->show();
    // isVisible() is true only inside a shown window, hence the show() just before.
    const auto placeholderShown = [&] { return graded.view->chooseSheetPlaceholder()->isVisible(); };
    EXPECT_EQ(graded.view->chooseSheetPlaceholder()->title(), QStringLiteral("Choose a Sheet"));
    EXPECT_TRUE(placeholderShown());
    graded.model->setSelectedSheet(QUuid::createUuid());
    EXPECT_TRUE(placeholderShown());
    graded.model->setSelectedSheet(graded.test.sheets[0].id);
    EXPECT_FALSE(placeholderShown());

    // Removing the last sheet brings the drop zone back.
    graded.model->deleteSheet(graded.test.sheets[0].id);
    EXPECT_EQ(graded.view->currentContent(), graded.view->dropZone());
    EXPECT_FALSE(graded.model->selectedSheet().has_value());
}

TEST(GradingView, SelectingARowShowsThatSheetOnItsFirstPage)
{
    // Stored in the reverse of their numbers, so that a row and a position in the list differ: row
    // 0 is sheets[1] and row 1 is sheets[0].
    GradeStep step({sheetWithPages(2, QStringLiteral("1002"), 2), sheetWithPages(1, QStringLiteral("1001"), 2)});
    // Saves a picture for each page, since the fixture makes only identifiers and showsScan()
    // below needs a real image.
    for (const ScannedSheet& sheet : step.test.sheets)
        for (const QUuid& image : sheet.pageImages)
            ASSERT_TRUE(step.library.library().saveImages({{image, jpegPage()}}, step.test.exam).ok());
    step.view->show();
    QTableView* table = step.view->sheetTable()->view();
    SheetDetail* detail = step.view->sheetDetail();

    // Rows by number: the sheet numbered 1 (stored second) comes first.
    const QRect first = table->visualRect(step.view->sheetTable()->tableModel()->index(0, 1));
    // Item views take mouse events on their viewport, and visualRect() is given in its
    // coordinates, so the click goes there and not to the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(step.model->selectedSheet(), step.test.sheets[1].id);
    EXPECT_EQ(detail->nameLabel()->text(), QStringLiteral("Ada Grey"));
    ASSERT_EQ(detail->pageButtons().size(), 2u);
    EXPECT_EQ(detail->pageButtons()[1]->text(), QStringLiteral("Page 2"));
    EXPECT_TRUE(detail->showsScan());

    QTest::mouseClick(detail->pageButtons()[1], Qt::LeftButton);
    // page() counts from 0, while the button and the spoken name count from 1: "Page 2" is page 1
    // here.
    EXPECT_EQ(detail->page(), 1);
    EXPECT_TRUE(detail->overlay()->accessibleName().startsWith(QStringLiteral("Scanned sheet, page 2.")));

    // Down the table: the other sheet, on its first page.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(step.model->selectedSheet(), step.test.sheets[0].id);
    EXPECT_EQ(detail->nameLabel()->text(), QStringLiteral("Ben Hale"));
    // The first sheet was left on page 1, so 0 shows that choosing another sheet resets the page.
    EXPECT_EQ(detail->page(), 0);
    EXPECT_TRUE(detail->pageButtons()[0]->isChecked());

    // The model's selection moves the table's, and clearing it clears the row.
    step.model->setSelectedSheet(step.test.sheets[1].id);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    // sheets[1] carries number 1 and so sits in row 0.
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 0);
    step.model->setSelectedSheet(std::nullopt);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());

    // A page whose picture isn't in the library.
    ScannedSheet lost = sheetWithPages(3, QStringLiteral("1003"), 1);
    // The sheet is added without saving an image for its page, so the detail has to cope with an
    // identifier that leads nowhere.
    step.model->update(std::nullopt, [&](ExamDocument& document) { document.sheets.push_back(lost); });
    step.model->setSelectedSheet(lost.id);
    EXPECT_FALSE(detail->showsScan());
    EXPECT_TRUE(detail->pageButtons().empty());
}

TEST(GradingView, ContextMenuItemsReachTheModel)
{
    GradeStep step({sheetWithPages(1, QStringLiteral("1001"), 1), sheetWithPages(2, QStringLiteral("1002"), 1)});
    SheetTable* table = step.view->sheetTable();
    const QUuid first = step.test.sheets[0].id;
    const QUuid second = step.test.sheets[1].id;

    // The caller owns the menu, so it is kept in a smart pointer and reset for each new one.
    std::unique_ptr<QMenu> menu(table->makeContextMenu(first));
    EXPECT_EQ(texts(menu.get()),
              (QStringList{QStringLiteral("Leave Out of Results"), QStringLiteral("Rescan Sheet\u2026"),
                           QStringLiteral("Remove Sheet")}));
    item(menu.get(), QStringLiteral("Leave Out of Results"))->trigger();
    EXPECT_TRUE(step.current().sheets[0].excluded);

    // The titles are settled when a menu is made. The old menu still says "Leave Out of Results",
    // so a new one is needed to see the changed title.
    menu.reset(table->makeContextMenu(first));
    item(menu.get(), QStringLiteral("Include in Results"))->trigger();
    EXPECT_FALSE(step.current().sheets[0].excluded);

    // The rescan asks for the new scan (cancelled here).
    item(menu.get(), QStringLiteral("Rescan Sheet\u2026"))->trigger();
    ASSERT_EQ(step.library.ui->openRequests.size(), 1u);
    EXPECT_TRUE(step.library.ui->openRequests[0].message.contains(QStringLiteral("Ada Grey")));

    // Selects the sheet about to be removed, so that the last check can show the selection going
    // with it.
    step.model->setSelectedSheet(second);
    menu.reset(table->makeContextMenu(second));
    item(menu.get(), QStringLiteral("Remove Sheet"))->trigger();
    ASSERT_EQ(step.current().sheets.size(), 1u);
    EXPECT_EQ(step.current().sheets[0].id, first);
    EXPECT_FALSE(step.model->selectedSheet().has_value());

    // A sheet that is gone has no menu.
    menu.reset(table->makeContextMenu(second));
    EXPECT_TRUE(menu->actions().isEmpty());
}

TEST(GradingView, NoRemovingASheetWhileItIsRescanned)
{
    GradeStep step({sheetWithPages(1, QStringLiteral("1001"), 1), sheetWithPages(2, QStringLiteral("1002"), 1)});
    const QUuid first = step.test.sheets[0].id;
    const QUuid second = step.test.sheets[1].id;
    const QString scan = step.file(QStringLiteral("again.pdf"),
                                   ScanSimulator::scanPDF({scanned(step.test.exam, student(step.test.exam, "1001"))}, dpi).value());
    // Keeps the rescan unfinished while the menus and the model are tested below.
    step.reader->hold();
    step.library.ui->scanToChoose = scan;
    step.model->chooseRescan(first);
    ASSERT_EQ(step.model->sheetUnderRescan(), first);
    ASSERT_TRUE(step.reader->waitForPage(QStringLiteral("again.pdf")));

    SheetTable* table = step.view->sheetTable();
    std::unique_ptr<QMenu> menu(table->makeContextMenu(first));
    EXPECT_FALSE(item(menu.get(), QStringLiteral("Remove Sheet"))->isEnabled());
    EXPECT_FALSE(item(menu.get(), QStringLiteral("Rescan Sheet\u2026"))->isEnabled());
    EXPECT_FALSE(table->addScansButton()->isEnabled());
    step.model->deleteSheet(first);  // the model refuses it too
    EXPECT_EQ(step.current().sheets.size(), 2u);

    // Another sheet goes at once, job or not.
    menu.reset(table->makeContextMenu(second));
    item(menu.get(), QStringLiteral("Remove Sheet"))->trigger();
    // The rescan is still held at this point, so the list shrinks from two sheets to one under a
    // running job.
    EXPECT_EQ(step.current().sheets.size(), 1u);

    step.reader->release();
    ASSERT_TRUE(waitForJob(*step.model));
    ASSERT_EQ(step.current().sheets.size(), 1u);
    EXPECT_EQ(step.current().sheets[0].id, first);
    // The result has to land on the sheet it was asked for, although the list changed meanwhile.
    // The sheet keeps its identifier and gains the mark of a rescan.
    EXPECT_TRUE(step.current().sheets[0].rescanned.has_value());
    EXPECT_TRUE(table->addScansButton()->isEnabled());
}

TEST(GradingView, DetailActionsGoThroughTheModel)
{
    ScannedSheet flagged = sheetWithPages(1, QStringLiteral("1001"), 1);
    // A file name that looks like markup. Shown as rich text it would lose its tags and turn bold.
    flagged.source = QStringLiteral("<b>x</b>.pdf");
    // Two flags, which is where the 2 in "Review 2 Marks" comes from.
    flagged.flags = {Fixtures::flag(FlagKind::double_, 2), Fixtures::flag(FlagKind::blank, 3)};
    GradeStep step({flagged});
    step.model->setSelectedSheet(flagged.id);
    step.view->show();
    SheetDetail* detail = step.view->sheetDetail();

    // Outside text shows its tags.
    EXPECT_EQ(detail->detailsLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(detail->detailsLabel()->text().contains(QStringLiteral("<b>x</b>.pdf p.\u00A01")));
    EXPECT_EQ(detail->nameLabel()->textFormat(), Qt::PlainText);

    // "Review 2 Marks": the selection first, then the step.
    EXPECT_EQ(detail->reviewButton()->text(), QStringLiteral("Review 2 Marks"));
    // The selection is recorded at the moment the tab changes. Checked only after the click, both
    // would be set, and a wrong order would go unseen.
    std::optional<AppModel::ReviewItem> selectionWhenSwitched;
    QObject::connect(step.model.get(), &AppModel::tabChanged, step.view.get(),
                     [&] { selectionWhenSwitched = step.model->reviewSelection(); });
    QTest::mouseClick(detail->reviewButton(), Qt::LeftButton);
    EXPECT_EQ(step.model->tab(), AppModel::Tab::review);
    EXPECT_EQ(selectionWhenSwitched, AppModel::ReviewItem::flagItem(flagged.id, flagged.flags[0].id));

    QTest::mouseClick(detail->excludeButton(), Qt::LeftButton);
    EXPECT_TRUE(step.current().sheets[0].excluded);
    EXPECT_EQ(detail->percentLabel()->text(), QStringLiteral("Left out"));
    EXPECT_EQ(detail->excludeButton()->text(), QStringLiteral("Include in Results"));
    // isHidden() tells that the button itself was hidden, whatever its parents do. A sheet left
    // out of the results offers no marks to review.
    EXPECT_TRUE(detail->reviewButton()->isHidden());
    QTest::mouseClick(detail->excludeButton(), Qt::LeftButton);
    EXPECT_FALSE(step.current().sheets[0].excluded);

    QTest::mouseClick(detail->rescanButton(), Qt::LeftButton);
    EXPECT_EQ(step.library.ui->openRequests.size(), 1u);
    // This progress names no test, and it still has to turn the rescan button off.
    AppModelTestAccess::setProgress(*step.model, AppModel::Progress{QStringLiteral("Reading"), 0, 0});
    EXPECT_FALSE(detail->rescanButton()->isEnabled());
    AppModelTestAccess::setProgress(*step.model, std::nullopt);
}

TEST(GradingView, DamagedSheetsShowWithoutFailing)
{
    // Breaks the sheet in several ways at once: three rows of marks remain out of ten, the flag
    // points at 400, far beyond them, and the list of source pages is empty.
    ScannedSheet damaged = sheetWithPages(1, QStringLiteral("1001"), 1);
    damaged.marks.resize(3);
    damaged.version = 3;
    damaged.flags = {Fixtures::flag(FlagKind::faint, 400)};
    damaged.sourcePages.clear();
    GradeStep step({damaged});
    ASSERT_TRUE(step.library.library().saveImages({{damaged.pageImages[0], jpegPage()}}, step.test.exam).ok());
    step.model->setSelectedSheet(damaged.id);
    step.view->show();
    // Versions count from 0, so 3 is shown as D.
    EXPECT_EQ(step.view->sheetTable()->tableModel()->rows()[0].version, QStringLiteral("D"));
    EXPECT_EQ(step.view->sheetDetail()->overlay()->accessibleName(),
              QStringLiteral("Scanned sheet, page 1. Every answer is right."));
    EXPECT_TRUE(step.view->sheetDetail()->overlay()->paintedShapes().empty());
    // Rendering to a picture forces a paint, so the drawing code really runs over the damaged
    // data. The picture itself isn't needed.
    step.view->sheetDetail()->overlay()->grab();
}

} // namespace

namespace {

// In the narrowest detail pane the split view allows, no action is squeezed below the
// width its title needs: the page picker and the legend move to a second row instead.
TEST(SheetDetailLayout, NarrowPaneKeepsEveryActionTitleWhole)
{
    // Two pages, so that the page picker has buttons and competes with the actions for room.
    ScannedSheet flagged = sheetWithPages(1, QStringLiteral("1001"), 2);
    flagged.flags = {Fixtures::flag(FlagKind::double_, 2)};
    GradeStep step({flagged});
    // Placed in a parent, as in the split view: a window of its own would grow to fit.
    QWidget pane;
    // The pane owns the detail. As the pane is declared after the step, it goes first and takes
    // the detail with it while the model still exists.
    auto* detail = new SheetDetail(*step.model, &pane);
    detail->showSheet(step.current(), flagged);
    pane.show();
    for (const int width : {1000, 380}) {
        pane.resize(width, 700);
        // The pane has no layout of its own, so resizing it doesn't move the detail and the
        // geometry is set by hand.
        detail->setGeometry(0, 0, width, 700);
        // Lets pending layout work finish; the positions read below would otherwise still belong
        // to the width before.
        QCoreApplication::processEvents();
        std::vector<QWidget*> actions{detail->reviewButton(), detail->excludeButton(), detail->rescanButton()};
        for (QAbstractButton* page : detail->pageButtons())
            actions.push_back(page);
        for (QWidget* action : actions) {
            EXPECT_TRUE(action->isVisible()) << width;
            // The size hint is the room a button asks for its whole title, so a smaller width
            // would mean a cut title.
            EXPECT_GE(action->width(), action->sizeHint().width()) << width << " " << action->objectName().toStdString();
            EXPECT_LE(action->geometry().right(), detail->width()) << width;
        }
    }
}

// A name too long for the pane ends in "…" and shows whole in its tooltip; the page
// number stays on the line of its "p.".
TEST(SheetDetailLayout, ALongNameIsElidedAndThePageStaysWithItsNumber)
{
    ScannedSheet sheet = sheetWithPages(1, QStringLiteral("4401234567"), 1);
    sheet.source = QStringLiteral("tenscan.pdf");
    GradeStep step({sheet});
    // The roster entry carries the same number as the sheet, which is how the sheet gets its name.
    // It must be in place before showSheet() reads the current document.
    step.model->update(std::nullopt, [](ExamDocument& document) {
        document.roster.students = {{"4401234567", "Chidinma Adaeze", "Okonkwo-Abernathy-Villanueva"}};
    });
    const QString name = QStringLiteral("Chidinma Adaeze Okonkwo-Abernathy-Villanueva");
    QWidget pane;
    auto* detail = new SheetDetail(*step.model, &pane);
    // The sheet is shown once, before either width is set, so the name has to be shortened anew
    // whenever the pane is resized.
    detail->showSheet(step.current(), step.current().sheets.front());
    pane.show();
    for (const int width : {1400, 380}) {
        pane.resize(width, 700);
        detail->setGeometry(0, 0, width, 700);
        QCoreApplication::processEvents();
        QLabel* label = detail->nameLabel();
        EXPECT_LE(label->geometry().right(), detail->width()) << width;
        // Measures the shown text in the label's own font. A label simply clips text that is too
        // wide, so its geometry alone wouldn't prove that the name fits.
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()), label->contentsRect().width()) << width;
        // Holds at both widths: a screen reader gets the whole name even when the visible text is
        // shortened.
        EXPECT_EQ(label->accessibleName(), name);
        // At 1400 the name fits and needs no tooltip; at 380 it doesn't, and the tooltip has to
        // supply the rest.
        if (width > 1000) {
            EXPECT_EQ(label->text(), name);
            EXPECT_EQ(label->toolTip(), QString());
        } else {
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
            EXPECT_TRUE(label->toolTip().contains(name)) << label->toolTip().toStdString();
        }
    }
    // The space before the 1 is a non-breaking one (U+00A0), which is what keeps a line from
    // ending between "p." and its number.
    EXPECT_TRUE(detail->detailsLabel()->text().endsWith(QStringLiteral("tenscan.pdf p.\u00A01")))
        << detail->detailsLabel()->text().toStdString();
}

} // namespace
