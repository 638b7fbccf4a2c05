/*
 * Checks the printed question booklet and its answer key as lists of positioned text lines, page
 * by page, against coordinates worked out by hand. examWith() builds the exam,
 * QuestionSheet::lines() lays it out, and blocks() cuts the pages back into numbered blocks so
 * that a test can compare neighbours or match the booklet with the key. Key pages follow the
 * booklet pages, so the page count without the key is also the index of the first key page. Many
 * expected lines come from QuestionSheet::wrap(), which is itself checked first against a slow
 * word-by-word reference. The last test reads the finished PDF back.
 */
#include "Sheets/QuestionSheet.h"

#include "Exam/StarterQuiz.h"
#include "Sheets/SheetRenderer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <sstream>

// GoogleTest finds PrintTo through the namespace of the argument's type, so this one must stay in
// the global namespace, where QString lives. It makes a failed comparison show readable text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace QuestionSheet {
// Has to sit in the namespace of Line to be found by GoogleTest. A failed comparison then shows
// position, size, weight, grey level and text in the same form as dump().
static void PrintTo(const Line& l, std::ostream* out)
{
    *out << "(" << l.x << ", " << l.y << ") " << l.size << (l.bold ? " bold " : " ") << l.gray << " \""
         << l.text.toStdString() << '"';
}
} // namespace QuestionSheet

namespace {

using QuestionSheet::Line;
using Pages = std::vector<std::vector<Line>>;
using SheetRenderer::textWidth;

// US Letter: content width C = 612 − 108, question width Q = C − 26, bottom limit B = 792 − 48.
constexpr double C = 504;
// Question text starts at x = 80, which is 26 points right of the margin at 54, so 504 − 26 = 478
// points are left for it.
constexpr double Q = 478;
constexpr double B = 744;

// Pages are numbered from 1 here, while PrintedBlock::page and the indexes in the tests count from
// 0.
std::string dump(const Pages& pages)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        out << "page " << i + 1 << ":\n";
        for (const Line& l : pages[i])
            out << "  (" << l.x << ", " << l.y << ") " << l.size << (l.bold ? " bold " : " ") << l.gray << " \""
                << l.text.toStdString() << "\"\n";
    }
    return out.str();
}

ExamQuestion question(const QString& text, std::vector<QString> choices, const QString& explanation = {})
{
    return ExamQuestion{text, std::move(choices), explanation};
}

// A test carrying the given question texts, keyed A throughout.
Exam examWith(std::vector<ExamQuestion> questions, int versions = 1, bool shuffle = false,
              const QString& title = QStringLiteral("Plants"), Paper paper = Paper::letter)
{
    // The counts must be taken before the list is moved into the exam further down. The first
    // question sets the choice count for the whole exam, so callers give all questions equally
    // many choices; an empty list falls back to 4.
    const int n = static_cast<int>(questions.size());
    const int choices = n ? static_cast<int>(questions.front().choices.size()) : 4;
    Exam exam = Exam::make(QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA")), title,
                           Date{700000000}, n, choices, 6, paper, 1234);
    for (int i = 0; i < n; ++i)
        exam.setAnswer(i, 0);
    // Assigned directly, with no check that the texts match the question count. The tests for
    // mismatched texts change this member afterwards in the same direct way.
    exam.questions = std::move(questions);
    exam.setShuffleChoices(shuffle);
    exam.setVersionCount(versions);
    return exam;
}

// Short enough for all four to share one row, which the column test asserts. Blocks with these
// choices and a one-line question therefore have a fixed height.
const std::vector<QString> shortChoices{QStringLiteral("seed"), QStringLiteral("root"), QStringLiteral("leaf"),
                                        QStringLiteral("stem")};

std::vector<ExamQuestion> shortQuestions(int n)
{
    // The one-based number in each question and explanation makes the texts distinct, so a line in
    // the wrong place shows up in a comparison.
    std::vector<ExamQuestion> questions;
    for (int i = 0; i < n; ++i)
        questions.push_back(question(QStringLiteral("Which part comes first (%1)?").arg(i + 1), shortChoices,
                                     QStringLiteral("Explanation %1.").arg(i + 1)));
    return questions;
}

// The lines of one page whose text starts with a prefix.
std::vector<Line> linesStarting(const std::vector<Line>& page, const QString& prefix)
{
    std::vector<Line> found;
    for (const Line& l : page)
        if (l.text.startsWith(prefix))
            found.push_back(l);
    return found;
}

// A question block of the booklet: its lines from its number line up to the next number.
struct PrintedBlock {
    // Zero-based index into the whole list of pages, for the page that holds the number line. A
    // block that runs on to later pages keeps the page it started on.
    int page = 0;
    std::vector<Line> lines;  // number first
};

bool isNumberLine(const Line& l)
{
    // Static, so the pattern is compiled once and not again for each line tested.
    static const QRegularExpression number(QStringLiteral("^\\d+\\.$"));
    // Position, weight and size are needed as well as the text. Answer letters in the key are also
    // bold at 11 points, but they stand at x = 80, and a question text that happened to read "3."
    // would not be bold.
    return l.bold && l.x == 54 && l.size == 11 && number.match(l.text).hasMatch();
}

// The numbered blocks of a run of pages (booklet pages or key pages), in order.
std::vector<PrintedBlock> blocks(const Pages& pages, std::size_t first = 0, std::size_t end = SIZE_MAX)
{
    // Lines ahead of the first number, such as the page header, belong to no block and are
    // dropped. Later lines go to the latest block even across a page break, so a broken block
    // stays whole. In a run that covers booklet and key, the key's heading lines therefore end up
    // in the last booklet block.
    std::vector<PrintedBlock> result;
    for (std::size_t i = first; i < std::min(end, pages.size()); ++i)
        for (const Line& l : pages[i]) {
            if (isNumberLine(l))
                result.push_back({static_cast<int>(i), {}});
            if (!result.empty())
                result.back().lines.push_back(l);
        }
    return result;
}

// --- word wrap ---------------------------------------------------------------------------

