#include "Model/AppModel.h"
#include "Model/Files.h"

#include "ModelTestSupport.h"
#include "OvelleKit/Reports/ReportsFixtures.h"
#include "Ovelle/Shell/PrintTestSupport.h"
#include "Reports/Gradebook.h"
#include "Sheets/QuestionSheet.h"
#include "Support/FileWriting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = UiServices::PrintOutcome;
using ReportsFixtures::gradedQuiz;
using ReportsFixtures::makeSheet;
using ReportsFixtures::questionFlag;
using TestSupport::PdfFile;

// Panels that answer later, the way a dialog does: the save panel keeps its completion
// until the test answers it; printing goes to a PDF-format printer without a dialog.
class PanelUi : public ModelTest::FakeUi {
public:
    std::function<void(std::optional<QString>)> pendingSave;
    bool deferSaves = false;
    QByteArray printed;  // the last job's file
    std::optional<PrintOutcome> answer;  // a printer's answer without printing

    void chooseSaveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> done) override
    {
        if (!deferSaves) {
            FakeUi::chooseSaveLocation(request, std::move(done));
            return;
        }
        saveRequests.push_back(request);
        pendingSave = std::move(done);
    }
    PrintOutcome print(const PrintJob& job) override
    {
        printJobs.push_back(job);
        if (answer)
            return *answer;
        const PrintTest::PrintRun run = PrintTest::printToPdf(job);
        printed = run.pdf;
        return run.outcome;
    }
};

// Question texts for a four-question, four-choice test.
std::vector<ExamQuestion> fourQuestions()
{
    std::vector<ExamQuestion> questions;
    for (int q = 0; q < 4; ++q)
        questions.push_back({QStringLiteral("Question %1?").arg(q + 1),
                             {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                              QStringLiteral("Four")},
                             QString()});
    return questions;
}

ScanIssue openIssue()
{
    ScanIssue issue;
    issue.id = QUuid::createUuid();
    issue.source = QStringLiteral("scan.pdf");
    issue.problem = PageProblem::noCode();
    return issue;
}

struct ExportsTest : ::testing::Test {
    ModelTest::Library library;
    std::shared_ptr<PanelUi> ui = std::make_shared<PanelUi>();
    TestSupport::TemporaryFolder saves;

    ExportsTest() { library.ui = ui; }

    // Documents stored as an earlier run left them; the model selects the newest.
    std::unique_ptr<AppModel> modelWith(const std::vector<ExamDocument>& documents)
    {
        for (const ExamDocument& document : documents)
            EXPECT_TRUE(library.library().save(document).ok());
        return library.model();
    }
    QString savePath(const QString& name) const
    {
        return QString::fromStdString((saves.path() / name.toStdString()).string());
    }
    QByteArray saved(const QString& name) const { return TestSupport::readFile(saves.path() / name.toStdString()); }
    int savedFileCount() const { return static_cast<int>(QDir(savePath(QString())).entryList(QDir::Files).size()); }

    // One saved PDF: the operation, what its panel asks, and what the file holds (a text
    // on its first page, or on its last when `onLastPage`).
    struct SavedPdf {
        std::function<void()> run;
        QString file, message, title;
        int pages = 1;
        QString text;
        bool onLastPage = false;
    };
    void expectSaved(const SavedPdf& c)
    {
        QFile::remove(savePath(c.file));
        ui->saveLocation = savePath(c.file);
        c.run();
        ASSERT_FALSE(ui->saveRequests.empty());
        EXPECT_EQ(ui->saveRequests.back().fileName, c.file);
        EXPECT_EQ(ui->saveRequests.back().extension, QStringLiteral("pdf"));
        EXPECT_EQ(ui->saveRequests.back().message, c.message);
        PdfFile pdf(saved(c.file));
        auto info = pdf.info();
        EXPECT_EQ(info[QStringLiteral("Title")], c.title) << c.file.toStdString();
        EXPECT_EQ(info[QStringLiteral("Creator")], QStringLiteral("Ovelle"));
        EXPECT_EQ(info[QStringLiteral("Pages")].toInt(), c.pages) << c.file.toStdString();
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(pdf.text(c.onLastPage ? c.pages : 1).contains(c.text))
                << c.file.toStdString() << ": " << c.text.toStdString();
        }
    }
};

// ---- Item analysis and the export blocker -----------------------------------------------

