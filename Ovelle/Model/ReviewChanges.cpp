/*
 * Edits one ExamDocument in place for each decision, finding the sheet, flag or issue by its id
 * and returning early when it is gone. Changes that can affect which student IDs clash end with
 * refreshFlags(), after their own edits are in place; the others leave the derived flags as they
 * are.
 */
#include "ReviewChanges.h"

#include <algorithm>

namespace ReviewChanges {

namespace {

bool isExclude(const std::optional<Resolution>& resolution)
{
    return resolution && resolution->kind == Resolution::Kind::exclude;
}

} // namespace

void setResolution(ExamDocument& document, std::optional<Resolution> resolution, const QUuid& flagID,
                   const QUuid& sheetID)
{
    ScannedSheet* sheet = document.sheet(sheetID);
    if (!sheet)
        return;
    auto flag = std::find_if(sheet->flags.begin(), sheet->flags.end(),
                             [&](const ReviewFlag& f) { return f.id == flagID; });
    if (flag == sheet->flags.end())
        return;
    const FlagKind kind = flag->kind;
    // Must be read before the resolution is moved into the flag, as its contents can't be relied
    // on afterwards.
    const bool exclude = isExclude(resolution);
    flag->resolution = std::move(resolution);
    // Set here but not cleared: replacing an exclude decision with another one doesn't put the
    // sheet back, which is the work of setExcluded().
    if (exclude)
        sheet->excluded = true;
    // A left-out sheet no longer holds its student's ID, and a settled (or reopened)
    // ID decision changes who the other sheets' IDs clash with: derive them all again.
    if (exclude || kind == FlagKind::studentID)
        document.refreshFlags();
}

void setExcluded(ExamDocument& document, bool excluded, const QUuid& sheetID)
{
    ScannedSheet* sheet = document.sheet(sheetID);
    if (!sheet)
        return;
    sheet->excluded = excluded;
    if (!excluded) {
        // Putting a sheet back reopens only what was settled by leaving it out.
        for (ReviewFlag& flag : sheet->flags)
            if (isExclude(flag.resolution))
                flag.resolution.reset();
    }
    document.refreshFlags();
}

void markBlanksAsBlank(ExamDocument& document, const QUuid& sheetID)
{
    ScannedSheet* sheet = document.sheet(sheetID);
    if (!sheet)
        return;
    // Blank flags that already have a resolution are skipped, so an earlier decision isn't
    // overwritten.
    for (ReviewFlag& flag : sheet->flags)
        if (flag.kind == FlagKind::blank && !flag.resolution)
            flag.resolution = Resolution::makeBlank();
}

void setIssueDismissed(ExamDocument& document, bool dismissed, const QUuid& issueID)
{
    auto issue = std::find_if(document.issues.begin(), document.issues.end(),
                              [&](const ScanIssue& i) { return i.id == issueID; });
    if (issue != document.issues.end())
        issue->dismissed = dismissed;
}

std::vector<QUuid> removeSheet(ExamDocument& document, const QUuid& sheetID)
{
    // The picture ids are copied out first, because erasing a sheet destroys its list of them.
    std::vector<QUuid> images;
    for (const ScannedSheet& sheet : document.sheets)
        if (sheet.id == sheetID)
            images.insert(images.end(), sheet.pageImages.begin(), sheet.pageImages.end());
    const auto removed = std::erase_if(document.sheets, [&](const ScannedSheet& sheet) { return sheet.id == sheetID; });
    if (removed > 0)
        document.refreshFlags();
    return images;
}

} // namespace ReviewChanges
