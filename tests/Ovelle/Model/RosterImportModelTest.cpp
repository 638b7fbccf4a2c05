#include "ModelTestSupport.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include "Exam/RosterImport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

using ModelTest::Library;

namespace {

const QString failureTitle = QStringLiteral("That roster couldn\u2019t be imported");

// A CSV file in its own folder, named as the teacher saved it.
struct CsvFile {
    TestSupport::TemporaryFolder folder;
    QString path;
    CsvFile(const QByteArray& text, const QString& name = QStringLiteral("Period 2.csv"))
        : path(QString::fromStdString((folder.path() / name.toStdString()).string()))
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

// A stored test with the given ID digits and one graded sheet reading `readID`.
ExamDocument testWithSheet(const Library& library, int idDigits, const QString& readID)
{
    ExamDocument document;
    document.exam = Fixtures::exam(2, 4, idDigits);
    document.sheets = {Fixtures::sheet(1, readID)};
    document.roster.students = {Student{QStringLiteral("999999"), QStringLiteral("Old"), QStringLiteral("Student")}};
    document.modified = Date{1000};
    EXPECT_TRUE(library.library().save(document).ok());
    return document;
}

bool hasIDFlag(const ExamDocument& document)
{
    for (const ReviewFlag& flag : document.sheets.front().flags)
        if (flag.kind == FlagKind::studentID)
            return true;
    return false;
}

TEST(RosterImportModel, TheRosterIsReplacedAndTheLinesReportWhatNeedsAttention)
{
    const QString idLine = QStringLiteral(
        "Some IDs have 8 digits but the sheet has 6 ID columns. Raise \u201CID digits\u201D before printing.");
    const QString noBubbles =
        QStringLiteral("This test has no ID bubbles, so each sheet's student is picked in Review.");
    const QString skippedLine = QStringLiteral("1 row without a numeric ID was skipped.");
    struct Case {
        const char* what;
        int idDigits;
        QByteArray csv;
        int students;
        std::optional<QString> detail;  // none: no message
    };
    const std::vector<Case> cases = {
        {"IDs that fit", 6, "ID,First,Last\n204501,Ada,Grey\n204502,Bo,Lind\n", 2, std::nullopt},
        {"exactly as long as the ID digits", 8, "ID,First,Last\n20450100,Ada,Grey\n", 1, std::nullopt},
        {"8-character IDs on 6 digits", 6, "ID,First,Last\n20450100,Ada,Grey\n204502,Bo,Lind\n", 2, idLine},
        {"no ID bubbles", 0, "ID,First,Last\n7,Ada,Grey\n", 1, noBubbles},
        {"a skipped row, one student kept", 6, "ID,First,Last\n204501,Ada,Grey\nabsent,Bo,Lind\n", 1, skippedLine},
        {"warnings first, then the ID line", 6, "ID,First,Last\n20450100,Ada,Grey\nabsent,Bo,Lind\n", 1,
         skippedLine + QLatin1Char('\n') + idLine},
    };
    for (const Case& c : cases) {
        Library library;
        const ExamDocument before = testWithSheet(library, c.idDigits, QStringLiteral("1"));
        auto model = library.model();
        const CsvFile file(c.csv);
        model->importRoster(file.path);

        const ExamDocument& after = *model->selectedDocument();
        EXPECT_EQ(after.roster.students.size(), static_cast<std::size_t>(c.students)) << c.what;
        EXPECT_EQ(after.roster.sourceName, QStringLiteral("Period 2.csv")) << c.what;
        // The old roster's student is gone: the file replaced the whole list.
        EXPECT_FALSE(after.roster.student(QStringLiteral("999999")).has_value()) << c.what;
        EXPECT_GT(after.modified, before.modified) << c.what;
        if (c.detail) {
            ASSERT_TRUE(model->message().has_value()) << c.what;
            EXPECT_EQ(model->message()->title, QStringLiteral("Imported %1 students").arg(c.students)) << c.what;
            EXPECT_EQ(model->message()->detail, *c.detail) << c.what;
        } else {
            EXPECT_FALSE(model->message().has_value()) << c.what;
        }
    }
}

TEST(RosterImportModel, ImportingDerivesTheSheetsIDFlagsAgainstTheNewRoster)
{
    Library library;
    testWithSheet(library, 6, QStringLiteral("204501"));
    auto model = library.model();
    model->clearRoster();
    ASSERT_FALSE(hasIDFlag(*model->selectedDocument()));

    const CsvFile other("ID,First,Last\n204777,Ada,Grey\n");
    model->importRoster(other.path);
    EXPECT_TRUE(hasIDFlag(*model->selectedDocument()));  // 204501 isn't on this roster

    const CsvFile matching("ID,First,Last\n204501,Ada,Grey\n");
    model->importRoster(matching.path);
    EXPECT_FALSE(hasIDFlag(*model->selectedDocument()));
    EXPECT_EQ(model->selectedDocument()->sheets.front().effectiveStudentID(), QStringLiteral("204501"));
}

TEST(RosterImportModel, WithoutASelectedTestNothingIsStoredButWarningsShow)
{
    Library library;
    auto model = library.model();
    const CsvFile file("ID,First,Last\n204501,Ada,Grey\nabsent,Bo,Lind\n");
    model->importRoster(file.path);
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "Imported 1 students");
    EXPECT_EQ(model->message()->detail, "1 row without a numeric ID was skipped.");
    EXPECT_TRUE(model->tests().empty());
}

TEST(RosterImportModel, FilesThatCantBeImportedLeaveTheRosterAlone)
{
    const QString unreadable = RosterImport::text(RosterImport::Failure::unreadable);
    TestSupport::TemporaryFolder scratch;
    const QString base = QString::fromStdString(scratch.path().string());

    // A FIFO with no writer: opening it normally would wait forever.
    const QString fifo = base + QStringLiteral("/roster.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Just over the limit: refused by its size, unread.
    const QString huge = base + QStringLiteral("/huge.csv");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(16 * 1024 * 1024 + 1));
    }
    const CsvFile noID("First,Last\nAda,Grey\n");
    const CsvFile empty("ID,First,Last\n");

    struct Case {
        const char* what;
        QString path;
        std::optional<QString> detail;  // none: the system's own text, whatever it is
    };
    const std::vector<Case> cases = {
        {"a FIFO", fifo, unreadable},
        {"a folder", base, unreadable},
        {"over 16 MB", huge, unreadable},
        {"no such file", base + QStringLiteral("/missing.csv"), std::nullopt},
        {"no ID column", noID.path, RosterImport::text(RosterImport::Failure::noIDColumn)},
        {"no students", empty.path, RosterImport::text(RosterImport::Failure::empty)},
    };
    for (const Case& c : cases) {
        Library library;
        const ExamDocument before = testWithSheet(library, 6, QStringLiteral("1"));
        auto model = library.model();
        const ExamDocument loaded = *model->selectedDocument();
        model->importRoster(c.path);
        ASSERT_TRUE(model->message().has_value()) << c.what;
        EXPECT_EQ(model->message()->title, failureTitle) << c.what;
        if (c.detail)
            EXPECT_EQ(model->message()->detail, *c.detail) << c.what;
        else
            EXPECT_FALSE(model->message()->detail.isEmpty()) << c.what;
        EXPECT_EQ(*model->selectedDocument(), loaded) << c.what;  // not even `modified` moved
    }
}

} // namespace
