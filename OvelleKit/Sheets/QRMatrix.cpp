#include "QRMatrix.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <exception>

namespace {

// ZXing's writer takes error-correction levels 0 to 8 and maps them through
// (level − 1) / 2 onto L, M, Q, H; 5 is Q.
constexpr int eccLevelQ = 5;

// Sizes a QR symbol can have: versions 1 to 40 are 21 to 177 modules, 4 apart.
bool isSymbolSize(int n)
{
    return n >= 21 && n <= 177 && (n - 17) % 4 == 0;
}

bool isASCII(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::optional<QRMatrix> QRMatrix::make(const QString& payload)
{
    const QByteArray utf8 = payload.toUtf8();
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEccLevel(eccLevelQ).setMargin(0);
    // Byte mode defaults to ISO 8859-1, whose bytes are the UTF-8 bytes for ASCII text
    // (every payload the sheets print). Other text is carried as UTF-8 under its ECI
    // rather than being squeezed into Latin-1.
    if (!isASCII(utf8))
        writer.setEncoding(ZXing::CharacterSet::UTF8);

    ZXing::BitMatrix bits;
    try {
        // Width and height 0 ask for the natural size: one cell per module.
        bits = writer.encode(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())), 0, 0);
    } catch (const std::exception&) {
        // The encoder throws when the text does not fit in any symbol.
        return std::nullopt;
    }

    const int width = bits.width();
    if (width != bits.height() || !isSymbolSize(width))
        return std::nullopt;
    QRMatrix matrix;
    matrix.size = width;
    matrix.cells.resize(static_cast<std::size_t>(width) * width);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            matrix.cells[static_cast<std::size_t>(y) * width + x] = bits.get(x, y);
    // With no quiet zone the three finder patterns reach the symbol's corners: their
    // outer corner modules are dark, and the module inside their ring is light.
    const int last = width - 1;
    if (!matrix.lookup(0, 0) || !matrix.lookup(last, 0) || !matrix.lookup(0, last) || matrix.lookup(1, 1)
        || matrix.lookup(last - 1, 1) || matrix.lookup(1, last - 1))
        return std::nullopt;
    return matrix;
}
