/*
 * Drives a real ReportView over an AppModel and a stored test, and checks what a teacher would see
 * and click: banner, export buttons, cards, version means, scores and items. The Step fixture
 * saves a graded quiz, builds the model on that library, shows the view and hands it the selected
 * document again after each change the model reports. Tests edit the document through the model,
 * never the view directly, and then read the widgets. Exports end in save requests recorded by the
 * test's UI services. Pictures of some states are saved only when an environment variable asks for
 * them.
 */
#include "Ovelle/Model/ModelTestSupport.h"
#include "OvelleKit/Reports/ReportsFixtures.h"

#include "Screens/Results/ReportSections.h"
#include "Screens/Results/ReportView.h"
#include "Shell/Actions.h"
#include "Look/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using ReportsFixtures::idFlag;
using ReportsFixtures::makeSheet;
using ReportsFixtures::questionFlag;

// A graded "Quiz 3": four questions keyed A B C D, a roster of three and their three
// clean sheets, set up further by `setUp` before it is stored.
ExamDocument quiz(const std::function<void(ExamDocument&)>& setUp)
{
    ExamDocument document = ReportsFixtures::gradedQuiz();
    // Calling an empty std::function throws, and Step passes one by default, so it is tested
    // first.
    if (setUp)
        setUp(document);
    document.modified = Date::now();
    return document;
}

// The Results step over a model with that one test, handed the selected test after every
// change of the library, as the main window does.
struct Step {
    // Declared in the order of use: the model is built from the library and the view holds on to
    // the model. A new member that refers to one of these belongs below it.
    ModelTest::Library library;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ReportView> view;

