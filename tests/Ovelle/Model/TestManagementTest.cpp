/*
 * Drives an AppModel through creating, copying, deleting and versioning tests, and checks both
 * what the model holds in memory and what reaches the library folder. Tests put into the library
 * before the model is built are the ones it lists at launch, so each case fills the library first
 * and calls library.model() afterwards. Saves and deletions land some time after the call that
 * asks for them, so checks on stored files poll with qWaitFor or wait until the file queue is
 * idle, while checks on the model can follow the call at once.
 */
#include "ModelTestSupport.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/stat.h>

using ModelTest::Library;
using ModelTest::spin;
using namespace std::chrono_literals;

namespace {

// The argument sets only the second question's number of choices. With the default 4 both
// questions agree and the quiz can become a test; with 3 the counts are 4 and 3, which the model
// refuses.
StarterQuiz quiz(int choicesOfSecondQuestion = 4)
{
    StarterQuiz q;
    q.id = QStringLiteral("cells");
    q.title = QStringLiteral("Cells");
    q.grade = 7;
    q.subject = StarterQuiz::Subject::science;
    q.topic = QStringLiteral("Cells");
    const std::vector<QString> four = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                       QStringLiteral("d")};
    q.questions.push_back(StarterQuestion{QStringLiteral("One?"), four, QStringLiteral("B"), {}});
    std::vector<QString> second = four;
    // Shrinking cuts from the end, so choice "a" and with it the answer "A" survive a resize to 3.
    // The uneven count is then the only thing wrong with the quiz.
    second.resize(static_cast<std::size_t>(choicesOfSecondQuestion));
    q.questions.push_back(StarterQuestion{QStringLiteral("Two?"), second, QStringLiteral("A"), {}});
    return q;
}

// The spelling has to match the library's own folder name exactly, upper case and without braces.
// The deletion test checks that this folder is absent, and a wrong path would make that check pass
// whatever the model did.
QString imagesFolder(const Library& library, const QUuid& id)
{
    return library.path() + QStringLiteral("/Images/") + id.toString(QUuid::WithoutBraces).toUpper();
}

// ---- New tests ----------------------------------------------------------------------

TEST(TestManagement, ANewTestGoesOnTopSelectedInTheTestStepAndIsSaved)
{
    // Both starting tabs differ from the builder tab, so finding the builder selected afterwards
    // shows that newTest switched to it.
    for (const AppModel::Tab from : {AppModel::Tab::sheets, AppModel::Tab::review}) {
        Library library;
        const ExamDocument older = library.add(QStringLiteral("Older"));
        auto model = library.model();
        model->setTab(from);
        // A nonzero version is needed here: the 0 expected below then proves a reset and not just
        // an untouched default.
        model->setPrintVersion(1);

        model->newTest();
        ASSERT_EQ(model->tests().size(), 2u);
        const ExamDocument& made = *model->document(model->tests().front().id);
        EXPECT_EQ(made.exam.title, "Untitled Test");
        EXPECT_EQ(made.exam.questionCount, 20);
        EXPECT_EQ(made.exam.choiceCount, 4);
        EXPECT_EQ(made.exam.idDigits, 6);
        EXPECT_EQ(made.exam.paper, Paper::letter);
        EXPECT_TRUE(made.roster.students.empty());
        EXPECT_EQ(model->tests()[1].id, older.id());
        EXPECT_EQ(model->selectedID(), made.id());
        EXPECT_EQ(model->tab(), AppModel::Tab::builder);
        EXPECT_EQ(model->printVersion(), 0);  // the selection hook ran

        // The ID and date are copied before the wait, which runs the event loop, so the stored
        // file is compared with the test as it was made.
        const QUuid id = made.id();
        const Date modified = made.modified;
        EXPECT_TRUE(QTest::qWaitFor([&] { return library.stored(id).has_value(); }, 2000));
        // Saved as made: inserting is not an update, so `modified` was not stamped again.
        EXPECT_EQ(library.stored(id)->modified, modified);
    }
    // Two new tests draw different seeds.
    Library library;
    auto model = library.model();
    model->newTest();
    model->newTest();
    EXPECT_NE(model->document(model->tests()[0].id)->exam.seed, model->document(model->tests()[1].id)->exam.seed);
}