// The blocker's rules in order, in their one and many forms.
TEST_F(ExportsTest, BlockerSaysWhyExportsWait)
{
    const auto withSheets = [](std::function<void(ExamDocument&)> change) {
        ExamDocument document = gradedQuiz();
        change(document);
        return document;
    };
    const auto unkey = [](ExamDocument& document, int count) {
        for (int q = 0; q < count; ++q)
            document.exam.setAnswer(q, std::nullopt);
    };
    const struct Case {
        const char* name;
        ExamDocument document;
        std::optional<QString> expected;
    } cases[] = {
        {"no sheets", withSheets([](ExamDocument& d) { d.sheets.clear(); }),
         QStringLiteral("Grade some sheets first.")},
        {"only left-out sheets, unkeyed", withSheets([&](ExamDocument& d) {
             for (ScannedSheet& sheet : d.sheets)
                 sheet.excluded = true;
             unkey(d, 2);
         }),
         QStringLiteral("Grade some sheets first.")},
        {"one unkeyed", withSheets([&](ExamDocument& d) { unkey(d, 1); }),
         QStringLiteral("1 question has no answer in the key.")},
        {"unkeyed beats open items", withSheets([&](ExamDocument& d) {
             unkey(d, 2);
             d.sheets[0].flags = {questionFlag(0), questionFlag(1)};
             d.issues = {openIssue()};
         }),
         QStringLiteral("2 questions have no answer in the key.")},
        {"one open issue", withSheets([](ExamDocument& d) { d.issues = {openIssue()}; }),
         QStringLiteral("1 item still needs a look in Review.")},
        {"three open items", withSheets([](ExamDocument& d) {
             d.sheets[0].flags = {questionFlag(0), questionFlag(1)};
             d.sheets[1].flags = {questionFlag(2)};
         }),
         QStringLiteral("3 items still need a look in Review.")},
        {"settled and dismissed", withSheets([](ExamDocument& d) {
             d.sheets[0].flags = {questionFlag(0, Resolution::makeChoice(1))};
             d.issues = {openIssue()};
             d.issues[0].dismissed = true;
         }),
         std::nullopt},
    };
    std::vector<ExamDocument> documents;
    for (const Case& c : cases)
        documents.push_back(c.document);
    const auto model = modelWith(documents);
    for (const Case& c : cases) {
        model->setSelectedID(c.document.id());
        EXPECT_EQ(model->exportBlocker(), c.expected) << c.name;
    }
    model->setSelectedID(std::nullopt);
    EXPECT_EQ(model->exportBlocker(), QStringLiteral("Choose a test."));
    EXPECT_FALSE(model->itemAnalysis());
}

// One analysis is kept, for one test, while its modification date and sheet count stay.
TEST_F(ExportsTest, AnalysisIsComputedOncePerChange)
{
    const ExamDocument first = gradedQuiz(QStringLiteral("First"));
    const ExamDocument second = gradedQuiz(QStringLiteral("Second"));
    const auto model = modelWith({first, second});
    model->setSelectedID(first.id());

    const auto analysis = model->itemAnalysis();
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->summary.count, 3);
    EXPECT_TRUE(model->itemAnalysis());
    EXPECT_EQ(model->itemAnalysisComputations(), 1);

    // Settling a flag goes through the one update, which stamps the test.
    model->update(std::nullopt, [](ExamDocument& document) {
        document.sheets[0].flags = {questionFlag(0, Resolution::makeBlank())};
    });
    EXPECT_TRUE(model->itemAnalysis());
    EXPECT_EQ(model->itemAnalysisComputations(), 2);

    model->setSelectedID(second.id());
    EXPECT_TRUE(model->itemAnalysis());
    model->setSelectedID(first.id());
    EXPECT_TRUE(model->itemAnalysis());
    EXPECT_EQ(model->itemAnalysisComputations(), 4) << "the cache holds one test only";

    // Key changes back to back, each read at once: most land in the same millisecond of
    // `modified`, and each must still show its own key.
    for (int k = 1; k <= 24; ++k) {
        const int answer = k % 4;
        model->update(std::nullopt, [answer](ExamDocument& document) { document.exam.setAnswer(0, answer); });
        EXPECT_EQ(model->itemAnalysis()->items[0].key, std::set<int>{answer}) << "change " << k;
    }
}

// ---- The three exports ------------------------------------------------------------------

