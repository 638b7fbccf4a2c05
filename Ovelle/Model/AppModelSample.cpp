#include "AppModel.h"

#include "Model/Files.h"
#include "Model/SampleClass.h"

namespace {

QString makingTitle()
{
    return QStringLiteral("Making the sample class\u2019s scan\u2026");
}

} // namespace

void AppModel::saveSampleScan()
{
    if (isBusy())
        return;
    // The making can't be cancelled: no reading task is held, so Cancel stays disabled.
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
