/*
 * Turns the engine's summaries, sheets and item statistics into the finished texts, counts, tones
 * and row order that the results step displays. The functions keep no state between calls and
 * return new values, so they can be called in any order and their results compared with ==.
 * Numbers pass through percent, twoDecimals or NumberText, while choice and version letters come
 * from Choices. Stored lists indexed by bin or choice are read through countAt, so a short list
 * gives zeros instead of a read past its end. The spoken texts are built beside the drawn ones,
 * from the same record.
 */
#include "Screens/Results/ReportRules.h"

#include "Exam/Roster.h"
#include "Support/NumberText.h"
#include "Support/Text.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ReportRules {

namespace {

// Shared by the last histogram category and the blanks text of an item row.
const QString enDash = QStringLiteral("\u2013");

// The count at an index of a list that may be shorter than expected (damaged or older
// stored data): what is missing counts as nobody.
int countAt(const std::vector<int>& counts, int index)
{
    // The sign is tested before the cast, because a negative index cast to size_t would become a
    // huge number. For counts of size 3, index 2 gives the third count and index 3 gives 0.
    return index >= 0 && static_cast<std::size_t>(index) < counts.size() ? counts[static_cast<std::size_t>(index)] : 0;
}

} // namespace

QString percent(double value)
{
    return NumberText::fixed(value, 0) + QLatin1Char('%');
}

QString twoDecimals(double value)
{
    return NumberText::fixed(value, 2);
}

// ---- Banner ------------------------------------------------------------------------------

Banner banner(const std::optional<QString>& blocker, int openItems)
{
    // The defaults are the blocked state: not settled, exports off. Only the path without a
    // blocker switches them on.
    Banner result;
    // The presence of the optional decides, not its text, so even an empty blocker string keeps
    // the exports off. openItems is read only on this path: a blocker with 0 open items shows its
    // text without the Open Review button.
    if (blocker) {
        result.text = *blocker;
        result.showsOpenReview = openItems >= 1;
        return result;
    }
    result.text = QStringLiteral("Every mark is settled. Scores are final.");
    result.settled = true;
    result.exportsEnabled = true;
    return result;
}

QString gradebookToolTip(const QKeySequence& shortcut)
{
    return QStringLiteral("Scores and answers for your gradebook (%1)").arg(shortcut.toString(QKeySequence::NativeText));
}

QString itemAnalysisToolTip(const QKeySequence& shortcut)
{
    return QStringLiteral("The question-by-question report (%1)").arg(shortcut.toString(QKeySequence::NativeText));
}

// ---- Cards -------------------------------------------------------------------------------

std::vector<Card> cards(const ExamSummary& summary, const QLocale& locale)
{
    // Titles are upper-cased here by the locale that was passed in, while the numbers are
    // formatted without it.
    const auto card = [&locale](const char* title, QString value, QString toolTip = {}) {
        return Card{locale.toUpper(QString::fromLatin1(title)), std::move(value), std::move(toolTip)};
    };
    // The list has six entries in a fixed order whatever the summary holds. SummaryCards relies on
    // this, since it creates its boxes from an empty summary and later fills them by position.
    return {
        card("Sheets", NumberText::integer(summary.count)),
        card("Mean", percent(summary.mean)),
        card("Median", percent(summary.median)),
        card("High", percent(summary.high)),
        card("Low", percent(summary.low)),
        card("Reliability", summary.reliability ? twoDecimals(*summary.reliability) : QStringLiteral("\u2014"),
             QStringLiteral("Cronbach's alpha (KR-20 for one-point questions). Above 0.7 is good for a classroom test.")),
    };
}

// ---- Histogram -----------------------------------------------------------------------