TEST(QuestionSheetWrap, GreedyAtMeasuredWidths)
{
    const double ab = textWidth(QStringLiteral("alpha beta"), 11, false);
    const double abBold = textWidth(QStringLiteral("alpha beta"), 11, true);
    // The bold case below relies on this: at the width of the regular text, the bold text must be
    // too wide to fit on one line.
    ASSERT_GT(abBold, ab);
    struct Case {
        QString text;
        bool bold;
        double width;
        std::vector<QString> expected;
    } cases[] = {
        // Exactly as wide as the line still fits; a little less does not.
        {QStringLiteral("alpha beta gamma"), false, ab, {QStringLiteral("alpha beta"), QStringLiteral("gamma")}},
        {QStringLiteral("alpha beta"), false, ab - 0.01, {QStringLiteral("alpha"), QStringLiteral("beta")}},
        // Bold is measured in the bold face.
        {QStringLiteral("alpha beta"), true, ab, {QStringLiteral("alpha"), QStringLiteral("beta")}},
        // White space of any kind and length separates words and is not kept.
        {QStringLiteral("  alpha\n\tbeta  "), false, 1000, {QStringLiteral("alpha beta")}},
        // A word wider than the line stands alone, unbroken.
        {QStringLiteral("photosynthesis is"), false, 20, {QStringLiteral("photosynthesis"), QStringLiteral("is")}},
        // No words: one empty line.
        {QString(), false, 100, {QString()}},
        {QStringLiteral(" \n "), false, 100, {QString()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuestionSheet::wrap(c.text, c.bold, c.width, 11), c.expected) << c.text.toStdString();
}

// The rule word by word, measuring every candidate: the wrap must give exactly its lines.
std::vector<QString> referenceWrap(const QString& text, bool bold, double width, double size)
{
    // current holds the line being filled. With room for "alpha beta" but not for "alpha beta
    // gamma", the third word pushes "alpha beta" to the result and becomes the new current. A
    // first word that is too wide has nothing to push, so it becomes current unbroken and is
    // pushed when the next word arrives.
    std::vector<QString> lines;
    QString current;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // The whole candidate line is measured each time instead of adding up word widths, because
        // letter pairs and rounding can make a sum differ from the width of the joined text.
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (textWidth(candidate, size, bold) <= width)
            current = candidate;
        else if (!current.isEmpty())
            lines.push_back(std::exchange(current, word));
        else
            current = word;
    }
    // After any word current is not empty, so the second condition matters just for text without
    // words, which gives one empty line.
    if (!current.isEmpty() || lines.empty())
        lines.push_back(current);
    return lines;
}

TEST(QuestionSheetWrap, SameLinesAsMeasuringEveryCandidate)
{
    // Letter pairs that fonts often kern or join, very wide and very narrow letters, and words
    // longer than the small widths: the places where a faster way of measuring could part from the
    // reference.
    std::vector<QString> texts{
        QStringLiteral("AVAVAV To Ta Te WA Wa Yo LT LY fi fl ffi office \u201CQuoted\u201D Caf\u00E9 na\u00EFve"),
        QStringLiteral("W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W"),
        QStringLiteral("i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i"),
        QStringLiteral("Supercalifragilisticexpialidocious antidisestablishmentarianism is a word."),
    };
    // Counted so that the test fails if the loops over the shipped texts compare little or
    // nothing.
    int compared = 0;
    auto compare = [&](const QString& text, bool bold, double width, double size) {
        EXPECT_EQ(QuestionSheet::wrap(text, bold, width, size), referenceWrap(text, bold, width, size))
            << text.toStdString() << " at " << width << (bold ? " bold" : "");
        ++compared;
    };
    // At 3 points no two words fit together, so each stands alone. Regular text is tried at the
    // body size 11 and bold text at the title size 16. This loop gives 4 × 6 × 2 = 48 comparisons;
    // the rest of the required count has to come from the library.
    for (const QString& text : texts)
        for (const double width : {3.0, 40.0, 97.5, 180.0, 300.0, 478.0})
            for (const bool bold : {false, true})
                compare(text, bold, width, bold ? 16 : 11);
    // The shipped texts at the widths the booklet wraps them at.
    const QByteArray bytes =
        TestSupport::readFile(std::filesystem::path(OVELLE_SOURCE_DIR) / "resources" / "starter-quizzes.json");
    const auto library = StarterLibrary::load(bytes);
    ASSERT_TRUE(library.ok());
    for (const StarterQuiz& quiz : library->quizzes()) {
        compare(quiz.examTitle(), true, 180, 16);
        for (const StarterQuestion& q : quiz.questions) {
            compare(q.q, false, Q, 11);
            // Explanations are printed at x = 124, 70 points right of the margin, and so have C −
            // 70 = 434 points.
            compare(q.explanation, false, C - 70, 10);
            // 97.5 is Q/4 − 22: a quarter column of 119.5 points less the 22 points between a
            // choice's label and its hanging indent.
            for (const QString& choice : q.choices)
                compare(choice, false, 97.5, 11);
        }
    }
    EXPECT_GT(compared, 2000);
}

// --- the header and question blocks -------------------------------------------------------

TEST(QuestionSheetLayout, HeaderAndFirstBlockOnPageOne)
{
    const Exam exam = examWith(shortQuestions(2));
    const auto pages = QuestionSheet::lines(exam, 0, false);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 1u);
    const std::vector<Line>& page = pages->front();
    // Guards the fixed indexes below: three header lines, then the number and the text of the
    // first question.
    ASSERT_GE(page.size(), 5u);
    EXPECT_EQ(page[0], (Line{QStringLiteral("Plants"), 54, 68, 16, true, 0.05}));
    // The three trailing spaces stay even with a single version. With several versions the words
    // "Version C" follow them on the same line.
    EXPECT_EQ(page[1], (Line{QStringLiteral("Name ______________________________   Date ____________   "), 54, 94, 10.5,
                             false, 0.2}));
    EXPECT_EQ(page[2], (Line{QStringLiteral("Fill in one bubble for each question on your answer sheet."), 54, 114,
                             9.5, false, 0.4}));
    // The first block starts at the cursor 54 + 78.
    EXPECT_EQ(page[3], (Line{QStringLiteral("1."), 54, 143, 11, true, 0.08}));
    // The text shares its baseline with the number, 11 points below the block's top: 132 + 11 =
    // 143.
    EXPECT_EQ(page[4], (Line{QStringLiteral("Which part comes first (1)?"), 80, 143, 11, false, 0.08}));
    // One text line: the choices 18.5 below it; the next block 16 below the choices.
    const auto choiceA = linesStarting(page, QStringLiteral("A.  "));
    // Both questions have the same choices, so the prefix is found once in each block; the first
    // match belongs to question 1.
    ASSERT_EQ(choiceA.size(), 2u);
    EXPECT_EQ(choiceA[0].y, 143 + 18.5);
    const auto second = linesStarting(page, QStringLiteral("2."));
    ASSERT_EQ(second.size(), 1u);
    // Choices at 161.5 plus 16 end the first block at 177.5, and the next number stands 11 below
    // that, at 188.5.
    EXPECT_EQ(second[0].y, 143 + 18.5 + 16 + 11);
}

