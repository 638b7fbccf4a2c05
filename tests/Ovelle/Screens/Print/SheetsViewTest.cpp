/*
 * Drives the Print step through a real main window standing on a temporary library. A PrintStep
 * stores one test, opens the window and switches to the step; a test then edits the document, sets
 * a field on the model or clicks a widget, and reads the result from the step's labels, its
 * preview picture and the model. Printing and saving end in a fake UI that records the requests,
 * so a recorded job's pages can be drawn again and compared with the sheet renderer's own output.
 */
#include "Screens/Print/SheetsView.h"

#include "Ovelle/Shell/ShellTestSupport.h"
#include "Look/SegmentedControl.h"
#include "Screens/Print/SheetPicture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Tab = AppModel::Tab;

// The main window on the Print step of one test, stored in a temporary library.
struct PrintStep {
    // Holds the library, the model and the window together; the view pointer below is borrowed
    // from that window, so it is good just as long as this struct lives.
    ShellTest::Window w;
    SheetsView* view = nullptr;

    // The order matters: the document is filled in and saved first, then the window opens on the
    // library, and the tab is switched last. The optional callback runs before the save, so a test
    // can start from a stored document that differs from the default one.
    explicit PrintStep(const std::function<void(ExamDocument&)>& stored = {})
    {
        ExamDocument document;
        document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Cells"), Date::now(), 30, 4, 6, Paper::letter, 5);
        document.modified = Date::now();
        // Keys all 30 questions with answers 0 to 3 in turn, so the key is finished and the
        // unfinished-key tip starts out hidden.
        for (int q = 0; q < 30; ++q)
            document.exam.setAnswer(q, q % 4);
        if (stored)
            stored(document);
        EXPECT_TRUE(w.library.library().save(document).ok());
        w.open();
        w.model->setTab(Tab::sheets);
        view = dynamic_cast<SheetsView*>(w.window->stepView(Tab::sheets));
        EXPECT_NE(view, nullptr);
        // The step must also be what the window shows at the moment, since the tests below check
        // visibility and send clicks.
        EXPECT_EQ(w.window->currentDetail(), view);
    }

    AppModel& model() const { return *w.model; }
    ModelTest::FakeUi& ui() const { return *w.library.ui; }
    // A reference into the selected document, so it needs a selection, and it shows later edits. A
    // test that wants the exam as it was takes a copy.
    const Exam& exam() const { return model().selectedDocument()->exam; }
};

// IDs count up from 204501 while last names run backwards from LeeZ, so the order of the list and
// the order by last name are opposite. With 26 students the last one added, Pat25 LeeA with ID
// 204526, sorts first. More than 26 would run past the letter A.
Roster roster(int students)
{
    Roster made;
    for (int i = 0; i < students; ++i)
        made.students.push_back({QString::number(204501 + i), QStringLiteral("Pat%1").arg(i),
                                 QStringLiteral("Lee%1").arg(char('Z' - i))});
    return made;
}

// QWidget::isVisible is true when the widget and its ancestors up to the window are all shown, so
// this also fails for a widget inside a hidden group.
bool shown(const QWidget* widget)
{
    return widget->isVisible();
}

