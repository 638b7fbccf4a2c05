/*
 * Drives the key check through a real main window and model, sending mouse, keyboard and
 * accessibility input and then reading labels, button states and the stored key. A Sheet builds a
 * keyed test, opens the window and sets the check on the model, and the view is then fetched from
 * the window's panels. Row buttons and grid letters act on one state, so a choice made in one
 * place must show in the other and in the footer. Applying, cancelling or deleting the test clears
 * the model's check, after which the panels have no view.
 */
#include "KeyCheckFixtures.h"

#include "Ovelle/Shell/ShellTestSupport.h"

#include "Screens/Grade/KeyCheckView.h"
#include "Shell/MainWindow.h"
#include "Shell/Panels.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace KeyCheckFixtures;

namespace {

// The main window over a library with one test keyed A B C D A B C D, and a key check
// for it from `key` presented the way the model presents one.
struct Sheet {
    ShellTest::Window w;
    QUuid examID;

    // Order matters: the test is added and its key filled before setKeyCheck, so the check is
    // compared with that key and not with an empty one.
    explicit Sheet(const ScannedKey& key, std::optional<QString> note = std::nullopt)
    {
        examID = w.library.add(QStringLiteral("Quiz"), Date::now(), 8).id();
        w.open();
        w.change([](ExamDocument& d) {
            // The remainder repeats the four letters: question 5 is q = 4, and 4 % 4 = 0, which is
            // A.
            for (int q = 0; q < 8; ++q)
                d.exam.setAnswer(q, q % 4);
        });
        w.model->setKeyCheck(AppModel::KeyCheck{key, examID, std::move(note)});
    }

    // Looked up on every call, because closing the check takes the view away and a later check
    // gets its own. The cast gives null when no view is up, so tests assert on the result before
    // using it.
    KeyCheckView* view() const { return qobject_cast<KeyCheckView*>(w.window->panels().keyCheck()); }
    // Returned by value, so a copy taken before an action stays as it was and can be compared
    // afterwards. The test must still be in the model, since the document is dereferenced
    // unchecked.
    std::vector<QuestionKey> storedKey() const { return w.model->document(examID)->exam.key; }
};

// Three unclear reads (questions 2, 5 and 7) of a scan that reads D where the key has A.
ScannedKey threeUnclear()
{
    // The letters at the three unclear positions are dropped and leave only a suggestion: none for
    // question 2, C for question 5, B for question 7. The key holds C for question 7, so picking
    // its suggestion makes a difference.
    return key(QStringLiteral("DBCDABCD"),
               {{1, {MarkFlag::blank, std::nullopt}}, {4, {MarkFlag::double_, 2}}, {6, {MarkFlag::faint, 1}}});
}

void clickGrid(KeyCheckView* view, int question, int choice)
{
    KeyCheckGridView* grid = view->grid();
    // An item view takes its mouse input on the viewport, so the event goes there and letterRect
    // has to be in viewport coordinates.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->letterRect(question, choice).center());
}

} // namespace

TEST(KeyCheckView, IsAWindowModalSheetOverTheWindow)
{
    Sheet sheet(threeUnclear(), QStringLiteral("Graded 3 sheets.\n<b>notes.txt</b> couldn\u2019t be read."));
    KeyCheckView* view = sheet.view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view->parentWidget(), sheet.w.window.get());
    EXPECT_GE(view->minimumWidth(), 760);
    EXPECT_GE(view->minimumHeight(), 560);
    EXPECT_EQ(view->size(), QSize(860, 720));
    // Outside text stays plain.
    ASSERT_NE(view->gradingNote(), nullptr);
    // text() returns the markup unchanged under any format, so only the format shows that the tags
    // aren't rendered. A QLabel left on its default would detect the bold tag and treat the note
    // as rich text.
    EXPECT_EQ(view->gradingNote()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->gradingNote()->text(), QStringLiteral("Graded 3 sheets.\n<b>notes.txt</b> couldn\u2019t be read."));
    EXPECT_EQ(view->sourceLabel()->textFormat(), Qt::PlainText);
    for (KeyCheckRow* row : view->rows())
        EXPECT_EQ(row->noteLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->headerMessage()->text(),
              QStringLiteral("3 answers need you: pick the letter, or leave it as it is in the key."));
}

