/*
 * Checks the versions box against the exam in the model: the number of versions, shuffled orders,
 * orders typed into the order sheet, and what stays usable under a lock. Actions go in as clicks
 * and keys; results are read from the exam and the row texts, with BuilderRules supplying the
 * expected wording where an order comes from a shuffle. Versions are addressed by index, so 1 is
 * version B, and the exam counts questions from 0 while the texts count from 1. The fake UI
 * answers for dialogs, and its answers have to be set before the click that asks.
 */
#include "BuilderTestSupport.h"

#include "Screens/Test/BuilderRules.h"
#include "Screens/Test/OrderSheet.h"
#include "Screens/Test/VersionsBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

using BuilderTest::Step;
using BuilderTest::type;
using ModelTest::FakeUi;

namespace {

VersionsBox* box(const Step& step)
{
    return step.view->versions();
}

// Chooses a version count in the picker with the keyboard, as a teacher would.
void chooseCount(VersionsBox* versions, int count)
{
    QComboBox* picker = versions->countPicker();
    picker->setFocus();
    // The picker's index is the count minus one. `count` must be an entry of the picker, because
    // the loops run until the index gets there.
    while (picker->currentIndex() < count - 1)
        QTest::keyClick(picker, Qt::Key_Down);
    while (picker->currentIndex() > count - 1)
        QTest::keyClick(picker, Qt::Key_Up);
}

// Opens the order sheet of a version through its "Type Order…" button.
OrderSheet* openOrderSheet(const Step& step, int version)
{
    // The click has to return while the sheet is still open, since the tests go on to type into
    // it.
    QTest::mouseClick(box(step)->row(version)->typeOrderButton(), Qt::LeftButton);
    OrderSheet* sheet = box(step)->orderSheet();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    return sheet;
}

void replaceOrder(OrderSheet* sheet, const QString& text)
{
    // Clearing the editor separately lets an empty `text` leave it empty; typing alone would then
    // change nothing.
    sheet->editor()->selectAll();
    QTest::keyClick(sheet->editor(), Qt::Key_Backspace);
    type(sheet->editor(), text);
}

} // namespace

TEST(VersionsBox, OneVersionHasNothingToShuffleAndNoRows)
{
    Step step;
    VersionsBox* versions = box(step);
    EXPECT_EQ(versions->countPicker()->currentText(), QStringLiteral("A only"));
    EXPECT_FALSE(versions->shuffleChoicesBox()->isEnabled());
    EXPECT_FALSE(versions->shuffleAgainButton()->isEnabled());
    // The rows for versions B to D exist from the start and are only hidden, so they can be asked
    // for here.
    for (int v = 1; v <= 3; ++v)
        EXPECT_FALSE(versions->row(v)->isVisible()) << v;
    EXPECT_FALSE(versions->saveKeysButton()->isVisible());

    chooseCount(versions, 3);
    EXPECT_EQ(step.exam().versionCount(), 3);
    EXPECT_TRUE(versions->row(1)->isVisible());
    EXPECT_TRUE(versions->row(2)->isVisible());
    EXPECT_FALSE(versions->row(3)->isVisible());
    EXPECT_TRUE(versions->saveKeysButton()->isVisible());
    EXPECT_TRUE(versions->shuffleChoicesBox()->isEnabled());
    EXPECT_TRUE(versions->shuffleAgainButton()->isEnabled());
    EXPECT_EQ(versions->row(2)->orderLine(), BuilderRules::orderLine(step.exam().versions[2], 10));
    // One question mark for each of the ten questions that have no answer yet.
    EXPECT_EQ(versions->row(2)->keyLine(), QStringLiteral("Key: ??????????"));

    chooseCount(versions, 1);
    EXPECT_EQ(step.exam().versionCount(), 1);
    EXPECT_FALSE(versions->row(1)->isVisible());
    EXPECT_FALSE(versions->row(2)->isVisible());
    EXPECT_FALSE(versions->saveKeysButton()->isVisible());
}

