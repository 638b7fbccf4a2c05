#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

// Every PDF the application writes (answer sheets, question sheets, reports) is made
// here: an in-memory document of one fixed page size whose pages a callback draws.
namespace PDFMaker {

// Draws page `index` (0-based) with a painter whose user space is the page in points,
// origin top left, y down. Returns false to abandon the whole document.
using DrawPage = std::function<bool(int index, QPainter& painter)>;

// The PDF bytes of `pageCount` pages of `width` × `height` points, the callback called
// once per page in order; the document's Title is `title` and its Creator "Ovelle".
// Zero pages give a valid document with no page. None when the writer fails, the page
// count is negative, the size is not positive, or the callback returns false.
//
// The writer keeps page sizes in whole points: A4's 595.28 × 841.89 is written as
// 595 × 842 (the drawing keeps its exact coordinates from the top-left corner).
std::optional<QByteArray> makePDF(int pageCount, const QString& title, double width, double height,
                                  const DrawPage& drawPage);

} // namespace PDFMaker
