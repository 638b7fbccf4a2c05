/*
 * Draws a class's item analysis as a PDF: a summary on the first page, then a table of questions
 * that runs on over later pages. The page count is worked out before drawing starts, and the page
 * callback picks its slice of items with the same two row limits, so both must keep to one rule.
 * On the first page the summary returns the y at which the table begins, while later pages start
 * it at a fixed height. The columns are laid out once per table, and each row fills them in that
 * same order.
 */
#include "ItemAnalysisPDF.h"

#include "Reports/ReportKit.h"
#include "Support/NumberText.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace Reports {

namespace {

constexpr double left = 48;
constexpr double contentWidth = 516;  // 48 to 564
// Shared by the header band and the rows, and tied to the row limits per page. Page 1 starts its
// table at 292 at the latest, so a header and 22 rows end at 292 + 23 × 17 = 683; a later page
// ends at 72 + 39 × 17 = 735. Both stay above the footer's baseline at 764.
constexpr double rowHeight = 17;

QString percentText(double value)
{
    return NumberText::fixed(value, 1) + QLatin1Char('%');
}

struct Card {
    QString label;
    QString value;
};

// Must give six cards, the number for which drawAnalysisSummary works out its card width. A
// missing reliability shows as a dash, so it can't be mistaken for a computed 0.00.
std::vector<Card> summaryCards(const ExamSummary& summary)
{
    return {
        {QStringLiteral("Mean"), percentText(summary.mean)},
        {QStringLiteral("Median"), percentText(summary.median)},
        {QStringLiteral("High"), percentText(summary.high)},
        {QStringLiteral("Low"), percentText(summary.low)},
        {QStringLiteral("Std. dev."), NumberText::fixed(summary.standardDeviation, 1)},
        {QStringLiteral("Reliability"),
         summary.reliability ? NumberText::fixed(*summary.reliability, 2) : QStringLiteral("—")},
    };
}

QString factsLine(const Exam& exam, const ItemAnalysis& analysis, const QString& dateText)
{
    const int sheets = analysis.summary.count;
    QString line = QStringLiteral("Item analysis · ") + dateText + QStringLiteral(" · ") + QString::number(sheets)
        + (sheets == 1 ? QStringLiteral(" sheet") : QStringLiteral(" sheets")) + QStringLiteral(" · ")
        + QString::number(exam.questionCount) + QStringLiteral(" questions");
    // The last version's index is one less than the count: three versions give index 2 and
    // "Versions A–C".
    if (exam.versionCount() >= 2)
        line += QStringLiteral(" · Versions A–") + Choices::letter(exam.versionCount() - 1);
    return line;
}

QString versionLine(const ExamSummary& summary)
{
    QStringList parts;
    // The counts decide which versions are listed, in rising order because the map is sorted by
    // index. A version with a count but no mean shows 0.0% instead of reading past the end of the
    // other map.
    for (const auto& [version, count] : summary.versionCounts) {
        const auto mean = summary.versionMeans.find(version);
        parts << QStringLiteral("Version ") + Choices::letter(version) + QStringLiteral(": ")
                + percentText(mean != summary.versionMeans.end() ? mean->second : 0) + QStringLiteral(" mean (")
                + QString::number(count) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral("   ·   "));
}

void drawHistogram(const std::vector<int>& histogram, QPainter& painter)
{
    // The area (48, 164, 516, 84): ten bands, bars standing on its bottom − 14.
    constexpr double band = contentWidth / 10;
    constexpr double barBottom = 234;
    constexpr double barMaxHeight = 58;
    // The tallest bar gets the full 58 points and the others scale to it: counts of 2 and 8 give
    // heights of 14.5 and 58. The floor of 1 avoids a division by zero when no sheet was counted.
    const int scaleTop = std::max(1, histogram.empty() ? 0 : *std::max_element(histogram.begin(), histogram.end()));
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        const int count = histogram[i];
        // A band is 51.6 points wide and keeps 4 points free on either side, so a bar is 43.6 wide
        // and neighbouring bars stand 8 apart.
        const double x = left + band * static_cast<double>(i) + 4;
        const double width = band - 8;
        const double height = std::max(0, count) / static_cast<double>(scaleTop) * barMaxHeight;
        painter.fillRect(QRectF(x, barBottom - height, width, height), accentColor());
        if (count > 0)
            drawTextLine(painter, QString::number(count), {8, true, gray(0.25)}, x + width / 2,
                         barBottom - height - 3, Align::centre);
        // Index 7 reads 70–79. The last band also takes in 100, so its label is written out
        // instead of following the low + 9 rule.
        const int low = 10 * static_cast<int>(i);
        const QString label = i == 9 ? QStringLiteral("90–100")
                                     : QString::number(low) + QStringLiteral("–") + QString::number(low + 9);
        drawTextLine(painter, label, {7.5, false, gray(0.45)}, x + width / 2, 245, Align::centre);
    }
    painter.setPen(QPen(gray(0.75), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawLine(QPointF(left, 235), QPointF(left + contentWidth, 235));
}

struct Column {
    QString title;
    double x = 0;
    double width = 0;
};

std::vector<Column> tableColumns(int choiceCount)
{
    // The fixed columns take 26 + 34 + 50 + 50 + 34 = 194 points, which leaves 322 for the choices
    // and the notes. Five choices use 150 and leave 172 for notes; the floor of 0 keeps that width
    // from turning negative at eleven choices (330). A change to one fixed width must be carried
    // into the 322.
    std::vector<std::pair<QString, double>> specs = {
        {QStringLiteral("#"), 26}, {QStringLiteral("Key"), 34}, {QStringLiteral("% Right"), 50},
        {QStringLiteral("Discrim."), 50}};
    for (int j = 0; j < choiceCount; ++j)
        specs.emplace_back(Choices::letter(j), 30);
    specs.emplace_back(QStringLiteral("Blank"), 34);
    // The notes take what is left of the table's 516 points.
    specs.emplace_back(QStringLiteral("Notes"), std::max(0.0, 322.0 - 30.0 * choiceCount));
    std::vector<Column> columns;
    double x = left;
    for (const auto& [title, width] : specs) {
        columns.push_back({title, x, width});
        x += width;
    }
    return columns;
}

// Text starts 4 points inside the column and is cut to end 2 points before the next one, so that
// long notes or keys don't touch their neighbours.
void cell(QPainter& painter, const Column& column, double rowTop, const QString& text, const TextStyle& style)
{
    drawTextLine(painter, text, style, column.x + 4, rowTop + 12, Align::left, column.width - 6);
}

// Walks the columns with one running index, in the order tableColumns made them: four fixed cells,
// one per choice, the blanks, the notes. `columns` must have been built with the same
// `choiceCount`, or the texts land under the wrong titles or the index runs off the end.
void drawRow(const ItemStats& item, const std::vector<Column>& columns, int choiceCount, double top,
             QPainter& painter)
{
    const QColor ink = gray(0.1);
    std::size_t c = 0;
    cell(painter, columns[c++], top, QString::number(item.question + 1), {8.5, true, ink});
    // A dropped question shows no key, percentage or discrimination, but its answer counts and
    // blanks are still printed.
    cell(painter, columns[c++], top, item.dropped ? QStringLiteral("—") : Choices::format(item.key), {8.5, true, ink});
    // `p` is a fraction, so 0.625 prints as 62.5%.
    cell(painter, columns[c++], top, item.dropped ? QStringLiteral("dropped") : percentText(item.p * 100),
         {8.5, false, ink});
    // Below zero the lower group did better on the question than the upper group, which is why the
    // number changes colour.
    cell(painter, columns[c++], top, item.dropped ? QString() : NumberText::fixed(item.discrimination, 2),
         {8.5, false, item.discrimination < 0 ? warningColor() : ink});
    for (int j = 0; j < choiceCount; ++j) {
        const bool keyed = item.key.contains(j);
        // A stored analysis with fewer counts than choices leaves the missing cells empty.
        const QString count = j < static_cast<int>(item.choiceCounts.size())
            ? QString::number(item.choiceCounts[static_cast<std::size_t>(j)])
            : QString();
        cell(painter, columns[c++], top, count, {8.5, keyed, keyed ? accentColor() : gray(0.3)});
    }
    cell(painter, columns[c++], top, QString::number(item.blankCount), {8.5, false, gray(0.4)});
    QStringList notes;
    // The notes are drawn as one joined text with one colour, so a single note that asks for a key
    // check colours them all.
    bool checkKey = false;
    for (const ItemNote& note : item.notes) {
        notes << note.text();
        checkKey = checkKey || note.suggestsKeyCheck();
    }
    cell(painter, columns[c], top, notes.join(QStringLiteral("; ")),
         {7.5, false, checkKey ? warningColor() : gray(0.35)});
}

} // namespace

// Adding one less than a page before dividing rounds the remainder up. 60 items leave 38 after
// page 1, and (38 + 37) / 38 = 1 makes two pages; 61 leave 39 and make three. Without items there
// is still one page, for the summary.
int itemAnalysisPageCount(int itemCount)
{
    if (itemCount <= firstPageItemRows)
        return 1;
    return 1 + (itemCount - firstPageItemRows + laterPageItemRows - 1) / laterPageItemRows;
}

double drawAnalysisSummary(const Exam& exam, const ItemAnalysis& analysis, const QString& dateText,
                           QPainter& painter)
{
    const ExamSummary& summary = analysis.summary;
    painter.save();
    drawTextLine(painter, exam.title, {18, true, gray(0.05)}, left, 62, Align::left, contentWidth);
    drawTextLine(painter, factsLine(exam, analysis, dateText), {9.5, false, gray(0.4)}, left, 80);

    // Six cards and five gaps of 8 fill the 516 points.
    constexpr double cardWidth = (contentWidth - 5 * 8) / 6;
    constexpr double cardTop = 96;
    const std::vector<Card> cards = summaryCards(summary);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // Cards step by 79.33 + 8 points, so the sixth starts at 484.67 and ends at 564, flush
        // with the table's right edge.
        const double x = left + (cardWidth + 8) * static_cast<double>(i);
        // Without this the rounded rectangle would also be outlined in whatever pen is current.
        painter.setPen(Qt::NoPen);
        painter.setBrush(gray(0.95));
        painter.drawRoundedRect(QRectF(x, cardTop, cardWidth, 44), 6, 6);
        drawTextLine(painter, cards[i].label.toUpper(), {7, true, gray(0.45)}, x + cardWidth / 2, cardTop + 14,
                     Align::centre);
        drawTextLine(painter, cards[i].value, {15, true, gray(0.1)}, x + cardWidth / 2, cardTop + 35, Align::centre);
    }

