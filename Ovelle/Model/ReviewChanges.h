#pragma once

#include "Library/ExamDocument.h"
#include "Library/ScannedSheet.h"

#include <QUuid>
#include <optional>
#include <vector>

// The teacher's Review decisions as changes of one test document: what the Review and
// Grade screens hand to AppModel::update, and what the model's own decision operations
// apply. A sheet, flag or issue that isn't in the document leaves its contents alone.
namespace ReviewChanges {

// Stores the resolution on the flag (none clears it). Exclude also leaves the sheet out;
// exclude, or any decision on a student-ID flag, derives the ID flags of every sheet again.
void setResolution(ExamDocument& document, std::optional<Resolution> resolution, const QUuid& flagID,
                   const QUuid& sheetID);
// Leaves a sheet out, or puts it back (which reopens its exclude decisions only); the
// ID flags of every sheet are derived again either way.
void setExcluded(ExamDocument& document, bool excluded, const QUuid& sheetID);
// Settles every open blank flag of the sheet as blank; nothing is derived again.
void markBlanksAsBlank(ExamDocument& document, const QUuid& sheetID);
void setIssueDismissed(ExamDocument& document, bool dismissed, const QUuid& issueID);
// Removes every sheet with that id and derives the remaining sheets' ID flags again.
// Returns the page pictures of the removed sheets, for the caller to delete from the
// library; empty (and the document untouched) when no sheet has the id.
std::vector<QUuid> removeSheet(ExamDocument& document, const QUuid& sheetID);

} // namespace ReviewChanges