TEST_F(ExportsTest, ExportsWriteTheirFilesAfterThePanel)
{
    const ExamDocument quiz = gradedQuiz();
    const auto model = modelWith({quiz});
    const QString today = Files::dateText(Files::DateStyle::long_, QDateTime::currentDateTime());
    const QString todayShort = Files::dateText(Files::DateStyle::medium, QDateTime::currentDateTime());

    const SavedPdf cases[] = {
        {[&] { model->exportResultSlips(Reports::SlipLayout::onePerPage); }, QStringLiteral("Quiz 3 Result Slips.pdf"),
         QStringLiteral("Save a result slip for each student."), QStringLiteral("Quiz 3 Result Slips"), 3, todayShort},
        {[&] { model->exportResultSlips(Reports::SlipLayout::fourPerPage); },
         QStringLiteral("Quiz 3 Result Slips.pdf"), QStringLiteral("Save a result slip for each student."),
         QStringLiteral("Quiz 3 Result Slips"), 1, todayShort},
        {[&] { model->exportItemAnalysis(); }, QStringLiteral("Quiz 3 Item Analysis.pdf"),
         QStringLiteral("Save the item-analysis report."), QStringLiteral("Quiz 3 Item Analysis"), 1, today},
    };
    for (const SavedPdf& c : cases)
        expectSaved(c);

    // The gradebook is the engine's file, byte for byte: the byte-order mark and CR LF.
    ui->saveLocation = savePath(QStringLiteral("Quiz 3 Scores.csv"));
    model->exportGradebookCSV();
    EXPECT_EQ(ui->saveRequests.back().fileName, QStringLiteral("Quiz 3 Scores.csv"));
    EXPECT_EQ(ui->saveRequests.back().extension, QStringLiteral("csv"));
    EXPECT_EQ(ui->saveRequests.back().message, QStringLiteral("Save the scores for your gradebook."));
    const QByteArray csv = saved(QStringLiteral("Quiz 3 Scores.csv"));
    EXPECT_EQ(csv, Gradebook::csvData(Gradebook::gradebookCSV(quiz.exam, quiz.roster, quiz.sheets, true)));
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\"Student ID\"") || csv.startsWith("\xEF\xBB\xBFStudent ID,"));
    EXPECT_TRUE(csv.endsWith("\r\n"));
    EXPECT_FALSE(model->message());
}

TEST_F(ExportsTest, BlockedExportsShowWhyAndOpenNoPanel)
{
    ExamDocument quiz = gradedQuiz();
    quiz.exam.setAnswer(2, std::nullopt);
    const auto model = modelWith({quiz});
    const struct Case {
        std::function<void()> run;
        QString title;
    } cases[] = {
        {[&] { model->exportGradebookCSV(); }, QStringLiteral("Scores aren’t ready to export")},
        {[&] { model->exportResultSlips(Reports::SlipLayout::onePerPage); }, QStringLiteral("The slips aren’t ready")},
        {[&] { model->exportItemAnalysis(); }, QStringLiteral("The report isn’t ready")},
    };
    for (const Case& c : cases) {
        model->setMessage(std::nullopt);
        c.run();
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, c.title);
        EXPECT_EQ(model->message()->detail, QStringLiteral("1 question has no answer in the key."));
    }
    EXPECT_TRUE(ui->saveRequests.empty());
}

