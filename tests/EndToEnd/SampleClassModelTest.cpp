/*
 * Drives the model's two sample-class operations: opening the class, which makes its scan in the
 * background and grades it into a test of its own, and saving that scan as a PDF. Opening is
 * followed through its phases by the progress title: making the scan, which cannot be cancelled,
 * then reading it, which can, then idle with a message. Each phase is reached by running the event
 * loop, since the calls return while the job goes on. TemporaryFolderRedirect lets the opening
 * tests see whether any temporary file is left behind.
 */
#include "Ovelle/Model/ModelTestSupport.h"

#include "Model/SampleClass.h"

#include <QDir>
#include <gtest/gtest.h>

using ModelTest::Library;

namespace {

// Compared exactly, and also used to notice the change of phase: the first test waits until the
// title is no longer this one.
const QString makingTitle = QStringLiteral("Making the sample class\u2019s scan\u2026");

// Runs the event loop until the job ends and returns false if that takes over three minutes, so
// callers assert the result.
bool waitUntilIdle(const AppModel& model)
{
    return QTest::qWaitFor([&] { return !model.isBusy(); }, 180000);
}

// Points the temporary folder at a fresh one for the test's lifetime, so the scan's
// private folder can be seen to go.
class TemporaryFolderRedirect {
public:
    TemporaryFolderRedirect() : m_wasSet(qEnvironmentVariableIsSet("TMPDIR")), m_saved(qgetenv("TMPDIR"))
    {
        // This changes the environment of the whole process. On Unix, QDir::tempPath() follows
        // TMPDIR.
        qputenv("TMPDIR", QFile::encodeName(path()));
    }
    ~TemporaryFolderRedirect()
    {
        // qgetenv() gives an empty array both for an unset variable and for an empty one, so
        // m_wasSet decides between restoring and removing it.
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }
    QString path() const { return QString::fromStdString(m_folder.path().string()); }
    // Hidden entries are listed too, so a leftover dot file also counts.
    QStringList entries() const { return QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

private:
    // Declared first, so the folder is created before TMPDIR changes and destroyed only after the
    // destructor body has restored it.
    TestSupport::TemporaryFolder m_folder;
    bool m_wasSet;
    QByteArray m_saved;
};

TEST(SampleClassModel, OpensMakesAndGradesTheSampleIntoItsOwnTest)
{
    Library library;
    TemporaryFolderRedirect temporary;  // after the library, whose folder stays outside it
    const ExamDocument other = library.add(QStringLiteral("Other"));
    auto model = library.model();
    const QUuid sampleID = SampleClass::sampleExamID();

    model->openSampleClass();
    ASSERT_EQ(model->tests().size(), 2u);
    // The sample is expected at the front, ahead of the test added before it.
    const ExamDocument& made = *model->document(model->tests().front().id);
    EXPECT_EQ(made.id(), sampleID);
    EXPECT_EQ(made.exam.title, "Sample Class: Cells & Organelles");
    EXPECT_EQ(made.exam.versionCount(), 2);
    EXPECT_EQ(made.roster, SampleClass::sampleRoster());
    EXPECT_EQ(model->selectedID(), sampleID);
    EXPECT_EQ(model->tab(), AppModel::Tab::grading);
    // No event has been processed since the call, so the job must already be visible when
    // openSampleClass() returns.
    ASSERT_TRUE(model->progress().has_value());
    EXPECT_EQ(model->progress()->title, makingTitle);
    EXPECT_FALSE(model->canCancelJob());

    // Busy: neither operation starts anything.
    model->openSampleClass();
    model->saveSampleScan();
    EXPECT_EQ(model->tests().size(), 2u);
    EXPECT_TRUE(library.ui->saveRequests.empty());

    EXPECT_EQ(model->selectedTestProgress(), model->progress());

    // The teacher goes to another test's Test step while the scan is made: it is graded
    // into the sample all the same; the other test's screens show no progress, and the
    // selection and the step stay.
    model->setSelectedID(other.id());
    model->setTab(AppModel::Tab::builder);
    EXPECT_FALSE(model->selectedTestProgress().has_value());
    // Progress must be present as well as renamed: a job that went idle without a reading phase
    // would time out here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->progress() && model->progress()->title != makingTitle; }, 180000));
    EXPECT_EQ(model->progress()->title, "Reading \u201CSample Class Scan.pdf\u201D\u2026");
    EXPECT_FALSE(model->selectedTestProgress().has_value());
    EXPECT_TRUE(model->canCancelJob());
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->tab(), AppModel::Tab::builder);
    const ExamDocument* sample = model->document(sampleID);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->sheets.size(), 26u);
    EXPECT_EQ(sample->openItemCount(), 7);
    EXPECT_TRUE(model->document(other.id())->sheets.empty());
    EXPECT_EQ(model->selectedID(), other.id());
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "Graded 26 sheets");
    // The detail names the test because another one is selected; further down, with the sample
    // selected, the same message must not begin this way.
    EXPECT_TRUE(model->message()->detail.startsWith("For the test \u201CSample Class: Cells & Organelles\u201D.\n"))
        << model->message()->detail.toStdString();
    EXPECT_TRUE(temporary.entries().isEmpty()) << temporary.entries().join(QLatin1Char(' ')).toStdString();

    // Opened again with sheets: Review, no scan.
    model->setMessage(std::nullopt);
    model->openSampleClass();
    EXPECT_EQ(model->selectedID(), sampleID);
    EXPECT_EQ(model->tab(), AppModel::Tab::review);
    EXPECT_FALSE(model->isBusy());

    // Every sheet deleted: a new scan is graded into the same test.
    std::vector<QUuid> sheets;
    // The identifiers are copied first because deleteSheet() changes the very list being walked.
    for (const ScannedSheet& sheet : model->document(sampleID)->sheets)
        sheets.push_back(sheet.id);
    for (const QUuid& sheet : sheets)
        model->deleteSheet(sheet);
    ASSERT_TRUE(model->document(sampleID)->sheets.empty());
    model->openSampleClass();
    EXPECT_EQ(model->tab(), AppModel::Tab::grading);
    EXPECT_TRUE(model->isBusy());
    ASSERT_TRUE(waitUntilIdle(*model));
    // Still two tests: the sample is found again by its identifier, not created a second time.
    EXPECT_EQ(model->tests().size(), 2u);
    EXPECT_EQ(model->document(sampleID)->sheets.size(), 26u);
    // The message was cleared before the class was reopened, so this title must come from the
    // second grading.
    EXPECT_EQ(model->message()->title, "Graded 26 sheets");
    EXPECT_FALSE(model->message()->detail.startsWith("For the test")) << "the sample is on screen";
    EXPECT_TRUE(temporary.entries().isEmpty());
}

