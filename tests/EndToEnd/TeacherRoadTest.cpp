#include "Ovelle/Model/ModelTestSupport.h"
#include "Ovelle/Shell/PrintTestSupport.h"
#include "ItemAnalysisAgreement.h"

#include "Screens/Review/FlagDetail.h"
#include "Screens/Grade/GradingView.h"
#include "Screens/Grade/SheetTable.h"
#include "Screens/Review/ReviewListView.h"
#include "Screens/Review/ReviewView.h"
#include "Screens/Results/ReportView.h"
#include "Screens/Test/BuilderView.h"
#include "Screens/Test/SheetSettingsBox.h"
#include "Screens/Print/SheetsView.h"
#include "Screens/Test/BuilderControls.h"
#include "Look/SegmentedControl.h"
#include "Shell/EmptyLibraryView.h"
#include "Shell/MainWindow.h"
#include "Shell/Panels.h"
#include "Shell/StepSwitcher.h"

#include "Model/SampleClass.h"

#include "Exam/CSV.h"

#include "Exam/SplitMix64.h"
#include "Reports/Scoring.h"
#include "Sheets/ScanSimulator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QTableView>
#include <QUrl>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>

// A teacher's whole road through the main window, from an empty library to a reviewed
// class, with keys, clicks and dropped files only. The model is read to check what the
// window did; none of its operations is called.
namespace {

using Tab = AppModel::Tab;
using namespace std::chrono_literals;

constexpr int questionCount = 40;
constexpr int studentCount = 24;

// The panels answer with files in a temporary folder; the printer is a PDF-format printer.
class PdfPrinterUi : public ModelTest::FakeUi {
public:
    std::vector<QByteArray> printed;

    PrintOutcome print(const PrintJob& job) override
    {
        printJobs.push_back(job);
        const PrintTest::PrintRun run = PrintTest::printToPdf(job);
        printed.push_back(run.pdf);
        return run.outcome;
    }
};

// Lets queued work and deferred deletes run.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The library, settings and cache of a run live in its own temporary home.
void useHomeFolders(const QString& root)
{
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (root + QLatin1Char('/') + QString::fromLatin1(variable)).toUtf8());
}

// The window at a teacher's size, shown and active, its first layout done.
bool showActive(MainWindow& window)
{
    window.resize(1280, 820);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    settle();
    return true;
}

void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(k), modifiers);
    settle();
}

void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    settle();
}

// Types into a widget with real key presses; characters QTest can't map as keys arrive
// as text, as an input method sends them.
void type(QWidget* widget, const QString& text)
{
    QTest::keyClicks(widget, text);
    settle();
}

