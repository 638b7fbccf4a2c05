/*
 * Checks the starter browser's rules as plain functions, with no window: which quiz stays chosen
 * when the shown list changes, how quizzes are grouped into sections, and how the pickers, rows
 * and preview lines are worded. Most cases use small hand-made quizzes; one part loads the shipped
 * library through a model to check its size and first section.
 */
#include "Screens/Print/StarterBrowserRules.h"

#include "Ovelle/Model/ModelTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Subject = StarterQuiz::Subject;

// The id doubles as the title, so sorting by either gives the same order and the expected lists
// can be written as ids.
StarterQuiz quiz(const QString& id, int grade, Subject subject, const QString& standard = QString())
{
    StarterQuiz made;
    made.id = id;
    made.title = id;
    made.grade = grade;
    made.subject = subject;
    made.standard = standard;
    return made;
}

// A null pointer stands for no selection, which lets the case table write both kinds as plain C
// strings.
std::optional<QString> id(const char* text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

QStringList list(std::initializer_list<const char*> ids)
{
    QStringList made;
    for (const char* one : ids)
        made.append(QString::fromUtf8(one));
    return made;
}

TEST(StarterBrowserRules, SelectionFollowsTheShownQuizzes)
{
    struct Case {
        const char* name;
        const char* before;
        QStringList shown;
        const char* after;
    };
    const Case cases[] = {
        {"still shown: kept", "b", list({"a", "b", "c"}), "b"},
        {"filtered out: the first shown", "z", list({"a", "b"}), "a"},
        {"filtered out, nothing shown: none", "a", {}, nullptr},
        {"none stays none (a cleared search chooses nothing)", nullptr, list({"a", "b"}), nullptr},
        {"none with nothing shown", nullptr, {}, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StarterBrowser::selectionAfterChange(id(c.before), c.shown), id(c.after)) << c.name;

    // Coming on screen chooses the first shown quiz, unless one is chosen already.
    EXPECT_EQ(StarterBrowser::openingSelection(std::nullopt, list({"a", "b"})), id("a"));
    // Here the two rules part: with nothing chosen and quizzes shown, opening picks the first,
    // while a change of the list leaves the choice empty.
    EXPECT_EQ(StarterBrowser::openingSelection(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(StarterBrowser::openingSelection(id("b"), list({"a", "b"})), id("b"));
}

TEST(StarterBrowserRules, SectionsFollowLibraryOrder)
{
    // The library sorts subjects by their raw value: ELA, Math, Science within a grade,
    // while the picker reads Math, ELA, Science.
    const StarterLibrary library({quiz("g5-sci", 5, Subject::science), quiz("g4-math-b", 4, Subject::math),
                                  quiz("g4-ela", 4, Subject::ela), quiz("g4-math-a", 4, Subject::math),
                                  quiz("g5-ela", 5, Subject::ela)});
    const std::vector<StarterBrowser::Section> sections = StarterBrowser::sections(library.quizzes());
    QStringList titles;
    for (const auto& section : sections)
        titles.append(section.title);
    // Five quizzes given out of order make four sections, by grade and then by subject. Grade 5
    // Math has no quiz and so gets no section.
    EXPECT_EQ(titles, list({"Grade 4 ELA", "Grade 4 Math", "Grade 5 ELA", "Grade 5 Science"}));
    EXPECT_EQ(StarterBrowser::ids(sections[1].quizzes), list({"g4-math-a", "g4-math-b"}));
    EXPECT_TRUE(StarterBrowser::sections({}).empty());
    EXPECT_EQ(StarterBrowser::subjectTitles(), list({"All", "Math", "ELA", "Science"}));
    // Positions follow the picker's titles and not the library's order: 0 is All, which means no
    // subject filter, and 2 is ELA.
    EXPECT_EQ(StarterBrowser::subjectAt(0), std::nullopt);
    EXPECT_EQ(StarterBrowser::subjectAt(2), Subject::ela);
    EXPECT_EQ(StarterBrowser::gradeTitles({3, 8}), list({"All Grades", "Grade 3", "Grade 8"}));

    // The shipped library: 36 quizzes, opening on grade 3's first ELA quiz.
    ModelTest::Library folder;
    const auto model = folder.model();
    const StarterLibrary& shipped = model->starterLibrary();
    // Must stop the test on failure, because front() below needs at least one section.
    ASSERT_EQ(shipped.quizzes().size(), 36u);
    EXPECT_EQ(StarterBrowser::sections(shipped.quizzes()).front().title, "Grade 3 ELA");
    EXPECT_EQ(StarterBrowser::libraryCountText(36), "36 ready-made quizzes of 10 questions, each with its answer key "
                                                    "and a question sheet to print.");
}

TEST(StarterBrowserRules, RowAndPreviewLines)
{
    EXPECT_EQ(StarterBrowser::rowDetail(quiz("q", 4, Subject::math, QStringLiteral("4.NF.B.3"))),
              "Math \u00B7 4.NF.B.3");
    // Without a standard the separating dot goes too.
    EXPECT_EQ(StarterBrowser::rowDetail(quiz("q", 4, Subject::science)), "Science");
    // Questions and choices are counted from 0 in code and from 1 or A on screen: question 2 reads
    // as 3, choice 1 as B.
    EXPECT_EQ(StarterBrowser::questionLine(2, QStringLiteral("What is 3 \u00D7 4?")), "3. What is 3 \u00D7 4?");
    EXPECT_EQ(StarterBrowser::choiceLine(1, QStringLiteral("12")), "B.  12");
    // The spoken text says in words which choice is the key, as a listener can't see how it is
    // marked.
    EXPECT_EQ(StarterBrowser::choiceAccessibleText(1, QStringLiteral("12"), true), "B, 12, the answer");
    EXPECT_EQ(StarterBrowser::choiceAccessibleText(0, QStringLiteral("7"), false), "A, 7");
}

} // namespace