TEST(VersionsBox, ShufflingMakesNewOrders)
{
    // With 30 questions a new shuffle is very unlikely to repeat the old order, which the
    // comparison below relies on.
    Step step(30, [](ExamDocument& document) { document.exam.setVersionCount(2); });
    VersionsBox* versions = box(step);
    QTest::mouseClick(versions->shuffleChoicesBox(), Qt::LeftButton);
    EXPECT_TRUE(step.exam().shuffleChoices);
    EXPECT_TRUE(step.exam().versions[1].choiceOrder.has_value());

    // A copy, because the exam behind step.exam() changes with the next click.
    const std::vector<int> before = step.exam().versions[1].order;
    const std::uint64_t seed = step.exam().seed;
    QTest::mouseClick(versions->shuffleAgainButton(), Qt::LeftButton);
    EXPECT_NE(step.exam().seed, seed);
    EXPECT_NE(step.exam().versions[1].order, before);
    EXPECT_EQ(versions->row(1)->orderLine(), BuilderRules::orderLine(step.exam().versions[1], 30));
}

// Once version B's sheets are on paper, new orders would grade them wrongly: "Shuffle
// Again" and the choice box ask first, and a no leaves the test, and the box, as they were.
TEST(VersionsBox, NewOrdersForPrintedSheetsWaitForAYes)
{
    Step step(12, [](ExamDocument& document) { document.exam.setVersionCount(2); });
    FakeUi& ui = *step.library.ui;
    // The outcome is set and version B chosen before printing, so that B's sheets are the ones
    // that count as printed.
    ui.printOutcome = UiServices::PrintOutcome::printed;
    step.model->setPrintVersion(1);
    step.model->printAnswerSheets();
    VersionsBox* versions = box(step);
    // Keeps the whole exam, so the comparison after a no also covers the seed and the orders.
    const Exam printed = step.exam();

    ui.confirmAnswer = false;
    QTest::mouseClick(versions->shuffleAgainButton(), Qt::LeftButton);
    QTest::mouseClick(versions->shuffleChoicesBox(), Qt::LeftButton);
    // One question for each click. The list isn't emptied, so the counts further down go on to 3
    // and 4.
    EXPECT_EQ(ui.confirmations.size(), 2u);
    EXPECT_EQ(step.exam(), printed);
    // A check box flips by itself when clicked, so after a no it has to be set back to match the
    // exam.
    EXPECT_FALSE(versions->shuffleChoicesBox()->isChecked());
    EXPECT_EQ(versions->row(1)->orderLine(), BuilderRules::orderLine(printed.versions[1], 12));

    ui.confirmAnswer = true;
    QTest::mouseClick(versions->shuffleChoicesBox(), Qt::LeftButton);
    EXPECT_EQ(ui.confirmations.size(), 3u);
    EXPECT_TRUE(step.exam().shuffleChoices);
    EXPECT_TRUE(versions->shuffleChoicesBox()->isChecked());
    const std::uint64_t seed = step.exam().seed;
    QTest::mouseClick(versions->shuffleAgainButton(), Qt::LeftButton);
    EXPECT_EQ(ui.confirmations.size(), 4u);
    EXPECT_NE(step.exam().seed, seed);
    EXPECT_EQ(versions->row(1)->orderLine(), BuilderRules::orderLine(step.exam().versions[1], 12));
}