// Presses Tab until the focus is on `target`.
bool tabTo(const QWidget* target)
{
    for (int step = 0; step < 16 && QApplication::focusWidget() != target; ++step)
        key(Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

// Answers an open file dialog as a teacher does: the path typed into its name field,
// then Return.
void answerFileDialog(QFileDialog* dialog, const QString& path)
{
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    type(name, path);
    QTest::keyClick(name, Qt::Key_Return);
    settle();
}

// Drags local files over `target` and drops them there, as a file manager does; whether
// the drop was taken.
bool dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    settle();
    return drop.isAccepted();
}

// What a keyboard pass over Review settled.
struct Settled {
    int leftOut = 0, answers = 0, ids = 0;
};

// Settles every open Review item with the keyboard only, as the student drew it: a
// letter, Return for the suggestion or Delete for a blank; an unknown ID by typing in the
// roster search and picking the one match; an unusable page left out with its button.
void settleFromKeyboard(ReviewView* review, AppModel& model,
                        const std::function<std::optional<int>(const ScannedSheet&, int position)>& drawnAnswer,
                        const std::function<QString(const ScannedSheet&)>& searchFor, Settled& settled)
{
    for (int step = 0; step < 60 && review->list()->header()->text() != QStringLiteral("All settled"); ++step) {
        const std::optional<AppModel::ReviewItem> selection = model.reviewSelection();
        ASSERT_TRUE(selection.has_value()) << step;
        const QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && review->detailPane()
                    && (focus == review->detailPane() || review->detailPane()->isAncestorOf(focus)))
            << step << " focus on " << (focus ? focus->metaObject()->className() : "nothing");
        if (selection->kind == AppModel::ReviewItem::Kind::issue) {
            auto* leave = review->detailPane()->findChild<QPushButton*>(QStringLiteral("leavePageOut"));
            ASSERT_TRUE(tabTo(leave)) << step;
            key(Qt::Key_Space);
            ++settled.leftOut;
            continue;
        }
        const ScannedSheet* sheet = nullptr;
        for (const ScannedSheet& s : model.selectedDocument()->sheets)
            if (s.id == selection->sheet)
                sheet = &s;
        ASSERT_NE(sheet, nullptr);
        const ReviewFlag* flag = nullptr;
        for (const ReviewFlag& f : sheet->flags)
            if (f.id == selection->flag)
                flag = &f;
        ASSERT_NE(flag, nullptr);
        if (flag->kind == FlagKind::studentID) {
            ++settled.ids;
            auto* detail = qobject_cast<FlagDetail*>(review->detailPane());
            ASSERT_NE(detail, nullptr);
            const QString search = searchFor(*sheet);
            ASSERT_TRUE(tabTo(detail->searchField()));
            type(detail->searchField(), search);
            ASSERT_EQ(detail->rosterList()->model()->rowCount(), 1) << search.toStdString();
            ASSERT_TRUE(tabTo(detail->rosterList()));
            key(Qt::Key_Space);
            continue;
        }
        if (flag->kind == FlagKind::missingPage) {
            ASSERT_TRUE(tabTo(review->detailPane()->findChild<QPushButton*>(QStringLiteral("gradeWithBlanks"))));
            key(Qt::Key_Space);
            continue;
        }
        ++settled.answers;
        ASSERT_TRUE(flag->position.has_value());
        const std::optional<int> answer = drawnAnswer(*sheet, *flag->position);
        if (!answer)
            key(Qt::Key_Delete);
        else if (flag->suggestion == answer)
            key(Qt::Key_Return);
        else
            key(Qt::Key_A + *answer);
    }
}

// Opens a step with a click on the step switcher, as the teacher does; its view, or null
// when the click didn't bring the step up.
template <typename View>
View* openStep(MainWindow& window, const AppModel& model, AppModel::Tab tab)
{
    click(window.stepSwitcher()->segment(tab));
    return model.tab() == tab ? dynamic_cast<View*>(window.stepView(tab)) : nullptr;
}

