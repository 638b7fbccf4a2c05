#include "RectangleDetector.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace RectangleDetector {

namespace {

// The outline is simplified with a tolerance of 2% of its length. A traced square with
// ragged, noisy or slightly rotated edges reduces to its four corners; a filled circle
// (a bubble) needs a tolerance of 30% of its radius to pass for a quadrilateral and at
// 2% (12.6% of the radius) keeps six or more vertices, so it never does.
constexpr double simplification = 0.02;

double length(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The interior angle at `corner`, in degrees.
double angleAt(const QPointF& previous, const QPointF& corner, const QPointF& next)
{
    const QPointF u = previous - corner;
    const QPointF v = next - corner;
    const double cosine = (u.x() * v.x() + u.y() * v.y()) / (std::hypot(u.x(), u.y()) * std::hypot(v.x(), v.y()));
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// Clockwise on screen (y down), starting at the corner nearest the top-left.
std::array<QPointF, 4> ordered(const std::vector<cv::Point>& quad)
{
    std::array<QPointF, 4> points;
    for (std::size_t k = 0; k < 4; ++k)
        // Traced points are pixel indices; their centres lie half a pixel further on.
        points[k] = QPointF(quad[k].x + 0.5, quad[k].y + 0.5);
    double twiceArea = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const QPointF& a = points[k];
        const QPointF& b = points[(k + 1) % 4];
        twiceArea += a.x() * b.y() - b.x() * a.y();
    }
    if (twiceArea < 0)
        std::reverse(points.begin(), points.end());
    std::size_t first = 0;
    for (std::size_t k = 1; k < 4; ++k)
        if (points[k].x() + points[k].y() < points[first].x() + points[first].y())
            first = k;
    std::rotate(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(first), points.end());
    return points;
}

} // namespace

std::vector<Rectangle> detect(const GrayImage& image, const Options& options)
{
    if (image.width() < 3 || image.height() < 3 || options.maximumObservations < 1)
        return {};
    const int width = static_cast<int>(image.width());
    const int height = static_cast<int>(image.height());
    const double minimumSide = options.minimumSize * std::min(width, height);

    std::vector<std::vector<cv::Point>> outlines;
    try {
        const cv::Mat source(height, width, CV_8UC1, const_cast<std::uint8_t*>(image.data()),
                             static_cast<std::size_t>(width));
        // One gray level has no edges; Otsu would still split it (at that level) and make
        // the whole image one shape, outlined along its border.
        double darkest = 0;
        double lightest = 0;
        cv::minMaxLoc(source, &darkest, &lightest);
        if (darkest == lightest)
            return {};
        cv::Mat ink;
        cv::threshold(source, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        // Every outline, holes included: a square printed inside a frame or touching a
        // ruled line still has its own inner or outer outline to find.
        cv::findContours(ink, outlines, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    } catch (const cv::Exception&) {
        return {};
    }

    std::vector<Rectangle> found;
    std::vector<cv::Point> quad;
    for (const std::vector<cv::Point>& outline : outlines) {
        // Specks of noise are by far the most outlines: drop them before any real work.
        const cv::Rect bounds = cv::boundingRect(outline);
        if (std::max(bounds.width, bounds.height) + 1 < minimumSide)
            continue;
        cv::approxPolyDP(outline, quad, simplification * cv::arcLength(outline, true), true);
        if (quad.size() != 4 || !cv::isContourConvex(quad))
            continue;

        const std::array<QPointF, 4> corners = ordered(quad);
        double worstAngle = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const double angle = angleAt(corners[(k + 3) % 4], corners[k], corners[(k + 1) % 4]);
            worstAngle = std::max(worstAngle, std::abs(angle - 90.0));
        }
        if (worstAngle > options.quadratureTolerance)
            continue;

        const double across = (length(corners[0], corners[1]) + length(corners[3], corners[2])) / 2;
        const double down = (length(corners[0], corners[3]) + length(corners[1], corners[2])) / 2;
        const double shorter = std::min(across, down);
        const double longer = std::max(across, down);
        if (longer <= 0)
            continue;
        const double aspect = shorter / longer;
        if (aspect < options.minimumAspectRatio || aspect > options.maximumAspectRatio)
            continue;
        if (shorter < minimumSide)
            continue;

        const double outlineArea = cv::contourArea(outline);
        const double quadArea = cv::contourArea(quad);
        if (outlineArea <= 0 || quadArea <= 0)
            continue;
        const double fit = std::min(outlineArea, quadArea) / std::max(outlineArea, quadArea);
        const double confidence = fit * (1.0 - worstAngle / 90.0);
        if (confidence < options.minimumConfidence)
            continue;
        found.push_back({corners, confidence});
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const Rectangle& a, const Rectangle& b) { return a.confidence > b.confidence; });
    if (found.size() > static_cast<std::size_t>(options.maximumObservations))
        found.resize(static_cast<std::size_t>(options.maximumObservations));
    return found;
}

} // namespace RectangleDetector
