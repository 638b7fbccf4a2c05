// A library read by summary at start-up and one test at a time after: what the model
// shows, changes and saves must be what reading everything at once gave.
#include "JobFixtures.h"

#include "Library/Assembly.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <random>

using namespace JobFixtures;
using ModelTest::Library;
using ModelTest::spin;

namespace {

// A graded class as the library keeps it: sheets with their ID and name crops, flagged
// rows with theirs, one sheet left out, one unreadable page.
ExamDocument gradedTest(const Library& library, const QString& title, Date modified, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const auto crop = [&](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        return bytes;
    };
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), title, modified, 10, 4, 4, Paper::letter, seed);
    for (int q = 0; q < 10; ++q)
        document.exam.setAnswer(q, q % 4);
    document.roster.students = {{"1001", "Ada", "Grey"}, {"1002", "Ben", "Hale"}};
    std::vector<PageOutcome> pages;
    for (int s = 0; s < 3; ++s)
        pages.push_back(Fixtures::page(document.exam, 0, 1, s + 1, {{2, Fixtures::row({0.6, 0.7, 0, 0})}},
                                       s == 0 ? "1001" : "1002"));
    pages.push_back(Fixtures::problemPage(4, PageProblem::noMarks()));
    AssemblyResult graded = Assembly::assemble(pages, document.exam, document.roster, {});
    for (ScannedSheet& sheet : graded.sheets) {
        sheet.idCrop = crop(2000);
        sheet.nameCrop = crop(1500);
        for (ReviewFlag& flag : sheet.flags)
            if (flag.position)
                flag.crop = crop(600);
    }
    graded.sheets[2].excluded = true;
    document.sheets = graded.sheets;
    document.issues = graded.issues;
    document.modified = modified;
    EXPECT_TRUE(library.library().save(document).ok());
    return document;
}

QByteArray fileBytes(const Library& library, const QUuid& id)
{
    QFile file(library.testFile(id));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Three graded tests, newest first.
struct ThreeTests {
    Library library;
    ExamDocument newest = gradedTest(library, QStringLiteral("Newest"), Date{720000300}, 1);
    ExamDocument middle = gradedTest(library, QStringLiteral("Middle"), Date{720000200}, 2);
    ExamDocument oldest = gradedTest(library, QStringLiteral("Oldest"), Date{720000100}, 3);
};

// Start-up reads the selected test whole and the others by summary; the sidebar's rows
// are the same as reading every test whole would give, and a test chosen later reads
// whole, equal to its file.
TEST(LazyLibrary, StartUpReadsOneTestWholeAndTheOthersWhenChosen)
{
    ThreeTests t;
    auto model = t.library.model();
    const std::vector<TestSummary> expected = {TestSummary::of(t.newest), TestSummary::of(t.middle),
                                               TestSummary::of(t.oldest)};
    EXPECT_EQ(model->tests(), expected);
    EXPECT_EQ(model->selectedID(), t.newest.id());
    EXPECT_EQ(t.library.store->loads(), 1) << "only the selected test";
    ASSERT_NE(model->selectedDocument(), nullptr);
    EXPECT_EQ(*model->selectedDocument(), t.newest);

    model->setSelectedID(t.oldest.id());
    EXPECT_EQ(t.library.store->loads(), 2);
    ASSERT_NE(model->selectedDocument(), nullptr);
    EXPECT_EQ(*model->selectedDocument(), t.oldest);
    // Read once, kept.
    model->setSelectedID(t.newest.id());
    model->setSelectedID(t.oldest.id());
    EXPECT_EQ(t.library.store->loads(), 2);
    EXPECT_EQ(model->tests(), expected);
}

// Selecting a test read lazily, grading into it and saving writes the file the eager
// library wrote: every stored sheet as it was (crops included), the new ones after them.
TEST(LazyLibrary, GradingIntoATestReadLazilyWritesWhatReadingItWholeWould)
{
    ThreeTests t;
    // Today's way: the whole test as read from its file before the model starts.
    const std::optional<ExamDocument> before = t.library.stored(t.middle.id());
    ASSERT_EQ(before, t.middle);
    Reader reader(t.middle.exam);
    AppModel::Options options = t.library.options();
    options.pageReader = reader.factory();
    auto model = std::make_unique<AppModel>(options);

    model->setSelectedID(t.middle.id());
    model->grade({AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("photos"))});
    ASSERT_TRUE(waitForJob(*model));
    const ExamDocument* graded = model->document(t.middle.id());
    ASSERT_NE(graded, nullptr);
    ASSERT_EQ(graded->sheets.size(), t.middle.sheets.size() + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.library.store->writes() == 1; }, 5000));
    AppModelTestAccess::files(*model).waitUntilIdle();

    // ... with the same change.
    ExamDocument expected = *before;
    expected.sheets.insert(expected.sheets.end(), graded->sheets.begin() + static_cast<std::ptrdiff_t>(t.middle.sheets.size()),
                           graded->sheets.end());
    expected.issues.insert(expected.issues.end(), graded->issues.begin() + static_cast<std::ptrdiff_t>(t.middle.issues.size()),
                           graded->issues.end());
    expected.modified = graded->modified;
    EXPECT_EQ(*graded, expected);
    EXPECT_EQ(fileBytes(t.library, t.middle.id()), Json::encodeValue(expected).value());
    EXPECT_EQ(model->tests()[1], TestSummary::of(expected)) << "the row follows the change";
}

