#pragma once

#include "Exam/Exam.h"
#include "Scan/CornerFinder.h"
#include "Scan/GrayImage.h"
#include "Scan/MarkReading.h"
#include "Scan/PageRead.h"
#include "Scan/Registration.h"
#include "Sheets/SheetIdentity.h"
#include "Sheets/SheetLayout.h"

#include <QPointF>
#include <QRect>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reads one scanned page: its sheet code, checked against the test; its four corner
// squares; the page turned to its printed orientation and straightened to 2.5 pixels
// per point between the corner-square centres; every bubble sampled and decided.
// Positions on the page image are pixels, origin at the top-left pixel corner, y down
// (pixel (i, j) centred at (i + 0.5, j + 0.5)); sheet geometry is in page points.
//
// Pure functions: several pages may be read at once on different threads.
namespace PageReader {

// Straightened pixels per page point.
inline constexpr double scale = 2.5;

// Where a sheet code was found: in one of the page's corner areas at full size (tried
// first, see readCode), on the whole page, or in one of the enlarged corner crops tried
// after it (in the order top-left, top-right, bottom-left, bottom-right).
enum class CodeRoute { wholePage, topLeftCrop, topRightCrop, bottomLeftCrop, bottomRightCrop, cornerArea };

// A QR symbol as the detector returned it: its text and the centre of the bounding box
// of its four position points, in the pixels of the image searched.
struct DetectedCode {
    std::string text;
    QPointF center;
    // The mean length of the symbol's four sides as the detector outlined it, in the
    // pixels of the image searched.
    double side = 0;
    // The direction of the symbol's rows, from its left side to its right as printed, in
    // degrees clockwise from the image's x axis (y down); none when not measured.
    std::optional<double> angle;

    friend bool operator==(const DetectedCode&, const DetectedCode&) = default;
};

// A sheet code read on a page: what it says, the centre of its symbol in page pixels, the
// mean side of the symbol in page pixels (0 when not measured) and the direction of its
// rows (DetectedCode::angle), which is the printed sheet's x axis on the page.
struct CodeRead {
    SheetIdentity identity;
    QPointF position;
    CodeRoute route = CodeRoute::wholePage;
    double side = 0;
    std::optional<double> angle;

    friend bool operator==(const CodeRead&, const CodeRead&) = default;
};

// A gray image's bytes seen in place: `stride` bytes from one row's start to the next.
struct GrayView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    static GrayView of(const GrayImage& image);
};

// Every valid QR symbol with a text, in the order the detector returns them. Empty when
// the detector finds none or fails. `fullSizeOnly` leaves out the detector's second
// search over downscaled copies of the image.
std::vector<DetectedCode> detectCodes(const GrayView& image, bool fullSizeOnly = false);

// The first detected text that parses as a sheet payload, with its centre and side; none
// when none parses.
std::optional<std::pair<SheetIdentity, DetectedCode>> firstSheetCode(const std::vector<DetectedCode>& codes);

// One detection on one image: the first parseable sheet code, or none.
std::optional<std::pair<SheetIdentity, DetectedCode>> detectCode(const GrayView& image);

// The areas of a page where the sheet code lies in each of the page's four turns, in the
// order tried: the top-right corner (upright), bottom-left (upside down), bottom-right
// and top-left (sideways). Each reaches at least 0.3 of the page's width and height in
// from its corner, and its inner edges fall on the detector's grid (see readCode).
std::array<QRect, 4> codeAreas(std::int64_t width, std::int64_t height);

// The sheet code of a page, as the whole page's detection gives it. The code's corner
// area is searched first (codeAreas, full size only): that finds the same symbol at the
// same position at a tenth of the cost. When no area gives a parseable code, the whole
// page; only when that gives none either, the four corner areas of 0.42 W × 0.42 H,
// each enlarged twice with Lanczos resampling and sharpened with an unsharp mask
// (radius 2.5, intensity 0.8), stopping at the first that gives one. The position is
// mapped back to page pixels.
std::optional<CodeRead> readCode(const GrayImage& page);

// The side of the printed corner squares in page pixels as the sheet code's symbol
// measures it: the symbol's n modules fill n of the n + 6 modules across the 80-point
// code box, and a corner square is 18 points. None when the symbol was not measured.
std::optional<double> squareSideFromCode(const CodeRead& code);

