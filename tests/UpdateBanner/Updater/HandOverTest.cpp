#include "HandOver.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace SoftwareUpdate;

namespace {

// When the package handed to the installer may go, and what the user is told: the
// installer may still be reading it when the app is opened again.
TEST(HandOverTest, AHandOverGoesOnlyOnceItCanNoLongerBeNeeded)
{
    using Report = HandOverVerdict::Report;
    const QDateTime now(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    const auto ago = [&](qint64 seconds) { return std::optional<QDateTime>(now.addSecs(-seconds)); };
    struct Case {
        const char* name;
        QString handed;
        std::optional<QDateTime> at;
        QString running;
        bool installerRunning;
        HandOverVerdict verdict;
    };
    const Case cases[] = {
        {"reopened a second later, still on the old version", "1.2.0", ago(1), "1.0.0", false, {Report::wait, false}},
        {"reopened on the new version at once", "1.2.0", ago(1), "1.2.0", false, {Report::installed, true}},
        {"the new version, its installer still open", "1.2.0", ago(1), "1.2.0", true, {Report::installed, false}},
        {"an even newer version runs", "1.2.0", ago(30), "1.3", false, {Report::installed, true}},
        {"just under the hour", "1.2.0", ago(3599), "1.0.0", false, {Report::wait, false}},
        {"an hour on, not installed", "1.2.0", ago(3600), "1.0.0", false, {Report::notInstalled, true}},
        {"hours on, the installer still running", "1.2.0", ago(7200), "1.0.0", true, {Report::wait, false}},
        {"no time recorded (an older record)", "1.2.0", std::nullopt, "1.0.0", false, {Report::notInstalled, true}},
        {"a time an hour ahead (the clock was set back)", "1.2.0", ago(-3600), "1.0.0", false, {Report::notInstalled, true}},
        {"a time a little ahead", "1.2.0", ago(-5), "1.0.0", false, {Report::wait, false}},
        {"a version that isn't one", "1.2.0\n", ago(7200), "1.0.0", false, {Report::nothing, true}},
    };
    for (const Case& c : cases) {
        const HandOverVerdict verdict = judgeHandOver(c.handed, c.at, c.running, now, c.installerRunning);
        EXPECT_EQ(verdict.report, c.verdict.report) << c.name;
        EXPECT_EQ(verdict.removeFolder, c.verdict.removeFolder) << c.name;
    }
}

TEST(HandOverTest, AProcessIsKnownByItsNumberAndItsStart)
{
    const auto self = identifyProcess(QCoreApplication::applicationPid());
    ASSERT_TRUE(self);
    EXPECT_TRUE(isRunning(*self));
    // The same number started at another time is another process.
    EXPECT_FALSE(isRunning(ProcessIdentity{self->id, self->started + 1}));

    QProcess sleeper;
    sleeper.start("sleep", {"30"});
    ASSERT_TRUE(sleeper.waitForStarted());
    const auto child = identifyProcess(sleeper.processId());
    ASSERT_TRUE(child);
    EXPECT_TRUE(isRunning(*child));
    sleeper.kill();
    ASSERT_TRUE(sleeper.waitForFinished());
    EXPECT_FALSE(isRunning(*child));
    EXPECT_FALSE(identifyProcess(0));
    EXPECT_FALSE(identifyProcess(-1));
}

// A process that has ended but that its parent has not yet collected (a zombie) still
// holds its number and shows in /proc, yet runs no more. Held in that state by waiting
// for it without collecting it, so its number can't be taken by another process while
// the test looks, however busy the machine.
TEST(HandOverTest, AnEndedProcessIsNotTakenForARunningOne)
{
    pid_t id = 0;
    char program[] = "sleep";
    char seconds[] = "30";
    char* arguments[] = {program, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&id, "sleep", nullptr, nullptr, arguments, environ), 0);
    const auto running = identifyProcess(id);
    ASSERT_TRUE(running);
    EXPECT_TRUE(isRunning(*running));

    ASSERT_EQ(::kill(id, SIGKILL), 0);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, id_t(id), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral("/proc/%1/stat").arg(id)));
    EXPECT_FALSE(identifyProcess(id));
    EXPECT_FALSE(isRunning(*running));
    ::waitpid(id, nullptr, 0);
}

} // namespace
