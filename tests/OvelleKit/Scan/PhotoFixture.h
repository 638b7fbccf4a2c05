#pragma once

#include "Exam/Exam.h"
#include "Scan/GrayImage.h"
#include "Sheets/ScanSimulator.h"

#include <QPointF>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// A filled-in sheet photographed with a phone, as a teacher without a scanner takes it:
// the sheet lies on a desk, somewhat smaller than the picture, its far (top) edge
// narrower than its near edge because the phone is tilted, and turned a little. The
// sheet is drawn by the scan simulator without a copier's faults; the photo adds the
// desk, an uneven light, a soft focus and sensor grain, and when asked a shadow cast
// across the sheet. The harness's photo sweep draws its photos with the same code.
namespace PhotoFixture {

// A hand or the phone between the lamp and the page: the light falls to `light` of
// the rest over a part of the sheet reached from one side, through a soft edge.
struct Shadow {
    double cover = 0;    // the share of the sheet's area in the shadow; 0 for none
    double light = 1;    // the light in the shadow over the light elsewhere (0.6: 60 %)
    double from = 0;     // the side it comes in from, in degrees clockwise as seen in the
                         // picture: 0 the right, 90 the bottom, 180 the left, 270 the top
    double edge = 0.06;  // the width of its soft edge over the sheet's height
    // A point of the printed sheet (page points) that the middle of the edge runs through,
    // in place of `cover`: to lay the edge down a column of bubbles.
    std::optional<QPointF> through;
    // Window blinds: in place of one shadow, `bands` bands of shadow side by side across
    // the sheet, each edge running across `from` and as soft as `edge`; `cover` is the
    // share of each band's period in the shadow, and `phase` where the first band starts
    // (a share of the period, from the sheet's side that `from` points away from).
    int bands = 0;
    double phase = 0;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Shot {
    double fill = 0.8;       // the sheet's height over the picture's height
    double narrowing = 0;    // the far edge this much shorter than the near edge (0.1: 10 %)
    double turn = 0;         // degrees, clockwise as seen in the picture
    std::uint64_t seed = 1;  // the desk, the light and the grain
    bool sideways = false;   // the phone held sideways: a landscape frame, the sheet upright in it
    Shadow shadow;
};

// The picture: a frame of `frameHeight` pixels and 3:4 proportions (4:3 held sideways),
// the sheet centred in it.
struct Photo {
    GrayImage image;
    // Where the sheet's printed corner-square centres lie in the picture (top-left,
    // top-right, bottom-right, bottom-left of the printed sheet).
    std::array<QPointF, 4> cornerCentres;
    // The shadow's light at a point of the printed sheet (page points): 1 outside it,
    // Shadow::light inside; the room's uneven light is not counted.
    std::function<double(QPointF)> shadowAt;
};

Photo photograph(const Exam& exam, const SimulatedSheet& sheet, const Shot& shot, int frameHeight = 2000);

} // namespace PhotoFixture
