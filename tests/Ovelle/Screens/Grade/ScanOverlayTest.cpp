#include "Screens/Grade/ScanOverlay.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Kind = OverlayShape::Kind;

const char* name(Kind kind)
{
    switch (kind) {
    case Kind::reviewFrame:
        return "reviewFrame";
    case Kind::right:
        return "right";
    case Kind::wrong:
        return "wrong";
    case Kind::keyAnswer:
        return "keyAnswer";
    }
    return "?";
}

std::string dump(const std::vector<OverlayShape>& shapes)
{
    std::ostringstream out;
    for (const OverlayShape& s : shapes)
        out << "\n  " << name(s.kind) << " (" << s.rect.x() << ", " << s.rect.y() << ", " << s.rect.width() << ", "
            << s.rect.height() << ")";
    return out.str();
}

void expectShapes(const std::vector<OverlayShape>& actual, const std::vector<OverlayShape>& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << "got:" << dump(actual) << "\nexpected:" << dump(expected);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << "shape " << i << dump(actual);
        EXPECT_NEAR(actual[i].rect.x(), expected[i].rect.x(), 1e-9) << "shape " << i << dump(actual);
        EXPECT_NEAR(actual[i].rect.y(), expected[i].rect.y(), 1e-9) << "shape " << i << dump(actual);
        EXPECT_NEAR(actual[i].rect.width(), expected[i].rect.width(), 1e-9) << "shape " << i << dump(actual);
        EXPECT_NEAR(actual[i].rect.height(), expected[i].rect.height(), 1e-9) << "shape " << i << dump(actual);
    }
}

MarkRead answered(int choice)
{
    return Fixtures::cleanRow(choice);
}

MarkRead blank()
{
    return MarkRead::empty(4);
}

// A 6-question Letter test keyed A, B, C, A/C, (nothing), D.
Exam letterTest()
{
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date{}, 6, 4, 0, Paper::letter, 5);
    exam.setKey(0, {0}, 1, false);
    exam.setKey(1, {1}, 1, false);
    exam.setKey(2, {2}, 1, false);
    exam.setKey(3, {0, 2}, 1, false);
    exam.setKey(4, {}, 1, false);
    exam.setKey(5, {3}, 1, false);
    return exam;
}

// Right, wrong, blank, a second accepted letter, a wrong answer to an unkeyed question,
// and an open double-mark flag on a question with a choice.
ScannedSheet letterSheet()
{
    ScannedSheet sheet = Fixtures::sheet(1, QString());
    sheet.marks = {answered(0), answered(3), blank(), answered(2), answered(1), answered(0)};
    sheet.flags = {Fixtures::flag(FlagKind::double_, 5)};
    return sheet;
}

// On Letter with 4 choices and up to 25 questions, one column starts at x 261: a row's
// top is 252 + 19i, a bubble's centre (261 + 22 + 17(c + 0.5), 261.5 + 19i). A canvas
// 270 wide shows the 540-point frame at s = 0.5: (x, y) → ((x − 36)/2, (y − 36)/2).
TEST(ScanOverlayShapes, LetterPageAgainstHandComputedPlaces)
{
    const auto circle = [](int question, int choice) {
        const double cx = (291.5 + 17 * choice - 36) / 2;
        const double cy = (261.5 + 19 * question - 36) / 2;
        return QRectF(cx - 4, cy - 4, 8, 8);
    };
    expectShapes(overlayShapes(letterTest(), letterSheet(), 1, 270),
                 {
                     {Kind::right, circle(0, 0)},
                     {Kind::wrong, circle(1, 3)},
                     {Kind::keyAnswer, circle(1, 1)},
                     // question 3 is blank: nothing
                     {Kind::right, circle(3, 2)},
                     {Kind::wrong, circle(4, 1)},  // no key letters: no dashed circle
                     // the row (258, 347, 96, 19) halved, then a point wider each side
                     {Kind::reviewFrame, QRectF(110, 155.5, 50, 9.5)},
                 });
    EXPECT_EQ(circle(0, 0), QRectF(123.75, 108.75, 8, 8));
}