// The sheet's corner-square centres (page pixels; top-left, top-right, bottom-right,
// bottom-left of the printed sheet) where the code's position, measured size and
// direction put them, as if the sheet lay flat at the code's scale: on a photo whose far
// edge is narrower they land within a tenth of the sheet's height of the true ones. None
// when the code's side or direction was not measured.
std::optional<CornerFinder::Corners> cornersFromCode(const CodeRead& code, const SheetLayout& layout);

// Where the sheet lies on a `width` × `height` page as its code places it: the rectangle
// (page pixels, cut to the page) around the four corner-square centres that the code's
// position, measured size and direction put on the page, widened on every side by a tenth
// of the sheet's height and a corner square's side, room enough for a photo's turn and its
// far edge up to a tenth narrower. None when the code's side or direction was not
// measured, or nothing of the rectangle lies on the page.
std::optional<QRect> sheetAreaFromCode(const CodeRead& code, const SheetLayout& layout, std::int64_t width,
                                       std::int64_t height);

// The four corners found (top-left, top-right, bottom-right, bottom-left of the image)
// reordered so that the corner nearest the code becomes the sheet's top-right, keeping
// their cyclic order: indices c − 1, c, c + 1, c + 2 (mod 4) for the nearest corner c
// (ties keep the lower index; c = 1, the page taken as upright, without a code
// position). None unless exactly four corners are given.
std::optional<CornerFinder::Corners> orderCorners(const std::vector<QPointF>& corners,
                                                  std::optional<QPointF> nearestTo);

// Whether every corner point sits on a solid square of side `squareSide` (pixels): the
// disc of 0.36 × side around it at least 0.8 times as dark as its core (0.1 × side) and
// at least 0.25 dark. A printed corner square passes, pale or black; the sheet code's
// finder patterns, nearly as big as a corner square and dark at their centre but ringed
// with white, do not.
bool cornersOnSquares(const GrayImage& page, const CornerFinder::Corners& corners, double squareSide);

// Whether ordered corners (top-left, top-right, bottom-right, bottom-left, pixels) can
// be a printed sheet's corner-square centres on a page of `pageSize` points: every side
// longer than 20 pixels, opposite sides within 10 % of each other, proportions within
// 8 % of the area between the centres, diagonals within 8 % of each other.
bool cornersPlausible(const CornerFinder::Corners& corners, QSizeF pageSize);
// The part of cornersPlausible that a photo taken from the side fails: each side of the
// ordered corners within 10 % of its opposite (measured as top ÷ bottom and left ÷ right).
bool oppositeSidesEven(const CornerFinder::Corners& corners);

// The page warped in one perspective mapping so that the ordered corner-square centres
// land on the corners of the layout's straightened image (2.5 pixels per point, 1350 ×
// 1800 for US Letter). None when the corners give no usable mapping.
std::optional<GrayImage> straighten(const GrayImage& page, const CornerFinder::Corners& corners,
                                    const SheetLayout& layout);

// Where a page pixel lands on the image that straighten makes from the same corners;
// none when the corners give no usable mapping.
std::optional<QPointF> straightenedPosition(QPointF point, const CornerFinder::Corners& corners,
                                            const SheetLayout& layout);

// The rows of one page, each position with its raw samples normalized with the page's
// paper and ink levels and decided, in the given order.
std::vector<QuestionRead> readRows(const std::vector<int>& positions, const std::vector<std::vector<double>>& samples,
                                   double paper, double ink, const MarkThresholds& thresholds);

// The bare paper around every bubble of sheet page `page` on the straightened image, in
// the order sampleBubbles samples them: questions by position, then choice, then the ID by
// column, then digit.
struct PaperLevels {
    // Its brightness (0 black … 1 white), taken between the bubble and its four diagonal
    // neighbours, where nothing is printed: the median pixel within 2 points of each gap,
    // gaps that a mark's ink covers given the paper around them (MarkReading::withoutInk,
    // which looks at the paper around each grid of bubbles too), the two middle ones of
    // the four averaged.
    std::vector<double> around;
    // How much the light changes across the bubble: 1 − the darkest of its four gaps
    // over the brightest (as `around` takes them); near 0 in even light, a tenth or more
    // under a shadow's edge.
    std::vector<double> change;
    // The brightness of the darkest of its four gaps (as `around` takes them).
    std::vector<double> darkest;