// Settled by a row letter, a keep button and a grid letter; Return does nothing until
// then, and afterwards applies the answers through the model and closes the sheet.
TEST(KeyCheckView, SettlingEnablesUseThisKeyWhichAppliesTheAnswers)
{
    Sheet sheet(threeUnclear());
    KeyCheckView* view = sheet.view();
    ASSERT_NE(view, nullptr);
    const std::vector<QuestionKey> before = sheet.storedKey();
    ASSERT_EQ(view->rows().size(), 3u);
    EXPECT_EQ(view->status()->text(), QStringLiteral("3 to settle above"));
    EXPECT_FALSE(view->useButton()->isEnabled());
    // Only question 1 counts, read as D against A. The three unclear questions have no answer yet,
    // and a suggestion isn't one.
    EXPECT_EQ(view->differCount()->text(), QStringLiteral("1 differs from the key now"));

    // The use button is still disabled here, so Return has nothing to press.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(sheet.storedKey(), before);

    KeyCheckRow* five = view->row(4);
    ASSERT_NE(five, nullptr);
    EXPECT_TRUE(five->letter(2)->isRinged());
    EXPECT_EQ(five->letter(2)->accessibleName(), QStringLiteral("Question 5: C, darkest mark"));
    // D is picked although C is the ringed suggestion, which shows that the ring neither chooses a
    // letter nor limits the choice.
    QTest::mouseClick(five->letter(3), Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_TRUE(five->letter(3)->isChecked());
    EXPECT_FALSE(five->letter(2)->isChecked());

    KeyCheckRow* two = view->row(1);
    EXPECT_EQ(two->keepButton()->text(), QStringLiteral("Keep B"));
    QTest::mouseClick(two->keepButton(), Qt::LeftButton);
    EXPECT_EQ(two->keepButton()->text(), QStringLiteral("\u2713 Keep B"));
    EXPECT_EQ(view->status()->text(), QStringLiteral("1 to settle above"));

    // Question 7 settled from the grid; a question needing no look stays as it was.
    clickGrid(view, 6, 1);
    // The grid click has to reach the row as well: both show the same answer for question 7.
    EXPECT_TRUE(view->row(6)->letter(1)->isChecked());
    EXPECT_EQ(view->status()->text(), QStringLiteral("8 of 8 answers"));
    ASSERT_TRUE(view->useButton()->isEnabled());
    // Question 1 is D against A, question 5 is D against A and question 7 is B against C. Question
    // 2 was kept, so it adds nothing here, though it is among the 8 counted answers.
    EXPECT_EQ(view->differCount()->text(), QStringLiteral("3 differ from the key now"));

    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(sheet.w.model->keyCheck().has_value());
    EXPECT_EQ(sheet.w.window->panels().keyCheck(), nullptr);
    const std::vector<QuestionKey> after = sheet.storedKey();
    EXPECT_EQ(after[0].correct, std::set<int>{3});  // the scan's D replaced A
    EXPECT_EQ(after[1].correct, std::set<int>{1});  // kept
    EXPECT_EQ(after[4].correct, std::set<int>{3});  // the row's letter
    EXPECT_EQ(after[6].correct, std::set<int>{1});  // the grid's letter
    EXPECT_EQ(after[2].correct, std::set<int>{2});
}

TEST(KeyCheckView, ReturnNeverPressesALetterOrKeepButton)
{
    Sheet sheet(threeUnclear());
    KeyCheckView* view = sheet.view();
    ASSERT_NE(view, nullptr);
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        // In a Qt dialog a focused auto-default button takes Return for itself. With that off
        // everywhere, Return can only reach the one default button.
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
        EXPECT_EQ(button->isDefault(), button == view->useButton()) << button->text().toStdString();
    }
    KeyCheckRow* two = view->row(1);
    two->keepButton()->setFocus();
    // The key goes to the focused keep button, the likeliest one to react. Its text without a
    // check mark shows that it wasn't pressed.
    QTest::keyClick(two->keepButton(), Qt::Key_Return);
    EXPECT_EQ(two->keepButton()->text(), QStringLiteral("Keep B"));
    EXPECT_EQ(view->status()->text(), QStringLiteral("3 to settle above"));
    EXPECT_TRUE(view->isVisible());
}