TEST(VersionsBox, ATypedOrderIsStoredWithCtrlReturn)
{
    Step step(4, [](ExamDocument& document) {
        document.exam.setVersionCount(2);
        // Gives version B a choice order, so that the check further down has something the typed
        // order must remove.
        document.exam.setShuffleChoices(true);
    });
    OrderSheet* sheet = openOrderSheet(step, 1);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->orderText(), BuilderRules::orderEditText(step.exam().versions[1]));

    replaceOrder(sheet, QStringLiteral("4, 3"));
    // Return is a line break in the editor, not "Use This Order".
    QTest::keyClick(sheet->editor(), Qt::Key_Return);
    type(sheet->editor(), QStringLiteral("2; 1"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->orderText(), QStringLiteral("4, 3\n2; 1"));
    // What is typed stays in the sheet and doesn't reach the exam until the order is accepted.
    EXPECT_EQ(step.changes->count(), 0);

    QTest::keyClick(sheet->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(sheet->isVisible());
    // Commas, semicolons and line breaks all separate numbers. The typed 4, 3, 2, 1 are stored
    // counted from 0.
    EXPECT_EQ(step.exam().versions[1].order, (std::vector<int>{3, 2, 1, 0}));
    // A typed order prints the choices in master order.
    EXPECT_FALSE(step.exam().versions[1].choiceOrder.has_value());
    EXPECT_EQ(box(step)->row(1)->orderLine(), QStringLiteral("Order: 4, 3, 2, 1"));
}

TEST(VersionsBox, ARefusedOrderKeepsTheSheetOpenWithItsReason)
{
    Step step(4, [](ExamDocument& document) { document.exam.setVersionCount(3); });
    const Exam before = step.exam();
    OrderSheet* sheet = openOrderSheet(step, 2);
    // A repeated number, one too large for 32 bits and no number at all are refused alike.
    // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1, and the text would pass as the valid
    // order 1, 2, 3, 4.
    for (const QString& typed : {QStringLiteral("1, 1, 2, 3"), QStringLiteral("4294967297, 2, 3, 4"), QString()}) {
        replaceOrder(sheet, typed);
        QTest::mouseClick(sheet->useButton(), Qt::LeftButton);
        EXPECT_TRUE(sheet->isVisible()) << typed.toStdString();
        EXPECT_EQ(sheet->errorText(),
                  QStringLiteral("Type each question number from 1 to 4 once, in the order version prints them."))
            << typed.toStdString();
        // The refused text is left in the editor, so it can be corrected instead of typed again.
        EXPECT_EQ(sheet->orderText(), typed);
    }
    EXPECT_EQ(step.exam(), before);
    EXPECT_EQ(step.changes->count(), 0);

    // Return with the focus off the editor is the default button.
    replaceOrder(sheet, QStringLiteral("2 4 1 3"));
    sheet->cancelButton()->setFocus();
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    // The order is stored although Cancel had the focus. Blanks alone separate the numbers, and 2
    // 4 1 3 becomes 1, 3, 0, 2 counted from 0.
    EXPECT_EQ(step.exam().versions[2].order, (std::vector<int>{1, 3, 0, 2}));

    // Opened again: the stored order, no error.
    sheet = openOrderSheet(step, 2);
    // Typed with blanks, shown with commas: the text is built from the stored order and not
    // remembered from the last time.
    EXPECT_EQ(sheet->orderText(), QStringLiteral("2, 4, 1, 3"));
    EXPECT_EQ(sheet->errorText(), QString());
    sheet->reject();
}

TEST(VersionsBox, EscapeClosesTheSheetWithoutStoring)
{
    Step step(4, [](ExamDocument& document) { document.exam.setVersionCount(2); });
    const Exam before = step.exam();
    OrderSheet* sheet = openOrderSheet(step, 1);
    replaceOrder(sheet, QStringLiteral("4 3 2 1"));
    // The key goes to the editor, which must not keep it from the sheet.
    QTest::keyClick(sheet->editor(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(step.exam(), before);
    // A closed sheet belongs to no version.
    EXPECT_EQ(sheet->version(), std::nullopt);
}

TEST(VersionsBox, LockedVersionsCanStillSaveTheirKeys)
{
    Step step(10, [](ExamDocument& document) {
        document.exam.setVersionCount(2);
        ScannedSheet sheet;
        sheet.id = QUuid::createUuid();
        // Even an excluded sheet has to lock the versions.
        sheet.excluded = true;
        document.sheets.push_back(sheet);
    });
    VersionsBox* versions = box(step);
    EXPECT_FALSE(versions->controlsRow()->isEnabled());
    EXPECT_FALSE(versions->countPicker()->isEnabled());
    EXPECT_FALSE(versions->shuffleAgainButton()->isEnabled());
    EXPECT_FALSE(versions->row(1)->typeOrderButton()->isEnabled());
    // Saving the keys leaves the orders as they are, so the lock doesn't extend to it.
    EXPECT_TRUE(versions->saveKeysButton()->isEnabled());

    // The location has to be in place before the click that asks for it.
    step.library.ui->saveLocation = step.library.path() + QStringLiteral("/keys.pdf");
    QTest::mouseClick(versions->saveKeysButton(), Qt::LeftButton);
    ASSERT_EQ(step.library.ui->saveRequests.size(), 1u);
}
