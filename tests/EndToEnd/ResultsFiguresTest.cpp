#include "Ovelle/Model/ModelTestSupport.h"

#include "Library/ExamLibrary.h"
#include "Model/SampleClass.h"
#include "Screens/ReportSections.h"
#include "Screens/ReportView.h"
#include "Shell/Appearance.h"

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
    for (int round = 0; round < 5 && model.selectedDocument()->openItemCount() > 0; ++round) {
        for (const AppModel::ReviewItem& item : model.reviewItems()) {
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

double screenNumber(QString text)
{
    text.remove(QLatin1Char('%'));
    return text.toDouble();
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
        QFile file(scanPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*scan);
    }

    auto model = library.model();
    model->grade({AppModel::ScanSource::fromFile(scanPath)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, 180000));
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
    QTest::qWait(50);
    saveShot(view, QStringLiteral("results-sample-narrow.png"));
    view.resize(1500, 1000);
    if (!qEnvironmentVariableIsEmpty("OVELLE_SCREENSHOTS")) {
        // The settled class as a library the app can open, for a look at the whole window.
        const QString folder = QDir(qEnvironmentVariable("OVELLE_SCREENSHOTS")).filePath(QStringLiteral("library/Ovelle"));
        EXPECT_TRUE(ExamLibrary(folder).save(*model->selectedDocument()).ok());
    }

    TestSupport::TemporaryFolder out;
    library.ui->saveLocation = QString::fromStdString((out.path() / "analysis.pdf").string());
    model->exportItemAnalysis();
    const TestSupport::PdfFile report(TestSupport::readFile(out.path() / "analysis.pdf"));
    ASSERT_GT(report.pageCount(), 0);
    QString text, raw;
    for (int page = 1; page <= report.pageCount(); ++page) {
        text += report.text(page, true);
        raw += report.text(page, false);
    }
    if (!qEnvironmentVariableIsEmpty("OVELLE_SCREENSHOTS")) {
        QFile dump(QDir(qEnvironmentVariable("OVELLE_SCREENSHOTS")).filePath(QStringLiteral("results-sample-analysis.txt")));
        if (dump.open(QIODevice::WriteOnly))
            dump.write(text.toUtf8() + "\n----\n" + raw.toUtf8());
    }

    const QStringList lines = text.split(QLatin1Char('\n'));
    // The cards: the report's titles stand over their values, percents with one decimal.
    const auto titles = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("MEAN")) && line.contains(QStringLiteral("RELIABILITY"));
    });
    ASSERT_NE(titles, lines.end());
    const auto values = std::find_if(titles + 1, lines.end(), [](const QString& line) { return !line.trimmed().isEmpty(); });
    ASSERT_NE(values, lines.end());
    const QStringList printed = values->simplified().remove(QLatin1Char('%')).split(QLatin1Char(' '));
    ASSERT_EQ(printed.size(), 6);  // mean, median, high, low, std. dev., reliability
    for (int card = 1; card <= 4; ++card)
        EXPECT_LE(std::abs(screenNumber(view.cards()->value(card)) - printed[card - 1].toDouble()), 0.55) << card;
    EXPECT_EQ(view.cards()->value(5), printed[5]);
    const QRegularExpression sheets(QStringLiteral("([0-9]+) sheets"));
    ASSERT_TRUE(sheets.match(text).hasMatch());
    EXPECT_EQ(view.cards()->value(0), sheets.match(text).captured(1));

    // The ten bins: the report prints each count over its bar (none for an empty bin), so
    // each printed count belongs to the label under it.
    const auto labels = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("0\u20139")) && line.contains(QStringLiteral("90\u2013100"));
    });
    const auto chartTop = std::find_if(lines.begin(), lines.end(),
                                       [](const QString& line) { return line.contains(QStringLiteral("Score distribution")); });
    ASSERT_NE(labels, lines.end());
    ASSERT_LT(chartTop, labels);
    std::vector<double> centres;
    const QRegularExpression word(QStringLiteral("\\S+"));
    for (auto match = word.globalMatch(*labels); match.hasNext();) {
        const QRegularExpressionMatch label = match.next();
        centres.push_back(label.capturedStart() + label.capturedLength() / 2.0);
    }
    ASSERT_EQ(centres.size(), 10u);
    std::vector<int> printedBins(10, 0);
    for (auto line = chartTop + 1; line != labels; ++line)
        for (auto match = word.globalMatch(*line); match.hasNext();) {
            const QRegularExpressionMatch count = match.next();
            const double centre = count.capturedStart() + count.capturedLength() / 2.0;
            const auto nearest = std::min_element(centres.begin(), centres.end(), [centre](double a, double b) {
                return std::abs(a - centre) < std::abs(b - centre);
            });
            printedBins[static_cast<std::size_t>(nearest - centres.begin())] += count.captured().toInt();
        }
    std::vector<int> shownBins;
    for (const ReportRules::HistogramBar& bar : view.histogram()->chart()->bars())
        shownBins.push_back(bar.count);
    EXPECT_EQ(shownBins, printedBins);

    // Each question's percent right and discrimination, from its line of the table.
    const std::vector<ReportRules::ItemRow>& rows = view.items()->model()->rows();
    ASSERT_EQ(rows.size(), 30u);
    for (const ReportRules::ItemRow& row : rows) {
        const QRegularExpression line(QStringLiteral("(?m)^\\s*") + row.number
                                      + QStringLiteral("\\s+[A-E/—]+\\s+(-?[0-9.]+)%\\s+(-?[0-9.]+)"));
        const QRegularExpressionMatch match = line.match(text);
        ASSERT_TRUE(match.hasMatch()) << row.number.toStdString();
        EXPECT_LE(std::abs(screenNumber(row.right) - match.captured(1).toDouble()), 0.55) << row.number.toStdString();
        EXPECT_EQ(row.discrimination, match.captured(2)) << row.number.toStdString();
    }

    // A dropped question keeps its bar and shows "dropped"; the list is redrawn in place.
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.key[4].dropped = true; });
    view.showDocument(*model->selectedDocument());
    EXPECT_EQ(view.items()->model()->rows()[4].right, "dropped");
    QTest::qWait(50);
    saveShot(*view.items(), QStringLiteral("results-sample-items.png"));
}

} // namespace