TEST(KeyCheckView, EscapeAndCancelLeaveTheKeyUntouched)
{
    for (const bool escape : {true, false}) {
        Sheet sheet(threeUnclear());
        KeyCheckView* view = sheet.view();
        ASSERT_NE(view, nullptr);
        const std::vector<QuestionKey> before = sheet.storedKey();
        // Everything is settled and a clear question is changed too, so there are usable answers
        // that closing must throw away.
        for (KeyCheckRow* row : view->rows())
            QTest::mouseClick(row->keepButton(), Qt::LeftButton);
        clickGrid(view, 2, 0);
        if (escape)
            QTest::keyClick(view, Qt::Key_Escape);
        else
            QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(sheet.w.model->keyCheck().has_value()) << escape;
        EXPECT_EQ(sheet.w.window->panels().keyCheck(), nullptr) << escape;
        EXPECT_EQ(sheet.storedKey(), before) << escape;
    }
}

TEST(KeyCheckView, EachCheckStartsAfresh)
{
    const ScannedKey scanned = threeUnclear();
    Sheet sheet(scanned);
    QTest::mouseClick(sheet.view()->row(1)->keepButton(), Qt::LeftButton);
    sheet.view()->cancelButton()->click();
    // The same scan checked again: nothing settled, the scan's answers.
    sheet.w.model->setKeyCheck(AppModel::KeyCheck{scanned, sheet.examID, std::nullopt});
    // Fetched again, because Cancel closed the first view and its pointer must not be used any
    // more.
    KeyCheckView* again = sheet.view();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->state().settled().empty());
    EXPECT_EQ(again->status()->text(), QStringLiteral("3 to settle above"));
    EXPECT_EQ(again->gradingNote(), nullptr);
}

TEST(KeyCheckView, DeletingTheTestClosesTheSheet)
{
    Sheet sheet(threeUnclear());
    ASSERT_NE(sheet.view(), nullptr);
    // Only the model is told. The window has to notice that the check's test is gone and drop the
    // sheet by itself.
    sheet.w.model->deleteTest(sheet.examID);
    EXPECT_EQ(sheet.w.window->panels().keyCheck(), nullptr);
    EXPECT_FALSE(sheet.w.model->keyCheck().has_value());
}

TEST(KeyCheckView, GridLettersAreNamedButtonsWithTheirState)
{
    Sheet sheet(threeUnclear());
    KeyCheckView* view = sheet.view();
    ASSERT_NE(view, nullptr);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view->grid());
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->childCount(), 8 * 4);
    // Children are numbered question * 4 + choice, both from 0: question 3, B is 2 * 4 + 1 = 9,
    // and C is 10.
    QAccessibleInterface* threeB = grid->child(2 * 4 + 1);
    ASSERT_NE(threeB, nullptr);
    EXPECT_EQ(threeB->text(QAccessible::Name), QStringLiteral("Question 3, B"));
    EXPECT_FALSE(threeB->state().checked);
    QAccessibleInterface* threeC = grid->child(2 * 4 + 2);
    EXPECT_EQ(threeC->text(QAccessible::Name), QStringLiteral("Question 3, C"));
    EXPECT_TRUE(threeC->state().checked);
    EXPECT_EQ(grid->indexOfChild(threeC), 2 * 4 + 2);

    // Pressed by assistive technology as by a click.
    threeB->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The interfaces fetched before the press are asked again, so they must report the current
    // state. B replaces C, as a question holds one picked letter.
    EXPECT_TRUE(threeB->state().checked);
    EXPECT_FALSE(threeC->state().checked);
    EXPECT_EQ(view->state().answers()[2], 1);
}

