#include "ModelTestSupport.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include "Exam/RosterImport.h"
#include "Model/RosterFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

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

// Chooses the file and waits for the window's side to have taken what was read.
void importAndWait(AppModel& model, const QString& path)
{
    model.importRoster(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isImportingRoster(); }, 20000));
}

bool hasIDFlag(const ExamDocument& document)
{
    for (const ReviewFlag& flag : document.sheets.front().flags)
        if (flag.kind == FlagKind::studentID)
            return true;
    return false;
}

// The file is read off the window's thread: the call returns at once with the test as it
// was, the window goes on answering, and the roster lands in the test it was chosen for,
// whatever is selected by then.
TEST(RosterImportModel, TheFileIsReadOffTheWindowsThreadForTheTestItWasChosenFor)
{
    Library library;
    const ExamDocument chosen = testWithSheet(library, 6, QStringLiteral("204501"));
    const ExamDocument other = library.add(QStringLiteral("Other"));
    auto model = library.model();
    model->setSelectedID(chosen.id());
    const CsvFile file("ID,First,Last\n204501,Ada,Grey\n204502,Bo,Lind\n");
    model->importRoster(file.path);
    EXPECT_EQ(model->document(chosen.id())->roster, chosen.roster) << "read on the window's thread";
    EXPECT_TRUE(model->isImportingRoster());

    model->setSelectedID(other.id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isImportingRoster(); }, 20000));
    EXPECT_EQ(model->document(chosen.id())->roster.students.size(), 2u);
    EXPECT_TRUE(model->document(other.id())->roster.students.empty());
    EXPECT_FALSE(hasIDFlag(*model->document(chosen.id())));
    // The test on screen is another one: the roster's landing is said, naming its test.
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, QStringLiteral("Roster imported into \u201CQuiz\u201D"));
}

// A roster that lands on a test that is not on screen names it, whatever else there is to
// say; on the test on screen the Test step shows it, and only warnings are said.
TEST(RosterImportModel, ARosterLandingOnATestNotOnScreenIsSaid)
{
    const QString skipped = QStringLiteral("1 row without a numeric ID was skipped.");
    const QString title = QStringLiteral("Unit <b>3</b> %1 \u201CFractions\u201D");
    const QString elsewhere = QStringLiteral("Roster imported into \u201C") + title + QStringLiteral("\u201D");
    struct Case {
        const char* what;
        bool selectAnother;
        QByteArray csv;
        std::optional<AppModel::Message> said;  // id left out
    };
    const std::vector<Case> cases = {
        {"on screen, clean", false, "ID,First,Last\n204501,Ada,Grey\n204502,Bo,Lind\n", std::nullopt},
        {"on screen, a skipped row", false, "ID,First,Last\n204501,Ada,Grey\nx,Bo,Lind\n",
         AppModel::Message{{}, QStringLiteral("Imported 1 students"), skipped}},
        {"elsewhere, clean", true, "ID,First,Last\n204501,Ada,Grey\n204502,Bo,Lind\n",
         AppModel::Message{{}, elsewhere, QStringLiteral("Imported 2 students.")}},
        {"elsewhere, one student and a skipped row", true, "ID,First,Last\n204501,Ada,Grey\nx,Bo,Lind\n",
         AppModel::Message{{}, elsewhere, QStringLiteral("Imported 1 student.\n") + skipped}},
    };
    for (const Case& c : cases) {
        Library library;
        ExamDocument chosen = testWithSheet(library, 6, QStringLiteral("204501"));
        chosen.exam.title = title;
        ASSERT_TRUE(library.library().save(chosen).ok());
        const ExamDocument other = library.add(QStringLiteral("Other"));
        auto model = library.model();
        model->setSelectedID(chosen.id());
        const CsvFile file(c.csv);
        model->importRoster(file.path);
        if (c.selectAnother)
            model->setSelectedID(other.id());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isImportingRoster(); }, 20000)) << c.what;
        EXPECT_FALSE(model->document(chosen.id())->roster.students.empty()) << c.what;
        std::optional<AppModel::Message> said = model->message();
        if (said)
            said->id = QUuid();
        EXPECT_EQ(said.has_value(), c.said.has_value()) << c.what;
        if (said && c.said) {
            EXPECT_EQ(said->title, c.said->title) << c.what;
            EXPECT_EQ(said->detail, c.said->detail) << c.what;
        }
    }
}

