/*
 * Checks how pages of a filled-in answer key become a ScannedKey, and how that key is then
 * compared with an exam or written into it. The pages are built in memory, with no image involved:
 * makeExam supplies the test, clean supplies a mark reading, and keyPage joins them into the
 * PageOutcome that a scanned page would give. KeyScan::read turns these outcomes into answers
 * indexed by master question, whatever the printed order, or into an error. The last test works on
 * one exam throughout, so its steps depend on their order.
 */
#include "Scan/KeyScan.h"

#include <gtest/gtest.h>

namespace {

// Shared by all exams built here, so a page made for one exam also carries the identifier of
// another.
const QUuid examID = QUuid::fromString(QStringLiteral("1A2B3C4D-0000-4000-8000-000000000001"));

Exam makeExam(int questions, int choices = 4)
{
    return Exam::make(examID, QStringLiteral("Key"), Date{0}, questions, choices, 0, Paper::letter, 1);
}

// The fills go through MarkReading::read, so choice and flag are decided by the real thresholds.
// The choice must lie in 0 to choices - 1, since it indexes the vector unchecked.
MarkRead clean(int choice, int choices = 4)
{
    std::vector<double> fills(static_cast<std::size_t>(choices), 0.0);
    fills[static_cast<std::size_t>(choice)] = 1.0;
    return MarkReading::read(fills);
}

// A key page of a version: every printed position on the page marked as `marked` says.
PageOutcome keyPage(const Exam& exam, int version, int page, const std::function<MarkRead(int)>& marked,
                    int sourcePage, bool isKey = true)
{
    PageOutcome outcome;
    outcome.source = QStringLiteral("key%1.pdf").arg(sourcePage);
    // The number is repeated in the source name and the preview, so a test can tell from the
    // result which page it was taken from.
    outcome.sourcePage = sourcePage;
    outcome.identity = SheetIdentity::of(exam, version, page, isKey);
    outcome.preview = QByteArray("preview") + QByteArray::number(sourcePage);
    // Pages count from 1 and positions from 0, with 100 positions to a page: with 150 questions,
    // page 2 holds positions 100 to 149.
    for (int p = (page - 1) * 100; p < std::min(page * 100, exam.questionCount); ++p) {
        const MarkRead mark = marked(p);
        outcome.questions.push_back({p, mark});
        // Only flagged rows get a crop, so a page of clean marks carries none.
        if (mark.flag)
            outcome.crops[p] = QByteArray("crop") + QByteArray::number(p);
    }
    return outcome;
}

TEST(KeyScan, AKeyMadeFromItsFieldsHasAFreshIdentifier)
{
    // The id is left out on purpose: it must come from the member's default, evaluated anew for
    // each object, even when the other fields are equal.
    const ScannedKey first{.source = QStringLiteral("key.pdf"), .sourcePages = {1}, .version = 1};
    const ScannedKey second{.source = QStringLiteral("key.pdf"), .sourcePages = {1}, .version = 1};
    EXPECT_FALSE(first.id.isNull());
    EXPECT_FALSE(second.id.isNull());
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(ScannedKey{}.id, ScannedKey{}.id);
}

TEST(KeyScan, SplitsKeyPagesFromTheRest)
{
    const Exam exam = makeExam(10);
    PageOutcome key = keyPage(exam, 0, 1, [](int) { return clean(0); }, 1);
    PageOutcome student = keyPage(exam, 0, 1, [](int) { return clean(0); }, 2, false);
    // Still has the key's identity, so only its problem can put it among the others.
    PageOutcome broken = key;
    broken.problem = PageProblem::noMarks();
    PageOutcome noCode;
    noCode.problem = PageProblem::noCode();
    const auto [keys, others] = KeyScan::splitKeyPages({student, key, broken, noCode});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].sourcePage, 1);
    ASSERT_EQ(others.size(), 3u);
    EXPECT_EQ(others[0].sourcePage, 2);
}