    drawTextLine(painter, QStringLiteral("Score distribution"), {10, true, gray(0.2)}, left, 156);
    drawHistogram(summary.histogram, painter);

    double y = 262;
    // Counts versions that have counted sheets, not versions of the test: if all sheets are
    // version A this line is left out, though the facts line still names every version.
    if (summary.versionCounts.size() >= 2) {
        drawTextLine(painter, versionLine(summary), {9, false, gray(0.3)}, left, y);
        y += 16;
    }
    drawTextLine(painter,
                 QStringLiteral("Questions are numbered as on version A; other versions' answers are counted under "
                                "the same numbers."),
                 {8.5, false, gray(0.45)}, left, y);
    painter.restore();
    return y + 14;
}

void drawItemTable(std::span<const ItemStats> items, int choiceCount, QPainter& painter, double top)
{
    const std::vector<Column> columns = tableColumns(choiceCount);
    painter.save();
    painter.fillRect(QRectF(left, top, contentWidth, rowHeight), gray(0.92));
    for (const Column& column : columns)
        drawTextLine(painter, column.title, {8, true, gray(0.25)}, column.x + 4, top + 12);
    for (std::size_t r = 0; r < items.size(); ++r) {
        // The + 1 skips the header band, which takes up the first row's height.
        const double rowTop = top + rowHeight * static_cast<double>(r + 1);
        // The shading goes down before the row's text, which it would otherwise cover. It follows
        // the position in the slice, so each page starts with an unshaded row.
        if (r % 2 == 1)
            painter.fillRect(QRectF(left, rowTop, contentWidth, rowHeight), gray(0.975));
        drawRow(items[r], columns, choiceCount, rowTop, painter);
    }
    painter.restore();
}

