#include "PhotoFixture.h"

#include "Exam/SplitMix64.h"
#include "Sheets/SheetLayout.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace PhotoFixture {

namespace {

// Gray levels as a phone sees them: the black of a printed square is not 0 nor the paper
// 255 under a room's light; a wooden desk lies well below the paper.
constexpr double blackLevel = 30;
constexpr double paperLevel = 226;

double uniform(SplitMix64& random)
{
    return double(random.next() >> 11) * 0x1.0p-53;
}

// The smooth step of a soft edge: 0 before it, 1 past it, `t` across it from 0 to 1.
double smoothStep(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The light a shadow leaves at each picture position (pixel centres at .5): 1 outside it,
// `light` inside, a smooth step between over the soft edge. Its edge runs across the
// direction it comes from, placed so that `cover` of the sheet's area lies beyond the
// edge's middle. Blinds lay `bands` such shadows side by side, each as wide as `cover`
// of its period.
std::function<double(double, double)> shadowOver(const Shadow& shadow, const cv::Mat& pageToPicture, QSizeF page,
                                                 double sheetHeight)
{
    if (!(shadow.cover > 0 || shadow.through) || !(shadow.light < 1))
        return [](double, double) { return 1.0; };
    const double angle = shadow.from * std::numbers::pi / 180;
    const double ux = std::cos(angle);
    const double uy = std::sin(angle);
    const double width = std::max(1.0, shadow.edge * sheetHeight);
    const double light = shadow.light;
    const auto over = [=](double middle) {
        return [=](double x, double y) {
            return 1 - (1 - light) * smoothStep((x * ux + y * uy - middle) / width + 0.5);
        };
    };
    if (shadow.through) {
        std::vector<cv::Point2d> seen;
        cv::perspectiveTransform(std::vector<cv::Point2d>{{shadow.through->x(), shadow.through->y()}}, seen,
                                 pageToPicture);
        return over(seen[0].x * ux + seen[0].y * uy);
    }
    // The sheet's area as an even grid of page points, seen in the picture.
    std::vector<cv::Point2d> grid;
    constexpr int steps = 60;
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j)
            grid.emplace_back((i + 0.5) / steps * page.width(), (j + 0.5) / steps * page.height());
    std::vector<cv::Point2d> seen;
    cv::perspectiveTransform(grid, seen, pageToPicture);
    std::vector<double> reach;
    reach.reserve(seen.size());
    for (const cv::Point2d& p : seen)
        reach.push_back(p.x * ux + p.y * uy);
    std::sort(reach.begin(), reach.end());
    const double covered = std::clamp(shadow.cover, 0.0, 1.0);
    if (shadow.bands > 0) {
        // Each period a band of shadow [0, cover × period) and then light, both edges soft.
        const double period = (reach.back() - reach.front()) / shadow.bands;
        const double start = reach.front() + shadow.phase * period;
        const double band = covered * period;
        return [=](double x, double y) {
            double t = std::fmod(x * ux + y * uy - start, period);
            if (t < 0)
                t += period;
            // Nearer the next band's start than this band's end: measured from that start.
            if (t > (band + period) / 2)
                t -= period;
            const double inside = smoothStep(t / width + 0.5) * (1 - smoothStep((t - band) / width + 0.5));
            return 1 - (1 - light) * inside;
        };
    }
    return over(reach[std::min(reach.size() - 1, std::size_t((1 - covered) * double(reach.size())))]);
}

} // namespace

