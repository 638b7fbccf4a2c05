#pragma once

#include "Exam/Exam.h"

#include <QByteArray>
#include <QString>

class QPainter;

#include <optional>
#include <vector>

// The question booklet of a test that carries its question texts: the questions in one
// version's printed order, each with its choices in that version's choice order, so the
// booklet matches that version's answer sheet; the teacher copy ends in an answer-key
// page with the printed letters and each question's explanation. Laid out as positioned
// text lines, one list per page, in page points (origin top left, y down), and drawn in
// the answer sheet's Helvetica faces through SheetRenderer, so what is measured here is
// what is printed.
namespace QuestionSheet {

// One laid-out text line: the left end of its baseline at (x, y) in page points.
struct Line {
    QString text;
    double x = 0;
    double y = 0;
    double size = 11;   // font size in points
    bool bold = false;  // Helvetica-Bold when true, Helvetica otherwise
    double gray = 0;    // 0 black … 1 white

    friend bool operator==(const Line&, const Line&) = default;
};

size_t qHash(const Line& line, size_t seed = 0);

// The pages of the booklet of version `version` (0 = A), each a list of lines in drawing
// order, with the answer-key page(s) after the question pages when `includeKey`. None when
// the test's question texts are missing or don't match its counts (`hasMatchingQuestions`),
// when the version is outside the test, or when the stored version's order doesn't name
// a question at every position.
//
// Every line's baseline stays above the bottom limit (page height − 48): a question or
// key block taller than a whole page is broken between its lines and continued at the
// top of the next page instead of running off the bottom.
std::optional<std::vector<std::vector<Line>>> lines(const Exam& exam, int version, bool includeKey);

// Draws page `index` (from 0) of a booklet that `lines` laid out for this test and
// version: its lines, then the footer "Ovelle · Test <code> · Version <letter> · Page i
// of N" (N = the number of pages), centred 28 points above the bottom edge of the test's
// paper. The painter's user space must be the page in points, origin top left, y down;
// its state is unchanged afterwards. Draws nothing for an index outside the pages. The
// saved PDF and the printed booklet both draw through it.
void drawPage(const Exam& exam, int version, const std::vector<std::vector<Line>>& pages, int index,
              QPainter& painter);

// The booklet as PDF bytes (title: the test's title + " Questions", creator "Ovelle"),
// each page with the footer "Ovelle · Test <code> · Version <letter> · Page i of N".
// None when `lines` gives none or the PDF can't be made.
std::optional<QByteArray> pdf(const Exam& exam, int version, bool includeKey);

// The number of pages `lines` gives; 0 when it gives none.
int pageCount(const Exam& exam, int version, bool includeKey);

// Greedy word wrap at `width` points in Helvetica (bold or not) at `size` points: words
// split at white space, each line as many words as fit; a word wider than the width is
// a line of its own, never broken. A text without words gives one empty line.
std::vector<QString> wrap(const QString& text, bool bold, double width, double size);

} // namespace QuestionSheet