TEST(ScanOverlayShapes, LineWidthsStayWhileCirclesScale)
{
    // Twice the canvas: circles twice as large at twice the place; the frame's extra
    // point per side does not grow.
    const std::vector<OverlayShape> shapes = overlayShapes(letterTest(), letterSheet(), 1, 540);
    ASSERT_EQ(shapes.size(), 6u);
    EXPECT_EQ(shapes[0].rect, QRectF(247.5, 217.5, 16, 16));
    EXPECT_EQ(shapes[5].rect, QRectF(221, 311, 98, 19));
}

// A4, 150 questions, page 2: positions 100–149 in two columns of 25. Row width 90, the
// usable width 487.28 gives a pitch of 134 and a first column at 185.64. At s = 1 the
// canvas is the frame itself: (x, y) → (x − 36, y − 36).
TEST(ScanOverlayShapes, SecondPageOfAnA4Test)
{
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Long"), Date{}, 150, 4, 6, Paper::a4, 5);
    for (int q = 0; q < 150; ++q)
        exam.setKey(q, {1}, 1, false);
    ScannedSheet sheet = Fixtures::sheet(1, QString());
    sheet.marks.assign(150, blank());
    sheet.marks[5] = answered(0);    // page 1: never drawn on page 2
    sheet.marks[100] = answered(1);  // column 0, row 0: right
    sheet.marks[130] = answered(2);  // column 1, row 5: wrong, key B
    sheet.flags = {Fixtures::flag(FlagKind::blank, 149)};  // column 1, row 24

    expectShapes(overlayShapes(exam, sheet, 2, 595.28 - 72),
                 {
                     {Kind::right, QRectF(185.64 + 22 + 25.5 - 36 - 8, 261.5 - 36 - 8, 16, 16)},
                     {Kind::wrong, QRectF(319.64 + 22 + 42.5 - 36 - 8, 356.5 - 36 - 8, 16, 16)},
                     {Kind::keyAnswer, QRectF(319.64 + 22 + 25.5 - 36 - 8, 356.5 - 36 - 8, 16, 16)},
                     {Kind::reviewFrame, QRectF(316.64 - 36 - 1, 708 - 36, 96 + 2, 19)},
                 });
    // Page 1 shows the wrong answer at position 5 and nothing of page 2.
    const std::vector<OverlayShape> first = overlayShapes(exam, sheet, 1, 523.28);
    ASSERT_EQ(first.size(), 2u) << dump(first);
    EXPECT_EQ(first[0].kind, Kind::wrong);
}

TEST(ScanOverlayShapes, SettledFlagsAndLeftOutSheetsDrawTheAnswerThatCounts)
{
    ScannedSheet sheet = letterSheet();
    // Settled as D: drawn as the right answer at D, the frame gone.
    sheet.flags[0].resolution = Resolution::makeChoice(3);
    std::vector<OverlayShape> shapes = overlayShapes(letterTest(), sheet, 1, 270);
    ASSERT_EQ(shapes.size(), 6u) << dump(shapes);
    EXPECT_EQ(shapes.back().kind, Kind::right);

    // Settled as blank: nothing at all for that question.
    sheet.flags[0].resolution = Resolution::makeBlank();
    EXPECT_EQ(overlayShapes(letterTest(), sheet, 1, 270).size(), 5u);

    // A left-out sheet has no open flags: its circles stay, no frames.
    sheet = letterSheet();
    sheet.excluded = true;
    shapes = overlayShapes(letterTest(), sheet, 1, 270);
    for (const OverlayShape& shape : shapes)
        EXPECT_NE(shape.kind, Kind::reviewFrame) << dump(shapes);
}

