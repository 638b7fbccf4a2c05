#include "Scan/PdfObjectTable.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

// What a PDF's bytes claim for MuPDF's table of objects: the ways MuPDF is told how far
// object numbers run, the ways it could be told them past a simple reading, and the
// look-alikes that real files are full of and that claim nothing. Each way a claim is made
// was checked against MuPDF itself: it sized its table by it.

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

// The same, with "startxref" sending MuPDF to the section `part` starts.
QByteArray reached(const QByteArray& part)
{
    const QByteArray bytes = within(part);
    return bytes + "startxref\n" + QByteArray::number(bytes.indexOf(part)) + "\n%%EOF\n";
}

} // namespace

TEST(PdfObjectTable, ClaimsAreReadWhereMuPdfSizesItsTable)
{
    const std::vector<Case> cases = {
        // Cross-reference subsections.
        {"a subsection far up the table", reached("xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
                                                 "8388606 1\n0000000000 00000 f \ntrailer\n<< /Size 2 >>"),
         8388607},
        {"a subsection whose first entry shares its line",
         reached("xref\n0 1\n0000000000 65535 f \n8388606 1 0000000000 00000 f \ntrailer"), 8388607},
        {"a subsection after entries MuPDF reads 20 bytes at a time",
         reached("xref\n0 2\n0000000000 65535 f  0000000009 00000 n  8388606 1\n0000000000 00000 f \n"), 8388607},
        {"a subsection after a carriage return", reached("xref\r0 1\r0000000000 65535 f\r\n8388000 600\r"), 8388600},
        {"a subsection of no entries", reached("xref\n0 1\n0000000000 65535 f \n8388606 0\ntrailer"), 8388606},
        // MuPDF reads the count as atoi does.
        {"a count with a letter after it", reached("xref\n0 1\n0000000000 65535 f \n8388606 1x\n0000000000 00000 f \n"),
         8388607},
        {"a section right after its keyword", reached("xref8388606 1\n0000000000 00000 f \ntrailer"), 8388607},
        {"a section a trailer's /Prev sends MuPDF to",
         within("xref\n8388606 1\n0000000000 00000 f \ntrailer\n<< /Prev 58 >>"), 8388607},
        {"a section a trailer's /XRefStm sends MuPDF to, behind a comment",
         within("xref\n8388606 1\n0000000000 00000 f \ntrailer\n<< /XRefStm % the stream\n58 >>"), 8388607},
        {"a section after white space at its offset", within("\n \nxref\n8388606 1\n\nstartxref\n57"), 8388607},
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
        {"/Size behind a comment of 300 bytes",
         within("4 0 obj\n<< /Size %" + QByteArray(300, 'x') + "\n8388607 >>"), 8388607},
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
         reached("xref\n0 2\n0000000000 65535 f \n9988388606 00000 n \ntrailer\n<< /Size 2 >>"), 2},
        {"the offset after startxref", within("startxref\n99388606\n"), 2},
        {"dates and other long numbers in strings",
         within("2 0 obj\n<< /CreationDate (D:20240101120000+01'00') /ID [<9f86d081884c7d65>] >>\nendobj"), 3},
        {"the end of an object after a large number", within("2 0 obj [ 99388606 0 ]endobj 3 0 obj 99388606 0 endobj"),
         4},
        {"a real number and a word before obj", within("1.5 0 obj abc99388606 0 obj"), 2},
        {"names that only start like /Size and /Index", within("<< /Sizes 99388606 /SizeX 99388606 /Indexes [0 99388606] >>"),
         2},
        {"content lines of two numbers followed by an operator", within("99388606 1 m 99388606 1 l S"), 2},
        {"a content stream drawing in thousandths of a point",
         within("4 0 obj\n<< /Length 55 >>\nstream\n0.001 0 0 0.001 0 0 cm\n100000 100000 200000 200000 re f\n"
                "endstream\nendobj"), 5},
        {"a subsection line outside any section", within("99388606 1\n0000000000 00000 f \n"), 2},
        {"a section no offset sends MuPDF to", within("xref\n99388606 1\n0000000000 00000 f \ntrailer"), 2},
        {"a section a startxref sends MuPDF past", reached("xref\n0 1\n0000000000 65535 f \n") + "xref\n99388606 1\n", 2},
        // MuPDF reads no subsection after blank space, nor one split by a tab, nor one of a
        // negative count: each fails the section.
        {"a subsection after blank space", reached("xref\n0 1\n0000000000 65535 f \n  99388606 1\n"), 2},
        {"a subsection split by a tab", reached("xref\n0 1\n0000000000 65535 f \n99388606\t1\n"), 2},
        {"a subsection of a negative count", reached("xref\n0 1\n0000000000 65535 f \n99388606 -1\n"), 2},
        {"a section's keyword in a content stream's text", within("BT (xref) Tj ET\n99388606 99388606 m"), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfObjectTable::claims(c.bytes).length, c.claimed) << c.name;
}

