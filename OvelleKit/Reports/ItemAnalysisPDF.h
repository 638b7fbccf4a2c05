#pragma once

#include "Exam/Exam.h"
#include "Reports/ItemAnalysis.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

class QPainter;

// The item-analysis report: a first page with the title, facts, summary cards, the
// score histogram, version means and a note, then one table row per master question,
// running on over further pages. US Letter pages in points, origin top left.
namespace Reports {

// Table rows below the summary on page 1, and on every further page.
constexpr int firstPageItemRows = 22;
constexpr int laterPageItemRows = 38;

// 1 up to 22 items, then one more page per 38 items or part of them.
int itemAnalysisPageCount(int itemCount);

// The report's PDF bytes, titled "<test title> Item Analysis". `dateText` is the date
// as the reader's locale writes it (long style, no time): the engine formats no dates.
// None when the PDF writer fails.
std::optional<QByteArray> itemAnalysisPDF(const Exam& exam, const ItemAnalysis& analysis, const QString& dateText);

// Draws page 1's summary (title, facts line, cards, histogram, version line, note) and
// returns the y at which the item table starts: 276, or 292 with a version line.
double drawAnalysisSummary(const Exam& exam, const ItemAnalysis& analysis, const QString& dateText,
                           QPainter& painter);

// Draws the table header band at `top` and one 17-point row per item below it.
void drawItemTable(std::span<const ItemStats> items, int choiceCount, QPainter& painter, double top);

} // namespace Reports
