/*
 * Works out how each question and the whole test performed, from the sheets that are not excluded.
 * analyzeItems scores every counted sheet once, ranks the sheets by points earned to form an upper
 * and a lower group, then walks the key to gather counts, statistics and notes per question, and
 * ends with the class summary. The lists of scores, percents, totals and group flags all share one
 * index, the sheet's place in the counted list, so they must stay in step. The small helpers
 * return 0 or no value where there is too little data.
 */
#include "ItemAnalysis.h"

#include "Reports/Scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

// --- ItemNote ------------------------------------------------------------------------------

QString ItemNote::text() const
{
    switch (kind) {
    case Kind::hard:
        return QStringLiteral("Hard: under 30% right");
    case Kind::easy:
        return QStringLiteral("Nearly everyone got it");
    case Kind::negative:
        return QStringLiteral("Lower scorers did better. Check the key");
    case Kind::strongDistractor:
        return QStringLiteral("Top students chose ") + Choices::letter(choice) + QStringLiteral(". Check the key");
    case Kind::unusedDistractor:
        return QStringLiteral("Nobody chose ") + Choices::letter(choice);
    }
    return {};
}

bool ItemNote::suggestsKeyCheck() const
{
    return kind == Kind::strongDistractor || kind == Kind::negative;
}

bool operator==(const ItemNote& a, const ItemNote& b)
{
    if (a.kind != b.kind)
        return false;
    // Only these two kinds carry a meaningful choice, so for the others it is ignored.
    if (a.kind == ItemNote::Kind::strongDistractor || a.kind == ItemNote::Kind::unusedDistractor)
        return a.choice == b.choice;
    return true;
}

// --- statistics ------------------------------------------------------------------------------

namespace {

double mean(const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Upper and lower groups hold the top and bottom 27 % of the ranking, the classic
// proportion for the discrimination index; with three sheets or fewer there are none.
int groupSize(int n)
{
    if (n <= 3)
        return 0;
    // Rounds to the nearest whole sheet: 4 sheets give groups of 1, 10 give 3 (from 2.7) and 30
    // give 8 (from 8.1).
    return std::max(1, static_cast<int>(std::round(0.27 * n)));
}

// Band of ten percentage points, 100 % in the top band with the 90s.
int band(double percent)
{
    // 87.5 falls in band 8; 100 gives 10 and is brought down to 9, the last band.
    const double value = std::trunc(percent / 10);
    if (!(value >= 0))  // also catches NaN
        return 0;
    return value > 9 ? 9 : static_cast<int>(value);
}

// A total order on reals with NaN below every number: sorting with a plain < on a
// NaN (points that overflowed in a damaged stored test) is undefined behaviour.
bool lessThan(double a, double b)
{
    if (std::isnan(a))
        return !std::isnan(b);
    return !std::isnan(b) && a < b;
}

} // namespace

double ItemAnalysis::variance(const std::vector<double>& values)
{
    if (values.size() < 2)
        return 0;
    const double m = mean(values);
    double sum = 0;
    for (double v : values)
        sum += (v - m) * (v - m);
    // Divides by the number of values, not by one less, so 1 and 3 give a variance of 1. The
    // correlation divides its sum the same way, which keeps the two consistent.
    return sum / static_cast<double>(values.size());
}

std::optional<double> ItemAnalysis::correlation(const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.size() < 2 || y.size() < 2)
        return std::nullopt;
    const double vx = variance(x);
    const double vy = variance(y);
    // A list without spread has no correlation and would make the divisor zero. Writing the test
    // as a negated "greater than" also turns away NaN.
    if (!(vx > 0) || !(vy > 0))
        return std::nullopt;
    const double mx = mean(x);
    const double my = mean(y);
    const std::size_t common = std::min(x.size(), y.size());
    double sum = 0;
    for (std::size_t i = 0; i < common; ++i)
        sum += (x[i] - mx) * (y[i] - my);
    return sum / static_cast<double>(x.size()) / std::sqrt(vx * vy);
}

// --- analysis --------------------------------------------------------------------------------

