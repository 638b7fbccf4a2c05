#include "Shell/Actions.h"
#include "Shell/EmptyLibraryView.h"
#include "Shell/HelpView.h"
#include "Shell/Panels.h"
#include "Shell/SidebarView.h"
#include "Shell/StepSwitcher.h"

#include "Screens/Print/SheetPicture.h"
#include "Screens/Grade/SheetTable.h"
#include "Screens/Print/SheetsView.h"
#include "Look/StepView.h"

#include "Ovelle/Shell/ShellTestSupport.h"
#include "OvelleKit/Library/LibraryFixtures.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QHeaderView>
#include <QHelpEvent>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

#include <numeric>

namespace {

using Tab = AppModel::Tab;

QLabel* label(QMessageBox* box, const char* name)
{
    return box ? box->findChild<QLabel*>(QLatin1String(name)) : nullptr;
}

TEST(MainWindow, TitleSubtitleAndReviewCountFollowTheSelectedTest)
{
    ShellTest::Window w;
    const ExamDocument older = w.library.add(QStringLiteral("Older"), Date::now().addingSeconds(-60), 12);
    w.library.add(QStringLiteral("Unit 4"), Date::now(), 30);
    w.open();

    EXPECT_EQ(w.window->windowTitle(), "Unit 4");
    EXPECT_EQ(w.window->subtitleLabel()->text(), "30 questions");
    QAbstractButton* review = w.window->stepSwitcher()->segment(Tab::review);
    EXPECT_EQ(review->text(), "Review");

    w.change([](ExamDocument& d) {
        d.sheets.push_back(ShellTest::sheet(2));
        d.sheets.push_back(ShellTest::sheet(1, 1));
        d.sheets.push_back(ShellTest::sheet(4, 0, true));  // left out: neither graded nor open
    });
    EXPECT_EQ(w.window->subtitleLabel()->text(), "30 questions \u00B7 2 graded");
    EXPECT_EQ(review->text(), "Review (3)");

    w.model->setSelectedID(older.id());
    EXPECT_EQ(w.window->windowTitle(), "Older");
    EXPECT_EQ(w.window->subtitleLabel()->text(), "12 questions");
    EXPECT_EQ(review->text(), "Review");

    // A title is shown as typed, even one with Qt's unsaved-changes marker in it.
    w.change([](ExamDocument& d) { d.exam.title = QStringLiteral("Quiz [*] <b>2</b>"); });
    ASSERT_NE(w.window->windowHandle(), nullptr);
    EXPECT_EQ(w.window->windowHandle()->title(), "Quiz [*] <b>2</b>");

    w.model->setSelectedID(std::nullopt);
    EXPECT_EQ(w.window->windowTitle(), "Ovelle");
    EXPECT_EQ(w.window->subtitleLabel()->text(), "");
    EXPECT_EQ(w.window->currentDetail(), w.window->emptyLibraryView());
}

TEST(MainWindow, SwitcherIsOffWithoutATestAndOnWhileBusy)
{
    ShellTest::Window w;
    w.open();
    EXPECT_FALSE(w.window->stepSwitcher()->isEnabled());
    EXPECT_FALSE(w.window->gradeScansButton()->isEnabled());
    EXPECT_EQ(w.window->currentDetail(), w.window->emptyLibraryView());

    ShellTest::Window busy;
    busy.library.add(QStringLiteral("Quiz"));
    busy.open();
    AppModelTestAccess::setProgress(*busy.model, AppModel::Progress{QStringLiteral("Reading"), 1, 4});
    EXPECT_TRUE(busy.window->stepSwitcher()->isEnabled());
    EXPECT_FALSE(busy.window->gradeScansButton()->isEnabled());

    // Choosing a segment sets the step and shows it; the test stays.
    const auto selected = busy.model->selectedID();
    QTest::mouseClick(busy.window->stepSwitcher()->segment(Tab::report), Qt::LeftButton);
    EXPECT_EQ(busy.model->tab(), Tab::report);
    EXPECT_EQ(busy.model->selectedID(), selected);
    EXPECT_EQ(busy.window->currentDetail(), busy.window->stepView(Tab::report));
    // And the model's step moves the segment.
    busy.model->setTab(Tab::grading);
    EXPECT_TRUE(busy.window->stepSwitcher()->segment(Tab::grading)->isChecked());
}

// A step that counts what it is handed.
TEST(MainWindow, StepsAreMadeOnceAndHandedEachNewDocument)
{
    ShellTest::Window w;
    const ExamDocument first = w.library.add(QStringLiteral("First"), Date::now().addingSeconds(-60));
    w.library.add(QStringLiteral("Second"));
    w.open();

    StepView* test = w.window->stepView(Tab::builder);
    StepView* print = w.window->stepView(Tab::sheets);
    // A step shows the title in a label, or in a field where it is edited (the Test step).
    const auto shows = [&](StepView* step, const QString& text) {
        for (QLabel* label : step->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        for (QLineEdit* field : step->findChildren<QLineEdit*>())
            if (field->text() == text)
                return true;
        return false;
    };
    EXPECT_TRUE(shows(test, "Second"));

    w.change([](ExamDocument& d) { d.exam.title = QStringLiteral("Second, renamed"); });
    EXPECT_TRUE(shows(test, "Second, renamed"));
    w.model->setSelectedID(first.id());
    EXPECT_TRUE(shows(test, "First"));
    // A hidden step gets the test when it comes into view.
    w.model->setTab(Tab::sheets);
    auto* sheets = dynamic_cast<SheetsView*>(print);
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(sheets->picture()->exam().title, "First");
    EXPECT_EQ(w.window->stepView(Tab::builder), test);
    EXPECT_EQ(w.window->stepView(Tab::sheets), print);
}

// The sheet table's columns keep their widths and no more, so the Student column has
// the room that is left: at the window's default size a 20-character name shows whole;
// at its smallest the ID and Score columns narrow to give the names what they can.
TEST(MainWindow, TheSheetTableLeavesTheNamesTheirRoom)
{
    ShellTest::Window w;
    ExamDocument test = w.library.add(QStringLiteral("Unit 4 Quiz"));
    test.roster.students = {{"1001", "Catherine", "Ainsworth"}, {"1002", "Cathy", "Ainsworth"}};
    for (int n = 1; n <= 26; ++n)
        test.sheets.push_back(Fixtures::sheet(n, n <= 2 ? QStringLiteral("100%1").arg(n) : QString::number(2000 + n)));
    ASSERT_TRUE(w.library.library().save(test).ok());
    w.open();
    w.model->setTab(Tab::grading);
    QCoreApplication::processEvents();
    auto* table = w.window->findChild<QTableView*>(QStringLiteral("sheets"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());

    // Whether a row's name shows whole: the text and the cell's margins on both sides.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const auto showsWhole = [&](int row) {
        const QString name = table->model()->index(row, SheetTableModel::student).data().toString();
        return table->fontMetrics().horizontalAdvance(name) + 2 * margin <= table->columnWidth(SheetTableModel::student);
    };
    const auto widths = [&] {
        std::vector<int> list;
        for (int column = 0; column < SheetTableModel::columns; ++column)
            list.push_back(table->columnWidth(column));
        return list;
    };
    const auto sum = [](const std::vector<int>& list) { return std::accumulate(list.begin(), list.end(), 0); };
    ASSERT_EQ(table->model()->index(0, SheetTableModel::student).data().toString(), "Ainsworth, Catherine");

    EXPECT_TRUE(showsWhole(0)) << table->columnWidth(SheetTableModel::student);
    std::vector<int> shown = widths();
    EXPECT_EQ(shown[SheetTableModel::studentID], 70);
    EXPECT_EQ(shown[SheetTableModel::score], 70);
    EXPECT_LE(sum(shown), table->viewport()->width());

    w.window->resize(1, 1);  // held at its minimum
    QCoreApplication::processEvents();
    ASSERT_EQ(w.window->size(), w.window->minimumSize());
    shown = widths();
    // The other columns together take no more than their designed least (30 + 56 + 34 +
    // 60 + 40 + 56), whatever the font made the fixed ones need.
    EXPECT_EQ(sum(shown) - shown[SheetTableModel::student], 276);
    EXPECT_LE(sum(shown), table->viewport()->width());
    EXPECT_TRUE(showsWhole(1)) << "a 16-character name in " << table->columnWidth(SheetTableModel::student);
}

TEST(MainWindow, TheSheetTableColumnsHoldTheirTextsOrShowThemInATooltip)
{
    ShellTest::Window w;
    ExamDocument test = w.library.add(QStringLiteral("Ten Digit IDs"));
    test.exam = Exam::make(test.exam.id, test.exam.title, Date::now(), 45, 4, 10, Paper::letter, 7);
    for (int q = 0; q < 45; ++q)
        test.exam.setAnswer(q, q % 4);
    test.roster.students = {{"4401234567", "Chidinma", "Okonkwo-Abernathy"}, {"4401234568", "Ann", "Lee"}};
    for (int n = 1; n <= 2; ++n) {
        ScannedSheet sheet = Fixtures::sheet(n, QStringLiteral("440123456%1").arg(6 + n));
        sheet.marks.clear();
        for (int q = 0; q < 45; ++q)  // the first sheet all right: "45 / 45", "100%"
            sheet.marks.push_back(Fixtures::cleanRow(n == 1 || q > 4 ? q % 4 : (q + 1) % 4));
        test.sheets.push_back(sheet);
    }
    ASSERT_TRUE(w.library.library().save(test).ok());
    w.open();
    w.window->resize(1280, 820);
    w.model->setTab(Tab::grading);
    QCoreApplication::processEvents();
    auto* table = w.window->findChild<QTableView*>(QStringLiteral("sheets"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->index(0, SheetTableModel::percent).data().toString(), "100%");
    ASSERT_EQ(table->model()->index(0, SheetTableModel::score).data().toString(), "45 / 45");

    // Whole when the text, to the fraction of a pixel the style elides at, and the cell's
    // margins fit the column.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const auto fits = [&](int row, int column) {
        const QString text = table->model()->index(row, column).data().toString();
        return QFontMetricsF(table->font()).horizontalAdvance(text) + 2 * margin <= table->columnWidth(column);
    };
    const int measured[] = {SheetTableModel::number, SheetTableModel::studentID, SheetTableModel::version,
                            SheetTableModel::score, SheetTableModel::percent, SheetTableModel::review};
    for (const int column : measured) {
        EXPECT_LE(table->horizontalHeader()->sectionSizeHint(column), table->columnWidth(column)) << column;
        for (int row = 0; row < 2; ++row)
            EXPECT_TRUE(fits(row, column)) << "row " << row << ", column " << column;
    }
    EXPECT_GE(table->columnWidth(SheetTableModel::student), SheetColumnWidths::studentRoom);

    // At the narrowest window the fixed columns still hold theirs; a cut ID shows whole
    // in its tooltip, a whole one has none.
    w.window->resize(1, 1);
    QCoreApplication::processEvents();
    for (const int column : {SheetTableModel::number, SheetTableModel::version, SheetTableModel::percent})
        EXPECT_TRUE(fits(0, column)) << column;
    const auto tooltipOf = [&](int row, int column) {
        QToolTip::hideText();  // hidden on a timer: waited for, so an old tip isn't read again
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        const QRect cell = table->visualRect(table->model()->index(row, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    for (const int column : {SheetTableModel::studentID, SheetTableModel::score, SheetTableModel::percent}) {
        const QString text = table->model()->index(0, column).data().toString();
        if (fits(0, column))
            EXPECT_EQ(tooltipOf(0, column), QString()) << column;
        else
            EXPECT_TRUE(tooltipOf(0, column).contains(text)) << column << ": " << tooltipOf(0, column).toStdString();
    }
    EXPECT_FALSE(fits(0, SheetTableModel::studentID)) << "the names keep their room before the IDs";
    QToolTip::hideText();
}

TEST(MainWindow, TheReviewPaneFitsTheMinimumWindowWithItsFooter)
{
    ShellTest::Window w;
    ExamDocument test = w.library.add(QStringLiteral("Sample Class"));
    ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1001"));
    ReviewFlag blank = Fixtures::flag(FlagKind::blank, 1);
    blank.fills = {0.0, 0.04, 0.0, 0.01};
    QImage crop(1120, 300, QImage::Format_Grayscale8);  // a bubble row, wider than the pane
    crop.fill(230);
    QBuffer bytes(&blank.crop.emplace());
    bytes.open(QIODevice::WriteOnly);
    crop.save(&bytes, "PNG");
    sheet.flags = {blank};
    test.sheets = {sheet};
    ASSERT_TRUE(w.library.library().save(test).ok());
    w.open();
    w.model->setTab(Tab::review);
    w.window->resize(1, 1);  // held at its minimum
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(w.window->size(), w.window->minimumSize());

    auto* scroll = w.window->findChild<QScrollArea*>(QStringLiteral("reviewDetailScroll"));
    ASSERT_NE(scroll, nullptr);
    QWidget* row = scroll->findChild<QWidget*>(QStringLiteral("bubbleRow"));
    QWidget* footer = scroll->findChild<QWidget*>(QStringLiteral("flagFooter"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(footer, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    // The crop narrows with the pane and keeps the scan's shape.
    EXPECT_LT(row->width(), 560);
    EXPECT_NEAR(double(row->width()) / row->height(), 1120.0 / 300, 0.1);
    const QRect shown = QRect(footer->mapTo(scroll->viewport(), QPoint(0, 0)), footer->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width()
                                                            << "x" << shown.height();
}

TEST(MainWindow, DeleteConfirmationAsksAboutThatTest)
{
    ShellTest::Window w;
    const ExamDocument kept = w.library.add(QStringLiteral("Kept"), Date::now().addingSeconds(-60));
    w.library.add(QStringLiteral("Unit <b>5</b>"));
    w.open();
    w.change([](ExamDocument& d) {
        d.sheets.push_back(ShellTest::sheet(0));
        d.sheets.push_back(ShellTest::sheet(0, 0, true));
    });

    w.model->setTestToDelete(*w.model->selected());
    QMessageBox* box = w.window->panels().deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Delete \u201CUnit <b>5</b>\u201D?");
    EXPECT_EQ(label(box, "qt_msgbox_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText(), "Its 2 graded sheets and scans are removed too. This can\u2019t be undone.");
    auto* remove = box->findChild<QPushButton*>(QStringLiteral("delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isDefault());

    // Return and Escape both leave the test where it is.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(w.model->testToDelete().has_value());
    EXPECT_EQ(w.model->tests().size(), 2u);
    EXPECT_EQ(w.window->panels().deleteConfirmation(), nullptr);

    w.model->setTestToDelete(*w.model->selected());
    box = w.window->panels().deleteConfirmation();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(w.model->tests().size(), 2u);

    w.model->setTestToDelete(*w.model->selected());
    box = w.window->panels().deleteConfirmation();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("delete")), Qt::LeftButton);
    EXPECT_FALSE(w.model->testToDelete().has_value());
    ASSERT_EQ(w.model->tests().size(), 1u);
    EXPECT_EQ(w.model->tests().front().id, kept.id());
}

// Whether a label shows all of its text in its own font: on one line as wide as the text,
// or wrapped at word breaks into lines that each fit and are all in view.
::testing::AssertionResult showsWhole(const QLabel* label, const QWidget* box)
{
    if (!label)
        return ::testing::AssertionFailure() << "no label";
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    const QRect needed = label->wordWrap()
        ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text())
        : QRect(0, 0, metrics.horizontalAdvance(label->text()), metrics.height());
    if (needed.width() > room.width() || needed.height() > room.height())
        return ::testing::AssertionFailure() << label->text().toStdString() << " needs " << needed.width() << "x"
                                             << needed.height() << ", has " << room.width() << "x" << room.height()
                                             << (label->wordWrap() ? " (wrapped)" : "");
    if (!box->rect().contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())))
        return ::testing::AssertionFailure() << label->text().toStdString() << " reaches outside its alert";
    return ::testing::AssertionSuccess();
}

TEST(MainWindow, AlertTitlesShowWholeInTheirBoldFont)
{
    const QString titles[] = {
        QStringLiteral("Biology Unit 4 Quiz, Period 3"),
        QStringLiteral("Chemistry Midterm: Stoichiometry, Gas Laws, Solutions and Equilibrium (Periods 2, 4 and 6)"),
        QStringLiteral("Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"),
    };
    for (const QString& title : titles) {
        for (const int sheets : {0, 3}) {
            SCOPED_TRACE(title.toStdString() + ", sheets: " + std::to_string(sheets));
            ShellTest::Window w;
            w.library.add(title);
            w.open();
            w.change([sheets](ExamDocument& d) {
                for (int i = 0; i < sheets; ++i)
                    d.sheets.push_back(ShellTest::sheet(0));
            });
            w.model->setTestToDelete(*w.model->selected());
            QMessageBox* box = w.window->panels().deleteConfirmation();
            ASSERT_NE(box, nullptr);
            QCoreApplication::processEvents();
            EXPECT_TRUE(label(box, "qt_msgbox_label")->font().bold());
            EXPECT_TRUE(showsWhole(label(box, "qt_msgbox_label"), box));
            EXPECT_TRUE(showsWhole(label(box, "qt_msgbox_informativelabel"), box));
            QTest::keyClick(box, Qt::Key_Escape);

            // A message whose title is longer than its detail.
            w.model->showMessage(QStringLiteral("\u201C") + title + QStringLiteral("\u201D couldn\u2019t be saved"),
                                 QStringLiteral("The disk is full."));
            QMessageBox* alert = w.window->panels().alert();
            ASSERT_NE(alert, nullptr);
            QCoreApplication::processEvents();
            EXPECT_TRUE(showsWhole(label(alert, "qt_msgbox_label"), alert));
            EXPECT_TRUE(showsWhole(label(alert, "qt_msgbox_informativelabel"), alert));

            // Newer messages in the alert already on screen, the last with a detail where
            // the one before had none.
            w.model->showMessage(QStringLiteral("Graded"), QString());
            w.model->showMessage(title + QStringLiteral(" wasn\u2019t graded"), QStringLiteral("Try again."));
            ASSERT_EQ(w.window->panels().alert(), alert);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(showsWhole(label(alert, "qt_msgbox_label"), alert));
            EXPECT_TRUE(showsWhole(label(alert, "qt_msgbox_informativelabel"), alert));
        }
    }
}

TEST(MainWindow, MessageAlertShowsPlainTextAndOkClearsIt)
{
    ShellTest::Window w;
    w.open();
    w.model->showMessage(QStringLiteral("<b>x</b>"), QStringLiteral("“<i>Quiz</i>” couldn’t be saved"));
    QMessageBox* alert = w.window->panels().alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(label(alert, "qt_msgbox_label")->text(), "<b>x</b>");
    EXPECT_EQ(label(alert, "qt_msgbox_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(alert, "qt_msgbox_informativelabel")->textFormat(), Qt::PlainText);

    // A newer message replaces the one on screen, in the same alert.
    w.model->showMessage(QStringLiteral("12 sheets graded"), QStringLiteral("Every mark was clear."));
    EXPECT_EQ(w.window->panels().alert(), alert);
    EXPECT_EQ(alert->text(), "12 sheets graded");
    EXPECT_EQ(alert->informativeText(), "Every mark was clear.");

    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(w.model->message().has_value());
    EXPECT_EQ(w.window->panels().alert(), nullptr);

    // Cleared by the model, the alert goes too.
    w.model->showMessage(QStringLiteral("Again"), QString());
    ASSERT_NE(w.window->panels().alert(), nullptr);
    w.model->setMessage(std::nullopt);
    EXPECT_EQ(w.window->panels().alert(), nullptr);
}

TEST(MainWindow, ReturnOnTheEmptyLibraryMakesAnUntitledTest)
{
    ShellTest::Window w;
    w.open();
    ASSERT_EQ(w.window->currentDetail(), w.window->emptyLibraryView());
    QTest::keyClick(w.window.get(), Qt::Key_Return);
    ASSERT_EQ(w.model->tests().size(), 1u);
    EXPECT_EQ(w.model->selectedDocument()->exam.title, "Untitled Test");
    EXPECT_EQ(w.model->tab(), Tab::builder);
    EXPECT_EQ(w.window->currentDetail(), w.window->stepView(Tab::builder));

    // Once a test shows, Return is the step's again.
    QTest::keyClick(w.window.get(), Qt::Key_Return);
    EXPECT_EQ(w.model->tests().size(), 1u);
}

TEST(MainWindow, ANewTestOpensWithItsTitleReadyForItsName)
{
    ShellTest::Window w;
    const ExamDocument older = w.library.add(QStringLiteral("Older"), Date::now().addingSeconds(-60), 12);
    w.library.add(QStringLiteral("Unit 4"), Date::now(), 30);
    w.open();
    auto* title = w.window->stepView(Tab::builder)->findChild<QLineEdit*>(QStringLiteral("testTitle"));
    ASSERT_NE(title, nullptr);
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };

    // Picking a test that was there already leaves the keyboard where it was.
    w.window->sidebar()->setFocus();
    w.model->setSelectedID(older.id());
    settle();
    EXPECT_NE(QApplication::focusWidget(), title);

    // New Test and Duplicate Test: the placeholder title is selected, so typing names it.
    struct Case {
        Actions::Id command;
        QString title;
    };
    for (const Case& c : {Case{Actions::Id::newTest, QStringLiteral("Untitled Test")},
                          Case{Actions::Id::duplicateTest, QStringLiteral("Untitled Test (Copy)")}}) {
        w.window->sidebar()->setFocus();
        w.window->actions().action(c.command)->trigger();
        settle();
        EXPECT_EQ(w.model->selectedDocument()->exam.title, c.title);
        ASSERT_EQ(QApplication::focusWidget(), title) << c.title.toStdString();
        EXPECT_EQ(title->selectedText(), c.title);
    }
    QTest::keyClicks(title, QStringLiteral("Quiz 7"));
    EXPECT_EQ(w.model->selectedDocument()->exam.title, QStringLiteral("Quiz 7"));
    EXPECT_EQ(w.model->tests().size(), 4u);
}

TEST(MainWindow, EmptyLibraryButtons)
{
    ShellTest::Window w;
    w.open();
    EmptyLibraryView* empty = w.window->emptyLibraryView();
    // The starter-quiz browser opens from its field, and closing it gives the field back.
    QTest::mouseClick(empty->starterQuizButton(), Qt::LeftButton);
    EXPECT_TRUE(w.model->showStarterLibrary());
    ASSERT_NE(w.window->panels().starterLibrary(), nullptr);
    w.window->panels().starterLibrary()->reject();
    EXPECT_FALSE(w.model->showStarterLibrary());
    EXPECT_EQ(w.window->currentDetail(), empty);

    QTest::mouseClick(empty->newTestButton(), Qt::LeftButton);
    EXPECT_EQ(w.model->tests().size(), 1u);
    // Deleting the last test brings the view back.
    w.model->deleteTest(*w.model->selectedID());
    EXPECT_EQ(w.window->currentDetail(), empty);
}

TEST(MainWindow, HelpOpensWithF1AndClosesWithReturn)
{
    ShellTest::Window w;
    w.open();
    QTest::keyClick(w.window.get(), Qt::Key_F1);
    EXPECT_TRUE(w.model->showHelp());
    HelpView* help = w.window->panels().help();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(help->size(), QSize(520, 560));
    EXPECT_EQ(help->windowModality(), Qt::WindowModal);

    QTest::keyClick(help, Qt::Key_Return);
    EXPECT_FALSE(w.model->showHelp());
    EXPECT_EQ(w.window->panels().help(), nullptr);

    // Closing it from the model closes it too; the other shortcut opens it.
    w.window->actions().action(Actions::Id::help)->trigger();
    ASSERT_NE(w.window->panels().help(), nullptr);
    w.model->setShowHelp(false);
    EXPECT_EQ(w.window->panels().help(), nullptr);
}

TEST(MainWindow, ReviewShortcutsFromTheKeyboard)
{
    ShellTest::Window w;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    w.change([](ExamDocument& d) {
        d.sheets.push_back(ShellTest::sheet(0, 2));
        d.sheets.push_back(ShellTest::sheet(2));
    });
    const std::vector<AppModel::ReviewItem> items = w.model->reviewItems();
    ASSERT_EQ(items.size(), 4u);
    ASSERT_FALSE(w.model->isOpen(items[0]));
    ASSERT_TRUE(w.model->isOpen(items[2]));

    // Ctrl+] goes to Review and moves on, even from another step.
    QTest::keyClick(w.window.get(), Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(w.model->tab(), Tab::review);
    EXPECT_TRUE(w.model->reviewSelection().has_value());

    // Ctrl+Shift+] arrives as Ctrl+Shift+} from a keyboard; either jumps to an open item.
    for (const Qt::Key key : {Qt::Key_BracketRight, Qt::Key_BraceRight}) {
        w.model->setTab(Tab::builder);
        w.model->setReviewSelection(std::nullopt);
        QTest::keyClick(w.window.get(), key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(w.model->tab(), Tab::review) << key;
        EXPECT_EQ(w.model->reviewSelection(), items[2]) << key;
    }
    QTest::keyClick(w.window.get(), Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.model->reviewSelection(), items[3]);
}

// Records the step shown at the moment the print panel opens.
class PrintPanelWatcher : public ModelTest::FakeUi {
public:
    AppModel* model = nullptr;
    std::optional<AppModel::Tab> tabWhenShown;
    PrintOutcome print(const PrintJob& job) override
    {
        if (model)
            tabWhenShown = model->tab();
        return FakeUi::print(job);
    }
};

TEST(MainWindow, PrintSheetsShowsThePrintStepFirst)
{
    ShellTest::Window w;
    auto watcher = std::make_shared<PrintPanelWatcher>();
    w.library.ui = watcher;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    watcher->model = w.model.get();
    ASSERT_EQ(w.model->tab(), Tab::builder);
    QTest::keyClick(w.window.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(w.model->tab(), Tab::sheets);
    EXPECT_EQ(w.window->currentDetail(), w.window->stepView(Tab::sheets));
    ASSERT_TRUE(watcher->tabWhenShown.has_value());
    EXPECT_EQ(*watcher->tabWhenShown, Tab::sheets);
}

// The roster and scan open panels are bound to their fields: cancelled, they change
// nothing and say nothing; confirmed, the file goes to the model.
// A roster chosen for one test, then another test picked in the sidebar while the file is
// read: the roster lands in the first, and the alert says so, the title as typed.
TEST(MainWindow, ARosterThatLandsOnATestNotOnScreenIsSaid)
{
    ShellTest::Window w;
    const ExamDocument chosen = w.library.add(QStringLiteral("Unit <b>3</b>"), Date{2000});
    const ExamDocument other = w.library.add(QStringLiteral("Other"), Date{1000});
    w.open();
    ASSERT_EQ(w.model->selectedID(), chosen.id());
    const QString csv = w.library.path() + QStringLiteral("/Period 2.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ID,First,Last\n1234,Ada,Grey\n1235,Bo,Lind\n");
    }
    w.window->actions().action(Actions::Id::importRoster)->trigger();
    QFileDialog* roster = w.window->panels().rosterImporter();
    ASSERT_NE(roster, nullptr);
    roster->selectFile(csv);
    static_cast<QDialog*>(roster)->accept();
    // Its result is handed over through the event loop, which hasn't run since.
    ASSERT_TRUE(w.model->isImportingRoster());
    QListView* list = w.window->sidebar()->list();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(w.model->selectedID(), other.id());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model->isImportingRoster(); }, 20000));
    EXPECT_EQ(w.model->document(chosen.id())->roster.students.size(), 2u);
    EXPECT_TRUE(w.model->document(other.id())->roster.students.empty());
    QMessageBox* alert = w.window->panels().alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(label(alert, "qt_msgbox_label")->text(), QStringLiteral("Roster imported into \u201CUnit <b>3</b>\u201D"));
    EXPECT_EQ(label(alert, "qt_msgbox_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Imported 2 students."));
}

TEST(MainWindow, FileImportersFollowTheirFields)
{
    ShellTest::Window w;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    const QString csv = w.library.path() + QStringLiteral("/Period 2.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ID,First,Last\n1234,Ada,Grey\n1235,Bo,Lind\n");
    }

    w.model->setShowRosterImporter(true);
    QFileDialog* roster = w.window->panels().rosterImporter();
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(roster->windowModality(), Qt::WindowModal);
    QTest::keyClick(roster, Qt::Key_Escape);
    EXPECT_FALSE(w.model->showRosterImporter());
    EXPECT_EQ(w.window->panels().rosterImporter(), nullptr);
    EXPECT_TRUE(w.model->selectedDocument()->roster.students.empty());
    EXPECT_FALSE(w.model->message().has_value());

    w.window->actions().action(Actions::Id::importRoster)->trigger();
    roster = w.window->panels().rosterImporter();
    ASSERT_NE(roster, nullptr);
    roster->selectFile(csv);
    static_cast<QDialog*>(roster)->accept();  // what the Import button does
    EXPECT_FALSE(w.model->showRosterImporter());
    // The file is read off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model->isImportingRoster(); }, 20000));
    EXPECT_EQ(w.model->selectedDocument()->roster.students.size(), 2u);

    // Cleared by the model, the panel closes.
    w.model->setShowScanImporter(true);
    QFileDialog* scans = w.window->panels().scanImporter();
    ASSERT_NE(scans, nullptr);
    EXPECT_EQ(scans->fileMode(), QFileDialog::ExistingFiles);
    w.model->setShowScanImporter(false);
    EXPECT_EQ(w.window->panels().scanImporter(), nullptr);
    EXPECT_FALSE(w.model->isBusy());
}

// PDF or image data dropped on the window (not files) goes to the model's import; with
// no test to grade into, the window refuses the drag.
TEST(MainWindow, DroppedScanDataGoesToTheImport)
{
    const auto drag = [](QWidget* target, QMimeData* data) {
        const QPoint centre = target->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    };
    const auto drop = [](QWidget* target, QMimeData* data) {
        QDropEvent event(QPointF(target->rect().center()), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    };

    QMimeData photo;
    photo.setData(QStringLiteral("image/png"), QByteArrayLiteral("not really a picture"));
    QMimeData text;
    text.setText(QStringLiteral("hello"));

    ShellTest::Window empty;
    empty.open();
    EXPECT_FALSE(drag(empty.window.get(), &photo));

    ShellTest::Window w;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    EXPECT_FALSE(drag(w.window.get(), &text));
    EXPECT_TRUE(drag(w.window.get(), &photo));
    EXPECT_TRUE(drop(w.window.get(), &photo));
    // Read off the GUI thread; a picture that doesn't decode leaves nothing to grade.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->message().has_value(); }, 5000));
    EXPECT_EQ(w.model->message()->title, "Nothing to grade came over");
    EXPECT_FALSE(w.model->isBusy());
}

// A photo whose header is whole and whose data is damaged, by every road a picture comes
// in. As data (pasted, dropped, or from a phone through the clipboard) it is no file of
// the teacher's: it is left out, and with nothing else nothing came over. As a file
// (pasted or dropped as one, or chosen in the open panel) the result names the file, as
// it names any input file it can't read.
TEST(MainWindow, APictureThatDoesntDecodeIsNamedOnlyWhenItIsAFile)
{
    QImage image(40, 30, QImage::Format_Grayscale8);
    image.fill(200);
    QByteArray damaged = TestSupport::encodedImage(image, "PNG");
    const qsizetype data = damaged.indexOf("IDAT") + 4;
    for (qsizetype at = data; at < data + 8; ++at)
        damaged[at] = char(~damaged[at]);
    TestSupport::TemporaryFolder folder;
    const QString file = TestSupport::writeFile(folder.path(), QStringLiteral("photo.png"), damaged);

    const auto asData = [&] {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QStringLiteral("image/png"), damaged);
        return mime;
    };
    const auto asFile = [&] {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls({QUrl::fromLocalFile(file)});
        return mime;
    };
    const auto paste = [](ShellTest::Window& w, std::unique_ptr<QMimeData> mime) {
        QGuiApplication::clipboard()->setMimeData(mime.release());
        w.window->actions().action(Actions::Id::pasteScannedPages)->trigger();
    };
    const auto drop = [](QWidget* target, std::unique_ptr<QMimeData> mime) {
        const QPoint centre = target->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(centre), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        EXPECT_TRUE(event.isAccepted());
    };
    const QStringList nothingCameOver{QStringLiteral("Nothing to grade came over"),
                                      QStringLiteral("Paste or drop a scanned PDF or photos of the answer sheets.")};
    const QStringList fileNamed{QStringLiteral("No answer sheets were graded"),
                                QStringLiteral("photo.png isn\u2019t a PDF or an image Ovelle can open.")};
    struct Road {
        const char* name;
        std::function<void(ShellTest::Window&)> bring;
        QStringList said;
    };
    const Road roads[] = {
        {"pasted as data", [&](ShellTest::Window& w) { paste(w, asData()); }, nothingCameOver},
        {"dropped as data on the window", [&](ShellTest::Window& w) { drop(w.window.get(), asData()); }, nothingCameOver},
        {"pasted as a file", [&](ShellTest::Window& w) { paste(w, asFile()); }, fileNamed},
        {"dropped as a file on the Grade step",
         [&](ShellTest::Window& w) {
             w.model->setTab(AppModel::Tab::grading);
             drop(w.window->stepView(AppModel::Tab::grading), asFile());
         },
         fileNamed},
        {"chosen in the open panel",
         [&](ShellTest::Window& w) {
             w.window->actions().action(Actions::Id::gradeScans)->trigger();
             QFileDialog* scans = w.window->panels().scanImporter();
             ASSERT_NE(scans, nullptr);
             scans->selectFile(file);
             static_cast<QDialog*>(scans)->accept();  // what the Grade button does
         },
         fileNamed},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ShellTest::Window w;
        w.library.add(QStringLiteral("Quiz"));
        w.open();
        road.bring(w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->message().has_value() && !w.model->isBusy(); }, 10000));
        EXPECT_EQ(QStringList{w.model->message()->title} + w.model->message()->detail.split(QLatin1Char('\n')),
                  road.said);
        EXPECT_TRUE(w.model->selectedDocument()->sheets.empty());
    }
}

TEST(MainWindow, KeyCheckWithoutItsPanelOrItsTestIsClearedAtOnce)
{
    ShellTest::Window w;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    AppModel::KeyCheck gone;
    gone.key.id = QUuid::createUuid();
    gone.examID = QUuid::createUuid();  // no such test
    w.model->setKeyCheck(gone);
    EXPECT_FALSE(w.model->keyCheck().has_value());
    EXPECT_EQ(w.window->panels().keyCheck(), nullptr);
}

} // namespace