    // The light on each bubble's darkest gap, given the light on its paper
    // (MarkReading::unevenLight of `around`); 0 where its paper measured black.
    std::vector<double> darkestGapLight(const std::vector<double>& light) const;
};
PaperLevels paperLevels(const GrayImage& straightened, const SheetLayout& layout, int page);
// paperLevels(…).around.
std::vector<double> paperAround(const GrayImage& straightened, const SheetLayout& layout, int page);

// Whether the printed rings that a registration found none of at some end of the grid lie
// in a shadow: at least half of that end's rings with paper within 8 points of their centre
// (under the ring, or under the edge of a shadow across it) that has less than 0.75 of the
// light on the sheet's best-lit paper (its 95th percentile). The paper's light is the
// straightened sheet shrunk to cells of 4 points and closed over 25 × 25 cells (the darkest
// of the brightest within 50 points): everything printed or inked narrower than 100 points
// is taken out, the bubbles and ink spilled over a column's rings, even five choices wide,
// while a shadow over a hand's width stays. Then a shadow hides the rings, not ink.
bool ringsInShadow(const GrayImage& straightened, const Registration::Result& registration);

// Whether a page whose sheet code couldn't be read shows a sheet whose code box lies under
// a shadow too dark to see through. Only a page with some paper that dark is searched; a
// page in even light costs one look at its light, shrunk. The sheet is looked for without
// its layout, on the page as in even light: four corner squares, or three with the fourth
// where they place it (it may be lost in the shadow, and then it must be the code's
// corner), that frame a US Letter or A4 sheet turned any quarter turn, at a scan's size or
// a photo's (60 to 95 % of the frame's height, held upright or sideways). Its code box must
// lie under paper with less than MarkReading::darkestLight of the light on the sheet's
// best-lit paper, as ringsInShadow takes the paper's light, and that paper must not look
// like the desk beside the sheet, as a corner torn off does. False for anything else: a
// page without a sheet, a sheet in even light, one whose code alone is covered or torn off.
bool codeInShadow(const GrayImage& page);

// Samples every bubble of sheet page `page` on the straightened image, calibrates once
// over all of them and decides each row: (question rows in position order, student-ID
// columns left to right, present on page 1 only). Where the page's light is uneven
// (MarkReading::unevenLight of paperAround), each bubble is first judged in the light on
// the paper just outside its own printed ring (MarkReading::inEvenLight), and one across
// whose ring that light changes by more than 0.15, a shadow's edge, is read pixel by pixel
// in the light its ring shows on each side of the edge. A row the shadow makes unsure is
// sent to Review as such (MarkReading::inShadow): one with a bubble whose ring and whose
// paper between the rows both have less than MarkReading::darkestLight, or one whose
// choice, double or light mark stands on a bubble that the edge crosses and that is no
// plain mark: its darkness fills no more than part of the bubble, and it reads as no mark
// in the light of its ring's darkest side. A row whose bubbles no edge crosses is read as
// a lit row is, whatever the paper beside it.
std::pair<std::vector<QuestionRead>, std::vector<MarkRead>> sampleBubbles(const GrayImage& straightened,
                                                                          const SheetLayout& layout, int page,
                                                                          const MarkThresholds& thresholds);

// Whether the page's pixels take at most two values, as a page scanned in black and white
// (1-bit) does once decoded: an image file or a PDF image drawn at its own resolution.
bool hasTwoLevels(const GrayImage& page);

// Reads one scanned page of `exam`. `fallback` stands in for the sheet code only when
// none can be read (the page is then taken as upright). Never fails otherwise: a page
// that can't be read carries a PageProblem (with the identity whenever one was read). A
// name read from a page of two levels (hasTwoLevels) is noted as black and white.
PageRead read(const GrayImage& page, const Exam& exam, const std::optional<SheetIdentity>& fallback,
              const MarkThresholds& thresholds);

} // namespace PageReader
