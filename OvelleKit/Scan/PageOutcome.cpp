#include "PageOutcome.h"

#include "Scan/PageReader.h"
#include "Sheets/SheetLayout.h"

#include <algorithm>

namespace {

// JPEG qualities: the straightened sheet is clean and small; a page with a problem is
// shown as received, where a teacher must make out what went wrong, so it keeps more.
constexpr double previewQuality = 0.72;
constexpr double problemPreviewQuality = 0.8;
constexpr int problemPreviewSide = 1400;
constexpr int idCropSide = 360;
constexpr int nameCropSide = 900;

GrayImage cropPoints(const GrayImage& straightened, const QRectF& points)
{
    return straightened.cropped(SheetLayout::straightenedRect(points, PageReader::scale));
}

} // namespace

PageOutcome PageOutcome::make(const QString& source, int sourcePage, const PageRead& read, const GrayImage& page)
{
    PageOutcome outcome;
    outcome.source = source;
    outcome.sourcePage = sourcePage;
    outcome.identity = read.identity;
    outcome.problem = read.problem;
    outcome.questions = read.questions;
    outcome.idColumns = read.idColumns;
    outcome.method = read.method;
    outcome.name = read.name;
    // A name read has been told already; a page without one is looked at here, so that
    // a Review issue made from it knows.
    outcome.twoLevels = read.name ? read.name->blackAndWhite : PageReader::hasTwoLevels(page);
    outcome.timings = read.timings;
    StageClock clock;

    if (!read.straightened || !read.identity) {
        outcome.preview = page.downscaled(problemPreviewSide).jpegData(problemPreviewQuality);
        outcome.timings.encode = clock.lap();
        return outcome;
    }

    const GrayImage& straightened = *read.straightened;
    const SheetIdentity& identity = *read.identity;
    const SheetLayout layout(identity.signature);
    const QSizeF pageSize = layout.pageSize();

    // About 1.5 pixels per point over the area between the corner-square centres: 810 ×
    // 1080 for US Letter, 1154 on the long side for A4.
    const int previewSide = static_cast<int>(std::max(pageSize.width() - 72, pageSize.height() - 72) * 1.5);
    outcome.preview = straightened.downscaled(previewSide).jpegData(previewQuality);

    for (const QuestionRead& row : read.questions) {
        if (!row.mark.flag)
            continue;
        const QRectF rect = layout.rowRect(row.position).adjusted(-4, -3, 4, 3);
        if (std::optional<QByteArray> png = cropPoints(straightened, rect).pngData())
            outcome.crops[row.position] = std::move(*png);
    }

    if (identity.page == 1) {
        if (const std::optional<QRectF> idBox = layout.idBox())
            outcome.idCrop = cropPoints(straightened, idBox->adjusted(-3, -3, 3, 3)).downscaled(idCropSide).pngData();
        outcome.nameCrop =
            cropPoints(straightened, layout.nameRect().adjusted(-2, -2, 2, 2)).downscaled(nameCropSide).pngData();
    }
    outcome.timings.encode = clock.lap();
    return outcome;
}

void PageOutcome::markTwoLevels()
{
    twoLevels = true;
    if (name)
        name->blackAndWhite = true;
}