// Only reading tests (choosing them, going through their steps) writes nothing, at quit
// included: no file is rewritten because it was read.
TEST(LazyLibrary, ATestOnlyReadIsNeverWritten)
{
    ThreeTests t;
    std::map<QUuid, std::pair<QByteArray, QDateTime>> before;
    for (const ExamDocument* document : {&t.newest, &t.middle, &t.oldest})
        before[document->id()] = {fileBytes(t.library, document->id()),
                                  QFileInfo(t.library.testFile(document->id())).lastModified()};
    {
        auto model = t.library.model();
        for (const ExamDocument* document : {&t.oldest, &t.middle, &t.newest}) {
            model->setSelectedID(document->id());
            for (const AppModel::Tab tab : AppModel::allTabs())
                model->setTab(tab);
        }
        spin(100ms);
        AppModelTestAccess::prepareToQuit(*model);
    }
    EXPECT_EQ(t.library.store->writes(), 0);
    for (const auto& [id, file] : before) {
        EXPECT_EQ(fileBytes(t.library, id), file.first);
        EXPECT_EQ(QFileInfo(t.library.testFile(id)).lastModified(), file.second);
    }
}

// A listed test whose file no longer reads whole when chosen (damaged since, or a crop
// that isn't Base64) leaves the list with a message; the file stays as it is.
TEST(LazyLibrary, ATestWhoseFileNoLongerReadsLeavesTheListWithAMessage)
{
    ThreeTests t;
    auto model = t.library.model();
    QByteArray damaged = fileBytes(t.library, t.middle.id());
    damaged[damaged.indexOf("\"idCrop\":\"") + 12] = '*';
    QFile file(t.library.testFile(t.middle.id()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    model->setSelectedID(t.middle.id());
    EXPECT_EQ(model->selectedID(), t.newest.id()) << "the first test instead";
    EXPECT_EQ(model->tests(), (std::vector<TestSummary>{TestSummary::of(t.newest), TestSummary::of(t.oldest)}));
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "\u201CMiddle\u201D couldn\u2019t be opened");
    spin(100ms);
    EXPECT_EQ(fileBytes(t.library, t.middle.id()), damaged);

    // Anything that reads a test whole drops it the same way: here the only other one.
    model->setMessage(std::nullopt);
    QFile::remove(t.library.testFile(t.oldest.id()));
    EXPECT_EQ(model->document(t.oldest.id()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->tests().size() == 1; }, 2000));
    EXPECT_TRUE(model->message().has_value());
}

} // namespace
