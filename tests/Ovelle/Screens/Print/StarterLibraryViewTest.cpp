#include "Screens/Print/StarterLibraryView.h"

#include "Ovelle/Shell/ShellTestSupport.h"
#include "Look/SegmentedControl.h"
#include "Look/StepView.h"
#include "Look/Appearance.h"
#include "Shell/Panels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Tab = AppModel::Tab;

// The main window over an empty library with the browser opened the way the menus open
// it: through the model's field.
struct Browser {
    ShellTest::Window w;
    StarterLibraryView* view = nullptr;

    Browser()
    {
        w.open();
        w.model->setShowStarterLibrary(true);
        view = dynamic_cast<StarterLibraryView*>(w.window->panels().starterLibrary());
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_TRUE(view->isVisible());
            EXPECT_TRUE(view->isModal());
            EXPECT_TRUE(QTest::qWaitForWindowActive(view));
        }
    }

    AppModel& model() const { return *w.model; }
    ModelTest::FakeUi& ui() const { return *w.library.ui; }
    // Whether the browser has closed: the field is cleared and the dialog gone.
    bool closed() const
    {
        return !model().showStarterLibrary()
            && QTest::qWaitFor([this] { return w.window->panels().starterLibrary() == nullptr; }, 2000);
    }
    QStringList headings() const
    {
        QStringList titles;
        QAbstractItemModel* rows = view->list()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            if (!(rows->flags(index) & Qt::ItemIsSelectable))
                titles.append(index.data().toString());
        }
        return titles;
    }
    void search(const QString& text) const
    {
        view->searchField()->setFocus();
        QTest::keyClick(view->searchField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view->searchField(), Qt::Key_Backspace);
        QTest::keyClicks(view->searchField(), text);
    }
};

// The title a test made from a shipped quiz gets.
QString title(const QString& quizID)
{
    QFile resource(QStringLiteral(":/starter-quizzes.json"));
    EXPECT_TRUE(resource.open(QIODevice::ReadOnly));
    const auto library = StarterLibrary::load(resource.readAll());
    EXPECT_TRUE(library.ok());
    const std::optional<StarterQuiz> quiz = library.ok() ? library->quiz(quizID) : std::nullopt;
    return quiz ? quiz->examTitle() : QString();
}

