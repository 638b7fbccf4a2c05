#include "MarkReading.h"

#include "Support/EnumNames.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr EnumNames<MarkFlag, 3> markFlagNames{
    "MarkFlag", {{{MarkFlag::blank, "blank"}, {MarkFlag::double_, "double"}, {MarkFlag::faint, "faint"}}}};

} // namespace

QString rawValue(MarkFlag flag)
{
    return markFlagNames.name(flag);
}

std::optional<MarkFlag> markFlagFromRawValue(const QString& raw)
{
    return markFlagNames.parse(raw);
}

namespace {

// Bubble indexes by fill, highest first; equal fills keep ascending index order.
std::vector<int> byFill(const std::vector<double>& fills)
{
    std::vector<int> order(fills.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return fills[static_cast<std::size_t>(a)] > fills[static_cast<std::size_t>(b)];
    });
    return order;
}

} // namespace

std::vector<int> MarkRead::markedChoices(double threshold) const
{
    std::vector<int> result;
    for (int i : byFill(fills))
        if (fills[static_cast<std::size_t>(i)] >= threshold)
            result.push_back(i);
    return result;
}

MarkRead MarkRead::empty(int count)
{
    return MarkRead{std::vector<double>(static_cast<std::size_t>(std::max(0, count)), 0.0), std::nullopt,
                    MarkFlag::blank, std::nullopt};
}

