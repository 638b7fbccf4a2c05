// What a process killed at one step of its work leaves behind, and what the next
// start-ups clear: a helper program (tests/KillPoint) is killed at that step.
#include "JobFixtures.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace JobFixtures;
namespace fs = std::filesystem;

namespace {

struct Killed {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = 0;
};

// Runs the helper over the library (in <folder>/Ovelle) with the temporary folder given.
Killed runKilled(const QString& dataHome, const QStringList& arguments, const QString& temporary = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    if (!temporary.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), temporary);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OVELLE_KILL_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << "the helper did not end";
    return {process.exitStatus(), process.exitCode()};
}

// A library the helper finds in $XDG_DATA_HOME/Ovelle, with one test in it.
struct KilledLibrary {
    TestSupport::TemporaryFolder home;
    QString root = QString::fromStdString((home.path() / "Ovelle").string());
    ExamLibrary stored{root};
    ExamDocument test;

    KilledLibrary()
    {
        test.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date::now(), 10, 4, 4, Paper::letter, 3);
        test.modified = Date::now();
        EXPECT_TRUE(stored.save(test).ok());
    }
    QString dataHome() const { return QString::fromStdString(home.path().string()); }
    QString idText() const { return Json::uuidText(test.id()); }
    QStringList entries(const QString& folder) const
    {
        return QDir(root + QLatin1Char('/') + folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    std::string listing(const QString& folder) const { return entries(folder).join(' ').toStdString(); }
    // The app started anew over the library (a process of its own, as the next launch
    // is), until its start-up's file work is done.
    void startAnew() const
    {
        const Killed run = runKilled(dataHome(), {QStringLiteral("start")});
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0);
    }
    // The test saved again in this process, as any change would, and the model quit.
    void saveAgain() const
    {
        AppModel::Options options;
        options.libraryFolder = root;
        options.saveDelay = std::chrono::hours(1);
        AppModel model(options);
        model.update(test.id(), [](ExamDocument& document) { document.exam.title = QStringLiteral("Saved again"); });
        AppModelTestAccess::prepareToQuit(model);
    }
};

// A write killed mid-way leaves its hidden temporary; nothing can still be writing it
// once the app starts again, so that start removes it, whether the test's file was
// there before (an edit's save) or not (a new test's first save).
TEST(Leftovers, ATemporaryOfAKilledWriteGoesAtTheNextStart)
{
    for (const char* step : {"save", "new"}) {
        SCOPED_TRACE(step);
        KilledLibrary k;
        const fs::path file = k.home.path() / "Ovelle" / "Tests" / (k.idText() + ".json").toStdString();
        const QByteArray before = TestSupport::readFile(file);
        const Killed run = runKilled(k.dataHome(), {QString::fromLatin1(step)});
        EXPECT_EQ(run.status, QProcess::CrashExit) << "exit code " << run.exitCode;
        const QStringList left = k.entries(QStringLiteral("Tests"));
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
        EXPECT_TRUE(left.contains(k.idText() + QStringLiteral(".json")));
        EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const QString& name) {
            return name.startsWith(QLatin1Char('.')) && name.contains(QStringLiteral(".json."));
        }));
        EXPECT_EQ(TestSupport::readFile(file), before);

        k.startAnew();
        EXPECT_EQ(k.listing(QStringLiteral("Tests")), (k.idText() + QStringLiteral(".json")).toStdString());
        EXPECT_EQ(TestSupport::readFile(file), before);
    }
}

// A grading run killed after writing its pictures and before saving the sheets that name
// them leaves pictures nothing names. They are newer than the test's file, so they stay
// until the test has been saved since; the start after that removes them.
TEST(Leftovers, PicturesOfAKilledRunGoOnceTheTestIsSavedAgain)
{
    KilledLibrary k;
    const Killed run = runKilled(k.dataHome(), {QStringLiteral("grade")});
    EXPECT_EQ(run.status, QProcess::CrashExit) << "exit code " << run.exitCode;
    const QString pictures = QStringLiteral("Images/") + k.idText();
    ASSERT_EQ(k.entries(pictures).size(), 2);
    EXPECT_TRUE(k.stored.loadAll().front().sheets.empty()) << "the sheets were never saved";

    k.startAnew();
    EXPECT_EQ(k.entries(pictures).size(), 2) << "newer than the test's save: kept";
    k.saveAgain();
    k.startAnew();
    EXPECT_EQ(k.listing(pictures), "");
    EXPECT_EQ(k.stored.loadAll().front().exam.title, "Saved again");
}

// A grading run's snapshot of the scan has no name once it is open: killed while the
// scan is read, the run leaves nothing in the temporary folder.
TEST(Leftovers, AKilledRunLeavesNoSnapshotOfTheScan)
{
    KilledLibrary k;
    TestSupport::TemporaryFolder temporary;
    TestSupport::TemporaryFolder scans;
    const QString scan = writePDF(scans.path(), QStringLiteral("class.pdf"), {blankPage(), blankPage()});
    const Killed run = runKilled(k.dataHome(), {QStringLiteral("read"), scan},
                                 QString::fromStdString(temporary.path().string()));
    EXPECT_EQ(run.status, QProcess::CrashExit) << "exit code " << run.exitCode;
    EXPECT_EQ(QDir(QString::fromStdString(temporary.path().string()))
                  .entryList({QStringLiteral("ovelle-scan-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                  .join(' ')
                  .toStdString(),
              "");
}

} // namespace
