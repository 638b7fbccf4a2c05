/*
 * Exercises the sheet settings box with clicks and key presses and compares the exam in the model,
 * the texts and states of the widgets, and the number of documentsChanged signals. The question
 * count is the delicate field: it is committed by Return, by leaving the field or by a step button
 * and not while typing, whereas the title is stored with each keystroke. Other tests cover the
 * lock that graded sheets or a running job put on the layout controls. The last one runs a grading
 * job with a reader that can be held, so that the cancel falls in the middle of it.
 */
#include "BuilderTestSupport.h"
#include "Ovelle/Model/JobFixtures.h"

#include "Look/ProgressBanner.h"
#include "Look/SegmentedControl.h"
#include "Screens/Test/SheetSettingsBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using BuilderTest::Step;
using BuilderTest::type;

namespace {

SheetSettingsBox* box(const Step& step)
{
    return step.view->sheetSettings();
}

// The fresh ID lets a test exclude or delete exactly this sheet later on.
ScannedSheet gradedSheet()
{
    ScannedSheet sheet;
    sheet.id = QUuid::createUuid();
    sheet.number = 1;
    return sheet;
}

// The segment of a segmented control that shows as chosen, or null.
QAbstractButton* chosenSegment(QWidget* control)
{
    // A button that is checked but not on screen is skipped, since it is no choice the user can
    // see.
    for (QAbstractButton* segment : control->findChildren<QAbstractButton*>())
        if (segment->isVisible() && segment->isChecked())
            return segment;
    return nullptr;
}

// The colour a segment is filled with on screen, a little inside its leading edge
// (clear of its centred title).
QColor fillOf(QWidget* control, QAbstractButton* segment)
{
    const QImage picture = control->grab().toImage();
    // geometry() is relative to the segment's parent, so this point fits the picture only while
    // segments are direct children of the control.
    const QPoint inside = segment->geometry().topLeft() + QPoint(5, segment->height() / 2);
    // The picture is in device pixels and the point in logical ones: at a ratio of 2, the point
    // (5, 12) is the pixel (10, 24).
    return picture.pixelColor(inside * picture.devicePixelRatio());
}

} // namespace

TEST(SheetSettingsBox, TheChosenChoicesAndPaperAreFilledWithTheAccentAndFollowTheKeys)
{
    Step step;
    for (QWidget* control : {static_cast<QWidget*>(box(step)->choicesPicker()),
                             static_cast<QWidget*>(box(step)->paperPicker())}) {
        SCOPED_TRACE(control->objectName().toStdString());
        QAbstractButton* chosen = chosenSegment(control);
        ASSERT_NE(chosen, nullptr);
        // The Active group is named outright, so the expected colour doesn't depend on the state
        // the control or its window happens to be in.
        const QColor accent = control->palette().color(QPalette::Active, QPalette::Highlight);
        EXPECT_EQ(fillOf(control, chosen), accent);
        for (QAbstractButton* other : control->findChildren<QAbstractButton*>()) {
            if (other != chosen && other->isVisible()) {
                EXPECT_NE(fillOf(control, other), accent) << other->text().toStdString();
            }
        }

        // The keyboard reaches a segment with Tab, and an arrow key chooses its neighbour.
        EXPECT_TRUE(chosen->focusPolicy() & Qt::TabFocus);
        chosen->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chosen, Qt::Key_Right);
        // Looked up afresh: the key press is delivered before keyClick returns, so the new choice
        // already shows.
        QAbstractButton* next = chosenSegment(control);
        ASSERT_NE(next, nullptr);
        EXPECT_NE(next, chosen);
        EXPECT_EQ(fillOf(control, next), accent);
    }
    // One step to the right of the 4 choices and US Letter that the Step starts with.
    EXPECT_EQ(step.exam().choiceCount, 5);
    EXPECT_EQ(step.exam().paper, Paper::a4);
}

