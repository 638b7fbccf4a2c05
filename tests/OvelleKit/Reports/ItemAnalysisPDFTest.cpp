/*
 * Renders item analysis reports to PDF and reads them back, checking the words, their positions in
 * points from the page's top left, and the colours of sampled pixels. Some tests feed real sheets
 * through analyzeItems and then into itemAnalysisPDF. Others fill an ItemAnalysis by hand, so that
 * each figure on the page is known exactly. The rendered bytes go into a ReportPDF, which supplies
 * text, word boxes and page images to the assertions. The layout numbers are shared by the tests:
 * margins at 48 and 564, and rows 17 points tall with their baseline 12 below the top.
 */
#include "Reports/ItemAnalysisPDF.h"

#include "ReportPDFSupport.h"
#include "Reports/ReportKit.h"
#include "Sheets/SheetRenderer.h"
#include "ReportsFixtures.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace ReportsFixtures;
using namespace ReportTest;

namespace {

// The date reaches the report as ready-made text, so the facts line can be compared word for word
// whatever day the tests run.
const QString date = QStringLiteral("March 5, 2026");

// Builds an exam whose every question is keyed to choice index 0, printed as A. With one key
// throughout, moving questions between versions cannot change a sheet's score.
Exam allA(int questions, int choices = 4)
{
    return makeExam(std::vector<std::optional<int>>(static_cast<std::size_t>(questions), 0), choices);
}

// A hand-made item: key, p, discrimination, choice and blank counts, notes.
ItemStats item(int question, std::set<int> key, double p, double discrimination, std::vector<int> counts,
               int blank = 0, std::vector<ItemNote> notes = {}, bool dropped = false)
{
    // Question numbers are zero-based here and printed one higher. The sheet count is fixed at 4
    // and nothing ties it to the choice counts: question 4 in TableRows has 2 + 1 + 3 = 6 answers.
    // Such an item serves for layout checks, not for checking the arithmetic.
    ItemStats stats;
    stats.question = question;
    stats.key = std::move(key);
    stats.dropped = dropped;
    stats.count = 4;
    stats.p = p;
    stats.discrimination = discrimination;
    stats.choiceCounts = std::move(counts);
    stats.blankCount = blank;
    stats.notes = std::move(notes);
    return stats;
}

// A summary with every figure set, over sheets of version A only.
ExamSummary summary(std::vector<int> histogram = {0, 1, 2, 0, 0, 0, 0, 0, 0, 4})
{
    // The default histogram adds up to the 7 sheets of the count. Its single version entry means
    // that the page has no version line, so the table starts at 276 in the tests that use this
    // summary.
    ExamSummary s;
    s.count = 7;
    s.mean = 62.45;  // printf's rounding of the stored value: 62.5
    s.median = 70;
    s.standardDeviation = 21.04;
    s.high = 100;
    s.low = 12.5;
    // The stored double lies just under 0.715, so two decimals give 0.71, the value that the
    // reliability card is expected to show.
    s.reliability = 0.715;
    s.histogram = std::move(histogram);
    s.versionMeans = {{0, 62.45}};
    s.versionCounts = {{0, 7}};
    return s;
}

QString page(const ReportPDF& file, int number)
{
    return file.text(number);
}

// The rows of the layout text that start with a question number, by that number.
std::map<int, QString> tableRows(const QString& text)
{
    // Keyed by the printed, one-based number, so the map also puts the rows in question order. A
    // number that appeared twice on a page would fill one entry, and the row count would then fall
    // short of the expected one.
    std::map<int, QString> rows;
    // A row has its % Right ("…%" or "dropped") in it; the histogram's count labels don't.
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s{2,}(.*(%|dropped).*)$"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto match = row.match(line);
        // Simplifying squeezes the layout text's runs of spaces to single ones, so callers can
        // compare a whole row with a plain string, such as "A 75.0% 0.50 3 1 0 0 0".
        if (match.hasMatch())
            rows[match.captured(1).toInt()] = match.captured(2).simplified();
    }
    return rows;
}

