/*
 * Checks when the model asks before giving the versions after A new orders, and that a refusal
 * leaves the exam as it was. The fixture stores a two-version test and starts a model over its
 * folder with a fake UI; a test then prints or saves through the model, requests new orders and
 * counts the confirmations the fake UI kept. Whether sheets went out is looked up by test ID
 * through a static function and outlives the model, so it is checked again with a second model and
 * after the test is deleted.
 */
#include "ModelTestSupport.h"

#include <QSettings>
#include <gtest/gtest.h>

using ModelTest::FakeUi;
using ModelTest::Library;

namespace {

// A stored test of 12 questions, with their texts, in versions A and B, selected in a
// model whose printer prints and whose save panel saves into the library's folder.
struct TwoVersions {
    // Declared before the model, so the model is destroyed first, while the library it works in
    // still exists.
    Library library;
    ExamDocument document;
    std::unique_ptr<AppModel> model;

    TwoVersions()
    {
        document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Cells"), Date::now(), 12, 4, 4, Paper::letter, 7);
        document.exam.setVersionCount(2);
        std::vector<ExamQuestion> questions;
        for (int q = 0; q < 12; ++q)
            questions.push_back({QStringLiteral("Question %1?").arg(q + 1),
                                 {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                                  QStringLiteral("Four")},
                                 QString()});
        document.exam.questions = questions;
        document.modified = Date::now();
        // The save has to come before the model is made: the model reads its list of tests from
        // the folder at start-up.
        EXPECT_TRUE(library.library().save(document).ok());
        library.ui->printOutcome = UiServices::PrintOutcome::printed;
        library.ui->saveLocation = library.path() + QStringLiteral("/sheets.pdf");
        model = library.model();
        model->setSelectedID(document.id());
    }

    // Refers into the model's own document, so it shows later changes; copy the exam to keep an
    // earlier state for comparison.
    const Exam& exam() const { return model->selectedDocument()->exam; }
};

// New orders for a test whose sheets of version B are already on paper would grade those
// sheets against orders they weren't printed with: the teacher is asked first.
TEST(PrintedSheets, NewOrdersAreAskedForOnceSheetsOfAVersionBToDArePrintedOrSaved)
{
    struct Case {
        const char* what;
        // Receives the fake UI as well, because the cancelled cases must change its answer before
        // they print or save.
        std::function<void(AppModel&, FakeUi&)> handOut;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"nothing printed", [](AppModel&, FakeUi&) {}, false},
        {"version A printed only", [](AppModel& model, FakeUi&) { model.printAnswerSheets(); }, false},
        {"version B printed",
         [](AppModel& model, FakeUi&) {
             // Versions are indexed from zero, so 1 is version B, the same index as versions[1] in
             // the checks below.
             model.setPrintVersion(1);
             model.printAnswerSheets();
         },
         true},
        {"version B's print cancelled",
         [](AppModel& model, FakeUi& ui) {
             ui.printOutcome = UiServices::PrintOutcome::cancelled;
             model.setPrintVersion(1);
             model.printAnswerSheets();
         },
         false},
        {"version B saved as a PDF",
         [](AppModel& model, FakeUi&) {
             model.setPrintVersion(1);
             model.saveSheetsPDF();
         },
         true},
        {"version B's save panel cancelled",
         [](AppModel& model, FakeUi& ui) {
             ui.saveLocation = std::nullopt;
             model.setPrintVersion(1);
             model.saveSheetsPDF();
         },
         false},
        {"the answer-key sheet printed", [](AppModel& model, FakeUi&) { model.printAnswerKeySheet(); }, false},
        {"version A's question sheet printed", [](AppModel& model, FakeUi&) { model.printQuestionSheet(false); },
         false},
        {"version B's question sheet printed",
         [](AppModel& model, FakeUi&) {
             model.setPrintVersion(1);
             model.printQuestionSheet(false);
         },
         true},
        {"version B's teacher copy saved",
         [](AppModel& model, FakeUi&) {
             model.setPrintVersion(1);
             model.saveQuestionSheetPDF(true);
         },
         true},
    };
    for (const Case& c : cases) {
        for (const bool goAhead : {false, true}) {
            // A new fixture for each pass gives the test a new ID, so sheets marked as printed in
            // one case can't make the next one ask.
            TwoVersions test;
            FakeUi& ui = *test.library.ui;
            c.handOut(*test.model, ui);
            ui.confirmAnswer = goAhead;
            EXPECT_EQ(AppModel::sheetsWerePrinted(test.document.id()), c.asks) << c.what;

            const Exam before = test.exam();
            test.model->reshuffleVersions();
            ASSERT_EQ(ui.confirmations.size(), c.asks ? 1u : 0u) << c.what;
            // Without a question the change goes through whatever the prepared answer is. Version
            // B printed and goAhead false gives true questions asked but changed false: the seed
            // and B's order must stay the same.
            const bool changed = !c.asks || goAhead;
            EXPECT_EQ(test.exam().seed != before.seed, changed) << c.what << ", went ahead: " << goAhead;
            EXPECT_EQ(test.exam().versions[1].order != before.versions[1].order, changed) << c.what;

            const Exam reshuffled = test.exam();
            test.model->setShuffleChoices(true);
            // The count goes from 1 to 2 even when the first question was answered yes: agreeing
            // to new orders doesn't clear the mark that old sheets are on paper.
            EXPECT_EQ(ui.confirmations.size(), c.asks ? 2u : 0u) << c.what;
            EXPECT_EQ(test.exam().shuffleChoices, changed) << c.what;
            EXPECT_EQ(test.exam().versions[1].choiceOrder.has_value(), changed) << c.what;
            if (!changed) {
                // Compares the whole exam, so a refused change that altered some other field would
                // show too.
                EXPECT_EQ(test.exam(), reshuffled) << c.what;
            }
        }
    }
}

TEST(PrintedSheets, TheQuestionSaysWhatWouldGoWrong)
{
    TwoVersions test;
    test.model->setPrintVersion(1);
    test.model->printAnswerSheets();
    test.model->reshuffleVersions();
    ASSERT_EQ(test.library.ui->confirmations.size(), 1u);
    const UiServices::Confirmation& asked = test.library.ui->confirmations.front();
    EXPECT_EQ(asked.title, QStringLiteral("Make new orders for versions B to D?"));
    EXPECT_EQ(asked.detail, QStringLiteral("Sheets of this test have already been printed or saved. Sheets printed "
                                           "with the old orders would be graded wrongly against the new ones."));
    EXPECT_EQ(asked.confirmLabel, QStringLiteral("Make New Orders"));
}

// Printed sheets stay printed at the next launch; a deleted test leaves nothing behind.
TEST(PrintedSheets, RememberedAcrossLaunchesUntilTheTestIsDeleted)
{
    TwoVersions test;
    test.model->setPrintVersion(1);
    test.model->printAnswerSheets();
    const QUuid id = test.document.id();
    // The first model is gone before the second starts, so the mark can't come from its memory.
    // The fake UI belongs to the library and is shared by both, so its count covers both models.
    test.model.reset();

    auto again = test.library.model();
    again->setSelectedID(id);
    again->reshuffleVersions();
    EXPECT_EQ(test.library.ui->confirmations.size(), 1u);

    again->deleteTest(id);
    EXPECT_FALSE(AppModel::sheetsWerePrinted(id));
    // Looks for the ID in the key names without braces and in either case, so a leftover key is
    // found however the ID was spelled in it.
    EXPECT_FALSE(QSettings().allKeys().join(QLatin1Char(' ')).contains(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));
}

} // namespace