TEST(SheetSettingsBox, ATypedCountIsCommittedOnceOnReturnAndNeverHalfway)
{
    // All 30 questions are keyed B, which is choice 1 counted from 0. If the count dipped below 30
    // on the way to 150, the loop further down would find answers missing.
    Step step(30, [](ExamDocument& document) { document.exam.pasteKey(QString(30, QLatin1Char('B')), 0); });
    QLineEdit* field = box(step)->questionField();
    field->setFocus();
    field->selectAll();
    type(field, QStringLiteral("150"));
    // "1" and "15" on the way would each have cut the key: nothing is stored while typing.
    EXPECT_EQ(step.changes->count(), 0);
    EXPECT_EQ(step.exam().questionCount, 30);

    QTest::keyClick(field, Qt::Key_Return);
    // A single signal shows that the whole number reached the model as one change.
    EXPECT_EQ(step.changes->count(), 1);
    EXPECT_EQ(step.exam().questionCount, 150);
    // The key grows along with the count. The loop below indexes into it, so a wrong size has to
    // end the test here.
    ASSERT_EQ(step.exam().key.size(), 150u);
    for (int q = 0; q < 30; ++q)
        EXPECT_EQ(step.exam().key[static_cast<std::size_t>(q)].correct, std::set<int>{1}) << q;
    EXPECT_EQ(field->text(), QStringLiteral("150"));

    // Leaving the field afterwards commits nothing more.
    box(step)->titleField()->setFocus();
    // Runs whatever the focus change has queued, so that a late second commit would still be
    // counted.
    QApplication::processEvents();
    EXPECT_EQ(step.changes->count(), 1);
}

TEST(SheetSettingsBox, ACommittedCountIsClampedAndBadTextBringsBackTheCount)
{
    // `typed` replaces a count of 30, and `byReturn` chooses between Return and a click into the
    // title field as the way to commit. `count` and `changes` are the stored count and the number
    // of signals expected afterwards.
    struct Case {
        const char* typed;
        bool byReturn;
        int count;
        int changes;
    };
    // Counts are held between 1 and 200: 250 falls to 200, while 0 and -3 rise to 1. Text that
    // gives 30 again, or no number at all, must not signal a change. 4294967297 is 2^32 + 1 and
    // would become 1 if it were cut to 32 bits.
    const std::vector<Case> cases{
        {"250", true, 200, 1},
        {"0", true, 1, 1},
        {"-3", false, 1, 1},
        {"4294967297", true, 200, 1},  // never wraps into a small count
        {"0030", true, 30, 0},         // the count it already has
        {"", false, 30, 0},
        {"abc", true, 30, 0},  // letters are refused as they are typed
    };
    for (const Case& c : cases) {
        // A new Step for each case, so that it starts from 30 questions and no recorded changes.
        Step step(30);
        QLineEdit* field = box(step)->questionField();
        field->setFocus();
        field->selectAll();
        // The empty case types nothing afterwards, so without this key the selected 30 would stay
        // in the field.
        QTest::keyClick(field, Qt::Key_Backspace);
        type(field, QString::fromLatin1(c.typed));
        if (c.byReturn)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(box(step)->titleField(), Qt::LeftButton);
        EXPECT_EQ(step.exam().questionCount, c.count) << c.typed;
        EXPECT_EQ(step.changes->count(), c.changes) << c.typed;
        // The field must show the stored count and not what was typed: after 250 it reads 200.
        EXPECT_EQ(field->text(), QString::number(c.count)) << c.typed;
    }
}

TEST(SheetSettingsBox, StepButtonsMoveOneAtATimeAndStopAtTheEnds)
{
    // Two questions leave exactly one step down to the lower end.
    Step step(2);
    StepButtons* steps = box(step)->questionSteps();
    QTest::mouseClick(steps->lessButton(), Qt::LeftButton);
    EXPECT_EQ(step.exam().questionCount, 1);
    EXPECT_FALSE(steps->lessButton()->isEnabled());
    QTest::mouseClick(steps->lessButton(), Qt::LeftButton);
    EXPECT_EQ(step.exam().questionCount, 1);
    // The second click, on the disabled button, must not signal a change either.
    EXPECT_EQ(step.changes->count(), 1);

    // Goes to one below the upper end of 200 directly, which saves 198 clicks.
    step.change([](ExamDocument& document) { document.exam.setQuestionCount(199); });
    QTest::mouseClick(steps->moreButton(), Qt::LeftButton);
    EXPECT_EQ(step.exam().questionCount, 200);
    EXPECT_FALSE(steps->moreButton()->isEnabled());
    QTest::mouseClick(steps->moreButton(), Qt::LeftButton);
    EXPECT_EQ(step.exam().questionCount, 200);
    EXPECT_EQ(box(step)->questionField()->text(), QStringLiteral("200"));
}