TEST(QuestionSheetLayout, WrappedTitlePushesEverythingDown)
{
    const QString longTitle = QStringLiteral(
        "Grade 7 Science: How plants make food from light, water and air, and how animals "
        "that eat the plants use that food to grow, move and stay warm through the winter");
    const std::vector<QString> titleLines = QuestionSheet::wrap(longTitle, true, C, 16);
    // At least two extra title lines, so that the shift is seen to grow with each line and not to
    // be a single fixed step.
    ASSERT_GE(titleLines.size(), 3u);
    // The first title line is already part of the normal header, so three lines push the rest down
    // by 2 × 19 = 38 points.
    const double e = 19.0 * static_cast<double>(titleLines.size() - 1);

    const auto shortPages = QuestionSheet::lines(examWith(shortQuestions(3)), 0, false);
    const auto longPages =
        QuestionSheet::lines(examWith(shortQuestions(3), 1, false, longTitle), 0, false);
    ASSERT_TRUE(shortPages && longPages);
    // Both versions must stay on one page. A page break in either would change the positions by
    // more than the title's shift, and the line-by-line comparison below would no longer hold.
    ASSERT_EQ(shortPages->size(), 1u);
    ASSERT_EQ(longPages->size(), 1u);
    const std::vector<Line>& shortPage = shortPages->front();
    const std::vector<Line>& longPage = longPages->front();

    for (std::size_t k = 0; k < titleLines.size(); ++k)
        EXPECT_EQ(longPage[k], (Line{titleLines[k], 54, 68 + 19.0 * static_cast<double>(k), 16, true, 0.05}));
    // Everything after the title: the same lines, 19 points lower per extra title line.
    ASSERT_EQ(longPage.size(), shortPage.size() + titleLines.size() - 1);
    for (std::size_t i = 1; i < shortPage.size(); ++i) {
        // The whole line is compared after moving y, so a change in x, size, weight, grey or text
        // fails as well.
        Line moved = shortPage[i];
        moved.y += e;
        EXPECT_EQ(longPage[i + titleLines.size() - 1], moved) << i;
    }
}

TEST(QuestionSheetLayout, ChoicesInFourTwoOrOneColumns)
{
    // Label plus text measured in Helvetica 11: four columns up to Q/4 − 12, two up to Q/2 − 12.
    const std::vector<QString> medium{QStringLiteral("the roots of the plant"), QStringLiteral("the stem"),
                                      QStringLiteral("the leaves"), QStringLiteral("the seeds inside a fruit")};
    const std::vector<QString> longer{
        QStringLiteral("Plants take in water through their roots and carry it up through the stem to the leaves, "
                       "where it is used to make food."),
        QStringLiteral("Plants make their own food."), QStringLiteral("Plants need no light."),
        QStringLiteral("Plants eat insects.")};
    auto widest = [](const std::vector<QString>& choices) {
        double w = 0;
        for (const QString& c : choices)
            w = std::max(w, textWidth(QStringLiteral("A.  ") + c, 11, false));
        return w;
    };
    // With Q = 478 the limits are 107.5 points for four columns and 227 for two. These checks make
    // sure each sample falls in the range it stands for; if the font's widths changed, the test
    // would stop here and not at puzzling coordinates.
    ASSERT_LE(widest(shortChoices), Q / 4 - 12);
    ASSERT_GT(widest(medium), Q / 4 - 12);
    ASSERT_LE(widest(medium), Q / 2 - 12);
    ASSERT_GT(widest(longer), Q / 2 - 12);

    const Exam exam = examWith({question(QStringLiteral("Four?"), shortChoices),
                                question(QStringLiteral("Two?"), medium), question(QStringLiteral("One?"), longer)});
    const auto pages = QuestionSheet::lines(exam, 0, false);
    ASSERT_TRUE(pages.has_value());
    const auto printed = blocks(*pages);
    ASSERT_EQ(printed.size(), 3u) << dump(*pages);

    // Drops the number line and one question line. This holds only for questions whose text fits
    // on a single line, as the three here do.
    auto choiceLines = [](const PrintedBlock& block) { return std::vector<Line>(block.lines.begin() + 2, block.lines.end()); };
    const double y0 = printed[0].lines[0].y + 18.5;  // 1 text line
    const std::vector<Line> four = choiceLines(printed[0]);
    ASSERT_EQ(four.size(), 4u);
    // Columns are Q/4 = 119.5 points apart, starting from the question's left edge at 80.
    const double fourX[] = {80, 199.5, 319, 438.5};
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_EQ(four[j], (Line{Choices::letter(static_cast<int>(j)) + QStringLiteral(".  ") + shortChoices[j],
                                 fourX[j], y0, 11, false, 0.08}));

    const double y1 = printed[1].lines[0].y + 18.5;
    const std::vector<Line> two = choiceLines(printed[1]);
    ASSERT_EQ(two.size(), 4u);
    // Two columns are Q/2 = 239 points apart and are filled row by row: A and B on the first row,
    // C and D on the second.
    const double twoX[] = {80, 319, 80, 319};
    const double twoY[] = {y1, y1, y1 + 14.5, y1 + 14.5};
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_EQ(two[j], (Line{Choices::letter(static_cast<int>(j)) + QStringLiteral(".  ") + medium[j], twoX[j],
                                twoY[j], 11, false, 0.08}));
    // The block ends 16 below its last choice row.
    EXPECT_EQ(printed[2].lines[0].y, y1 + 14.5 + 16 + 11);

    // Stacked: the long first choice wraps at Q − 22 under a hanging indent at 102.
    const double y2 = printed[2].lines[0].y + 18.5;
    // The wrap width is 456 points, since the text starts 22 points right of the label. The
    // expected lines below are written for exactly two wrapped lines.
    const std::vector<QString> wrapped = QuestionSheet::wrap(longer[0], false, Q - 22, 11);
    ASSERT_EQ(wrapped.size(), 2u);
    const std::vector<Line> one = choiceLines(printed[2]);
    // Each printed line takes 14.5 points whether it starts a choice or continues one. The second
    // line of A uses up a step, so B stands at y2 + 29.
    const std::vector<Line> expected{
        {QStringLiteral("A.  ") + wrapped[0], 80, y2, 11, false, 0.08},
        {wrapped[1], 102, y2 + 14.5, 11, false, 0.08},
        {QStringLiteral("B.  ") + longer[1], 80, y2 + 29, 11, false, 0.08},
        {QStringLiteral("C.  ") + longer[2], 80, y2 + 43.5, 11, false, 0.08},
        {QStringLiteral("D.  ") + longer[3], 80, y2 + 58, 11, false, 0.08},
    };
    EXPECT_EQ(one, expected) << dump(*pages);
}

