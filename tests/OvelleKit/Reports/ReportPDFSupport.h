#pragma once

#include "TestSupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

// A report PDF looked at the way a reader sees it: poppler's pdfinfo for the document's
// facts, pdftotext for its text and word boxes, pdftoppm for its pixels at 72 dpi (one
// pixel per point, so page coordinates are pixel coordinates).
namespace ReportTest {

// One word as pdftotext places it, in page points, origin top left.
struct Word {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;

    // pdftotext's box runs from the font's ascent (1.07 to 1.075 em for Nimbus Sans) to
    // its descent (0.299 to 0.307 em) around the baseline: the baseline lies 0.22 of the
    // box height above its bottom, to within 0.005 of the height.
    double baseline() const { return yMax - 0.22 * (yMax - yMin); }
    double centre() const { return (xMin + xMax) / 2; }
};

class ReportPDF : public TestSupport::PdfFile {
public:
    explicit ReportPDF(const QByteArray& bytes) : PdfFile(bytes, QStringLiteral("report.pdf")) {}

    int pages() const { return pageCount(); }

    // One page's text laid out as on the page (pdftotext -layout).
    QString text(int page) const { return PdfFile::text(page, true); }

    // Every page's layout text, in page order.
    std::vector<QString> texts() const
    {
        std::vector<QString> all;
        for (int page = 1; page <= pages(); ++page)
            all.push_back(text(page));
        return all;
    }

    // One page's words with their boxes (pdftotext -bbox), in reading order.
    const std::vector<Word>& words(int page) const
    {
        const auto cached = m_words.find(page);
        if (cached != m_words.end())
            return cached->second;
        const QByteArray xml = TestSupport::runTool(
            QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), path(), QStringLiteral("-")});
        std::vector<Word> found;
        QXmlStreamReader reader(xml);
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement() || reader.name() != QStringLiteral("word"))
                continue;
            const auto attributes = reader.attributes();
            Word word;
            word.xMin = attributes.value(QStringLiteral("xMin")).toDouble();
            word.yMin = attributes.value(QStringLiteral("yMin")).toDouble();
            word.xMax = attributes.value(QStringLiteral("xMax")).toDouble();
            word.yMax = attributes.value(QStringLiteral("yMax")).toDouble();
            word.text = reader.readElementText();
            found.push_back(word);
        }
        return m_words[page] = found;
    }

    // Every run of consecutive words on one line that spells `phrase` (words joined by
    // single spaces), as one box.
    std::vector<Word> find(int page, const QString& phrase) const
    {
        const QStringList wanted = phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const std::vector<Word>& all = words(page);
        std::vector<Word> runs;
        for (std::size_t i = 0; i + wanted.size() <= all.size(); ++i) {
            bool match = true;
            for (qsizetype k = 0; k < wanted.size() && match; ++k) {
                const Word& w = all[i + static_cast<std::size_t>(k)];
                match = w.text == wanted[k] && std::abs(w.yMax - all[i].yMax) < 0.5;
            }
            if (!match)
                continue;
            Word run = all[i];
            run.text = phrase;
            const Word& last = all[i + static_cast<std::size_t>(wanted.size()) - 1];
            run.xMax = last.xMax;
            run.yMin = std::min(run.yMin, last.yMin);
            run.yMax = std::max(run.yMax, last.yMax);
            runs.push_back(run);
        }
        return runs;
    }

    // The one run that spells `phrase`; a test failure and none when there is not exactly one.
    std::optional<Word> only(int page, const QString& phrase) const
    {
        const std::vector<Word> runs = find(page, phrase);
        EXPECT_EQ(runs.size(), 1u) << "\"" << phrase.toStdString() << "\" on page " << page;
        return runs.size() == 1 ? std::optional<Word>(runs.front()) : std::nullopt;
    }

    // A page rendered by poppler at 72 dpi: pixel (x, y) covers the page square from
    // (x, y) to (x + 1, y + 1) in points.
    QImage image(int page) const
    {
        const QString prefix = folder() + QStringLiteral("/page") + QString::number(page);
        TestSupport::runTool(QStringLiteral("pdftoppm"),
                             {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                              QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                              QStringLiteral("-l"), QString::number(page), path(), prefix});
        return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    }

private:
    mutable std::map<int, std::vector<Word>> m_words;  // pdftotext runs once per page
};

// The colour of the pixel that covers page point `at`.
inline QColor pixel(const QImage& image, QPointF at)
{
    const int x = static_cast<int>(std::floor(at.x()));
    const int y = static_cast<int>(std::floor(at.y()));
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return QColor();
    return image.pixelColor(x, y);
}

// Whether two colours agree to within `tolerance` in every 8-bit channel.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance
        && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QColor grayPixel(double level)
{
    const int value = static_cast<int>(std::lround(level * 255));
    return QColor(value, value, value);
}

// The darkest pixel in a page rectangle, by the sum of its channels; white when the
// rectangle is empty.
inline QColor inkIn(const QImage& image, const QRectF& points)
{
    const QRect pixels = points.toAlignedRect() & image.rect();
    QColor darkest(Qt::white);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < darkest.red() + darkest.green() + darkest.blue())
                darkest = c;
        }
    return darkest;
}

// Whether a pixel of anti-aliased text on white was inked with `ink`: a partly covered
// pixel is white mixed with the ink, so its shortfall from white points the same way
// as the ink's, whatever the coverage. A pixel too faint to tell fails.
inline bool inkedWith(const QColor& found, const QColor& ink)
{
    const double f[] = {255.0 - found.red(), 255.0 - found.green(), 255.0 - found.blue()};
    const double e[] = {255.0 - ink.red(), 255.0 - ink.green(), 255.0 - ink.blue()};
    const double fLength = std::hypot(f[0], f[1], f[2]);
    const double eLength = std::hypot(e[0], e[1], e[2]);
    if (fLength < 60 || eLength == 0)
        return false;
    return (f[0] * e[0] + f[1] * e[1] + f[2] * e[2]) / (fLength * eLength) > 0.995;
}

// The ink of the word's box, for the failure messages.
inline std::string inkName(const QImage& image, const QRectF& points)
{
    return inkIn(image, points).name().toStdString();
}

// One probe: what should cover a page point, and why.
struct Probe {
    const char* what;
    QPointF at;
    QColor expected;
};

// Checks each probe, printing what was found where.
inline void checkProbes(const QImage& image, const std::vector<Probe>& probes, int tolerance = 3)
{
    ASSERT_FALSE(image.isNull());
    for (const Probe& probe : probes) {
        const QColor found = pixel(image, probe.at);
        EXPECT_TRUE(near(found, probe.expected, tolerance))
            << probe.what << " at (" << probe.at.x() << ", " << probe.at.y() << "): found "
            << found.name().toStdString() << ", expected " << probe.expected.name().toStdString();
    }
}

} // namespace ReportTest