// MuPDF reads each field of a cross-reference stream's entries a byte at a time, as wide as
// /W says. A CID font's /W, which the bytes can't tell from a stream's, gives character
// codes and widths.
TEST(PdfObjectTable, FieldWidthsAreReadFromEveryW)
{
    const std::vector<std::pair<const char*, std::pair<QByteArray, qint64>>> cases = {
        {"a stream's", {"<< /Type /XRef /W [1 3 1] /Size 5 >>", 3}},
        {"a field of two gigabytes", {"<< /Type /XRef /W [1 2147483647 2] /Size 5 >>", 2147483647}},
        {"behind comments", {"<< /W %\n[ % one\n1 % two\n2147483647 2] >>", 2147483647}},
        {"a CID font's", {"<< /Type /Font /W [1 [500 600] 3 5 1000 65535 65535 250] >>", 600}},
        {"only the first three elements", {"<< /W [1 2 3 2147483647] >>", 3}},
        {"no array", {"<< /W 2147483647 >>", 0}},
    };
    for (const auto& [name, c] : cases) {
        const PdfObjectTable::Claims claims = PdfObjectTable::claims(within(c.first));
        EXPECT_EQ(claims.fieldBytes, c.second) << name;
        EXPECT_EQ(PdfObjectTable::allowed(claims, 1000), c.second <= PdfObjectTable::maximumFieldBytes) << name;
    }
}

TEST(PdfObjectTable, TheLimitIsOneObjectABytePastAFloor)
{
    EXPECT_EQ(PdfObjectTable::lengthLimit(0), 65536);
    EXPECT_EQ(PdfObjectTable::lengthLimit(315), 65851);
    EXPECT_EQ(PdfObjectTable::lengthLimit(22174188), 22239724);
    EXPECT_EQ(PdfObjectTable::lengthLimit(-5), 65536);
}

// A file is read a megabyte at a time: what crosses from one stretch into the next is read
// whole however far it spreads, and what is cut at a stretch's end is not taken for more
// than it is.
TEST(PdfObjectTable, AFileIsReadWholeAcrossItsStretches)
{
    struct Case {
        const char* name;
        QByteArray part;
        qint64 claimed;
    };
    QByteArray entries;
    for (int i = 0; i < 10000; ++i)
        entries += "0000000000 65535 f \n";
    const std::vector<Case> cases = {
        {"a header", "\n8388606 0 obj << >> endobj\n", 8388607},
        {"a subsection line", "\nxref\n8388606 1\n0000000000 00000 f \n", 8388607},
        {"a stream's /Index", "\n<< /Index [0 5 8388600 1] >>\n", 8388605},
        {"two numbers and an operator", "\n99388606 1 m\n", 0},
        {"a header whose keyword runs on", "\n8388606 0 objection\n", 0},
        // Spread over more than the stretches share.
        {"a header whose numbers lie 200 KB apart", "\n8388606" + QByteArray(200 << 10, ' ') + "0 obj << >>\n", 8388607},
        {"a header with 200 KB of comment lines inside it",
         "\n8388606\n" + QByteArray("% between\n").repeated(20000) + "0 obj << >>\n", 8388607},
        {"a /Size behind 200 KB of comment lines", "\n<< /Size\n" + QByteArray("% c\n").repeated(50000) + "8388607 >>\n",
         8388607},
        {"a subsection after 200 KB of entries", "\nxref\n0 10000\n" + entries + "8388606 1\n0000000000 00000 f \n",
         8388607},
        {"an /Index array of 160 KB", "\n<< /Index [" + QByteArray("0 1 ").repeated(40000) + "8388600 1] >>\n",
         8388601},
    };
    constexpr int stretch = 1 << 20;
    for (const Case& c : cases) {
        // Every way a short part can lie across the first megabyte's end; a long one's ways
        // a twentieth of its length apart.
        const int step = std::max<int>(1, c.part.size() / 20);
        for (int shift = -c.part.size() - 2; shift <= 2; shift = shift < 2 && shift + step > 2 ? 2 : shift + step) {
            SCOPED_TRACE(std::string(c.name) + ", ending " + std::to_string(shift) + " bytes past the first megabyte");
            // Comment lines for padding: bytes that claim nothing.
            QByteArray file = QByteArray("%PDF-1.7\n") + QByteArray("% padding\n").repeated(stretch / 10);
            file.truncate(stretch + shift - c.part.size());
            file += c.part + QByteArray("% more\n").repeated(1000);
            if (const qsizetype section = file.indexOf("\nxref\n"); section >= 0)
                file += "startxref\n" + QByteArray::number(section + 1) + "\n";
            QBuffer buffer(&file);
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            qint64 size = 0;
            const std::optional<PdfObjectTable::Claims> read = PdfObjectTable::claims(buffer, &size);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->length, c.claimed);
            EXPECT_EQ(size, file.size());
            EXPECT_EQ(PdfObjectTable::claims(file).length, c.claimed);
        }
    }
}