TEST(QuestionSheetLayout, WrappedQuestionTextMovesTheChoicesDown)
{
    const QString text = QStringLiteral(
        "A farmer plants bean seeds in three pots. One pot gets sunlight and water, one gets only water, and one "
        "gets only sunlight. After two weeks only the first pot has healthy plants. Which conclusion fits best?");
    const std::vector<QString> wrapped = QuestionSheet::wrap(text, false, Q, 11);
    ASSERT_EQ(wrapped.size(), 3u);
    const auto pages = QuestionSheet::lines(examWith({question(text, shortChoices)}), 0, false);
    ASSERT_TRUE(pages.has_value());
    const auto printed = blocks(*pages);
    ASSERT_EQ(printed.size(), 1u);
    const std::vector<Line>& lines = printed[0].lines;
    // One number line, three text lines and four choices. The choices follow the text, so the
    // first of them is at index 4.
    ASSERT_EQ(lines.size(), 1 + 3 + 4u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(lines[1 + k], (Line{wrapped[k], 80, 143 + 14.5 * static_cast<double>(k), 11, false, 0.08}));
    // From the block's top at 132: 15 points plus 14.5 for each of the three text lines gives
    // 190.5. With one text line the same sum gives 161.5, the position checked in the header test.
    EXPECT_EQ(lines[4].y, 143 - 11 + 15 + 14.5 * 3);
}

TEST(QuestionSheetLayout, PageBreakStartsTheNextPageAtSixty)
{
    // Long stacked choices: about 7 blocks to a page.
    std::vector<ExamQuestion> questions;
    for (int i = 0; i < 20; ++i)
        questions.push_back(question(QStringLiteral("Question number %1 about plants?").arg(i + 1),
                                     {QStringLiteral("A choice long enough to be printed one under the other ones"),
                                      QStringLiteral("Another choice long enough to stand on a line of its own"),
                                      QStringLiteral("A third choice, again long enough for its own line here"),
                                      QStringLiteral("A fourth choice that is just as long as the three others")}));
    const auto pages = QuestionSheet::lines(examWith(questions), 0, false);
    ASSERT_TRUE(pages.has_value());
    // The first page has room for 6 blocks, as 132 + 6 × 89 = 666 and a seventh would end at 755,
    // past 744. Later pages start at 60 and hold 7. The 20 blocks therefore need three pages,
    // which gives two breaks to check.
    ASSERT_GE(pages->size(), 3u);
    const auto printed = blocks(*pages);
    ASSERT_EQ(printed.size(), 20u);
    // Each such block is 11 + 18.5 + 3 × 14.5 + 16 = 89 points tall.
    const double height = 89;
    EXPECT_EQ(pages->front().front().y, 54 + 14);  // the first page's header at offset 54
    for (std::size_t i = 1; i < printed.size(); ++i) {
        const PrintedBlock& previous = printed[i - 1];
        // The number's baseline is 11 below the top of its block, so taking off 11 and adding the
        // height gives the point where the next block would start.
        const double cursor = previous.lines.front().y - 11 + height;
        if (printed[i].page == previous.page) {
            EXPECT_EQ(printed[i].lines.front().y, cursor + 11) << i;
            // The full height counts, including the 16 points of space after the last choice, so a
            // block can be moved on although its last line would still have fitted.
            EXPECT_LE(cursor + height, B) << i;
        } else {
            // Moved on only because it would have ended past the bottom limit.
            EXPECT_EQ(printed[i].page, previous.page + 1);
            EXPECT_GT(cursor + height, B) << i;
            EXPECT_EQ(printed[i].lines.front().y, 60 + 11) << i;
            // The next page opens with the number line itself; no header or title is repeated
            // above it.
            EXPECT_EQ((*pages)[static_cast<std::size_t>(printed[i].page)].front(), printed[i].lines.front());
        }
    }
}

// --- the answer-key page -------------------------------------------------------------------

TEST(QuestionSheetKey, AnswersDroppedAndUnkeyed)
{
    std::vector<ExamQuestion> questions = shortQuestions(4);
    // Question 4 gets no explanation, to show that its key entry keeps its place and its line.
    questions[3].explanation.clear();
    Exam exam = examWith(questions);
    exam.setKey(0, {0}, 1, true);     // dropped, though keyed
    exam.setAnswer(1, std::nullopt);  // unkeyed
    exam.setKey(2, {0, 2}, 1, false); // two accepted answers
    exam.setAnswer(3, 3);

    const auto booklet = QuestionSheet::lines(exam, 0, false);
    const auto pages = QuestionSheet::lines(exam, 0, true);
    ASSERT_TRUE(booklet && pages);
    // Four one-line entries fit on one key page, so the copy with the key has exactly one page
    // more.
    ASSERT_EQ(pages->size(), booklet->size() + 1);
    // The booklet pages are the same with or without the key.
    EXPECT_TRUE(std::equal(booklet->begin(), booklet->end(), pages->begin()));

    const std::vector<Line>& key = pages->back();
    // Entries start at 110, so the first baseline is 121. An entry with one explanation line is 13
    // + 8 = 21 points tall, which gives 121, 142, 163 and 184. The dropped question shows
    // "dropped" in place of its keyed letter, and two accepted answers are joined with a slash.
    const std::vector<Line> expected{
        {QStringLiteral("Plants: answer key"), 54, 74, 15, true, 0.05},
        {QStringLiteral("For the teacher."), 54, 94, 9.5, false, 0.4},
        {QStringLiteral("1."), 54, 121, 11, true, 0.08},
        {QStringLiteral("dropped"), 80, 121, 11, true, 0.1},
        {QStringLiteral("Explanation 1."), 124, 121, 10, false, 0.3},
        {QStringLiteral("2."), 54, 142, 11, true, 0.08},
        {QStringLiteral("?"), 80, 142, 11, true, 0.1},
        {QStringLiteral("Explanation 2."), 124, 142, 10, false, 0.3},
        {QStringLiteral("3."), 54, 163, 11, true, 0.08},
        {QStringLiteral("A/C"), 80, 163, 11, true, 0.1},
        {QStringLiteral("Explanation 3."), 124, 163, 10, false, 0.3},
        {QStringLiteral("4."), 54, 184, 11, true, 0.08},
        {QStringLiteral("D"), 80, 184, 11, true, 0.1},
        {QString(), 124, 184, 10, false, 0.3},  // an empty explanation still takes its line
    };
    EXPECT_EQ(key, expected) << dump(*pages);
}

TEST(QuestionSheetKey, LongExplanationsWrapAndRunOverPages)
{
    const QString explanation = QStringLiteral(
        "Roots take in water and minerals from the soil; the stem carries them up to the leaves, where sunlight, "
        "water and carbon dioxide become sugar that the whole plant uses to grow, to make flowers and seeds, and "
        "to store food.");
    const std::vector<QString> wrapped = QuestionSheet::wrap(explanation, false, C - 70, 10);
    ASSERT_EQ(wrapped.size(), 3u);
    // Forty entries fill the key pages with 13, 14 and 13 blocks, so the test sees a full first
    // page, a full later page and a partly filled last one.
    std::vector<ExamQuestion> questions = shortQuestions(40);
    for (ExamQuestion& q : questions)
        q.explanation = explanation;
    const Exam exam = examWith(questions);
    const int booklet = QuestionSheet::pageCount(exam, 0, false);
    const auto pages = QuestionSheet::lines(exam, 0, true);
    ASSERT_TRUE(pages.has_value());
    // 40 blocks of 13 × 3 + 8 = 47 points: 13 on the first key page (cursor 110), 14 after.
    ASSERT_EQ(static_cast<int>(pages->size()), booklet + 3) << dump(*pages);
    // Starting at the first key page leaves out the booklet's blocks, which carry the same
    // numbers. The page stored in each block still counts from the start of the whole document.
    const auto keyBlocks = blocks(*pages, static_cast<std::size_t>(booklet));
    ASSERT_EQ(keyBlocks.size(), 40u);
    const std::vector<Line>& first = keyBlocks[0].lines;
    // The number, the answer and three explanation lines, so the explanation starts at index 2.
    ASSERT_EQ(first.size(), 5u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(first[2 + k], (Line{wrapped[k], 124, 121 + 13.0 * static_cast<double>(k), 10, false, 0.3}));
    // Block 12 starts at 674 and ends at 721. Another 47 points would reach 768, past 744, so
    // block 13 opens the next page.
    EXPECT_EQ(keyBlocks[13].page, booklet + 1);
    EXPECT_EQ(keyBlocks[13].lines.front().y, 71);
    EXPECT_EQ(keyBlocks[12].lines.front().y, 121 + 12 * 47);
}

TEST(QuestionSheetKey, ShuffledChoicesKeyLettersMatchTheBooklet)
{
    std::vector<ExamQuestion> questions;
    // The texts within a set all differ, so a printed text identifies its choice. They are also
    // short enough to take one printed line each, which the index arithmetic below depends on.
    const std::vector<std::vector<QString>> choiceSets{
        {QStringLiteral("seed"), QStringLiteral("root"), QStringLiteral("leaf"), QStringLiteral("stem")},
        {QStringLiteral("sun"), QStringLiteral("moon"), QStringLiteral("star"), QStringLiteral("comet")},
        {QStringLiteral("ant"), QStringLiteral("bee"), QStringLiteral("fly"), QStringLiteral("moth")},
    };
    for (int i = 0; i < 12; ++i)
        questions.push_back(question(QStringLiteral("Question %1?").arg(i + 1), choiceSets[static_cast<std::size_t>(i % 3)]));
    Exam exam = examWith(questions, 4, true);
    ASSERT_EQ(exam.versionCount(), 4);
    // Three choice sets and four answers over 12 questions pair each set with each answer position
    // once.
    for (int i = 0; i < 12; ++i)
        exam.setAnswer(i, i % 4);

    // Counts choices printed somewhere other than their master position, out of 3 × 12 × 4 = 144.
    // Without this, the letters could agree simply because nothing had been shuffled.
    int reordered = 0;
    for (int v = 1; v < 4; ++v) {
        const ExamVersion& version = exam.versions[static_cast<std::size_t>(v)];
        const int bookletPages = QuestionSheet::pageCount(exam, v, false);
        const auto pages = QuestionSheet::lines(exam, v, true);
        ASSERT_TRUE(pages.has_value());
        // The same number lines occur in booklet and key, so the two runs are cut apart by page.
        // After that, entry p of each list describes the same printed question.
        const auto printed = blocks(*pages, 0, static_cast<std::size_t>(bookletPages));
        const auto key = blocks(*pages, static_cast<std::size_t>(bookletPages));
        ASSERT_EQ(printed.size(), 12u);
        ASSERT_EQ(key.size(), 12u);
        EXPECT_EQ(pages->at(static_cast<std::size_t>(bookletPages))[1].text,
                  QStringLiteral("For the teacher. Version %1, as printed.").arg(Choices::letter(v)));
        for (int p = 0; p < 12; ++p) {
            // order maps a printed position to the index of the master question. Texts and keys
            // are stored in master order and must be looked up through q, while printed blocks are
            // looked up through p.
            const int q = version.order[static_cast<std::size_t>(p)];
            const ExamQuestion& master = questions[static_cast<std::size_t>(q)];
            // Each question here was given a single answer, so the first element of the accepted
            // set is the right choice, as an index into the master order.
            const QString right = master.choices[static_cast<std::size_t>(*exam.key[static_cast<std::size_t>(q)].correct.begin())];
            const std::vector<Line>& block = printed[static_cast<std::size_t>(p)].lines;
            ASSERT_EQ(block[1].text, master.text) << "version " << v << " position " << p;
            // Find the right choice's text among the printed choices, and its printed letter.
            QString printedLetter;
            for (std::size_t j = 2; j < block.size(); ++j) {
                const QString text = block[j].text;
                if (text.mid(1) == QStringLiteral(".  ") + right)
                    printedLetter = text.left(1);
                if (text.mid(4) != master.choices[j - 2])
                    ++reordered;
            }
            // Stops if the right answer is missing from the printed choices, before an empty
            // letter is compared with the key.
            ASSERT_FALSE(printedLetter.isEmpty()) << "version " << v << " position " << p;
            EXPECT_EQ(key[static_cast<std::size_t>(p)].lines[1].text, printedLetter)
                << "version " << v << " position " << p;
        }
    }
    // The versions really did reorder choices.
    EXPECT_GT(reordered, 20);
}

// --- versions and counts ----------------------------------------------------------------------

TEST(QuestionSheetVersions, VersionTextOnlyWithSeveralVersions)
{
    const Exam single = examWith(shortQuestions(3));
    const auto one = QuestionSheet::lines(single, 0, true);
    ASSERT_TRUE(one.has_value());
    // Searches booklet and key pages alike, since both have a place for the version.
    for (const auto& page : *one)
        for (const Line& l : page)
            EXPECT_FALSE(l.text.contains(QStringLiteral("Version"))) << l.text.toStdString();

    const Exam several = examWith(shortQuestions(3), 3);
    const auto c = QuestionSheet::lines(several, 2, true);
    ASSERT_TRUE(c.has_value());
    // Versions are counted from 0, so index 2 is version C. The text goes into the place that
    // stays blank when there is one version.
    EXPECT_EQ(c->front()[1].text,
              QStringLiteral("Name ______________________________   Date ____________   Version C"));
    EXPECT_EQ(c->back()[1].text, QStringLiteral("For the teacher. Version C, as printed."));
}

TEST(QuestionSheetVersions, NothingWithoutMatchingTextsOrForAnotherVersion)
{
    const Exam exam = examWith(shortQuestions(3), 2);
    // Each copy has one fault, so a refusal can be traced to a single cause. They start from a
    // sound exam with three questions and two versions.
    Exam noTexts = exam;
    noTexts.questions.reset();
    Exam tooFew = exam;
    tooFew.questions->pop_back();
    Exam wrongChoices = exam;
    (*wrongChoices.questions)[1].choices.pop_back();
    Exam brokenOrder = exam;  // as a damaged stored test may hold it
    brokenOrder.versions[1].order = {0, 7, 1};
    // Two entries for three questions: both indexes are valid, but one question would never be
    // printed.
    Exam shortOrder = exam;
    shortOrder.versions[1].order = {0, 1};

    struct Case {
        const char* name;
        const Exam* exam;
        int version;
    } cases[] = {
        {"no texts", &noTexts, 0},      {"too few texts", &tooFew, 0},  {"wrong choice count", &wrongChoices, 0},
        {"version -1", &exam, -1},      {"version C of 2", &exam, 2},   {"order past the questions", &brokenOrder, 1},
        {"order too short", &shortOrder, 1},
    };
    // The three entry points have to agree: no lines, no PDF and a page count of 0. A caller can
    // then rely on whichever it asks first.
    for (const Case& c : cases) {
        EXPECT_FALSE(QuestionSheet::lines(*c.exam, c.version, false).has_value()) << c.name;
        EXPECT_FALSE(QuestionSheet::pdf(*c.exam, c.version, true).has_value()) << c.name;
        EXPECT_EQ(QuestionSheet::pageCount(*c.exam, c.version, true), 0) << c.name;
    }
    // The sound version of the same test still prints.
    EXPECT_EQ(QuestionSheet::pageCount(brokenOrder, 0, false), 1);
    // The intact exam prints both of its versions, so the refusals above come from the damage and
    // not from the exam they were copied from.
    EXPECT_EQ(QuestionSheet::pageCount(exam, 1, false), 1);
    EXPECT_EQ(QuestionSheet::pageCount(exam, 1, true), 2);
}

// A choice order entry naming no choice prints an empty choice instead of failing.
TEST(QuestionSheetVersions, ChoiceOrderPastTheChoicesPrintsEmpty)
{
    // Shuffling has to be on here, because the next line writes through the optional choice order
    // of version B.
    Exam exam = examWith(shortQuestions(2), 2, true);
    (*exam.versions[1].choiceOrder)[0] = {3, 9, 0, 1};
    const auto pages = QuestionSheet::lines(exam, 1, false);
    ASSERT_TRUE(pages.has_value());
    // The choice order is looked up by printed position, just as the question order is. Row 0 thus
    // belongs to the first printed question, whose choices are those of master question q.
    const int q = exam.versions[1].order[0];
    const auto printed = blocks(*pages);
    ASSERT_EQ(printed.size(), 2u);
    const auto& master = (*exam.questions)[static_cast<std::size_t>(q)].choices;
    // Row {3, 9, 0, 1}: label A shows choice 3, label B has no choice 9 to show and stands alone,
    // and label C shows choice 0. The bad entry does not shift the labels after it.
    EXPECT_EQ(printed[0].lines[2].text, QStringLiteral("A.  ") + master[3]);
    EXPECT_EQ(printed[0].lines[3].text, QStringLiteral("B.  "));
    EXPECT_EQ(printed[0].lines[4].text, QStringLiteral("C.  ") + master[0]);
}

// --- blocks taller than a page ------------------------------------------------------------------

// Every line of every page stays within the page: baselines between the top margin and the
// bottom limit B = H − 48, and no line wider than the content width (single words aside).
// B rather than H − 36: the footer's baseline is H − 28 and its capitals rise 5.7 points
// (Helvetica's cap height at 8 points) to H − 33.7, while 11-point descenders reach 2.3
// points below their baseline, so a line at H − 36 would touch the footer; at B, 12 points
// of paper stay between them.
void expectWithinPages(const Pages& pages, Paper paper, const std::string& what, bool measure = true)
{
    // Limits follow the paper, so the same check serves Letter and A4. On Letter the bottom is 792
    // − 48 = 744 and the right edge 612 − 54 = 558.
    const QSizeF size = pageSize(paper);
    const double bottom = size.height() - 48;
    const double right = size.width() - 54;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A page break taken with nothing left to print would leave a blank page, which the checks
        // on single lines could not notice.
        EXPECT_FALSE(pages[i].empty()) << what << ": page " << i + 1 << " is empty";
        for (const Line& l : pages[i]) {
            EXPECT_GE(l.y, 54) << what << ": page " << i + 1 << " \"" << l.text.toStdString() << "\"";
            EXPECT_LE(l.y, bottom) << what << ": page " << i + 1 << " \"" << l.text.toStdString() << "\"";
            // Callers switch the measuring off for pages whose lines are measured in another call;
            // the vertical limits are still checked.
            if (measure) {
                // The tiny allowance absorbs floating-point rounding for a line that fills the
                // width exactly.
                EXPECT_LE(l.x + textWidth(l.text, l.size, l.bold), right + 1e-9)
                    << what << ": page " << i + 1 << " \"" << l.text.toStdString() << "\"";
            }
        }
    }
}

// The texts of all lines from all pages, in order.
std::vector<QString> allTexts(const Pages& pages)
{
    std::vector<QString> texts;
    for (const auto& page : pages)
        for (const Line& l : page)
            texts.push_back(l.text);
    return texts;
}

TEST(QuestionSheetOversize, BlockTallerThanAPageIsBrokenAcrossPages)
{
    // About 95 lines of question text: no page can hold the block.
    QStringList sentences;
    for (int i = 0; i < 160; ++i)
        sentences << QStringLiteral("Sentence %1 of a very long reading passage about plants.").arg(i + 1);
    const QString passage = sentences.join(QLatin1Char(' '));
    const std::vector<QString> passageLines = QuestionSheet::wrap(passage, false, Q, 11);
    // A fresh page offers 744 − 60 = 684 points, or 47 text lines of 14.5. The passage alone has
    // to exceed that, or the layout could simply move the block to a new page without breaking it.
    ASSERT_GT(passageLines.size() * 14.5, B - 60);

    // The short first question takes up part of page one, so the long block has to decide whether
    // to start there or on a new page.
    const Exam exam = examWith({question(QStringLiteral("Short first question?"), shortChoices),
                                question(passage, shortChoices),
                                question(QStringLiteral("Short last question?"), shortChoices)});
    const auto pages = QuestionSheet::lines(exam, 0, false);
    ASSERT_TRUE(pages.has_value());
    expectWithinPages(*pages, exam.paper, "oversize question");

    // Nothing lost and nothing out of order: the block's lines, then the last question.
    std::vector<QString> expected{QStringLiteral("2.")};
    expected.insert(expected.end(), passageLines.begin(), passageLines.end());
    for (int j = 0; j < 4; ++j)
        expected.push_back(Choices::letter(j) + QStringLiteral(".  ") + shortChoices[static_cast<std::size_t>(j)]);
    // The next number closes the expected list, which shows that nothing stands between the last
    // choice and the following question.
    expected.push_back(QStringLiteral("3."));
    std::vector<QString> texts = allTexts(*pages);
    const auto from = std::find(texts.begin(), texts.end(), QStringLiteral("2."));
    ASSERT_NE(from, texts.end());
    EXPECT_EQ(std::vector<QString>(from, from + static_cast<long>(expected.size())), expected) << dump(*pages);

    // Like any block that doesn't fit, it starts a new page; it breaks between text lines,
    // continuing at the next page's cursor 60 with a line where a first block's first line
    // goes; the four choices stay on one row.
    const auto printed = blocks(*pages);
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0].page, 0);
    EXPECT_EQ(printed[1].page, 1);
    EXPECT_EQ(printed[1].lines.front().y, 71);
    ASSERT_GE(pages->size(), 3u);
    // The continuation starts at 60 + 11 = 71. Its x of 80 shows that it is question text and that
    // the number is not printed again.
    EXPECT_EQ((*pages)[2].front().y, 71);
    EXPECT_EQ((*pages)[2].front().x, 80);
    // Within a page the broken block keeps its own spacing.
    for (std::size_t i = 1; i < pages->size(); ++i)
        for (std::size_t k = 1; k < (*pages)[i].size(); ++k) {
            // Allowed steps: 0 for lines on the same row, 14.5 between text lines, 18.5 from the
            // text to the choices, and 27 from the choices to the next number. The loop starts at
            // the second page because the header has other spacing.
            const double step = (*pages)[i][k].y - (*pages)[i][k - 1].y;
            EXPECT_TRUE(step == 0 || step == 14.5 || step == 18.5 || step == 16 + 11) << dump(*pages);
        }
}

