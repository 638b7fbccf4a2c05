#include "Scan/PdfObjectTable.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

// What a PDF's bytes claim for MuPDF's table of objects: the ways MuPDF is told how far
// object numbers run, the ways it could be told them past a simple reading, and the
// look-alikes that real files are full of and that claim nothing.

namespace {

struct Case {
    const char* name;
    QByteArray bytes;
    qint64 claimed;
};

// A body of a few ordinary objects, in which each case sets one thing.
QByteArray within(const QByteArray& part)
{
    return "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" + part + "\n%%EOF\n";
}

} // namespace

TEST(PdfObjectTable, ClaimsAreReadWhereMuPdfSizesItsTable)
{
    const std::vector<Case> cases = {
        // Cross-reference subsections.
        {"a subsection far up the table", within("xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
                                                 "8388606 1\n0000000000 00000 f \ntrailer\n<< /Size 2 >>"),
         8388607},
        {"a subsection whose first entry shares its line",
         within("xref\n0 1\n0000000000 65535 f \n8388606 1 0000000000 00000 f \ntrailer"), 8388607},
        {"a subsection after entries MuPDF reads 20 bytes at a time",
         within("xref\n0 2\n0000000000 65535 f  0000000009 00000 n  8388606 1\n0000000000 00000 f \n"), 8388607},
        {"a subsection after a carriage return", within("xref\r0 1\r0000000000 65535 f\r\n  8388000 600\r"), 8388600},
        // Cross-reference streams.
        {"a stream's /Size", within("4 0 obj\n<< /Type /XRef /Size 8388607 /W [1 3 1] >>\nstream\nendstream"),
         8388607},
        {"a stream's /Index", within("4 0 obj\n<< /Type /XRef /Size 5 /Index [8388600 1] >>"), 8388601},
        // Neighbours of two pairs are taken for a pair too: a count and the next first.
        {"a stream's /Index, read widely", within("4 0 obj\n<< /Index [0 9 8388590 1] >>"), 8388599},
        {"an /Index with an element that is no number", within("4 0 obj\n<< /Index [0 5 /X 8388600 7] >>"),
         8388607},
        {"/Size written with escapes in its name", within("4 0 obj\n<< /S#69#7Ae 8388607 >>"), 8388607},
        {"/Size as a real number, after a comment",
         within("4 0 obj\n<< /Size % the count\n 8388607.0 >>"), 8388607},
        // Object headers.
        {"a header", within("8388606 0 obj\n<< >>\nendobj"), 8388607},
        {"a header whose generation touches the keyword", within("8388606 0obj<<>>endobj"), 8388607},
        {"a header with a comment inside it", within("8388606 % about to be\n0 obj << >> endobj"), 8388607},
        {"a header read after a comment starts on its line, as after a stream skipped by a false /Length",
         within("5 0 obj << /Length 1 >> stream\n%endstream endobj 8388606 0\nobj << >> endobj"), 8388607},
        {"a header with a sign", within("+8388606 0 obj << >> endobj"), 8388607},
        {"a number too large for any type", within("99999999999999999999999999 0 obj << >> endobj"),
         qint64(1) << 62},
        // Look-alikes: none claims more than the ordinary objects' 1 + 1.
        {"entries with large offsets",
         within("xref\n0 2\n0000000000 65535 f \n9988388606 00000 n \ntrailer\n<< /Size 2 >>"), 2},
        {"the offset after startxref", within("startxref\n99388606\n"), 2},
        {"dates and other long numbers in strings",
         within("2 0 obj\n<< /CreationDate (D:20240101120000+01'00') /ID [<9f86d081884c7d65>] >>\nendobj"), 3},
        {"the end of an object after a large number", within("2 0 obj [ 99388606 0 ]endobj 3 0 obj 99388606 0 endobj"),
         4},
        {"a real number and a word before obj", within("1.5 0 obj abc99388606 0 obj"), 2},
        {"names that only start like /Size and /Index", within("<< /Sizes 99388606 /SizeX 99388606 /Indexes [0 99388606] >>"),
         2},
        {"content lines of two numbers followed by an operator", within("99388606 1 m 99388606 1 l S"), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfObjectTable::claimedLength(c.bytes), c.claimed) << c.name;
}

TEST(PdfObjectTable, TheLimitIsOneObjectABytePastAFloor)
{
    EXPECT_EQ(PdfObjectTable::lengthLimit(0), 65536);
    EXPECT_EQ(PdfObjectTable::lengthLimit(315), 65851);
    EXPECT_EQ(PdfObjectTable::lengthLimit(22174188), 22239724);
    EXPECT_EQ(PdfObjectTable::lengthLimit(-5), 65536);
}

// A file is read a megabyte at a time: what crosses from one stretch into the next is read
// whole, and what is cut at a stretch's end is not taken for more than it is.
TEST(PdfObjectTable, AFileIsReadWholeAcrossItsStretches)
{
    struct Case {
        const char* name;
        QByteArray part;
        qint64 claimed;
    };
    const std::vector<Case> cases = {
        {"a header", "\n8388606 0 obj << >> endobj\n", 8388607},
        {"a subsection line", "\n8388606 1\n0000000000 00000 f \n", 8388607},
        {"a stream's /Index", "\n<< /Index [0 5 8388600 1] >>\n", 8388605},
        {"two numbers and an operator", "\n99388606 1 m\n", 0},
        {"a header whose keyword runs on", "\n8388606 0 objection\n", 0},
    };
    constexpr int stretch = 1 << 20;
    for (const Case& c : cases) {
        for (int shift = -c.part.size() - 2; shift <= 2; ++shift) {
            SCOPED_TRACE(std::string(c.name) + ", ending " + std::to_string(shift) + " bytes past the first megabyte");
            // Comment lines for padding: bytes that claim nothing.
            QByteArray file = QByteArray("%PDF-1.7\n") + QByteArray("% padding\n").repeated(stretch / 10);
            file.truncate(stretch + shift - c.part.size());
            file += c.part + QByteArray("% more\n").repeated(1000);
            QBuffer buffer(&file);
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            qint64 size = 0;
            EXPECT_EQ(PdfObjectTable::claimedLength(buffer, &size), std::optional<qint64>(c.claimed));
            EXPECT_EQ(size, file.size());
            EXPECT_EQ(PdfObjectTable::claimedLength(file), c.claimed);
        }
    }
}

// Every '/', 'o' and end of line starts a little reading; none may read on over what the
// ones after it read again, or a megabyte of them takes hours.
TEST(PdfObjectTable, TheScanTakesTimeInLineWithTheBytes)
{
    const std::vector<Case> cases = {
        {"names in comment lines, each followed by the others", QByteArray("%/Size\n").repeated(200000) + "/Size 5",
         5},
        {"arrays opened inside arrays", QByteArray("/Index [").repeated(100000) + QByteArray("1 ").repeated(100000) + "]",
         2},
        {"headers in comment lines", QByteArray("%obj\n").repeated(200000) + "\n5 0 obj", 6},
        {"keywords after a long run of spaces", QByteArray(" ").repeated(2000000) + "obj obj obj", 0},
        {"entry letters before a long run of spaces", QByteArray("0 n").repeated(300000) + QByteArray(" ").repeated(1000000),
         0},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const Case& c : cases)
        EXPECT_EQ(PdfObjectTable::claimedLength(c.bytes), c.claimed) << c.name;
    // About 60 ms here; reading on took hours.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}