// A cancelled panel writes and says nothing; a maker that fails and a write that fails
// each say so, and an old file under the name stays whole.
TEST_F(ExportsTest, SaveFailuresBecomeMessages)
{
    const auto model = modelWith({gradedQuiz()});
    ui->saveLocation = std::nullopt;
    model->exportGradebookCSV();
    model->exportItemAnalysis();
    EXPECT_EQ(ui->saveRequests.size(), 2u);
    EXPECT_EQ(savedFileCount(), 0);
    EXPECT_FALSE(model->message());

    Files::finishSave(*model, savePath(QStringLiteral("none.pdf")), [] { return std::optional<QByteArray>(); });
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, QStringLiteral("The file couldn’t be made"));
    EXPECT_EQ(model->message()->detail, QStringLiteral("Please try again."));
    EXPECT_EQ(savedFileCount(), 0);

    // Places a file can't be written: a folder that is really a file, and (for a user
    // the permissions bind: root writes anywhere) a read-only folder.
    QFile blocker(savePath(QStringLiteral("not a folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList places = {savePath(QStringLiteral("not a folder/Quiz 3 Scores.csv"))};
    const QString readOnly = savePath(QStringLiteral("read-only"));
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (geteuid() != 0)
        places << readOnly + QStringLiteral("/Quiz 3 Scores.csv");
    for (const QString& place : places) {
        model->setMessage(std::nullopt);
        ui->saveLocation = place;
        model->exportGradebookCSV();
        ASSERT_TRUE(model->message()) << place.toStdString();
        EXPECT_EQ(model->message()->title, QStringLiteral("The file couldn’t be saved"));
        EXPECT_FALSE(model->message()->detail.isEmpty());
    }
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A disk that fills up while the export is written: the message names the reason as the
// system gives it, as the library's own saves do, and the old file stays whole.
TEST_F(ExportsTest, AFullDiskIsNamedInTheMessage)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    const auto model = modelWith({gradedQuiz()});
    const QString path = savePath(QStringLiteral("Quiz 3 Scores.csv"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last week's scores");
    }
    // The real writer, with the bytes sent to the full device instead of its temporary.
    const Files::FileWriter ontoAFullDisk = [](const QString& target, const QByteArray& data) {
        const auto failure = FileWriting::replaceFile(QFile::encodeName(target).toStdString(), data, std::nullopt,
                                                      [](int, const QByteArray& bytes) {
                                                          const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
                                                          const auto failure = FileWriting::writeAll(full, bytes);
                                                          ::close(full);
                                                          return failure;
                                                      });
        return failure ? std::optional(failure->reason) : std::nullopt;
    };
    bool reported = false;
    Files::finishSave(
        *model, path, [] { return std::optional<QByteArray>(QByteArray(100000, ',')); }, [&] { reported = true; },
        ontoAFullDisk);
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, QStringLiteral("The file couldn’t be saved"));
    EXPECT_EQ(model->message()->detail, QStringLiteral("No space left on device"));
    EXPECT_FALSE(reported) << "nothing was saved";
    EXPECT_EQ(QDir(savePath(QString())).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
    EXPECT_EQ(saved(QStringLiteral("Quiz 3 Scores.csv")), QByteArray("last week's scores"));
}

// A link chosen in the panel is followed to the file it names, which keeps its
// permissions; the link stays a link.
TEST_F(ExportsTest, AnExportWritesTheFileALinkNames)
{
    const auto model = modelWith({gradedQuiz()});
    const QString target = savePath(QStringLiteral("Gradebook.csv"));
    const QString link = savePath(QStringLiteral("Latest.csv"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(target, link));
    ui->saveLocation = link;
    model->exportGradebookCSV();
    EXPECT_FALSE(model->message());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(saved(QStringLiteral("Gradebook.csv")).startsWith("\xEF\xBB\xBF"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0600));
}

// A relative link is resolved as the system resolves it, one link at a time: in
// "d/Latest.csv -> via/../Scores.csv" with "via" a link to "../elsewhere/deep", the ".."
// leaves the folder "via" leads to, so the file is elsewhere/Scores.csv (what `cat
// d/Latest.csv` shows), and d/Scores.csv, which only the tidied text names, is left alone.
TEST_F(ExportsTest, AnExportThroughLinksWritesTheFileTheSystemFinds)
{
    const auto model = modelWith({gradedQuiz()});
    namespace fs = std::filesystem;
    const fs::path root = saves.path();
    fs::create_directories(root / "d");
    fs::create_directories(root / "elsewhere" / "deep");
    fs::create_directory_symlink("../elsewhere/deep", root / "d" / "via");
    const QByteArray bystander = "d's own scores, chosen by nobody";
    TestSupport::writeFile(root / "d", QStringLiteral("Scores.csv"), bystander);
    struct Case {
        const char* what;
        fs::path link;
        std::string text;
        fs::path written;  // where the system says the link leads
    };
    const std::vector<Case> cases{
        {"through a linked folder and up", root / "d" / "Latest.csv", "via/../Scores.csv",
         root / "elsewhere" / "Scores.csv"},
        {"a link to a link that goes up from a linked folder", root / "d" / "Chain.csv", "via/Next.csv",
         root / "elsewhere" / "Next target.csv"},
    };
    fs::create_symlink("../Next target.csv", root / "elsewhere" / "deep" / "Next.csv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.text, c.link);
        model->setMessage(std::nullopt);
        ui->saveLocation = QString::fromStdString(c.link.string());
        model->exportGradebookCSV();
        EXPECT_FALSE(model->message()) << model->message()->detail.toStdString();
        const QByteArray written = TestSupport::readFile(c.written);
        EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF")) << "the gradebook is where the link leads";
        EXPECT_EQ(TestSupport::readFile(c.link), written) << "read through the link, as `cat` reads it";
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(TestSupport::readFile(root / "d" / "Scores.csv"), bystander);
    }
    EXPECT_FALSE(fs::exists(root / "d" / "Next target.csv"));
    EXPECT_FALSE(fs::exists(root / "elsewhere" / "deep" / "Scores.csv"));
}

// Exports through "d/Latest.csv -> via/../Scores.csv" while another program points "via"
// at one folder and then another, over and over: each export lands whole in the folder
// "via/.." named when it started (a temporary made in one folder and renamed in the
// other had stayed behind, a whole copy of the gradebook each time), and no temporary is
// ever left, in either folder.
TEST_F(ExportsTest, AnExportThroughALinkThatChangesMeanwhileLeavesNothingBehind)
{
    namespace fs = std::filesystem;
    const fs::path root = saves.path();
    for (const char* side : {"a", "b"})
        fs::create_directories(root / side / "sub");
    fs::create_directory(root / "d");
    // Points "via" in one step, as `ln -sfn` does, so it is never missing.
    const auto pointVia = [&](const char* target, const char* fresh) {
        std::error_code error;
        fs::remove(root / "d" / fresh, error);
        fs::create_symlink(target, root / "d" / fresh, error);
        fs::rename(root / "d" / fresh, root / "d" / "via", error);
        return !error;
    };
    ASSERT_TRUE(pointVia("../a/sub", ".via-a"));
    fs::create_symlink("via/../Scores.csv", root / "d" / "Latest.csv");
    const QString link = QString::fromStdString((root / "d" / "Latest.csv").string());

    std::atomic<int> flips = 0;
    std::jthread flipper([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (pointVia(flips % 2 == 0 ? "../b/sub" : "../a/sub", ".via-flip"))
                ++flips;
        }
    });
    constexpr int rounds = 300;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        // A whole gradebook's worth, so a temporary left behind would be a copy of one.
        const QByteArray bytes = QByteArray("round ") + QByteArray::number(round) + QByteArray(20000, ',');
        if (const std::optional<QString> failure = Files::writeMadeFile(link, bytes)) {
            ADD_FAILURE() << "round " << round << ": " << failure->toStdString();
            if (++failures > 5)
                break;
            continue;
        }
        const QByteArray inA = TestSupport::readFile(root / "a" / "Scores.csv");
        const QByteArray inB = TestSupport::readFile(root / "b" / "Scores.csv");
        EXPECT_TRUE(inA == bytes || inB == bytes) << "round " << round << " landed whole in neither folder";
    }
    flipper.request_stop();
    flipper.join();
    EXPECT_GT(flips.load(), 0);
    for (const fs::path& folder : {root / "a", root / "b", root / "a" / "sub", root / "b" / "sub", root / "d"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with(".Scores.csv.")) << "a temporary left behind: " << entry.path();
        }
    }
}

// A file on a read-only disk is refused with the system's reason, whether it is named
// directly, reached through a link from a writable folder, or new. The disk is a small
// memory file system mounted in a user and mount namespace of a child process (no root
// needed), filled and then made read-only; the write runs in that child.
TEST_F(ExportsTest, ARefusalOnAReadOnlyDiskSaysSo)
{
    namespace fs = std::filesystem;
    const fs::path disk = saves.path() / "disk";
    fs::create_directory(disk);
    fs::create_symlink(disk / "Scores.csv", saves.path() / "Latest.csv");
    const std::vector<std::pair<std::string, fs::path>> places{
        {"a link to a file there", saves.path() / "Latest.csv"},
        {"the file itself", disk / "Scores.csv"},
        {"a new name there", disk / "New.csv"},
    };
    const TestSupport::ChildOutcome outcome = TestSupport::runWithReadOnlyDisk(
        disk,
        [&] {
            QFile old(QString::fromStdString((disk / "Scores.csv").string()));
            return old.open(QIODevice::WriteOnly) && old.write("last week") == 9;
        },
        [&] {
            std::string answers;
            for (const auto& place : places) {
                const std::optional<QString> failure =
                    Files::writeMadeFile(QString::fromStdString(place.second.string()), "new scores");
                answers += failure ? failure->toStdString() : std::string("written");
                answers += '\n';
            }
            answers += TestSupport::readFile(disk / "Scores.csv").toStdString();
            return answers;
        });
    if (!outcome.skipped.empty())
        GTEST_SKIP() << outcome.skipped;
    ASSERT_EQ(outcome.failed, "");
    const QStringList lines = QString::fromStdString(outcome.output).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), int(places.size()) + 1) << outcome.output;
    for (std::size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(lines[int(i)], QStringLiteral("Read-only file system")) << places[i].first;
    EXPECT_EQ(lines.back(), QStringLiteral("last week"));
}

