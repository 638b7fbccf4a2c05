#include "PDFMaker.h"

#include "Support/NumberText.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace PDFMaker {

namespace {

const QString creator = QStringLiteral("Ovelle");

// A PDF text string that holds any text safely: UTF-16BE with its byte-order mark,
// written in hexadecimal, so no character of the title can end the string early.
QByteArray pdfTextString(const QString& text)
{
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return hex + '>';
}

// QPdfWriter cannot write a document without a page, so this one is written by hand:
// a catalog, an empty page tree carrying the media box, and the information dictionary.
QByteArray emptyDocument(const QString& title, double width, double height)
{
    const QByteArray size = NumberText::fixed(width, 2).toLatin1() + ' ' + NumberText::fixed(height, 2).toLatin1();
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 /MediaBox [0 0 " + size + "] >>",
        "<< /Title " + pdfTextString(title) + " /Creator " + pdfTextString(creator) + " >>",
    };
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < 3; ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

std::optional<QByteArray> makePDF(int pageCount, const QString& title, double width, double height,
                                  const DrawPage& drawPage)
{
    if (pageCount < 0 || !(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    if (pageCount == 0)
        return emptyDocument(title, width, height);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setTitle(title);
        writer.setCreator(creator);
        // ExactMatch keeps the size from being snapped to a named paper; the writer still
        // holds it in whole points.
        const QPageSize pageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch);
        if (!writer.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))))
            return std::nullopt;

        QPainter painter;
        if (!painter.begin(&writer))
            return std::nullopt;
        for (int i = 0; i < pageCount; ++i) {
            if (i > 0 && !writer.newPage()) {
                painter.end();
                return std::nullopt;
            }
            // Each page starts from the same state, whatever the previous one left.
            painter.save();
            const bool drawn = drawPage(i, painter);
            painter.restore();
            if (!drawn) {
                painter.end();
                return std::nullopt;
            }
        }
        if (!painter.end())
            return std::nullopt;
    }
    buffer.close();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace PDFMaker
