#include "PageReader.h"

#include "Scan/Grader.h"
#include "Scan/NameReader.h"
#include "Scan/Registration.h"
#include "Scan/StageTimes.h"
#include "Scan/PageOutcome.h"
#include "Sheets/QRMatrix.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <QPolygonF>
#include <QTransform>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <map>

namespace PageReader {

namespace {

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A view's bytes as an OpenCV matrix, shared, never copied.
cv::Mat matrixOver(const GrayView& view)
{
    return cv::Mat(view.height, view.width, CV_8UC1, const_cast<std::uint8_t*>(view.data),
                   static_cast<std::size_t>(view.stride));
}

// Whether a point sits on a solid square of side `squareSide` (pixels), as
// cornersOnSquares asks of each corner.
bool onSquare(const GrayImage& page, QPointF corner, double squareSide)
{
    // The sheet code's symbol has 29 modules and a quiet zone of 2 in its 80-point box, so
    // a finder pattern is 0.94 of a corner square: its centre block reaches 0.2 of the
    // square's side from the centre, its white ring 0.34. Measured on finder patterns that
    // the rectangle route offered (50 to 200 dpi): the 0.36 disc held 0.54 to 0.63 of the
    // core's darkness; on printed squares, blurred at 50 dpi or sharp at 300, 0.97 or more.
    // Relative to the core so that a pale copy's squares pass as black ones do; the floor
    // keeps bare paper out.
    const double core = page.darkness(corner.x(), corner.y(), 0.1 * squareSide);
    const double disc = page.darkness(corner.x(), corner.y(), 0.36 * squareSide);
    return disc >= 0.25 && disc >= 0.8 * core;
}

// The enlarged and sharpened corner crop that the code retry reads: a sheet code
// printed small, or scanned at a low resolution, has modules of one or two pixels that
// the detector's binarizer loses on the whole page; doubled and sharpened they come out.
std::optional<cv::Mat> enlargedCrop(const GrayImage& page, const cv::Rect& crop)
{
    try {
        const cv::Mat whole = matrixOver(GrayView::of(page));
        cv::Mat enlarged;
        cv::resize(whole(crop), enlarged, cv::Size(crop.width * 2, crop.height * 2), 0, 0, cv::INTER_LANCZOS4);
        // Unsharp mask, radius 2.5 and intensity 0.8: the image plus 0.8 times its
        // difference from a Gaussian blur of that radius.
        cv::Mat blurred;
        cv::GaussianBlur(enlarged, blurred, cv::Size(0, 0), 2.5);
        cv::addWeighted(enlarged, 1.8, blurred, -0.8, 0, enlarged);
        return enlarged;
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The image shrunk to cells of `cell` pixels a side (each the mean of its pixels) and
// closed over `across` × `across` cells (the darkest of the brightest around each): what is
// printed or inked narrower than `across` cells is taken out, the light on the paper stays.
// None when the image can't be processed.
std::optional<cv::Mat> closedCells(const GrayImage& image, double cell, int across)
{
    if (image.width() < 1 || image.height() < 1 || !(cell >= 1))
        return std::nullopt;
    try {
        cv::Mat cells;
        cv::resize(matrixOver(GrayView::of(image)), cells, cv::Size(), 1 / cell, 1 / cell, cv::INTER_AREA);
        if (cells.empty())
            return std::nullopt;
        cv::morphologyEx(cells, cells, cv::MORPH_CLOSE,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(across, across)));
        return cells;
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// How the light falls on the paper of a sheet in a picture, for finding its corner squares
// under a shadow; none when the picture can't be processed.
//
// The paper's brightness across the page comes from the page shrunk so that a corner
// square is 4 cells across (each cell the mean of its pixels) and closed over 7 × 7 cells
// (the darkest of the brightest around each): every printed thing up to a corner square
// and a half across is taken out, while a shadow's soft edge, wider than that, and the
// desk around the sheet stay as they are. It is looked at on a grid of 9 × 9 points a
// tenth to nine tenths of the way across and down the frame of `expected` corner centres
// (pixels of `image`), well inside the sheet however far they are off. Only the sheet
// code, too finely printed to be taken out, shows there as darker paper: on photos in a
// room's light one point at most lies under 0.85 of the brightest, on scans as well; under
// a shadow over a quarter of the sheet or more, 15 or more. So the light is uneven from 5
// such points on. A shadow over one corner alone (a hand's over the corner square and the
// sheet code) covers fewer, and is told by the paper at that corner: under 0.4 of the
// brightest, darker than any desk the photos were measured on (0.42 and up), the square
// there is lost at the page's one dark level.
struct SheetLight {
    cv::Mat cells;      // the paper's brightness, a quarter of a corner square a cell
    int brightest = 0;  // the brightest of the grid's points
    bool uneven = false;
    // Some expected corner lies under paper darker than MarkReading::darkestLight, with
    // the shadow reaching on into the sheet (the grid's point nearest that corner under
    // 0.85 of the brightest): its square may be lost to a shadow, not missing from the
    // sheet. An ink blot over a scan's corner square would have to reach a tenth of the
    // way across the sheet to pass for one.
    bool cornerInShadow = false;
};

std::optional<SheetLight> sheetLight(const GrayImage& image, const CornerFinder::Corners& expected, double squareSide)
{
    if (!std::isfinite(squareSide) || !(squareSide > 0) || image.width() < 8 || image.height() < 8)
        return std::nullopt;
    try {
        std::optional<cv::Mat> cells = closedCells(image, std::max(1.0, squareSide / 4), 7);
        if (!cells || cells->cols < 2 || cells->rows < 2)
            return std::nullopt;
        SheetLight result;
        result.cells = std::move(*cells);
        // The paper at a point of the frame a share u across and v down; none off the picture.
        const auto paperAt = [&](double u, double v) -> std::optional<int> {
            const QPointF top = expected[0] + (expected[1] - expected[0]) * u;
            const QPointF bottom = expected[3] + (expected[2] - expected[3]) * u;
            const QPointF point = top + (bottom - top) * v;
            const double x = std::floor(point.x() * result.cells.cols / double(image.width()));
            const double y = std::floor(point.y() * result.cells.rows / double(image.height()));
            if (!(x >= 0 && y >= 0 && x < result.cells.cols && y < result.cells.rows))
                return std::nullopt;
            return result.cells.at<std::uint8_t>(int(y), int(x));
        };

        std::vector<int> paper;
        constexpr int steps = 10;
        for (int i = 1; i < steps; ++i)
            for (int j = 1; j < steps; ++j)
                if (const std::optional<int> level = paperAt(i / double(steps), j / double(steps)))
                    paper.push_back(*level);
        if (paper.empty())
            return std::nullopt;
        result.brightest = *std::max_element(paper.begin(), paper.end());
        if (result.brightest == 0)
            return std::nullopt;
        constexpr double even = 0.85;
        constexpr std::ptrdiff_t shaded = 5;
        constexpr double darkCorner = 0.4;
        const double brightest = result.brightest;
        result.uneven = std::count_if(paper.begin(), paper.end(), [&](int p) { return p < even * brightest; }) >= shaded;
        // The corners in frame order (top-left, top-right, bottom-right, bottom-left).
        constexpr std::array<std::pair<double, double>, 4> corners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
        for (const auto& [u, v] : corners) {
            const std::optional<int> there = paperAt(u, v);
            if (!there)
                continue;
            result.uneven = result.uneven || *there < darkCorner * brightest;
            const std::optional<int> inwards = paperAt(u ? 0.9 : 0.1, v ? 0.9 : 0.1);
            result.cornerInShadow = result.cornerInShadow
                || (*there < MarkReading::darkestLight * brightest && inwards && *inwards < even * brightest);
        }
        return result;
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// A page as its corner squares would show in even light: every pixel divided by the
// paper's brightness there and brought to the brightest paper's. None when the page can't
// be processed.
std::optional<GrayImage> evenlyLit(const GrayImage& image, const SheetLight& paper)
{
    try {
        const cv::Mat whole = matrixOver(GrayView::of(image));
        cv::Mat light;
        cv::resize(paper.cells, light, whole.size(), 0, 0, cv::INTER_LINEAR);
        cv::max(light, 1, light);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(image.width() * image.height()));
        cv::Mat evened(whole.rows, whole.cols, CV_8UC1, pixels.data());
        cv::divide(whole, light, evened, double(paper.brightest));
        assert(evened.data == pixels.data());
        return GrayImage(image.width(), image.height(), std::move(pixels));
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The light on a straightened sheet's paper: the sheet shrunk to cells of 4 points and
// closed over 25 × 25 cells (the darkest of the brightest within 50 points), so that
// everything printed or inked narrower than 100 points is taken out (the bubbles, ink
// spilled over a column's rings even five choices wide, the sheet code's 80-point box),
// while a shadow over a hand's width stays. None when the image can't be processed.
struct PaperLight {
    cv::Mat cells;   // the paper's brightness, a cell every 4 points
    double lit = 0;  // the sheet's best-lit paper: the cells' 95th percentile, above 0
};

std::optional<PaperLight> paperLight(const GrayImage& straightened)
{
    constexpr double cellPoints = 4;
    constexpr int across = 25;  // 100 points
    std::optional<cv::Mat> cells = closedCells(straightened, cellPoints * scale, across);
    if (!cells)
        return std::nullopt;
    std::vector<std::uint8_t> levels(cells->begin<std::uint8_t>(), cells->end<std::uint8_t>());
    const auto best = levels.begin() + std::ptrdiff_t(0.95 * double(levels.size() - 1));
    std::nth_element(levels.begin(), best, levels.end());
    if (*best == 0)
        return std::nullopt;
    return PaperLight{std::move(*cells), double(*best)};
}

// How the light falls on a page, judged roughly and quickly, when some of its paper may
// lie under a shadow too dark to see through; none otherwise, so that a page without a
// code in even light (most of them) costs no search for a sheet. The page shrunk to cells
// of a 400th of its long side (2 points on a scan's sheet, 4.4 on a photo's held sideways
// and filling 60 % of the frame), closed over 13 × 13 cells, and some cell darker than
// MarkReading::darkestLight of the brightest. This closing is smaller than paperLight's
// 100 points of the sheet, so it takes out less: whatever is dark there is dark here too,
// and the brightest cell is no darker than the sheet's best-lit paper. A desk darker than
// that passes, and the sheet is looked for.
std::optional<SheetLight> shadowedPageLight(const GrayImage& page)
{
    const double cell = std::max(1.0, double(std::max(page.width(), page.height())) / 400);
    std::optional<cv::Mat> cells = closedCells(page, cell, 13);
    if (!cells || cells->cols < 2 || cells->rows < 2)
        return std::nullopt;
    double darkest = 0;
    double brightest = 0;
    cv::minMaxLoc(*cells, &darkest, &brightest);
    if (!(darkest < MarkReading::darkestLight * brightest))
        return std::nullopt;
    SheetLight light;
    light.cells = std::move(*cells);
    light.brightest = int(brightest);
    light.uneven = true;
    return light;
}

// Whether the code box of the sheet whose corner-square centres lie at `corners` (page
// pixels; top-left, top-right, bottom-right, bottom-left as printed) is under a shadow too
// dark to see through: straightened, the brightest of the paper's light (paperLight) over
// the box's middle half is under MarkReading::darkestLight of the sheet's best-lit paper,
// all of the box in the shadow, not the edge of one crossing it. The light there must also
// differ from the desk's beside the sheet's left and bottom edges (the brightest of their
// means 10 to 20 points beyond the edge at a quarter, half and three quarters along, on the
// picture) by a factor of 1.5 or more: a corner torn off shows the desk, as dark as that
// wherever it is seen, while a shadow falls on the paper and the desk alike, and paper is
// not desk. A desk as light as paper under the same shadow, a dark one in the light the
// shadow leaves, or no desk seen at all, are not told from a tear, and are not named.
bool codeBoxInShadow(const GrayImage& page, const CornerFinder::Corners& corners, const SheetLayout& layout)
{
    const std::optional<GrayImage> straightened = straighten(page, corners, layout);
    const std::optional<PaperLight> light = straightened ? paperLight(*straightened) : std::nullopt;
    if (!light)
        return false;
    const QRectF box = SheetLayout::straightenedRect(layout.codeBox(), scale);
    const QRectF inner(box.center() - QPointF(box.width(), box.height()) / 4, box.size() / 2);
    const double perCell = light->cells.cols / double(straightened->width());
    const int x0 = std::clamp(int(inner.left() * perCell), 0, light->cells.cols - 1);
    const int x1 = std::clamp(int(inner.right() * perCell), 0, light->cells.cols - 1);
    const int y0 = std::clamp(int(inner.top() * perCell), 0, light->cells.rows - 1);
    const int y1 = std::clamp(int(inner.bottom() * perCell), 0, light->cells.rows - 1);
    double there = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            there = std::max<double>(there, light->cells.at<std::uint8_t>(y, x));
    if (!(there < MarkReading::darkestLight * light->lit))
        return false;

    // Page points beside the sheet onto the picture, through the corners.
    const std::array<QPointF, 4> printed = layout.cornerCenters();
    QTransform toPicture;
    if (!QTransform::quadToQuad(QPolygonF(printed.begin(), printed.end()), QPolygonF(corners.begin(), corners.end()),
                                toPicture))
        return false;
    std::vector<QPointF> seen;
    const QSizeF size = layout.pageSize();
    constexpr double beyond = 15;
    for (const double along : {0.25, 0.5, 0.75}) {
        seen.push_back(toPicture.map(QPointF(-beyond, along * size.height())));
        seen.push_back(toPicture.map(QPointF(along * size.width(), size.height() + beyond)));
    }
    const double pixelsPerPoint = distance(corners[0], corners[3]) / layout.cornerFrame().height();
    const double radius = 5 * pixelsPerPoint;
    std::optional<double> desk;
    for (const QPointF& point : seen) {
        if (!(point.x() - radius >= 0 && point.y() - radius >= 0 && point.x() + radius <= double(page.width())
              && point.y() + radius <= double(page.height())))
            continue;
        const double level = 255 * (1 - page.darkness(point.x(), point.y(), radius));
        desk = std::max(desk.value_or(0.0), level);
    }
    constexpr double apart = 1.5;
    // Strictly: a torn corner on a desk that reads as black is as black as the desk.
    return desk && (there * apart < *desk || there > apart * *desk);
}

// The handwritten name on a first page, read from the straightened sheet.
std::optional<NameRead> readNameLine(const GrayImage& straightened, const SheetLayout& layout)
{
    return NameReader::read(straightened, layout, scale);
}

// The perspective mapping from page pixels (OpenCV's centres) onto the straightened
// image that puts the ordered corner-square centres on its corners. None when the
// corners give no usable mapping.
std::optional<cv::Mat> straighteningTransform(const CornerFinder::Corners& corners, const SheetLayout& layout)
{
    const QSize size = layout.straightenedSize(scale);
    const int w = size.width();
    const int h = size.height();
    if (w <= 10 || h <= 10)
        return std::nullopt;
    for (const QPointF& corner : corners)
        if (!std::isfinite(corner.x()) || !std::isfinite(corner.y()))
            return std::nullopt;

    // OpenCV puts pixel centres at whole numbers; here they lie at .5. The corner-square
    // centres map onto the outer corners of the straightened image, so that its pixel
    // (0, 0) covers the square just right of and below the top-left centre.
    const std::array<cv::Point2f, 4> source = {
        cv::Point2f(float(corners[0].x() - 0.5), float(corners[0].y() - 0.5)),
        cv::Point2f(float(corners[1].x() - 0.5), float(corners[1].y() - 0.5)),
        cv::Point2f(float(corners[2].x() - 0.5), float(corners[2].y() - 0.5)),
        cv::Point2f(float(corners[3].x() - 0.5), float(corners[3].y() - 0.5))};
    const std::array<cv::Point2f, 4> target = {cv::Point2f(-0.5f, -0.5f), cv::Point2f(float(w) - 0.5f, -0.5f),
                                               cv::Point2f(float(w) - 0.5f, float(h) - 0.5f),
                                               cv::Point2f(-0.5f, float(h) - 0.5f)};
    try {
        cv::Mat transform = cv::getPerspectiveTransform(source.data(), target.data());
        // Three corners on a line (or two on one spot) leave no usable mapping.
        if (!cv::checkRange(transform) || std::abs(cv::determinant(transform)) < 1e-12)
            return std::nullopt;
        return transform;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

// The four candidates nearest their regions' corners, when every region has one.
std::optional<CornerFinder::Corners> firstOfEach(const std::array<std::vector<QPointF>, 4>& candidates)
{
    CornerFinder::Corners corners;
    for (std::size_t r = 0; r < 4; ++r) {
        if (candidates[r].empty())
            return std::nullopt;
        corners[r] = candidates[r].front();
    }
    return corners;
}

// The corner sets tried when the first set found does not prove its registration, most
// likely first: the blob route's own set, then one corner at a time replaced by its
// region's next square, then one corner at a time put where the other three place it
// (the page's parallel sides: a corner is the sum of its neighbours less the opposite
// one). Corners in region order, as the finders give them.
std::vector<CornerFinder::Corners> recoveryCorners(const std::optional<CornerFinder::Corners>& found,
                                                   const std::array<std::vector<QPointF>, 4>& blobs,
                                                   double squareSide)
{
    std::array<std::optional<QPointF>, 4> base;
    for (std::size_t r = 0; r < 4; ++r) {
        if (found)
            base[r] = (*found)[r];
        else if (!blobs[r].empty())
            base[r] = blobs[r].front();
    }
    std::vector<CornerFinder::Corners> sets;
    const auto same = [&](QPointF a, QPointF b) { return distance(a, b) < squareSide / 2; };
    const auto add = [&](const CornerFinder::Corners& corners) {
        for (const CornerFinder::Corners& known : sets)
            if (std::equal(known.begin(), known.end(), corners.begin(), same))
                return;
        if (found && std::equal(found->begin(), found->end(), corners.begin(), same))
            return;
        sets.push_back(corners);
    };
    if (const std::optional<CornerFinder::Corners> first = firstOfEach(blobs))
        add(*first);
    const auto others = [&](std::size_t r) {
        return base[(r + 1) % 4] && base[(r + 2) % 4] && base[(r + 3) % 4];
    };
    const auto with = [&](std::size_t r, QPointF point) {
        CornerFinder::Corners corners;
        for (std::size_t i = 0; i < 4; ++i)
            corners[i] = i == r ? point : *base[i];
        return corners;
    };
    for (std::size_t r = 0; r < 4; ++r) {
        if (!others(r))
            continue;
        int taken = 0;
        for (const QPointF& candidate : blobs[r]) {
            if (base[r] && same(candidate, *base[r]))
                continue;
            add(with(r, candidate));
            if (++taken == 2)
                break;
        }
    }
    for (std::size_t r = 0; r < 4; ++r)
        if (others(r))
            add(with(r, *base[(r + 3) % 4] + *base[(r + 1) % 4] - *base[(r + 2) % 4]));
    return sets;
}

} // namespace

GrayView GrayView::of(const GrayImage& image)
{
    return {image.data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
            static_cast<int>(image.width())};
}

// --- the sheet code ------------------------------------------------------------------------

std::vector<DetectedCode> detectCodes(const GrayView& image, bool fullSizeOnly)
{
    std::vector<DetectedCode> codes;
    if (!image.data || image.width <= 0 || image.height <= 0)
        return codes;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // Detector defaults otherwise. Without its pass over downscaled copies it took 8 ms
    // instead of 13 on a 200-dpi Letter page, but missed the code on 1 of 96 copier
    // pages that the full search finds.
    hints.setTryDownscale(!fullSizeOnly);
    try {
        const ZXing::ImageView view(image.data, image.width, image.height, ZXing::ImageFormat::Lum, image.stride);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid())
                continue;
            std::string text = result.text();
            if (text.empty())
                continue;
            // The four position points are pixel positions on the image searched, top-left
            // origin already; the code's place is the centre of their bounding box.
            const ZXing::Position& position = result.position();
            int minX = std::numeric_limits<int>::max(), maxX = std::numeric_limits<int>::min();
            int minY = minX, maxY = maxX;
            for (int i = 0; i < 4; ++i) {
                minX = std::min(minX, position[i].x);
                maxX = std::max(maxX, position[i].x);
                minY = std::min(minY, position[i].y);
                maxY = std::max(maxY, position[i].y);
            }
            double side = 0;
            for (int i = 0; i < 4; ++i)
                side += std::hypot(double(position[(i + 1) % 4].x - position[i].x),
                                   double(position[(i + 1) % 4].y - position[i].y));
            // The points come in the symbol's own order (top-left, top-right, bottom-right,
            // bottom-left as printed), so its rows run from the left side's middle to the
            // right side's, whatever way the page lies.
            const double across = double(position[1].x + position[2].x - position[0].x - position[3].x);
            const double down = double(position[1].y + position[2].y - position[0].y - position[3].y);
            std::optional<double> angle;
            if (across != 0 || down != 0)
                angle = std::atan2(down, across) * 180 / std::numbers::pi;
            codes.push_back({std::move(text), QPointF((double(minX) + maxX) / 2, (double(minY) + maxY) / 2), side / 4,
                             angle});
        }
    } catch (const std::exception&) {
        // A failed detection is no code, as for a page without one.
        return {};
    }
    return codes;
}

std::optional<std::pair<SheetIdentity, DetectedCode>> firstSheetCode(const std::vector<DetectedCode>& codes)
{
    for (const DetectedCode& code : codes)
        if (std::optional<SheetIdentity> identity = parseSheetPayload(QString::fromStdString(code.text)))
            return std::make_pair(std::move(*identity), code);
    return std::nullopt;
}

std::optional<std::pair<SheetIdentity, DetectedCode>> detectCode(const GrayView& image)
{
    return firstSheetCode(detectCodes(image));
}

std::array<QRect, 4> codeAreas(std::int64_t width, std::int64_t height)
{
    // The printed code box lies 54 to 134 points in from the sheet's top and right edges:
    // within 0.17 of a Letter or A4 page's height and 0.22 of its width, so 0.3 leaves a
    // copier's shift and a photo's margin room. Its position points come out the same as
    // on the whole page when the detector sees the same pixels around the symbol on the
    // same grid: its binarizer thresholds 8 × 8 blocks counted from the image's origin
    // (each against the 5 × 5 blocks around it), and its finder-pattern search reads every
    // third row, from the third. So an area's left edge lies on a multiple of 8 and its
    // top edge on a multiple of 24; an area that starts at the page's edge is aligned
    // already. Only the blocks within two of an area's inner edges see other neighbours,
    // and those are over 100 pixels from the symbol at 200 dpi.
    constexpr double reach = 0.3;
    const auto inner = [](std::int64_t side) { return static_cast<int>(std::ceil(reach * double(side))); };
    const auto alignedDown = [](std::int64_t value, int grid) { return static_cast<int>(value / grid * grid); };
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const int left = std::min(w, inner(width));
    const int top = std::min(h, inner(height));
    const int right = alignedDown(std::max<std::int64_t>(0, width - inner(width)), 8);
    const int bottom = alignedDown(std::max<std::int64_t>(0, height - inner(height)), 24);
    return {QRect(right, 0, w - right, top), QRect(0, bottom, left, h - bottom), QRect(right, bottom, w - right, h - bottom),
            QRect(0, 0, left, top)};
}

std::optional<CodeRead> readCode(const GrayImage& page)
{
    // The whole page's search reads every pixel of it and all of them again at a third of
    // the size: 13 ms, against 1–2 ms for the code's corner area. Measured over the
    // round-trip, class and sample scans (every turn, 50 to 300 dpi, copier distortions),
    // the area gave the same code at the same position wherever the whole page found it
    // at full size; where the area finds nothing (a code found only at a smaller scale, or
    // printed away from the corners) the whole page is searched as before.
    const GrayView whole = GrayView::of(page);
    for (const QRect& area : codeAreas(page.width(), page.height())) {
        if (area.isEmpty())
            continue;
        const GrayView view{whole.data + std::ptrdiff_t(area.y()) * whole.stride + area.x(), area.width(), area.height(),
                            whole.stride};
        if (auto found = firstSheetCode(detectCodes(view, true)))
            return CodeRead{std::move(found->first), found->second.center + QPointF(area.x(), area.y()),
                            CodeRoute::cornerArea, found->second.side, found->second.angle};
    }
    if (auto found = detectCode(whole))
        return CodeRead{std::move(found->first), found->second.center, CodeRoute::wholePage, found->second.side,
                        found->second.angle};

    // The retry: the four corner areas as the page lies, top-left, top-right, bottom-left,
    // bottom-right. The code's corner depends on how the page was fed in.
    const double w = double(page.width());
    const double h = double(page.height());
    constexpr double part = 0.42;
    constexpr double far = 1 - part;
    const std::array<std::pair<QPointF, CodeRoute>, 4> origins = {
        std::make_pair(QPointF(0, 0), CodeRoute::topLeftCrop),
        std::make_pair(QPointF(far * w, 0), CodeRoute::topRightCrop),
        std::make_pair(QPointF(0, far * h), CodeRoute::bottomLeftCrop),
        std::make_pair(QPointF(far * w, far * h), CodeRoute::bottomRightCrop)};
    for (const auto& [origin, route] : origins) {
        // Whole pixels, origin down and far edges up, cut at the image's edges.
        const int x0 = static_cast<int>(std::max(0.0, std::floor(origin.x())));
        const int y0 = static_cast<int>(std::max(0.0, std::floor(origin.y())));
        const int x1 = static_cast<int>(std::min(w, std::ceil(origin.x() + part * w)));
        const int y1 = static_cast<int>(std::min(h, std::ceil(origin.y() + part * h)));
        if (x1 - x0 < 1 || y1 - y0 < 1)
            continue;
        const std::optional<cv::Mat> enlarged = enlargedCrop(page, cv::Rect(x0, y0, x1 - x0, y1 - y0));
        if (!enlarged)
            continue;
        const GrayView view{enlarged->data, enlarged->cols, enlarged->rows, static_cast<int>(enlarged->step[0])};
        if (auto found = detectCode(view)) {
            const QPointF position(found->second.center.x() / 2 + x0, found->second.center.y() / 2 + y0);
            // Doubled alike in both directions, the crop keeps the symbol's direction.
            return CodeRead{std::move(found->first), position, route, found->second.side / 2, found->second.angle};
        }
    }
    return std::nullopt;
}

// --- corners -------------------------------------------------------------------------------

std::optional<double> squareSideFromCode(const CodeRead& code)
{
    if (!std::isfinite(code.side) || !(code.side > 0))
        return std::nullopt;
    // The module count the sheet's drawing printed for this payload.
    const std::optional<QRMatrix> symbol = QRMatrix::make(code.identity.payload());
    if (!symbol || symbol->size <= 0)
        return std::nullopt;
    const double symbolPoints =
        SheetLayout::codeSize * symbol->size / (symbol->size + 2 * SheetLayout::codeQuietModules);
    return code.side / symbolPoints * SheetLayout::cornerSize;
}

std::optional<CornerFinder::Corners> cornersFromCode(const CodeRead& code, const SheetLayout& layout)
{
    const std::optional<double> squareSide = squareSideFromCode(code);
    if (!squareSide || !code.angle || !std::isfinite(*code.angle) || !std::isfinite(code.position.x())
        || !std::isfinite(code.position.y()))
        return std::nullopt;
    // Pixels per point at the code, and the printed sheet's axes on the page: its x axis
    // along the symbol's rows, its y axis a quarter turn clockwise from it.
    const double perPoint = *squareSide / SheetLayout::cornerSize;
    const double turn = *code.angle * std::numbers::pi / 180;
    const QPointF across(std::cos(turn), std::sin(turn));
    const QPointF down(-across.y(), across.x());
    const QPointF codeCenter = layout.codeBox().center();
    const std::array<QPointF, 4> printed = layout.cornerCenters();
    CornerFinder::Corners corners;
    for (std::size_t i = 0; i < 4; ++i) {
        const QPointF offset = (printed[i] - codeCenter) * perPoint;
        corners[i] = code.position + across * offset.x() + down * offset.y();
    }
    return corners;
}

std::optional<QRect> sheetAreaFromCode(const CodeRead& code, const SheetLayout& layout, std::int64_t width,
                                       std::int64_t height)
{
    const std::optional<CornerFinder::Corners> corners = cornersFromCode(code, layout);
    if (!corners)
        return std::nullopt;
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    for (const QPointF& placed : *corners) {
        left = std::min(left, placed.x());
        right = std::max(right, placed.x());
        top = std::min(top, placed.y());
        bottom = std::max(bottom, placed.y());
    }
    // Measured at the code, near the sheet's far edge on a photo: the near corners land up
    // to a tenth of the sheet further out when that edge is a tenth narrower, and a turn
    // misjudged by a degree moves them by under 2 % of the sheet. A corner square's side
    // more keeps the whole square in.
    const double squareSide = *squareSideFromCode(code);
    const double room = (0.1 * layout.pageSize().height() + SheetLayout::cornerSize) * squareSide / SheetLayout::cornerSize;
    left = std::max(0.0, std::floor(left - room));
    top = std::max(0.0, std::floor(top - room));
    right = std::min(double(width), std::ceil(right + room));
    bottom = std::min(double(height), std::ceil(bottom + room));
    if (!(right - left >= 1) || !(bottom - top >= 1))
        return std::nullopt;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

std::optional<CornerFinder::Corners> orderCorners(const std::vector<QPointF>& corners,
                                                  std::optional<QPointF> nearestTo)
{
    if (corners.size() != 4)
        return std::nullopt;
    std::size_t c = 1;  // without a code the page is taken as upright
    if (nearestTo) {
        c = 0;
        double best = distance(corners[0], *nearestTo);
        for (std::size_t i = 1; i < 4; ++i) {
            const double d = distance(corners[i], *nearestTo);
            // Strictly nearer: a tie keeps the lower index.
            if (d < best) {
                best = d;
                c = i;
            }
        }
    }
    // The code is printed at the sheet's top-right: that corner becomes index 1.
    return CornerFinder::Corners{corners[(c + 3) % 4], corners[c], corners[(c + 1) % 4], corners[(c + 2) % 4]};
}

bool cornersOnSquares(const GrayImage& page, const CornerFinder::Corners& corners, double squareSide)
{
    return std::all_of(corners.begin(), corners.end(),
                       [&](const QPointF& corner) { return onSquare(page, corner, squareSide); });
}

bool oppositeSidesEven(const CornerFinder::Corners& corners)
{
    const double top = distance(corners[0], corners[1]);
    const double bottom = distance(corners[3], corners[2]);
    const double left = distance(corners[0], corners[3]);
    const double right = distance(corners[1], corners[2]);
    // Written as what must hold, so that a NaN anywhere fails.
    return std::abs(top / bottom - 1) < 0.1 && std::abs(left / right - 1) < 0.1;
}

bool cornersPlausible(const CornerFinder::Corners& corners, QSizeF pageSize)
{
    const double top = distance(corners[0], corners[1]);
    const double bottom = distance(corners[3], corners[2]);
    const double left = distance(corners[0], corners[3]);
    const double right = distance(corners[1], corners[2]);
    const double d1 = distance(corners[0], corners[2]);
    const double d2 = distance(corners[1], corners[3]);
    const double frameAspect = (pageSize.width() - 72) / (pageSize.height() - 72);
    // Written as what must hold, so that a NaN anywhere fails.
    return std::min({top, bottom, left, right}) > 20 && oppositeSidesEven(corners)
        && std::abs(((top + bottom) / (left + right)) / frameAspect - 1) < 0.08 && std::abs(d1 / d2 - 1) < 0.08;
}

// --- straightening -------------------------------------------------------------------------

std::optional<GrayImage> straighten(const GrayImage& page, const CornerFinder::Corners& corners,
                                    const SheetLayout& layout)
{
    const QSize size = layout.straightenedSize(scale);
    const int w = size.width();
    const int h = size.height();
    const std::optional<cv::Mat> transform = straighteningTransform(corners, layout);
    if (!transform)
        return std::nullopt;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255);
    try {
        const cv::Mat whole = matrixOver(GrayView::of(page));
        cv::Mat straightened(h, w, CV_8UC1, pixels.data(), static_cast<std::size_t>(w));
        // Bilinear: from a 150- to 200-dpi page the sheet is resampled by 0.9 to 1.2,
        // where cubic weights read no better (the same fills to within 0.003 on the round
        // trips' solid marks and empty bubbles) and took twice as long (6.6 ms against 3.2).
        cv::warpPerspective(whole, straightened, *transform, straightened.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(255));
        // warpPerspective writes into the given buffer when size and type already match.
        assert(straightened.data == pixels.data());
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return GrayImage(w, h, std::move(pixels));
}

std::optional<QPointF> straightenedPosition(QPointF point, const CornerFinder::Corners& corners,
                                            const SheetLayout& layout)
{
    const std::optional<cv::Mat> transform = straighteningTransform(corners, layout);
    if (!transform || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    try {
        // OpenCV's pixel centres at whole numbers, as in straighten.
        const std::vector<cv::Point2d> in{cv::Point2d(point.x() - 0.5, point.y() - 0.5)};
        std::vector<cv::Point2d> out;
        cv::perspectiveTransform(in, out, *transform);
        if (out.size() != 1 || !std::isfinite(out[0].x) || !std::isfinite(out[0].y))
            return std::nullopt;
        return QPointF(out[0].x + 0.5, out[0].y + 0.5);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

// --- bubbles -------------------------------------------------------------------------------

std::vector<QuestionRead> readRows(const std::vector<int>& positions, const std::vector<std::vector<double>>& samples,
                                   double paper, double ink, const MarkThresholds& thresholds)
{
    std::vector<QuestionRead> rows;
    const std::size_t count = std::min(positions.size(), samples.size());
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({positions[i], MarkReading::read(MarkReading::normalize(samples[i], paper, ink), thresholds)});
    return rows;
}

PaperLevels paperLevels(const GrayImage& straightened, const SheetLayout& layout, int page)
{
    constexpr double discRadius = 2 * scale;
    const auto gap = [&](QPointF center) {
        const QPointF point = SheetLayout::straightenedPoint(center, scale);
        std::vector<std::uint8_t> disc;
        const double r2 = discRadius * discRadius;
        const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t(std::floor(point.x() - discRadius)));
        const std::int64_t x1 = std::min<std::int64_t>(straightened.width() - 1, std::int64_t(std::ceil(point.x() + discRadius)));
        const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t(std::floor(point.y() - discRadius)));
        const std::int64_t y1 = std::min<std::int64_t>(straightened.height() - 1, std::int64_t(std::ceil(point.y() + discRadius)));
        for (std::int64_t y = y0; y <= y1; ++y) {
            const double dy = double(y) + 0.5 - point.y();
            const std::uint8_t* row = straightened.data() + y * straightened.width();
            for (std::int64_t x = x0; x <= x1; ++x) {
                const double dx = double(x) + 0.5 - point.x();
                if (dx * dx + dy * dy <= r2)
                    disc.push_back(row[x]);
            }
        }
        if (disc.empty())
            return 1.0;  // off the image: nothing known, taken as white
        const auto middle = disc.begin() + std::ptrdiff_t(disc.size() / 2);
        std::nth_element(disc.begin(), middle, disc.end());
        return double(*middle) / 255;
    };

    // One grid of gaps per block of bubbles printed at one pitch: each question column,
    // and the ID grid. Gap (i, j) lies above and left of bubble (i, j); a bubble's four
    // gaps are (i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j).
    struct Grid {
        int rows = 0;     // gap rows: bubble rows + 1
        int columns = 0;  // gap columns: bubbles across + 1
        std::vector<double> levels;
    };
    struct Bubble {
        std::size_t grid = 0;
        int row = 0;
        int column = 0;
    };
    std::vector<Grid> grids;
    std::vector<Bubble> bubbles;
    // Measured with one more ring of points around the grid, on the paper beyond it: ink
    // spilling from a bubble at the grid's edge is told from a shadow by that paper.
    const auto measure = [&](Grid& grid, QPointF firstCenter, QPointF pitch) {
        const int rows = grid.rows + 2;
        const int columns = grid.columns + 2;
        grid.levels.resize(std::size_t(rows) * std::size_t(columns));
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j)
                grid.levels[std::size_t(i) * std::size_t(columns) + std::size_t(j)] =
                    gap(firstCenter + QPointF((j - 1.5) * pitch.x(), (i - 1.5) * pitch.y()));
    };

    const LayoutSignature& signature = layout.signature();
    const SheetLayout::QuestionRange range = layout.questionRange(page);
    std::map<int, std::size_t> gridOfColumn;
    std::map<int, int> firstOfColumn;
    for (int position = range.begin; position < range.end; ++position) {
        const SheetLayout::RowLocation where = layout.rowLocation(position);
        auto [entry, added] = gridOfColumn.try_emplace(where.column, grids.size());
        if (added) {
            grids.push_back({});
            firstOfColumn[where.column] = position;
        }
        Grid& grid = grids[entry->second];
        grid.rows = std::max(grid.rows, where.row + 2);
        grid.columns = std::max(signature.choiceCount, 0) + 1;
        for (int choice = 0; choice < signature.choiceCount; ++choice)
            bubbles.push_back({entry->second, where.row, choice});
    }
    for (const auto& [column, index] : gridOfColumn) {
        const int first = firstOfColumn[column];
        measure(grids[index], layout.bubbleCenter(first, 0),
                QPointF(SheetLayout::bubblePitch, SheetLayout::rowHeight));
    }
    if (page == 1 && signature.idDigits > 0) {
        const std::size_t index = grids.size();
        grids.push_back({11, signature.idDigits + 1, {}});
        measure(grids[index], layout.idBubbleCenter(0, 0), QPointF(SheetLayout::idColumnWidth, SheetLayout::idRowHeight));
        for (int column = 0; column < signature.idDigits; ++column)
            for (int digit = 0; digit < 10; ++digit)
                bubbles.push_back({index, digit, column});
    }

    for (Grid& grid : grids)
        grid.levels = MarkReading::withoutInk(grid.levels, grid.rows + 2, grid.columns + 2);

    PaperLevels result;
    result.around.reserve(bubbles.size());
    result.change.reserve(bubbles.size());
    result.darkest.reserve(bubbles.size());
    for (const Bubble& bubble : bubbles) {
        const Grid& grid = grids[bubble.grid];
        // The ring around the grid shifts its gaps by one row and one column.
        const auto at = [&](int i, int j) {
            return grid.levels[std::size_t(i + 1) * std::size_t(grid.columns + 2) + std::size_t(j + 1)];
        };
        std::array<double, 4> corners = {at(bubble.row, bubble.column), at(bubble.row, bubble.column + 1),
                                         at(bubble.row + 1, bubble.column + 1), at(bubble.row + 1, bubble.column)};
        std::sort(corners.begin(), corners.end());
        result.around.push_back((corners[1] + corners[2]) / 2);
        result.change.push_back(corners[3] > 0 ? 1 - corners[0] / corners[3] : 0.0);
        result.darkest.push_back(corners[0]);
    }
    return result;
}

std::vector<double> PaperLevels::darkestGapLight(const std::vector<double>& light) const
{
    std::vector<double> result;
    result.reserve(around.size());
    for (std::size_t k = 0; k < around.size(); ++k)
        result.push_back(k < light.size() && around[k] > 0 ? light[k] * darkest[k] / around[k] : 0.0);
    return result;
}

bool ringsInShadow(const GrayImage& straightened, const Registration::Result& registration)
{
    const std::optional<PaperLight> light = paperLight(straightened);
    if (!light)
        return false;
    const cv::Mat& cells = light->cells;
    // A hand's or a phone's shadow leaves 0.75 of the light or less (unevenLight). The
    // ring finder loses rings under paper too dark to see through, and rings that a
    // shadow's edge crosses: of 400 photos with a dark shadow's edge down a column (24
    // to 45 % of the light), 23 were said to be covered by marks, which they had none
    // of, when only paper under the darkest light seen through counted. A ring is lost to
    // a shadow whose edge crosses it though its centre lies in the light: at 45 % of the
    // light, 3 of 800 such photos were still said to be covered by marks, the paper at
    // their rings' centres lit to 0.75 or more. So the darkest paper within two cells (8
    // points) of a ring's centre counts, as far as its printed line reaches and a bit.
    constexpr double shadow = 0.75;
    constexpr int reach = 2;
    for (const Registration::ProbeGroup& group : registration.groups) {
        if (group.medianOffset())
            continue;
        std::size_t dark = 0;
        for (const Registration::Probe& probe : group.probes) {
            const int x = int(probe.expected.x() * cells.cols / double(straightened.width()));
            const int y = int(probe.expected.y() * cells.rows / double(straightened.height()));
            std::uint8_t darkest = 255;
            for (int j = std::max(0, y - reach); j <= std::min(cells.rows - 1, y + reach); ++j)
                for (int i = std::max(0, x - reach); i <= std::min(cells.cols - 1, x + reach); ++i)
                    darkest = std::min(darkest, cells.at<std::uint8_t>(j, i));
            dark += darkest < shadow * light->lit;
        }
        if (!group.probes.empty() && 2 * dark >= group.probes.size())
            return true;
    }
    return false;
}

bool codeInShadow(const GrayImage& page)
{
    if (page.width() < 8 || page.height() < 8)
        return false;
    const std::optional<SheetLight> pageLight = shadowedPageLight(page);
    if (!pageLight)
        return false;
    // The squares are looked for on the page as in even light (evenlyLit): those under the
    // shadow show again, unless it is so dark that the picture's grain hides them.
    const std::optional<GrayImage> evened = evenlyLit(page, *pageLight);
    if (!evened)
        return false;
    // Only where the code box and the corners lie matters, and those are printed alike on
    // every sheet of one paper size.
    const std::array<SheetLayout, 2> layouts = {SheetLayout(LayoutSignature{1, 2, 0, Paper::letter}),
                                                SheetLayout(LayoutSignature{1, 2, 0, Paper::a4})};
    const double width = double(page.width());
    const double height = double(page.height());
    const double letterHeight = layouts[0].pageSize().height();

    // The squares' size: a scan's sheet fills its page, a photo's 60 to 95 % of the
    // frame's height (0.45 to 0.71 of its long side held sideways). The routes take squares
    // of 0.71 to 1.55 times the size looked for, so a scan's and 0.62 of it cover them all.
    // A landscape frame's sheet, upright in its middle, has its squares beyond the corner
    // areas searched: they are looked for in the frame's middle too, a 3 : 4 part of it.
    struct Search {
        QRect area;
        double side = 0;
    };
    constexpr double photo = 0.62;
    const QRect whole(0, 0, int(page.width()), int(page.height()));
    const double scanSide = std::max(width, height) / letterHeight * SheetLayout::cornerSize;
    std::vector<Search> searches = {{whole, scanSide}};
    if (width > height) {
        const int middle = int(std::lround(0.75 * height));
        searches.push_back({QRect((whole.width() - middle) / 2, 0, middle, whole.height()),
                            photo * height / letterHeight * SheetLayout::cornerSize});
    }
    searches.push_back({whole, photo * scanSide});

    const std::uint8_t threshold = CornerFinder::threshold(*evened);
    for (const Search& search : searches) {
        const bool cropped = search.area != whole;
        const GrayImage crop = cropped ? evened->cropped(QRectF(search.area)) : GrayImage();
        const std::array<std::vector<QPointF>, 4> blobs =
            CornerFinder::blobCandidates(cropped ? crop : *evened, threshold, search.side);
        std::array<std::optional<QPointF>, 4> found;
        for (std::size_t r = 0; r < 4; ++r)
            if (!blobs[r].empty())
                found[r] = blobs[r].front() + QPointF(search.area.topLeft());
        bool sheet = false;
        // The four squares found, or three of them with the fourth put where they place it
        // (a sheet's parallel sides): a square under paper too dark to see through is lost.
        for (int missing = -1; missing < 4; ++missing) {
            std::array<QPointF, 4> points;
            bool complete = true;
            for (std::size_t r = 0; r < 4; ++r)
                if (int(r) != missing) {
                    complete = complete && found[r];
                    points[r] = found[r].value_or(QPointF());
                }
            if (!complete)
                continue;
            if (missing >= 0) {
                const std::size_t m = std::size_t(missing);
                points[m] = points[(m + 3) % 4] + points[(m + 1) % 4] - points[(m + 2) % 4];
            }
            // Any corner may be the code's (the sheet turned any quarter turn), but only
            // the code's may be the one put in place.
            for (std::size_t c = 0; c < 4; ++c) {
                if (missing >= 0 && std::size_t(missing) != c)
                    continue;
                const CornerFinder::Corners ordered = {points[(c + 3) % 4], points[c], points[(c + 1) % 4],
                                                       points[(c + 2) % 4]};
                for (const SheetLayout& layout : layouts) {
                    if (!cornersPlausible(ordered, layout.pageSize()))
                        continue;
                    const double side = distance(ordered[0], ordered[3]) / layout.cornerFrame().height()
                        * SheetLayout::cornerSize;
                    bool onSquares = true;
                    for (std::size_t i = 0; i < 4; ++i)
                        if (i != 1 || missing < 0)
                            onSquares = onSquares && onSquare(*evened, ordered[i], side);
                    if (!onSquares)
                        continue;
                    sheet = true;
                    if (codeBoxInShadow(page, ordered, layout))
                        return true;
                }
            }
        }
        // A sheet was found, its code box not in a shadow: no other size would find another.
        if (sheet)
            return false;
    }
    return false;
}

std::vector<double> paperAround(const GrayImage& straightened, const SheetLayout& layout, int page)
{
    return paperLevels(straightened, layout, page).around;
}

// --- the light on a bubble's own ring ----------------------------------------------------

namespace {

// The directions around a bubble in which the paper just outside its printed ring is looked
// at: 32 slices of about 3.7 pixels of arc on a question bubble, as fine as the crisp edge
// of a shadow in direct sun (3 to 5 straightened pixels).
constexpr int ringSlices = 32;
using RingLevels = std::array<double, ringSlices>;

double sliceAngle(int k)
{
    return -std::numbers::pi + (k + 0.5) * 2 * std::numbers::pi / ringSlices;
}

// The brightness (0 black … 1 white) of the paper just outside a bubble's printed ring, the
// annulus from `inner` to `outer` straightened pixels around `centre`, in ringSlices slices
// from the left side clockwise (y down): each slice's 75th percentile, so that the edge of a
// pencil mark reaching into a slice, or grain, leaves it as the paper's. A slice off the
// image is taken as white, as the gaps are.
RingLevels ringPaper(const GrayImage& image, QPointF centre, double inner, double outer)
{
    std::array<std::vector<std::uint8_t>, ringSlices> slices;
    const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t(std::floor(centre.x() - outer)));
    const std::int64_t x1 = std::min<std::int64_t>(image.width() - 1, std::int64_t(std::ceil(centre.x() + outer)));
    const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t(std::floor(centre.y() - outer)));
    const std::int64_t y1 = std::min<std::int64_t>(image.height() - 1, std::int64_t(std::ceil(centre.y() + outer)));
    for (std::int64_t y = y0; y <= y1; ++y) {
        const double dy = double(y) + 0.5 - centre.y();
        const std::uint8_t* row = image.data() + y * image.width();
        for (std::int64_t x = x0; x <= x1; ++x) {
            const double dx = double(x) + 0.5 - centre.x();
            const double d2 = dx * dx + dy * dy;
            if (d2 < inner * inner || d2 > outer * outer)
                continue;
            const double share = (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
            slices[std::size_t(std::clamp(int(share * ringSlices), 0, ringSlices - 1))].push_back(row[x]);
        }
    }
    RingLevels levels;
    for (int k = 0; k < ringSlices; ++k) {
        std::vector<std::uint8_t>& slice = slices[std::size_t(k)];
        if (slice.empty()) {
            levels[std::size_t(k)] = 1;
            continue;
        }
        const auto at = slice.begin() + std::ptrdiff_t(3 * slice.size() / 4);
        std::nth_element(slice.begin(), at, slice.end());
        levels[std::size_t(k)] = double(*at) / 255;
    }
    return levels;
}

// The median of each slice's level and its neighbours' within `reach` slices either way,
// round the ring.
RingLevels ringMedians(const RingLevels& levels, int reach)
{
    RingLevels result;
    std::vector<double> around;
    for (int k = 0; k < ringSlices; ++k) {
        around.clear();
        for (int j = -reach; j <= reach; ++j)
            around.push_back(levels[std::size_t((k + j + ringSlices) % ringSlices)]);
        std::nth_element(around.begin(), around.begin() + reach, around.end());
        result[std::size_t(k)] = around[std::size_t(reach)];
    }
    return result;
}

// How the light falls across one bubble, as its ring shows it: each slice's light over the
// page's best-lit ring paper, the median of it and its two neighbours, so that a pencil
// stroke across one slice (a check's end, 1.3 points wide) is taken out while a shadow's
// edge stays where it is.
struct RingLight {
    RingLevels light{};
    // The light of the ring's darkest and brightest stretch of five slices (56°), the
    // median of them: a check's stroke over two slices is no shadow, and a shadow's edge
    // that darkens less of the ring cuts off a cap of it 2 pixels deep, far from the
    // sampled disc.
    double darkest = 1;
    double brightest = 1;
    double median = 1;

    // How much the light changes across the bubble: near 0 in even light and in a soft
    // shadow, a fifth or more where a shadow's edge crosses the ring.
    double change() const { return brightest > 0 ? 1 - darkest / brightest : 0.0; }
};

RingLight ringLight(const RingLevels& levels, double best)
{
    RingLevels light;
    for (int k = 0; k < ringSlices; ++k)
        light[std::size_t(k)] = best > 0 ? levels[std::size_t(k)] / best : 0.0;
    RingLight ring;
    ring.light = ringMedians(light, 1);
    const RingLevels stretches = ringMedians(light, 2);
    ring.darkest = *std::min_element(stretches.begin(), stretches.end());
    ring.brightest = *std::max_element(stretches.begin(), stretches.end());
    RingLevels sorted = light;
    std::nth_element(sorted.begin(), sorted.begin() + ringSlices / 2, sorted.end());
    ring.median = sorted[ringSlices / 2];
    return ring;
}

// The light inside a bubble that a straight shadow's edge crosses: the light changes only
// across the edge, so a point inside the bubble has the light of the ring's points as far
// along that direction. The direction is the ring's light's first harmonic (symmetric
// about the line across the edge through the centre, whatever chord the edge cuts).
class EdgeLight {
public:
    EdgeLight(const RingLight& ring, double radius)
    {
        double c = 0, s = 0;
        for (int k = 0; k < ringSlices; ++k) {
            c += ring.light[std::size_t(k)] * std::cos(sliceAngle(k));
            s += ring.light[std::size_t(k)] * std::sin(sliceAngle(k));
        }
        const double angle = std::atan2(s, c);
        m_direction = QPointF(std::cos(angle), std::sin(angle));
        for (int k = 0; k < ringSlices; ++k)
            m_profile.emplace_back(radius * std::cos(sliceAngle(k) - angle), ring.light[std::size_t(k)]);
        std::sort(m_profile.begin(), m_profile.end());
    }

    // The light at an offset from the bubble's centre (pixels): the darkest the profile
    // gives within `slack` pixels of it along the direction, so that an edge a little off
    // where the ring places it leaves paper no darker than it is.
    double at(QPointF offset, double slack) const
    {
        const double t = offset.x() * m_direction.x() + offset.y() * m_direction.y();
        double lowest = std::min(profile(t - slack), profile(t + slack));
        for (const auto& [u, light] : m_profile)
            if (u > t - slack && u < t + slack)
                lowest = std::min(lowest, light);
        return lowest;
    }

private:
    // Linear between the ring's points ordered along the direction, flat past its ends.
    double profile(double t) const
    {
        const auto next = std::lower_bound(m_profile.begin(), m_profile.end(), std::pair(t, -1.0));
        if (next == m_profile.begin())
            return next->second;
        if (next == m_profile.end())
            return m_profile.back().second;
        const auto before = std::prev(next);
        const double span = next->first - before->first;
        if (!(span > 0))
            return std::min(before->second, next->second);
        return before->second + (next->second - before->second) * (t - before->first) / span;
    }

    QPointF m_direction;
    std::vector<std::pair<double, double>> m_profile;  // (along the direction, light)
};

// A bubble that a shadow's edge crosses, read pixel by pixel in the light the edge leaves
// there (EdgeLight): its darkness as inEvenLight gives a sample's, each pixel in the darkest
// light within `slack` of it, so that the edge's line misplaced leaves paper no darker than
// it is; and in the light as the ring places it, the darkness of each of `sectors` equal
// sectors of the sampled disc around its centre (from the left, clockwise) and how much
// that light changes across the disc (1 − its darkest over its brightest).
struct EdgeReading {
    double sample = 0;
    std::vector<double> sectors;
    double change = 0;
};

EdgeReading readAcrossEdge(const GrayImage& image, QPointF centre, double radius, const EdgeLight& light,
                           double slack, int sectors)
{
    std::vector<double> sum(std::size_t(sectors), 0.0);
    std::vector<int> count(std::size_t(sectors), 0);
    double total = 0;
    int pixels = 0;
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0;
    const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t(std::floor(centre.x() - radius)));
    const std::int64_t x1 = std::min<std::int64_t>(image.width() - 1, std::int64_t(std::ceil(centre.x() + radius)));
    const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t(std::floor(centre.y() - radius)));
    const std::int64_t y1 = std::min<std::int64_t>(image.height() - 1, std::int64_t(std::ceil(centre.y() + radius)));
    for (std::int64_t y = y0; y <= y1; ++y) {
        const double dy = double(y) + 0.5 - centre.y();
        const std::uint8_t* row = image.data() + y * image.width();
        for (std::int64_t x = x0; x <= x1; ++x) {
            const double dx = double(x) + 0.5 - centre.x();
            if (dx * dx + dy * dy > radius * radius)
                continue;
            // The same floor as inEvenLight's: paper darker than that is read darker than it is.
            const double level = double(row[x]) / 255;
            const double darkest = std::max(MarkReading::darkestLight, light.at(QPointF(dx, dy), slack));
            const double placed = std::max(MarkReading::darkestLight, light.at(QPointF(dx, dy), 0));
            const double share = (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
            const std::size_t sector = std::size_t(std::clamp(int(share * sectors), 0, sectors - 1));
            sum[sector] += level / placed;
            ++count[sector];
            total += level / darkest;
            ++pixels;
            lowest = std::min(lowest, placed);
            highest = std::max(highest, placed);
        }
    }
    // Brightness averaged before it is clamped, as inEvenLight takes a sample's mean.
    const auto darkness = [](double sum, int n) { return n > 0 ? std::clamp(1 - sum / n, 0.0, 1.0) : 0.0; };
    EdgeReading reading;
    reading.sample = darkness(total, pixels);
    for (int k = 0; k < sectors; ++k)
        reading.sectors.push_back(darkness(sum[std::size_t(k)], count[std::size_t(k)]));
    reading.change = highest > 0 ? 1 - lowest / highest : 0.0;
    return reading;
}

} // namespace

std::pair<std::vector<QuestionRead>, std::vector<MarkRead>> sampleBubbles(const GrayImage& straightened,
                                                                          const SheetLayout& layout, int page,
                                                                          const MarkThresholds& thresholds)
{
    // Radii in straightened pixels: 9.3 covers most of a question bubble at 2.5 pixels
    // per point, 8.06 most of the smaller ID bubble.
    constexpr double questionRadius = 9.3;
    constexpr double idRadius = 8.06;
    const LayoutSignature& signature = layout.signature();

    const SheetLayout::QuestionRange range = layout.questionRange(page);
    std::vector<int> positions;
    std::vector<std::vector<double>> questionSamples;
    positions.reserve(static_cast<std::size_t>(range.count()));
    questionSamples.reserve(static_cast<std::size_t>(range.count()));
    for (int position = range.begin; position < range.end; ++position) {
        std::vector<double> row;
        row.reserve(static_cast<std::size_t>(std::max(signature.choiceCount, 0)));
        for (int choice = 0; choice < signature.choiceCount; ++choice) {
            const QPointF p = SheetLayout::straightenedPoint(layout.bubbleCenter(position, choice), scale);
            row.push_back(straightened.darkness(p.x(), p.y(), questionRadius));
        }
        positions.push_back(position);
        questionSamples.push_back(std::move(row));
    }

    std::vector<std::vector<double>> idSamples;
    if (page == 1 && signature.idDigits > 0) {
        for (int column = 0; column < signature.idDigits; ++column) {
            std::vector<double> digits;
            digits.reserve(10);
            for (int digit = 0; digit < 10; ++digit) {
                const QPointF p = SheetLayout::straightenedPoint(layout.idBubbleCenter(column, digit), scale);
                digits.push_back(straightened.darkness(p.x(), p.y(), idRadius));
            }
            idSamples.push_back(std::move(digits));
        }
    }

    // One calibration over the whole page: questions by position, then choice, then the
    // ID by column, then digit.
    std::vector<double> all;
    for (const std::vector<double>& row : questionSamples)
        all.insert(all.end(), row.begin(), row.end());
    for (const std::vector<double>& column : idSamples)
        all.insert(all.end(), column.begin(), column.end());

    // Under a shadow the empty bubbles there are as dark as faint marks against the paper
    // in the light, and one paper level for the whole page reads them as marked. So where
    // the light is uneven each sample is first put in the best-lit paper's light, as the
    // paper just outside its own ring measures it: the paper between the rows can lie in a
    // shadow whose edge runs past a row in full light, or in the light beside a row it
    // covers.
    const PaperLevels paperLevels = PageReader::paperLevels(straightened, layout, page);
    const std::optional<std::vector<double>> light = MarkReading::unevenLight(paperLevels.around);
    std::vector<RingLight> rings;
    std::vector<std::optional<EdgeReading>> acrossEdge;
    std::vector<double> raw;
    // A shadow's edge crosses a bubble where the light on its ring changes by more than
    // 0.15: well above what grain and a room's light (12 % over the whole frame) change
    // across one bubble, and well below a shadow's edge.
    constexpr double edge = 0.15;
    // How far off its ring's estimate a shadow's edge may run inside a bubble: the ring's
    // slices lie 3.7 pixels apart where a crossing edge meets them.
    constexpr double slack = 2.5;
    // Eighths of the sampled disc, 34 pixels each on a question bubble: a pencil mark
    // darkens every one, a thin line of misjudged light a few.
    constexpr int sectors = 8;
    struct Bubble {
        QPointF centre;
        double sampled = 0;
        double inner = 0;  // the ring's paper outside it
        double outer = 0;
        double insideFrom = 0;  // the paper inside the ring, round its printed letter
        double insideTo = 0;
    };
    std::vector<Bubble> bubbles;
    double best = 1;
    if (light) {
        // The ring's paper from 0.8 points past its radius (half the printed line's 0.8
        // points, and the blur of a photo straightened) for another point: clear of the
        // neighbours' rings, 10.6 points from a question bubble's centre and 7.9 from an
        // ID bubble's, and of all but the widest pencil marks (those drawn reach 6.8
        // points), whose edge the slices' 75th percentile passes over. Inside, the paper
        // between the printed letter (6.5 points high, 5.8 for an ID digit, reaching 3.3
        // and 2.6 points from the centre) and 0.6 points short of the ring.
        const double idRing = SheetLayout::idBubbleRadius;
        for (int position = range.begin; position < range.end; ++position)
            for (int choice = 0; choice < signature.choiceCount; ++choice)
                bubbles.push_back({SheetLayout::straightenedPoint(layout.bubbleCenter(position, choice), scale),
                                   questionRadius, 6.8 * scale, 7.7 * scale, 3.6 * scale, 5.0 * scale});
        for (std::size_t column = 0; column < idSamples.size(); ++column)
            for (int digit = 0; digit < 10; ++digit)
                bubbles.push_back({SheetLayout::straightenedPoint(layout.idBubbleCenter(int(column), digit), scale),
                                   idRadius, (idRing + 0.8) * scale, (idRing + 1.8) * scale, 3.0 * scale,
                                   (idRing - 1) * scale});
        std::vector<RingLevels> levels;
        std::vector<double> medians;
        levels.reserve(bubbles.size());
        for (const Bubble& bubble : bubbles) {
            levels.push_back(ringPaper(straightened, bubble.centre, bubble.inner, bubble.outer));
            RingLevels sorted = levels.back();
            std::nth_element(sorted.begin(), sorted.begin() + ringSlices / 2, sorted.end());
            medians.push_back(sorted[ringSlices / 2]);
        }
        // The best-lit ring paper as unevenLight takes the best-lit paper: its 95th percentile.
        std::vector<double> sorted = medians;
        std::sort(sorted.begin(), sorted.end());
        best = sorted.empty() ? 1.0 : sorted[std::min(sorted.size() - 1, std::size_t(0.95 * double(sorted.size())))];
        raw = all;
        std::vector<double> lightOf;
        for (std::size_t k = 0; k < bubbles.size() && k < all.size(); ++k) {
            rings.push_back(ringLight(levels[k], best));
            const RingLight& ring = rings.back();
            lightOf.push_back(ring.median);
            if (ring.change() > edge) {
                const Bubble& bubble = bubbles[k];
                acrossEdge.push_back(readAcrossEdge(straightened, bubble.centre, bubble.sampled,
                                                    EdgeLight(ring, (bubble.inner + bubble.outer) / 2), slack,
                                                    sectors));
            } else {
                acrossEdge.emplace_back();
            }
        }
        all = MarkReading::inEvenLight(all, lightOf);
        for (std::size_t k = 0; k < acrossEdge.size(); ++k)
            if (acrossEdge[k])
                all[k] = acrossEdge[k]->sample;
        std::size_t next = 0;
        for (std::vector<double>& row : questionSamples)
            for (double& sample : row)
                sample = all[next++];
        for (std::vector<double>& column : idSamples)
            for (double& sample : column)
                sample = all[next++];
    }
    const auto [paper, ink] = MarkReading::calibrate(all);

    std::pair<std::vector<QuestionRead>, std::vector<MarkRead>> result;
    result.first = readRows(positions, questionSamples, paper, ink, thresholds);
    result.second.reserve(idSamples.size());
    for (const std::vector<double>& column : idSamples)
        result.second.push_back(MarkReading::read(MarkReading::normalize(column, paper, ink), thresholds));
    if (!light)
        return result;

    // A row is left to the teacher, with the shadow named, where the reader can't tell a
    // mark from the paper: a bubble in less than the darkest light it sees through, both on
    // its own ring and on the paper between it and its neighbours (a mark's pencil can
    // reach the ring's paper, and a shadow running past the row can cover the paper
    // between the rows); or a row whose reading stands on a bubble that a shadow's edge
    // crosses and that is no plain mark. Such a bubble was read pixel by pixel in the light
    // its ring shows on each side of the edge. Pencil fills a bubble: darkness that every
    // sector of the bubble shows, or a mark that stays one read wholly in the light of the
    // ring's darkest side, is plain. An edge the ring misplaces, or a shadow's corner, which
    // the ring can't tell from an edge, leaves a part of an empty bubble dark and the rest
    // paper: that row waits in Review as in a shadow. A blank row with the edge's darkness
    // over A is never read as A, and a row marked on B is not "B and A are both marked". A
    // row read as a choice of another bubble keeps it: a darker reading of the edge's bubble
    // only leaves that choice clearer.
    const std::vector<double> lowest = paperLevels.darkestGapLight(*light);
    std::size_t first = 0;
    const auto judge = [&](MarkRead& mark) {
        const std::size_t count = mark.fills.size();
        bool dark = false;
        for (std::size_t k = first; k < first + count; ++k)
            dark = dark || (!(rings[k].darkest >= MarkReading::darkestLight) && !(lowest[k] >= MarkReading::darkestLight));
        const auto fill = [&](double sample) { return MarkReading::normalize({sample}, paper, ink).front(); };
        const auto unsure = [&](int i) {
            const std::size_t k = first + std::size_t(i);
            if (!acrossEdge[k])
                return false;
            const double inDarkest = MarkReading::inEvenLight({raw[k]}, {rings[k].darkest}).front();
            if (fill(inDarkest) >= thresholds.mark)
                return false;
            const std::vector<double>& parts = acrossEdge[k]->sectors;
            if (std::all_of(parts.begin(), parts.end(), [&](double part) { return fill(part) >= thresholds.faint; }))
                return false;
            if (mark.fills[std::size_t(i)] >= thresholds.mark)
                return true;
            // A light mark or a check is as faint as it looks beside an edge that only grazes
            // the ring's paper, and where no edge runs on past the ring into the paper
            // between the rows: a check's stroke out of its bubble darkens the ring's paper
            // on a side or two. Otherwise the edge across the bubble, or a shadow's corner
            // inside it, which the ring outside shows as an edge beyond the sampled disc but
            // the paper inside the ring shows where it lies, may be the faint mark.
            if (!(paperLevels.change[k] > edge))
                return false;
            const Bubble& bubble = bubbles[k];
            return acrossEdge[k]->change > edge
                || ringLight(ringPaper(straightened, bubble.centre, bubble.insideFrom, bubble.insideTo), best).change()
                > edge;
        };
        bool onEdge = false;
        if (mark.choice)
            onEdge = unsure(*mark.choice);
        else
            for (const int i : mark.markedChoices(thresholds.faint))
                onEdge = onEdge || unsure(i);
        if (dark || onEdge)
            mark = MarkReading::inShadow(std::move(mark));
        first += count;
    };
    for (QuestionRead& row : result.first)
        judge(row.mark);
    for (MarkRead& column : result.second)
        judge(column);
    return result;
}

// --- the page ------------------------------------------------------------------------------

PageRead read(const GrayImage& page, const Exam& exam, const std::optional<SheetIdentity>& fallback,
              const MarkThresholds& thresholds)
{
    StageTimes timings;
    StageClock clock;
    const auto failure = [&](std::optional<SheetIdentity> identity, PageProblem problem) {
        PageRead result = PageRead::failure(std::move(identity), std::move(problem));
        result.timings = timings;
        return result;
    };
    SheetIdentity identity;
    std::optional<QPointF> codePosition;
    std::optional<CodeRead> code = readCode(page);
    timings.qr = clock.lap();
    if (code) {
        identity = std::move(code->identity);
        codePosition = code->position;
    } else if (fallback) {
        identity = *fallback;  // taken as upright: no code position
    } else {
        // A sheet whose code a dark shadow hides is told so, with the remedy that helps.
        const bool shaded = codeInShadow(page);
        timings.corners += clock.lap();
        return failure(std::nullopt, shaded ? PageProblem::codeInShadow() : PageProblem::noCode());
    }

    if (identity.examCode != exam.shortCode())
        return failure(identity, PageProblem::otherExam(identity.examCode));
    if (!(identity.signature == exam.signature()))
        return failure(identity, PageProblem::layoutChanged(identity.signature));
    if (identity.version < 0 || identity.version >= exam.versionCount())
        return failure(identity, PageProblem::versionRemoved(identity.version));

    const SheetLayout layout(identity.signature);
    // The printed corner square's side in page pixels: 50 for a Letter page at 200 dpi.
    const double squareSide =
        double(std::max(page.width(), page.height())) / layout.pageSize().height() * SheetLayout::cornerSize;
    const std::uint8_t threshold = CornerFinder::threshold(page);

    // Four points that pass every check can still include a wrong one: a binder hole
    // beside a stapled square, a pencil stroke's end. Straightened through it the sheet
    // comes out askew by whole rows, so no page is read until the printed rings and the
    // code prove where they lie. A page that fails is tried again with the next-best
    // square of a corner, or with one corner put where the other three place it (a
    // flatbed page keeps its parallel sides); only a page that still fails goes to Review.
    const std::optional<QPointF> foundCode = code ? std::optional<QPointF>(code->position) : std::nullopt;
    // The squares found first left nothing to prove where the sheet lies, though every ring
    // found lay in place: ink covers the rest. Said apart from squares not found.
    bool covered = false;
    // Or they, or a corner square not found, lie where the paper is too dark to see
    // through: a shadow hides them.
    bool shaded = false;
    const auto attempt = [&](const CornerFinder::Corners& points, bool first) -> std::optional<GrayImage> {
        const std::optional<CornerFinder::Corners> ordered =
            orderCorners(std::vector<QPointF>(points.begin(), points.end()), codePosition);
        if (!ordered || !cornersPlausible(*ordered, layout.pageSize()))
            return std::nullopt;
        std::optional<GrayImage> straightened = straighten(page, *ordered, layout);
        if (!straightened)
            return std::nullopt;
        std::optional<QPointF> codeCenter;
        if (foundCode) {
            codeCenter = straightenedPosition(*foundCode, *ordered, layout);
            if (!codeCenter)
                return std::nullopt;
        }
        const Registration::Result registration =
            Registration::check(*straightened, layout, identity.page, scale, codeCenter);
        if (!registration.proven()) {
            if (first && registration.covered()) {
                if (ringsInShadow(*straightened, registration))
                    shaded = true;
                else
                    covered = true;
            }
            return std::nullopt;
        }
        return straightened;
    };

    // Four squares that were all found, on solid squares, but make a frame with one side
    // much longer than its opposite: the sheet was seen from the side. Said apart from
    // squares not found, whose remedy is another.
    bool angled = false;
    const auto foundAngled = [&](const CornerFinder::Corners& points) {
        const std::optional<CornerFinder::Corners> ordered =
            orderCorners(std::vector<QPointF>(points.begin(), points.end()), codePosition);
        return ordered && !oppositeSidesEven(*ordered);
    };

    // Both routes looking for squares of one side in the corners of `image`, a part of the
    // page whose top-left pixel is the page's `origin` (pixels dark below `darkBelow`), and
    // the first set of corners that proves itself straightened.
    const auto locate = [&](const GrayImage& image, QPoint origin, std::uint8_t darkBelow,
                            double side) -> std::optional<std::pair<GrayImage, CornerMethod>> {
        const auto onPage = [&](CornerFinder::Corners corners) {
            for (QPointF& corner : corners)
                corner += origin;
            return corners;
        };
        // Each route's corners must sit on solid squares. When a corner square is missing
        // or spoiled (a scribble, a staple, a torn or unscanned corner) or lost in a
        // low-resolution scan, the rectangle route takes the nearest square-looking thing
        // in that corner's region; in the top-right region that is the sheet code's finder
        // pattern. Such a route counts as having found nothing, so that the blob route gets
        // its turn.
        CornerMethod method = CornerMethod::vision;
        std::optional<CornerFinder::Corners> found = CornerFinder::findWithVision(image, darkBelow, side);
        if (found && !cornersOnSquares(image, *found, side))
            found.reset();
        std::optional<std::array<std::vector<QPointF>, 4>> blobs;
        if (!found) {
            method = CornerMethod::blobs;
            blobs = CornerFinder::blobCandidates(image, darkBelow, side);
            found = firstOfEach(*blobs);
            if (found && !cornersOnSquares(image, *found, side))
                found.reset();
        }
        timings.corners += clock.lap();

        std::optional<GrayImage> straightened;
        if (found) {
            straightened = attempt(onPage(*found), true);
            if (!straightened && foundAngled(onPage(*found)))
                angled = true;
        }
        if (!straightened) {
            if (!blobs)
                blobs = CornerFinder::blobCandidates(image, darkBelow, side);
            method = CornerMethod::blobs;
            for (const CornerFinder::Corners& points : recoveryCorners(found, *blobs, side)) {
                straightened = attempt(onPage(points), false);
                if (straightened)
                    break;
            }
        }
        timings.straighten += clock.lap();
        if (!straightened)
            return std::nullopt;
        return std::make_pair(std::move(*straightened), method);
    };

    // The squares are looked for at the size they have when the sheet fills its image, as
    // a scan's page does.
    std::optional<std::pair<GrayImage, CornerMethod>> located = locate(page, QPoint(0, 0), threshold, squareSide);
    // A phone photo with a margin of desk around the sheet holds smaller squares than that,
    // too small for both routes' size checks once the sheet fills less than about three
    // quarters of the picture's height. Its sheet code, printed at a known size, measures
    // them: the routes look once more at that size, with every check as before. On a scan
    // the code measures what the page's size says (within a few per cent), so a scan is
    // never searched twice; a page read without a code has nothing to measure by.
    if (!located && code) {
        constexpr double sameSize = 0.1;
        const std::optional<double> measured = squareSideFromCode(*code);
        if (measured && std::abs(*measured / squareSide - 1) > sameSize)
            located = locate(page, QPoint(0, 0), threshold, *measured);
    }
    // A photo taken with the phone held sideways has the upright sheet in the middle of a
    // landscape frame, its corner squares well inside the frame's corner areas where the
    // routes look. The code places the sheet (sheetAreaFromCode): the routes look once more
    // in the corners of that area, at the code's size, with every check as before. On a
    // scan, and on a photo whose sheet fills its frame, the area is the whole page, already
    // searched. Then, when a shadow lies across the sheet, where its soft edge runs by a
    // corner square or darkens the paper around it as much as a desk, the routes look
    // again on the picture in even light (evenlyLit). A scan is lit evenly and never
    // searched again; the straightened sheet comes from the page as it is. A square still
    // not found under paper too dark to see through is said to be lost to the shadow.
    if (!located && code) {
        constexpr double wholePage = 0.9;
        const std::optional<double> measured = squareSideFromCode(*code);
        const std::optional<QRect> area = sheetAreaFromCode(*code, layout, page.width(), page.height());
        const std::optional<CornerFinder::Corners> expected = cornersFromCode(*code, layout);
        if (measured && area && expected) {
            const bool part =
                area->width() < wholePage * double(page.width()) || area->height() < wholePage * double(page.height());
            const QPoint origin = part ? area->topLeft() : QPoint(0, 0);
            const GrayImage sheet = part ? page.cropped(QRectF(*area)) : GrayImage();
            const GrayImage& searched = part ? sheet : page;
            if (part)
                located = locate(searched, origin, threshold, *measured);
            if (!located) {
                CornerFinder::Corners there = *expected;
                for (QPointF& corner : there)
                    corner -= origin;
                const std::optional<SheetLight> light = sheetLight(searched, there, *measured);
                if (light && light->uneven)
                    if (const std::optional<GrayImage> evened = evenlyLit(searched, *light))
                        located = locate(*evened, origin, CornerFinder::threshold(*evened), *measured);
                shaded = shaded || (!located && light && light->cornerInShadow);
            }
        }
    }
    if (!located)
        return failure(identity, angled ? PageProblem::angledPhoto()
                               : shaded  ? PageProblem::inShadow()
                               : covered ? PageProblem::coveredRings()
                                         : PageProblem::noMarks());
    auto& [straightened, method] = *located;

    PageRead result;
    result.identity = identity;
    result.method = method;
    std::tie(result.questions, result.idColumns) = sampleBubbles(straightened, layout, identity.page, thresholds);
    timings.sample = clock.lap();
    if (identity.page == 1) {
        result.name = readNameLine(straightened, layout);
        // Straightening blends a 1-bit page's edges into grays, so it is told here, on
        // the page as it came. The PDF's 1-bit note is not enough: such a page drawn
        // scaled down has gray edges and reads as well as a gray scan.
        if (result.name && hasTwoLevels(page))
            result.name->blackAndWhite = true;
    }
    timings.name = clock.lap();
    result.straightened = std::move(straightened);
    result.timings = timings;
    return result;
}

} // namespace PageReader

bool PageReader::hasTwoLevels(const GrayImage& page)
{
    std::array<bool, 256> seen{};
    int levels = 0;
    const std::uint8_t* pixels = page.data();
    const std::size_t count = page.pixels().size();
    for (std::size_t i = 0; i < count; ++i) {
        if (seen[pixels[i]])
            continue;
        seen[pixels[i]] = true;
        if (++levels > 2)
            return false;
    }
    return true;
}

// The grading run's read of one page, kept beside the reader so that the run's page loop
// builds without it.
Grader::PageReading Grader::defaultPageReader(const Exam& exam, const QString& source)
{
    // Copies: the workers call this at once, each with its own page, and share only these.
    return [exam, source](const GrayImage& page, int pageIndex) {
        const PageRead read = PageReader::read(page, exam, std::nullopt, gradingThresholds);
        return PageOutcome::make(source, pageIndex + 1, read, page);
    };
}

void Grader::prepareDefaultReading(int readers)
{
    NameReader::startRecognizers(recognizerCount(readers));
}