TEST(KeyScan, PagesScannedOutOfOrder)
{
    const Exam exam = makeExam(150);
    const auto marks = [](int p) { return clean(p % 4); };
    const auto key = KeyScan::read({keyPage(exam, 0, 2, marks, 1), keyPage(exam, 0, 1, marks, 2)}, exam);
    ASSERT_TRUE(key.ok());
    // Source pages are listed in scan order, although the sheet's page 2 was scanned first; source
    // and preview come from the first scanned page too.
    EXPECT_EQ(key->sourcePages, (std::vector<int>{1, 2}));
    EXPECT_EQ(key->source, QStringLiteral("key1.pdf"));
    EXPECT_EQ(key->preview, QByteArray("preview1"));
    EXPECT_TRUE(key->missingPages.empty());
    ASSERT_EQ(key->answers.size(), 150u);
    for (int q = 0; q < 150; ++q)
        EXPECT_EQ(key->answers[static_cast<std::size_t>(q)].choice, q % 4);
    EXPECT_TRUE(key->needingReview().empty());
}

TEST(KeyScan, StopsAtAnotherVersionOrARepeatedPage)
{
    Exam exam = makeExam(10);
    exam.setVersionCount(2);
    const auto marks = [](int) { return clean(1); };
    const auto twoVersions = KeyScan::read({keyPage(exam, 0, 1, marks, 1), keyPage(exam, 1, 1, marks, 2)}, exam);
    ASSERT_TRUE(twoVersions.ok());
    EXPECT_EQ(twoVersions->version, 0);
    EXPECT_EQ(twoVersions->sourcePages, std::vector<int>{1});
    EXPECT_EQ(twoVersions->extraSheets, 1);
    // A second page 1 of the same version can't belong to the same key, so it ends the key and is
    // counted as an extra sheet.
    const auto twice = KeyScan::read({keyPage(exam, 0, 1, marks, 1), keyPage(exam, 0, 1, marks, 2)}, exam);
    EXPECT_EQ(twice->sourcePages, std::vector<int>{1});
    EXPECT_EQ(twice->extraSheets, 1);
}

TEST(KeyScan, MissingSecondPage)
{
    const Exam exam = makeExam(150);
    const auto key = KeyScan::read({keyPage(exam, 0, 1, [](int) { return clean(2); }, 1)}, exam);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->missingPages, std::vector<int>{2});
    for (int q = 100; q < 150; ++q) {
        const KeyRead& a = key->answers[static_cast<std::size_t>(q)];
        EXPECT_TRUE(a.missing);
        // An answer whose page is missing reads as a blank row, which puts it up for review; its
        // note gives the missing page as the cause instead of an unfilled bubble.
        EXPECT_EQ(a.flag(), MarkFlag::blank);
        EXPECT_EQ(a.mark, MarkRead::empty(4));
        EXPECT_EQ(a.note(), QStringLiteral("Its page of the key sheet wasn\u2019t in the scan."));
    }
    EXPECT_EQ(key->needingReview().size(), 50u);
}

TEST(KeyScan, VersionOrderAndShuffledChoicesMapToMaster)
{
    Exam exam = makeExam(3, 4);
    // The first list gives the master question printed at each position: position 0 prints
    // question 2, position 1 question 0, position 2 question 1. The choice orders go by position,
    // so {3, 1, 0, 2} belongs to master question 0.
    exam.versions.push_back(ExamVersion{1, {2, 0, 1}, std::vector<std::vector<int>>{{0, 1, 2, 3}, {3, 1, 0, 2}, {0, 1, 2, 3}}});
    // Printed place 0 marked at every position.
    const auto key = KeyScan::read({keyPage(exam, 1, 1, [](int) { return clean(0); }, 1)}, exam);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->answers[0].position, 1);  // master 0 is printed at position 1
    EXPECT_EQ(key->answers[1].position, 2);
    EXPECT_EQ(key->answers[2].position, 0);
    EXPECT_EQ(key->answers[0].choice, 3);    // place 0 of position 1 prints master choice 3
    EXPECT_EQ(key->answers[0].suggestion, 3);
    EXPECT_EQ(key->answers[1].choice, 0);
}

