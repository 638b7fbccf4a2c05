// The Test step on a 200-question test (5 choices, versions A to D, a roster of 26):
// how long it takes to show, and how long a click on a key bubble takes to come back as
// a repainted bubble (the click, the model's update, the view updated in place, the
// paint). The view is wired to the model as the main window wires it.
#include "Model/AppModel.h"
#include "Shell/DesktopUiServices.h"
#include "Model/SampleClass.h"
#include "Screens/Test/AnswerKeyBox.h"
#include "Screens/Test/BuilderView.h"
#include "Screens/Test/KeyGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

ExamDocument bigTest(int questions)
{
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Final Exam"), Date::now(), questions, 5, 6,
                               Paper::letter, 7);
    document.exam.setVersionCount(4);
    for (int q = 0; q < questions; q += 3)
        document.exam.setAnswer(q, q % 5);
    document.roster = SampleClass::sampleRoster();
    document.modified = Date::now();
    return document;
}

// A library holding a 20-question and a 200-question test, and a model over it.
struct Library {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    QUuid small;
    QUuid big;

    Library()
    {
        ExamLibrary library(folder.path());
        const ExamDocument smallTest = bigTest(20);
        const ExamDocument bigOne = bigTest(200);
        small = smallTest.id();
        big = bigOne.id();
        library.save(smallTest);
        library.save(bigOne);
        AppModel::Options options;
        options.libraryFolder = folder.path();
        options.ui = std::make_shared<DesktopUiServices>();
        options.saveDelay = std::chrono::hours(1);
        model = std::make_unique<AppModel>(options);
    }
};

// Paints whatever is pending, as the event loop would before the next event.
void paintPending(QWidget* window)
{
    QApplication::processEvents();
    window->repaint();
}

std::unique_ptr<BuilderView> makeView(AppModel& model)
{
    auto view = std::make_unique<BuilderView>(model);
    QObject::connect(&model, &AppModel::documentsChanged, view.get(), [&model, v = view.get()] {
        if (const ExamDocument* selected = model.selectedDocument())
            v->showDocument(*selected);
    });
    view->resize(1040, 820);
    return view;
}

// A new Test step showing the 200-question test, laid out and painted.
void BM_ShowTestStepOf200Questions(benchmark::State& state)
{
    Library library;
    library.model->setSelectedID(library.big);
    for (auto _ : state) {
        auto view = makeView(*library.model);
        view->showDocument(*library.model->selectedDocument());
        view->show();
        paintPending(view.get());
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowTestStepOf200Questions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The Test step already showing a 20-question test, switched to the 200-question one
// (180 more rows made, the rest updated in place), laid out and painted.
void BM_SwitchTestStepTo200Questions(benchmark::State& state)
{
    Library library;
    for (auto _ : state) {
        state.PauseTiming();
        library.model->setSelectedID(library.small);
        auto view = makeView(*library.model);
        view->showDocument(*library.model->selectedDocument());
        view->show();
        paintPending(view.get());
        state.ResumeTiming();
        library.model->setSelectedID(library.big);
        view->showDocument(*library.model->selectedDocument());
        paintPending(view.get());
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SwitchTestStepTo200Questions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A click on a bubble of question 150 until that bubble has been painted with the new
// answer: the click, AppModel::update, showDocument, the paint.
void BM_BubbleClickToRepaint(benchmark::State& state)
{
    Library library;
    library.model->setSelectedID(library.big);
    auto view = makeView(*library.model);
    view->showDocument(*library.model->selectedDocument());
    view->show();
    paintPending(view.get());
    KeyRow* row = view->answerKey()->grid()->row(149);
    // In view, as the teacher would have it when clicking.
    view->scrollArea()->ensureWidgetVisible(row);
    paintPending(view.get());
    PaintCounter counter;
    int choice = 0;
    for (auto _ : state) {
        ChoiceBubble* bubble = row->bubble(choice);
        bubble->installEventFilter(&counter);
        counter.paints = 0;
        QTest::mouseClick(bubble, Qt::LeftButton, Qt::NoModifier, bubble->rect().center());
        QElapsedTimer waited;
        waited.start();
        while (counter.paints == 0 && waited.elapsed() < 5000)
            QApplication::processEvents();
        if (counter.paints == 0)
            state.SkipWithError("the bubble was never repainted");
        bubble->removeEventFilter(&counter);
        if (!bubble->isChecked())
            state.SkipWithError("the bubble was not checked by the click");
        choice = (choice + 1) % 5;
    }
}
BENCHMARK(BM_BubbleClickToRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

} // namespace
