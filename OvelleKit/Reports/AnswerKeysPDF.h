#pragma once

#include "Exam/Exam.h"

#include <QByteArray>

#include <optional>

class QPainter;

// The answer keys of every version of a test, in each version's printed order, for
// checking a sheet by hand: number as printed, accepted answer as lettered on that
// version and, on versions B to D, the master question it comes from. No date.
namespace Reports {

// Questions on one answer-key page: 4 columns of 25 lines.
constexpr int answerKeyQuestionsPerPage = 100;

// Pages per version: the question count ÷ 100, rounded up.
int answerKeyPagesPerVersion(const Exam& exam);

// The document's PDF bytes, titled "<test title> Answer Keys": all of version A's pages,
// then B's, and so on. None when the PDF writer fails.
std::optional<QByteArray> answerKeysPDF(const Exam& exam);

// Draws page `pageIndex` (from 0) of the document: the page of version
// pageIndex ÷ pagesPerVersion numbered pageIndex mod pagesPerVersion within it, with the
// footer "Ovelle · Test <code>". The painter's state is unchanged afterwards.
void drawAnswerKeyPage(int pageIndex, QPainter& painter, int pagesPerVersion, const Exam& exam,
                       int questionsPerPage = answerKeyQuestionsPerPage);

} // namespace Reports
