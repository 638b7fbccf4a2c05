#pragma once

#include "Scan/GrayImage.h"
#include "Sheets/SheetLayout.h"

#include <QPointF>

#include <optional>
#include <vector>

// Proves that a straightened page lies where the layout says before any bubble on it is
// trusted. Four corner points always straighten to a sheet-sized image, even when one of
// them is a binder hole, a staple's end or a pencil stroke; the corner squares then sit
// exactly at the image's corners and only the printed things between them show the
// error. So the printed bubble rings at the ends of every column's first and last rows
// and of the student-ID grid are looked for around their places, and the sheet code's
// centre (as the code detector found it on the page) must map onto the code box.
//
// Positions are straightened pixels at `scale` pixels per point, as PageReader makes them.
namespace Registration {

// How far a printed thing may lie from its place, in points. Correct straightening puts
// rings within 1 point of their places on copier, 100- to 300-dpi, turned and keystoned
// scans; a bubble starts to be misread when its sample moves about 7 points.
inline constexpr double tolerance = 3;

// One printed ring looked for: where the layout puts it and how far it was found from
// there (none when no ring was found within the search reach).
struct Probe {
    QPointF expected;
    std::optional<QPointF> offset;  // points
};

// The rings of one end of the printed grid (a column's first or last row, or the nearest
// row inwards that shows any, up to five rows in; an ID column's digits) judged together:
// a filled-in bubble hides its ring, so the group stands on the rings found, and on their
// median offset.
struct ProbeGroup {
    std::vector<Probe> probes;
    bool proven() const;
    // The median distance of the found rings from their places (points), none without any.
    std::optional<double> medianOffset() const;
};

struct Result {
    std::vector<ProbeGroup> groups;
    // How far the code's centre lies from the code box's centre (points); none when the
    // page's code position was not known.
    std::optional<double> codeOffset;
    bool proven() const;
    // Not proven only because some group found no ring at all (ink covers them), while
    // every ring found and the code lie where they should.
    bool covered() const;
    // The largest offset of any group's median or of the code (points); infinity when a
    // group found nothing.
    double worstOffset() const;
};

// Looks for the rings of sheet page `page` on a straightened image. `codeCenter` is the
// sheet code's centre mapped into the straightened image, when the code was read.
Result check(const GrayImage& straightened, const SheetLayout& layout, int page, double scale,
             std::optional<QPointF> codeCenter);

} // namespace Registration
