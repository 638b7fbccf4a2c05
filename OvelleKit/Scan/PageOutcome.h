#pragma once

#include "Scan/PageRead.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

// One scanned page as it leaves the reader: what the page reader found, plus the small
// compressed pictures the screens and stored sheets show. The straightened page itself
// is not kept.
struct PageOutcome {
    QString source;      // the input's file name, or the name given to a list of images
    int sourcePage = 1;  // from 1 within its input
    std::optional<SheetIdentity> identity;
    std::optional<PageProblem> problem;
    std::vector<QuestionRead> questions;
    std::vector<MarkRead> idColumns;
    std::optional<QByteArray> preview;  // JPEG
    std::map<int, QByteArray> crops;    // PNG of each flagged row, by printed position
    std::optional<QByteArray> idCrop;   // PNG, first page only
    std::optional<CornerMethod> method;
    bool blackAndWhite = false;         // the PDF page's images are all 1-bit
    // The page as drawn has at most two pixel values (PageReader::hasTwoLevels), as a
    // 1-bit scan drawn at its own resolution has; its name read is noted with it. Not
    // stored.
    bool twoLevels = false;
    std::optional<NameRead> name;
    std::optional<QByteArray> nameCrop; // PNG, first page only
    StageTimes timings;                 // where the page's time went (not stored)

    // Builds the outcome of a page from its read and the image it was read from: a
    // JPEG preview of the straightened page, PNG crops of flagged rows, of the ID box and
    // the name line; a problem page gets a preview of the page as received instead.
    static PageOutcome make(const QString& source, int sourcePage, const PageRead& read, const GrayImage& page);

    // Notes the page as drawn in two levels, its name read with it: a page graded again
    // from its picture, a JPEG, can no longer tell.
    void markTwoLevels();
};
