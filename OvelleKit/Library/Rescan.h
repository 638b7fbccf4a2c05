#pragma once

#include "Library/ExamDocument.h"
#include "Library/ScannedSheet.h"
#include "Scan/PageOutcome.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>
#include <vector>

// Replacing one graded sheet from a new scan of just that student's sheet. Pure
// functions over values: nothing is read from or written to disk here; the caller stores
// the returned document and images and deletes the old ones.
namespace Rescan {

// Why a scan could not replace the sheet. Its text is the whole message for the teacher.
struct Failure {
    enum class Kind { noSheet, severalSheets, onlyKey, notFound };
    Kind kind = Kind::notFound;
    std::optional<QString> detail;  // noSheet: the first unusable page's title, if any
    int count = 0;                  // severalSheets: how many students' sheets were found

    static Failure noSheet(std::optional<QString> detail = std::nullopt) { return {Kind::noSheet, std::move(detail), 0}; }
    static Failure severalSheets(int count) { return {Kind::severalSheets, std::nullopt, count}; }
    static Failure onlyKey() { return {Kind::onlyKey, std::nullopt, 0}; }
    static Failure notFound() { return {Kind::notFound, std::nullopt, 0}; }

    QString text() const;

    // Cases compare with their own payload only.
    friend bool operator==(const Failure& a, const Failure& b);
};

// What a replacement changed, for the message after it. Not stored.
struct Summary {
    int keptDecisions = 0;          // Review decisions carried to the new sheet
    int openFlags = 0;              // flags of the new sheet, as stored, still open
    int ignoredPages = 0;           // answer-key pages plus unusable pages of the new scan
    bool differentStudent = false;  // the new sheet asks the teacher to pick the student
    double oldScore = 0;            // percent, 0 when nothing can be earned
    double newScore = 0;

    friend bool operator==(const Summary&, const Summary&) = default;
};

struct Replacement {
    ExamDocument document;                      // with the new sheet in the old one's place
    std::map<QUuid, QByteArray> imagesToStore;  // JPEG pictures of the new sheet's pages
    std::vector<QUuid> imagesToDelete;          // the old sheet's pictures
    Summary summary;

    friend bool operator==(const Replacement&, const Replacement&) = default;
};

// Reads the new scan's pages (in the order the grading run returned them) into one
// sheet that takes the place, id and number of the sheet `sheetID` in `document`,
// carrying the old sheet's Review decisions where the new scan reads the same and
// re-deriving the student-ID flags of the whole class. Answer-key pages and unusable
// pages of the new scan are only counted. Fails, changing nothing, when the sheet is
// gone, the scan holds only the key, no student's sheet, or more than one.
Result<Replacement, Failure> replace(const QUuid& sheetID, const std::vector<PageOutcome>& pages,
                                     const ExamDocument& document);

// Copies the old sheet's decisions onto the new sheet's matching open flags: the picked
// student always, an accepted read ID when the new sheet reads the very same text, and a
// question decision (other than leaving the sheet out) when the new sheet is of the same
// version and has a flag of the same kind at the same position whose bubbles filled to
// the faint level (0.2) are the same set. Returns how many decisions were carried.
int carryDecisions(const ScannedSheet& old, ScannedSheet& fresh);

// The note of the flag that asks the teacher to pick the student again, when the new
// sheet (as stored, after its flags were refreshed) has no student-ID flag and its
// effective ID is another student's than the old sheet's; none otherwise.
std::optional<QString> studentChangeNote(const ScannedSheet& old, const ScannedSheet& fresh);

} // namespace Rescan
