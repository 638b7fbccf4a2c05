/*
 * Checks the starter quizzes from JSON to finished exam: loading and validating, ordering, lookup,
 * filtering, and turning a quiz into an Exam. Two sets of helpers supply the data: the JSON
 * builders feed StarterLibrary::load, while question and quiz build objects directly for the
 * library constructor and makeExamFromQuiz. Loading has two levels of failure, and the tests keep
 * them apart: a quiz that breaks a validity rule is dropped, but a missing or wrongly typed field
 * fails the whole file. The last group applies stricter rules of its own to the shipped quiz file,
 * covering its contents, its characters and the pattern of its keys.
 */
#include "Exam/StarterQuiz.h"

#include "TestSupport.h"

#include <QFont>
#include <QRawFont>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>

// Readable QStrings in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Subject = StarterQuiz::Subject;

// --- fixtures ------------------------------------------------------------------------------

Json::Value questionJson(int choiceCount, const std::string& key = "A")
{
    // The key is not checked against the number of choices, so that invalid questions can be built
    // too.
    Json::Value choices = Json::Value::array();
    for (int c = 0; c < choiceCount; ++c)
        choices.push_back("choice " + std::to_string(c + 1));
    return Json::Value{{"q", "Which one?"}, {"choices", choices}, {"key", key}, {"explanation", "Because."}};
}

// The defaults give a valid quiz, so a test changes just the part it is about. The questions
// within a quiz all get the same choice count and key; a mixed quiz is made by editing the
// returned value.
Json::Value quizJson(const std::string& id, int questionCount = 3, int choiceCount = 4, const std::string& key = "A",
                     const std::string& subject = "math", int grade = 5)
{
    Json::Value questions = Json::Value::array();
    for (int i = 0; i < questionCount; ++i)
        questions.push_back(questionJson(choiceCount, key));
    return Json::Value{{"id", id},          {"title", "Quiz " + id},   {"grade", grade},
                       {"subject", subject}, {"topic", "Some topic"}, {"standard", "STD.1"},
                       {"questions", questions}};
}

// Wraps the values in the {"quizzes": [...]} object that load expects. It takes plain JSON values,
// so a test can also pass an entry that is not a quiz at all.
QByteArray fileBytes(const std::vector<Json::Value>& quizzes)
{
    Json::Value array = Json::Value::array();
    for (const Json::Value& quiz : quizzes)
        array.push_back(quiz);
    return Json::dump(Json::Value{{"quizzes", array}});
}

StarterQuestion question(std::vector<QString> choices, const QString& key)
{
    return StarterQuestion{QStringLiteral("Q?"), std::move(choices), key, QStringLiteral("Why.")};
}

// Builds a quiz without going through JSON or validation. The two keys are C and a small a, which
// stand for the choice indices 2 and 0; the exam tests count on these.
StarterQuiz quiz(const QString& id, int grade, Subject subject, const QString& title = QStringLiteral("Quiz"),
                 const QString& topic = QStringLiteral("Topic"), const QString& standard = QStringLiteral("STD"))
{
    StarterQuiz result;
    result.id = id;
    result.title = title;
    result.grade = grade;
    result.subject = subject;
    result.topic = topic;
    result.standard = standard;
    result.questions = {question({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
                                 QStringLiteral("C")),
                        question({QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h")},
                                 QStringLiteral("a"))};
    return result;
}

// Keeps the order of the quizzes, so comparing two lists of IDs also checks the sorting.
std::vector<QString> ids(const std::vector<StarterQuiz>& quizzes)
{
    std::vector<QString> result;
    for (const StarterQuiz& q : quizzes)
        result.push_back(q.id);
    return result;
}

// --- subjects and keys ---------------------------------------------------------------------

TEST(StarterQuiz, SubjectsRawValuesAndTitles)
{
    // An assertion and not an expectation, because the loop below indexes three entries.
    ASSERT_EQ(allSubjects(), (std::vector<Subject>{Subject::math, Subject::ela, Subject::science}));
    const std::vector<QString> raws{QStringLiteral("math"), QStringLiteral("ela"), QStringLiteral("science")};
    const std::vector<QString> titles{QStringLiteral("Math"), QStringLiteral("ELA"), QStringLiteral("Science")};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rawValue(allSubjects()[i]), raws[i]);
        EXPECT_EQ(title(allSubjects()[i]), titles[i]);
        EXPECT_EQ(subjectFromRawValue(raws[i]), allSubjects()[i]);
    }
    // Raw values match exactly: another case, a trailing blank or the title "ELA" gives no
    // subject.
    for (const char* other : {"Math", "ELA", "history", "", "math "})
        EXPECT_EQ(subjectFromRawValue(QString::fromUtf8(other)), std::nullopt) << other;
}