TEST(SampleClassModel, ASampleDeletedWhileItsScanIsMadeIsDroppedQuietly)
{
    Library library;
    TemporaryFolderRedirect temporary;  // after the library, whose folder stays outside it
    auto model = library.model();
    model->openSampleClass();
    ASSERT_TRUE(model->isBusy());
    model->deleteTest(SampleClass::sampleExamID());
    // The job may outlast the deletion, so the checks wait for it to end before looking for a
    // test, a message or files.
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(model->tests().empty());
    EXPECT_FALSE(model->message().has_value());
    EXPECT_TRUE(temporary.entries().isEmpty());
}

TEST(SampleClassModel, TheScanIsSavedThroughTheSavePanel)
{
    Library library;
    auto model = library.model();
    TestSupport::TemporaryFolder destination;
    // Stands for the teacher's answer in the save panel.
    library.ui->saveLocation = QString::fromStdString((destination.path() / "scan.pdf").string());

    model->saveSampleScan();
    ASSERT_TRUE(model->progress().has_value());
    EXPECT_EQ(model->progress()->title, makingTitle);
    model->saveSampleScan();  // busy: nothing more
    ASSERT_TRUE(waitUntilIdle(*model));
    // One request for two calls: the second was ignored while the first was running.
    ASSERT_EQ(library.ui->saveRequests.size(), 1u);
    EXPECT_EQ(library.ui->saveRequests[0].fileName, "Sample Class Scan.pdf");
    EXPECT_EQ(library.ui->saveRequests[0].message,
              "Save the sample class\u2019s scanned sheets. Grade them against the sample test.");
    EXPECT_FALSE(model->message().has_value());
    const TestSupport::PdfFile saved(TestSupport::readFile(destination.path() / "scan.pdf"));
    // 26 one-page sheets and one blank page make 27.
    EXPECT_EQ(saved.pageCount(), 27);
}

} // namespace