// Every '/', 'o' and section starts a little reading; none may read on over what the ones
// after it read again, or a megabyte of them takes hours.
TEST(PdfObjectTable, TheScanTakesTimeInLineWithTheBytes)
{
    // A thousand sections whose first subsections' entries all end where one chain of a
    // million subsection lines starts.
    QByteArray converging;
    for (int i = 0; i < 1000; ++i)
        converging += ("xref\n0 " + QByteArray::number(2000 - 2 * i).rightJustified(4, '0') + "\n").leftJustified(40, ' ');
    converging += QByteArray("0 0\n").repeated(1000000);
    for (int i = 0; i < 1000; ++i)
        converging += "startxref\n" + QByteArray::number(40 * i) + "\n";
    const std::vector<Case> cases = {
        {"names in comment lines, each followed by the others", QByteArray("%/Size\n").repeated(200000) + "/Size 5",
         5},
        {"a name behind a megabyte of comment lines", "/Size " + QByteArray("%c\n").repeated(400000) + "5", 5},
        {"widths in comment lines, each followed by the others", QByteArray("%/W\n").repeated(200000) + "/W [1 2 1]",
         0},
        {"arrays opened inside arrays", QByteArray("/Index [").repeated(100000) + QByteArray("1 ").repeated(100000) + "]",
         2},
        {"headers in comment lines", QByteArray("%obj\n").repeated(200000) + "\n5 0 obj", 6},
        {"keywords after a long run of spaces", QByteArray(" ").repeated(2000000) + "obj obj obj", 0},
        {"sections leading into one chain", converging, 2000},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const Case& c : cases)
        EXPECT_EQ(PdfObjectTable::claims(c.bytes).length, c.claimed) << c.name;
    // About 60 ms here; reading on took hours.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Sections read from a file one after another: each section's entries may send the reading
// a megabyte on, and the next section lies behind it again. Every such turn was a fresh
// megabyte read: 20,000 sections of 13 bytes took 32 GB of reading.
TEST(PdfObjectTable, SectionsReadFromAFileCostInLineWithTheBytes)
{
    // A file that counts what is read of it.
    class Counted : public QBuffer {
    public:
        using QBuffer::QBuffer;
        qint64 read = 0;

    protected:
        qint64 readData(char* data, qint64 size) override
        {
            const qint64 got = QBuffer::readData(data, size);
            read += std::max<qint64>(got, 0);
            return got;
        }
    };
    constexpr int sections = 20000;
    QByteArray file = "%PDF-1.7\n";
    std::vector<qint64> offsets;
    for (int i = 0; i < sections; ++i) {
        offsets.push_back(file.size());
        file += "xref\n0 50000\n";
    }
    file += QByteArray("% padding\n").repeated(110000);
    for (const qint64 offset : offsets)
        file += "startxref\n" + QByteArray::number(offset) + "\n";
    Counted counted(&file);
    ASSERT_TRUE(counted.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    qint64 size = 0;
    const std::optional<PdfObjectTable::Claims> read = PdfObjectTable::claims(counted, &size);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->length, 50000);
    EXPECT_EQ(size, file.size());
    // Once for the scan, and a few of the window's reads for the sections.
    EXPECT_LT(counted.read, 2 * file.size());
}