TEST(StarterQuiz, KeyIndex)
{
    // A key is one letter, in either case, counted from A and valid while its index is below the
    // number of choices. E is index 4, so it fits five choices and not four; C is index 2 and does
    // not fit two. Blanks are not trimmed, and "Á" does not count as A.
    struct Case {
        const char* key;
        int choiceCount;
        std::optional<int> expected;
    } cases[] = {
        {"A", 4, 0}, {"b", 4, 1}, {"D", 4, 3}, {"e", 5, 4}, {"E", 4, std::nullopt}, {"C", 2, std::nullopt},
        {"F", 5, std::nullopt}, {"", 4, std::nullopt}, {"A ", 4, std::nullopt}, {" A", 4, std::nullopt},
        {"AB", 4, std::nullopt}, {"1", 4, std::nullopt}, {"Á", 4, std::nullopt},
    };
    for (const Case& c : cases) {
        // The texts of the choices play no part in the index, just their number.
        std::vector<QString> choices(static_cast<std::size_t>(c.choiceCount), QStringLiteral("x"));
        EXPECT_EQ(question(choices, QString::fromUtf8(c.key)).keyIndex(), c.expected)
            << "key \"" << c.key << "\" on " << c.choiceCount << " choices";
    }
}

TEST(StarterQuiz, ExamTitle)
{
    EXPECT_EQ(quiz(QStringLiteral("x"), 7, Subject::science, QStringLiteral("Cells")).examTitle(),
              QStringLiteral("Grade 7 Science: Cells"));
    EXPECT_EQ(quiz(QStringLiteral("x"), 4, Subject::ela, QStringLiteral("Similes")).examTitle(),
              QStringLiteral("Grade 4 ELA: Similes"));
    EXPECT_EQ(quiz(QStringLiteral("x"), 12, Subject::math, QStringLiteral("Limits")).examTitle(),
              QStringLiteral("Grade 12 Math: Limits"));
}

// --- loading -------------------------------------------------------------------------------

TEST(StarterLibrary, LoadKeepsOnlyValidQuizzes)
{
    struct Case {
        const char* id;
        Json::Value quiz;
        bool kept;
    };
    // The questions now have 4, 5 and 4 choices. Each count is allowed by itself, but a quiz needs
    // the same count throughout.
    Json::Value mixed = quizJson("mixed-4-5", 3, 4);
    mixed["questions"][1] = questionJson(5);
    // Only the last of three questions is wrong, which shows that one bad key rejects the quiz and
    // not just the question.
    Json::Value oneBadKey = quizJson("one-bad-key", 3, 4);
    oneBadKey["questions"][2]["key"] = "E";
    // The cases sit on both sides of each limit: 1 to 200 questions, 2 to 5 choices, and a key
    // that names one of the choices.
    const std::vector<Case> cases = {
        {"no-questions", quizJson("no-questions", 0), false},
        {"q201", quizJson("q201", 201), false},
        {"q200", quizJson("q200", 200), true},
        {"q1", quizJson("q1", 1), true},
        {"mixed-4-5", mixed, false},
        {"all-6", quizJson("all-6", 3, 6), false},
        {"all-1", quizJson("all-1", 3, 1, "A"), false},
        {"all-2", quizJson("all-2", 3, 2, "B"), true},
        {"all-5", quizJson("all-5", 3, 5, "E"), true},
        {"key-b", quizJson("key-b", 3, 4, "b"), true},
        {"key-E-on-4", quizJson("key-E-on-4", 3, 4, "E"), false},
        {"key-F", quizJson("key-F", 3, 5, "F"), false},
        {"key-empty", quizJson("key-empty", 3, 4, ""), false},
        {"key-A-space", quizJson("key-A-space", 3, 4, "A "), false},
        {"one-bad-key", oneBadKey, false},
    };
    std::vector<Json::Value> quizzes;
    std::set<QString> expected;
    for (const Case& c : cases) {
        quizzes.push_back(c.quiz);
        if (c.kept)
            expected.insert(QString::fromUtf8(c.id));
    }
    const auto library = StarterLibrary::load(fileBytes(quizzes));
    ASSERT_TRUE(library.ok()) << library.error().toStdString();
    // The library sorts its quizzes, so the IDs are compared as sets. A set would hide a quiz
    // loaded twice, which is why the sizes are compared too.
    const std::vector<QString> loaded = ids(library->quizzes());
    EXPECT_EQ(std::set<QString>(loaded.begin(), loaded.end()), expected);
    EXPECT_EQ(loaded.size(), expected.size());

    // Each case on its own agrees with isValid.
    for (const Case& c : cases) {
        const auto single = StarterLibrary::load(fileBytes({c.quiz}));
        ASSERT_TRUE(single.ok()) << c.id;
        // A file whose one quiz is invalid still loads, as an empty library.
        EXPECT_EQ(single->quizzes().size(), c.kept ? 1u : 0u) << c.id;
    }
}