// Quitting while the file is still being read: the read is waited for and the roster
// stored with the saves, in the test it was chosen for.
TEST(RosterImportModel, QuittingWhileARosterIsReadStoresIt)
{
    Library library;
    const ExamDocument chosen = testWithSheet(library, 6, QStringLiteral("204501"));
    const ExamDocument other = library.add(QStringLiteral("Other"));
    auto model = library.model(std::chrono::hours(1));
    model->setSelectedID(chosen.id());
    const CsvFile file("ID,First,Last\n204501,Ada,Grey\n204502,Bo,Lind\n");
    model->importRoster(file.path);
    model->setSelectedID(other.id());
    AppModelTestAccess::prepareToQuit(*model);

    EXPECT_FALSE(model->isImportingRoster());
    EXPECT_EQ(model->document(chosen.id())->roster.students.size(), 2u);
    const std::optional<ExamDocument> stored = library.stored(chosen.id());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->roster.students.size(), 2u);
    EXPECT_EQ(stored->roster.sourceName, QStringLiteral("Period 2.csv"));
    EXPECT_TRUE(library.stored(other.id())->roster.students.empty());
}

// Two files chosen one after the other, the first a whole school's, the second a class:
// whichever is read first, the class is the roster kept, and only it has its say.
TEST(RosterImportModel, TheFileChosenLastIsTheOneKept)
{
    Library library;
    testWithSheet(library, 6, QStringLiteral("1"));
    auto model = library.model();
    QByteArray school = "ID,First,Last\nabsent,No,One\n";
    for (int i = 0; i < 20000; ++i)
        school += QByteArray::number(300000 + i) + ",Pupil,Number" + QByteArray::number(i) + "\n";
    const CsvFile schoolFile(school, QStringLiteral("School.csv"));
    const CsvFile classFile("ID,First,Last\n204501,Ada,Grey\n");

    model->importRoster(schoolFile.path);
    model->importRoster(classFile.path);
    AppModelTestAccess::finishBackgroundWork(*model);
    EXPECT_FALSE(model->isImportingRoster());
    const Roster& roster = model->selectedDocument()->roster;
    ASSERT_EQ(roster.students.size(), 1u);
    EXPECT_EQ(roster.sourceName, QStringLiteral("Period 2.csv"));
    EXPECT_FALSE(model->message().has_value()) << "the school's skipped row isn't reported";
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
        importAndWait(*model, file.path);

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
    importAndWait(*model, other.path);
    EXPECT_TRUE(hasIDFlag(*model->selectedDocument()));  // 204501 isn't on this roster

    const CsvFile matching("ID,First,Last\n204501,Ada,Grey\n");
    importAndWait(*model, matching.path);
    EXPECT_FALSE(hasIDFlag(*model->selectedDocument()));
    EXPECT_EQ(model->selectedDocument()->sheets.front().effectiveStudentID(), QStringLiteral("204501"));
}

TEST(RosterImportModel, WithoutASelectedTestNothingIsStoredButWarningsShow)
{
    Library library;
    auto model = library.model();
    const CsvFile file("ID,First,Last\n204501,Ada,Grey\nabsent,Bo,Lind\n");
    importAndWait(*model, file.path);
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "Imported 1 students");
    EXPECT_EQ(model->message()->detail, "1 row without a numeric ID was skipped.");
    EXPECT_TRUE(model->tests().empty());
}

TEST(RosterImportModel, FilesThatCantBeImportedLeaveTheRosterAlone)
{
    const QString unreadable = RosterImport::text(RosterImport::Failure::unreadable);
    const QString tooLarge =
        QStringLiteral("That file is over 64 MB, too large for a roster. Save just your classes from your spreadsheet "
                       "as CSV.");
    TestSupport::TemporaryFolder scratch;
    const QString base = QString::fromStdString(scratch.path().string());

    // A FIFO with no writer: opening it normally would wait forever.
    const QString fifo = base + QStringLiteral("/roster.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Just over the limit (a sparse file: no disk is spent on it).
    const QString huge = base + QStringLiteral("/huge.csv");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(RosterFile::maxBytes + 1));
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
        {"over 64 MB", huge, tooLarge},
        {"no such file", base + QStringLiteral("/missing.csv"), std::nullopt},
        {"no ID column", noID.path, RosterImport::text(RosterImport::Failure::noIDColumn)},
        {"no students", empty.path, RosterImport::text(RosterImport::Failure::empty)},
    };
    for (const Case& c : cases) {
        Library library;
        const ExamDocument before = testWithSheet(library, 6, QStringLiteral("1"));
        auto model = library.model();
        const ExamDocument loaded = *model->selectedDocument();
        importAndWait(*model, c.path);
        ASSERT_TRUE(model->message().has_value()) << c.what;
        EXPECT_EQ(model->message()->title, failureTitle) << c.what;
        if (c.detail)
            EXPECT_EQ(model->message()->detail, *c.detail) << c.what;
        else
            EXPECT_FALSE(model->message()->detail.isEmpty()) << c.what;
        EXPECT_EQ(*model->selectedDocument(), loaded) << c.what;  // not even `modified` moved
    }
}

