#include "AppModel.h"

#include "Model/Files.h"
#include "Model/SampleClass.h"

namespace {

QString makingTitle()
{
    return QStringLiteral("Making the sample class\u2019s scan\u2026");
}

const QString scanFileName = QStringLiteral("Sample Class Scan.pdf");

} // namespace

void AppModel::openSampleClass()
{
    if (isBusy())
        return;
    const QUuid sampleID = SampleClass::sampleExamID();
    if (const ExamDocument* sample = document(sampleID)) {
        const bool graded = !sample->sheets.empty();
        setSelectedID(sampleID);
        setTab(graded ? Tab::review : Tab::grading);
        if (graded)
            return;
    } else {
        insertNewDocument(ExamDocument{SampleClass::sampleExam(), SampleClass::sampleRoster(), {}, {}, Date::now()},
                          Tab::grading);
    }
    // The making can't be cancelled: no reading task is held, so Cancel stays disabled.
    setProgress(Progress{makingTitle(), 0, 0, sampleID});
    runInBackground([this] {
        // Boxed so the queued call can be copied; if it never runs, the folder still goes.
        const std::optional<QByteArray> scan = SampleClass::sampleScan();
        auto folder = std::make_shared<std::unique_ptr<QTemporaryDir>>(
            scan ? Files::writePrivateCopy(*scan, scanFileName) : nullptr);
        QMetaObject::invokeMethod(
            this, [this, folder] { gradeSampleScan(std::move(*folder)); }, Qt::QueuedConnection);
    });
}

void AppModel::gradeSampleScan(std::unique_ptr<QTemporaryDir> folder)
{
    setProgress(std::nullopt);
    if (!folder) {
        showMessage(QStringLiteral("The sample scan couldn\u2019t be made"), QStringLiteral("Please try again."));
        return;
    }
    // Graded into the sample by its id: the teacher may have chosen another test while the
    // scan was made. When the sample has been deleted meanwhile, the scan is dropped
    // quietly with its folder.
    if (startGrading({ScanSource::fromFile(folder->filePath(scanFileName))}, SampleClass::sampleExamID()))
        m_jobFolders.push_back(std::move(folder));
}

void AppModel::saveSampleScan()
{
    if (isBusy())
        return;
    setProgress(Progress{makingTitle(), 0, 0});
    runInBackground([this] {
        std::optional<QByteArray> pdf = SampleClass::sampleScan();
        QMetaObject::invokeMethod(
            this,
            [this, pdf = std::move(pdf)] {
                setProgress(std::nullopt);
                // No scan: the panel's completion says the file couldn't be made.
                Files::presentSavePanel(*this, QStringLiteral("Sample Class Scan"), Files::ContentType::pdf,
                                        QStringLiteral("Save the sample class\u2019s scanned sheets. Grade them "
                                                       "against the sample test."),
                                        [pdf] { return pdf; });
            },
            Qt::QueuedConnection);
    });
}
