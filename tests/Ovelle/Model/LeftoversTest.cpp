// What a process killed at one step of its work leaves behind, and what the next
// start-ups clear: a helper program (tests/KillPoint) is killed at that step.
#include "JobFixtures.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

using namespace JobFixtures;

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
    // A model over the library that has started and finished its start-up's file work.
    std::unique_ptr<AppModel> start() const
    {
        AppModel::Options options;
        options.libraryFolder = root;
        options.saveDelay = std::chrono::hours(1);
        auto model = std::make_unique<AppModel>(options);
        AppModelTestAccess::files(*model).waitUntilIdle();
        return model;
    }
    // The test saved again, as any change would, and the model quit.
    void saveAgain() const
    {
        auto model = start();
        model->update(test.id(), [](ExamDocument& document) { document.exam.title = QStringLiteral("Saved again"); });
        AppModelTestAccess::prepareToQuit(*model);
    }
};

// A write of a test killed mid-way leaves its hidden temporary. It is newer than the
// test's last save, so it stays (it could be a write still going on) until the test is
// saved again; the start-up after that removes it.
TEST(Leftovers, ATemporaryOfAKilledWriteGoesOnceTheTestIsSavedAgain)
{
    KilledLibrary k;
    const QByteArray before = TestSupport::readFile((k.home.path() / "Ovelle" / "Tests" / (k.idText() + ".json").toStdString()));
    const Killed run = runKilled(k.dataHome(), {QStringLiteral("save")});
    EXPECT_EQ(run.status, QProcess::CrashExit) << "exit code " << run.exitCode;
    const QStringList left = k.entries(QStringLiteral("Tests"));
    const QString temporary = QLatin1Char('.') + k.idText() + QStringLiteral(".json.");
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    EXPECT_TRUE(left.contains(k.idText() + QStringLiteral(".json")));
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const QString& name) { return name.startsWith(temporary); }));
    EXPECT_EQ(TestSupport::readFile(k.home.path() / "Ovelle" / "Tests" / (k.idText() + ".json").toStdString()), before);

    k.start();
    EXPECT_EQ(k.entries(QStringLiteral("Tests")).size(), 2) << "newer than the test's save: kept";
    k.saveAgain();
    k.start();
    EXPECT_EQ(k.listing(QStringLiteral("Tests")), (k.idText() + QStringLiteral(".json")).toStdString());
    EXPECT_EQ(k.stored.loadAll().front().exam.title, "Saved again");
}

// A grading run killed after writing its pictures and before saving the sheets that name
// them leaves pictures nothing names. Once the test has been saved since, they go.
TEST(Leftovers, PicturesOfAKilledRunGoOnceTheTestIsSavedAgain)
{
    KilledLibrary k;
    const Killed run = runKilled(k.dataHome(), {QStringLiteral("grade")});
    EXPECT_EQ(run.status, QProcess::CrashExit) << "exit code " << run.exitCode;
    const QString pictures = QStringLiteral("Images/") + k.idText();
    ASSERT_EQ(k.entries(pictures).size(), 2);
    EXPECT_TRUE(k.stored.loadAll().front().sheets.empty()) << "the sheets were never saved";

    k.start();
    EXPECT_EQ(k.entries(pictures).size(), 2) << "newer than the test's save: kept";
    k.saveAgain();
    k.start();
    EXPECT_EQ(k.listing(pictures), "");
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
