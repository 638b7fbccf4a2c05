#include "Shell/SingleInstance.h"

#include "TestSupport.h"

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
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    SingleInstance second(name);
    EXPECT_EQ(second.start(), SingleInstance::Role::handedOver);
    EXPECT_TRUE(asked.wait(2000));
    EXPECT_EQ(asked.count(), 1);

    // Another library is another instance.
    SingleInstance elsewhere(SingleInstance::nameFor(QStringLiteral("/tmp/other/Ovelle")));
    EXPECT_EQ(elsewhere.start(), SingleInstance::Role::primary);
}

TEST(SingleInstance, OnlyTheRequestComesForward)
{
    RuntimeFolder runtime;
    SingleInstance first(QStringLiteral("ovelle-test"));
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    QLocalSocket stranger;
    stranger.connectToServer(first.socketPath());
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write(QByteArray(200, 'x'));
    stranger.waitForBytesWritten(1000);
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
    lock.write(QByteArray::number(pid) + "\novelle\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile leftover(probe.socketPath());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    EXPECT_EQ(probe.start(std::chrono::milliseconds(300)), SingleInstance::Role::primary);
    SingleInstance second(QStringLiteral("ovelle-stale"));
    EXPECT_EQ(second.start(), SingleInstance::Role::handedOver);
}

} // namespace