TEST(SheetSettingsBox, AStepCountsFromATypedCount)
{
    Step step(30);
    QLineEdit* field = box(step)->questionField();
    field->setFocus();
    field->selectAll();
    type(field, QStringLiteral("150"));
    // The typed 150 hasn't been committed when the button is clicked, yet the step must count from
    // it: 150 + 1 is 151, where the stored count would give 31.
    QTest::mouseClick(box(step)->questionSteps()->moreButton(), Qt::LeftButton);
    EXPECT_EQ(step.exam().questionCount, 151);
    // The typed count and the step arrive as one change, not as 150 followed by 151.
    EXPECT_EQ(step.changes->count(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("151"));
}

TEST(SheetSettingsBox, CaptionFollowsThePageCount)
{
    // 100 is the last count that fits on one page, so the single step to 101 has to turn the
    // caption.
    Step step(100);
    EXPECT_EQ(box(step)->questionCaption()->text(), QStringLiteral("Up to 100 fit on one page"));
    QTest::mouseClick(box(step)->questionSteps()->moreButton(), Qt::LeftButton);
    EXPECT_EQ(box(step)->questionCaption()->text(), QStringLiteral("Two pages per student"));
}

TEST(SheetSettingsBox, FewerChoicesDropAnswersBeyondThem)
{
    // Choices count from 0, so the answers are D for the first question, A and E for the second
    // and C for the third. With three choices only A to C remain: the first question loses its
    // only answer, the second keeps A and the third stays as it is.
    Step step(3, [](ExamDocument& document) {
        document.exam.setChoiceCount(5);
        document.exam.setKey(0, {3}, 1, false);
        document.exam.setKey(1, {0, 4}, 1, false);
        document.exam.setKey(2, {2}, 1, false);
    });
    SegmentedControl* choices = box(step)->choicesPicker();
    EXPECT_EQ(choices->current(), 3);
    EXPECT_EQ(choices->segment(3)->text(), QStringLiteral("A\u2013E"));
    // The lowest segment stands for two choices, so segment 1 means three, just as segment 3 above
    // means five.
    QTest::mouseClick(choices->segment(1), Qt::LeftButton);
    EXPECT_EQ(step.exam().choiceCount, 3);
    EXPECT_EQ(step.exam().key[0].correct, std::set<int>{});
    EXPECT_EQ(step.exam().key[1].correct, std::set<int>{0});
    EXPECT_EQ(step.exam().key[2].correct, std::set<int>{2});
    EXPECT_EQ(choices->current(), 1);
}

TEST(SheetSettingsBox, PaperPickerStoresThePaper)
{
    Step step;
    SegmentedControl* paper = box(step)->paperPicker();
    EXPECT_EQ(paper->segment(0)->text(), QStringLiteral("US Letter"));
    EXPECT_EQ(paper->segment(1)->text(), QStringLiteral("A4"));
    // The Step starts with US Letter, so this click is a real change.
    QTest::mouseClick(paper->segment(1), Qt::LeftButton);
    EXPECT_EQ(step.exam().paper, Paper::a4);
}

TEST(SheetSettingsBox, IDDigitsLabelAndRosterHint)
{
    Step step(10, [](ExamDocument& document) {
        // The one roster ID has seven digits. The hint is expected while the sheet has fewer, at 0
        // and at 6, and goes away at 7.
        document.exam.setIDDigits(1);
        document.roster.students = {{QStringLiteral("1234567"), QStringLiteral("Ada"), QStringLiteral("Grey")}};
    });
    SheetSettingsBox* settings = box(step);
    EXPECT_EQ(settings->idDigitsLabel()->text(), QStringLiteral("1 digits"));
    EXPECT_EQ(settings->idDigitsLabel()->accessibleName(), QStringLiteral("Student ID digits"));
    QTest::mouseClick(settings->idDigitSteps()->lessButton(), Qt::LeftButton);
    EXPECT_EQ(step.exam().idDigits, 0);
    EXPECT_EQ(settings->idDigitsLabel()->text(), QStringLiteral("No ID bubbles"));
    // Zero is the lower end and a valid layout: a sheet without ID bubbles.
    EXPECT_FALSE(settings->idDigitSteps()->lessButton()->isEnabled());
    EXPECT_TRUE(settings->rosterHint()->isVisible());

    step.change([](ExamDocument& document) { document.exam.setIDDigits(6); });
    EXPECT_TRUE(settings->rosterHint()->isVisible());
    EXPECT_EQ(settings->rosterHint()->text(), QStringLiteral("The roster has 7-digit IDs"));
    QTest::mouseClick(settings->idDigitSteps()->moreButton(), Qt::LeftButton);
    EXPECT_EQ(step.exam().idDigits, 7);
    EXPECT_FALSE(settings->rosterHint()->isVisible());

    // With no roster there are no IDs to compare, so even 0 digits must not bring up the hint.
    step.change([](ExamDocument& document) {
        document.exam.setIDDigits(0);
        document.roster = Roster{};
    });
    EXPECT_FALSE(settings->rosterHint()->isVisible());
}

TEST(SheetSettingsBox, OneSheetLocksTheLayoutUntilTheTestHasNoneAgain)
{
    Step step;
    SheetSettingsBox* settings = box(step);
    EXPECT_TRUE(settings->layoutGrid()->isEnabled());
    EXPECT_FALSE(settings->lockNotice()->isVisible());

    // Made outside the callback because its ID is needed again to exclude and to delete the sheet.
    const ScannedSheet sheet = gradedSheet();
    step.change([&](ExamDocument& document) { document.sheets.push_back(sheet); });
    EXPECT_FALSE(settings->layoutGrid()->isEnabled());
    // Locked means disabled and not hidden, so the settings can still be read.
    EXPECT_TRUE(settings->layoutGrid()->isVisible());
    EXPECT_TRUE(settings->lockNotice()->isVisible());
    EXPECT_EQ(settings->lockNotice()->text(), QStringLiteral("Sheets have been graded with this layout, so it\u2019s "
                                                             "fixed now. Duplicate the test to change it."));
    EXPECT_TRUE(step.view->isLayoutLocked());

    // Excluding the sheet doesn't lift the lock; the sheet has to be deleted, as happens further
    // down.
    step.model->setExcluded(true, sheet.id);
    EXPECT_FALSE(settings->layoutGrid()->isEnabled());

    // The title stays editable while locked; clearing it stores an empty title.
    QLineEdit* title = settings->titleField();
    EXPECT_TRUE(title->isEnabled());
    title->setFocus();
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Backspace);
    EXPECT_EQ(step.exam().title, QString());

    step.model->deleteSheet(sheet.id);
    EXPECT_TRUE(settings->layoutGrid()->isEnabled());
    EXPECT_FALSE(settings->lockNotice()->isVisible());
    EXPECT_FALSE(step.view->isLayoutLocked());
}