TEST(QuestionSheetOversize, LongChoicesLongExplanationAndLongTitleBreakToo)
{
    // The numbered words are all different, so a lost or misplaced end of the text can be told
    // apart from the rest.
    QStringList words;
    for (int i = 0; i < 1500; ++i)
        words << QStringLiteral("leaf%1").arg(i);
    const QString huge = words.join(QLatin1Char(' '));

    std::vector<ExamQuestion> questions = shortQuestions(3);
    questions[1].choices[2] = huge;       // a stacked choice of a hundred lines
    questions[2].explanation = huge;      // and an explanation of as many
    QStringList titleWords;
    for (int i = 0; i < 600; ++i)
        titleWords << QStringLiteral("Title");
    for (const Paper paper : {Paper::letter, Paper::a4}) {
        for (const QString& title : {QStringLiteral("Plants"), titleWords.join(QLatin1Char(' '))}) {
            // Two shuffled versions, so the huge choice can land in different places among the
            // four and still has to be broken correctly.
            const Exam exam = examWith(questions, 2, true, title, paper);
            for (int v = 0; v < 2; ++v) {
                const auto pages = QuestionSheet::lines(exam, v, true);
                ASSERT_TRUE(pages.has_value());
                const std::string what = "paper " + rawValue(paper).toStdString() + " title of "
                    + std::to_string(title.size()) + " version " + std::to_string(v);
                expectWithinPages(*pages, paper, what);
                // Every word of the huge texts is printed, in order, exactly once per use.
                QString all;
                // A space after each line keeps words apart across line breaks and lets a search
                // for "leaf0 " match the whole word even at the end of a line.
                for (const QString& text : allTexts(*pages))
                    all += text + QLatin1Char(' ');
                // One use is the choice in the booklet, the other the explanation in the key; the
                // key shows just the letter of a choice, not its text. As the last word, leaf1499
                // would be the first to go if a text were cut short.
                EXPECT_EQ(all.count(QStringLiteral("leaf1499 ")), 2) << what;
                EXPECT_LT(all.indexOf(QStringLiteral("leaf0 ")), all.indexOf(QStringLiteral("leaf1499 "))) << what;
            }
        }
    }
}