// A print job's page as the printer gets it.
QImage printedPage(const UiServices::PrintJob& job, int index)
{
    // US Letter at one pixel per point, with no transform on the painter. Size, format and white
    // background must match those in drawnPage, because the two images are compared with ==.
    QImage image(612, 792, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    EXPECT_TRUE(job.drawPage(painter, index));
    return image;
}

// The expected image for printedPage: page 1 of a version, drawn by the renderer directly with no
// print job in between.
QImage drawnPage(const Exam& exam, int version, const std::optional<SheetFill>& fill)
{
    QImage image(612, 792, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    EXPECT_TRUE(SheetRenderer::drawPage(exam, version, 1, fill, painter));
    return image;
}

TEST(SheetsView, CopiesStepperStopsAtItsEndsAndTakesATypedNumberOnce)
{
    PrintStep step;
    CopiesStepper* copies = step.view->copiesStepper();
    ASSERT_TRUE(shown(copies));
    EXPECT_EQ(copies->text(), "30 blank sheets");
    QSignalSpy changes(&step.model(), &AppModel::printCopiesChanged);

    // Typing 150 passes through 1 and 15; only Return hands the number over.
    copies->setFocus();
    // Selects the whole text first, so the typed digits replace the old number instead of being
    // added to it.
    QTest::keyClick(copies, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(copies, QStringLiteral("150"));
    EXPECT_EQ(step.model().printCopies(), 30);
    EXPECT_EQ(changes.count(), 0);
    QTest::keyClick(copies, Qt::Key_Return);
    EXPECT_EQ(step.model().printCopies(), 150);
    // One signal for the whole entry shows that 1 and 15 were not handed over on the way to 150.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(copies->text(), "150 blank sheets");
    EXPECT_EQ(step.view->pageCount()->text(), "150 pages, US Letter");

    // More than 500 can't be typed: the last digit is refused.
    QTest::keyClick(copies, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(copies, QStringLiteral("800"));
    QTest::keyClick(copies, Qt::Key_Return);
    // The field takes 8 and then 80; 800 would pass the limit, so the last 0 is dropped and Return
    // hands over 80.
    EXPECT_EQ(step.model().printCopies(), 80);

    // The arrows stop at 1 and 500.
    step.model().setPrintCopies(500);
    EXPECT_EQ(copies->value(), 500);
    QTest::keyClick(copies, Qt::Key_Up);
    EXPECT_EQ(step.model().printCopies(), 500);
    // Starting from 2, the first Down reaches 1 and the second has to leave it there. At 1 both
    // texts must also switch to the singular.
    step.model().setPrintCopies(2);
    QTest::keyClick(copies, Qt::Key_Down);
    EXPECT_EQ(step.model().printCopies(), 1);
    EXPECT_EQ(copies->text(), "1 blank sheet");
    EXPECT_EQ(step.view->pageCount()->text(), "1 page, US Letter");
    QTest::keyClick(copies, Qt::Key_Down);
    EXPECT_EQ(step.model().printCopies(), 1);
}

TEST(SheetsView, VersionPickerFollowsTheVersionCount)
{
    PrintStep step;
    SegmentedControl* versions = step.view->versionPicker();
    EXPECT_EQ(versions->titles(), QStringList{"A"});
    // With a single version the picker stays in place but is disabled, and the caption tells the
    // teacher where versions are added.
    EXPECT_FALSE(versions->isEnabled());
    EXPECT_TRUE(shown(step.view->versionCaption()));
    EXPECT_EQ(step.view->versionCaption()->text(), "Add versions B to D on the Test step.");
    EXPECT_FALSE(shown(step.view->saveKeysButton()));

    step.model().setVersionCount(4);
    EXPECT_EQ(versions->titles(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_TRUE(versions->isEnabled());
    EXPECT_FALSE(shown(step.view->versionCaption()));
    EXPECT_TRUE(shown(step.view->saveKeysButton()));

    // Segments count from 0 as versions do, so segment 2 is the third one, version C.
    QTest::mouseClick(versions->segment(2), Qt::LeftButton);
    EXPECT_EQ(step.model().printVersion(), 2);
    EXPECT_EQ(step.view->picture()->version(), 2);
    EXPECT_EQ(step.view->picture()->accessibleName(), "Preview of version C answer sheet");

    // Back to two versions: the model drops the print version to A, and the picker follows.
    step.model().setVersionCount(2);
    EXPECT_EQ(versions->titles(), (QStringList{"A", "B"}));
    EXPECT_EQ(versions->current(), 0);
    EXPECT_EQ(step.view->picture()->version(), 0);
}

TEST(SheetsView, RosterToggleCaptionStepperAndPreviewFill)
{
    PrintStep step;
    QCheckBox* toggle = step.view->rosterToggle();
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(step.view->rosterCaption()->text(), "Import a roster on the Test step to print names and IDs on the sheets.");
    // Left on from another test with a roster: the copies still show and print.
    step.model().setPrintForRoster(true);
    // The toggle's stored state alone doesn't switch to roster printing; without a roster the
    // count stays at the 30 copies.
    EXPECT_TRUE(shown(step.view->copiesStepper()));
    EXPECT_EQ(step.view->pageCount()->text(), "30 pages, US Letter");
    EXPECT_EQ(step.view->picture()->fill(), std::nullopt);
    step.model().setPrintForRoster(false);

    step.w.change([](ExamDocument& d) { d.roster = roster(26); });
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(shown(step.view->rosterCaption()));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(step.model().printForRoster());
    EXPECT_FALSE(shown(step.view->copiesStepper()));
    EXPECT_EQ(step.view->rosterCaption()->text(),
              "Each sheet has the student\u2019s name printed and ID bubbles filled, so no one bubbles a wrong ID.");
    // The page count now comes from the 26 students and no longer from the 30 copies.
    EXPECT_EQ(step.view->pageCount()->text(), "26 pages, US Letter");
    // The student who sorts first by last name ("LeeA"), never the answer key.
    EXPECT_EQ(step.view->picture()->fill(), (SheetFill{QStringLiteral("Pat25 LeeA"), QStringLiteral("204526"), false}));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(step.model().printForRoster());
    EXPECT_EQ(step.view->picture()->fill(), std::nullopt);
    EXPECT_TRUE(shown(step.view->copiesStepper()));
}

TEST(SheetsView, QuestionSheetGroupNoticeOrNothing)
{
    PrintStep step;
    EXPECT_FALSE(shown(step.view->questionSheetGroup()));
    EXPECT_FALSE(shown(step.view->questionSheetNotice()));

    step.w.change([](ExamDocument& d) { ShellTest::addQuestionTexts(d.exam); });
    EXPECT_TRUE(shown(step.view->questionSheetGroup()));
    EXPECT_FALSE(shown(step.view->questionSheetNotice()));
    EXPECT_EQ(step.view->questionSheetCaption()->text(),
              "The questions to hand out with the answer sheets, numbered and lettered to match them.");
    // Version B has to exist before it can be chosen, and shuffled choices are what make the
    // caption speak of a choice order.
    step.model().setVersionCount(2);
    step.w.change([](ExamDocument& d) { d.exam.setShuffleChoices(true); });
    step.model().setPrintVersion(1);
    EXPECT_EQ(step.view->questionSheetCaption()->text(),
              "The questions for version B, in its order with its choice order, so they match its answer sheet.");

    // A question added after the quiz: the texts no longer fit, none of the buttons show.
    step.w.change([](ExamDocument& d) { d.exam.setQuestionCount(31); });
    EXPECT_FALSE(shown(step.view->questionSheetGroup()));
    EXPECT_FALSE(shown(step.view->printQuestionsButton()));
    EXPECT_FALSE(shown(step.view->teacherCopyButton()));
    // The notice takes the place of the whole group: there are now 31 questions but texts for the
    // first 30.
    EXPECT_TRUE(shown(step.view->questionSheetNotice()));
}

TEST(SheetsView, PagePickerAndTheUnfinishedKeyTip)
{
    PrintStep step;
    EXPECT_FALSE(shown(step.view->pagePicker()));
    EXPECT_FALSE(shown(step.view->unfinishedKeyTip()));

    // 150 questions need two pages, where the 30 at the start and the 100 further down fit on one.
    step.w.change([](ExamDocument& d) { d.exam.setQuestionCount(150); });  // 120 new questions, not keyed
    EXPECT_TRUE(shown(step.view->unfinishedKeyTip()));
    ASSERT_TRUE(shown(step.view->pagePicker()));
    EXPECT_EQ(step.view->pagePicker()->titles(), (QStringList{"Page 1", "Page 2"}));
    // Segments count from 0 but pages from 1, so segment 1 gives page 2.
    QTest::mouseClick(step.view->pagePicker()->segment(1), Qt::LeftButton);
    EXPECT_EQ(step.model().previewPage(), 2);
    EXPECT_EQ(step.view->picture()->page(), 2);

    // Shrunk to one page while page 2 is chosen: the picker goes, the preview shows page 1.
    step.w.change([](ExamDocument& d) { d.exam.setQuestionCount(100); });
    EXPECT_FALSE(shown(step.view->pagePicker()));
    // The model keeps the teacher's choice of page 2; it is the picture that falls back to a page
    // the sheet has.
    EXPECT_EQ(step.model().previewPage(), 2);
    EXPECT_EQ(step.view->picture()->page(), 1);
}

// Every button calls its one operation, none is ever disabled, and with version C chosen
// the answer sheets are version C while the key sheet stays version A.
TEST(SheetsView, ButtonsCallTheirOperations)
{
    PrintStep step([](ExamDocument& d) {
        d.exam.setVersionCount(3);
        ShellTest::addQuestionTexts(d.exam);
        d.exam.setAnswer(4, std::nullopt);  // an unfinished key changes nothing here
    });
    step.model().setPrintVersion(2);
    step.model().setPrintCopies(2);
    // A copy taken once the setup is done, used to draw the expected pages after the clicks.
    const Exam exam = step.exam();
    SheetsView* view = step.view;
    for (QPushButton* button : {view->printButton(), view->saveSheetsButton(), view->saveKeysButton(),
                                view->printQuestionsButton(), view->saveQuestionsButton(), view->teacherCopyButton(),
                                view->printKeySheetButton(), view->saveKeySheetButton()}) {
        EXPECT_TRUE(shown(button)) << button->text().toStdString();
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    }
    EXPECT_EQ(view->printButton()->toolTip(), "Print the sheets (Ctrl+P)");

    QTest::mouseClick(view->printButton(), Qt::LeftButton);
    ASSERT_EQ(step.ui().printJobs.size(), 1u);
    EXPECT_EQ(step.ui().printJobs[0].title, "Cells");
    EXPECT_EQ(step.ui().printJobs[0].pageCount, 2);
    // Job pages count from 0. Two copies make two pages, and the first must be a blank version C
    // sheet.
    EXPECT_TRUE(printedPage(step.ui().printJobs[0], 0) == drawnPage(exam, 2, std::nullopt));

    QTest::mouseClick(view->printKeySheetButton(), Qt::LeftButton);
    ASSERT_EQ(step.ui().printJobs.size(), 2u);
    EXPECT_EQ(step.ui().printJobs[1].pageCount, 1);
    EXPECT_TRUE(printedPage(step.ui().printJobs[1], 0) == drawnPage(exam, 0, SheetFill::answerKey()));
    // Shows that the comparison above can tell versions apart: the key sheets of A and C really
    // are different images.
    EXPECT_FALSE(printedPage(step.ui().printJobs[1], 0) == drawnPage(exam, 2, SheetFill::answerKey()));

    QTest::mouseClick(view->printQuestionsButton(), Qt::LeftButton);
    ASSERT_EQ(step.ui().printJobs.size(), 3u);
    EXPECT_EQ(step.ui().printJobs[2].title, "Cells Questions");

    struct Save {
        QPushButton* button;
        const char* fileName;
        const char* message;
    };
    // The name carries the chosen version where the content depends on it; the answer keys and the
    // key sheet leave it out. Both question sheet buttons suggest the same name and message.
    const Save saves[] = {
        {view->saveSheetsButton(), "Cells Version C Sheets.pdf", "Save the answer sheets as a PDF."},
        {view->saveKeysButton(), "Cells Answer Keys.pdf", "Save each version's answer key and question order."},
        {view->saveQuestionsButton(), "Cells Questions Version C.pdf", "Save the question sheet as a PDF."},
        {view->teacherCopyButton(), "Cells Questions Version C.pdf", "Save the question sheet as a PDF."},
        {view->saveKeySheetButton(), "Cells Answer Key Sheet.pdf", "Save a sheet to bubble as the answer key."},
    };
    for (const Save& save : saves) {
        // Counting from before the click ties the new request to this button and shows that it
        // makes exactly one.
        const std::size_t before = step.ui().saveRequests.size();
        QTest::mouseClick(save.button, Qt::LeftButton);
        ASSERT_EQ(step.ui().saveRequests.size(), before + 1) << save.fileName;
        EXPECT_EQ(step.ui().saveRequests.back().fileName, save.fileName);
        EXPECT_EQ(step.ui().saveRequests.back().message, save.message);
    }
    // Saving must not print: the count still stands at the three jobs from the print buttons.
    EXPECT_EQ(step.ui().printJobs.size(), 3u);
    EXPECT_FALSE(step.model().message().has_value());
}

// A stored test whose sheet code can't be made: the preview says it can't be printed, and
// printing and saving refuse with a message rather than send sheets without their code.
TEST(SheetsView, AStoredTestWithoutASheetCodeIsNeverPrinted)
{
    // The library refuses such a file, so the test gets there in memory, as a faulty
    // edit or import would bring it.
    PrintStep step;
    step.w.change([](ExamDocument& d) { d.exam.idDigits = 11; });
    // Makes sure the edit kept the 11 and didn't correct it, since the refusals below depend on
    // it.
    ASSERT_EQ(step.exam().idDigits, 11);
    EXPECT_FALSE(step.view->picture()->isPrintable());
    EXPECT_EQ(step.view->picture()->accessibleDescription(), "This sheet can\u2019t be printed");

    QTest::mouseClick(step.view->printButton(), Qt::LeftButton);
    EXPECT_TRUE(step.ui().printJobs.empty());
    ASSERT_TRUE(step.model().message().has_value());
    EXPECT_EQ(step.model().message()->title, "The sheets couldn\u2019t be printed");

    // Clears the printing message, so that the one found below must come from saving.
    step.model().setMessage(std::nullopt);
    const QString target = step.w.library.path() + QStringLiteral("/sheets.pdf");
    // The place the fake UI answers with when asked where to save. With a real target given, the
    // missing file at the end shows that the refusal left nothing behind.
    step.ui().saveLocation = target;
    QTest::mouseClick(step.view->saveSheetsButton(), Qt::LeftButton);
    ASSERT_TRUE(step.model().message().has_value());
    EXPECT_EQ(step.model().message()->title, "The file couldn\u2019t be made");
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