TEST(KeyScan, NotesNamePrintedLetters)
{
    const Exam exam = makeExam(5);
    std::vector<MarkRead> rows = {
        MarkReading::read({0.6, 0.0, 0.9, 0.0}),  // double: C darker than A
        MarkReading::read({0.0, 0.3, 0.0, 0.0}),  // faint on B
        MarkReading::read({0.0, 0.0, 0.0, 0.0}),  // blank
        MarkRead{{0.1, 0.1, 0.1, 0.1}, std::nullopt, MarkFlag::faint, 0},  // faint, nothing reaches 0.2
        MarkReading::read({0.7, 0.0, 0.6, 0.9}),  // three marks: D, A, C
    };
    const auto key = KeyScan::read({keyPage(exam, 0, 1, [&](int p) { return rows[static_cast<std::size_t>(p)]; }, 1)}, exam);
    ASSERT_TRUE(key.ok());
    // Letters run from the darkest mark down, not alphabetically: C at 0.9 comes before A at 0.6.
    EXPECT_EQ(key->answers[0].note(), QStringLiteral("C and A are both marked."));
    EXPECT_EQ(key->answers[1].note(), QStringLiteral("Only a light mark on B."));
    EXPECT_EQ(key->answers[2].note(), QStringLiteral("No bubble is filled on the key."));
    EXPECT_EQ(key->answers[3].note(), QStringLiteral("Only a light mark."));
    EXPECT_EQ(key->answers[4].note(), QStringLiteral("D, A and C are all marked."));
    EXPECT_EQ(key->answers[0].crop, QByteArray("crop0"));
    EXPECT_EQ(KeyRead{}.note(), QString());
    KeyRead doubleNoLetters;
    // Flagged as double, yet both fills are too light to count as marks, so there are no letters
    // to name and the note uses its general wording.
    doubleNoLetters.mark = MarkRead{{0.1, 0.1}, std::nullopt, MarkFlag::double_, 0};
    EXPECT_EQ(doubleNoLetters.note(), QStringLiteral("More than one bubble is marked."));
}

TEST(KeyScan, Failures)
{
    const Exam exam = makeExam(5);
    const auto none = KeyScan::read({}, exam);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), QStringLiteral("The scan has no answer sheet for this test."));

    PageOutcome broken;
    broken.problem = PageProblem::noMarks();
    const auto unreadable = KeyScan::read({broken}, exam);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().text(),
              QStringLiteral("The answer key couldn\u2019t be read. Corner squares not found: Make sure all four corner "
                             "squares are on the page, then rescan it."));

    // Same identifier as exam but three versions, so the page's version 2 doesn't exist in exam.
    // The failure concerns the test, not the page's legibility, hence no page problem in the
    // error.
    Exam other = makeExam(5);
    other.setVersionCount(3);
    const auto gone = KeyScan::read({keyPage(other, 2, 1, [](int) { return clean(0); }, 1)}, exam);
    ASSERT_FALSE(gone.ok());
    EXPECT_FALSE(gone.error().problem.has_value());
}

TEST(KeyScan, ApplyAndDifferences)
{
    Exam exam = makeExam(3, 3);
    exam.setKey(0, {1, 2}, 1, false);
    // Returns how many questions changed. Here none do: 1 is already among the accepted {1, 2},
    // the empty entry is skipped, and 7 is beyond the three choices.
    EXPECT_EQ(KeyScan::apply({1, std::nullopt, 7}, exam), 0);
    EXPECT_EQ(exam.key[0].correct, (std::set<int>{1, 2}));
    EXPECT_TRUE(exam.key[2].correct.empty());
    // 0 isn't among the accepted answers, so it replaces the whole set instead of joining it.
    EXPECT_EQ(KeyScan::apply({0}, exam), 1);
    EXPECT_EQ(exam.key[0].correct, std::set<int>{0});
    EXPECT_EQ(KeyScan::apply({}, exam), 0);
    EXPECT_EQ(KeyScan::apply({std::nullopt, std::nullopt, 2, 1}, exam), 1) << "an index beyond the test is skipped";

    ScannedKey key;
    // Relies on the key left by the calls above: question 0 accepts {0} and question 2 accepts
    // {2}. Reading 1, 2, 2 therefore disagrees only at question 0.
    key.answers = {KeyRead{0, 0, {}, 1, 1, {}, false}, KeyRead{1, 1, {}, 2, 2, {}, false},
                   KeyRead{2, 2, {}, 2, 2, {}, false}};
    exam.key[1].correct.clear();
    EXPECT_EQ(key.differences(exam), std::vector<int>{0}) << "unkeyed question 1 and agreeing question 2 are no difference";
    EXPECT_EQ(key.choices(), (std::vector<std::optional<int>>{1, 2, 2}));
}

} // namespace