TEST(StarterLibrary, LoadDecodesEveryField)
{
    // Uses values other than the helper's defaults, so a field that was not read from the file
    // would be noticed.
    Json::Value source = quizJson("g4-fractions", 2, 3, "c", "ela", 4);
    source["title"] = "Fractions “½”";
    source["questions"][1]["q"] = "What is 3²?";
    source["questions"][1]["explanation"] = "3 × 3 = 9.";
    // Unknown members are ignored, both in the quiz and, with "hint", in a question.
    source["extra"] = "ignored";
    source["questions"][0]["hint"] = 5;
    const auto library = StarterLibrary::load(fileBytes({source}));
    ASSERT_TRUE(library.ok()) << library.error().toStdString();
    ASSERT_EQ(library->quizzes().size(), 1u);
    const StarterQuiz& quiz = library->quizzes()[0];
    EXPECT_EQ(quiz.id, QStringLiteral("g4-fractions"));
    EXPECT_EQ(quiz.title, QStringLiteral("Fractions “½”"));
    EXPECT_EQ(quiz.grade, 4);
    EXPECT_EQ(quiz.subject, Subject::ela);
    EXPECT_EQ(quiz.topic, QStringLiteral("Some topic"));
    EXPECT_EQ(quiz.standard, QStringLiteral("STD.1"));
    ASSERT_EQ(quiz.questions.size(), 2u);
    // The key stays a small c as written; the case is ignored when the index is computed, not
    // changed on loading.
    EXPECT_EQ(quiz.questions[1],
              (StarterQuestion{QStringLiteral("What is 3²?"),
                               {QStringLiteral("choice 1"), QStringLiteral("choice 2"), QStringLiteral("choice 3")},
                               QStringLiteral("c"), QStringLiteral("3 × 3 = 9.")}));

    // What is written reads back the same.
    Json::Value written = Json::Value::array();
    // Compares whole libraries after writing and reading again, so a field lost in toJson shows up
    // as a difference.
    written.push_back(toJson(quiz));
    const auto again = StarterLibrary::load(Json::dump(Json::Value{{"quizzes", written}}));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *library);
}