// A picture of the window at one step of the road, kept in the build folder.
void picture(QWidget* window, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/road-pictures");
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Pupil {
    QString id, first, last;
};

std::vector<Pupil> classList()
{
    const char* const first[] = {"Ada", "Bo", "Cy", "Dee", "Eli", "Fay", "Gus", "Hal", "Ivy", "Jo", "Kit", "Lia",
                                 "Max", "Nia", "Oz", "Pia", "Quin", "Rex", "Sia", "Tom", "Uma", "Vic", "Wes", "Zoë"};
    const char* const last[] = {"Grey", "Holt", "Ives", "Jonas", "Kemp", "Lowe", "Mori", "Nash", "Orr", "Pike", "Quill", "Rowe",
                                "Shaw", "Tate", "Umber", "Vale", "Webb", "Xu", "Yoon", "Zell", "Abbot", "Brun", "Cole", "Dunn"};
    std::vector<Pupil> students;
    for (int s = 0; s < studentCount; ++s)
        students.push_back({QString::number(310100 + s * 7), QString::fromUtf8(first[s]), QString::fromUtf8(last[s])});
    // A name a spreadsheet would take for a formula: kept as text.
    students[5].last = QStringLiteral("=SUM(A1:A9)");
    return students;
}

QByteArray rosterCsv(const std::vector<Pupil>& students)
{
    QByteArray csv("\xEF\xBB\xBFID,First,Last\r\n");
    for (const Pupil& s : students)
        csv += (s.id + QLatin1Char(',') + s.first + QLatin1Char(',') + s.last + QStringLiteral("\r\n")).toUtf8();
    return csv;
}

QString keyText()
{
    SplitMix64 random(40);
    QString key;
    for (int q = 0; q < questionCount; ++q)
        key += QChar(u'A' + static_cast<char16_t>(random.nextBelow(4)));
    return key;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What the simulator drew for one student.
struct Drawn {
    SimulatedSheet sheet;
    int student = 0;
};

// Special sheets of the scan.
constexpr int faintRowStudent = 3, doubleRowStudent = 8, blankRowStudent = 13, wrongIDStudent = 17,
              upsideDownStudent = 20;

// The class's scan as a copier makes it: every student's sheet, some rows unclear on
// purpose, one sheet upside down, one student who bubbled a wrong ID, then a page of
// another test and a blank page.
QByteArray classScan(const Exam& exam, const std::vector<Pupil>& students, std::vector<Drawn>& drawn)
{
    SplitMix64 random(77);
    std::vector<GrayImage> pages;
    for (int s = 0; s < studentCount; ++s) {
        Drawn d;
        d.student = s;
        d.sheet.version = s % 2;
        d.sheet.studentID = s == wrongIDStudent ? QStringLiteral("999999") : students[static_cast<std::size_t>(s)].id;
        d.sheet.name = students[static_cast<std::size_t>(s)].first + QLatin1Char(' ')
            + (s == 5 ? QStringLiteral("Fisk") : students[static_cast<std::size_t>(s)].last);
        for (int p = 0; p < exam.questionCount; ++p)
            d.sheet.answers.push_back(static_cast<int>(random.nextBelow(4)));
        if (s == faintRowStudent)
            d.sheet.styles[6] = PencilMark::light;
        if (s == doubleRowStudent)
            d.sheet.extras.push_back({11, (*d.sheet.answers[11] + 1) % 4, PencilMark::solid});
        if (s == blankRowStudent)
            d.sheet.answers[25] = std::nullopt;
        ScanDistortion distortion = ScanDistortion::random(500 + static_cast<std::uint64_t>(s));
        if (s == upsideDownStudent)
            distortion.rotation += 180;
        for (int page = 1; page <= exam.pageCount(); ++page)
            pages.push_back(ScanSimulator::renderPage(exam, d.sheet, page, distortion, 200));
        drawn.push_back(std::move(d));
    }
    const Exam other = Exam::make(QUuid::createUuid(), QStringLiteral("Another Test"), Date::now(), 20, 4, 6,
                                  Paper::letter, 5);
    SimulatedSheet stranger;
    stranger.studentID = students[0].id;
    stranger.answers.assign(20, 1);
    pages.push_back(ScanSimulator::renderPage(other, stranger, 1, ScanDistortion::random(900), 200));
    pages.push_back(GrayImage(1700, 2200, 246));
    return ScanSimulator::scanPDF(pages, 200).value_or(QByteArray());
}

} // namespace

TEST(TeacherRoad, FromAnEmptyLibraryToAReviewedClass)
{
    TestSupport::TemporaryFolder home;
    const QString root = QString::fromStdString(home.path().string());
    useHomeFolders(root);
    const QString files = root + QStringLiteral("/Documents");
    QDir().mkpath(files);

    ModelTest::Library library;
    auto ui = std::make_shared<PdfPrinterUi>();
    library.ui = ui;
    auto model = library.model(40ms);
    auto window = std::make_unique<MainWindow>(*model);
    ASSERT_TRUE(showActive(*window));
    picture(window.get(), QStringLiteral("01-empty-library"));

    // 1. The empty library: Return makes a test.
    ASSERT_EQ(window->currentDetail(), window->emptyLibraryView());
    key(Qt::Key_Return);
    ASSERT_EQ(model->tests().size(), 1u);
    ASSERT_NE(model->selectedDocument(), nullptr);
    EXPECT_EQ(model->selectedDocument()->exam.title, QStringLiteral("Untitled Test"));
    EXPECT_EQ(model->tab(), Tab::builder);
    const auto exam = [&]() -> const Exam& { return model->selectedDocument()->exam; };

    QWidget* builder = window->stepView(Tab::builder);
    // Through the view: the box declares no meta-object of its own, so findChild would
    // take the first widget of any kind for it.
    auto* builderView = qobject_cast<BuilderView*>(builder);
    ASSERT_NE(builderView, nullptr);
    SheetSettingsBox* settings = builderView->sheetSettings();
    ASSERT_NE(settings, nullptr);
    auto* questions = builder->findChild<QLineEdit*>(QStringLiteral("questionCount"));
    ASSERT_NE(questions, nullptr);
    questions->setFocus();
    QTest::keyClick(questions, Qt::Key_A, Qt::ControlModifier);
    type(questions, QString::number(questionCount));
    key(Qt::Key_Return);
    EXPECT_EQ(exam().questionCount, questionCount);

    auto* choices = builder->findChild<SegmentedControl*>(QStringLiteral("choiceCount"));
    ASSERT_NE(choices, nullptr);
    click(choices->segment(4 - Exam::minChoices));
    EXPECT_EQ(exam().choiceCount, 4);

    for (int guard = 0; guard < 12 && exam().idDigits != 6; ++guard)
        click(exam().idDigits < 6 ? settings->idDigitSteps()->moreButton() : settings->idDigitSteps()->lessButton());
    EXPECT_EQ(exam().idDigits, 6);

    auto* versions = builder->findChild<QComboBox*>(QStringLiteral("versionCount"));
    ASSERT_NE(versions, nullptr);
    versions->setFocus();
    key(Qt::Key_Down);
    EXPECT_EQ(exam().versionCount(), 2);
    auto* shuffle = builder->findChild<QCheckBox*>(QStringLiteral("shuffleChoices"));
    ASSERT_NE(shuffle, nullptr);
    click(shuffle);
    EXPECT_TRUE(exam().shuffleChoices);

    auto* keyField = builder->findChild<QLineEdit*>(QStringLiteral("keyText"));
    ASSERT_NE(keyField, nullptr);
    keyField->setFocus();
    type(keyField, keyText());
    key(Qt::Key_Return);
    for (int q = 0; q < questionCount; ++q)
        EXPECT_EQ(exam().key[static_cast<std::size_t>(q)].correct,
                  std::set<int>{keyText()[q].unicode() - u'A'})
            << q;

    const std::vector<Pupil> students = classList();
    const QString csvPath = files + QStringLiteral("/Period 3.csv");
    write(csvPath, rosterCsv(students));
    click(builder->findChild<QPushButton*>(QStringLiteral("importRoster")));
    answerFileDialog(window->panels().rosterImporter(), csvPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isImportingRoster(); }, 20000));  // read off the window's thread
    const Roster& roster = model->selectedDocument()->roster;
    ASSERT_EQ(roster.students.size(), static_cast<std::size_t>(studentCount));
    const auto formula = std::find_if(roster.students.begin(), roster.students.end(),
                                      [&](const auto& s) { return s.id == students[5].id; });
    ASSERT_NE(formula, roster.students.end());
    EXPECT_EQ(formula->displayName(), QStringLiteral("Fay =SUM(A1:A9)"));
    EXPECT_EQ(roster.students.front().id, students.front().id);  // the BOM is not part of the first column
    picture(window.get(), QStringLiteral("02-test-step"));

    // 2. The Print step: the roster's sheets and the answer-key sheet as PDFs, then the
    // sheets to the printer.
    auto* print = openStep<SheetsView>(*window, *model, Tab::sheets);
    ASSERT_NE(print, nullptr);
    if (!print->rosterToggle()->isChecked())
        click(print->rosterToggle());
    picture(window.get(), QStringLiteral("03-print-step"));
    const int pagesPerSheet = exam().pageCount();

    const QString sheetsPdf = files + QStringLiteral("/sheets.pdf");
    ui->saveLocation = sheetsPdf;
    click(print->saveSheetsButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(sheetsPdf) && !model->isBusy(); }, 60000));
    EXPECT_EQ(TestSupport::PdfFile(TestSupport::readFile(sheetsPdf.toStdString())).pageCount(),
              studentCount * pagesPerSheet);
    const QStringList sheetTexts = PrintTest::pageTexts(TestSupport::readFile(sheetsPdf.toStdString()));
    // Each student's sheet comes with the name printed on it.
    for (const Pupil& s : students)
        EXPECT_EQ(std::count_if(sheetTexts.begin(), sheetTexts.end(),
                                [&](const QString& text) { return text.contains(s.first + QLatin1Char(' ') + s.last); }),
                  1)
            << s.last.toStdString();

    const QString keySheetPdf = files + QStringLiteral("/key sheet.pdf");
    ui->saveLocation = keySheetPdf;
    click(print->saveKeySheetButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(keySheetPdf) && !model->isBusy(); }, 60000));
    EXPECT_EQ(TestSupport::PdfFile(TestSupport::readFile(keySheetPdf.toStdString())).pageCount(), pagesPerSheet);

    ui->printed.clear();
    click(print->printButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->printed.empty(); }, 60000));
    EXPECT_EQ(TestSupport::PdfFile(ui->printed.front()).pageCount(), studentCount * pagesPerSheet);
    EXPECT_FALSE(model->message().has_value()) << model->message()->title.toStdString();

    // 3. The class's scan, graded.
    std::vector<Drawn> drawn;
    const QString scanPath = files + QStringLiteral("/Period 3 scan.pdf");
    write(scanPath, classScan(exam(), students, drawn));
    // Dropped on the Grade step as a file, as a file manager drags it.
    auto* grade = openStep<GradingView>(*window, *model, Tab::grading);
    ASSERT_NE(grade, nullptr);
    EXPECT_EQ(grade->currentContent(), static_cast<QWidget*>(grade->dropZone()));
    picture(window.get(), QStringLiteral("04-grade-step-empty"));
    ASSERT_TRUE(dropFiles(grade->dropZone(), {scanPath}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, 120000));
    settle();
    ASSERT_TRUE(model->message().has_value());
    // Four open marks: the faint, doubled and blank rows and the ID not on the roster.
    EXPECT_EQ(model->message()->title, QStringLiteral("Graded 24 sheets"));
    EXPECT_EQ(model->message()->detail, QStringLiteral("4 marks need a look in Review before scores go out.\n"
                                                       "2 pages couldn\u2019t be graded; they\u2019re listed in Review."));
    picture(window.get(), QStringLiteral("05-graded"));
    // The message is an alert over the window; Return dismisses it.
    ASSERT_NE(window->panels().alert(), nullptr);
    ASSERT_TRUE(window->panels().alert()->isVisible());
    window->panels().alert()->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/road-pictures/05-graded-message.png"));
    key(Qt::Key_Return);
    EXPECT_FALSE(model->message().has_value());
    // The window manager hands activation back to the window once the alert is gone.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const ExamDocument& graded = *model->selectedDocument();
    EXPECT_EQ(graded.sheets.size(), static_cast<std::size_t>(studentCount));
    EXPECT_EQ(grade->currentContent(), static_cast<QWidget*>(grade->splitView()));
    EXPECT_EQ(grade->sheetTable()->tableModel()->rowCount(), studentCount);
    EXPECT_EQ(graded.issues.size(), 2u);  // the other test's page and the blank page

    // 4. Review, from the keyboard only: every open item settled as the student drew it,
    // the unusable pages left out, the unknown ID settled by searching the roster.
    auto* review = openStep<ReviewView>(*window, *model, Tab::review);
    ASSERT_NE(review, nullptr);
    ASSERT_TRUE(review->showsList());
    picture(window.get(), QStringLiteral("06-review"));
    const auto drawnFor = [&](const ScannedSheet& sheet) -> const Drawn& {
        return drawn[static_cast<std::size_t>((sheet.sourcePages.front() - 1) / exam().pageCount())];
    };
    Settled settled;
    settleFromKeyboard(
        review, *model,
        [&](const ScannedSheet& sheet, int position) { return drawnFor(sheet).sheet.answers[static_cast<std::size_t>(position)]; },
        [&](const ScannedSheet& sheet) {
            EXPECT_EQ(drawnFor(sheet).student, wrongIDStudent);
            return students[static_cast<std::size_t>(drawnFor(sheet).student)].last;
        },
        settled);
    picture(window.get(), QStringLiteral("07-all-settled"));
    EXPECT_EQ(review->list()->header()->text(), QStringLiteral("All settled"));
    EXPECT_EQ(model->selectedDocument()->openItemCount(), 0);
    EXPECT_EQ(settled.leftOut, 2);
    EXPECT_EQ(settled.answers, 3);
    EXPECT_EQ(settled.ids, 1);
    // Every sheet counts for the student who filled it in, with the answers drawn.
    for (const ScannedSheet& sheet : model->selectedDocument()->sheets) {
        const Drawn& d = drawnFor(sheet);
        EXPECT_EQ(sheet.effectiveStudentID(), students[static_cast<std::size_t>(d.student)].id) << d.student;
        EXPECT_TRUE(sheet.effectiveMarks() == d.sheet.answers) << d.student;
    }

    // 5. Results, through the step's own buttons: what the screen shows agrees with the
    // item-analysis report exported from the same state, and the gradebook agrees with
    // what each student drew, scored against the key.
    auto* results = openStep<ReportView>(*window, *model, Tab::report);
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(results->showsResults());
    picture(window.get(), QStringLiteral("08-results"));

    const QString analysisPdf = files + QStringLiteral("/item analysis.pdf");
    ui->saveLocation = analysisPdf;
    click(results->itemAnalysisButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(analysisPdf) && !model->isBusy(); }, 60000));
    EXPECT_FALSE(model->message().has_value()) << model->message()->title.toStdString();
    const TestSupport::PdfFile analysis(TestSupport::readFile(analysisPdf.toStdString()));
    ASSERT_GT(analysis.pageCount(), 0);
    QString analysisText;
    for (int page = 1; page <= analysis.pageCount(); ++page)
        analysisText += analysis.text(page, true);
    expectAgreesWithItemAnalysis(*results, analysisText, static_cast<std::size_t>(questionCount));

    const QString gradebookCsv = files + QStringLiteral("/gradebook.csv");
    ui->saveLocation = gradebookCsv;
    click(results->gradebookButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(gradebookCsv) && !model->isBusy(); }, 60000));
    EXPECT_FALSE(model->message().has_value()) << model->message()->title.toStdString();
    const std::optional<QString> csvText = CSV::decodeText(TestSupport::readFile(gradebookCsv.toStdString()));
    ASSERT_TRUE(csvText.has_value());
    const std::vector<std::vector<QString>> table = CSV::parse(*csvText);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(studentCount) + 1);  // the left-out pages have no row
    const std::vector<QString>& head = table.front();
    const auto column = [&](const QString& title) {
        return static_cast<std::size_t>(std::find(head.begin(), head.end(), title) - head.begin());
    };
    const std::size_t idColumn = column(QStringLiteral("Student ID")), scoreColumn = column(QStringLiteral("Score")),
                      possibleColumn = column(QStringLiteral("Possible")), percentColumn = column(QStringLiteral("Percent"));
    ASSERT_LT(std::max({idColumn, scoreColumn, possibleColumn, percentColumn}), head.size());
    std::map<QString, const std::vector<QString>*> byID;
    for (std::size_t r = 1; r < table.size(); ++r)
        byID[table[r][idColumn]] = &table[r];
    for (const Drawn& d : drawn) {
        const ExamVersion& version = exam().versions[static_cast<std::size_t>(d.sheet.version)];
        int right = 0;
        for (int position = 0; position < questionCount; ++position) {
            const std::optional<int> mark = d.sheet.answers[static_cast<std::size_t>(position)];
            const std::optional<int> question = version.question(position);
            if (mark && question && version.masterChoice(*mark, position) == keyText()[*question].unicode() - u'A')
                ++right;
        }
        const QString id = students[static_cast<std::size_t>(d.student)].id;
        ASSERT_EQ(byID.count(id), 1u) << d.student;
        const std::vector<QString>& row = *byID[id];
        EXPECT_EQ(row[scoreColumn], QString::number(right)) << d.student;
        EXPECT_EQ(row[possibleColumn], QString::number(questionCount)) << d.student;
        EXPECT_NEAR(QString(row[percentColumn]).remove(QLatin1Char('%')).toDouble(), 100.0 * right / questionCount, 0.01) << d.student;
    }

    // 6. Ctrl+Q quits; a new start over the same library shows everything as it was.
    const ExamDocument before = *model->selectedDocument();
    bool quitByKey = false;
    QTimer::singleShot(0, window.get(), [&] { QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
    quitByKey = QApplication::exec() == 0;
    EXPECT_TRUE(quitByKey);
    window.reset();
    model.reset();
    auto reopened = library.model(40ms);
    ASSERT_NE(reopened->selectedDocument(), nullptr);
    EXPECT_EQ(reopened->selectedID(), before.id());
    EXPECT_TRUE(*reopened->selectedDocument() == before);
    EXPECT_EQ(reopened->selectedDocument()->roster.students.size(), static_cast<std::size_t>(studentCount));
    EXPECT_EQ(reopened->selectedDocument()->openItemCount(), 0);
}

// The sample class as a new user meets it: Help > Try the Sample Class from the menu
// bar, graded, reviewed from the keyboard until nothing is left open, then its results.
TEST(TeacherRoad, TheSampleClassFromTheHelpMenu)
{
    TestSupport::TemporaryFolder home;
    const QString root = QString::fromStdString(home.path().string());
    useHomeFolders(root);
    ModelTest::Library library;
    auto model = library.model(40ms);
    auto window = std::make_unique<MainWindow>(*model);
    ASSERT_TRUE(showActive(*window));

    QMenuBar* bar = window->menuBar();
    QAction* help = nullptr;
    for (QAction* action : bar->actions())
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Help"))
            help = action;
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(help).center());
    settle();
    QMenu* menu = help->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    QAction* sample = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Try the Sample Class"))
            sample = action;
    ASSERT_NE(sample, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(sample).center());
    settle();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !model->isBusy() && model->selectedDocument() && !model->selectedDocument()->sheets.empty(); },
        120000));
    settle();
    const ExamDocument& graded = *model->selectedDocument();
    EXPECT_EQ(graded.id(), SampleClass::sampleExamID());
    ASSERT_EQ(graded.sheets.size(), 26u);
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, QStringLiteral("Graded 26 sheets"));
    picture(window.get(), QStringLiteral("10-sample-graded"));
    ASSERT_NE(window->panels().alert(), nullptr);
    key(Qt::Key_Return);
    EXPECT_FALSE(model->message().has_value());
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    auto* review = openStep<ReviewView>(*window, *model, Tab::review);
    ASSERT_NE(review, nullptr);
    picture(window.get(), QStringLiteral("11-sample-review"));
    const std::vector<SimulatedSheet> truth = SampleClass::simulatedSheets(graded.exam, graded.roster);
    const std::vector<Student> students = graded.roster.sortedStudents();
    const auto index = [](const ScannedSheet& sheet) { return static_cast<std::size_t>(sheet.number - 1); };
    Settled settled;
    settleFromKeyboard(
        review, *model,
        [&](const ScannedSheet& sheet, int position) { return truth[index(sheet)].answers[static_cast<std::size_t>(position)]; },
        [&](const ScannedSheet& sheet) { return students[index(sheet)].id; }, settled);
    picture(window.get(), QStringLiteral("12-sample-settled"));
    EXPECT_EQ(review->list()->header()->text(), QStringLiteral("All settled"));
    EXPECT_EQ(model->selectedDocument()->openItemCount(), 0);
    EXPECT_EQ(settled.leftOut, 1);  // the blank page
    EXPECT_GE(settled.answers, 3);
    EXPECT_GE(settled.ids, 1);
    for (const ScannedSheet& sheet : model->selectedDocument()->sheets) {
        EXPECT_EQ(normalizedStudentID(sheet.effectiveStudentID().value_or(QString())),
                  normalizedStudentID(students[index(sheet)].id))
            << sheet.number;
        EXPECT_TRUE(sheet.effectiveMarks() == truth[index(sheet)].answers) << sheet.number;
    }

    // Results through the step switcher: the cards, the bars and every student's score
    // agree with the reviewed sheets, scored here one by one.
    auto* results = openStep<ReportView>(*window, *model, Tab::report);
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(results->showsResults());
    picture(window.get(), QStringLiteral("13-sample-results"));
    EXPECT_EQ(results->bannerLabel()->text(), QStringLiteral("Every mark is settled. Scores are final."));
    EXPECT_TRUE(results->gradebookButton()->isEnabled());
    const ExamDocument& reviewed = *model->selectedDocument();
    const std::vector<ScannedSheet> counted = reviewed.gradedSheets();
    ASSERT_EQ(counted.size(), 26u);
    const auto shown = [](double percent) { return QString::asprintf("%.0f%%", percent); };
    std::vector<double> percents;
    std::vector<int> bins(10, 0);
    std::map<QString, QString> percentByName;
    for (const ScannedSheet& sheet : counted) {
        const double percent = Scoring::score(sheet, reviewed.exam).percent();
        percents.push_back(percent);
        ++bins[static_cast<std::size_t>(std::clamp(static_cast<int>(percent / 10), 0, 9))];
        const std::optional<Student> student = reviewed.roster.student(sheet.effectiveStudentID().value_or(QString()));
        ASSERT_TRUE(student.has_value()) << sheet.number;
        percentByName[student->sortName()] = shown(percent);
    }
    double sum = 0;
    for (const double percent : percents)
        sum += percent;
    EXPECT_EQ(results->cards()->value(0), QStringLiteral("26"));
    EXPECT_EQ(results->cards()->value(1), shown(sum / static_cast<double>(percents.size())));
    EXPECT_EQ(results->cards()->value(3), shown(*std::max_element(percents.begin(), percents.end())));
    EXPECT_EQ(results->cards()->value(4), shown(*std::min_element(percents.begin(), percents.end())));
    std::vector<int> shownBins;
    for (const ReportRules::HistogramBar& bar : results->histogram()->chart()->bars())
        shownBins.push_back(bar.count);
    EXPECT_EQ(shownBins, bins);
    const std::vector<ReportRules::ScoreRow>& rows = results->scores()->model()->rows();
    ASSERT_EQ(rows.size(), counted.size());
    for (const ReportRules::ScoreRow& row : rows) {
        ASSERT_EQ(percentByName.count(row.name), 1u) << row.name.toStdString();
        EXPECT_EQ(row.percent, percentByName[row.name]) << row.name.toStdString();
        EXPECT_FALSE(row.provisional) << row.name.toStdString();
    }
}