// A gradebook is a file like any other the teacher makes: new, it is as private as the
// umask says; saved over an old one, it keeps that file's permissions.
TEST_F(ExportsTest, AnExportIsAsPrivateAsTheUmaskSays)
{
    const auto model = modelWith({gradedQuiz()});
    const auto modeOf = [this](const QString& name) {
        struct stat status {};
        return ::stat(QFile::encodeName(savePath(name)).constData(), &status) == 0 ? status.st_mode & 07777
                                                                                    : mode_t(0);
    };
    {
        const TestSupport::Umask privateMask(077);
        ui->saveLocation = savePath(QStringLiteral("Private.csv"));
        model->exportGradebookCSV();
        // Replaced under the private mask, the shared file stays readable by all.
        ui->saveLocation = savePath(QStringLiteral("Shared.csv"));
        {
            const TestSupport::Umask sharedMask(022);
            model->exportGradebookCSV();
        }
        EXPECT_EQ(modeOf(QStringLiteral("Shared.csv")), mode_t(0644));
        model->exportGradebookCSV();
    }
    EXPECT_FALSE(model->message());
    EXPECT_EQ(modeOf(QStringLiteral("Private.csv")), mode_t(0600));
    EXPECT_EQ(modeOf(QStringLiteral("Shared.csv")), mode_t(0644));
    EXPECT_TRUE(saved(QStringLiteral("Private.csv")).startsWith("\xEF\xBB\xBF"));
}

