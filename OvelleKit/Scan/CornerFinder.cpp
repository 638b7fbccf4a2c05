/*
 * Locates a page's four corner squares by two independent routes, one built on rectangle detection
 * and one on flood-filled dark components. Both expect a threshold and a square side worked out
 * beforehand, and both look only in the regions from searchRegions. The index r ties a region to
 * its target and its result slot, so those arrays must keep one order. The detection route works
 * in crop coordinates and shifts each result back, while the component route reads the whole image
 * in place. Nothing is kept between calls, and one region without a square makes either route give
 * nothing.
 */
#include "CornerFinder.h"

#include "RectangleDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// --- CornerFinder ----------------------------------------------------------------------------

namespace CornerFinder {

namespace {

// The order must match searchRegions, because callers pair the two arrays by index.
std::array<QPointF, 4> regionTargets(std::int64_t width, std::int64_t height)
{
    const double w = double(width);
    const double h = double(height);
    return {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)};
}

// The least share of its smallest rectangle that a component must fill to be a square.
constexpr double squareFill = 0.86;

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

std::uint8_t threshold(const GrayImage& image)
{
    const std::vector<std::uint8_t>& pixels = image.pixels();
    const std::size_t n = pixels.size();
    // Integer division keeps the step at 1 below 400 000 pixels; 3 740 000 pixels give step 18 and
    // 207 778 samples.
    const std::size_t step = n >= 200000 ? n / 200000 : 1;

    std::array<double, 256> histogram{};
    double total = 0;
    for (std::size_t index = 0; index < n; index += step) {
        histogram[pixels[index]] += 1;
        total += 1;
    }
    // With the sum over all levels known, the mean above each split comes by subtraction, so one
    // pass over the levels is enough.
    double grandSum = 0;
    for (int k = 0; k < 256; ++k)
        grandSum += k * histogram[k];

    // Stays 128 when no split scores above 0, as with an empty image or a single gray level.
    int chosen = 128;
    double best = 0;
    double weightBelow = 0;
    double sumBelow = 0;
    for (int k = 0; k < 256; ++k) {
        weightBelow += histogram[k];
        // Levels darker than the darkest sample leave the lower class empty, and its mean would
        // divide by zero.
        if (weightBelow == 0)
            continue;
        const double weightAbove = total - weightBelow;
        // Once every sample is at or below k, no later split can separate anything.
        if (weightAbove <= 0)
            break;
        sumBelow += k * histogram[k];
        const double meanBelow = sumBelow / weightBelow;
        const double meanAbove = (grandSum - sumBelow) / weightAbove;
        // The variance between the two classes, left unscaled since a constant factor doesn't move
        // the maximum.
        const double score = weightBelow * weightAbove * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        // Strictly greater: the first of equal maxima wins.
        if (score > best) {
            best = score;
            chosen = k;
        }
    }
    // With 100 samples at 40 and 900 at 240, each split from 40 to 239 scores the same, so 40 is
    // chosen and raised to 70; pixels of value 40 then count as dark.
    return static_cast<std::uint8_t>(std::clamp(chosen, 70, 180));
}

std::array<QRectF, 4> searchRegions(std::int64_t width, std::int64_t height)
{
    const double w = double(width);
    const double h = double(height);
    // Whole-pixel sizes let blobCandidates turn the regions into integers without loss. A 1275 ×
    // 1650 image gives 382 × 495, with the right-hand regions starting at column 893.
    const double rw = std::trunc(0.3 * w);
    const double rh = std::trunc(0.3 * h);
    return {QRectF(0, 0, rw, rh), QRectF(w - rw, 0, rw, rh), QRectF(w - rw, h - rh, rw, rh),
            QRectF(0, h - rh, rw, rh)};
}

std::optional<QPointF> darkCentroid(const GrayImage& image, std::uint8_t threshold, QPointF center,
                                    double halfSize)
{
    // Must come before the clipping: max and min would turn a NaN centre into the full width or
    // height of the image instead of rejecting it.
    if (!std::isfinite(center.x()) || !std::isfinite(center.y()) || !std::isfinite(halfSize))
        return std::nullopt;
    // Both ends are inclusive: centre 100.5 with half size 10 covers columns 90 to 110.
    const double firstColumn = std::trunc(std::max(0.0, center.x() - halfSize));
    const double lastColumn = std::trunc(std::min(double(image.width() - 1), center.x() + halfSize));
    const double firstRow = std::trunc(std::max(0.0, center.y() - halfSize));
    const double lastRow = std::trunc(std::min(double(image.height() - 1), center.y() + halfSize));
    // Also rejects a window wholly outside the image, whose clipped ends come out reversed, so the
    // loops below never index past the pixels.
    if (!(firstColumn < lastColumn) || !(firstRow < lastRow))
        return std::nullopt;

    const std::int64_t x0 = static_cast<std::int64_t>(firstColumn);
    const std::int64_t x1 = static_cast<std::int64_t>(lastColumn);
    const std::int64_t y0 = static_cast<std::int64_t>(firstRow);
    const std::int64_t y1 = static_cast<std::int64_t>(lastRow);
    const std::int64_t width = image.width();
    const std::uint8_t* pixels = image.data();
    double sumX = 0;
    double sumY = 0;
    std::int64_t count = 0;
    for (std::int64_t y = y0; y <= y1; ++y) {
        const std::uint8_t* row = pixels + y * width;
        for (std::int64_t x = x0; x <= x1; ++x) {
            if (row[x] < threshold) {
                // Counting pixels at their centres puts a block over columns 10 to 19 at 15, its
                // true middle.
                sumX += double(x) + 0.5;
                sumY += double(y) + 0.5;
                ++count;
            }
        }
    }
    if (count < 4)
        return std::nullopt;
    return QPointF(sumX / double(count), sumY / double(count));
}

std::optional<Corners> findWithVision(const GrayImage& image, std::uint8_t threshold, double squareSide)
{
    const double s = squareSide;
    const std::array<QRectF, 4> regions = searchRegions(image.width(), image.height());
    const std::array<QPointF, 4> targets = regionTargets(image.width(), image.height());
    Corners corners;
    for (std::size_t r = 0; r < 4; ++r) {
        const QRectF& region = regions[r];
        const GrayImage crop = image.cropped(region);
        const double cw = double(crop.width());
        const double ch = double(crop.height());

        // The size floor here is half of s, looser than the 0.7 s check below, which decides. For
        // s = 37.5 and a 382 × 495 crop it is 18.75 / 382, about 0.049.
        RectangleDetector::Options options;
        options.minimumAspectRatio = 0.6;
        options.maximumAspectRatio = 1.0;
        // A fraction of the crop's shorter side, as the detector takes it (32-bit real).
        options.minimumSize = double(static_cast<float>((0.5 * s) / std::min(cw, ch)));
        options.maximumObservations = 12;
        options.quadratureTolerance = 30;
        options.minimumConfidence = 0.3;
        const std::vector<RectangleDetector::Rectangle> rectangles = RectangleDetector::detect(crop, options);
        if (rectangles.empty())
            return std::nullopt;

        // The target moves into crop coordinates like the candidates: (1275, 0) becomes (382, 0)
        // in a region starting at column 893.
        const QPointF target = targets[r] - region.topLeft();
        std::optional<QPointF> kept;
        double keptDistance = 0;
        for (const RectangleDetector::Rectangle& rectangle : rectangles) {
            const Corners& q = rectangle.corners;
            const QPointF centre = (q[0] + q[1] + q[2] + q[3]) / 4.0;
            const double side =
                (distance(q[0], q[1]) + distance(q[1], q[2]) + distance(q[2], q[3]) + distance(q[3], q[0])) / 4.0;
            // Written as the acceptance so that a NaN side or s rejects.
            if (!(side >= 0.7 * s && side <= 1.9 * s))
                continue;
            // Only the middle is sampled, so an empty outlined box fails even though its edges
            // form a good rectangle.
            if (crop.darkness(centre.x(), centre.y(), 0.3 * side) < 0.55)
                continue;
            // The window is 1.5 sides wide, enough for a square at any turn, whose half diagonal
            // is about 0.71 side. The centroid replaces the detected centre, so small errors in
            // the detected corners matter less.
            const std::optional<QPointF> candidate = darkCentroid(crop, threshold, centre, 0.75 * side);
            if (!candidate)
                continue;
            const double d = distance(*candidate, target);
            if (!kept || d < keptDistance) {
                kept = candidate;
                keptDistance = d;
            }
        }
        if (!kept)
            return std::nullopt;
        // Back from crop to page coordinates.
        corners[r] = *kept + region.topLeft();
    }
    return corners;
}

double rectangleFill(const std::vector<QPoint>& pixels)
{
    if (pixels.empty())
        return 0;
    std::vector<cv::Point2f> points;
    points.reserve(pixels.size());
    for (const QPoint& p : pixels)
        points.emplace_back(float(p.x()), float(p.y()));
    const cv::RotatedRect box = cv::minAreaRect(points);
    // Pixel centres span one pixel less than the pixels themselves.
    const double area = (double(box.size.width) + 1) * (double(box.size.height) + 1);
    // A 10 × 10 block spans 9 × 9 between centres, so its area is taken as 100 and its fill is 1.
    // A single pixel gives 1 / 1 rather than a division by zero.
    return double(pixels.size()) / area;
}

// Flood-fills each region on its own and keeps the components shaped like a square. A region that
// is empty or too large to index leaves its list empty, which findBlobs treats as a failure.
std::array<std::vector<QPointF>, 4> blobCandidates(const GrayImage& image, std::uint8_t threshold, double squareSide)
{
    const double s = squareSide;
    const std::array<QRectF, 4> regions = searchRegions(image.width(), image.height());
    const std::array<QPointF, 4> targets = regionTargets(image.width(), image.height());
    const std::int64_t imageWidth = image.width();
    const std::uint8_t* pixels = image.data();

    std::array<std::vector<QPointF>, 4> result;
    std::vector<std::uint8_t> visited;
    std::vector<std::int32_t> stack;
    std::vector<QPoint> component;
    for (std::size_t r = 0; r < 4; ++r) {
        const std::int64_t rx = static_cast<std::int64_t>(regions[r].x());
        const std::int64_t ry = static_cast<std::int64_t>(regions[r].y());
        const std::int64_t rw = static_cast<std::int64_t>(regions[r].width());
        const std::int64_t rh = static_cast<std::int64_t>(regions[r].height());
        if (rw <= 0 || rh <= 0)
            continue;
        // Region pixel indices live on the stack as 32-bit integers.
        if (rw * rh > std::numeric_limits<std::int32_t>::max())
            continue;

        // Takes region coordinates and reads the full image, so no crop is copied.
        const auto dark = [&](std::int64_t x, std::int64_t y) {
            return pixels[(ry + y) * imageWidth + rx + x] < threshold;
        };
        visited.assign(static_cast<std::size_t>(rw * rh), 0);
        std::vector<std::pair<double, QPointF>> found;
        for (std::int64_t y = 0; y < rh; ++y) {
            for (std::int64_t x = 0; x < rw; ++x) {
                const std::int64_t start = y * rw + x;
                if (visited[static_cast<std::size_t>(start)])
                    continue;
                // Light pixels are marked too, so each pixel is tested for darkness once.
                visited[static_cast<std::size_t>(start)] = 1;
                if (!dark(x, y))
                    continue;

                std::int64_t area = 0;
                std::int64_t sumX = 0;
                std::int64_t sumY = 0;
                std::int64_t minX = x, maxX = x, minY = y, maxY = y;
                component.clear();
                stack.clear();
                stack.push_back(static_cast<std::int32_t>(start));
                while (!stack.empty()) {
                    const std::int64_t index = stack.back();
                    stack.pop_back();
                    // Undoes y * rw + x: with rw = 382, index 1000 is column 236 of row 2.
                    const std::int64_t px = index % rw;
                    const std::int64_t py = index / rw;
                    ++area;
                    sumX += px;
                    sumY += py;
                    minX = std::min(minX, px);
                    maxX = std::max(maxX, px);
                    minY = std::min(minY, py);
                    maxY = std::max(maxY, py);
                    // Only components small enough to be a square are measured later;
                    // a black border's pixels need not be kept.
                    if (double(area) <= 2.4 * s * s)
                        component.emplace_back(int(px), int(py));
                    const auto visit = [&](std::int64_t nx, std::int64_t ny) {
                        if (nx < 0 || ny < 0 || nx >= rw || ny >= rh)
                            return;
                        const std::int64_t neighbour = ny * rw + nx;
                        if (visited[static_cast<std::size_t>(neighbour)])
                            return;
                        // Marked when pushed, not when popped; otherwise a pixel reached from two
                        // neighbours would be stacked and counted twice.
                        visited[static_cast<std::size_t>(neighbour)] = 1;
                        if (dark(nx, ny))
                            stack.push_back(static_cast<std::int32_t>(neighbour));
                    };
                    visit(px - 1, py);
                    visit(px + 1, py);
                    visit(px, py - 1);
                    visit(px, py + 1);
                }

                const double a = double(area);
                const double w = double(maxX - minX + 1);
                const double h = double(maxY - minY + 1);
                // The area limit here must not exceed the one used while collecting pixels: a
                // longer component has an incomplete list, and failing this test keeps it from
                // rectangleFill. For s = 37.5 the area runs from about 703 to 3375. A solid square
                // turned 20° fills about 0.61 of its upright box and passes the last test; at 45°
                // it fills half and fails.
                const bool sized = a >= 0.5 * s * s && a <= 2.4 * s * s && w >= 0.55 * s && w <= 1.9 * s
                    && h >= 0.55 * s && h <= 1.9 * s && w / h >= 0.6 && w / h <= 1.67 && a / (w * h) >= 0.6;
                // A printed square fills 0.93 or more of its smallest rectangle from 50
                // dpi up, turned or not; a punched hole, a disc, 0.79 at most.
                if (!sized || rectangleFill(component) < squareFill)
                    continue;
                // Mean column 14.5 in a region starting at 893 gives 908: the region's origin is
                // added, then half a pixel to reach the pixel centre.
                const QPointF centre(double(sumX) / a + double(rx) + 0.5, double(sumY) / a + double(ry) + 0.5);
                found.emplace_back(distance(centre, targets[r]), centre);
            }
        }
        // Stable, so components equally far from the target stay in scan order and the result is
        // repeatable.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [d, centre] : found)
            result[r].push_back(centre);
    }
    return result;
}

std::optional<Corners> findBlobs(const GrayImage& image, std::uint8_t threshold, double squareSide)
{
    const std::array<std::vector<QPointF>, 4> candidates = blobCandidates(image, threshold, squareSide);
    Corners corners;
    for (std::size_t r = 0; r < 4; ++r) {
        if (candidates[r].empty())
            return std::nullopt;
        // The lists are sorted by distance, so the front is the nearest square.
        corners[r] = candidates[r].front();
    }
    return corners;
}

} // namespace CornerFinder
