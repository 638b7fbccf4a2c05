#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Library/ScannedSheet.h"
#include "Support/Date.h"
#include "Support/Json.h"

#include <QUuid>
#include <vector>

// Everything kept about one test: the test, its roster, the graded sheets, the pages
// that could not be used, and the time of the last change. Counts are computed on
// every call; nothing derived is stored.
struct ExamDocument {
    Exam exam;
    Roster roster;
    std::vector<ScannedSheet> sheets;  // in the order they were added
    std::vector<ScanIssue> issues;     // in the order they were added
    Date modified;                     // the library's sort key

    // The test's identifier; a document has no other.
    QUuid id() const { return exam.id; }
    // The sheet with this id; null when there is none.
    const ScannedSheet* sheet(const QUuid& sheetID) const;
    ScannedSheet* sheet(const QUuid& sheetID);
    // The page pictures its sheets and issues name, the sheets' first, in stored order.
    std::vector<QUuid> pictures() const;
    // Every sheet by sheet number, ties in stored order: the order the lists show them in.
    std::vector<const ScannedSheet*> sheetsByNumber() const;
    // The sheets not left out, in stored order.
    std::vector<ScannedSheet> gradedSheets() const;
    // The issues not dismissed, in stored order.
    std::vector<ScanIssue> openIssues() const;
    // Open flags of the sheets not left out, plus open issues.
    int openItemCount() const;
    // Nothing open, at least one graded sheet, and every question keyed or dropped.
    bool isReadyForResults() const;
    // Adds sheets and issues at the end, in their order, and sets `modified` to now.
    // Checks nothing: callers hand in what assembly produced.
    void append(const std::vector<ScannedSheet>& newSheets, const std::vector<ScanIssue>& newIssues);
    // Re-derives the sheets' student-ID flags against the test and roster; nothing else
    // changes, `modified` included.
    void refreshFlags();

    friend bool operator==(const ExamDocument&, const ExamDocument&) = default;
};

// Stored form: {"exam", "roster", "sheets", "issues", "modified"}, all five required.
// A document whose test breaks its own invariants (counts, key, versions) fails to
// decode: see fromJson.
Json::Value toJson(const ExamDocument& document);
void fromJson(const Json::Value& value, ExamDocument& document);