TEST(StarterLibraryView, OpensOnTheFirstQuizWithItsAnswersMarked)
{
    Browser b;
    EXPECT_GE(b.view->width(), 900);
    EXPECT_GE(b.view->height(), 600);
    EXPECT_EQ(b.view->countLabel()->text(),
              "36 ready-made quizzes of 10 questions, each with its answer key and a question sheet to print.");
    EXPECT_EQ(b.view->selection(), QStringLiteral("g3-ela-parts-of-speech"));
    EXPECT_EQ(b.view->list()->currentIndex(), b.view->rowOf(QStringLiteral("g3-ela-parts-of-speech")));
    // Within a grade ELA, Math, Science, as the library sorts; the picker reads Math first.
    EXPECT_EQ(b.headings().mid(0, 4), (QStringList{"Grade 3 ELA", "Grade 3 Math", "Grade 3 Science", "Grade 4 ELA"}));
    EXPECT_EQ(b.headings().size(), 18);
    EXPECT_EQ(b.view->subjectPicker()->titles(), (QStringList{"All", "Math", "ELA", "Science"}));
    EXPECT_EQ(b.view->gradePicker()->itemText(0), "All Grades");
    EXPECT_EQ(b.view->gradePicker()->count(), 7);

    ASSERT_NE(b.view->previewPane()->currentWidget(), b.view->placeholder());
    ASSERT_NE(b.view->quizPreview(), nullptr);
    const StarterQuiz quiz = *b.view->selectedQuiz();
    auto* heading = b.view->quizPreview()->findChild<QLabel*>(QStringLiteral("quizTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), quiz.examTitle());
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    // One key choice per question, in semibold and the accent colour, spoken as the answer.
    int keys = 0;
    for (QLabel* line : b.view->quizPreview()->findChildren<QLabel*>()) {
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        const bool isKey = line->property("isKey").toBool();
        if (!line->property("isKey").isValid())
            continue;
        EXPECT_EQ(line->accessibleName().endsWith(QStringLiteral(", the answer")), isKey) << line->text().toStdString();
        EXPECT_EQ(line->font().weight() == QFont::DemiBold, isKey);
        // The colour the label draws its text in, whichever role that is where it sits.
        EXPECT_EQ(line->palette().color(line->foregroundRole()) == Appearance::accent(), isKey);
        keys += isKey;
    }
    EXPECT_EQ(keys, 10);
}

TEST(StarterLibraryView, GradeAndSubjectChooseTheSectionsFirstQuiz)
{
    Browser b;
    b.view->gradePicker()->setFocus();
    QTest::keyClick(b.view->gradePicker(), Qt::Key_Down);  // Grade 3
    QTest::keyClick(b.view->gradePicker(), Qt::Key_Down);  // Grade 4
    EXPECT_EQ(b.view->gradePicker()->currentText(), "Grade 4");
    EXPECT_EQ(b.view->selection(), QStringLiteral("g4-ela-confused-words"));
    QTest::mouseClick(b.view->subjectPicker()->segment(1), Qt::LeftButton);  // Math
    EXPECT_EQ(b.headings(), QStringList{"Grade 4 Math"});
    EXPECT_EQ(b.view->selection(), QStringLiteral("g4-math-add-subtract-fractions"));
    EXPECT_EQ(b.view->list()->currentIndex(), b.view->rowOf(*b.view->selection()));

    // A click on the other quiz chooses it, and a filter that keeps it shown keeps it.
    const QModelIndex second = b.view->rowOf(QStringLiteral("g4-math-multi-digit-multiplication"));
    QTest::mouseClick(b.view->list()->viewport(), Qt::LeftButton, {}, b.view->list()->visualRect(second).center());
    EXPECT_EQ(b.view->selection(), QStringLiteral("g4-math-multi-digit-multiplication"));
    b.search(QStringLiteral("multi"));
    EXPECT_EQ(b.view->selection(), QStringLiteral("g4-math-multi-digit-multiplication"));
}

TEST(StarterLibraryView, SearchWords)
{
    Browser b;
    struct Case {
        const char* search;
        QStringList shown;
    };
    const Case cases[] = {
        // Every word, in any order and case, somewhere in the title, topic or standard.
        {"FRACTIONS   unlike", {"g5-math-fractions"}},
        {"unlike FRACTIONS", {"g5-math-fractions"}},
        {"FRACTIONS   equivalent", {}},
        {"fractions", {"g4-math-add-subtract-fractions", "g5-math-fractions"}},
        {"   ", {}},  // filters nothing: checked by count below
    };
    for (const Case& c : cases) {
        b.search(QString::fromUtf8(c.search));
        QStringList shown;
        for (const StarterQuiz& quiz : b.view->shownQuizzes())
            shown.append(quiz.id);
        if (QString::fromUtf8(c.search).trimmed().isEmpty())
            EXPECT_EQ(shown.size(), 36) << c.search;
        else
            EXPECT_EQ(shown, c.shown) << c.search;
    }
}

TEST(StarterLibraryView, ASearchMatchingNothingChoosesNothing)
{
    Browser b;
    b.search(QStringLiteral("zebra crossing"));
    EXPECT_EQ(b.view->selection(), std::nullopt);
    ASSERT_EQ(b.view->list()->model()->rowCount(), 1);
    EXPECT_EQ(b.view->list()->model()->index(0, 0).data().toString(), "No quizzes match.");
    EXPECT_EQ(b.view->previewPane()->currentWidget(), b.view->placeholder());
    for (QPushButton* button : {b.view->printButton(), b.view->saveButton(), b.view->makeTestButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();

    // Return with nothing chosen presses no button, whichever has the focus.
    for (QWidget* focus : std::initializer_list<QWidget*>{b.view->searchField(), b.view->cancelButton(),
                                                          b.view->printButton(), b.view->list()}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_TRUE(b.view->isVisible());
    }
    EXPECT_TRUE(b.model().tests().empty());
    EXPECT_TRUE(b.ui().printJobs.empty());
    EXPECT_TRUE(b.ui().saveRequests.empty());

    // Clearing the search shows every quiz again but chooses none until one is clicked.
    b.search(QString());
    EXPECT_EQ(b.view->shownQuizzes().size(), 36u);
    EXPECT_EQ(b.view->selection(), std::nullopt);
    EXPECT_FALSE(b.view->makeTestButton()->isEnabled());
    EXPECT_FALSE(b.view->list()->selectionModel()->hasSelection());
}

TEST(StarterLibraryView, EscapeClosesWithoutATest)
{
    Browser b;
    QTest::keyClick(b.view->list(), Qt::Key_Escape);
    EXPECT_TRUE(b.closed());
    EXPECT_TRUE(b.model().tests().empty());
}

// Return, a double-click and the row menu each make exactly one test from their quiz,
// select it on the Print step, and close the browser.
TEST(StarterLibraryView, EachWayToMakeATestMakesOne)
{
    struct Case {
        const char* way;
        QString quiz;
        std::function<void(Browser&)> act;
    };
    const QString second = QStringLiteral("g3-ela-prefixes-suffixes");
    const Case cases[] = {
        {"Return", QStringLiteral("g3-ela-parts-of-speech"),
         [](Browser& b) { QTest::keyClick(b.view->list(), Qt::Key_Return); }},
        {"Make Test", QStringLiteral("g3-ela-parts-of-speech"),
         [](Browser& b) { QTest::mouseClick(b.view->makeTestButton(), Qt::LeftButton); }},
        {"double-click", second,
         [second](Browser& b) {
             const QPoint at = b.view->list()->visualRect(b.view->rowOf(second)).center();
             // A real double-click: a click, then the second press arriving as the double-click.
             QWidget* viewport = b.view->list()->viewport();
             QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
             QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
             QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
         }},
        {"row menu of a row not chosen", second,
         [second](Browser& b) {
             const QPoint at = b.view->list()->visualRect(b.view->rowOf(second)).center();
             Q_EMIT b.view->list()->customContextMenuRequested(at);
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_NE(menu, nullptr);
             ASSERT_EQ(menu->actions().size(), 2);
             EXPECT_EQ(menu->actions()[0]->text(), "Make Test");
             menu->actions()[0]->trigger();
             menu->close();
         }},
    };
    for (const Case& c : cases) {
        Browser b;
        c.act(b);
        ASSERT_EQ(b.model().tests().size(), 1u) << c.way;
        EXPECT_EQ(b.model().selectedDocument()->exam.title, title(c.quiz)) << c.way;
        EXPECT_EQ(b.model().tab(), Tab::sheets) << c.way;
        EXPECT_TRUE(b.closed()) << c.way;
        EXPECT_EQ(b.w.window->currentDetail(), static_cast<QWidget*>(b.w.window->stepView(Tab::sheets))) << c.way;
    }
}

TEST(StarterLibraryView, QuestionSheetButtonsAndTheRowMenusSave)
{
    Browser b;
    const QString chosen = QStringLiteral("g3-ela-parts-of-speech");
    QTest::mouseClick(b.view->printButton(), Qt::LeftButton);
    ASSERT_EQ(b.ui().printJobs.size(), 1u);
    EXPECT_EQ(b.ui().printJobs[0].title, title(chosen) + QStringLiteral(" Questions"));

    QTest::mouseClick(b.view->saveButton(), Qt::LeftButton);
    ASSERT_EQ(b.ui().saveRequests.size(), 1u);
    // The suggested name as the panel cleans it (a colon can't stand in a file name).
    EXPECT_EQ(b.ui().saveRequests[0].fileName,
              QString(title(chosen) + QStringLiteral(" Questions.pdf")).replace(QLatin1Char(':'), QLatin1Char('-')));
    EXPECT_EQ(b.ui().saveRequests[0].message, "Save the question sheet, with the answer key page at the end.");

    // The row menu saves its own row's quiz, not the chosen one.
    const QString other = QStringLiteral("g8-science-plate-tectonics");
    std::unique_ptr<QMenu> menu(b.view->makeRowMenu(other, nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), "Save Question Sheet PDF\u2026");
    menu->actions()[1]->trigger();
    ASSERT_EQ(b.ui().saveRequests.size(), 2u);
    EXPECT_TRUE(b.ui().saveRequests[1].fileName.contains(QStringLiteral("Plate"))) << b.ui().saveRequests[1].fileName.toStdString();
    EXPECT_EQ(b.view->selection(), chosen);

    // Printing and saving leave the browser open.
    EXPECT_TRUE(b.view->isVisible());
    EXPECT_TRUE(b.model().tests().empty());
}

} // namespace