std::optional<QByteArray> itemAnalysisPDF(const Exam& exam, const ItemAnalysis& analysis, const QString& dateText)
{
    const std::span<const ItemStats> items(analysis.items);
    const int itemCount = static_cast<int>(items.size());
    const int pageCount = itemAnalysisPageCount(itemCount);
    // A negative count would widen the notes beyond the table, since −1 gives 322 + 30 = 352
    // points.
    const int choiceCount = std::max(0, exam.choiceCount);
    return makeReport(pageCount, exam.title + QStringLiteral(" Item Analysis"), [&](int page, QPainter& painter) {
        int first = 0;
        int rows = firstPageItemRows;
        double top = 0;
        if (page == 0) {
            top = drawAnalysisSummary(exam, analysis, dateText, painter);
        } else {
            // `page` counts from 0 here: page 2, the third, starts at 22 + 38 × 1 = 60, the 61st
            // question.
            first = firstPageItemRows + laterPageItemRows * (page - 1);
            rows = laterPageItemRows;
            drawTextLine(painter, exam.title + QStringLiteral(": item analysis (continued)"), {11, true, gray(0.2)},
                         left, 58);
            top = 72;
        }
        // The last page may be part full: with 70 items the third page has 70 − 60 = 10 rows. An
        // analysis without items gives 0, and then not even the table header is drawn.
        const int count = std::clamp(itemCount - first, 0, rows);
        if (count > 0)
            drawItemTable(items.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count)), choiceCount,
                          painter, top);
        drawPageFooter(painter, page + 1, pageCount);
        return true;
    });
}

} // namespace Reports