std::vector<HistogramBar> histogramBars(const ExamSummary& summary)
{
    std::vector<HistogramBar> bars;
    // The bins are ten points wide except the last, which also takes 100. Bin 3 reads "30s" and
    // "30 to 39 percent"; bin 9 reads "90–100" and covers eleven whole percents.
    for (int bin = 0; bin < 10; ++bin) {
        HistogramBar bar;
        const QString low = NumberText::integer(10 * bin);
        if (bin < 9) {
            bar.category = low + QLatin1Char('s');
            bar.range = low + QStringLiteral(" to ") + NumberText::integer(10 * bin + 9) + QStringLiteral(" percent");
        } else {
            bar.category = low + enDash + QStringLiteral("100");
            bar.range = QStringLiteral("90 to 100 percent");
        }
        bar.count = countAt(summary.histogram, bin);
        bars.push_back(bar);
    }
    return bars;
}

QString histogramDescription(const ExamSummary& summary)
{
    // Built from histogramBars, so the spoken ranges and counts match the drawn bars, empty bins
    // included.
    QStringList parts;
    for (const HistogramBar& bar : histogramBars(summary))
        parts << bar.range + QStringLiteral(": ") + NumberText::integer(bar.count) + QStringLiteral(" students");
    return parts.join(QStringLiteral("; "));
}

std::vector<int> axisTicks(int tallest)
{
    // A round step that needs at most five steps to reach the tallest bar: with 1, 2 and
    // 5 times a power of ten that gives three to five steps, "about four".
    int step = 1;
    if (tallest > 0) {
        // The candidates run 1, 2, 5, 10, 20, 50 and so on, and the first that fits is the
        // smallest step that does. For 23, step 1 needs 23 steps and step 2 needs 12, but step 5
        // needs 5 and is taken, giving 0 to 25. For 26, step 5 would need 6, so the step becomes
        // 10 and the axis ends at 30.
        for (int power = 1;; power *= 10) {
            const int candidates[] = {power, 2 * power, 5 * power};
            const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
                                           [tallest](int candidate) { return (tallest + candidate - 1) / candidate <= 5; });
            if (fits != std::end(candidates)) {
                step = *fits;
                break;
            }
        }
    }
    // Rounded up so the last tick is never below the tallest bar. The minimum of one step gives 0
    // and 1 when there are no counts, so the top of the axis is never zero and can be divided by.
    const int steps = std::max(1, (std::max(tallest, 0) + step - 1) / step);
    std::vector<int> ticks;
    for (int index = 0; index <= steps; ++index)
        ticks.push_back(index * step);
    return ticks;
}

// ---- Version means -------------------------------------------------------------------

bool showsVersionMeans(const ExamSummary& summary)
{
    return summary.versionCounts.size() >= 2;
}

std::vector<VersionRow> versionRows(const ExamSummary& summary)
{
    std::vector<VersionRow> rows;
    for (const auto& [version, count] : summary.versionCounts) {
        // Looked up with find because a version can have a count without an entry among the means;
        // the row is then kept and shows 0%.
        const auto mean = summary.versionMeans.find(version);
        rows.push_back({QStringLiteral("Version ") + Choices::letter(version),
                        percent(mean == summary.versionMeans.end() ? 0.0 : mean->second),
                        QLatin1Char('(') + NumberText::integer(count) + QLatin1Char(')')});
    }
    return rows;
}

// ---- Scores ---------------------------------------------------------------------------

std::vector<ScoreRow> scoreRows(const ExamDocument& document)
{
    const RosterIndex roster(document.roster);
    std::vector<ScoreRow> rows;
    for (const ScannedSheet& sheet : document.gradedSheets()) {
        ScoreRow row;
        std::optional<Student> student;
        // A sheet falls back to its number in two cases: it carries no effective ID, or the ID is
        // not on the roster.
        if (const std::optional<QString> id = sheet.effectiveStudentID())
            student = roster.student(*id);
        row.name = student ? student->sortName() : QStringLiteral("Sheet ") + NumberText::integer(sheet.number);
        row.version = Choices::letter(sheet.version);
        const SheetScore score = Scoring::score(sheet, document.exam);
        row.percent = percent(score.percent());
        row.provisional = score.provisional;
        rows.push_back(std::move(row));
    }
    // Sorting comes last because it needs the final names, so the "Sheet" fallbacks are ordered
    // together with the student names.
    std::stable_sort(rows.begin(), rows.end(), [](const ScoreRow& a, const ScoreRow& b) {
        return Text::localizedStandardCompare(a.name, b.name) < 0;
    });
    return rows;
}