TEST(SheetSettingsBox, ARunningJobLocksTheLayout)
{
    Step step;
    SheetSettingsBox* settings = box(step);
    EXPECT_FALSE(step.view->banner()->isVisible());
    // Puts the progress straight into the model, so the box sees a running job without files or a
    // reader.
    AppModelTestAccess::setProgress(*step.model, AppModel::Progress{QStringLiteral("Reading 2 files\u2026"), 3, 12});
    EXPECT_FALSE(settings->layoutGrid()->isEnabled());
    EXPECT_EQ(settings->lockNotice()->text(), QStringLiteral("Grading is running."));
    // The job's banner stands above the scrolling boxes.
    ProgressBanner* banner = step.view->banner();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->countText(), QStringLiteral("3 of 12 pages"));
    // geometry() is relative to the parent, so this comparison needs the banner and the scroll
    // area to share one.
    EXPECT_LT(banner->geometry().bottom(), step.view->scrollArea()->geometry().top());
    AppModelTestAccess::setProgress(*step.model, AppModel::Progress{QStringLiteral("Reading 2 files\u2026"), 4, 12});
    EXPECT_EQ(banner->countText(), QStringLiteral("4 of 12 pages"));
    // Sheets or not, the job is what the notice names.
    step.change([](ExamDocument& document) { document.sheets.push_back(gradedSheet()); });
    EXPECT_EQ(settings->lockNotice()->text(), QStringLiteral("Grading is running."));
    // With the job gone, the sheet added in the meantime becomes the reason for the lock, so the
    // notice changes and the layout isn't freed.
    AppModelTestAccess::setProgress(*step.model, std::nullopt);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(settings->lockNotice()->text(), QStringLiteral("Sheets have been graded with this layout, so it\u2019s "
                                                             "fixed now. Duplicate the test to change it."));
}

