/*
 * Works the answer key panel as a user does, by typing letters, clicking bubbles and opening a
 * row's context menu, and then reads the stored exam as well as the widgets, so both ends of an
 * edit are covered. Edits also go the other way: Step changes the document and the status, the
 * rows and the bubbles must follow. Questions and choices count from 0 in the code but from 1 and
 * from A on screen, so row 2, bubble 1 is "Question 3, B".
 */
#include "BuilderTestSupport.h"
#include "ClickCases.h"

#include "Screens/Test/AnswerKeyBox.h"
#include "Screens/Test/KeyGrid.h"
#include "Look/SegmentedControl.h"
#include "Screens/Test/SheetSettingsBox.h"
#include "Look/Appearance.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using BuilderTest::Step;
using BuilderTest::type;

namespace {

AnswerKeyBox* box(const Step& step)
{
    return step.view->answerKey();
}

// Gives the stored choices of a question as indexes, 0 for A; an empty set means that no answer is
// keyed. The question counts from 0 and must exist, since the index is not checked. The set is a
// copy, so later edits do not alter it.
std::set<int> answer(const Step& step, int question)
{
    return step.exam().key[static_cast<std::size_t>(question)].correct;
}

// Right-clicks a key row and gives the menu that opens.
QMenu* openMenu(KeyRow* row)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    // sendEvent returns once the row has handled the event, and the menu has to be open by then. A
    // row that ran its menu with a blocking exec() would hold the test here until the menu closed.
    QApplication::sendEvent(row, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // An ASSERT cannot be used in a function that returns a value, so this records the failure and
    // goes on. Callers assert the pointer again before they use it.
    EXPECT_NE(menu, nullptr);
    return menu;
}

QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Chooses a menu item, as a click on it would, and lets the menu close.
void choose(QMenu* menu, QAction* action)
{
    // A failure here leaves this helper but not the test, which goes on with the menu still open.
    ASSERT_NE(action, nullptr);
    action->trigger();
    // trigger() runs the action but does not close the popup. Left open, this menu could be taken
    // for the new one by the next openMenu, which asks for the active popup.
    menu->close();
    QApplication::processEvents();
}

} // namespace