TEST(TestManagement, AStarterQuizOpensInPrintAndABadOneKeepsTheBrowser)
{
    Library library;
    const ExamDocument older = library.add(QStringLiteral("Older"));
    auto model = library.model();
    model->setShowStarterLibrary(true);

    model->newTest(quiz(3));  // the second question has another choice count
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "This quiz couldn\u2019t be made into a test");
    EXPECT_EQ(model->message()->detail, "Please choose another one.");
    EXPECT_TRUE(model->showStarterLibrary());
    EXPECT_EQ(model->tests().size(), 1u);
    EXPECT_EQ(model->selectedID(), older.id());
    EXPECT_EQ(model->tab(), AppModel::Tab::builder);

    // Clears the refusal's message, so that finding none after the next call says something about
    // the good quiz.
    model->setMessage(std::nullopt);
    model->newTest(quiz());
    EXPECT_FALSE(model->message().has_value());
    ASSERT_EQ(model->tests().size(), 2u);
    const ExamDocument& made = *model->document(model->tests().front().id);
    EXPECT_EQ(made.exam.title, quiz().examTitle());
    EXPECT_EQ(made.exam.questionCount, 2);
    EXPECT_EQ(made.exam.idDigits, 6);
    // Key entries are zero-based choice indexes: the quiz's answer "B" becomes 1.
    EXPECT_EQ(made.exam.key[0].correct, std::set<int>{1});
    EXPECT_EQ(model->selectedID(), made.id());
    EXPECT_EQ(model->tab(), AppModel::Tab::sheets);
    EXPECT_FALSE(model->showStarterLibrary());
    const QUuid id = made.id();
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.stored(id).has_value(); }, 2000));
}

TEST(TestManagement, ACopyKeepsTheTestAndRosterButNoScans)
{
    Library library;
    ExamDocument original;
    original.exam = Fixtures::exam(12, 5, 6, 3);
    original.exam.title = QStringLiteral("Unit 4");
    original.exam.created = Date{100};
    // Shuffling, a pasted key and a dropped question move the exam away from a plain one, so a
    // copy that lost any of them would fail the comparison below.
    original.exam.setShuffleChoices(true);
    original.exam.pasteKey(QStringLiteral("ABCDE"), 0);
    original.exam.key[7].dropped = true;
    original.roster.students = {Student{QStringLiteral("17"), QStringLiteral("Ada"), QStringLiteral("Grey")}};
    original.roster.sourceName = QStringLiteral("period 2.csv");
    original.sheets = {Fixtures::sheet(1, QStringLiteral("17"))};
    original.issues = {ScanIssue{QUuid::createUuid(), QStringLiteral("scan.pdf"), 2, PageProblem::noCode(), {}, {}, false}};
    original.modified = Date{200};
    ASSERT_TRUE(library.library().save(original).ok());
    auto model = library.model();
    model->setTab(AppModel::Tab::report);

    const Date before = Date::now();
    model->duplicateTest(original.id());
    // The first copy now heads the list, so this copies the copy. The suffix is added again,
    // giving "Unit 4 (Copy) (Copy)" above "Unit 4 (Copy)".
    model->duplicateTest(model->tests().front().id);
    ASSERT_EQ(model->tests().size(), 3u);
    const ExamDocument& copy = *model->document(model->tests().front().id);
    EXPECT_EQ(copy.exam.title, "Unit 4 (Copy) (Copy)");
    EXPECT_EQ(model->tests()[1].title, "Unit 4 (Copy)");
    EXPECT_EQ(model->selectedID(), copy.id());
    EXPECT_EQ(model->tab(), AppModel::Tab::builder);

    EXPECT_NE(copy.id(), original.id());
    EXPECT_GE(copy.exam.created, before);
    // Starts from the original and takes over just the three fields that may differ. Comparing
    // whole exams then catches a change in any other field the comparison covers.
    Exam expected = original.exam;
    expected.id = copy.exam.id;
    expected.title = copy.exam.title;
    expected.created = copy.exam.created;
    EXPECT_EQ(copy.exam, expected);  // key, drops, seed, versions and their orders
    EXPECT_EQ(copy.roster, original.roster);
    EXPECT_TRUE(copy.sheets.empty());
    EXPECT_TRUE(copy.issues.empty());

    // An unknown test: nothing.
    model->duplicateTest(QUuid::createUuid());
    EXPECT_EQ(model->tests().size(), 3u);
}

// ---- Deleting -----------------------------------------------------------------------

