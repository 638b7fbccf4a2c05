#include "Registration.h"

#include "Sheets/SheetRenderer.h"

#include <QPainter>
#include <QPen>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace Registration {

namespace {

// Question bubbles stand 17 points apart and rows 19, ID bubbles 15 and 13.5: a search
// reach below half the pitch never lands on a neighbour's ring.
constexpr double questionReach = 7;
constexpr double idReach = 5.5;
// Normalized correlation with the ring alone. Printed rings, with their letter inside
// and a light mark or an erasure over them, score 0.6 to 0.95; bare paper, a solid
// fill and the blank gap between rows score below 0.4.
constexpr double ringLikeness = 0.5;

// An outlined bubble of radius `radius` points as printed (gray 0.3, line 0.8 points) on
// white, with 2 points of paper around it, at `scale` pixels per point.
cv::Mat ringTemplate(double radius, double scale)
{
    const double side = 2 * radius + 4;
    GrayImage ring = GrayImage::drawn(QSizeF(side, side), scale, 255, [&](QPainter& painter) {
        painter.setPen(QPen(SheetRenderer::gray(0.3), 0.8));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(side / 2, side / 2), radius, radius);
    });
    cv::Mat matrix(int(ring.height()), int(ring.width()), CV_8UC1, ring.data());
    return matrix.clone();
}

// Where the ring of `ring` lies around `expected` (straightened pixels), as an offset
// in points; none when nothing ring-like is within reach or the window leaves the image.
std::optional<QPointF> findRing(const cv::Mat& page, const cv::Mat& ring, QPointF expected, double reach,
                                double scale)
{
    const int span = int(std::lround(reach * scale));
    // The template's centre lies at the middle of its pixels.
    const double halfWidth = ring.cols / 2.0;
    const double halfHeight = ring.rows / 2.0;
    const int x0 = int(std::lround(expected.x() - halfWidth)) - span;
    const int y0 = int(std::lround(expected.y() - halfHeight)) - span;
    const cv::Rect window(x0, y0, ring.cols + 2 * span, ring.rows + 2 * span);
    if (window.x < 0 || window.y < 0 || window.x + window.width > page.cols || window.y + window.height > page.rows)
        return std::nullopt;
    cv::Mat scores;
    cv::matchTemplate(page(window), ring, scores, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    if (!std::isfinite(best) || best < ringLikeness)
        return std::nullopt;
    const double foundX = x0 + at.x + halfWidth;
    const double foundY = y0 + at.y + halfHeight;
    return QPointF((foundX - expected.x()) / scale, (foundY - expected.y()) / scale);
}

double length(QPointF p)
{
    return std::hypot(p.x(), p.y());
}

} // namespace

std::optional<double> ProbeGroup::medianOffset() const
{
    std::vector<double> distances;
    for (const Probe& probe : probes)
        if (probe.offset)
            distances.push_back(length(*probe.offset));
    if (distances.empty())
        return std::nullopt;
    std::sort(distances.begin(), distances.end());
    const std::size_t n = distances.size();
    return n % 2 ? distances[n / 2] : (distances[n / 2 - 1] + distances[n / 2]) / 2;
}

bool ProbeGroup::proven() const
{
    // One ring is enough (at 50 dpi a row's rings blur into its letters): a row filled
    // in or scribbled over from end to end leaves nothing to prove its place by.
    const std::optional<double> median = medianOffset();
    return median && *median <= tolerance;
}

bool Result::proven() const
{
    if (codeOffset && !(*codeOffset <= tolerance))
        return false;
    return std::all_of(groups.begin(), groups.end(), [](const ProbeGroup& group) { return group.proven(); });
}

bool Result::covered() const
{
    if (proven() || (codeOffset && !(*codeOffset <= tolerance)))
        return false;
    bool empty = false;
    for (const ProbeGroup& group : groups) {
        const std::optional<double> median = group.medianOffset();
        if (!median)
            empty = true;
        else if (!(*median <= tolerance))
            return false;
    }
    return empty;
}

double Result::worstOffset() const
{
    double worst = codeOffset.value_or(0);
    for (const ProbeGroup& group : groups) {
        const std::optional<double> median = group.medianOffset();
        worst = std::max(worst, median.value_or(std::numeric_limits<double>::infinity()));
    }
    return worst;
}

Result check(const GrayImage& straightened, const SheetLayout& layout, int page, double scale,
             std::optional<QPointF> codeCenter)
{
    Result result;
    if (straightened.width() <= 0 || straightened.height() <= 0)
        return result;
    const cv::Mat image(int(straightened.height()), int(straightened.width()), CV_8UC1,
                        const_cast<std::uint8_t*>(straightened.data()));
    const LayoutSignature& signature = layout.signature();

    // The first and last row of every column on the page: between them every question
    // row lies, so a mapping that holds at these ends holds for every bubble.
    const cv::Mat questionRing = ringTemplate(6, scale);
    std::map<int, std::pair<int, int>> columnEnds;  // column → (first, last) position
    const SheetLayout::QuestionRange range = layout.questionRange(page);
    for (int position = range.begin; position < range.end; ++position) {
        const int column = layout.rowLocation(position).column;
        auto [entry, added] = columnEnds.try_emplace(column, position, position);
        if (!added)
            entry->second.second = position;
    }
    // A row whose every bubble is filled or scribbled over shows no ring, nor one whose
    // marks spill over their neighbours' rings: then the nearest row inwards that shows one
    // stands for it, up to five rows in, never past the column's other end. Straightened
    // through a wrong corner, a sheet lies off more and more towards that corner across
    // the whole frame (720 points and more); five rows, 95 points, change that by little.
    constexpr int rowsIn = 5;
    const auto rowGroup = [&](int position, int inwards, int stop) {
        ProbeGroup group;
        for (int step = 0; step <= rowsIn && position != stop + inwards; ++step, position += inwards) {
            for (int choice = 0; choice < signature.choiceCount; ++choice) {
                const QPointF expected = SheetLayout::straightenedPoint(layout.bubbleCenter(position, choice), scale);
                group.probes.push_back({expected, findRing(image, questionRing, expected, questionReach, scale)});
            }
            if (group.medianOffset())
                break;
        }
        return group;
    };
    for (const auto& [column, ends] : columnEnds) {
        result.groups.push_back(rowGroup(ends.first, 1, ends.second));
        if (ends.second != ends.first)
            result.groups.push_back(rowGroup(ends.second, -1, ends.first));
    }

    // The outer ID columns: the ID is read from between them.
    if (page == 1 && signature.idDigits > 0) {
        const cv::Mat idRing = ringTemplate(SheetLayout::idBubbleRadius, scale);
        for (const int column : {0, signature.idDigits - 1}) {
            ProbeGroup group;
            for (int digit = 0; digit < 10; ++digit) {
                const QPointF expected = SheetLayout::straightenedPoint(layout.idBubbleCenter(column, digit), scale);
                group.probes.push_back({expected, findRing(image, idRing, expected, idReach, scale)});
            }
            result.groups.push_back(std::move(group));
            if (signature.idDigits == 1)
                break;
        }
    }

    if (codeCenter) {
        const QPointF expected = SheetLayout::straightenedPoint(layout.codeBox().center(), scale);
        result.codeOffset = length(*codeCenter - expected) / scale;
    }
    return result;
}

} // namespace Registration