TEST(ItemAnalysisPDF, PagesRunOnWithTheTable)
{
    struct Case {
        int items;
        // The sizes sit on both sides of each page break: 22 rows fill page 1, and 22 + 38 = 60
        // fill two pages, so 23 and 61 are the first sizes that need another page.
        int pages;
    } cases[] = {{1, 1}, {22, 1}, {23, 2}, {60, 2}, {61, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        const Exam exam = allA(c.items);
        // Two sheets with a single mark each are enough, because the number of rows depends on the
        // exam's questions and not on how many of them were answered.
        const ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, {makeSheet(1, {0}), makeSheet(2, {1})});
        ASSERT_EQ(static_cast<int>(analysis.items.size()), c.items);
        EXPECT_EQ(Reports::itemAnalysisPageCount(c.items), c.pages);
        const auto pdf = Reports::itemAnalysisPDF(exam, analysis, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const auto info = file.info();
        EXPECT_EQ(info.at(QStringLiteral("Pages")), QString::number(c.pages));
        EXPECT_EQ(info.at(QStringLiteral("Title")), QStringLiteral("Cells Item Analysis"));
        EXPECT_EQ(info.at(QStringLiteral("Creator")), QStringLiteral("Ovelle"));
        EXPECT_EQ(info.at(QStringLiteral("Page size")), QStringLiteral("612 x 792 pts (letter)"));

        // Every question in exactly one row, in order, 22 on page 1 and 38 after.
        int next = 1;
        for (int p = 1; p <= c.pages; ++p) {
            const QString text = page(file, p);
            const std::map<int, QString> rows = tableRows(text);
            // Later pages take what the earlier ones left, up to 38. With 61 items, page 2 has
            // min(38, 39) = 38 rows and page 3 has 61 - 22 - 38 = 1.
            const int expected = p == 1 ? std::min(c.items, 22) : std::min(38, c.items - 22 - 38 * (p - 2));
            ASSERT_EQ(static_cast<int>(rows.size()), expected) << "page " << p << "\n" << text.toStdString();
            // The map is sorted, so its first key is the lowest number on the page. Together with
            // the row count and the running total, this shows that a page starts where the last
            // one stopped.
            EXPECT_EQ(rows.begin()->first, next) << "page " << p;
            next += expected;
            EXPECT_TRUE(file.only(p, Reports::pageFooterText(p, c.pages)));
            if (p == 1)
                continue;
            const auto heading = file.only(p, QStringLiteral("Cells: item analysis (continued)"));
            ASSERT_TRUE(heading);
            EXPECT_NEAR(heading->xMin, 48, 0.05);
            EXPECT_NEAR(heading->baseline(), 58, 0.2);
            // The first row under the header band that starts at 72.
            const auto first = file.only(p, QString::number(rows.begin()->first));
            ASSERT_TRUE(first);
            EXPECT_NEAR(first->xMin, 52, 0.05);
            // The header band is 17 tall and is repeated on each later page, so the first row's
            // top is 89 and its baseline 101. The 52 above is the left margin plus 4 points of
            // cell padding.
            EXPECT_NEAR(first->baseline(), 72 + 17 + 12, 0.2);
        }
        EXPECT_EQ(next, c.items + 1);
    }
    // Full pages again, without rendering them: 22 + 2 × 38 = 98 is the most that three pages
    // hold, and 200 needs a sixth because five hold 174.
    EXPECT_EQ(Reports::itemAnalysisPageCount(98), 3);
    EXPECT_EQ(Reports::itemAnalysisPageCount(99), 4);
    EXPECT_EQ(Reports::itemAnalysisPageCount(200), 6);
}

// The facts line, the cards and the version line, from real analyses.
TEST(ItemAnalysisPDF, FactsCardsAndVersionLine)
{
    struct Case {
        const char* name;
        Exam exam;
        std::vector<ScannedSheet> sheets;
        QString facts;
        std::optional<QString> versionLine;  // none: no line
        // The version line takes 16 points, so the table's top moves from 276 to 292 when the line
        // is there, and the note above it moves from 262 to 278.
        double tableTop;
    };
    Exam four = allA(2);
    four.setVersionCount(4);
    // Sheets 2 and 3 are both version C with one of two questions right, which gives the expected
    // mean of 50.0% over 2 sheets. Sheet 1 has both right and stands alone for version A.
    std::vector<ScannedSheet> aAndC = {makeSheet(1, {0, 0}, 0), makeSheet(2, {1, 0}, 2), makeSheet(3, {0, 1}, 2)};
    Exam two = allA(2);
    two.setVersionCount(2);
    // The exam has two versions, but sheets of only one. The facts line still names A–B, while the
    // version line is left out because there is nothing to compare.
    const std::vector<ScannedSheet> onlyA = {makeSheet(1, {0, 0}, 0), makeSheet(2, {0, 1}, 0)};
    const std::vector<Case> cases = {
        {"one sheet, one question", allA(1), {makeSheet(1, {0})},
         QStringLiteral("Item analysis · March 5, 2026 · 1 sheet · 1 questions"), std::nullopt, 276},
        {"four versions, sheets of A and C", four, aAndC,
         QStringLiteral("Item analysis · March 5, 2026 · 3 sheets · 2 questions · Versions A–D"),
         QStringLiteral("Version A: 100.0% mean (1) · Version C: 50.0% mean (2)"), 292},
        {"two versions, sheets of A only", two, onlyA,
         QStringLiteral("Item analysis · March 5, 2026 · 2 sheets · 2 questions · Versions A–B"), std::nullopt, 276},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ItemAnalysis analysis = ItemAnalysis::analyzeItems(c.exam, c.sheets);
        const auto pdf = Reports::itemAnalysisPDF(c.exam, analysis, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const QString text = page(file, 1);

        const auto facts = file.only(1, c.facts);
        ASSERT_TRUE(facts) << text.toStdString();
        EXPECT_NEAR(facts->xMin, 48, 0.05);
        EXPECT_NEAR(facts->baseline(), 80, 0.2);

        const auto note = file.only(1, QStringLiteral("Questions are numbered as on version A; other versions' answers "
                                                      "are counted under the same numbers."));
        ASSERT_TRUE(note);
        const auto versionWords = file.find(1, QStringLiteral("Version A:"));
        if (c.versionLine) {
            // Both sides are simplified because the separators on the page are wider than the
            // single spaces in the expected text. The exact gap is measured from the word boxes
            // below.
            EXPECT_TRUE(text.simplified().contains(c.versionLine->simplified())) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Version B:")));
            ASSERT_EQ(versionWords.size(), 1u);
            EXPECT_NEAR(versionWords.front().baseline(), 262, 0.2);
            // Parts joined by three spaces, a middle dot and three spaces.
            const auto first = file.only(1, QStringLiteral("mean (1)"));
            const auto second = file.only(1, QStringLiteral("Version C:"));
            ASSERT_TRUE(first && second);
            const double spaces = SheetRenderer::textWidth(QStringLiteral("   "), 9, false);
            const double dot = SheetRenderer::textWidth(QStringLiteral("·"), 9, false);
            // The gap runs from the end of version A's part to the start of version C's, so it
            // must equal two runs of three spaces plus the dot, at the width of the 9-point
            // regular font.
            EXPECT_NEAR(second->xMin - first->xMax, 2 * spaces + dot, 0.05);
            EXPECT_NEAR(note->baseline(), 278, 0.2);
        } else {
            EXPECT_TRUE(versionWords.empty()) << text.toStdString();
            EXPECT_NEAR(note->baseline(), 262, 0.2);
        }

        // The table's header: its "#" at the band's left + 4, baseline top + 12.
        const auto hash = file.only(1, QStringLiteral("#"));
        ASSERT_TRUE(hash);
        EXPECT_NEAR(hash->xMin, 52, 0.05);
        EXPECT_NEAR(hash->baseline(), c.tableTop + 12, 0.2);
        const QImage image = file.image(1);
        // The samples lie 1.5 points on either side of the band's top edge, which pins its
        // position. At x 560.5 they are near the right margin, clear of the column titles.
        checkProbes(image, {{"header band", QPointF(560.5, c.tableTop + 1.5), grayPixel(0.92)},
                            {"above the header band", QPointF(560.5, c.tableTop - 1.5), Qt::white}});
    }
}

// Six cards with their labels and values, the histogram's bars, counts and band labels,
// the base line and the table's header band and stripes, each where it belongs.
TEST(ItemAnalysisPDF, SummaryGeometry)
{
    const Exam exam = allA(3);
    ItemAnalysis analysis;
    // Filled by hand, not analysed, so that the cards and bars have figures chosen for their
    // rounding and height.
    analysis.summary = summary();
    for (int q = 0; q < 3; ++q)
        analysis.items.push_back(item(q, {0}, 0.5, 0.5, {2, 1, 1, 0}));
    const auto pdf = Reports::itemAnalysisPDF(exam, analysis, date);
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);

    const auto title = file.only(1, QStringLiteral("Cells"));
    ASSERT_TRUE(title);
    EXPECT_NEAR(title->xMin, 48, 0.05);
    EXPECT_NEAR(title->baseline(), 62, 0.2);
    // A word box's height grows with the font size, so 18 × 1.377, about 24.8 points, tells this
    // size from its neighbours.
    EXPECT_NEAR(title->yMax - title->yMin, 18 * 1.377, 0.1) << "Helvetica-Bold 18";

    const QString labels[] = {"MEAN", "MEDIAN", "HIGH", "LOW", "STD. DEV.", "RELIABILITY"};
    // In the order of the labels. The first four are percentages; the standard deviation has one
    // decimal and no percent sign, and reliability has two decimals.
    const QString values[] = {"62.5%", "70.0%", "100.0%", "12.5%", "21.0", "0.71"};
    std::vector<Probe> probes;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(labels[i].toStdString());
        // Six cards with five gaps of 8 fill the 516 points between the margins: (516 - 40) / 6 =
        // 79⅓ wide, so they repeat every 87⅓. The last one starts at 484⅔ and ends at 564.
        const double x = 48 + 87.0 / 1 * i + i / 3.0;  // 48 + 87⅓ i
        const double centre = x + 79.0 / 2 + 1.0 / 6;   // the card's middle, 79⅓ wide
        const auto label = file.only(1, labels[i]);
        ASSERT_TRUE(label);
        EXPECT_NEAR(label->centre(), centre, 0.05);
        EXPECT_NEAR(label->baseline(), 110, 0.2);
        const auto value = file.only(1, values[i]);
        ASSERT_TRUE(value);
        EXPECT_NEAR(value->centre(), centre, 0.05);
        EXPECT_NEAR(value->baseline(), 131, 0.2);
        // The samples bracket each edge of a card that spans 96 to 140: one just inside in gray
        // 0.95, one just outside in white. The corner sample lies within the card's rectangle but
        // must be white, since the rounding cuts it away.
        probes.push_back({"card", QPointF(x + 3.5, 120.5), grayPixel(0.95)});
        probes.push_back({"card's right edge", QPointF(x + 78.5, 120.5), grayPixel(0.95)});
        probes.push_back({"left of the card", QPointF(x - 1.5, 120.5), Qt::white});
        probes.push_back({"right of the card", QPointF(x + 80.5, 120.5), Qt::white});
        probes.push_back({"card top", QPointF(x + 20.5, 96.5), grayPixel(0.95)});
        probes.push_back({"above the card", QPointF(x + 20.5, 95.5), Qt::white});
        probes.push_back({"card bottom", QPointF(x + 20.5, 139.5), grayPixel(0.95)});
        probes.push_back({"below the card", QPointF(x + 20.5, 140.5), Qt::white});
        probes.push_back({"rounded corner", QPointF(x + 0.5, 96.5), Qt::white});
    }

    const auto heading = file.only(1, QStringLiteral("Score distribution"));
    ASSERT_TRUE(heading);
    EXPECT_NEAR(heading->xMin, 48, 0.05);
    EXPECT_NEAR(heading->baseline(), 156, 0.2);

    // Histogram {0, 1, 2, 0 … 0, 4}: scale top 4, so heights 14.5, 29 and 58 on y 234.
    const QColor accent = Reports::accentColor();
    struct Bar {
        int band;
        double top;
    } bars[] = {{1, 219.5}, {2, 205}, {9, 176}};
    for (const Bar& bar : bars) {
        // A band is 516 / 10 = 51.6 wide and its bar is inset by 4 on both sides, which leaves
        // 43.6. The bar's middle at x + 21.8 is therefore also the band's middle.
        const double x = 48 + 51.6 * bar.band + 4;
        probes.push_back({"bar's top", QPointF(x + 1.5, bar.top + 1.5), accent});
        probes.push_back({"above the bar", QPointF(x + 1.5, bar.top - 1.5), Qt::white});
        probes.push_back({"bar's foot", QPointF(x + 42.5, 233.5), accent});
        probes.push_back({"left of the bar", QPointF(x - 1.5, 230.5), Qt::white});
        probes.push_back({"right of the bar", QPointF(x + 44.5, 230.5), Qt::white});
        // Bands 1 and 2 happen to hold 1 and 2 sheets, so the band number doubles as the count;
        // band 9 holds 4. The same digits also stand in the table, so the right word is picked by
        // its centre over the bar.
        const auto count = file.find(1, QString::number(bar.band == 9 ? 4 : bar.band));
        ASSERT_FALSE(count.empty());
        const auto atBar = std::find_if(count.begin(), count.end(), [&](const Word& w) {
            return std::abs(w.centre() - (x + 21.8)) < 0.05;
        });
        ASSERT_NE(atBar, count.end()) << "count over band " << bar.band;
        EXPECT_NEAR(atBar->baseline(), bar.top - 3, 0.2);
    }
    probes.push_back({"empty band 0", QPointF(53.5, 233.5), Qt::white});
    probes.push_back({"below the base line", QPointF(100.5, 236.5), Qt::white});
    for (int band = 0; band < 10; ++band) {
        // The last band is one wider than the others because it includes a full score of 100. The
        // others run from 10 × band to 10 × band + 9, as in 20–29.
        const QString label = band == 9 ? QStringLiteral("90–100")
                                        : QString::number(10 * band) + "–" + QString::number(10 * band + 9);
        const auto found = file.only(1, label);
        ASSERT_TRUE(found) << label.toStdString();
        EXPECT_NEAR(found->centre(), 48 + 51.6 * band + 25.8, 0.05);
        EXPECT_NEAR(found->baseline(), 245, 0.2);
    }

    // Table at 276 (one version): the header band, white row 0, striped row 1, white row 2.
    probes.push_back({"header band", QPointF(48.5, 276.5), grayPixel(0.92)});
    probes.push_back({"header band's end", QPointF(563.5, 292.5), grayPixel(0.92)});
    probes.push_back({"right of the table", QPointF(564.5, 280.5), Qt::white});
    probes.push_back({"row 0", QPointF(560.5, 300.5), Qt::white});
    probes.push_back({"row 1 stripe", QPointF(560.5, 310.5), grayPixel(0.975)});
    probes.push_back({"row 1 stripe's end", QPointF(563.5, 326.5), grayPixel(0.975)});
    probes.push_back({"row 2", QPointF(560.5, 327.5), Qt::white});
    const QImage image = file.image(1);
    checkProbes(image, probes);

    // The base line from 48 to 564 at y 235, width 0.5 in gray 0.75: faint, but there.
    for (double x : {48.5, 100.5, 563.5}) {
        // A line this thin is centred on y 235, so its ink may show above or below that height.
        // The darker of the two samples counts, and the limits allow for gray 0.75, about 191 of
        // 255, being blended with white.
        const QColor line = pixel(image, QPointF(x, 234.5)), under = pixel(image, QPointF(x, 235.5));
        EXPECT_LT(std::min(line.red(), under.red()), 250) << x;
        EXPECT_GT(std::min(line.red(), under.red()), 180) << x;
    }
    EXPECT_EQ(pixel(image, QPointF(47.5, 235)), QColor(Qt::white));
    EXPECT_EQ(pixel(image, QPointF(564.5, 235)), QColor(Qt::white));

    // Column titles at each column's left edge + 4: four choices leave Notes 202 wide.
    const std::pair<QString, double> columns[] = {{"Key", 78},  {"% Right", 112}, {"Discrim.", 162}, {"A", 212},
                                                  {"B", 242},   {"C", 272},       {"D", 302},        {"Blank", 332},
                                                  {"Notes", 366}};
    for (const auto& [name, x] : columns) {
        const auto found = file.find(1, name);
        // Titles such as "A" also occur as keys in the rows, so the header word is recognised by
        // its baseline, 276 + 12 = 288.
        const auto header = std::find_if(found.begin(), found.end(),
                                         [](const Word& w) { return std::abs(w.baseline() - 288) < 0.3; });
        ASSERT_NE(header, found.end()) << name.toStdString();
        EXPECT_NEAR(header->xMin, x, 0.05) << name.toStdString();
    }
}