TEST(TestManagement, DeletingMovesTheSelectionOnlyWhenTheSelectedTestGoes)
{
    struct Case {
        const char* what;
        int tests;
        int selected;  // index in the list at launch
        int deleted;
        std::optional<int> expected;  // index in the list at launch
    };
    const std::vector<Case> cases = {
        {"the selected one: the top test", 3, 0, 0, 1},
        {"the selected one lower down: the top test", 3, 2, 2, 0},
        {"the only one: no selection", 1, 0, 0, std::nullopt},
        {"another one: the selection stays", 3, 1, 2, 1},
    };
    for (const Case& c : cases) {
        Library library;
        std::vector<QUuid> ids;
        // Dates fall by one per test (T0 at 1000, T1 at 999), so the list at launch runs in the
        // order of `ids` and the indexes in the table fit both.
        for (int k = 0; k < c.tests; ++k)
            ids.push_back(library.add(QStringLiteral("T%1").arg(k), Date{1000.0 - k}).id());
        auto model = library.model();
        model->setSelectedID(ids[static_cast<std::size_t>(c.selected)]);
        model->deleteTest(ids[static_cast<std::size_t>(c.deleted)]);
        EXPECT_EQ(model->tests().size(), static_cast<std::size_t>(c.tests - 1)) << c.what;
        std::optional<QUuid> expected;
        if (c.expected)
            expected = ids[static_cast<std::size_t>(*c.expected)];
        EXPECT_EQ(model->selectedID(), expected) << c.what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !library.stored(ids[static_cast<std::size_t>(c.deleted)]); }, 2000))
            << c.what;
    }
}

// A deletion lands after every write queued before it: the test must not come back at the
// next launch, nor its picture folder reappear.
TEST(TestManagement, ADeletionWaitsForTheWritesQueuedBeforeIt)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    auto model = library.model(10ms);

    // Blocks the store in the middle of the first save, so the later writes and the deletion pile
    // up behind it. The wait below makes sure that save has begun and can no longer be dropped.
    library.store->hold();
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.title = QStringLiteral("Edited"); });
    ASSERT_TRUE(library.store->waitForHeldWrite());
    model->savePageImages({{QUuid::createUuid(), QByteArray("jpeg")}}, quiz.id());
    // This save is still waiting out its 10 ms delay when the deletion comes, unlike the first
    // one, which is already being written.
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.title = QStringLiteral("Again"); });
    model->deleteTest(quiz.id());
    spin(50ms);  // the dropped save's delay passes
    library.store->release();
    AppModelTestAccess::files(*model).waitUntilIdle();

    EXPECT_FALSE(QFileInfo::exists(library.testFile(quiz.id())));
    EXPECT_FALSE(QFileInfo::exists(imagesFolder(library, quiz.id())));
    // The model goes before the library is read again, so a write made while it shuts down would
    // show up too.
    model.reset();
    EXPECT_TRUE(library.library().loadAll().empty());
}

// ---- Versions -----------------------------------------------------------------------

TEST(TestManagement, TheVersionCountResetsAPrintVersionItNoLongerHas)
{
    // Print versions count from 0, and one is kept only while it is below the count asked for:
    // with a count of 2, version 1 stays and version 2 goes back to 0.
    struct Case {
        int printVersion;
        int count;
        int expectedVersions;
        int expectedPrintVersion;
    };
    const std::vector<Case> cases = {
        {3, 2, 2, 0},
        {1, 2, 2, 1},
        {2, 2, 2, 0},
        {3, 9, 4, 3},  // clamped to 4 versions; 3 is below the count asked for
        {1, 0, 1, 0},  // clamped to 1 version
    };
    for (const Case& c : cases) {
        Library library;
        library.add(QStringLiteral("Quiz"));
        auto model = library.model();
        // Four versions make every print version in the table, up to 3, a valid one before the
        // count changes.
        model->update(std::nullopt, [](ExamDocument& document) { document.exam.setVersionCount(4); });
        model->setPrintVersion(c.printVersion);
        model->setVersionCount(c.count);
        EXPECT_EQ(model->selected()->exam.versionCount(), c.expectedVersions) << c.count;
        EXPECT_EQ(model->printVersion(), c.expectedPrintVersion) << c.printVersion << " " << c.count;
    }
    // Without a test nothing is stored, but the print version still follows the count.
    Library empty;
    auto model = empty.model();
    model->setPrintVersion(3);
    model->setVersionCount(2);
    EXPECT_EQ(model->printVersion(), 0);
    EXPECT_TRUE(model->tests().empty());
}

// Comparing addresses shows that the second call hands back the same object and doesn't build
// another.
TEST(TestManagement, TheStarterLibraryIsReadOnceFromTheResource)
{
    Library library;
    auto model = library.model();
    const StarterLibrary& first = model->starterLibrary();
    EXPECT_FALSE(first.quizzes().empty());
    EXPECT_EQ(&model->starterLibrary(), &first);
}

} // namespace