Photo photograph(const Exam& exam, const SimulatedSheet& sheet, const Shot& shot, int frameHeight)
{
    const SheetLayout layout(exam);
    const QSizeF page = layout.pageSize();
    const int frameWidth = int(std::lround((shot.sideways ? 4.0 / 3.0 : 0.75) * frameHeight));
    SplitMix64 random(shot.seed * 0x9E3779B97F4A7C15ULL + 11);

    // The sheet drawn a little finer than it lands in the picture, as a phone's lens
    // sees more detail than its sensor keeps.
    const double sheetHeight = shot.fill * frameHeight;
    const double dpi = 72 * sheetHeight / page.height() * 1.1;
    const ScanDistortion none{0, 0, 1, QPointF(0, 0), 0, 0, 255, shot.seed};
    const GrayImage drawn = ScanSimulator::renderPage(exam, sheet, 1, none, dpi);
    const double k = dpi / 72;

    // Where the sheet's corners land: a trapezoid whose edges average the sheet's own
    // proportions, turned about the frame's centre and shifted a little off it.
    const double meanWidth = sheetHeight * page.width() / page.height();
    const double near = 2 * meanWidth / (2 - shot.narrowing);
    const double far = (1 - shot.narrowing) * near;
    const double angle = shot.turn * std::numbers::pi / 180;
    const QPointF centre(frameWidth / 2.0 + (uniform(random) - 0.5) * 0.02 * frameWidth,
                         frameHeight / 2.0 + (uniform(random) - 0.5) * 0.02 * frameHeight);
    const auto placed = [&](double x, double y) {
        // Clockwise as seen with y downward.
        return cv::Point2d(centre.x() + x * std::cos(angle) - y * std::sin(angle),
                           centre.y() + x * std::sin(angle) + y * std::cos(angle));
    };
    const std::array<cv::Point2d, 4> quad = {placed(-far / 2, -sheetHeight / 2), placed(far / 2, -sheetHeight / 2),
                                             placed(near / 2, sheetHeight / 2), placed(-near / 2, sheetHeight / 2)};
    // Page points onto picture positions (pixel centres at .5).
    const std::array<cv::Point2f, 4> pagePoints = {cv::Point2f(0, 0), cv::Point2f(float(page.width()), 0),
                                                   cv::Point2f(float(page.width()), float(page.height())),
                                                   cv::Point2f(0, float(page.height()))};
    std::array<cv::Point2f, 4> picturePoints;
    for (std::size_t i = 0; i < 4; ++i)
        picturePoints[i] = cv::Point2f(float(quad[i].x), float(quad[i].y));
    const cv::Mat pageToPicture = cv::getPerspectiveTransform(pagePoints.data(), picturePoints.data());

    Photo photo;
    std::vector<cv::Point2d> centres;
    for (const QPointF& c : layout.cornerCenters())
        centres.emplace_back(c.x(), c.y());
    std::vector<cv::Point2d> mapped;
    cv::perspectiveTransform(centres, mapped, pageToPicture);
    for (std::size_t i = 0; i < 4; ++i)
        photo.cornerCentres[i] = QPointF(mapped[i].x, mapped[i].y);

    // The desk: a wood grain of slow waves around a level of its own.
    const double deskLevel = 95 + 40 * uniform(random);
    const double phase = 6.3 * uniform(random);
    cv::Mat picture(frameHeight, frameWidth, CV_8UC1);
    for (int y = 0; y < frameHeight; ++y) {
        auto* row = picture.ptr<std::uint8_t>(y);
        for (int x = 0; x < frameWidth; ++x) {
            const double grain = 9 * std::sin(0.021 * y + 2.5 * std::sin(0.004 * x + phase))
                + 4 * std::sin(0.13 * y + 0.02 * x);
            row[x] = cv::saturate_cast<std::uint8_t>(deskLevel + grain);
        }
    }

    // The sheet in the room's light, laid on the desk. OpenCV's pixel centres are whole
    // numbers, the drawn sheet's and the picture's lie at .5.
    cv::Mat sheetImage(int(drawn.height()), int(drawn.width()), CV_8UC1);
    for (int y = 0; y < sheetImage.rows; ++y) {
        auto* row = sheetImage.ptr<std::uint8_t>(y);
        for (int x = 0; x < sheetImage.cols; ++x)
            row[x] = cv::saturate_cast<std::uint8_t>(blackLevel
                                                     + drawn.pixel(x, y) * (paperLevel - blackLevel) / 255.0);
    }
    std::array<cv::Point2f, 4> sheetPixels;
    std::array<cv::Point2f, 4> picturePixels;
    for (std::size_t i = 0; i < 4; ++i) {
        sheetPixels[i] = cv::Point2f(float(pagePoints[i].x * k - 0.5), float(pagePoints[i].y * k - 0.5));
        picturePixels[i] = cv::Point2f(picturePoints[i].x - 0.5f, picturePoints[i].y - 0.5f);
    }
    const cv::Mat transform = cv::getPerspectiveTransform(sheetPixels.data(), picturePixels.data());
    cv::warpPerspective(sheetImage, picture, transform, picture.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

    // An uneven light, brightest at one spot, 12 % dimmer at the far corner; a soft
    // focus; the sensor's grain.
    const double lightX = frameWidth * uniform(random);
    const double lightY = frameHeight * uniform(random);
    const double reach = double(frameWidth) * frameWidth + double(frameHeight) * frameHeight;
    const std::function<double(double, double)> shade = shadowOver(shot.shadow, pageToPicture, page, sheetHeight);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.6 * frameHeight / 2000.0);
    std::vector<std::uint8_t> pixels(std::size_t(frameWidth) * std::size_t(frameHeight));
    for (int y = 0; y < frameHeight; ++y) {
        const auto* row = picture.ptr<std::uint8_t>(y);
        for (int x = 0; x < frameWidth; ++x) {
            const double dx = x - lightX;
            const double dy = y - lightY;
            const double light = (1 - 0.12 * (dx * dx + dy * dy) / reach) * shade(x + 0.5, y + 0.5);
            const double grain = (uniform(random) - 0.5) * 8;
            pixels[std::size_t(y) * std::size_t(frameWidth) + std::size_t(x)] =
                cv::saturate_cast<std::uint8_t>(row[x] * light + grain);
        }
    }
    photo.image = GrayImage(frameWidth, frameHeight, std::move(pixels));
    photo.shadowAt = [shade, pageToPicture](QPointF point) {
        std::vector<cv::Point2d> seen;
        cv::perspectiveTransform(std::vector<cv::Point2d>{{point.x(), point.y()}}, seen, pageToPicture);
        return shade(seen[0].x, seen[0].y);
    };
    return photo;
}

} // namespace PhotoFixture