// A place that isn't a regular file is refused with a message, and left exactly as it
// was: a FIFO, a socket or a device node (as root, saving onto such a node would have
// replaced it), a loop of links, a link to itself and a link to a FIFO. Nothing is left
// beside them either.
TEST_F(ExportsTest, AnExportOntoSomethingNotAFileIsRefused)
{
    using TestSupport::SpecialFile;
    const auto model = modelWith({gradedQuiz()});
    std::vector<std::pair<std::string, QString>> places;
    for (const SpecialFile kind : {SpecialFile::fifo, SpecialFile::socket, SpecialFile::device}) {
        const QString name = QStringLiteral("Scores %1.csv").arg(int(kind));
        if (TestSupport::makeSpecialFile(saves.path() / name.toStdString(), kind))
            places.emplace_back(TestSupport::specialFileName(kind), name);
    }
    ASSERT_TRUE(QFile::link(savePath(QStringLiteral("Loop A.csv")), savePath(QStringLiteral("Loop B.csv"))));
    ASSERT_TRUE(QFile::link(savePath(QStringLiteral("Loop B.csv")), savePath(QStringLiteral("Loop A.csv"))));
    ASSERT_EQ(::symlink("Itself.csv", QFile::encodeName(savePath(QStringLiteral("Itself.csv"))).constData()), 0);
    ASSERT_TRUE(QFile::link(savePath(QStringLiteral("Scores 0.csv")), savePath(QStringLiteral("To FIFO.csv"))));
    places.emplace_back("a loop of two links", QStringLiteral("Loop A.csv"));
    places.emplace_back("a link to itself", QStringLiteral("Itself.csv"));
    places.emplace_back("a link to a FIFO", QStringLiteral("To FIFO.csv"));

    // Every entry of the folder as it stands: name, inode, kind and link text.
    const auto folderState = [this] {
        std::vector<std::tuple<std::string, ino_t, mode_t, dev_t, std::string>> entries;
        for (const auto& entry : std::filesystem::directory_iterator(saves.path())) {
            struct stat status {};
            ::lstat(entry.path().c_str(), &status);
            std::error_code ignored;
            entries.emplace_back(entry.path().filename().string(), status.st_ino, status.st_mode, status.st_rdev,
                                 std::filesystem::read_symlink(entry.path(), ignored).string());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = folderState();

    for (const auto& [what, name] : places) {
        model->setMessage(std::nullopt);
        ui->saveLocation = savePath(name);
        model->exportGradebookCSV();
        ASSERT_TRUE(model->message()) << what;
        EXPECT_EQ(model->message()->title, QStringLiteral("The file couldn\u2019t be saved")) << what;
        EXPECT_EQ(model->message()->detail,
                  QStringLiteral("\u201C%1\u201D isn\u2019t a regular file, so Ovelle left it as it is. Choose "
                                 "another name.")
                      .arg(name))
            << what;
    }
    EXPECT_EQ(folderState(), before);
}

// ---- Sheet pages --------------------------------------------------------------------------

TEST_F(ExportsTest, SheetPagesFollowCopiesRosterAndVersion)
{
    ExamDocument long_ = gradedQuiz(QStringLiteral("Long"), 3);
    long_.exam.setQuestionCount(120);
    long_.roster.students.push_back({QStringLiteral("0042"), QStringLiteral("Al"), QStringLiteral("Avery")});
    ExamDocument noRoster = gradedQuiz(QStringLiteral("No roster"));
    noRoster.roster = Roster();
    const auto model = modelWith({long_, noRoster});
    model->setSelectedID(long_.id());
    model->setPrintVersion(2);

    std::vector<AppModel::SheetPage> pages = model->sheetPages();
    ASSERT_EQ(pages.size(), 60u) << "30 copies of a two-page sheet";
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i], (AppModel::SheetPage{2, static_cast<int>(i % 2) + 1, std::nullopt})) << i;

    for (const int copies : {0, -3}) {
        model->setPrintCopies(copies);
        EXPECT_EQ(model->sheetPages().size(), 2u) << "one blank sheet for " << copies;
    }

    model->setPrintForRoster(true);
    pages = model->sheetPages();
    const std::vector<QString> names = {QStringLiteral("Al Avery"), QStringLiteral("Ben Avery"),
                                        QStringLiteral("Cy Cole"), QStringLiteral("Ada Grey")};
    const std::vector<QString> ids = {QStringLiteral("0042"), QStringLiteral("1002"), QStringLiteral("1003"),
                                      QStringLiteral("1001")};
    ASSERT_EQ(pages.size(), 8u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ASSERT_TRUE(pages[i].fill);
        EXPECT_EQ(*pages[i].fill, (SheetFill{names[i / 2], ids[i / 2], false}));
        EXPECT_EQ(pages[i].page, static_cast<int>(i % 2) + 1);
    }

    // The key sheet is always version A, with the key's fill, one entry per page.
    const std::vector<AppModel::SheetPage> key = model->keySheetPages();
    ASSERT_EQ(key.size(), 2u);
    EXPECT_EQ(key[0], (AppModel::SheetPage{0, 1, SheetFill::answerKey()}));
    EXPECT_EQ(key[1], (AppModel::SheetPage{0, 2, SheetFill::answerKey()}));
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.setQuestionCount(150); });
    EXPECT_EQ(model->keySheetPages().size(), 2u);

    // A roster switched on without students prints blank copies.
    model->setSelectedID(noRoster.id());
    model->setPrintVersion(0);
    model->setPrintCopies(4);
    EXPECT_EQ(model->sheetPages().size(), 4u);
    EXPECT_FALSE(model->sheetPages().front().fill);

    model->setSelectedID(std::nullopt);
    EXPECT_TRUE(model->sheetPages().empty());
    EXPECT_TRUE(model->keySheetPages().empty());
}

