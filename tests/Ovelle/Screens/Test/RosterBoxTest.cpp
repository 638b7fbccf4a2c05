/*
 * Drives the roster box through a Step: rosters come from the set-up callback, from a change in
 * memory or from a CSV import, and the box is then read back through its labels, buttons and
 * listed names. Comparing these with the document in the model covers the way from a model change
 * to the redrawn view. The layout test also has to wait, first for the import to end and then for
 * posted layout work; the others look at the box right after the change.
 */
#include "BuilderTestSupport.h"

#include "Model/SampleClass.h"
#include "Screens/Test/RosterBox.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using BuilderTest::Step;

namespace {

RosterBox* box(const Step& step)
{
    return step.view->roster();
}

// The order is ID, first name, last name. Swapping the last two would still compile but change the
// sorting that the tests below check.
Student student(const char* id, const char* first, const char* last)
{
    return {QString::fromUtf8(id), QString::fromUtf8(first), QString::fromUtf8(last)};
}

// Lets the posted layout work run, as the event loop would before the next paint.
void settle()
{
    // One round can post further layout requests, for example from a child to its parent, so
    // several are run. Four is a fixed number, not a wait until nothing is left.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

TEST(RosterBox, TheListIsAsTallAsItsRowsRightAfterAnImportOrAReplace)
{
    // One name far wider than the list's columns, listed first: its row decides how many
    // columns the grid has room for.
    const QByteArray csv = "ID,First,Last\n1001,Ada,Grey\n1002,Ben,Baker\n"
                           "1003,Maximiliana Alexandrovna Konstantina,Abernathy-Wolfeschlegelsteinhausen\n"
                           "1004,Cleo,Cole\n1005,Eve,Stone\n";
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "Replace" : "import after Clear");
        // The box shows another class first, so its rows are there to be reused.
        Step step(10, [](ExamDocument& document) {
            // As many students as the CSV brings, so in the Replace round a different number of
            // rows can't be what sets off the new layout.
            document.roster.students = {student("1", "Al", "Ames"), student("2", "Bo", "Bell"),
                                        student("3", "Cy", "Chan"), student("4", "Di", "Dunn"),
                                        student("5", "Ed", "Eng")};
        });
        // Clear empties the box first in this round; in the Replace round the old class stays
        // until the import takes its place.
        if (!replacing)
            QTest::mouseClick(box(step)->clearButton(), Qt::LeftButton);
        TestSupport::TemporaryFolder folder;
        const QString path = QString::fromStdString((folder.path() / "Period 4.csv").string());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(csv);
        // Closing flushes the buffered bytes. The import opens the file by its path and could
        // otherwise find it short.
        file.close();

        // The file is read off the window's thread: wait for the model to have taken it.
        step.model->importRoster(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !step.model->isImportingRoster(); }, 20000));
        // Five and not ten: in the Replace round the imported class takes the place of the old one
        // and isn't appended to it.
        ASSERT_EQ(step.document().roster.students.size(), 5u);
        settle();

        // Five rows need far less than the list's limit: all of them in view, nothing to scroll.
        QScrollArea* list = box(step)->list();
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
        int rows = 0;
        for (QWidget* row : list->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Hidden widgets take up no room in the list, and their geometry may be out of date.
            if (row->isHidden())
                continue;
            ++rows;
            // bottom() is the last pixel inside the widget, so a row that ends flush with a
            // viewport of 100 has 99 here.
            EXPECT_LE(row->geometry().bottom(), list->viewport()->height() - 1) << row->accessibleName().toStdString();
        }
        // Guards the loop above, which would also pass if no row were shown.
        EXPECT_EQ(rows, 5);
        EXPECT_LE(list->height(), 150);
    }
}

TEST(RosterBox, AnImportedClassIsCountedWithItsFileAndListedByName)
{
    Step step(10, [](ExamDocument& document) { document.roster = SampleClass::sampleRoster(); });
    RosterBox* roster = box(step);
    EXPECT_EQ(roster->countLabel()->text(), QStringLiteral("26 students from \u201CPeriod 3 Biology.csv\u201D"));
    EXPECT_FALSE(roster->importButton()->isVisible());
    const QStringList listed = roster->listedStudents();
    ASSERT_EQ(listed.size(), 26);
    QStringList expected;
    // The expected lines use the roster's own sort, with a tab between ID and name, so this ties
    // the list to the model. The test after this one spells the order out.
    for (const Student& s : step.document().roster.sortedStudents())
        expected << s.id + QLatin1Char('\t') + s.sortName();
    EXPECT_EQ(listed, expected);
    // 26 names need more than 150 px: the list scrolls.
    EXPECT_LE(roster->list()->height(), 150);
    EXPECT_GT(roster->list()->height(), 40);
}

TEST(RosterBox, CountNamesAndOrder)
{
    Step step(10, [](ExamDocument& document) {
        // Two students share a last name, so the first name decides: Bob before Zed. The one
        // without a last name is listed by the first name alone, as Cy between Brown and Grey, and
        // the one without a first name gets no comma.
        document.roster.students = {student("3", "Zed", "Adams"), student("1", "Amy", "Brown"),
                                    student("2", "Bob", "Adams"), student("7", "", "Grey"),
                                    student("9", "Cy", "")};
    });
    RosterBox* roster = box(step);
    EXPECT_EQ(roster->countLabel()->text(), QStringLiteral("5 students"));
    EXPECT_EQ(roster->listedStudents(),
              (QStringList{QStringLiteral("2\tAdams, Bob"), QStringLiteral("3\tAdams, Zed"),
                           QStringLiteral("1\tBrown, Amy"), QStringLiteral("9\tCy"), QStringLiteral("7\tGrey")}));

    // Going from five students to one makes the height check below see a list that has to shrink.
    step.change([](ExamDocument& document) { document.roster.students = {student("42", "Ada", "Lovelace")}; });
    EXPECT_EQ(roster->countLabel()->text(), QStringLiteral("1 students"));
    EXPECT_EQ(roster->listedStudents(), QStringList{QStringLiteral("42\tLovelace, Ada")});
    EXPECT_LT(roster->list()->height(), 60);
}

TEST(RosterBox, ClearForgetsTheRosterAndPrintsBlankCopiesAgain)
{
    Step step(10, [](ExamDocument& document) { document.roster = SampleClass::sampleRoster(); });
    // Switched on first, so that the false expected below can only come from Clear.
    step.model->setPrintForRoster(true);
    RosterBox* roster = box(step);
    QTest::mouseClick(roster->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(step.document().roster.students.empty());
    // The source name is optional, and forgetting the roster leaves it without a value rather than
    // with an empty string.
    EXPECT_FALSE(step.document().roster.sourceName.has_value());
    EXPECT_FALSE(step.model->printForRoster());
    EXPECT_TRUE(roster->importButton()->isVisible());
    EXPECT_FALSE(roster->countLabel()->isVisible());
    EXPECT_TRUE(roster->listedStudents().isEmpty());
}

TEST(RosterBox, ImportAndReplaceOpenTheImporter)
{
    Step step;
    RosterBox* roster = box(step);
    QTest::mouseClick(roster->importButton(), Qt::LeftButton);
    EXPECT_TRUE(step.model->showRosterImporter());

    // The first click has set the flag. Without this reset the Replace check would pass even if
    // its button did nothing.
    step.model->setShowRosterImporter(false);
    step.change([](ExamDocument& document) { document.roster = SampleClass::sampleRoster(); });
    QTest::mouseClick(roster->replaceButton(), Qt::LeftButton);
    EXPECT_TRUE(step.model->showRosterImporter());
}
