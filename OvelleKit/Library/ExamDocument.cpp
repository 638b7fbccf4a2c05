/*
 * Answers questions about one test by walking its stored sheets and issues afresh, and turns the
 * whole record into JSON and back. Left-out sheets and dismissed issues remain in the lists, so
 * the counts skip them while lookups and picture collection still see them. Readiness rests on the
 * open-item count, and that partly on the student-ID flags, which go stale when the roster or
 * sheets change until refreshFlags runs.
 */
#include "ExamDocument.h"

#include "Library/Assembly.h"

#include <algorithm>
#include <utility>

const ScannedSheet* ExamDocument::sheet(const QUuid& sheetID) const
{
    const auto found = std::find_if(sheets.begin(), sheets.end(),
                                    [&](const ScannedSheet& candidate) { return candidate.id == sheetID; });
    // Points into the vector itself, so it dangles once append or refreshFlags replaces or moves
    // the elements.
    return found == sheets.end() ? nullptr : &*found;
}

ScannedSheet* ExamDocument::sheet(const QUuid& sheetID)
{
    // Without as_const this overload would call itself endlessly.
    return const_cast<ScannedSheet*>(std::as_const(*this).sheet(sheetID));
}

std::vector<QUuid> ExamDocument::pictures() const
{
    std::vector<QUuid> pictures;
    // Left-out sheets and dismissed issues count here too: ExamLibrary::clearLeftovers deletes
    // older picture files that this list doesn't name.
    for (const ScannedSheet& sheet : sheets)
        pictures.insert(pictures.end(), sheet.pageImages.begin(), sheet.pageImages.end());
    for (const ScanIssue& issue : issues)
        if (issue.image)
            pictures.push_back(*issue.image);
    return pictures;
}

std::vector<const ScannedSheet*> ExamDocument::sheetsByNumber() const
{
    std::vector<const ScannedSheet*> ordered;
    ordered.reserve(sheets.size());
    for (const ScannedSheet& candidate : sheets)
        ordered.push_back(&candidate);
    // Stored numbers 3, 1, 3 come out as 1, then the two 3s in the order they were added.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ScannedSheet* a, const ScannedSheet* b) { return a->number < b->number; });
    return ordered;
}

std::vector<ScannedSheet> ExamDocument::gradedSheets() const
{
    std::vector<ScannedSheet> result;
    for (const ScannedSheet& sheet : sheets)
        if (!sheet.excluded)
            result.push_back(sheet);
    return result;
}

std::vector<ScanIssue> ExamDocument::openIssues() const
{
    std::vector<ScanIssue> result;
    for (const ScanIssue& issue : issues)
        if (!issue.dismissed)
            result.push_back(issue);
    return result;
}

int ExamDocument::openItemCount() const
{
    // A graded sheet with two open flags plus one undismissed issue gives 3; a left-out sheet's
    // flags add nothing.
    int count = 0;
    for (const ScannedSheet& sheet : sheets) {
        if (sheet.excluded)
            continue;
        for (const ReviewFlag& flag : sheet.flags)
            if (flag.isOpen())
                ++count;
    }
    for (const ScanIssue& issue : issues)
        if (!issue.dismissed)
            ++count;
    return count;
}

bool ExamDocument::isReadyForResults() const
{
    if (openItemCount() != 0 || !exam.unkeyedQuestions().empty())
        return false;
    // A fully keyed test without sheets also has zero open items, so a graded sheet must be looked
    // for separately.
    for (const ScannedSheet& sheet : sheets)
        if (!sheet.excluded)
            return true;
    return false;
}

void ExamDocument::append(const std::vector<ScannedSheet>& newSheets, const std::vector<ScanIssue>& newIssues)
{
    // The arguments must not be this document's own lists, since a vector can't insert a range of
    // itself.
    sheets.insert(sheets.end(), newSheets.begin(), newSheets.end());
    issues.insert(issues.end(), newIssues.begin(), newIssues.end());
    modified = Date::now();
}

void ExamDocument::refreshFlags()
{
    sheets = Assembly::refreshFlags(std::move(sheets), exam, roster);
}

Json::Value toJson(const ExamDocument& document)
{
    // ExamLibrary finds "sheets" by this name to put the crops back after parsing, so renaming it
    // takes a change there too.
    return Json::Value{{"exam", toJson(document.exam)},
                       {"roster", toJson(document.roster)},
                       {"sheets", Json::writeArray(document.sheets)},
                       {"issues", Json::writeArray(document.issues)},
                       {"modified", Json::date(document.modified)}};
}

void fromJson(const Json::Value& value, ExamDocument& document)
{
    // Fields are overwritten before the final check, so a document that fails it has already lost
    // its old contents.
    document.exam = Json::readKey<Exam>(value, "exam");
    document.roster = Json::readKey<Roster>(value, "roster");
    document.sheets = Json::readArray<ScannedSheet>(Json::required(value, "sheets"));
    document.issues = Json::readArray<ScanIssue>(Json::required(value, "issues"));
    document.modified = Json::toDate(Json::required(value, "modified"));
    // Reading applies no clamps, but the application indexes keys, versions and
    // orders with the test's counts everywhere (editing, printing, scoring, review). A
    // test whose counts, key and versions don't fit together is treated as a damaged
    // file: unreadable, skipped by the library, left on disk untouched. Sheets and
    // issues are taken as stored; every function that reads them checks its indexes.
    if (!document.exam.isWellFormed())
        Json::fail("The test's counts, answer key and versions don't fit together.");
}