    explicit Step(const std::function<void(ExamDocument&)>& setUp = {})
    {
        // The quiz has to be in the library before the model is made from it, or there would be no
        // selected document to hand over below.
        EXPECT_TRUE(library.library().save(quiz(setUp)).ok());
        model = library.model(std::chrono::hours(1));
        model->setTab(AppModel::Tab::report);
        view = std::make_unique<ReportView>(*model);
        // The view is the context object, so the connection ends with it and the lambda is not
        // called while the model is being torn down.
        QObject::connect(model.get(), &AppModel::documentsChanged, view.get(), [this] { handDocument(); });
        // Nothing was connected while the model was being set up, so the first document is handed
        // over by hand.
        handDocument();
        // The geometry checks depend on this size, such as a histogram more than 800 wide in a
        // view of 1000.
        view->resize(1000, 800);
        view->show();
        // Clicks, visibility and positions need a window that is really on screen, so the
        // constructor waits for that.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    ~Step()
    {
        // The view goes first because it was built on a reference to the model.
        view.reset();
        model.reset();
    }
    void handDocument()
    {
        // With nothing selected the view keeps the document it was last given.
        if (const ExamDocument* selected = model->selectedDocument())
            view->showDocument(*selected);
    }
    // The edit reaches the view only by way of documentsChanged and handDocument, so these tests
    // cover the refresh path as well.
    void change(const std::function<void(ExamDocument&)>& edit) { model->update(std::nullopt, edit); }
};

// Saves a picture of the step when OVELLE_SCREENSHOTS names a folder, for looking at,
// in the app's own style and palette.
void saveShot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("OVELLE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    // This restyles the whole application, not just the widget, and the short wait after it lets
    // the repaint happen before the grab.
    Appearance::apply(*qApp);
    QTest::qWait(20);
    widget.grab().save(QDir(folder).filePath(name));
}

void click(QWidget* widget)
{
    // Without a position the click lands in the middle of the widget. It goes through normal event
    // handling, so a disabled button ignores it.
    QTest::mouseClick(widget, Qt::LeftButton);
}

TEST(ReportView, AllSheetsLeftOutShowsTheEmptyStateWhoseButtonOpensTheScanPanel)
{
    Step step([](ExamDocument& document) {
        for (ScannedSheet& sheet : document.sheets)
            sheet.excluded = true;
    });
    EXPECT_FALSE(step.view->showsResults());
    saveShot(*step.view, QStringLiteral("results-no-sheets.png"));
    ASSERT_TRUE(step.view->gradeScansButton()->isVisible());
    EXPECT_EQ(step.view->gradeScansButton()->text(), "Grade Scans\u2026");
    click(step.view->gradeScansButton());
    EXPECT_TRUE(step.model->showScanImporter());

    // Taking one sheet back in shows the results in the same view.
    step.change([](ExamDocument& document) { document.sheets[0].excluded = false; });
    EXPECT_TRUE(step.view->showsResults());
    // Only the sheet taken back in is counted; the others are still left out.
    EXPECT_EQ(step.view->cards()->value(0), "1");
}

TEST(ReportView, OneOpenFlagBlocksTheExportsAndOpenReviewOnlySwitchesTheStep)
{
    Step step([](ExamDocument& document) { document.sheets[1].flags = {questionFlag(3)}; });
    ASSERT_TRUE(step.view->showsResults());
    EXPECT_EQ(step.view->bannerLabel()->text(), "1 item still needs a look in Review.");
    ASSERT_TRUE(step.view->openReviewButton()->isVisible());
    saveShot(*step.view, QStringLiteral("results-open-review.png"));
    // The banner reads: the text, "Open Review" right after it, the space, the exports.
    const auto left = [&](const QWidget* widget) { return widget->mapTo(step.view.get(), QPoint(0, 0)).x(); };
    const auto right = [&](const QWidget* widget) { return left(widget) + widget->width(); };
    const QLabel* text = step.view->bannerLabel();
    const QPushButton* openReview = step.view->openReviewButton();
    // A label at least as wide as its text has not been wrapped or squeezed.
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << "on one line";
    EXPECT_LE(left(openReview) - right(text), 12) << "Open Review stands right after the text";
    EXPECT_GT(left(step.view->gradebookButton()) - right(openReview), 60) << "the space comes after Open Review";
    EXPECT_LT(right(step.view->gradebookButton()), left(step.view->slipsButton()));
    EXPECT_LT(right(step.view->slipsButton()), left(step.view->itemAnalysisButton()));
    for (QPushButton* button : {step.view->gradebookButton(), step.view->slipsButton(), step.view->itemAnalysisButton()}) {
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        click(button);
    }
    // The three clicks above landed on disabled buttons, so no save panel may have been asked for.
    EXPECT_TRUE(step.library.ui->saveRequests.empty());

    const std::vector<AppModel::ReviewItem> items = step.model->reviewItems();
    ASSERT_EQ(items.size(), 1u);
    // The selection is emptied first, so that a button which also picked an item would be caught
    // two lines after the click.
    step.model->setReviewSelection(std::nullopt);
    click(step.view->openReviewButton());
    EXPECT_EQ(step.model->tab(), AppModel::Tab::review);
    EXPECT_FALSE(step.model->reviewSelection().has_value());
}

TEST(ReportView, UnkeyedQuestionsWinOverOpenItemsAndOpenReviewStays)
{
    Step step([](ExamDocument& document) {
        document.exam.key[1].correct.clear();
        document.exam.key[2].correct.clear();
        // Two question flags and one ID flag leave three items open, yet the banner speaks of the
        // two unkeyed questions. The open items show only in the Open Review button.
        document.sheets[0].flags = {questionFlag(0), questionFlag(1)};
        document.sheets[2].flags = {idFlag()};
    });
    EXPECT_EQ(step.view->bannerLabel()->text(), "2 questions have no answer in the key.");
    saveShot(*step.view, QStringLiteral("results-blocked.png"));
    EXPECT_TRUE(step.view->openReviewButton()->isVisible());
    EXPECT_FALSE(step.view->gradebookButton()->isEnabled());

    // Settling every item and keying the questions turns the banner green in place.
    step.change([](ExamDocument& document) {
        document.exam.setAnswer(1, 1);
        document.exam.setAnswer(2, 2);
        for (ScannedSheet& sheet : document.sheets)
            for (ReviewFlag& flag : sheet.flags)
                flag.resolution = Resolution::makeAccept();
    });
    // The same view object went from blocked to final; it was not rebuilt.
    EXPECT_EQ(step.view->bannerLabel()->text(), "Every mark is settled. Scores are final.");
    EXPECT_FALSE(step.view->openReviewButton()->isVisible());
    EXPECT_TRUE(step.view->gradebookButton()->isEnabled());
}

TEST(ReportView, SettledExportsReachTheModelsSavePanels)
{
    Step step;
    EXPECT_EQ(step.view->bannerLabel()->text(), "Every mark is settled. Scores are final.");
    click(step.view->gradebookButton());
    click(step.view->itemAnalysisButton());
    QMenu* slips = step.view->slipsButton()->menu();
    ASSERT_NE(slips, nullptr);
    ASSERT_EQ(slips->actions().size(), 2);
    EXPECT_EQ(slips->actions()[0]->text(), "One per Page\u2026");
    EXPECT_EQ(slips->actions()[1]->text(), "Four per Page (to Cut Apart)\u2026");
    // The action is triggered directly, so the test needs no open popup menu, which would wait for
    // input.
    slips->actions()[1]->trigger();

    std::vector<QString> names;
    for (const UiServices::SaveRequest& request : step.library.ui->saveRequests)
        names.push_back(request.fileName);
    // One request per export, in the order of the clicks. The last comes from the four-per-page
    // action, whose file name does not mention the layout.
    EXPECT_EQ(names, (std::vector<QString>{"Quiz 3 Scores.csv", "Quiz 3 Item Analysis.pdf", "Quiz 3 Result Slips.pdf"}));
}

TEST(ReportView, TooltipsNameTheSameShortcutsAsTheMenuCommands)
{
    Step step;
    QWidget window;
    Actions actions(*step.model, &window);
    const auto shortcut = [&](Actions::Id id) {
        return actions.action(id)->shortcut().toString(QKeySequence::NativeText);
    };
    // The expected text is built from the menu action's own shortcut, so changing the key in only
    // one of the two places fails here.
    EXPECT_EQ(step.view->gradebookButton()->toolTip(),
              "Scores and answers for your gradebook (" + shortcut(Actions::Id::exportGradebookCSV) + ")");
    EXPECT_EQ(step.view->itemAnalysisButton()->toolTip(),
              "The question-by-question report (" + shortcut(Actions::Id::exportItemAnalysisPDF) + ")");
    EXPECT_EQ(step.view->gradebookButton()->toolTip(), "Scores and answers for your gradebook (Ctrl+E)");
}

TEST(ReportView, VersionMeansOnlyWithTwoVersionsCounted)
{
    // Three versions exist on the test but the sheets are all on version A. What matters is how
    // many versions have counted sheets, not how many the test has.
    Step step([](ExamDocument& document) { document.exam.setVersionCount(3); });
    EXPECT_TRUE(step.view->versionMeans()->isHidden());
    EXPECT_GT(step.view->histogram()->width(), 800);

    step.change([](ExamDocument& document) { document.sheets[2].version = 1; });
    ASSERT_FALSE(step.view->versionMeans()->isHidden());
    const QStringList rows = step.view->versionMeans()->rowTexts();
    // Version C exists but has no sheet, so it gets no row: A has two sheets and B one.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Version A "))) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(" (2)"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(" (1)"))) << rows[1].toStdString();
    // Gives the pending layout a turn; the width read below would otherwise be the old one.
    QTest::qWait(0);
    EXPECT_EQ(step.view->versionMeans()->width(), 220);
    saveShot(*step.view, QStringLiteral("results-two-versions.png"));
}

TEST(ReportView, TheColumnStaysAtMostElevenHundredWideAndCentred)
{
    Step step;
    step.view->resize(1600, 900);
    QTest::qWait(0);
    QWidget* column = step.view->column();
    EXPECT_EQ(column->width(), 1100);
    const int left = column->mapTo(step.view.get(), QPoint(0, 0)).x();
    const int right = column->parentWidget()->width() - left - column->width();
    // One pixel of play, since an odd remainder cannot be split evenly between the two sides.
    EXPECT_LE(std::abs(left - right), 1);
    // Three score columns of at least 250 fit in 1100 less the padding.
    EXPECT_EQ(step.view->scores()->model()->columns(), 3);

    step.view->resize(820, 900);
    QTest::qWait(0);
    EXPECT_LT(column->width(), 1100);
    // Three columns of at least 250 no longer fit once the padding is taken off 820, so the scores
    // fall back to two.
    EXPECT_EQ(step.view->scores()->model()->columns(), 2);
}

TEST(ReportView, RowsComeFromTheDocumentAndTheAnalysis)
{
    Step step([](ExamDocument& document) { document.sheets[0].flags = {questionFlag(1)}; });
    const std::vector<ReportRules::ScoreRow>& scores = step.view->scores()->model()->rows();
    ASSERT_EQ(scores.size(), 3u);
    EXPECT_EQ(scores[0].name, "Avery, Ben");
    EXPECT_EQ(scores[2].name, "Grey, Ada");
    // The flag was put on sheet 0, but the rows are sorted by name and that sheet belongs to Grey,
    // who comes last.
    EXPECT_TRUE(scores[2].provisional);
    const int columns = step.view->scores()->model()->columns();
    // The grid fills row by row, so entry 2 is at row 1, column 0 with two columns and at row 0,
    // column 2 with three. Computing the cell keeps the test independent of the width.
    const QModelIndex provisional = step.view->scores()->model()->index(2 / columns, 2 % columns);
    EXPECT_EQ(provisional.data(Qt::AccessibleDescriptionRole).toString(), "Provisional until review is done");

    ItemRowModel* items = step.view->items()->model();
    ASSERT_EQ(items->rowCount(), 4);
    EXPECT_TRUE(items->index(0).data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Question 1, key A")));
    // The list is as tall as its rows: the step's own scroll area scrolls them.
    EXPECT_EQ(step.view->items()->list()->height(), 4 * ItemRowDelegate::rowHeight(step.view->items()->list()->font()));
}

} // namespace