// A whole school's export of 16 MB (16 MiB and 31 bytes, as the harness makes one) is a
// roster like any other: every student is imported.
TEST(RosterImportModel, AWholeSchoolsExportImports)
{
    constexpr qint64 size = 16 * 1024 * 1024 + 31;
    // Rows with a long note column, as school exports carry, so the file is big but the
    // school is not: the test is about the file's size, not about a million students.
    QByteArray csv("ID,First,Last,Notes\n");
    const QByteArray note(1000, 'n');
    int rows = 0;
    while (csv.size() + 1100 < size) {
        csv += QByteArray::number(100000 + rows) + ",Ada,Grey," + note + '\n';
        ++rows;
    }
    csv += QByteArray::number(100000 + rows) + ",Bo,Lind,";
    ++rows;
    csv += QByteArray(size - csv.size() - 1, 'n') + '\n';
    ASSERT_EQ(csv.size(), size);
    const CsvFile file(csv, QStringLiteral("Whole School.csv"));

    Library library;
    const ExamDocument document = testWithSheet(library, 6, QStringLiteral("100000"));
    auto model = library.model();
    importAndWait(*model, file.path);
    EXPECT_FALSE(model->message().has_value()) << model->message()->detail.toStdString();
    const Roster& roster = model->document(document.id())->roster;
    ASSERT_EQ(roster.students.size(), std::size_t(rows));
    EXPECT_EQ(roster.students.back(), (Student{QString::number(100000 + rows - 1), QStringLiteral("Bo"),
                                               QStringLiteral("Lind")}));
    EXPECT_EQ(roster.sourceName, QStringLiteral("Whole School.csv"));
}

// A file over the limit is refused by its size before a byte of it is read: the bytes
// this process reads while it is refused stay far below the file's size.
TEST(RosterImportModel, AFileOverTheLimitIsRefusedUnread)
{
    const auto bytesRead = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        return qint64(-1);
    };
    TestSupport::TemporaryFolder scratch;
    const QString huge = QString::fromStdString((scratch.path() / "School.csv").string());
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(RosterFile::maxBytes + 1));
    }
    const qint64 before = bytesRead();
    const auto read = RosterFile::read(huge);
    const qint64 after = bytesRead();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), RosterFile::tooLargeText());
    if (before < 0 || after < 0)
        GTEST_SKIP() << "no /proc/self/io here to count the bytes read";
    EXPECT_LT(after - before, 1024 * 1024);
}

} // namespace

namespace {

// A model reading a roster of two students for a test whose own roster holds one, the
// read held at `gate` (a file on a slow share) until the test lets it through.
struct HeldRosterRead {
    Library library;
    ExamDocument chosen = testWithSheet(library, 6, QStringLiteral("204501"));
    std::shared_ptr<ModelTest::Gate> gate = std::make_shared<ModelTest::Gate>();
    CsvFile file{"ID,First,Last\n204501,Ada,Grey\n204502,Bo,Lind\n"};
    std::unique_ptr<AppModel> model;

