// The Results step on a 200-question test with 200 graded sheets: how long a new
// analysis takes to show (analysis, rows, layout and paint), and how long one step of
// scrolling through the item rows takes to repaint.
#include "Model/AppModel.h"
#include "Shell/DesktopUiServices.h"
#include "Model/SampleClass.h"
#include "Screens/Results/ReportView.h"
#include "Exam/SplitMix64.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// 200 questions keyed in a cycle, 200 sheets answering them with a seeded spread of
// right and wrong answers and a few blanks.
ExamDocument gradedFinal()
{
    constexpr int questions = 200;
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Final Exam"), Date::now(), questions, 5, 6,
                               Paper::letter, 7);
    for (int q = 0; q < questions; ++q)
        document.exam.setAnswer(q, q % 5);
    document.roster = SampleClass::sampleRoster();
    SplitMix64 random(20261216);
    for (int number = 1; number <= 200; ++number) {
        ScannedSheet sheet;
        sheet.id = QUuid::createUuid();
        sheet.number = number;
        sheet.source = QStringLiteral("final.pdf");
        sheet.sourcePages = {2 * number - 1, 2 * number};
        const int ability = static_cast<int>(random.next() % 60) + 35;
        for (int q = 0; q < questions; ++q) {
            MarkRead read = MarkRead::empty(5);
            const int roll = static_cast<int>(random.next() % 100);
            if (roll < 97) {
                read.choice = roll < ability ? q % 5 : static_cast<int>(random.next() % 5);
                read.flag = std::nullopt;
                read.fills[static_cast<std::size_t>(*read.choice)] = 1;
                read.strongest = read.choice;
            }
            sheet.marks.push_back(read);
        }
        if (number <= 26)
            sheet.readID = document.roster.students[static_cast<std::size_t>(number - 1)].id;
        document.sheets.push_back(sheet);
    }
    document.modified = Date::now();
    return document;
}

struct Step {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ReportView> view;

    Step()
    {
        ExamLibrary(folder.path()).save(gradedFinal());
        AppModel::Options options;
        options.libraryFolder = folder.path();
        options.ui = std::make_shared<DesktopUiServices>();
        options.saveDelay = std::chrono::hours(1);
        model = std::make_unique<AppModel>(options);
        model->setTab(AppModel::Tab::report);
        view = std::make_unique<ReportView>(*model);
        view->resize(1040, 820);
        view->show();
    }
};

// A changed document (as after a Review decision): a fresh analysis, shown and painted.
void BM_ShowResultsOf200Questions(benchmark::State& state)
{
    Step step;
    for (auto _ : state) {
        step.model->update(std::nullopt, [](ExamDocument&) {});
        step.view->showDocument(*step.model->selectedDocument());
        QApplication::processEvents();
        step.view->repaint();
    }
}
BENCHMARK(BM_ShowResultsOf200Questions)->Unit(benchmark::kMillisecond);

// One wheel step of scrolling through the item rows, repainted.
void BM_ScrollItemRows(benchmark::State& state)
{
    Step step;
    step.view->showDocument(*step.model->selectedDocument());
    QApplication::processEvents();
    auto* area = step.view->findChild<QScrollArea*>();
    QScrollBar* bar = area->verticalScrollBar();
    int position = bar->maximum() / 3;
    for (auto _ : state) {
        position = position + 120 > bar->maximum() ? bar->maximum() / 3 : position + 120;
        bar->setValue(position);
        step.view->repaint();
    }
}
BENCHMARK(BM_ScrollItemRows)->Unit(benchmark::kMillisecond);

} // namespace
