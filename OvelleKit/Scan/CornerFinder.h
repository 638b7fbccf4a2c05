#pragma once

#include "CornerMethod.h"
#include "GrayImage.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Finds the centres of the four solid squares printed near a sheet's corners in a page
// image, whatever its rotation, skew, scale and noise. Positions are page-image pixels,
// origin at the top-left pixel corner, y down (pixel (i, j) centred at (i + .5, j + .5)).
//
// A pixel is dark when its value is strictly below the threshold. `squareSide` is the
// expected side of a corner square in image pixels (page reading passes
// max(width, height) ÷ page height in points × 18).
//
// Each route gives all four corners, in the order of the search regions (top-left,
// top-right, bottom-right, bottom-left of the image as it lies), or nothing.
namespace CornerFinder {

using Corners = std::array<QPointF, 4>;

// Otsu's threshold over a sample of at most about 200 000 pixels (every n ÷ 200000-th
// pixel), the first of equal maxima, clamped to 70…180; 128 for a single gray level.
std::uint8_t threshold(const GrayImage& image);

// The four corner areas searched, each 30% of the width by 30% of the height (cut to
// whole pixels), in the order top-left, top-right, bottom-right, bottom-left. Each one's
// target is the image corner it touches.
std::array<QRectF, 4> searchRegions(std::int64_t width, std::int64_t height);

// Rectangle detection in each region's crop, every candidate checked for size (0.7 s to
// 1.9 s), solid darkness (at least 0.55 within 0.3 side of its centre) and placed at the
// centroid of its dark pixels; the candidate nearest the region's target wins.
std::optional<Corners> findWithVision(const GrayImage& image, std::uint8_t threshold, double squareSide);

// 4-connected dark components in each region whose area, bounding box, proportions and
// fill fit a square of side s, and that fill the smallest rectangle around them as a
// square does (a round binder hole fills π/4 of it); the centroid of the one nearest the
// region's target wins. A component never grows past its region's edge.
std::optional<Corners> findBlobs(const GrayImage& image, std::uint8_t threshold, double squareSide);

// Every component of each region that findBlobs would accept, nearest the region's
// target first: the next-best squares when the nearest one proves wrong.
std::array<std::vector<QPointF>, 4> blobCandidates(const GrayImage& image, std::uint8_t threshold,
                                                   double squareSide);

// How much of the smallest (turned) rectangle around a set of pixels the pixels fill:
// 1 for a solid square or rectangle at any angle, π/4 for a disc.
double rectangleFill(const std::vector<QPoint>& pixels);

// The mean centre of the dark pixels in the square window of half side `halfSize`
// around `center`, clipped to the image. None when the clipped window is a single
// column or row (or nothing) or holds fewer than 4 dark pixels.
std::optional<QPointF> darkCentroid(const GrayImage& image, std::uint8_t threshold, QPointF center,
                                    double halfSize);

} // namespace CornerFinder
