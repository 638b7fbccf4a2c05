/*
 * Checks how launches that share a name settle which of them stays. start() answers with a role:
 * primary for the launch that gets the lock, handedOver for one that reaches a listening primary,
 * failed for one whose wait runs out. A primary can be reached only after listen(), so the tests
 * call start() first and listen() second. Most of them keep their instances in one thread and a
 * private runtime folder; the last one starts the real program twice.
 */
#include "Shell/SingleInstance.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets its own runtime folder, so it never meets a running Ovelle.
struct RuntimeFolder {
    TestSupport::TemporaryFolder folder;
    // Read before the constructor body overwrites the variable, so the destructor has the earlier
    // value to put back.
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    RuntimeFolder()
    {
        QFile::setPermissions(QString::fromStdString(folder.path().string()),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.path().string()));
    }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", saved); }
};

TEST(SingleInstance, ASecondLaunchHandsOverAndTheFirstIsAsked)
{
    RuntimeFolder runtime;
    const QString name = SingleInstance::nameFor(QStringLiteral("/home/teacher/.local/share/Ovelle"));
    SingleInstance first(name);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    SingleInstance second(name);
    EXPECT_EQ(second.start(), SingleInstance::Role::handedOver);
    // wait() counts only a signal that comes while it runs. Both instances live in this thread, so
    // first answers the request when the event loop turns here, after second.start() has returned.
    EXPECT_TRUE(asked.wait(2000));
    EXPECT_EQ(asked.count(), 1);

    // Another library is another instance.
    SingleInstance elsewhere(SingleInstance::nameFor(QStringLiteral("/tmp/other/Ovelle")));
    EXPECT_EQ(elsewhere.start(), SingleInstance::Role::primary);
    // A launch that finds the lock taken but nobody listening yet waits, then gives up.
    SingleInstance third(SingleInstance::nameFor(QStringLiteral("/tmp/other/Ovelle")));
    // elsewhere holds the lock without having called listen(), and its process is this live one,
    // so the lock isn't stale and can't be taken over.
    EXPECT_EQ(third.start(std::chrono::milliseconds(200)), SingleInstance::Role::failed);
}

TEST(SingleInstance, OnlyTheRequestComesForward)
{
    RuntimeFolder runtime;
    SingleInstance first(QStringLiteral("ovelle-test"));
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    QLocalSocket stranger;
    stranger.connectToServer(first.socketPath());
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write(QByteArray(200, 'x'));
    stranger.waitForBytesWritten(1000);
    // Turns the event loop so first can read the bytes; without that, a count of 0 would prove
    // nothing.
    QTest::qWait(200);
    EXPECT_EQ(asked.count(), 0);
}

TEST(SingleInstance, ALockLeftByADeadProcessIsTakenOver)
{
    RuntimeFolder runtime;
    // A process that has ended: its pid names nobody now.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished(5000));
    const qint64 pid = ended.processId() > 0 ? ended.processId() : 999999;

    SingleInstance probe(QStringLiteral("ovelle-stale"));
    QFile lock(probe.lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Process id, application name and host name, one to a line, as QLockFile lays them out. The
    // host must be this one, since a pid says nothing about another machine.
    lock.write(QByteArray::number(pid) + "\novelle\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // An ordinary file takes the place of the dead process's socket. A Unix socket can't be bound
    // to a path that exists, so listen() below needs it cleared first.
    QFile leftover(probe.socketPath());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    EXPECT_EQ(probe.start(std::chrono::milliseconds(300)), SingleInstance::Role::primary);
    ASSERT_TRUE(probe.listen());
    SingleInstance second(QStringLiteral("ovelle-stale"));
    EXPECT_EQ(second.start(), SingleInstance::Role::handedOver);
}

} // namespace

namespace {

// The app itself, launched twice over one library: the second launch leaves at once and
// the first runs on.
TEST(SingleInstance, TheSecondLaunchOfTheAppExits)
{
    TestSupport::TemporaryFolder home;
    const QString root = QString::fromStdString(home.path().string());
    QDir(root).mkpath(QStringLiteral("run"));
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), root + QLatin1Char('/') + QString::fromLatin1(variable));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + "/run");
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(OVELLE_APP_PROGRAM));
    ASSERT_TRUE(first.waitForStarted(5000));
    // Listening means the first has its lock and socket.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Sockets count as system files, which entryList() leaves out unless QDir::System is
        // given.
        return !QDir(root + "/run").entryList({QStringLiteral("ovelle-*.socket")}, QDir::System).isEmpty();
    }, 20000));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(OVELLE_APP_PROGRAM));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
}

} // namespace