ItemAnalysis ItemAnalysis::analyzeItems(const Exam& exam, const std::vector<ScannedSheet>& sheets)
{
    // These pointers refer into the caller's vector, so no sheet is copied.
    std::vector<const ScannedSheet*> counted;
    for (const ScannedSheet& sheet : sheets)
        if (!sheet.excluded)
            counted.push_back(&sheet);
    const int n = static_cast<int>(counted.size());
    const int choiceCount = std::max(0, exam.choiceCount);

    std::vector<SheetScore> scores;
    std::vector<double> percents;
    std::vector<double> totals;
    scores.reserve(counted.size());
    for (const ScannedSheet* sheet : counted) {
        scores.push_back(Scoring::scoreSheet(*sheet, exam));
        percents.push_back(scores.back().percent());
        totals.push_back(scores.back().earned);
    }

    // Highest total first; a stable sort keeps the given order among equal totals, so
    // the earlier sheet wins a place at the group boundary.
    std::vector<int> ranking(static_cast<std::size_t>(n));
    std::iota(ranking.begin(), ranking.end(), 0);
    // The arguments are swapped to sort downwards, which puts a NaN total last, at the bottom of
    // the ranking.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [&](int a, int b) { return lessThan(totals[static_cast<std::size_t>(b)], totals[static_cast<std::size_t>(a)]); });
    const int e = groupSize(n);
    std::vector<bool> inUpper(static_cast<std::size_t>(n), false);
    std::vector<bool> inLower(static_cast<std::size_t>(n), false);
    // Takes e sheets from each end of the ranking. At 27 % each the groups cannot overlap: with 6
    // sheets, e is 2 and two sheets belong to neither.
    for (int i = 0; i < e; ++i) {
        inUpper[static_cast<std::size_t>(ranking[static_cast<std::size_t>(i)])] = true;
        inLower[static_cast<std::size_t>(ranking[static_cast<std::size_t>(n - 1 - i)])] = true;
    }

    ItemAnalysis analysis;
    int reliabilityItems = 0;
    double itemVarianceSum = 0;
    for (std::size_t q = 0; q < exam.key.size(); ++q) {
        const QuestionKey& key = exam.key[q];
        ItemStats item;
        item.question = static_cast<int>(q);
        item.key = key.correct;
        item.dropped = key.dropped;
        item.count = n;
        item.choiceCounts.assign(static_cast<std::size_t>(choiceCount), 0);
        std::vector<int> upperCounts(static_cast<std::size_t>(choiceCount), 0);
        int upperRight = 0;
        int lowerRight = 0;
        std::vector<double> itemScores;
        itemScores.reserve(counted.size());

        for (int s = 0; s < n; ++s) {
            const SheetScore& score = scores[static_cast<std::size_t>(s)];
            // Both lists have questionCount entries; a key entry beyond them (a damaged
            // stored test) reads as no answer and not right.
            const std::optional<int> r = q < score.responses.size() ? score.responses[q] : std::nullopt;
            const bool right = q < score.correct.size() && score.correct[q].value_or(false);
            // An answer outside the test's choices counts as blank. Each sheet therefore adds to
            // exactly one counter, and the choice counts plus the blanks come to n.
            const bool isChoice = r && *r >= 0 && *r < choiceCount;
            if (isChoice)
                ++item.choiceCounts[static_cast<std::size_t>(*r)];
            else
                ++item.blankCount;
            if (right)
                ++item.correctCount;
            if (inUpper[static_cast<std::size_t>(s)]) {
                if (right)
                    ++upperRight;
                if (isChoice)
                    ++upperCounts[static_cast<std::size_t>(*r)];
            }
            if (inLower[static_cast<std::size_t>(s)] && right)
                ++lowerRight;
            // Right earns the question's full points and anything else 0; the correlation and the
            // reliability below are built on these values.
            itemScores.push_back(right ? key.points : 0);
        }

        item.p = n > 0 ? static_cast<double>(item.correctCount) / n : 0;
        // Ranges from -1 to 1: with groups of 3, three right in the upper and one in the lower
        // give 2 / 3, about 0.67.
        item.discrimination = e > 0 ? static_cast<double>(upperRight - lowerRight) / e : 0;

        // A dropped or unkeyed question still gets its counts, but no correlation, no notes and no
        // part in the reliability.
        const bool counts = !key.dropped && !key.correct.empty();
        if (counts && n >= 3) {
            // Takes the question's own points out of each total, so that it is not correlated with
            // itself: a total of 8 with 2 earned here leaves 6.
            std::vector<double> rest;
            rest.reserve(itemScores.size());
            for (int s = 0; s < n; ++s)
                rest.push_back(totals[static_cast<std::size_t>(s)] - itemScores[static_cast<std::size_t>(s)]);
            item.pointBiserial = correlation(itemScores, rest);
            ++reliabilityItems;
            itemVarianceSum += variance(itemScores);
        }

        if (n > 0 && counts) {
            // Both limits are strict: 3 right of 10 is not yet hard, and 19 of 20 is not yet easy.
            if (item.p < 0.3)
                item.notes.push_back(ItemNote::hard());
            if (item.p > 0.95)
                item.notes.push_back(ItemNote::easy());
            if (e > 0 && item.discrimination < 0)
                item.notes.push_back(ItemNote::negative());
            std::vector<int> distractors;
            for (int c = 0; c < choiceCount; ++c)
                if (!key.correct.count(c))
                    distractors.push_back(c);
            if (e > 0 && !distractors.empty()) {
                // Only a larger count replaces the current pick, so the lowest choice wins a tie.
                int strongest = distractors.front();
                for (int d : distractors)
                    if (upperCounts[static_cast<std::size_t>(d)] > upperCounts[static_cast<std::size_t>(strongest)])
                        strongest = d;
                // An accepted choice beyond the test's choices was never counted: 0.
                int bestAccepted = 0;
                for (int c : key.correct)
                    if (c >= 0 && c < choiceCount)
                        bestAccepted = std::max(bestAccepted, upperCounts[static_cast<std::size_t>(c)]);
                // A tie with the best accepted choice raises no note. If 2 of the upper group
                // chose B and 1 chose the keyed A, B is noted.
                if (upperCounts[static_cast<std::size_t>(strongest)] > bestAccepted)
                    item.notes.push_back(ItemNote::strongDistractor(strongest));
            }
            // With fewer than ten sheets an untouched choice says little.
            if (n >= 10)
                for (int d : distractors)
                    if (item.choiceCounts[static_cast<std::size_t>(d)] == 0)
                        item.notes.push_back(ItemNote::unusedDistractor(d));
        }
        analysis.items.push_back(std::move(item));
    }

    ExamSummary& summary = analysis.summary;
    summary.count = n;
    for (int s = 0; s < n; ++s) {
        const double percent = percents[static_cast<std::size_t>(s)];
        ++summary.histogram[static_cast<std::size_t>(band(percent))];
        const int version = counted[static_cast<std::size_t>(s)]->version;
        // Holds a sum for now; the next loop divides it by the version's count, so 80 and 90
        // become 170 and then 85. Filling both maps together means no sum is divided by zero.
        summary.versionMeans[version] += percent;
        ++summary.versionCounts[version];
    }
    for (auto& [version, sum] : summary.versionMeans)
        sum /= summary.versionCounts[version];

    // Items are weighted by their points, so with unequal points this is coefficient alpha.
    const double totalVariance = variance(totals);
    // At least two items are needed because k - 1 is a divisor, and the total variance must be
    // above zero for the same reason.
    if (n >= 3 && reliabilityItems >= 2 && totalVariance > 0) {
        const double k = reliabilityItems;
        // With 4 items, item variances adding up to 0.8 and a total variance of 2, this gives 4 /
        // 3 * (1 - 0.4) = 0.8.
        summary.reliability = k / (k - 1) * (1 - itemVarianceSum / totalVariance);
    }

    if (n > 0) {
        summary.mean = mean(percents);
        std::vector<double> sorted = percents;
        std::sort(sorted.begin(), sorted.end(), lessThan);
        const std::size_t middle = sorted.size() / 2;
        // An even count averages the two middle values: 60, 70, 80 and 90 give 75.
        summary.median = sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        summary.high = sorted.back();
        summary.low = sorted.front();
    }
    // variance returns 0 for fewer than two sheets, so this needs no check on n.
    summary.standardDeviation = std::sqrt(variance(percents));
    return analysis;
}