// --- the shipped quizzes ------------------------------------------------------------------------

StarterLibrary shippedLibrary()
{
    const QByteArray bytes =
        TestSupport::readFile(std::filesystem::path(OVELLE_SOURCE_DIR) / "resources" / "starter-quizzes.json");
    const auto library = StarterLibrary::load(bytes);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(library.ok());
    // On failure the caller gets an empty library, and its check on the number of quizzes then
    // stops the test.
    return library.ok() ? *library : StarterLibrary();
}

TEST(QuestionSheetShipped, EveryQuizFitsItsPages)
{
    const StarterLibrary library = shippedLibrary();
    ASSERT_GE(library.quizzes().size(), 36u);
    for (const StarterQuiz& quiz : library.quizzes()) {
        for (const Paper paper : {Paper::letter, Paper::a4}) {
            auto exam = makeExamFromQuiz(quiz, 6, paper);
            ASSERT_TRUE(exam.has_value()) << quiz.id.toStdString();
            exam->setShuffleChoices(true);
            // Four shuffled versions on two paper sizes give eight layouts for each quiz, since a
            // new order of questions moves the page breaks.
            exam->setVersionCount(4);
            for (int v = 0; v < 4; ++v) {
                const std::string what = quiz.id.toStdString() + " " + rawValue(paper).toStdString() + " version "
                    + Choices::letter(v).toStdString();
                const auto booklet = QuestionSheet::lines(*exam, v, false);
                const auto withKey = QuestionSheet::lines(*exam, v, true);
                ASSERT_TRUE(booklet && withKey) << what;
                expectWithinPages(*booklet, paper, what, false);
                // The booklet's pages begin the teacher copy: measured once, there.
                expectWithinPages(*withKey, paper, what + " with key");
                // Adding the key must leave the booklet pages unchanged, so pupils and teacher see
                // the same page numbers and positions.
                EXPECT_TRUE(std::equal(booklet->begin(), booklet->end(), withKey->begin())) << what;
                EXPECT_EQ(blocks(*booklet).size(), 10u) << what;
                // Each of the ten questions has one number line in the booklet and one in the key.
                // An extra or missing one here means that an entry was lost, or that some other
                // line passed for a number.
                EXPECT_EQ(blocks(*withKey).size(), 20u) << what;
            }
        }
    }
}