TEST(AnswerKeyBox, TypedKeyFillsFromQuestionOneOnReturnAndEmptiesTheField)
{
    Step step(5, [](ExamDocument& document) {
        document.exam.setKey(0, {3}, 1, false);   // typing starts here anyway
        document.exam.setKey(1, {}, 2, true);     // keeps its points and dropped state
        document.exam.setKey(4, {2}, 1, false);  // beyond the letters usable with 4 choices
    });
    QLineEdit* field = box(step)->keyField();
    field->setFocus();
    // Lower-case letters must count as capitals. Typing replaces what was stored, so question 1
    // goes from {3} to {0}. The e stands for choice 4, which a test with choices 0 to 3 lacks, so
    // question 5 keeps its {2}.
    type(field, QStringLiteral("abcde"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(answer(step, 0), std::set<int>{0});
    EXPECT_EQ(answer(step, 1), std::set<int>{1});
    EXPECT_EQ(answer(step, 2), std::set<int>{2});
    EXPECT_EQ(answer(step, 3), std::set<int>{3});
    EXPECT_EQ(answer(step, 4), std::set<int>{2});
    EXPECT_EQ(step.exam().key[1].points, 2);
    EXPECT_TRUE(step.exam().key[1].dropped);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(box(step)->fillKeyButton()->isEnabled());
    // The whole typed key must arrive as one change, not as one for each question it fills.
    EXPECT_EQ(step.changes->count(), 1);
}

TEST(AnswerKeyBox, FillKeySkipsOtherCharactersAndIsEnabledByAnyText)
{
    Step step(5);
    QLineEdit* field = box(step)->keyField();
    QPushButton* fill = box(step)->fillKeyButton();
    EXPECT_FALSE(fill->isEnabled());
    // The dash and the blank must not use up a question: A, B and C land on questions 1, 2 and 3,
    // and question 4 stays empty.
    type(field, QStringLiteral("A-B C"));
    EXPECT_TRUE(fill->isEnabled());
    QTest::mouseClick(fill, Qt::LeftButton);
    EXPECT_EQ(answer(step, 0), std::set<int>{0});
    EXPECT_EQ(answer(step, 1), std::set<int>{1});
    EXPECT_EQ(answer(step, 2), std::set<int>{2});
    EXPECT_EQ(answer(step, 3), std::set<int>{});

    // Blanks are text: the button is enabled, and filling them sets nothing but still
    // empties the field.
    type(field, QStringLiteral("   "));
    EXPECT_TRUE(fill->isEnabled());
    const std::vector<QuestionKey> before = step.exam().key;
    QTest::mouseClick(fill, Qt::LeftButton);
    EXPECT_EQ(step.exam().key, before);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(fill->isEnabled());
}

TEST(AnswerKeyBox, BubbleClicksFollowTheClickRuleOnTheStoredKey)
{
    const std::vector<ClickCase>& cases = clickCases();
    // Each case gets a question of its own, so it starts from its own "before" set and earlier
    // clicks cannot disturb it. BuilderRulesTest.cpp runs the same table against the bare click
    // rule; here it passes through real bubbles and the stored key.
    Step step(static_cast<int>(cases.size()), [&](ExamDocument& document) {
        for (std::size_t q = 0; q < cases.size(); ++q)
            document.exam.setKey(static_cast<int>(q), cases[q].before, 1, false);
    });
    KeyGrid* grid = box(step)->grid();
    for (std::size_t q = 0; q < cases.size(); ++q) {
        const ClickCase& c = cases[q];
        ChoiceBubble* bubble = grid->row(static_cast<int>(q))->bubble(c.clicked);
        ASSERT_NE(bubble, nullptr) << c.name;
        QTest::mouseClick(bubble, Qt::LeftButton, c.modifiers, bubble->rect().center());
        EXPECT_EQ(answer(step, static_cast<int>(q)), c.after) << c.name;
        // All four bubbles are compared, not just the clicked one, because a click can also have
        // to clear other choices.
        for (int choice = 0; choice < 4; ++choice)
            EXPECT_EQ(grid->row(static_cast<int>(q))->bubble(choice)->isChecked(), c.after.count(choice) > 0)
                << c.name << " choice " << choice;
    }
    // One change per click: a click that notified twice, or not at all, would put the total off.
    EXPECT_EQ(step.changes->count(), static_cast<qsizetype>(cases.size()));
}

TEST(AnswerKeyBox, BubblesAreNamedAndOnlyTheCircleIsHit)
{
    Step step(3);
    ChoiceBubble* bubble = box(step)->grid()->row(2)->bubble(1);
    EXPECT_EQ(bubble->accessibleName(), QStringLiteral("Question 3, B"));
    // With a side of 22 the centre is at (11, 11) and the radius is 11. The point (1, 1) lies
    // about 14.1 from the centre, so it is inside the square but outside the circle.
    EXPECT_EQ(bubble->size(), QSize(22, 22));
    // The corner of the bubble's square lies outside its circle.
    QTest::mouseClick(bubble, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(answer(step, 2), std::set<int>{});
    QTest::mouseClick(bubble, Qt::LeftButton, Qt::NoModifier, QPoint(11, 11));
    EXPECT_EQ(answer(step, 2), std::set<int>{1});
    EXPECT_TRUE(bubble->isChecked());
}

TEST(AnswerKeyBox, PointsAndDropMenus)
{
    Step step(2);
    KeyRow* row = box(step)->grid()->row(0);
    // A counted question worth 1 point shows no text at the end of its row.
    EXPECT_EQ(row->trailingText(), QString());

    QMenu* menu = openMenu(row);
    ASSERT_NE(menu, nullptr);
    QAction* points = findAction(menu, QStringLiteral("Points"));
    ASSERT_NE(points, nullptr);
    QStringList titles;
    for (QAction* action : points->menu()->actions())
        titles << action->text();
    // The check mark is part of the item's text and stands before the current points, which are 1
    // for a new question.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("0.5"), QStringLiteral("\u2713 1"), QStringLiteral("2"),
                                   QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
    choose(menu, points->menu()->actions().at(0));
    EXPECT_EQ(step.exam().key[0].points, 0.5);
    EXPECT_EQ(row->trailingText(), QStringLiteral("\u00D70.5"));

    // The menu is opened afresh after each choice, so that its check mark and item names are read
    // against the key as it is now stored.
    menu = openMenu(row);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(findAction(menu, QStringLiteral("Points"))->menu()->actions().at(0)->text(), QStringLiteral("\u2713 0.5"));
    choose(menu, findAction(menu, QStringLiteral("Drop This Question")));
    EXPECT_TRUE(step.exam().key[0].dropped);
    EXPECT_EQ(row->trailingText(), QStringLiteral("\u00D70.5 dropped"));

    menu = openMenu(row);
    ASSERT_NE(menu, nullptr);
    // The two items take each other's place: a dropped question offers to be counted again and no
    // longer offers to be dropped.
    EXPECT_EQ(findAction(menu, QStringLiteral("Drop This Question")), nullptr);
    choose(menu, findAction(menu, QStringLiteral("Count This Question Again")));
    EXPECT_FALSE(step.exam().key[0].dropped);

    // An answer is keyed first so that Clear Answer has something to remove. Clearing must leave
    // the 0.5 points chosen earlier.
    QTest::mouseClick(row->bubble(2), Qt::LeftButton);
    ASSERT_EQ(answer(step, 0), std::set<int>{2});
    menu = openMenu(row);
    ASSERT_NE(menu, nullptr);
    choose(menu, findAction(menu, QStringLiteral("Clear Answer")));
    EXPECT_EQ(answer(step, 0), std::set<int>{});
    EXPECT_EQ(step.exam().key[0].points, 0.5);
}

TEST(AnswerKeyBox, StatusCountsQuestionsNeitherKeyedNorDropped)
{
    Step step(3);
    QLabel* status = box(step)->status();
    EXPECT_EQ(status->text(), QStringLiteral("3 to go"));
    KeyGrid* grid = box(step)->grid();
    QMenu* menu = openMenu(grid->row(0));
    ASSERT_NE(menu, nullptr);
    // Dropping question 1 takes it off the count without an answer, 3 to 2; keying the other two
    // then brings the count to none.
    choose(menu, findAction(menu, QStringLiteral("Drop This Question")));
    EXPECT_EQ(status->text(), QStringLiteral("2 to go"));
    QTest::mouseClick(grid->row(1)->bubble(0), Qt::LeftButton);
    QTest::mouseClick(grid->row(2)->bubble(3), Qt::LeftButton);
    EXPECT_EQ(status->text(), QStringLiteral("Complete"));
    const QColor shown = status->palette().color(QPalette::WindowText);
    // Asks just that green outweighs red and blue, so this check does not depend on the exact
    // shade.
    EXPECT_GT(shown.green(), shown.red());
    EXPECT_GT(shown.green(), shown.blue());
}

TEST(AnswerKeyBox, AKeyThatIsNotCompleteIsNeverShownInGreen)
{
    Step step(2, [](ExamDocument& document) { document.exam.pasteKey(QStringLiteral("AB"), 0); });
    QLabel* status = box(step)->status();
    // The box's notes are drawn in the secondary colour from the start.
    QLabel* note = nullptr;
    // The note is found by how its text begins, and its colour becomes the reference for "not
    // complete", so no colour value is written into the test.
    for (QLabel* label : box(step)->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Click a letter")))
            note = label;
    ASSERT_NE(note, nullptr);
    const QColor secondary = note->palette().color(QPalette::WindowText);
    // Reads the palette anew at each call. The label pointer is kept throughout, so the box must
    // go on using the same status label after newTest().
    const auto shown = [status] { return status->palette().color(QPalette::WindowText); };

    EXPECT_EQ(status->text(), QStringLiteral("Complete"));
    EXPECT_EQ(shown(), Appearance::good());

    step.change([](ExamDocument& document) { document.exam.setKey(1, {}, 1, false); });
    EXPECT_EQ(status->text(), QStringLiteral("1 to go"));
    EXPECT_EQ(shown(), secondary);

    step.model->newTest();
    // Makes sure that the new test starts without a key; otherwise the next two checks would not
    // cover the way back from Complete.
    ASSERT_EQ(step.exam().unkeyedQuestions().size(), static_cast<std::size_t>(step.exam().questionCount));
    EXPECT_EQ(status->text(), QString::number(step.exam().questionCount) + QStringLiteral(" to go"));
    EXPECT_EQ(shown(), secondary);

    // The text has to be at least as long as the new test has questions, or some would stay
    // unkeyed and the status would not reach Complete.
    step.change([](ExamDocument& document) { document.exam.pasteKey(QString(200, QLatin1Char('C')), 0); });
    EXPECT_EQ(status->text(), QStringLiteral("Complete"));
    EXPECT_EQ(shown(), Appearance::good());
}

TEST(AnswerKeyBox, GridFollowsTheCountsAtOnceWithRowsKept)
{
    Step step(10);
    KeyGrid* grid = box(step)->grid();
    KeyRow* first = grid->row(0);
    QLineEdit* count = step.view->sheetSettings()->questionField();
    count->setFocus();
    count->selectAll();
    type(count, QStringLiteral("200"));
    QTest::keyClick(count, Qt::Key_Return);
    EXPECT_EQ(grid->rowCount(), 200);
    ASSERT_NE(grid->row(199), nullptr);
    // Checked with no event processing in between: the new rows must be shown by the time the
    // Return key has been handled.
    EXPECT_TRUE(grid->row(199)->isVisible());
    EXPECT_EQ(grid->row(199)->bubble(3)->accessibleName(), QStringLiteral("Question 200, D"));
    EXPECT_EQ(grid->row(199)->bubble(4), nullptr);
    // The rows are kept, not made again.
    EXPECT_EQ(grid->row(0), first);

    // The segment at index 3 selects five choices, which is why bubble 4, the fifth, exists
    // afterwards and was null before.
    QTest::mouseClick(step.view->sheetSettings()->choicesPicker()->segment(3), Qt::LeftButton);
    ASSERT_NE(grid->row(199)->bubble(4), nullptr);
    EXPECT_TRUE(grid->row(199)->bubble(4)->isVisible());

    step.change([](ExamDocument& document) { document.exam.setQuestionCount(5); });
    EXPECT_EQ(grid->rowCount(), 5);
    // Row 5 existed while there were 200 questions. After the cut to 5 the rows are 0 to 4, and
    // asking for one past the end gives null.
    EXPECT_EQ(grid->row(5), nullptr);
}

TEST(AnswerKeyBox, ScanAnswerKeyWaitsForARunningJob)
{
    Step step;
    QPushButton* scan = box(step)->scanKeyButton();
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_EQ(scan->toolTip(), QStringLiteral("Read the key from a sheet you bubbled and scanned (Ctrl+Shift+K). You "
                                              "check it before it\u2019s used."));
    // It asks for the scan of the bubbled key (nothing chosen here: no job starts).
    QTest::mouseClick(scan, Qt::LeftButton);
    ASSERT_EQ(step.library.ui->openRequests.size(), 1u);
    EXPECT_FALSE(step.model->isBusy());
    // Sets the progress directly instead of starting a real job. A progress value makes the button
    // wait, and clearing it with nullopt below frees the button again.
    AppModelTestAccess::setProgress(*step.model, AppModel::Progress{QStringLiteral("Reading a key\u2026"), 0, 0});
    EXPECT_FALSE(scan->isEnabled());
    // The key itself can still be edited.
    QTest::mouseClick(box(step)->grid()->row(0)->bubble(1), Qt::LeftButton);
    EXPECT_EQ(answer(step, 0), std::set<int>{1});
    AppModelTestAccess::setProgress(*step.model, std::nullopt);
    EXPECT_TRUE(scan->isEnabled());
}
