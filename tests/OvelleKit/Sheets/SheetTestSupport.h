#pragma once

#include "Exam/Exam.h"
#include "Sheets/SheetRenderer.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

// Rendering sheets to gray pixels and reading them back, for the sheet tests.
namespace SheetTest {

constexpr double dpi = 200;
constexpr double scale = dpi / 72;  // pixels per point

inline Exam exam(int questions, int choices = 4, int digits = 6, Paper paper = Paper::letter, int versions = 1,
                 QString title = QStringLiteral("Cells and Tissues"))
{
    Exam e = Exam::make(QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA")), title,
                        Date{700000000}, questions, choices, digits, paper, 42);
    e.setVersionCount(versions);
    return e;
}

// A page drawn into a white 8-bit gray image at 200 dpi. `drawn` tells drawPage's result.
inline QImage render(const Exam& exam, int version, int page, const std::optional<SheetFill>& fill,
                     bool* drawn = nullptr)
{
    const QSizeF size = pageSize(exam.paper);
    QImage image(static_cast<int>(std::lround(size.width() * scale)),
                 static_cast<int>(std::lround(size.height() * scale)), QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.scale(scale, scale);
    const bool ok = SheetRenderer::drawPage(exam, version, page, fill, painter);
    painter.end();
    if (drawn)
        *drawn = ok;
    return image;
}

struct Decoded {
    std::string text;
    std::string ecLevel;
    QRectF bounds;  // pixels
};

// Every QR symbol ZXing finds in a gray image.
inline std::vector<Decoded> decodeQR(const QImage& gray)
{
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    std::vector<Decoded> found;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        QRectF bounds;
        for (int i = 0; i < 4; ++i) {
            const auto p = result.position()[i];
            bounds = bounds.united(QRectF(p.x, p.y, 1, 1));
        }
        found.push_back({result.text(), result.ecLevel(), bounds});
    }
    return found;
}

// Mean gray (0 black … 255 white) of the pixels whose centres lie in a page rectangle.
inline double meanIn(const QImage& gray, const QRectF& points)
{
    const QRectF px(points.x() * scale, points.y() * scale, points.width() * scale, points.height() * scale);
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(std::floor(px.top())); y <= static_cast<int>(std::ceil(px.bottom())); ++y)
        for (int x = static_cast<int>(std::floor(px.left())); x <= static_cast<int>(std::ceil(px.right())); ++x)
            if (px.contains(x + 0.5, y + 0.5) && x >= 0 && y >= 0 && x < gray.width() && y < gray.height()) {
                sum += gray.constScanLine(y)[x];
                ++count;
            }
    return count ? sum / count : -1;
}

// Mean gray of the pixels whose centres lie within `radius` points of a page point.
inline double meanInDisc(const QImage& gray, QPointF centre, double radius)
{
    const QPointF c = centre * scale;
    const double r = radius * scale;
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(c.y() - r) - 1; y <= static_cast<int>(c.y() + r) + 1; ++y)
        for (int x = static_cast<int>(c.x() - r) - 1; x <= static_cast<int>(c.x() + r) + 1; ++x) {
            const double dx = x + 0.5 - c.x(), dy = y + 0.5 - c.y();
            if (dx * dx + dy * dy <= r * r) {
                sum += gray.constScanLine(y)[x];
                ++count;
            }
        }
    return count ? sum / count : -1;
}

// The darkest pixel in a page rectangle.
inline int darkestIn(const QImage& gray, const QRectF& points)
{
    const QRect px = QRectF(points.topLeft() * scale, points.size() * scale).toAlignedRect() & gray.rect();
    int darkest = 255;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            darkest = std::min<int>(darkest, gray.constScanLine(y)[x]);
    return darkest;
}

} // namespace SheetTest
