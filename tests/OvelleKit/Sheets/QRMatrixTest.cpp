/*
 * Checks QR symbols made from text in two ways: cell by cell against the fixed patterns of the QR
 * standard, and end to end by drawing the matrix as an image and decoding it again. picture()
 * makes the image for the decoder, while dump() gives a text view for failure messages. The other
 * tests compare matrices made from equal and from different payloads, and try one text that is too
 * long and one that fits.
 */
#include "Sheets/QRMatrix.h"

#include "SheetTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The matrix as a picture: 4 pixels a module and a quiet zone of 4 modules.
QImage picture(const QRMatrix& matrix)
{
    const int module = 4, quiet = 4;
    // The quiet zone counts on both sides: a 21-module symbol gives (21 + 8) × 4 = 116 pixels a
    // side.
    const int side = (matrix.size + 2 * quiet) * module;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < matrix.size; ++y)
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.lookup(x, y))
                for (int dy = 0; dy < module; ++dy)
                    for (int dx = 0; dx < module; ++dx)
                        image.scanLine((y + quiet) * module + dy)[(x + quiet) * module + dx] = 0;
    return image;
}

std::string dump(const QRMatrix& matrix)
{
    // Two characters a module keep the cells roughly square in a fixed-width font.
    std::string text;
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x)
            text += matrix.lookup(x, y) ? "##" : "  ";
        text += '\n';
    }
    return text;
}

TEST(QRMatrix, OneCellPerModuleAtLevelQ)
{
    const QString payloads[] = {
        QStringLiteral("OV1|1A2B3C4D|B|1|30|4|6|L"),
        QStringLiteral("OV1|1A2B3C4D|A|2|200|5|10|A|K"),
        QStringLiteral("x"),
        QString(300, QLatin1Char('7')),
        // Text beyond ASCII travels as UTF-8.
        QStringLiteral("OV1|ÄÖÜäöüße|C|1|30|4|6|L"),
    };
    for (const QString& payload : payloads) {
        const std::optional<QRMatrix> matrix = QRMatrix::make(payload);
        ASSERT_TRUE(matrix) << payload.toStdString();
        const int n = matrix->size;
        // A symbol size (version 1 to 40), no quiet zone: the finder patterns sit in the
        // corners, and the always-dark module is at column 8, row n − 8 (row-major cells).
        EXPECT_TRUE(n >= 21 && n <= 177 && (n - 17) % 4 == 0) << n;
        EXPECT_EQ(matrix->cells.size(), static_cast<std::size_t>(n) * n);
        // Dark cells: outer corners of the three 7 × 7 finder patterns, and (2, 2) in the dark
        // centre of the top-left one.
        for (auto [x, y] : {std::pair{0, 0}, {6, 6}, {n - 1, 0}, {n - 7, 6}, {0, n - 1}, {6, n - 7}, {2, 2}})
            EXPECT_TRUE(matrix->lookup(x, y)) << x << "," << y << "\n" << dump(*matrix);
        // Light cells: (7, 7) is in the separator beside the top-left finder, the other three in
        // the light ring inside a finder's border.
        for (auto [x, y] : {std::pair{1, 1}, {7, 7}, {n - 2, 1}, {1, n - 2}})
            EXPECT_FALSE(matrix->lookup(x, y)) << x << "," << y << "\n" << dump(*matrix);
        EXPECT_TRUE(matrix->lookup(8, n - 8)) << dump(*matrix);

        const auto decoded = SheetTest::decodeQR(picture(*matrix));
        ASSERT_EQ(decoded.size(), 1u) << payload.toStdString() << "\n" << dump(*matrix);
        EXPECT_EQ(QString::fromStdString(decoded[0].text), payload);
        EXPECT_EQ(decoded[0].ecLevel, "Q");
    }
}

TEST(QRMatrix, SamePayloadSameMatrix)
{
    EXPECT_EQ(QRMatrix::make(QStringLiteral("OV1|1A2B3C4D|B|1|30|4|6|L")),
              QRMatrix::make(QStringLiteral("OV1|1A2B3C4D|B|1|30|4|6|L")));
    EXPECT_NE(QRMatrix::make(QStringLiteral("OV1|1A2B3C4D|B|1|30|4|6|L")),
              QRMatrix::make(QStringLiteral("OV1|1A2B3C4D|C|1|30|4|6|L")));
}

TEST(QRMatrix, TextTooLongForAnySymbolGivesNone)
{
    // Version 40 at level Q holds at most 1663 bytes.
    EXPECT_FALSE(QRMatrix::make(QString(4000, QLatin1Char('x'))));
    EXPECT_TRUE(QRMatrix::make(QString(1000, QLatin1Char('x'))));
}

} // namespace
