// A whole school's roster: the import of a 16 MB export (about 156,000 students), and
// the Review step of a test whose roster holds 10,000 students, moving from one
// student-ID item to the next and settling one. Peak memory of the import is measured
// by the harness in a process of its own: ovelle-dev roster --summary file.csv.
#include "DevSupport.h"

#include "Exam/RosterImport.h"
#include "Library/ExamLibrary.h"
#include "Model/AppModel.h"
#include "Shell/DesktopUiServices.h"
#include "Screens/Review/ReviewView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_ImportSchoolRoster16MB(benchmark::State& state)
{
    const QByteArray csv = DevSupport::schoolRosterCsv(16 * 1024 * 1024);
    std::size_t students = 0;
    for (auto _ : state) {
        const auto result = RosterImport::read(csv, QStringLiteral("School.csv"));
        students = result.ok() ? result->roster.students.size() : 0;
        benchmark::DoNotOptimize(students);
    }
    state.counters["students"] = static_cast<double>(students);
}
BENCHMARK(BM_ImportSchoolRoster16MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 students; 40 sheets whose ID bubbles read a digit unclear and whose name lines
// read a student's name with two letters swapped, each with its open student-ID flag.
ExamDocument schoolTest()
{
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("District Benchmark"), Date::now(), 20, 4, 6,
                               Paper::letter, 7);
    document.roster.students = DevSupport::schoolStudents(10000);
    for (int number = 1; number <= 40; ++number) {
        const Student& student = document.roster.students[static_cast<std::size_t>(number * 211)];
        ScannedSheet sheet;
        sheet.id = QUuid::createUuid();
        sheet.number = number;
        sheet.source = QStringLiteral("district.pdf");
        sheet.sourcePages = {number};
        sheet.readID = student.id.left(2) + QLatin1Char('?') + student.id.mid(3);
        QString written = student.displayName();
        if (written.size() > 3)
            std::swap(written[1], written[2]);
        sheet.name = NameRead{written, {}, 0.6};
        ReviewFlag flag;
        flag.id = QUuid::createUuid();
        flag.kind = FlagKind::studentID;
        flag.note = QStringLiteral("Part of the ID is unclear.");
        sheet.flags.push_back(flag);
        document.sheets.push_back(sheet);
    }
    document.modified = Date::now();
    return document;
}

struct Step {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;
    ReviewView* view = nullptr;

    Step()
    {
        const ExamDocument document = schoolTest();
        ExamLibrary(folder.path()).save(document);
        AppModel::Options options;
        options.libraryFolder = folder.path();
        options.ui = std::make_shared<DesktopUiServices>();
        options.saveDelay = std::chrono::hours(1);
        model = std::make_unique<AppModel>(options);
        model->setSelectedID(document.id());
        model->setTab(AppModel::Tab::review);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        view = new ReviewView(*model, window.get());
        layout->addWidget(view);
        QObject::connect(model.get(), &AppModel::documentsChanged, view, [this] {
            if (const ExamDocument* selected = model->selectedDocument())
                view->showDocument(*selected);
        });
        view->showDocument(*model->selectedDocument());
        window->resize(1100, 760);
        window->show();
        settle();
    }

    // The step's queued refresh, the replaced pane's deletion, and the paint.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->repaint();
    }
};

// The next item shown: its pane made (name suggestions, the roster list in its order)
// and painted.
void BM_ReviewNextItemWith10000Students(benchmark::State& state)
{
    Step step;
    const std::size_t items = step.model->reviewItems().size();
    std::size_t at = 0;
    for (auto _ : state) {
        at = (at + 1) % items;
        step.model->setReviewSelection(step.model->reviewItems()[at]);
        step.settle();
    }
}
BENCHMARK(BM_ReviewNextItemWith10000Students)->Unit(benchmark::kMillisecond);

// A student picked for the item (the list and the next pane follow), then the pick
// undone, as two decisions.
void BM_ReviewDecisionWith10000Students(benchmark::State& state)
{
    Step step;
    const AppModel::ReviewItem item = step.model->reviewItems().front();
    const QString id = step.model->selectedDocument()->roster.students[211].id;
    bool picked = false;
    for (auto _ : state) {
        step.model->setReviewSelection(item);
        step.model->setResolution(picked ? std::nullopt : std::optional(Resolution::makeStudent(id)), item.flag,
                                  item.sheet);
        picked = !picked;
        step.settle();
    }
}
BENCHMARK(BM_ReviewDecisionWith10000Students)->Unit(benchmark::kMillisecond);

} // namespace