    explicit HeldRosterRead(std::chrono::milliseconds quitWait)
    {
        gate->hold();
        AppModel::Options options = library.options(std::chrono::hours(1));
        options.rosterQuitWait = quitWait;
        options.rosterFileReader = [gate = gate](const QString& path, qint64 maxBytes) {
            gate->pass();
            return FileReading::readRegularFile(path, maxBytes);
        };
        model = std::make_unique<AppModel>(options);
        model->importRoster(file.path);
    }
    // Whether the read has come to the gate.
    bool held() const { return QTest::qWaitFor([&] { return gate->waiting() == 1; }, 20000); }
    // A thread that lets the read through once the model has begun to wait for it (or
    // after 20 s, so that a model that never waits fails the test rather than hanging it).
    std::thread releaseOnceWaitedFor() const
    {
        return std::thread([gate = gate, model = model.get(), before = AppModelTestAccess::rosterWaitsBegun(*model)] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (AppModelTestAccess::rosterWaitsBegun(*model) == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate->release();
        });
    }
};

// The lines the app writes to stderr while one of these lives.
class StderrLines {
public:
    StderrLines()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
    }
    ~StderrLines() { qInstallMessageHandler(m_previous); }
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;
    static QStringList& lines()
    {
        static QStringList said;
        return said;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A read held back (a file on a slow share): quitting waits for it up to its bound and
// stores what arrives in time; past the bound it quits without it, says so on stderr, and
// what arrives later lands nowhere, not even after the model is gone. The read that
// arrives in time is let through only once quitting has begun to wait for it, so it is
// stored only if quitting waited, however the machine schedules the threads.
TEST(RosterImportModel, QuittingWaitsForASlowReadOnlyUpToItsBound)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds quitWait;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"it arrives while quitting waits", std::chrono::seconds(20), true},
        {"it is still being read at the bound", std::chrono::milliseconds(150), false},
    };
    for (const Case& c : cases) {
        HeldRosterRead read(c.quitWait);
        auto& [library, chosen, gate, file, model] = read;
        ASSERT_TRUE(read.held()) << c.what;

        std::thread opener;
        if (c.stored)
            opener = read.releaseOnceWaitedFor();
        auto stderrLines = std::make_optional<StderrLines>();
        QElapsedTimer quitting;
        quitting.start();
        AppModelTestAccess::prepareToQuit(*model);
        const qint64 took = quitting.elapsed();
        stderrLines.reset();
        const QStringList logged = StderrLines::lines();
        if (opener.joinable())
            opener.join();

        EXPECT_FALSE(model->isImportingRoster()) << c.what;
        EXPECT_EQ(library.stored(chosen.id())->roster.students.size(), c.stored ? 2u : 1u) << c.what;
        if (c.stored) {
            EXPECT_TRUE(logged.isEmpty()) << c.what;
            continue;
        }
        // 5 s is far above the 150 ms bound: only a wait that ignores it (the default 10 s)
        // comes near.
        EXPECT_LT(took, 5000) << c.what;
        ASSERT_EQ(logged.size(), 1) << c.what;
        EXPECT_EQ(logged[0], QStringLiteral("\u201CPeriod 2.csv\u201D was still being read when Ovelle quit; its roster "
                                            "wasn\u2019t imported into \u201CQuiz\u201D."));

        // The read finishes after all: with the model still there, nothing lands...
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 0; }, 20000));
        ModelTest::spin(std::chrono::milliseconds(100));
        EXPECT_EQ(model->document(chosen.id())->roster.students.size(), 1u);
        EXPECT_FALSE(model->message().has_value());
        // ...and a read that ends after the model has gone reports to nobody.
        gate->hold();
        model->importRoster(file.path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 1; }, 20000));
        model.reset();
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 0; }, 20000));
        ModelTest::spin(std::chrono::milliseconds(100));
    }
}

// A logout first asks the app to save; it may then be cancelled, and the app runs on. A
// read that arrives while the logout waits is stored with the saves. One still being read
// at the bound is not given up: nothing is said on stderr, the read lands as usual once
// it is done, and a real quit later stores it.
TEST(RosterImportModel, ACancelledLogoutLeavesTheReadToLand)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds wait;
        bool arrivesWhileWaiting;
    };
    const std::vector<Case> cases = {
        {"it arrives while the logout waits", std::chrono::seconds(20), true},
        {"it is still being read at the bound", std::chrono::milliseconds(50), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldRosterRead read(c.wait);
        auto& [library, chosen, gate, file, model] = read;
        ASSERT_TRUE(read.held());

        std::thread opener;
        if (c.arrivesWhileWaiting)
            opener = read.releaseOnceWaitedFor();
        auto stderrLines = std::make_optional<StderrLines>();
        AppModelTestAccess::saveForLogout(*model);
        stderrLines.reset();
        const QStringList logged = StderrLines::lines();
        if (opener.joinable())
            opener.join();
        EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();

        if (c.arrivesWhileWaiting) {
            EXPECT_FALSE(model->isImportingRoster());
            EXPECT_EQ(library.stored(chosen.id())->roster.students.size(), 2u);
            continue;
        }
        // The logout was cancelled: the app runs on with the read still under way.
        EXPECT_TRUE(model->isImportingRoster());
        EXPECT_EQ(model->document(chosen.id())->roster.students.size(), 1u);
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isImportingRoster(); }, 20000));
        EXPECT_EQ(model->document(chosen.id())->roster.students.size(), 2u);
        EXPECT_EQ(model->document(chosen.id())->roster.sourceName, QStringLiteral("Period 2.csv"));
        AppModelTestAccess::prepareToQuit(*model);
        EXPECT_EQ(library.stored(chosen.id())->roster.students.size(), 2u);
    }
}
