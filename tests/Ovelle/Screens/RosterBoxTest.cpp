/*
 * Drives the roster panel in both directions: document edits made through Step must reach its
 * labels and list, and button clicks must reach the document and the model. Each test builds its
 * own Step, so no roster carries over from one to the next. The RosterBox pointer is fetched once
 * per test and used again after later edits, so the box has to update in place and not be
 * replaced.
 */
#include "BuilderTestSupport.h"

#include "Model/SampleClass.h"
#include "Screens/RosterBox.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using BuilderTest::Step;

namespace {

RosterBox* box(const Step& step)
{
    return step.view->roster();
}

Student student(const char* id, const char* first, const char* last)
{
    return {QString::fromUtf8(id), QString::fromUtf8(first), QString::fromUtf8(last)};
}

} // namespace

TEST(RosterBox, AnImportedClassIsCountedWithItsFileAndListedByName)
{
    Step step(10, [](ExamDocument& document) { document.roster = SampleClass::sampleRoster(); });
    RosterBox* roster = box(step);
    EXPECT_EQ(roster->countLabel()->text(), QStringLiteral("26 students from \u201CPeriod 3 Biology.csv\u201D"));
    EXPECT_FALSE(roster->importButton()->isVisible());
    const QStringList listed = roster->listedStudents();
    ASSERT_EQ(listed.size(), 26);
    QStringList expected;
    // The expected rows use the roster's own sort, so this shows that the box keeps that order and
    // the id, tab, name form. The order itself is spelled out by hand in CountNamesAndOrder.
    for (const Student& s : step.document().roster.sortedStudents())
        expected << s.id + QLatin1Char('\t') + s.sortName();
    EXPECT_EQ(listed, expected);
    // 26 names need more than 150 px: the list scrolls.
    EXPECT_LE(roster->list()->height(), 150);
    // The lower bound catches a list that has collapsed to almost nothing, which the upper bound
    // alone would let through.
    EXPECT_GT(roster->list()->height(), 40);
}

TEST(RosterBox, CountNamesAndOrder)
{
    Step step(10, [](ExamDocument& document) {
        // Zed Adams is entered before Bob Adams but must be listed after him, so the order of
        // entry is not kept. Student 9 has no last name and is placed by "Cy", between Brown and
        // Grey. Student 7 has no first name and is listed without a comma.
        document.roster.students = {student("3", "Zed", "Adams"), student("1", "Amy", "Brown"),
                                    student("2", "Bob", "Adams"), student("7", "", "Grey"),
                                    student("9", "Cy", "")};
    });
    RosterBox* roster = box(step);
    EXPECT_EQ(roster->countLabel()->text(), QStringLiteral("5 students"));
    EXPECT_EQ(roster->listedStudents(),
              (QStringList{QStringLiteral("2\tAdams, Bob"), QStringLiteral("3\tAdams, Zed"),
                           QStringLiteral("1\tBrown, Amy"), QStringLiteral("9\tCy"), QStringLiteral("7\tGrey")}));

    step.change([](ExamDocument& document) { document.roster.students = {student("42", "Ada", "Lovelace")}; });
    EXPECT_EQ(roster->countLabel()->text(), QStringLiteral("1 students"));
    EXPECT_EQ(roster->listedStudents(), QStringList{QStringLiteral("42\tLovelace, Ada")});
    // A single name must make the list shrink; a list of fixed height would fail here.
    EXPECT_LT(roster->list()->height(), 60);
}

TEST(RosterBox, ClearForgetsTheRosterAndPrintsBlankCopiesAgain)
{
    Step step(10, [](ExamDocument& document) { document.roster = SampleClass::sampleRoster(); });
    // Turned on first, so that finding it off after the click shows that clearing the roster did
    // it.
    step.model->setPrintForRoster(true);
    RosterBox* roster = box(step);
    QTest::mouseClick(roster->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(step.document().roster.students.empty());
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

    // The first click left this flag set. Without the reset, the last check would pass even if
    // Replace did nothing.
    step.model->setShowRosterImporter(false);
    step.change([](ExamDocument& document) { document.roster = SampleClass::sampleRoster(); });
    QTest::mouseClick(roster->replaceButton(), Qt::LeftButton);
    EXPECT_TRUE(step.model->showRosterImporter());
}