namespace MarkReading {

std::pair<double, double> calibrate(std::vector<double> samples)
{
    if (samples.empty())
        return {0.0, 0.7};
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double paper = samples[std::min(n - 1, static_cast<std::size_t>(0.3 * static_cast<double>(n)))];
    // Samples clearly darker than paper are the marks; their median is the page's ink.
    const auto firstMarked = std::lower_bound(samples.begin(), samples.end(), paper + 0.22);
    const std::size_t marked = static_cast<std::size_t>(samples.end() - firstMarked);
    const double candidate = marked < 2 ? paper + 0.6 : *(firstMarked + static_cast<std::ptrdiff_t>(marked / 2));
    return {paper, std::min(1.0, std::max(candidate, paper + 0.3))};
}

std::optional<std::vector<double>> unevenLight(const std::vector<double>& paperBrightness)
{
    // Nothing measured, or a level that is no brightness: nothing to even out.
    if (paperBrightness.empty()
        || !std::all_of(paperBrightness.begin(), paperBrightness.end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    std::vector<double> sorted = paperBrightness;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double best = sorted[std::min(n - 1, static_cast<std::size_t>(0.95 * static_cast<double>(n)))];
    // The paper around the bubbles of scans (copier grain, specks, rules) and of photos
    // under a room's light (12 % dimmer at the frame's far corner) lies at 0.94 of the
    // best-lit or more; a shadow of a hand or a phone at 0.75 or less. Ink that a mark
    // spills over it is not light: the paper is measured without it (withoutInk). In even
    // light every page is read exactly as it always was.
    constexpr double even = 0.9;
    if (!(best > 0) || !std::isfinite(best) || sorted.front() >= even * best)
        return std::nullopt;
    std::vector<double> light;
    light.reserve(n);
    for (double paper : paperBrightness)
        light.push_back(paper / best);
    return light;
}

std::vector<double> inEvenLight(const std::vector<double>& samples, const std::vector<double>& light)
{
    // Paper darker than darkestLight is no shadow this reader sees through: its bubbles are
    // evened out only that far, so that they read darker than they are rather than lose a
    // mark, and their rows go to Review (inShadow).
    constexpr double darkest = darkestLight;
    std::vector<double> result;
    result.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double l = i < light.size() && std::isfinite(light[i]) ? std::max(darkest, light[i]) : 1.0;
        result.push_back(std::clamp(1 - (1 - samples[i]) / l, 0.0, 1.0));
    }
    return result;
}

std::vector<double> withoutInk(const std::vector<double>& gaps, int rows, int columns)
{
    if (rows < 3 || columns < 3 || gaps.size() != std::size_t(rows) * std::size_t(columns))
        return gaps;
    const auto index = [&](int r, int c) { return std::size_t(r) * std::size_t(columns) + std::size_t(c); };
    // A gap a tenth darker than the paper beyond it would tell the page's light uneven
    // (unevenLight), so a gap that much darker on every side is taken out: solid ink over
    // a gap left a sixth to a quarter of the paper's brightness on copier pages with 13-
    // and 14-point spills, and a spill's edge across one anything between. A shadow's
    // darkness goes on beyond its edge, so a gap under it always has a side along which the
    // paper gets no brighter, on the grid or in the paper around it. Six gaps: a mark
    // spilling to 14 points covers the two gaps above and below it, so n spilled rows in a
    // row cover n + 1 gaps down a column, and the gap at one end of them sees paper only
    // past the other end. With three, runs of three and four spilled rows (a third of a
    // two-choice sheet's rows spilled at random has them) stayed dark and the whole page
    // was judged as shaded; six takes out runs of five, as many rows as the printed rings
    // are looked for inwards (Registration::check).
    constexpr double brighter = 1.1;
    constexpr int reach = 6;
    std::vector<bool> covered(gaps.size(), false);
    for (int r = 1; r + 1 < rows; ++r) {
        for (int c = 1; c + 1 < columns; ++c) {
            const double level = gaps[index(r, c)];
            if (!std::isfinite(level))
                continue;
            bool everySide = true;
            for (const auto& [dr, dc] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                bool found = false;
                for (int k = 1; k <= reach && !found; ++k) {
                    const int rr = r + dr * k;
                    const int cc = c + dc * k;
                    if (rr < 0 || cc < 0 || rr >= rows || cc >= columns)
                        break;
                    found = gaps[index(rr, cc)] >= brighter * level;
                }
                if (!found) {
                    everySide = false;
                    break;
                }
            }
            covered[index(r, c)] = everySide;
        }
    }
    std::vector<double> result = gaps;
    std::vector<double> around;
    for (int r = 1; r + 1 < rows; ++r) {
        for (int c = 1; c + 1 < columns; ++c) {
            if (!covered[index(r, c)])
                continue;
            // The paper of the grid itself within two gaps: a 2 × 2 patch of ink at a
            // grid's corner has none among its eight neighbours.
            around.clear();
            for (int rr = std::max(1, r - 2); rr <= std::min(rows - 2, r + 2); ++rr)
                for (int cc = std::max(1, c - 2); cc <= std::min(columns - 2, c + 2); ++cc)
                    if (!covered[index(rr, cc)] && std::isfinite(gaps[index(rr, cc)]))
                        around.push_back(gaps[index(rr, cc)]);
            if (around.empty())
                continue;
            std::sort(around.begin(), around.end());
            const std::size_t n = around.size();
            result[index(r, c)] = n % 2 ? around[n / 2] : (around[n / 2 - 1] + around[n / 2]) / 2;
        }
    }
    return result;
}

MarkRead inShadow(MarkRead read)
{
    read.choice.reset();
    read.strongest.reset();
    read.flag = MarkFlag::faint;
    read.inShadow = true;
    return read;
}

std::vector<double> normalize(const std::vector<double>& samples, double paper, double ink)
{
    const double span = std::max(0.05, ink - paper);
    std::vector<double> result;
    result.reserve(samples.size());
    for (double v : samples) {
        double f = (v - paper) / span;
        if (f <= 0)
            f = 0;
        else if (f > 1.5)
            f = 1.5;
        result.push_back(f);
    }
    return result;
}

MarkRead read(const std::vector<double>& fills, const MarkThresholds& thresholds)
{
    MarkRead result;
    result.fills = fills;
    const std::vector<int> order = byFill(fills);
    if (order.empty()) {
        result.flag = MarkFlag::blank;
        return result;
    }
    const double top = fills[static_cast<std::size_t>(order[0])];
    if (top < thresholds.faint) {
        result.flag = MarkFlag::blank;
        return result;
    }
    result.strongest = order[0];
    if (top < thresholds.mark) {
        result.flag = MarkFlag::faint;
        return result;
    }
    const double second = order.size() > 1 ? fills[static_cast<std::size_t>(order[1])] : 0.0;
    if (second >= thresholds.mark) {
        result.flag = MarkFlag::double_;
        return result;
    }
    if (second < thresholds.faint || top - second >= thresholds.margin) {
        result.choice = order[0];
        return result;
    }
    result.flag = MarkFlag::double_;
    return result;
}

QString doubleNote(const QStringList& letters)
{
    if (letters.isEmpty())
        return QStringLiteral("More than one bubble is marked.");
    // "Both" only fits two; a row the teacher filled three times over lists them as a series.
    if (letters.size() <= 2)
        return letters.join(QStringLiteral(" and ")) + QStringLiteral(" are both marked.");
    return letters.first(letters.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + letters.last()
        + QStringLiteral(" are all marked.");
}

} // namespace MarkReading

Json::Value toJson(MarkFlag flag)
{
    return markFlagNames.toJson(flag);
}

void fromJson(const Json::Value& value, MarkFlag& flag)
{
    flag = markFlagNames.fromJson(value);
}

Json::Value toJson(const MarkRead& read)
{
    Json::Value result{{"fills", Json::doubleArray(read.fills)}};
    if (read.choice)
        result["choice"] = *read.choice;
    if (read.flag)
        result["flag"] = toJson(*read.flag);
    if (read.strongest)
        result["strongest"] = *read.strongest;
    // Written only when set, so that every other row is stored as it always was; a version
    // that doesn't know the key reads the row as a faint one without a suggestion.
    if (read.inShadow)
        result["inShadow"] = true;
    return result;
}

void fromJson(const Json::Value& value, MarkRead& read)
{
    read.fills = Json::toDoubleArray(Json::required(value, "fills"));
    read.choice = Json::readOptionalKey<int>(value, "choice");
    read.flag = Json::readOptionalKey<MarkFlag>(value, "flag");
    read.strongest = Json::readOptionalKey<int>(value, "strongest");
    read.inShadow = Json::readOptionalKey<bool>(value, "inShadow").value_or(false);
}

Json::Value toJson(const MarkThresholds& thresholds)
{
    return Json::Value{{"mark", Json::number(thresholds.mark)},
                       {"faint", Json::number(thresholds.faint)},
                       {"margin", Json::number(thresholds.margin)}};
}

void fromJson(const Json::Value& value, MarkThresholds& thresholds)
{
    thresholds.mark = Json::toDouble(Json::required(value, "mark"));
    thresholds.faint = Json::toDouble(Json::required(value, "faint"));
    thresholds.margin = Json::toDouble(Json::required(value, "margin"));
}
