#include "ModelTestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using ModelTest::Library;

namespace {

struct QuitRun {
    QProcess::ExitStatus status;
    int exitCode;
    QString storedTitle;
};

QuitRun runQuitProgram(const QStringList& arguments)
{
    Library library;
    ExamLibrary stored(library.path() + QStringLiteral("/Ovelle"));
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Before"), Date::now(), 10, 4, 4, Paper::letter, 1);
    document.modified = Date::now();
    EXPECT_TRUE(stored.save(document).ok());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), library.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OVELLE_QUIT_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(20000)) << "the program did not end";
    const auto documents = stored.loadAll();
    return {process.exitStatus(), process.exitCode(), documents.empty() ? QString() : documents.front().exam.title};
}

// A signal (a kill, Ctrl+C in a terminal, a closed terminal) quits through the event
// loop, so the edit made 0.1 s before, still waiting for its save delay, is written.
TEST(AppModelQuit, ASignalQuitsNormallyAndWritesThePendingEdit)
{
    for (const QString signal : {"SIGTERM", "SIGINT", "SIGHUP"}) {
        SCOPED_TRACE(signal.toStdString());
        const QuitRun run = runQuitProgram({signal});
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.storedTitle, QStringLiteral("Edited before ") + signal);
    }
}

// Without the handlers the same signal ends the process on the spot and the edit is lost:
// what the test above guards against.
TEST(AppModelQuit, WithoutTheHandlersTheEditIsLost)
{
    const QuitRun run = runQuitProgram({QStringLiteral("SIGTERM"), QStringLiteral("--no-handlers")});
    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.storedTitle, "Before");
}

} // namespace