TEST(SheetSettingsBox, TitleKeystrokesAreStoredAsTypedAndKeepFocusAndCursor)
{
    Step step;
    QLineEdit* title = box(step)->titleField();
    title->setFocus();
    title->setCursorPosition(4);  // "Unit| Quiz"
    // The blanks at both ends matter: trimming the title on storing it, and writing it back to the
    // field, would lose them or move the cursor.
    const QString typed = QStringLiteral(" One Two  ");
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClick(title, typed.at(i).toLatin1());
        EXPECT_EQ(step.exam().title, QStringLiteral("Unit") + typed.left(i + 1) + QStringLiteral(" Quiz"));
        // The cursor starts at 4 and moves one place with each key, so it stands at 5 after the
        // first.
        EXPECT_EQ(title->cursorPosition(), 5 + i);
        EXPECT_TRUE(title->hasFocus());
    }
    EXPECT_EQ(step.changes->count(), 10);
}

TEST(SheetSettingsBox, TheBannersCancelStopsTheJob)
{
    JobFixtures::Reader* reader = nullptr;
    // Declared before `step`, so it is destroyed after it: the model uses the reader's factory and
    // must not outlive the reader.
    std::unique_ptr<JobFixtures::Reader> owned;
    Step step(10, {}, [&](AppModel::Options& options) {
        // The callback isn't handed the Step's exam, so the reader gets one of its own with the
        // same question, choice and digit counts and the same paper.
        Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date::now(), 10, 4, 4, Paper::letter, 7);
        owned = std::make_unique<JobFixtures::Reader>(exam);
        reader = owned.get();
        options.pageReader = reader->factory();
    });
    const std::vector<GrayImage> pages{JobFixtures::blankPage()};
    const auto folder = step.library.folder.path();
    // The reader is held before grading starts; otherwise the job could be over before Cancel is
    // clicked.
    reader->hold();
    step.model->grade({AppModel::ScanSource::fromFile(JobFixtures::writePDF(folder, QStringLiteral("one.pdf"), pages)),
                       AppModel::ScanSource::fromFile(JobFixtures::writePDF(folder, QStringLiteral("two.pdf"), pages))});
    // Waits until the first file's page has reached the reader, so that the job is certain to be
    // under way.
    ASSERT_TRUE(reader->waitForPage(QStringLiteral("one.pdf")));
    ProgressBanner* banner = step.view->banner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(box(step)->lockNotice()->text(), QStringLiteral("Grading is running."));
    QPushButton* cancel = banner->cancelButton();
    ASSERT_TRUE(cancel->isVisible());
    ASSERT_TRUE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Released after the click, so that the cancel is already in place when the page goes on, and
    // before the wait, since a held page would keep the job from ending.
    reader->release();
    ASSERT_TRUE(JobFixtures::waitForJob(*step.model));
    // The page in flight ends the job: the second file is never read, nothing is stored.
    EXPECT_EQ(reader->pages(QStringLiteral("two.pdf")), 0);
    EXPECT_TRUE(step.document().sheets.empty());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(box(step)->layoutGrid()->isEnabled());
}
