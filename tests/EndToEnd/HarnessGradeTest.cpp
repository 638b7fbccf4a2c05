/*
 * Runs the developer tool as a separate process and judges its grade command by what a caller
 * sees: exit code, standard output and standard error. Each test renders sheets into its own
 * temporary folder, passes the paths to the tool, then checks the JSON it prints or what it left
 * in the library folder.
 */
#include "TestSupport.h"

#include "Exam/Exam.h"
#include "Library/ExamLibrary.h"
#include "Sheets/ScanSimulator.h"
#include "Support/Json.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct HarnessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

HarnessRun harness(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(OVELLE_DEV_TOOL), arguments);
    process.waitForFinished(120000);
    // A crashed process has no exit code of its own, so it is reported as -1 and can't pass for
    // success.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QString write(const fs::path& path, const QByteArray& bytes)
{
    return TestSupport::writeFile(path.parent_path(), QString::fromStdString(path.filename().string()), bytes);
}

// A test and two photographed sheets of it, one per image file.
struct Inputs {
    Exam exam;
    QString test;
    QStringList images;
};

Inputs inputs(const TestSupport::TemporaryFolder& folder)
{
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Harness"), Date{700000000}, 10, 4, 0, Paper::letter, 3);
    Inputs in{exam, write(folder.path() / "test.json", *Json::encodeValue(exam)), {}};
    // Both images show the same page with the same ten answers, so only the file names can tell
    // their results apart.
    for (const char* name : {"first.png", "second.png"}) {
        SimulatedSheet sheet;
        sheet.answers.assign(10, 1);
        const GrayImage page = ScanSimulator::renderPage(exam, sheet, 1, ScanDistortion{}, 100);
        in.images << write(folder.path() / name, *page.pngData());
    }
    return in;
}

TEST(HarnessGrade, EachImageFileIsItsOwnSource)
{
    TestSupport::TemporaryFolder folder;
    const Inputs in = inputs(folder);
    const HarnessRun run = harness({QStringLiteral("grade"), in.test, in.images[0], in.images[1], QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto pages = Json::Value::parse(run.out.toStdString());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]["source"], "first.png");
    EXPECT_EQ(pages[1]["source"], "second.png");
    // Page numbers start again with each file: the second image is page 1 of its own source, not
    // page 2 of a joint scan.
    EXPECT_EQ(pages[1]["sourcePage"], 1);
}

TEST(HarnessGrade, PicturesThatCannotBeWrittenFailTheRun)
{
    TestSupport::TemporaryFolder folder;
    const Inputs in = inputs(folder);
    const fs::path library = folder.path() / "library";
    fs::create_directories(library);
    // A file where the image folder belongs: no picture can be written.
    write(library / "Images", "in the way");
    const HarnessRun run = harness({QStringLiteral("grade"), in.test, in.images[0], QStringLiteral("--library"),
                             QString::fromStdString(library.string())});
    EXPECT_NE(run.exitCode, 0);
    // A crash would also give a nonzero code (-1), so the message is what ties the failure to the
    // pictures.
    EXPECT_TRUE(run.err.contains(QStringLiteral("page images couldn’t be saved"))) << run.err.toStdString();
    EXPECT_TRUE(ExamLibrary(QString::fromStdString(library.string())).loadAll().empty())
        << "no document pointing at pictures that don't exist";
}

} // namespace