// "Keep B" on the blank question 2: the grid keeps showing B, the footer counts it, and
// the key used is the key the grid showed.
TEST(KeyCheckView, AKeptAnswerStaysInTheGridAndTheCount)
{
    Sheet sheet(threeUnclear());
    KeyCheckView* view = sheet.view();
    ASSERT_NE(view, nullptr);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view->grid());
    ASSERT_NE(grid, nullptr);
    // Reads a question's letters from the checked states of its four children, so the comparison
    // rests on what the grid exposes and not on the state object.
    const auto shown = [&](int question) {
        std::set<int> letters;
        for (int c = 0; c < 4; ++c)
            if (grid->child(question * 4 + c)->state().checked)
                letters.insert(c);
        return Choices::format(letters);
    };
    EXPECT_EQ(shown(1), QString()) << "blank and not settled yet";

    QTest::mouseClick(view->row(1)->keepButton(), Qt::LeftButton);
    QTest::mouseClick(view->row(4)->letter(2), Qt::LeftButton, {}, QPoint(17, 17));
    QTest::mouseClick(view->row(6)->letter(1), Qt::LeftButton, {}, QPoint(17, 17));
    ASSERT_TRUE(view->useButton()->isEnabled());
    EXPECT_EQ(shown(1), QStringLiteral("B"));
    EXPECT_EQ(view->grid()->gridModel()->index(1).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Question 2: B"));
    EXPECT_EQ(view->status()->text(), QStringLiteral("8 of 8 answers"));

    // Collected before the use button is clicked, because that closes the sheet and the grid can't
    // be read afterwards.
    QStringList before;
    for (int q = 0; q < 8; ++q)
        before << shown(q);
    QTest::mouseClick(view->useButton(), Qt::LeftButton);
    const std::vector<QuestionKey> stored = sheet.storedKey();
    QStringList after;
    for (const QuestionKey& question : stored)
        after << Choices::format(question.correct);
    EXPECT_EQ(after, before);
}

TEST(KeyCheckView, ACropThatDoesNotDecodeShowsNothing)
{
    ScannedKey scanned = threeUnclear();
    scanned.answers[1].crop = QByteArrayLiteral("not a picture");
    // 200 by 40 has the same 5 to 1 shape as 300 by 60, so scaling by 1.5 reaches both limits at
    // once.
    QImage row(200, 40, QImage::Format_Grayscale8);
    row.fill(200);
    scanned.answers[4].crop = TestSupport::encodedImage(row, "PNG");
    Sheet sheet(scanned);
    KeyCheckView* view = sheet.view();
    ASSERT_NE(view, nullptr);
    // The row itself is still there for a crop that can't be decoded; only its picture is left
    // out.
    EXPECT_EQ(view->row(1)->crop(), nullptr);
    ASSERT_NE(view->row(4)->crop(), nullptr);
    // Fitted inside 300 × 60.
    EXPECT_EQ(view->row(4)->crop()->size(), QSize(300, 60));
    EXPECT_EQ(view->row(4)->crop()->accessibleName(), QStringLiteral("Scanned row of question 5"));
}

// Columns at least 196 wide share the width, filled row by row; a resize re-flows them.
TEST(KeyCheckView, TheGridWrapsIntoAsManyColumnsAsFit)
{
    Sheet sheet(threeUnclear());
    KeyCheckView* view = sheet.view();
    ASSERT_NE(view, nullptr);
    for (int width : {860, 1300, 760}) {
        view->resize(width, 720);
        // The new column count depends on the viewport's size after layout, so pending events are
        // run before measuring.
        QApplication::processEvents();
        KeyCheckGridView* grid = view->grid();
        const int columns = grid->columnCount();
        // Each column needs 196 plus a gap of 14. A viewport 800 wide gives 800 / 210 = 3 columns,
        // and one narrower than 210 still gets 1.
        EXPECT_EQ(columns, std::max(1, grid->viewport()->width() / (196 + 14))) << width;
        const auto cell = [&](int question) { return grid->visualRect(grid->gridModel()->index(question)); };
        // The last column stays on the first row; the next question starts the second.
        EXPECT_EQ(cell(columns - 1).top(), cell(0).top()) << width;
        // Holds only with at least two columns, and the next check needs fewer than 8 so that
        // question index `columns` exists. The widest window, 1300, gives at most 6.
        EXPECT_GT(cell(columns - 1).left(), cell(0).left()) << width;
        EXPECT_GT(cell(columns).top(), cell(0).top()) << width;
        EXPECT_EQ(cell(columns).left(), cell(0).left()) << width;
        // The grid size includes the gap, so it is taken off first: 800 shared by 3 columns is 266
        // each, which leaves 252 for the cell.
        EXPECT_GE(grid->gridSize().width() - 14, 196) << width;
        // Every row is shown without a scroll bar of its own.
        EXPECT_LE(cell(7).bottom(), grid->viewport()->height()) << width;
    }
}