// Every cell of a row: dropped and unkeyed questions, two accepted answers, the warning
// colour for a negative discrimination and for notes that ask to check the key.
TEST(ItemAnalysisPDF, TableRows)
{
    Exam exam = allA(6);
    exam.title = QStringLiteral("A test whose title is far too long to stand on one line of the item analysis page "
                                "at eighteen points");
    ItemAnalysis analysis;
    analysis.summary = summary();
    // Without a reliability the card must still be drawn, with a dash for its value.
    analysis.summary.reliability.reset();
    analysis.items = {
        item(0, {0}, 0.75, 0.5, {3, 1, 0, 0}),
        item(1, {1}, 0.5, 0.3, {1, 2, 0, 0}, 1, {}, true),
        item(2, {}, 0, 0, {0, 3, 1, 0}),
        item(3, {0, 2}, 0.625, -0.25, {2, 1, 3, 0}, 0, {ItemNote::negative()}),
        item(4, {3}, 0.25, 0.75, {1, 1, 0, 1}, 1, {ItemNote::hard(), ItemNote::unusedDistractor(2)}),
        item(5, {1}, 0.5, 0.1, {0, 2, 2, 0}, 0,
             {ItemNote::strongDistractor(2), ItemNote::unusedDistractor(0), ItemNote::unusedDistractor(3),
              ItemNote::hard(), ItemNote::negative()}),
    };
    const auto pdf = Reports::itemAnalysisPDF(exam, analysis, date);
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);
    const QString text = page(file, 1);
    const std::map<int, QString> rows = tableRows(text);
    ASSERT_EQ(rows.size(), 6u) << text.toStdString();
    EXPECT_EQ(rows.at(1), QStringLiteral("A 75.0% 0.50 3 1 0 0 0"));
    // A dropped question shows a dash for its key and "dropped" for % Right, and leaves its
    // discrimination out, though the item above has 0.5 and 0.3 set. Its choice and blank counts
    // are still printed.
    EXPECT_EQ(rows.at(2), QStringLiteral("— dropped 1 2 0 0 1"));
    // An unkeyed question leaves the key cell empty, so the row's text starts at the percentage.
    EXPECT_EQ(rows.at(3), QStringLiteral("0.0% 0.00 0 3 1 0 0"));
    EXPECT_EQ(rows.at(4), QStringLiteral("A/C 62.5% -0.25 2 1 3 0 0 Lower scorers did better. Check the key"));
    EXPECT_EQ(rows.at(5), QStringLiteral("D 25.0% 0.75 1 1 0 1 1 Hard: under 30% right; Nobody chose C"));
    // Notes are printed in the order given and joined by semicolons. Five are too many for the
    // column, so only the start of the text and the ellipsis are compared.
    EXPECT_TRUE(rows.at(6).startsWith(QStringLiteral("B 50.0% 0.10 0 2 2 0 0 Top students chose C. Check the key")))
        << rows.at(6).toStdString();
    EXPECT_TRUE(rows.at(6).endsWith(QStringLiteral("…"))) << rows.at(6).toStdString();

    // The title is cut at 516 points; the reliability card says "—".
    const std::vector<Word> words = file.words(1);
    // A shortened note also ends in an ellipsis, so the baseline limit of 70 keeps the search to
    // the title. The lower limit on its right edge, 540, makes sure no more is cut than the width
    // requires.
    const auto titleEnd = std::find_if(words.begin(), words.end(), [](const Word& w) {
        return w.text.endsWith(QStringLiteral("…")) && w.baseline() < 70;
    });
    ASSERT_NE(titleEnd, words.end());
    EXPECT_LE(titleEnd->xMax, 564.05);
    EXPECT_GT(titleEnd->xMax, 540);
    // The dropped row has the same dash as its key, so the baseline of the card values, 131, tells
    // them apart. The expected centre is that of the sixth card.
    const auto dash = std::find_if(words.begin(), words.end(), [](const Word& w) {
        return w.text == QStringLiteral("—") && std::abs(w.baseline() - 131) < 0.3;
    });
    ASSERT_NE(dash, words.end()) << "no reliability dash";
    EXPECT_NEAR(dash->centre(), 48 + 5 * (87 + 1.0 / 3) + 79.0 / 2 + 1.0 / 6, 0.05);

    // Colours, from the darkest pixel of each cell (rows have baselines 276 + 17 (r + 1) + 12).
    const QImage image = file.image(1);
    // Takes a zero-based row and a column's left edge. The sampled area starts after the padding
    // and reaches from 7 points above the baseline to 1 below, so it holds this cell's text and
    // not its neighbours'.
    const auto cellInk = [&](int row, double left, double width) {
        const double baseline = 276 + 17 * (row + 1) + 12;
        return inkIn(image, QRectF(left + 4, baseline - 7, width - 6, 8));
    };
    const QColor accent = Reports::accentColor(), warning = Reports::warningColor();
    // The header titles stand 4 points inside their columns, so taking 4 away gives the left edges
    // 158, 208 and 362.
    const double discrimX = 162 - 4, choiceX = 212 - 4, notesX = 366 - 4;
    EXPECT_TRUE(inkedWith(cellInk(0, choiceX, 30), accent)) << "keyed A";
    EXPECT_FALSE(inkedWith(cellInk(0, choiceX + 30, 30), accent)) << "unkeyed B";
    EXPECT_TRUE(inkedWith(cellInk(0, choiceX + 30, 30), Reports::gray(0))) << "unkeyed B";
    EXPECT_TRUE(inkedWith(cellInk(3, choiceX, 30), accent)) << "A of A/C";
    EXPECT_TRUE(inkedWith(cellInk(3, choiceX + 60, 30), accent)) << "C of A/C";
    EXPECT_TRUE(inkedWith(cellInk(3, discrimX, 50), warning)) << "negative discrimination";
    EXPECT_TRUE(inkedWith(cellInk(0, discrimX, 50), Reports::gray(0))) << "positive discrimination";
    EXPECT_TRUE(inkedWith(cellInk(3, notesX, 202), warning)) << "negative note";
    EXPECT_TRUE(inkedWith(cellInk(4, notesX, 202), Reports::gray(0))) << "hard and unused notes";
    // This row mixes notes that ask to check the key with notes that don't. The darkest ink
    // decides, so black text beside the warning colour would fail: one such note colours the whole
    // visible text.
    EXPECT_TRUE(inkedWith(cellInk(5, notesX, 202), warning)) << "strong distractor";

    // The notes are cut within the column: width − 6 from its left + 4.
    const auto cut = std::find_if(words.begin(), words.end(), [](const Word& w) {
        return w.text.endsWith(QStringLiteral("…")) && w.baseline() > 300;
    });
    ASSERT_NE(cut, words.end());
    EXPECT_LE(cut->xMax, 366 + 196 + 0.05);
    EXPECT_GT(cut->xMax, 366 + 196 - 25);
}