// --- PDF --------------------------------------------------------------------------------------

class PDFFile : public TestSupport::PdfFile {
public:
    explicit PDFFile(const QByteArray& bytes) : PdfFile(bytes, QStringLiteral("questions.pdf")) {}
};

TEST(QuestionSheetPDF, TitleCreatorQuestionsAndFooter)
{
    // Thirty questions are enough for at least three pages including the key, so the first and
    // last page differ and the page total in the footer means something.
    std::vector<ExamQuestion> questions = shortQuestions(30);
    questions[0].text = QStringLiteral("Which part of a bean plant grows first?");
    questions[0].explanation = QStringLiteral("The root comes out of the seed first.");
    for (const int versions : {1, 2}) {
        const Exam exam = examWith(questions, versions, false, QStringLiteral("Grade 3 Science: Plants"));
        // Prints the last version each time: version A of an exam with one version, then version B
        // of an exam with two.
        const int version = versions - 1;
        const auto pdf = QuestionSheet::pdf(exam, version, true);
        ASSERT_TRUE(pdf.has_value());
        // This count is compared with the page count stored in the PDF and with the total in the
        // footer, so layout and file cannot drift apart.
        const int pages = QuestionSheet::pageCount(exam, version, true);
        ASSERT_GE(pages, 3);
        const PDFFile file(*pdf);
        const auto info = file.info();
        // A missing entry becomes an empty string, so the comparison fails with a clear message
        // and at() is not called for a key that isn't there.
        EXPECT_EQ(info.count(QStringLiteral("Title")) ? info.at(QStringLiteral("Title")) : QString(),
                  QStringLiteral("Grade 3 Science: Plants Questions"));
        EXPECT_EQ(info.count(QStringLiteral("Creator")) ? info.at(QStringLiteral("Creator")) : QString(),
                  QStringLiteral("Ovelle"));
        EXPECT_EQ(info.count(QStringLiteral("Pages")) ? info.at(QStringLiteral("Pages")) : QString(),
                  QString::number(pages));
        EXPECT_EQ(info.count(QStringLiteral("Page size")) ? info.at(QStringLiteral("Page size")) : QString(),
                  QStringLiteral("612 x 792 pts (letter)"));

        const QString letter = Choices::letter(version);
        // 6B29FC40 is the first group of the fixed id set in examWith(). Unlike the booklet's
        // header, the footer names the version even when there is just one.
        const QString footer = QStringLiteral("Ovelle \u00B7 Test 6B29FC40 \u00B7 Version %1 \u00B7 Page %2 of %3");
        const QString first = file.text(1);
        EXPECT_TRUE(first.contains(QStringLiteral("Grade 3 Science: Plants"))) << first.toStdString();
        EXPECT_TRUE(first.contains(QStringLiteral("Which part of a bean plant grows first?"))) << first.toStdString();
        // Text extraction may turn the two spaces after the label into one, so either form is
        // accepted.
        EXPECT_TRUE(first.contains(QStringLiteral("A. seed")) || first.contains(QStringLiteral("A.  seed")))
            << first.toStdString();
        EXPECT_TRUE(first.contains(footer.arg(letter).arg(1).arg(pages))) << first.toStdString();
        // The key comes after the booklet, so its heading is looked for on the last page, where
        // the page number and the total in the footer are equal.
        const QString last = file.text(pages);
        EXPECT_TRUE(last.contains(QStringLiteral("answer key"))) << last.toStdString();
        EXPECT_TRUE(last.contains(footer.arg(letter).arg(pages).arg(pages))) << last.toStdString();
    }
}

} // namespace
