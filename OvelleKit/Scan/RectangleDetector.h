#pragma once

#include "GrayImage.h"

#include <QPointF>

#include <array>
#include <vector>

// Finds solid or outlined rectangles in a gray image: the stand-in for a platform
// rectangle detector that the corner finder asks for candidate squares. Dark shapes are
// split from the paper by Otsu's threshold over the whole image, their outlines traced
// and simplified to polygons, and the convex quadrilaterals with near-right corners kept.
namespace RectangleDetector {

struct Options {
    // Shorter side over longer side (opposite sides averaged), inclusive bounds.
    double minimumAspectRatio = 0.6;
    double maximumAspectRatio = 1.0;
    // The shorter side's least length as a fraction of the image's shorter side.
    double minimumSize = 0.2;
    // How many rectangles to return at most, best first.
    int maximumObservations = 12;
    // How far, in degrees, each corner angle may stray from 90.
    double quadratureTolerance = 30;
    double minimumConfidence = 0.3;

    friend bool operator==(const Options&, const Options&) = default;
};

struct Rectangle {
    // Image pixels, origin at the top-left pixel corner, y down; pixel centres at .5.
    // Clockwise as seen on screen: top-left, top-right, bottom-right, bottom-left, the
    // first being the corner with the smallest x + y.
    std::array<QPointF, 4> corners;
    // How well the quadrilateral fits the traced outline, 0…1: the smaller over the
    // larger of the two areas, times 1 − (largest corner-angle error ÷ 90°).
    double confidence = 0;

    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

// The rectangles passing every option, most confident first (equal confidences keep the
// order in which the outlines were traced). Empty when there are none.
std::vector<Rectangle> detect(const GrayImage& image, const Options& options);

} // namespace RectangleDetector