// The Notes column takes what the choice columns leave: 172 points for five choices,
// 262 for two.
TEST(ItemAnalysisPDF, ColumnsFollowTheChoiceCount)
{
    // Choices start at 208 and take 30 each, and Blank takes 34. Five choices put Blank's edge at
    // 358 and Notes' at 392; with the padding, the titles stand at 362 and 396.
    struct Case {
        int choices;
        double blank, notes;
    } cases[] = {{5, 362, 396}, {2, 272, 306}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choices);
        const Exam exam = allA(1, c.choices);
        ItemAnalysis analysis;
        analysis.summary = summary();
        std::vector<int> counts(static_cast<std::size_t>(c.choices), 1);
        // The key is the last choice, so the rightmost choice letter has to appear in the key cell
        // as well: E for five choices, B for two.
        analysis.items = {item(0, {c.choices - 1}, 0.5, 0.5, counts, 0, {ItemNote::hard()})};
        const auto pdf = Reports::itemAnalysisPDF(exam, analysis, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const auto blank = file.only(1, QStringLiteral("Blank"));
        const auto notes = file.only(1, QStringLiteral("Notes"));
        ASSERT_TRUE(blank && notes);
        EXPECT_NEAR(blank->xMin, c.blank, 0.05);
        EXPECT_NEAR(notes->xMin, c.notes, 0.05);
        // With five choices, E stands once as a column title and once as the key. With two,
        // neither may appear.
        EXPECT_EQ(file.find(1, QStringLiteral("E")).size(), c.choices == 5 ? 2u : 0u) << "title and key";
        const auto note = file.only(1, QStringLiteral("Hard: under 30% right"));
        ASSERT_TRUE(note);
        EXPECT_NEAR(note->xMin, c.notes, 0.05);
    }
}