// ---- Saving sheets -----------------------------------------------------------------------

// Suggested names, and files that hold what was chosen when the panel opened.
TEST_F(ExportsTest, SavedSheetFilesAndTheirNames)
{
    ExamDocument quiz = gradedQuiz(QStringLiteral("Quiz 3"), 2);
    const std::vector<ExamQuestion> questions = fourQuestions();
    quiz.exam.questions = questions;
    ExamDocument single = gradedQuiz(QStringLiteral("Single"));
    single.exam.questions = questions;
    const auto model = modelWith({quiz, single});
    model->setSelectedID(quiz.id());
    model->setPrintCopies(3);
    model->setPrintVersion(1);

    const SavedPdf cases[] = {
        {[&] { model->saveSheetsPDF(); }, QStringLiteral("Quiz 3 Version B Sheets.pdf"),
         QStringLiteral("Save the answer sheets as a PDF."), QStringLiteral("Quiz 3"), 3, QStringLiteral("VERSION"),
         true},
        {[&] { model->saveAnswerKeySheetPDF(); }, QStringLiteral("Quiz 3 Answer Key Sheet.pdf"),
         QStringLiteral("Save a sheet to bubble as the answer key."), QStringLiteral("Quiz 3"), 1,
         QStringLiteral("ANSWER KEY")},
        {[&] { model->saveAnswerKeysPDF(); }, QStringLiteral("Quiz 3 Answer Keys.pdf"),
         QStringLiteral("Save each version's answer key and question order."), QStringLiteral("Quiz 3 Answer Keys"), 2},
        {[&] { model->saveQuestionSheetPDF(false); }, QStringLiteral("Quiz 3 Questions Version B.pdf"),
         QStringLiteral("Save the question sheet as a PDF."), QStringLiteral("Quiz 3 Questions"), 1,
         QStringLiteral("Version B")},
        {[&] { model->saveQuestionSheetPDF(true); }, QStringLiteral("Quiz 3 Questions Version B.pdf"),
         QStringLiteral("Save the question sheet as a PDF."), QStringLiteral("Quiz 3 Questions"), 2,
         QStringLiteral("Quiz 3: answer key"), true},
    };
    for (const SavedPdf& c : cases)
        expectSaved(c);

    // One version: the sheets' name still names it, the question sheet's doesn't.
    model->setSelectedID(single.id());
    model->saveSheetsPDF();
    EXPECT_EQ(ui->saveRequests.back().fileName, QStringLiteral("Single Version A Sheets.pdf"));
    model->saveQuestionSheetPDF(false);
    EXPECT_EQ(ui->saveRequests.back().fileName, QStringLiteral("Single Questions.pdf"));

    // A test without question texts offers no question sheet.
    const std::size_t requests = ui->saveRequests.size();
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.questions.reset(); });
    model->saveQuestionSheetPDF(true);
    EXPECT_EQ(ui->saveRequests.size(), requests);
}

// What is saved is what was asked for when the panel opened, not what changed while it
// was up.
TEST_F(ExportsTest, PanelKeepsWhatWasChosenWhenItOpened)
{
    const ExamDocument quiz = gradedQuiz();
    const auto model = modelWith({quiz});
    ui->deferSaves = true;
    model->setPrintCopies(2);
    model->saveSheetsPDF();
    ASSERT_TRUE(ui->pendingSave);
    model->setPrintCopies(5);
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.title = QStringLiteral("Renamed"); });
    ui->pendingSave(savePath(QStringLiteral("sheets.pdf")));
    PdfFile pdf(saved(QStringLiteral("sheets.pdf")));
    EXPECT_EQ(pdf.pageCount(), 2);
    EXPECT_EQ(pdf.info()[QStringLiteral("Title")], QStringLiteral("Quiz 3"));
}

// ---- Printing ------------------------------------------------------------------------------