TEST(StarterLibrary, LoadFailsAsAWhole)
{
    const Json::Value good = quizJson("good");
    // Puts one damaged quiz between two good ones. The load has to fail for the whole file, unlike
    // with a quiz that is well-formed but breaks a validity rule.
    auto withQuiz = [&](const std::function<void(Json::Value&)>& change) {
        Json::Value bad = quizJson("bad");
        change(bad);
        return fileBytes({good, bad, quizJson("also-good")});
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The cases change presence or type, not plausibility: 5.5, true and "5" are not accepted as a
    // grade, null does not stand for an empty text, and an unknown subject is an error and not a
    // reason to drop the quiz.
    const std::vector<Case> cases = {
        {"subject history", withQuiz([](Json::Value& q) { q["subject"] = "history"; })},
        {"subject Math", withQuiz([](Json::Value& q) { q["subject"] = "Math"; })},
        {"subject number", withQuiz([](Json::Value& q) { q["subject"] = 1; })},
        {"missing id", withQuiz([](Json::Value& q) { q.erase("id"); })},
        {"missing standard", withQuiz([](Json::Value& q) { q.erase("standard"); })},
        {"missing questions", withQuiz([](Json::Value& q) { q.erase("questions"); })},
        {"null topic", withQuiz([](Json::Value& q) { q["topic"] = nullptr; })},
        {"missing explanation", withQuiz([](Json::Value& q) { q["questions"][1].erase("explanation"); })},
        {"missing key", withQuiz([](Json::Value& q) { q["questions"][0].erase("key"); })},
        {"grade as text", withQuiz([](Json::Value& q) { q["grade"] = "5"; })},
        {"grade 5.5", withQuiz([](Json::Value& q) { q["grade"] = 5.5; })},
        {"grade true", withQuiz([](Json::Value& q) { q["grade"] = true; })},
        {"choice number", withQuiz([](Json::Value& q) { q["questions"][0]["choices"][2] = 3; })},
        {"choices object", withQuiz([](Json::Value& q) { q["questions"][0]["choices"] = Json::Value::object(); })},
        {"key letter as number", withQuiz([](Json::Value& q) { q["questions"][0]["key"] = 0; })},
        {"quiz not an object", fileBytes({good, Json::Value("quiz")})},
        {"no quizzes key", QByteArray(R"({"quiz":[]})")},
        {"quizzes not an array", QByteArray(R"({"quizzes":{}})")},
        {"top level array", QByteArray("[]")},
        {"not JSON", QByteArray("{\"quizzes\": [")},
        {"empty bytes", QByteArray()},
    };
    for (const Case& c : cases) {
        const auto library = StarterLibrary::load(c.bytes);
        // The message reads the quizzes when the load wrongly succeeded, so there is a library to
        // count in.
        ASSERT_FALSE(library.ok()) << c.name << ": loaded " << library->quizzes().size() << " quizzes";
        EXPECT_FALSE(library.error().isEmpty()) << c.name;
    }
    // The untouched file loads, so each failure above comes from its one change.
    const auto fine = StarterLibrary::load(fileBytes({good, quizJson("bad"), quizJson("also-good")}));
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ(fine->quizzes().size(), 3u);
    // An empty list is a valid file, unlike a missing "quizzes" member.
    const auto empty = StarterLibrary::load(QByteArray(R"({"quizzes":[]})"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->quizzes().empty());
}

// --- order, grades, lookup -----------------------------------------------------------------

TEST(StarterLibrary, LibraryOrder)
{
    // Given out of order, since the constructor does the sorting: by grade, then by subject, then
    // by ID.
    const StarterLibrary library({
        quiz(QStringLiteral("sci-6"), 6, Subject::science),
        quiz(QStringLiteral("b-math-5"), 5, Subject::math),
        quiz(QStringLiteral("a-sci-5"), 5, Subject::science),
        quiz(QStringLiteral("z-ela-5"), 5, Subject::ela),
        quiz(QStringLiteral("a-math-5"), 5, Subject::math),
        quiz(QStringLiteral("ela-6"), 6, Subject::ela),
        quiz(QStringLiteral("a-ela-5"), 5, Subject::ela),
        quiz(QStringLiteral("Z-ela-5"), 5, Subject::ela),
        quiz(QStringLiteral("math-3"), 3, Subject::math),
    });
    // Within a grade the subjects come as ela, math, science, which is not the order of
    // allSubjects(). IDs compare case-sensitively, so Z-ela-5 stands before a-ela-5.
    EXPECT_EQ(ids(library.quizzes()),
              (std::vector<QString>{QStringLiteral("math-3"), QStringLiteral("Z-ela-5"), QStringLiteral("a-ela-5"),
                                    QStringLiteral("z-ela-5"), QStringLiteral("a-math-5"), QStringLiteral("b-math-5"),
                                    QStringLiteral("a-sci-5"), QStringLiteral("ela-6"), QStringLiteral("sci-6")}));
}

TEST(StarterLibrary, OrderIsStableAndByCodePoint)
{
    // Equal grade, subject and id keep their given order.
    const StarterLibrary same({quiz(QStringLiteral("x"), 5, Subject::math, QStringLiteral("first")),
                               quiz(QStringLiteral("w"), 5, Subject::math, QStringLiteral("w")),
                               quiz(QStringLiteral("x"), 5, Subject::math, QStringLiteral("second")),
                               quiz(QStringLiteral("x"), 5, Subject::math, QStringLiteral("third"))});
    // The three quizzes named x have equal sort keys, so their titles are needed to tell them
    // apart.
    std::vector<QString> titles;
    for (const StarterQuiz& q : same.quizzes())
        titles.push_back(q.title);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("w"), QStringLiteral("first"), QStringLiteral("second"),
                                            QStringLiteral("third")}));

    // U+FF5E before U+1F600 by code point, although its UTF-16 unit is the larger one;
    // a prefix comes before its extensions.
    const QString tilde = QString::fromUtf8("\xEF\xBD\x9E");     // U+FF5E
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600
    // In UTF-16 U+1F600 begins with the surrogate D83D, which is smaller than FF5E. Comparing code
    // units would therefore put it before U+FF5E, the reverse of the order expected here.
    const StarterLibrary unicode({quiz(smile, 5, Subject::math), quiz(QStringLiteral("ab"), 5, Subject::math),
                                  quiz(tilde, 5, Subject::math), quiz(QStringLiteral("a"), 5, Subject::math)});
    EXPECT_EQ(ids(unicode.quizzes()), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab"), tilde, smile}));

    // load sorts too, whatever the file's order.
    const auto loaded = StarterLibrary::load(fileBytes({quizJson("b", 3, 4, "A", "science", 4),
                                                        quizJson("a", 3, 4, "A", "math", 4),
                                                        quizJson("c", 3, 4, "A", "ela", 3)}));
    ASSERT_TRUE(loaded.ok());
    // c leads with grade 3; a and b share grade 4, where math comes before science.
    EXPECT_EQ(ids(loaded->quizzes()),
              (std::vector<QString>{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(StarterLibrary, GradesAndLookup)
{
    EXPECT_TRUE(StarterLibrary().grades().empty());
    EXPECT_TRUE(StarterLibrary().quizzes().empty());
    const StarterLibrary library({quiz(QStringLiteral("a"), 7, Subject::math), quiz(QStringLiteral("b"), 5, Subject::ela),
                                  quiz(QStringLiteral("c"), 7, Subject::science)});
    // Grade 7 occurs twice in the library but once in the list, and the list ascends.
    EXPECT_EQ(library.grades(), (std::vector<int>{5, 7}));

    // Both quizzes have the ID x. Sorting moves grade 4 in front of grade 6, so the lookup returns
    // "earlier", the first in library order and not the first one given.
    const StarterLibrary twins({quiz(QStringLiteral("x"), 6, Subject::math, QStringLiteral("later")),
                                quiz(QStringLiteral("x"), 4, Subject::math, QStringLiteral("earlier"))});
    ASSERT_TRUE(twins.quiz(QStringLiteral("x")).has_value());
    EXPECT_EQ(twins.quiz(QStringLiteral("x"))->title, QStringLiteral("earlier"));
    // Lookup is exact: neither case nor blanks are adjusted.
    EXPECT_FALSE(twins.quiz(QStringLiteral("X")).has_value());
    EXPECT_FALSE(twins.quiz(QStringLiteral("x ")).has_value());
    EXPECT_FALSE(twins.quiz(QString()).has_value());
}

// --- filtering -----------------------------------------------------------------------------

TEST(StarterLibrary, Filtered)
{
    // The title, topic, standard, grade and ID of a quiz overlap on purpose, so that a search in
    // the wrong field returns extra quizzes. One quiz has no standard.
    const StarterLibrary library({
        quiz(QStringLiteral("g4-frac"), 4, Subject::math, QStringLiteral("Fractions"),
             QStringLiteral("Equivalent fractions on a number line"), QStringLiteral("CCSS.MATH.CONTENT.4.NF.A.1")),
        quiz(QStringLiteral("g4-poems"), 4, Subject::ela, QStringLiteral("Poems"), QStringLiteral("Rhyme and meter"),
             QStringLiteral("CCSS.ELA-LITERACY.RL.4.5")),
        quiz(QStringLiteral("g7-cells"), 7, Subject::science, QStringLiteral("Cells"),
             QStringLiteral("Organelles"), QStringLiteral("MS-LS1-2")),
        quiz(QStringLiteral("g7-ratio"), 7, Subject::math, QStringLiteral("Ratios"), QStringLiteral("Unit rates"),
             QString()),
        quiz(QStringLiteral("g5-frac"), 5, Subject::math, QStringLiteral("More fractions"), QStringLiteral("Adding"),
             QStringLiteral("CCSS.MATH.CONTENT.5.NF.A.1")),
    });
    const std::vector<QString> all = ids(library.quizzes());

    // The search text is split at blanks and tabs, and every word must occur somewhere in the
    // title, topic or standard, ignoring case. "LINE   fractions" finds g4-frac through its topic,
    // and "add" finds "Adding", since part of a word is enough. Searching "7" finds nothing
    // although two IDs begin with g7, so IDs are not searched either.
    struct Case {
        const char* name;
        // nullopt leaves the grade or the subject open; set values are combined with the search,
        // so a quiz has to meet all of them.
        std::optional<int> grade;
        std::optional<Subject> subject;
        const char* search;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, "", all},
        {"blanks only", std::nullopt, std::nullopt, "  \t \n ", all},
        {"FRAC between spaces", std::nullopt, std::nullopt, "  FRAC  ", {"g4-frac", "g5-frac"}},
        {"grade is not searched", std::nullopt, std::nullopt, "7", {}},
        {"subject is not searched", std::nullopt, std::nullopt, "science", {}},
        {"both words, any order and case", std::nullopt, std::nullopt, "LINE   fractions", {"g4-frac"}},
        {"one word missing", std::nullopt, std::nullopt, "fractions organelles", {}},
        {"tab between words", std::nullopt, std::nullopt, "equivalent\tfractions", {"g4-frac"}},
        {"standard searched", std::nullopt, std::nullopt, "nf.a.1", {"g4-frac", "g5-frac"}},
        {"standard digit", std::nullopt, std::nullopt, "4", {"g4-poems", "g4-frac"}},
        {"a word does not span fields", std::nullopt, std::nullopt, "cellsorganelles", {}},
        {"fields joined by a space", std::nullopt, std::nullopt, "ratios unit", {"g7-ratio"}},
        {"grade", 7, std::nullopt, "", {"g7-ratio", "g7-cells"}},
        {"grade without quizzes", 3, std::nullopt, "", {}},
        {"subject", std::nullopt, Subject::math, "", {"g4-frac", "g5-frac", "g7-ratio"}},
        {"grade and subject", 4, Subject::math, "", {"g4-frac"}},
        {"all three", 5, Subject::math, "add", {"g5-frac"}},
        {"all three, no match", 4, Subject::math, "add", {}},
    };
    for (const Case& c : cases) {
        // The order is compared as well: "4" gives g4-poems before g4-frac because the result
        // keeps the library's order, ela before math.
        const std::vector<QString> got = ids(library.filtered(c.grade, c.subject, QString::fromUtf8(c.search)));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// --- making a test -------------------------------------------------------------------------

TEST(StarterQuiz, MakeExamFromQuiz)
{
    // With the added question the keys are C, a and d, so the exam must key the choices 2, 0 and
    // 3.
    StarterQuiz source = quiz(QStringLiteral("g7-cells"), 7, Subject::science, QStringLiteral("Cells"));
    source.questions.push_back(
        question({QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}, QStringLiteral("d")));
    // Taken before the call, so the creation time can be checked between two readings of the clock
    // without knowing it exactly.
    const Date before = Date::now();
    const std::optional<Exam> exam = makeExamFromQuiz(source, 6, Paper::a4);
    ASSERT_TRUE(exam.has_value());
    EXPECT_FALSE(exam->id.isNull());
    EXPECT_EQ(exam->title, QStringLiteral("Grade 7 Science: Cells"));
    EXPECT_GE(exam->created, before);
    EXPECT_LE(exam->created, Date::now());
    EXPECT_EQ(exam->questionCount, 3);
    EXPECT_EQ(exam->choiceCount, 4);
    EXPECT_EQ(exam->idDigits, 6);
    EXPECT_EQ(exam->paper, Paper::a4);
    // One point per question and none dropped; the letters have become zero-based sets of correct
    // choices.
    EXPECT_EQ(exam->key, (std::vector<QuestionKey>{{{2}, 1, false}, {{0}, 1, false}, {{3}, 1, false}}));
    ASSERT_EQ(exam->versions.size(), 1u);
    // A new exam has the master version alone, so nothing is reordered yet.
    EXPECT_EQ(exam->versions[0], ExamVersion::master(3));
    EXPECT_FALSE(exam->shuffleChoices);
    ASSERT_TRUE(exam->questions.has_value());
    ASSERT_EQ(exam->questions->size(), 3u);
    // The texts are copied in the quiz's order, so each printed question still belongs to its
    // entry in the key.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ((*exam->questions)[i], (ExamQuestion{source.questions[i].q, source.questions[i].choices,
                                                       source.questions[i].explanation}));
    EXPECT_TRUE(exam->isWellFormed());
    EXPECT_TRUE(exam->hasMatchingQuestions());
    EXPECT_TRUE(exam->unkeyedQuestions().empty());
    EXPECT_EQ(exam->totalPoints(), 3.0);

    // The stored test reads back as made.
    const auto bytes = Json::encodeValue(*exam);
    ASSERT_TRUE(bytes.ok());
    const auto decoded = Json::decodeValue<Exam>(*bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    // Compares the complete exam, so the creation time and the seed have to survive the JSON form
    // unchanged too.
    EXPECT_EQ(*decoded, *exam);
}

TEST(StarterQuiz, MakeExamLimitsIDDigits)
{
    const StarterQuiz source = quiz(QStringLiteral("q"), 5, Subject::math);
    // The number of ID digits is limited to 0 to 10 and not rejected: 12 and 11 become 10, and -1
    // becomes 0.
    for (const auto& [given, expected] : std::vector<std::pair<int, int>>{{12, 10}, {-1, 0}, {0, 0}, {1, 1}, {10, 10}, {11, 10}}) {
        const auto exam = makeExamFromQuiz(source, given, Paper::letter);
        ASSERT_TRUE(exam.has_value());
        EXPECT_EQ(exam->idDigits, expected) << given;
    }
}

TEST(StarterQuiz, TwoTestsFromOneQuizDifferOnlyInIdCreatedAndSeed)
{
    const StarterQuiz source = quiz(QStringLiteral("q"), 5, Subject::math);
    const auto a = makeExamFromQuiz(source, 6, Paper::letter);
    const auto b = makeExamFromQuiz(source, 6, Paper::letter);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_NE(a->seed, b->seed);
    // Copies the three fields that may differ and then compares everything. A field that varies
    // between calls in future will fail here until it is added to the list.
    Exam same = *b;
    same.id = a->id;
    same.created = a->created;
    same.seed = a->seed;
    EXPECT_EQ(same, *a);
}

TEST(StarterQuiz, MakeExamWithThreeChoices)
{
    StarterQuiz source = quiz(QStringLiteral("three"), 3, Subject::ela);
    source.questions.clear();
    // A, c, B and C must become 0, 2, 1 and 2. The choice count has to follow the quiz, here 3 and
    // not 4.
    for (const char* key : {"A", "c", "B", "C"})
        source.questions.push_back(
            question({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, QString::fromUtf8(key)));
    const auto exam = makeExamFromQuiz(source, 6, Paper::letter);
    ASSERT_TRUE(exam.has_value());
    EXPECT_EQ(exam->choiceCount, 3);
    EXPECT_EQ(exam->versionCount(), 1);
    ASSERT_EQ(exam->key.size(), 4u);
    const std::vector<std::set<int>> expected{{0}, {2}, {1}, {2}};
    for (std::size_t i = 0; i < exam->key.size(); ++i) {
        EXPECT_EQ(exam->key[i].points, 1.0);
        EXPECT_FALSE(exam->key[i].dropped);
        EXPECT_EQ(exam->key[i].correct, expected[i]) << i;
    }
}

TEST(StarterQuiz, InvalidQuizMakesNoExam)
{
    // Each of these quizzes breaks a single rule, so a rejection can be traced to it.
    // makeExamFromQuiz has to refuse them itself, since quizzes built in code have not passed
    // through load.
    StarterQuiz empty = quiz(QStringLiteral("empty"), 3, Subject::math);
    empty.questions.clear();
    StarterQuiz badKey = quiz(QStringLiteral("bad"), 3, Subject::math);
    // E would be index 4, but the question has four choices, 0 to 3.
    badKey.questions[1].key = QStringLiteral("E");
    StarterQuiz mixed = quiz(QStringLiteral("mixed"), 3, Subject::math);
    // The second question now has five choices and the first still four.
    mixed.questions[1].choices.push_back(QStringLiteral("fifth"));
    StarterQuiz tooMany = quiz(QStringLiteral("many"), 3, Subject::math);
    tooMany.questions.assign(201, tooMany.questions[0]);
    for (const StarterQuiz& q : {empty, badKey, mixed, tooMany}) {
        EXPECT_FALSE(q.isValid()) << q.id.toStdString();
        EXPECT_FALSE(makeExamFromQuiz(q, 6, Paper::letter).has_value()) << q.id.toStdString();
    }
    StarterQuiz most = quiz(QStringLiteral("most"), 3, Subject::math);
    most.questions.assign(200, most.questions[0]);
    const auto exam = makeExamFromQuiz(most, 6, Paper::letter);
    ASSERT_TRUE(exam.has_value());
    // 200 questions is the largest accepted quiz, one below the rejected case above.
    EXPECT_EQ(exam->questionCount, 200);
    EXPECT_EQ(exam->pageCount(), 2);
    EXPECT_TRUE(exam->isWellFormed());
}

// --- the shipped library -------------------------------------------------------------------

QByteArray shippedBytes()
{
    // OVELLE_SOURCE_DIR has to be defined by the build. The file is read from the source tree, not
    // from an installed copy.
    return TestSupport::readFile(std::filesystem::path(OVELLE_SOURCE_DIR) / "resources" / "starter-quizzes.json");
}

TEST(ShippedStarterQuizzes, LoadWhole)
{
    const QByteArray bytes = shippedBytes();
    ASSERT_FALSE(bytes.isEmpty());
    const auto library = StarterLibrary::load(bytes);
    ASSERT_TRUE(library.ok()) << library.error().toStdString();

    // No quiz may be dropped by the validity rules.
    QString error;
    // Parsed a second time without the validity rules, because load drops an invalid quiz
    // silently. The counts differ if that happened.
    const auto raw = Json::parse(bytes, &error);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(library->quizzes().size(), (*raw)["quizzes"].size());
    // 36 is 6 grades times 3 subjects times the 2 quizzes required for each pair further down.
    EXPECT_GE(library->quizzes().size(), 36u);

    std::map<std::pair<int, Subject>, int> perSection;
    std::set<QString> seenIDs;
    for (const StarterQuiz& quiz : library->quizzes()) {
        const std::string name = quiz.id.toStdString();
        // insert reports false in second when the ID was already there. The library itself accepts
        // duplicates and returns the first, so a second quiz with the same ID could not be looked
        // up.
        EXPECT_TRUE(seenIDs.insert(quiz.id).second) << "duplicate id " << name;
        ++perSection[{quiz.grade, quiz.subject}];
        EXPECT_FALSE(quiz.title.trimmed().isEmpty()) << name;
        EXPECT_FALSE(quiz.topic.trimmed().isEmpty()) << name;
        EXPECT_FALSE(quiz.standard.trimmed().isEmpty()) << name;
        ASSERT_EQ(quiz.questions.size(), 10u) << name;
        for (std::size_t i = 0; i < quiz.questions.size(); ++i) {
            const StarterQuestion& q = quiz.questions[i];
            const std::string where = name + " question " + std::to_string(i + 1);
            EXPECT_EQ(q.choices.size(), 4u) << where;
            EXPECT_TRUE(q.keyIndex().has_value()) << where;
            EXPECT_FALSE(q.q.trimmed().isEmpty()) << where;
            EXPECT_FALSE(q.explanation.trimmed().isEmpty()) << where;
            // Repeated texts collapse in the set, so a smaller size means that two choices read
            // the same.
            const std::set<QString> distinct(q.choices.begin(), q.choices.end());
            EXPECT_EQ(distinct.size(), q.choices.size()) << where << ": two choices are the same";
            for (const QString& choice : q.choices)
                EXPECT_FALSE(choice.trimmed().isEmpty()) << where;
        }
    }
    // Indexing the map creates a count of 0 for a pair without quizzes, so a missing section fails
    // here instead of being passed over. The extra parentheses keep the macro from splitting its
    // argument at the comma in the braces.
    for (int grade = 3; grade <= 8; ++grade)
        for (Subject subject : allSubjects())
            EXPECT_GE((perSection[{grade, subject}]), 2) << "grade " << grade << " " << title(subject).toStdString();
}

// Question sheets print in Nimbus Sans (Helvetica's metrics): a character without a glyph
// there would print as an empty box or in a fallback face.
TEST(ShippedStarterQuizzes, EveryCharacterHasAGlyphInTheSheetFont)
{
    const auto library = StarterLibrary::load(shippedBytes());
    ASSERT_TRUE(library.ok());

    std::map<char32_t, std::string> characters;  // character -> first quiz using it
    auto collect = [&](const QString& text, const QString& quizID) {
        // Goes by code point, because a character outside the 16-bit range would otherwise be
        // looked up as two surrogates. emplace keeps the first entry, so the quiz reported is the
        // first that uses the character.
        for (const char32_t c : text.toUcs4())
            characters.emplace(c, quizID.toStdString());
    };
    for (const StarterQuiz& quiz : library->quizzes()) {
        // The exam title also brings in the grade number and the subject's title, which are not
        // part of the quiz's own title.
        collect(quiz.examTitle(), quiz.id);
        collect(quiz.topic, quiz.id);
        collect(quiz.standard, quiz.id);
        for (const StarterQuestion& q : quiz.questions) {
            collect(q.q, quiz.id);
            collect(q.explanation, quiz.id);
            for (const QString& choice : q.choices)
                collect(choice, quiz.id);
        }
    }

    // Regular and bold are separate fonts and can cover different characters, so both are checked.
    for (const bool bold : {false, true}) {
        QFont font(QStringLiteral("Nimbus Sans"));
        font.setBold(bold);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid());
        // Qt replaces a missing font with another family without an error. The name is compared
        // first, as the glyph checks would otherwise describe the wrong font.
        ASSERT_EQ(raw.familyName(), QStringLiteral("Nimbus Sans")) << "fonts-urw-base35 is not installed";
        for (const auto& [c, quizID] : characters) {
            if (c == U' ')
                continue;
            EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(c)))
                << "U+" << QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')).toStdString()
                << " (in " << quizID << ") has no glyph in Nimbus Sans" << (bold ? " Bold" : "");
        }
    }
}

// The keys of a shipped quiz must not fall into a pattern a student could spot and
// follow: four keys in alphabetical order (or its reverse), three alike in a row, a run of
// four keys repeated at once, or two keys alternating five times; and each letter is used
// about as often as the others (within one of an even share).
std::vector<std::string> keyPatterns(const std::vector<int>& keys, int choiceCount)
{
    std::vector<std::string> found;
    const int n = static_cast<int>(keys.size());
    auto at = [&](int i) { return keys[static_cast<std::size_t>(i)]; };
    // Looks at windows of four keys. The bound i + 3 < n keeps the last index inside the list, and
    // a list shorter than four is skipped; the loops below are bounded in the same way.
    for (int i = 0; i + 3 < n; ++i)
        for (const int step : {1, -1})
            if (at(i + 1) - at(i) == step && at(i + 2) - at(i + 1) == step && at(i + 3) - at(i + 2) == step)
                found.push_back("four in " + std::string(step == 1 ? "alphabetical" : "reverse") + " order from question "
                                + std::to_string(i + 1));
    // Overlapping windows are reported separately, so AAAA gives two findings, from questions 1
    // and 2.
    for (int i = 0; i + 2 < n; ++i)
        if (at(i) == at(i + 1) && at(i + 1) == at(i + 2))
            found.push_back("three alike from question " + std::to_string(i + 1));
    // Compares four keys with the next four, which takes eight, hence i + 7.
    for (int i = 0; i + 7 < n; ++i)
        if (std::equal(keys.begin() + i, keys.begin() + i + 4, keys.begin() + i + 4))
            found.push_back("four keys repeated from question " + std::to_string(i + 1));
    // The first condition leaves out five equal keys, which the check for three alike already
    // reports.
    for (int i = 0; i + 4 < n; ++i)
        if (at(i) != at(i + 1) && at(i) == at(i + 2) && at(i) == at(i + 4) && at(i + 1) == at(i + 3))
            found.push_back("two keys alternating from question " + std::to_string(i + 1));
    // Ten questions with four choices give a share of 2.5, so a letter may be keyed two or three
    // times; one or four is more than 1 away and is reported.
    const double share = static_cast<double>(n) / choiceCount;
    for (int letter = 0; letter < choiceCount; ++letter) {
        const auto count = std::count(keys.begin(), keys.end(), letter);
        if (std::abs(static_cast<double>(count) - share) > 1)
            found.push_back(Choices::letter(letter).toStdString() + " keyed " + std::to_string(count) + " times");
    }
    return found;
}

TEST(ShippedStarterQuizzes, KeysFollowNoObviousPattern)
{
    // The rule itself, on the orders the shipped quizzes once had.
    auto keysOf = [](const std::string& letters) {
        std::vector<int> keys;
        for (const char c : letters)
            keys.push_back(c - 'A');
        return keys;
    };
    // The count includes each finding. AAAACDBCBD has three: three alike from questions 1 and 2,
    // and A keyed four times. BACDBACDBC has two, since the block BACD repeats from question 1 and
    // ACDB from question 2.
    struct Case {
        std::string keys;
        std::size_t patterns;
    } cases[] = {
        {"BCADBCADCD", 1}, {"ABCDBCDABA", 1}, {"BACDCBADAC", 1}, {"BACDBACDBC", 2}, {"BCAAADBCBD", 1},
        {"ABABACDCDB", 1}, {"AAAACDBCBD", 3}, {"CADBDACBAB", 0}, {"DBCABDBDAC", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyPatterns(keysOf(c.keys), 4).size(), c.patterns) << c.keys;

    const auto library = StarterLibrary::load(shippedBytes());
    ASSERT_TRUE(library.ok());
    for (const StarterQuiz& quiz : library->quizzes()) {
        std::vector<int> keys;
        std::string letters;
        for (const StarterQuestion& q : quiz.questions) {
            // -1 keeps the position in the list if a key had no index and equals no letter's
            // number. load drops quizzes with such keys, so it is not expected here.
            keys.push_back(q.keyIndex().value_or(-1));
            letters += q.key.toStdString();
        }
        // One question is enough to get the count, because load keeps quizzes that have at least
        // one question and the same number of choices throughout.
        const int choiceCount = static_cast<int>(quiz.questions.front().choices.size());
        const auto patterns = keyPatterns(keys, choiceCount);
        // patterns.front() is evaluated when the expectation fails, and then the list has at least
        // one entry.
        EXPECT_TRUE(patterns.empty()) << quiz.id.toStdString() << " " << letters << ": " << patterns.front();
    }
}

} // namespace