TEST(ScanOverlayShapes, DamagedSheetsDrawOnlyWhatCanBePlaced)
{
    const Exam exam = letterTest();
    ScannedSheet shortMarks = letterSheet();
    shortMarks.marks.resize(2);                                  // fewer marks than questions
    shortMarks.flags = {Fixtures::flag(FlagKind::blank, 50),     // beyond the test
                        Fixtures::flag(FlagKind::blank, -1)};
    shortMarks.marks.push_back(answered(0));
    shortMarks.marks[2].choice = 9;                              // past the last bubble
    std::vector<OverlayShape> shapes = overlayShapes(exam, shortMarks, 1, 270);
    ASSERT_EQ(shapes.size(), 3u) << dump(shapes);  // right, wrong, key circle
    EXPECT_EQ(overlayAccessibleLabel(exam, shortMarks, 1), QStringLiteral("Scanned sheet, page 1. Wrong or blank: questions 2, 3."));

    // A version the test doesn't have: no key, so no circles; the frame stays.
    ScannedSheet otherVersion = letterSheet();
    otherVersion.version = 3;
    shapes = overlayShapes(exam, otherVersion, 1, 270);
    ASSERT_EQ(shapes.size(), 1u) << dump(shapes);
    EXPECT_EQ(shapes[0].kind, Kind::reviewFrame);
    // Answers without a key are not called wrong; the blank one is listed.
    EXPECT_EQ(overlayAccessibleLabel(exam, otherVersion, 1),
              QStringLiteral("Scanned sheet, page 1. Wrong or blank: questions 3. 1 to review."));

    // Pages that don't exist, and a canvas of no size.
    EXPECT_TRUE(overlayShapes(exam, letterSheet(), 0, 270).empty());
    EXPECT_TRUE(overlayShapes(exam, letterSheet(), 2, 270).empty());
    EXPECT_TRUE(overlayShapes(exam, letterSheet(), 1, 0).empty());
}

TEST(ScanOverlayLabel, NamesWrongAndBlankQuestionsAndCountsOpenFlags)
{
    struct Case {
        const char* what;
        ScannedSheet sheet;
        int page;
        QString expected;
    };
    ScannedSheet allRight = Fixtures::sheet(1, QString());
    allRight.marks = {answered(0), answered(1), answered(2), answered(0), answered(1), answered(3)};
    allRight.marks[4].choice.reset();  // question 5, unkeyed: blank still counts as blank
    const std::vector<Case> cases{
        {"wrong, blank and wrong-without-key; the open question not named", letterSheet(), 1,
         QStringLiteral("Scanned sheet, page 1. Wrong or blank: questions 2, 3, 5. 1 to review.")},
        {"blank unkeyed question", allRight, 1, QStringLiteral("Scanned sheet, page 1. Wrong or blank: questions 5.")},
        {"a page past the test", letterSheet(), 2, QStringLiteral("Scanned sheet, page 2. Every answer is right. 1 to review.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlayAccessibleLabel(letterTest(), c.sheet, c.page), c.expected) << c.what;

    ScannedSheet everyRight = allRight;
    everyRight.marks[4] = answered(1);
    Exam keyed = letterTest();
    keyed.setKey(4, {1}, 1, false);
    EXPECT_EQ(overlayAccessibleLabel(keyed, everyRight, 1), QStringLiteral("Scanned sheet, page 1. Every answer is right."));
}

TEST(ScanOverlayLabel, NamesTheFirstTwentyOfTwentyFive)
{
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Thirty"), Date{}, 30, 4, 0, Paper::letter, 5);
    for (int q = 0; q < 30; ++q)
        exam.setKey(q, {0}, 1, false);
    ScannedSheet sheet = Fixtures::sheet(1, QString());
    sheet.marks.assign(30, answered(0));
    for (int q = 0; q < 25; ++q)
        sheet.marks[static_cast<std::size_t>(q)] = q % 2 ? blank() : answered(2);
    // Open flags elsewhere on the sheet count once each; a flag on a named question
    // takes it out of the list.
    sheet.flags = {Fixtures::flag(FlagKind::faint, 27), Fixtures::flag(FlagKind::blank, 0),
                   Fixtures::flag(FlagKind::studentID)};
    QStringList named;
    for (int q = 2; q <= 21; ++q)
        named.append(QString::number(q));
    EXPECT_EQ(overlayAccessibleLabel(exam, sheet, 1),
              QStringLiteral("Scanned sheet, page 1. Wrong or blank: questions ") + named.join(QStringLiteral(", "))
                  + QStringLiteral(". 2 to review."));
}

TEST(ScanOverlayCanvas, KeepsTheFrameAspectCentred)
{
    const Exam letter = letterTest();
    // 540 × 720 is 3:4.
    EXPECT_EQ(overlayCanvasRect(QSizeF(600, 600), letter), QRectF(75, 0, 450, 600));
    EXPECT_EQ(overlayCanvasRect(QSizeF(300, 1000), letter), QRectF(0, 300, 300, 400));
    EXPECT_TRUE(overlayCanvasRect(QSizeF(0, 100), letter).isEmpty());
}

} // namespace
