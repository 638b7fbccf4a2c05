#include "Ovelle/Model/ModelTestSupport.h"

#include "Model/SampleClass.h"

#include <gtest/gtest.h>

using ModelTest::Library;

namespace {

const QString makingTitle = QStringLiteral("Making the sample class\u2019s scan\u2026");

bool waitUntilIdle(const AppModel& model)
{
    return QTest::qWaitFor([&] { return !model.isBusy(); }, 180000);
}

TEST(SampleClassModel, TheScanIsSavedThroughTheSavePanel)
{
    Library library;
    auto model = library.model();
    TestSupport::TemporaryFolder destination;
    library.ui->saveLocation = QString::fromStdString((destination.path() / "scan.pdf").string());

    model->saveSampleScan();
    ASSERT_TRUE(model->progress().has_value());
    EXPECT_EQ(model->progress()->title, makingTitle);
    model->saveSampleScan();  // busy: nothing more
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(library.ui->saveRequests.size(), 1u);
    EXPECT_EQ(library.ui->saveRequests[0].fileName, "Sample Class Scan.pdf");
    EXPECT_EQ(library.ui->saveRequests[0].message,
              "Save the sample class\u2019s scanned sheets. Grade them against the sample test.");
    EXPECT_FALSE(model->message().has_value());
    const TestSupport::PdfFile saved(TestSupport::readFile(destination.path() / "scan.pdf"));
    EXPECT_EQ(saved.pageCount(), 27);
}

} // namespace
