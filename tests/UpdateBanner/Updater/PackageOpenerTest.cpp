#include "PackageOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace SoftwareUpdate {

// Outcomes by name in failure messages.
void PrintTo(InstallerLaunch::Outcome outcome, std::ostream* out)
{
    switch (outcome) {
    case InstallerLaunch::Outcome::started:
        *out << "started";
        return;
    case InstallerLaunch::Outcome::notStarted:
        *out << "notStarted";
        return;
    case InstallerLaunch::Outcome::notOpened:
        *out << "notOpened";
        return;
    }
    *out << int(outcome);
}

} // namespace SoftwareUpdate

using namespace SoftwareUpdate;

namespace {

// Stand-ins for xdg-open, each a small shell script in a folder of its own.
class PackageOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        packagePath = folder.filePath("ovelle_1.2.0.deb");
        QFile package(packagePath);
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    }

    QString opener(const QString& name, const QByteArray& body)
    {
        const QString path = folder.filePath(name);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Opens the package with `program`, watched for `watch`, and waits for the answer.
    std::optional<InstallerLaunch> open(const QString& program, std::chrono::milliseconds watch)
    {
        auto answer = std::make_shared<std::optional<InstallerLaunch>>();
        bool inside = true;
        bool answeredInside = false;
        openPackage(program, packagePath, watch, [answer, &inside, &answeredInside](InstallerLaunch launch) {
            answeredInside = inside;
            *answer = launch;
        });
        inside = false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 60000)) << "no answer within a minute";
        EXPECT_FALSE(answeredInside);
        return *answer;
    }

    QTemporaryDir folder;
    QString packagePath;
};

// An opener that ends is judged by its exit status, however long it takes to end (the
// watch is far longer than any of them needs, so a busy machine changes nothing).
TEST_F(PackageOpenerTest, AnOpenerThatEndsIsJudgedByItsStatus)
{
    using Outcome = InstallerLaunch::Outcome;
    struct Case {
        const char* name;
        QByteArray script;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"exits with success", "exit 0", Outcome::started},
        {"exits with a failure status", "exit 1", Outcome::notOpened},
        {"finds no handler for the file", "exit 3", Outcome::notOpened},
        {"is ended by a signal", "kill -KILL $$", Outcome::notOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto launch = open(opener("xdg-open", c.script), std::chrono::seconds(60));
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->outcome, c.outcome);
        EXPECT_FALSE(launch->process); // nothing left running to wait for
    }
}

// The opener gets the package's absolute path as its one argument, whatever it holds: no
// shell splits or expands it on the way.
TEST_F(PackageOpenerTest, TheOpenerGetsThePackageAsItsOneArgument)
{
    packagePath = folder.filePath("a folder; $(touch hacked)/ovelle 1.2.0.deb");
    QDir().mkpath(QFileInfo(packagePath).path());
    const QString told = folder.filePath("told");
    const QString program = opener("xdg-open", "printf '%s\\n' \"$#\" \"$1\" > '" + told.toUtf8() + "'");
    const auto launch = open(program, std::chrono::seconds(60));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->outcome, InstallerLaunch::Outcome::started);
    QFile file(told);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "1\n" + packagePath + "\n");
}

// An opener still running when the watch ends counts as started, with its process, which
// is collected once it ends (no zombie is left while the app runs on).
TEST_F(PackageOpenerTest, AnOpenerStillRunningCountsAsStartedWithItsProcess)
{
    const auto launch = open(opener("xdg-open", "exec sleep 60"), std::chrono::milliseconds(100));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->outcome, InstallerLaunch::Outcome::started);
    ASSERT_TRUE(launch->process);
    EXPECT_TRUE(isRunning(*launch->process));

    ASSERT_EQ(::kill(pid_t(launch->process->id), SIGKILL), 0);
    const QString entry = QStringLiteral("/proc/%1").arg(launch->process->id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(entry); }, 30000)) << "left as a zombie";
}

TEST_F(PackageOpenerTest, AnOpenerThatCannotRunIsNotStarted)
{
    const QString notExecutable = folder.filePath("not-executable");
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    for (const QString& program : {folder.filePath("missing"), notExecutable}) {
        SCOPED_TRACE(program.toStdString());
        const auto launch = open(program, std::chrono::seconds(60));
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->outcome, InstallerLaunch::Outcome::notStarted);
    }
}

} // namespace