// No counted sheets: a whole report with zero figures, no counts over the empty bars,
// every band label and reliability "—".
TEST(ItemAnalysisPDF, EmptyAnalysis)
{
    const Exam exam = allA(5);
    const ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, {});
    const auto pdf = Reports::itemAnalysisPDF(exam, analysis, date);
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);
    const QString text = file.text(1);
    EXPECT_TRUE(text.contains(QStringLiteral("Item analysis · March 5, 2026 · 0 sheets · 5 questions")));
    // Mean, median, high and low print "0.0%", as does each row's % Right. The standard deviation
    // has no percent sign and so isn't counted.
    EXPECT_EQ(text.count(QStringLiteral("0.0%")), 4 + 5) << text.toStdString();  // four cards, five rows
    EXPECT_TRUE(file.only(1, QStringLiteral("—")));
    for (const QString& label : {QStringLiteral("0–9"), QStringLiteral("50–59"), QStringLiteral("90–100")})
        EXPECT_TRUE(file.only(1, label)) << label.toStdString();
    // No count labels: nothing between the cards and the band labels but the heading.
    for (const Word& word : file.words(1))
        if (word.baseline() > 160 && word.baseline() < 240)
            ADD_FAILURE() << "unexpected \"" << word.text.toStdString() << "\" over the bars";
    // With every count at zero there is no tallest bar to scale by. Just above the base line, the
    // middle of each band must still be white, so an empty band draws no bar at all.
    const QImage image = file.image(1);
    for (int band = 0; band < 10; ++band)
        EXPECT_EQ(pixel(image, QPointF(48 + 51.6 * band + 25.8, 233.5)), QColor(Qt::white)) << band;
    EXPECT_TRUE(file.only(1, Reports::pageFooterText(1, 1)));
}

} // namespace
