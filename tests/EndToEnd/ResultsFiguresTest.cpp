/*
 * Takes the sample class from its scan file to the Results screen and checks that the figures
 * there agree with the exported item-analysis PDF. Grading runs in the background on the model;
 * the view is first shown while items are open, when the gradebook button must be disabled, and
 * settleEverything then closes the items so that the export is no longer blocked. The test hands
 * the document to the view again through showDocument after settling and after dropping a
 * question. Setting OVELLE_SCREENSHOTS also writes pictures, the report's text and a copy of the
 * library.
 */
#include "Ovelle/Model/ModelTestSupport.h"
#include "ItemAnalysisAgreement.h"

#include "Library/ExamLibrary.h"
#include "Model/SampleClass.h"
#include "Screens/Results/ReportSections.h"
#include "Screens/Results/ReportView.h"
#include "Look/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextStream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using ModelTest::Library;

namespace {

// Settles every open item of the selected test as a teacher accepting the reader's
// suggestions would: the darkest bubble, else blank; an ID as read; a blank page put aside.
void settleEverything(AppModel& model)
{
    // Five rounds at most, so the loop ends even if some item stays open.
    for (int round = 0; round < 5 && model.selectedDocument()->openItemCount() > 0; ++round) {
        for (const AppModel::ReviewItem& item : model.reviewItems()) {
            // The list is fetched once per round, so each item is tested for being open at the
            // moment it is reached.
            if (!model.isOpen(item))
                continue;
            if (item.kind == AppModel::ReviewItem::Kind::issue) {
                model.setIssueDismissed(true, item.issue);
                continue;
            }
            const ExamDocument& document = *model.selectedDocument();
            for (const ScannedSheet& sheet : document.sheets) {
                if (sheet.id != item.sheet)
                    continue;
                for (const ReviewFlag& flag : sheet.flags) {
                    if (flag.id != item.flag)
                        continue;
                    // The suggestion is tested for presence, not value: a suggestion of 0, the
                    // first choice, gives makeChoice(0), and only a missing one gives a blank.
                    Resolution resolution = Resolution::makeAccept();
                    if (flag.kind == FlagKind::missingPage)
                        resolution = Resolution::makeExclude();
                    else if (flag.kind != FlagKind::studentID)
                        resolution = flag.suggestion ? Resolution::makeChoice(*flag.suggestion) : Resolution::makeBlank();
                    model.setResolution(resolution, flag.id, sheet.id);
                }
            }
        }
    }
}

void saveShot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("OVELLE_SCREENSHOTS");
    if (!folder.isEmpty())
        widget.grab().save(QDir(folder).filePath(name));
}

// The sample class, scanned, graded and settled through the model: the Results step shows
// the numbers the item-analysis report prints (there with one decimal, here with none).
TEST(ResultsFigures, TheStepAgreesWithTheItemAnalysisReport)
{
    if (!qEnvironmentVariableIsEmpty("OVELLE_SCREENSHOTS"))
        Appearance::apply(*qApp);
    Library library;
    ExamDocument sample;
    sample.exam = SampleClass::sampleExam();
    sample.roster = SampleClass::sampleRoster();
    sample.modified = Date::now();
    ASSERT_TRUE(library.library().save(sample).ok());
    const std::optional<QByteArray> scan = SampleClass::sampleScan();
    ASSERT_TRUE(scan.has_value());
    const QString scanPath = library.path() + QStringLiteral("/sample.pdf");
    {
        // The inner scope closes the file, which flushes it to disk before the grader opens it by
        // path.
        QFile file(scanPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*scan);
    }

    auto model = library.model();
    model->grade({AppModel::ScanSource::fromFile(scanPath)});
    // grade() returns while the job is still running; the wait keeps the event loop turning for up
    // to three minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, 180000));
    // Without open items the check below for a disabled gradebook button would prove nothing.
    ASSERT_GT(model->selectedDocument()->openItemCount(), 0);

    ReportView view(*model);
    model->setTab(AppModel::Tab::report);
    view.resize(1500, 1000);
    view.showDocument(*model->selectedDocument());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.gradebookButton()->isEnabled());
    saveShot(view, QStringLiteral("results-sample-open.png"));

    settleEverything(*model);
    ASSERT_FALSE(model->exportBlocker().has_value()) << model->exportBlocker()->toStdString();
    view.showDocument(*model->selectedDocument());
    ASSERT_TRUE(view.showsResults());
    EXPECT_TRUE(view.itemAnalysisButton()->isEnabled());
    saveShot(view, QStringLiteral("results-sample-wide.png"));
    view.resize(820, 1000);
    // Gives the event loop time to lay out and paint the narrower window before it is captured.
    QTest::qWait(50);
    saveShot(view, QStringLiteral("results-sample-narrow.png"));
    view.resize(1500, 1000);
    if (!qEnvironmentVariableIsEmpty("OVELLE_SCREENSHOTS")) {
        // The settled class as a library the app can open, for a look at the whole window.
        const QString folder = QDir(qEnvironmentVariable("OVELLE_SCREENSHOTS")).filePath(QStringLiteral("library/Ovelle"));
        EXPECT_TRUE(ExamLibrary(folder).save(*model->selectedDocument()).ok());
    }

    TestSupport::TemporaryFolder out;
    // The export writes to the place preset here, and the file is read back right after the call,
    // so it must be complete when exportItemAnalysis() returns.
    library.ui->saveLocation = QString::fromStdString((out.path() / "analysis.pdf").string());
    model->exportItemAnalysis();
    const TestSupport::PdfFile report(TestSupport::readFile(out.path() / "analysis.pdf"));
    ASSERT_GT(report.pageCount(), 0);
    QString text, raw;
    // Pages count from 1. Only the first form of the text is compared with the view; the second
    // goes to the dump alone.
    for (int page = 1; page <= report.pageCount(); ++page) {
        text += report.text(page, true);
        raw += report.text(page, false);
    }
    if (!qEnvironmentVariableIsEmpty("OVELLE_SCREENSHOTS")) {
        QFile dump(QDir(qEnvironmentVariable("OVELLE_SCREENSHOTS")).filePath(QStringLiteral("results-sample-analysis.txt")));
        if (dump.open(QIODevice::WriteOnly))
            dump.write(text.toUtf8() + "\n----\n" + raw.toUtf8());
    }

    expectAgreesWithItemAnalysis(view, text, 30);

    // A dropped question keeps its bar and shows "dropped"; the list is redrawn in place.
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.key[4].dropped = true; });
    view.showDocument(*model->selectedDocument());
    // Row 4 of the list still stands for key[4], the fifth question, so dropping it must not move
    // later rows up.
    EXPECT_EQ(view.items()->model()->rows()[4].right, "dropped");
    QTest::qWait(50);
    saveShot(*view.items(), QStringLiteral("results-sample-items.png"));
}

} // namespace
