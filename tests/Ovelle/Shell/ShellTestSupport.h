#pragma once

#include "Ovelle/Model/ModelTestSupport.h"

#include "Shell/MainWindow.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <memory>

// Documents, sheets and a shown main window over a temporary library, for the shell's
// tests.
namespace ShellTest {

// A graded sheet with `open` unsettled flags and `settled` settled ones.
inline ScannedSheet sheet(int open, int settled = 0, bool excluded = false)
{
    ScannedSheet made;
    made.id = QUuid::createUuid();
    made.excluded = excluded;
    for (int i = 0; i < open + settled; ++i) {
        ReviewFlag flag;
        flag.id = QUuid::createUuid();
        flag.kind = FlagKind::blank;
        flag.position = i;
        if (i >= open)
            flag.resolution = Resolution::makeBlank();
        made.flags.push_back(flag);
    }
    return made;
}

// Question texts that fit the test, so the question sheet can be made.
inline void addQuestionTexts(Exam& exam)
{
    std::vector<ExamQuestion> questions;
    for (int q = 0; q < exam.questionCount; ++q) {
        ExamQuestion question;
        question.text = QStringLiteral("Question %1").arg(q + 1);
        for (int c = 0; c < exam.choiceCount; ++c)
            question.choices.push_back(QStringLiteral("Choice %1").arg(c + 1));
        questions.push_back(question);
    }
    exam.questions = questions;
}

// A library folder, its model (saves held back for an hour, so nothing a test does is
// written while it runs) and the main window over it, shown and active.
struct Window {
    ModelTest::Library library;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;

    // Makes the model over what the library holds now, and the window.
    void open()
    {
        model = library.model(std::chrono::hours(1));
        window = std::make_unique<MainWindow>(*model);
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Changes the selected test in memory, as an edit would.
    void change(const std::function<void(ExamDocument&)>& edit) { model->update(std::nullopt, edit); }

    ~Window()
    {
        window.reset();
        model.reset();
    }
};

} // namespace ShellTest
