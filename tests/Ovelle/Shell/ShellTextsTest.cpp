/*
 * Pins the exact wording the shell shows for a test: window title and subtitle, review label and
 * badge, list row summary and delete question. Each case builds a document with a chosen number of
 * questions, versions and sheets, then compares the whole string. The cases matter most for how
 * left-out sheets count: the subtitle and row summary ignore them, while the delete message
 * includes them.
 */
#include "Shell/ShellTexts.h"

#include "Ovelle/Shell/ShellTestSupport.h"

#include <gtest/gtest.h>

namespace {

// All `open` flags go on the first graded sheet, so with `graded` at 0 they have no effect.
// Left-out sheets are added after the graded ones and carry no flags.
ExamDocument document(const QString& title, int questions, int versions, int graded, int excluded, int open = 0)
{
    ExamDocument made;
    made.exam = Exam::make(QUuid::createUuid(), title, Date::now(), questions, 4, 4, Paper::letter, 3);
    made.exam.setVersionCount(versions);
    for (int i = 0; i < graded; ++i)
        made.sheets.push_back(ShellTest::sheet(i == 0 ? open : 0));
    for (int i = 0; i < excluded; ++i)
        made.sheets.push_back(ShellTest::sheet(0, 0, true));
    return made;
}

TEST(ShellTexts, TitleAndSubtitle)
{
    // With no document the title falls back to the app's name and the subtitle is empty.
    EXPECT_EQ(ShellTexts::windowTitle(nullptr), "Ovelle");
    EXPECT_EQ(ShellTexts::windowSubtitle(nullptr), "");

    struct Case {
        int questions, graded, excluded;
        const char* subtitle;
    };
    const Case cases[] = {
        {30, 0, 0, "30 questions"},
        {30, 10, 2, "30 questions \u00B7 10 graded"},  // left-out sheets don't count
        {30, 0, 3, "30 questions"},                   // all left out
        {1, 1, 0, "1 questions \u00B7 1 graded"},      // the plural stays
    };
    for (const Case& c : cases) {
        const ExamDocument made = document(QStringLiteral("Quiz"), c.questions, 1, c.graded, c.excluded);
        EXPECT_EQ(ShellTexts::windowSubtitle(&made), c.subtitle) << c.subtitle;
    }

    // An empty title is the window's title as it is, not "Ovelle".
    const ExamDocument untitled = document(QString(), 10, 1, 0, 0);
    EXPECT_EQ(ShellTexts::windowTitle(&untitled), "");
}

TEST(ShellTexts, ReviewLabelAndBadge)
{
    // Zero drops the number from the label, and the badge becomes empty.
    EXPECT_EQ(ShellTexts::reviewStepLabel(0), "Review");
    EXPECT_EQ(ShellTexts::reviewStepLabel(3), "Review (3)");
    EXPECT_EQ(ShellTexts::reviewBadge(0), "");
    EXPECT_EQ(ShellTexts::reviewBadge(5), "5 to review");
}

TEST(ShellTexts, RowSummary)
{
    struct Case {
        int questions, versions, graded, excluded;
        const char* summary;
    };
    // Unlike the subtitle, a row shows the graded count in place of the question count, not beside
    // it. Versions are named only when there is more than one.
    const Case cases[] = {
        {20, 1, 0, 0, "20 questions"},
        {20, 1, 3, 0, "3 graded"},
        {20, 2, 3, 0, "3 graded \u00B7 2 versions"},
        {20, 4, 0, 0, "20 questions \u00B7 4 versions"},
        {20, 1, 0, 2, "20 questions"},  // every sheet left out: the question count again
        {1, 1, 0, 0, "1 questions"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellTexts::rowSummary(
                      TestSummary::of(document(QStringLiteral("Q"), c.questions, c.versions, c.graded, c.excluded))),
                  c.summary);
}

TEST(ShellTexts, DeleteConfirmationCountsLeftOutSheets)
{
    EXPECT_EQ(ShellTexts::deleteTitle(document(QStringLiteral("Unit 3"), 10, 1, 0, 0)), "Delete \u201CUnit 3\u201D?");
    EXPECT_EQ(ShellTexts::deleteMessage(document(QStringLiteral("Q"), 10, 1, 0, 0)),
              "The test and its roster are removed.");
    // 4 graded and 2 left out make 6, since deleting the test removes both kinds.
    EXPECT_EQ(ShellTexts::deleteMessage(document(QStringLiteral("Q"), 10, 1, 4, 2)),
              "Its 6 graded sheets and scans are removed too. This can\u2019t be undone.");
    EXPECT_EQ(ShellTexts::deleteMessage(document(QStringLiteral("Q"), 10, 1, 0, 3)),
              "Its 3 graded sheets and scans are removed too. This can\u2019t be undone.");
    // One sheet switches the wording to the singular for both "sheet" and "scan".
    EXPECT_EQ(ShellTexts::deleteMessage(document(QStringLiteral("Q"), 10, 1, 1, 0)),
              "Its 1 graded sheet and scan are removed too. This can\u2019t be undone.");
    // The menu title is made from the summary alone, without the whole document.
    EXPECT_EQ(ShellTexts::deleteMenuTitle(TestSummary::of(document(QStringLiteral("Unit 3"), 10, 1, 0, 0))),
              "Delete \u201CUnit 3\u201D\u2026");
}

} // namespace