QString scoreHint(const ScoreRow& row)
{
    return row.provisional ? QStringLiteral("Provisional until review is done") : QString();
}

QString scoreSpoken(const ScoreRow& row)
{
    return QStringList{row.name, row.version, row.percent}.join(QStringLiteral(", "));
}

// ---- Item rows --------------------------------------------------------------------------

Tone barTone(double p)
{
    // The limits belong to the better band: exactly 0.3 is attention and exactly 0.6 is good.
    if (p < 0.3)
        return Tone::problem;
    if (p < 0.6)
        return Tone::attention;
    return Tone::good;
}

ItemRow itemRow(const ItemStats& item, int choices)
{
    ItemRow row;
    // Questions are stored from 0 and shown from 1.
    row.number = NumberText::integer(item.question + 1);
    // The letters are kept apart from row.key, because a dropped question draws a dash in the key
    // column while the spoken text still names its key.
    const QString keyLetters = Choices::format(item.key);
    row.key = item.dropped ? QStringLiteral("\u2014") : keyLetters;
    // The share is clamped before scaling, so the fill stays within 3 to 100: 0.42 gives 42, while
    // 0 and 0.01 both give the 3 that keeps a sliver visible.
    row.barWidth = std::max(3.0, 100.0 * std::clamp(item.p, 0.0, 1.0));
    row.barTone = barTone(item.p);
    row.right = item.dropped ? QStringLiteral("dropped") : percent(item.p * 100);
    row.discrimination = twoDecimals(item.discrimination);
    // The colour follows the value, not its rounded text: -0.001 reads -0.00 in red.
    row.discriminationTone = item.discrimination < 0 ? Tone::problem : Tone::primary;

    QStringList spoken{QStringLiteral("Question ") + row.number, QStringLiteral("key ") + keyLetters};
    // The whole percent, cut toward zero. A hair is added first so that a share such as
    // 29 of 100, whose product is stored as 28.999…, is spoken as the 29 it is.
    const int wholePercent = static_cast<int>(std::floor(std::clamp(item.p, 0.0, 1.0) * 100 + 1e-9));
    spoken << NumberText::integer(wholePercent) + QStringLiteral(" percent right")
           << QStringLiteral("discrimination ") + row.discrimination;

    // The exam's choice count sets the number of cells, not the length of choiceCounts, so rows of
    // one exam have equally many cells even where counts are missing.
    for (int choice = 0; choice < choices; ++choice) {
        const QString letter = Choices::letter(choice);
        const QString count = NumberText::integer(countAt(item.choiceCounts, choice));
        row.answers.push_back({letter + QLatin1Char(' ') + count, item.key.count(choice) > 0});
        spoken << letter + QStringLiteral(" chosen ") + count;
    }
    if (item.blankCount >= 1)
        row.blanks = enDash + QLatin1Char(' ') + NumberText::integer(item.blankCount);

    QStringList notes;
    // One note that suggests a key check colours the whole notes text; later notes do not set the
    // tone back.
    for (const ItemNote& note : item.notes) {
        notes << note.text();
        if (note.suggestsKeyCheck())
            row.notesTone = Tone::problem;
    }
    row.notes = notes.join(QStringLiteral("; "));
    // Added as separate parts, so a row without notes ends after the last choice with no trailing
    // comma.
    spoken << notes;
    row.spoken = spoken.join(QStringLiteral(", "));
    return row;
}

} // namespace ReportRules
