#pragma once

#include "Ovelle/Model/ModelTestSupport.h"

#include "Screens/Test/BuilderView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

// A Test step over a model with one stored test, wired as the main window wires it: the
// selected test is handed to the view after every change of the library.
namespace BuilderTest {

struct Step {
    ModelTest::Library library;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BuilderView> view;
    std::unique_ptr<QSignalSpy> changes;

    // A test of `questions` questions (4 choices, 4 ID digits), set up further by
    // `setUp` before the model loads it; `configure` may change the model's options (its
    // page reader); the view is shown and active.
    explicit Step(int questions = 10, const std::function<void(ExamDocument&)>& setUp = {},
                  const std::function<void(AppModel::Options&)>& configure = {})
    {
        ExamDocument document;
        document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Unit Quiz"), Date::now(), questions, 4, 4,
                                   Paper::letter, 7);
        if (setUp)
            setUp(document);
        document.modified = Date::now();
        EXPECT_TRUE(library.library().save(document).ok());
        // Saves wait an hour: nothing a test does is written while it runs.
        AppModel::Options options = library.options(std::chrono::hours(1));
        if (configure)
            configure(options);
        model = std::make_unique<AppModel>(options);
        view = std::make_unique<BuilderView>(*model);
        QObject::connect(model.get(), &AppModel::documentsChanged, view.get(), [this] { handDocument(); });
        QObject::connect(model.get(), &AppModel::selectedIDChanged, view.get(), [this] { handDocument(); });
        handDocument();
        view->resize(1000, 800);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        changes = std::make_unique<QSignalSpy>(model.get(), &AppModel::documentsChanged);
    }

    ~Step()
    {
        view.reset();
        model.reset();
    }

    void handDocument()
    {
        if (const ExamDocument* selected = model->selectedDocument())
            view->showDocument(*selected);
    }

    const ExamDocument& document() const { return *model->selectedDocument(); }
    const Exam& exam() const { return document().exam; }
    // Changes the test in memory, as another part of the app would.
    void change(const std::function<void(ExamDocument&)>& edit) { model->update(std::nullopt, edit); }
};

// Types `text` into a widget with real key presses.
inline void type(QWidget* widget, const QString& text)
{
    QTest::keyClicks(widget, text);
}

} // namespace BuilderTest