TEST_F(ExportsTest, PrintsSheetsAndKeySheetThroughThePrinter)
{
    ExamDocument a4 = gradedQuiz(QStringLiteral("A4 quiz"));
    a4.exam.paper = Paper::a4;
    a4.modified = Date::now().addingSeconds(-60);
    const auto model = modelWith({gradedQuiz(), a4});
    model->setPrintCopies(3);

    model->printAnswerSheets();
    ASSERT_EQ(ui->printJobs.size(), 1u);
    EXPECT_EQ(ui->printJobs.back().title, QStringLiteral("Quiz 3"));
    {
        PdfFile printed(ui->printed);
        EXPECT_EQ(printed.pageCount(), 3);
        EXPECT_EQ(printed.info()[QStringLiteral("Page size")], QStringLiteral("612 x 792 pts (letter)"));
    }
    model->printAnswerKeySheet();
    EXPECT_TRUE(PdfFile(ui->printed).text(1).contains(QStringLiteral("ANSWER KEY")));

    model->setSelectedID(a4.id());
    model->printAnswerSheets();
    EXPECT_EQ(PdfFile(ui->printed).info()[QStringLiteral("Page size")], QStringLiteral("595 x 842 pts (A4)"));
    EXPECT_FALSE(model->message());
}

// A sheet whose code can't be made is never printed: no job starts, and the teacher is told.
// So is a job the printer fails.
TEST_F(ExportsTest, SheetsWithoutTheirCodePrintNothing)
{
    const auto model = modelWith({gradedQuiz()});
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.questionCount = 250; });
    model->printAnswerSheets();
    EXPECT_TRUE(ui->printJobs.empty());
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, QStringLiteral("The sheets couldn’t be printed"));
    EXPECT_EQ(model->message()->detail, QStringLiteral("Please try again."));

    // A job the printer fails is told the same way; a cancelled one says nothing.
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.questionCount = 4; });
    const struct Case {
        Outcome answer;
        bool told;
    } cases[] = {{Outcome::failed, true}, {Outcome::cancelled, false}, {Outcome::printed, false}};
    for (const Case& c : cases) {
        model->setMessage(std::nullopt);
        ui->answer = c.answer;
        model->printAnswerKeySheet();
        EXPECT_EQ(model->message().has_value(), c.told) << static_cast<int>(c.answer);
    }
    EXPECT_EQ(ui->printJobs.size(), 3u);
}

TEST_F(ExportsTest, PrintsQuestionSheetsWithTheirFooter)
{
    ExamDocument quiz = gradedQuiz();
    const auto model = modelWith({quiz});
    model->printQuestionSheet(false);
    EXPECT_TRUE(ui->printJobs.empty()) << "no question texts, nothing to print";

    const std::vector<ExamQuestion> questions = fourQuestions();
    model->update(std::nullopt, [&](ExamDocument& document) { document.exam.questions = questions; });
    model->printQuestionSheet(true);
    ASSERT_EQ(ui->printJobs.size(), 1u);
    EXPECT_EQ(ui->printJobs.back().title, QStringLiteral("Quiz 3 Questions"));
    const QStringList pages = PrintTest::pageTexts(ui->printed);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Quiz 3: answer key")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Ovelle \u00B7 Test ") + quiz.exam.shortCode()
                                  + QStringLiteral(" \u00B7 Version A \u00B7 Page 2 of 2")));

    StarterQuiz starter;
    starter.id = QStringLiteral("cells");
    starter.title = QStringLiteral("Cells");
    starter.grade = 7;
    starter.subject = StarterQuiz::Subject::science;
    starter.questions = {{QStringLiteral("Powerhouse?"),
                          {QStringLiteral("Mitochondrion"), QStringLiteral("Ribosome")},
                          QStringLiteral("A"),
                          QStringLiteral("It makes ATP.")}};
    model->printStarterQuestionSheet(starter);
    ASSERT_EQ(ui->printJobs.size(), 2u);
    EXPECT_EQ(ui->printJobs.back().title, starter.examTitle() + QStringLiteral(" Questions"));
    EXPECT_EQ(PrintTest::pageTexts(ui->printed).size(), 1) << "no answer-key page";

    ui->saveLocation = savePath(QStringLiteral("starter.pdf"));
    model->saveStarterQuestionSheet(starter);
    EXPECT_EQ(ui->saveRequests.back().fileName, QStringLiteral("Grade 7 Science- Cells Questions.pdf"));
    EXPECT_EQ(ui->saveRequests.back().message,
              QStringLiteral("Save the question sheet, with the answer key page at the end."));
    EXPECT_EQ(PdfFile(saved(QStringLiteral("starter.pdf"))).pageCount(), 2);
    EXPECT_EQ(model->tests().size(), 1u) << "a starter quiz is never added";
}

} // namespace
