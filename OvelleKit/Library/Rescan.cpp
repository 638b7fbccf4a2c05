/*
 * Works out what a test's document becomes when one sheet is graded again from a new scan.
 * `replace` drives it: it assembles the pages into one sheet, gives that sheet the old one's
 * identity, carries over the teacher's decisions, has the flags of the whole class refreshed, and
 * then checks whether the sheet now belongs to someone else. The order matters, because the later
 * steps read the flags and decisions the earlier ones left on the new sheet. Changes are made in a
 * copy of the document, so a failure at any check leaves nothing to undo.
 */
#include "Rescan.h"

#include "Exam/Roster.h"
#include "Library/Assembly.h"
#include "Reports/Scoring.h"
#include "Scan/KeyScan.h"

#include <algorithm>
#include <set>

namespace Rescan {

namespace {

// The faint level of the grading thresholds: a bubble filled this far is one the reader
// saw at all, so two scans that see the same such bubbles show the teacher the same row.
constexpr double carryThreshold = 0.2;

// The prefix by which the summary recognizes the flag this replacement adds.
QString studentChangePrefix()
{
    return QStringLiteral("This scan reads ID ");
}

// A set, so two scans compare by which bubbles are marked and not by the order they are listed in.
// Fills of 0.9 and 0.25 give two members, 0.9 and 0.1 just one.
std::set<int> markedSet(const MarkRead& mark)
{
    const std::vector<int> marked = mark.markedChoices(carryThreshold);
    return {marked.begin(), marked.end()};
}

// The pointer leads into `flags`, so it is good only until the vector changes size.
// `carryDecisions` writes the decision through it.
ReviewFlag* firstStudentIDFlag(std::vector<ReviewFlag>& flags)
{
    const auto found =
        std::find_if(flags.begin(), flags.end(), [](const ReviewFlag& f) { return f.kind == FlagKind::studentID; });
    return found == flags.end() ? nullptr : &*found;
}

const ReviewFlag* firstStudentIDFlag(const std::vector<ReviewFlag>& flags)
{
    const auto found =
        std::find_if(flags.begin(), flags.end(), [](const ReviewFlag& f) { return f.kind == FlagKind::studentID; });
    return found == flags.end() ? nullptr : &*found;
}

// Asked of both sheets before their marks are indexed: the two scans may hold different numbers of
// rows.
bool inside(int position, const std::vector<MarkRead>& marks)
{
    return position >= 0 && position < static_cast<int>(marks.size());
}

double percent(const ScannedSheet& sheet, const Exam& exam)
{
    return Scoring::scoreSheet(sheet, exam).percent();
}

} // namespace

QString Failure::text() const
{
    switch (kind) {
    case Kind::noSheet: {
        QString text = QStringLiteral("No answer sheet for this test was found in the scan.");
        // The detail is a title without its full stop. An orphaned second page gives "… was found
        // in the scan. Page 2 without page 1."
        if (detail)
            text += QLatin1Char(' ') + *detail + QLatin1Char('.');
        return text;
    }
    case Kind::severalSheets:
        return QStringLiteral("The scan has ") + QString::number(count) +
               QStringLiteral(" students’ sheets. Rescan Sheet replaces one: scan just this student’s sheet.");
    case Kind::onlyKey:
        return QStringLiteral("That scan is the answer key sheet, not a student’s.");
    case Kind::notFound:
        return QStringLiteral("The sheet to replace isn’t in this test any more.");
    }
    return {};
}

bool operator==(const Failure& a, const Failure& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Failure::Kind::noSheet:
        return a.detail == b.detail;
    case Failure::Kind::severalSheets:
        return a.count == b.count;
    case Failure::Kind::onlyKey:
    case Failure::Kind::notFound:
        return true;
    }
    return true;
}

Result<Replacement, Failure> replace(const QUuid& sheetID, const std::vector<PageOutcome>& pages,
                                     const ExamDocument& document)
{
    const ScannedSheet* oldAt = document.sheet(sheetID);
    if (!oldAt)
        return Failure::notFound();
    const ScannedSheet& old = *oldAt;
    // The subtraction needs `sheet` to return a pointer into `document.sheets` itself. The index
    // is used in the copy and again after `refreshFlags`, which therefore has to keep the sheets
    // in their order.
    const auto index = static_cast<std::size_t>(oldAt - document.sheets.data());

    const auto [keyPages, studentPages] = KeyScan::splitKeyPages(pages);

    // The class without the sheet being replaced, so the new scan isn't assembled against the one
    // it supersedes.
    std::vector<ScannedSheet> others;
    for (const ScannedSheet& sheet : document.sheets)
        if (sheet.id != sheetID)
            others.push_back(sheet);

    AssemblyResult assembled = Assembly::assemble(studentPages, document.exam, document.roster, others);
    if (assembled.sheets.empty()) {
        // Key pages decide the message first, then the first issue's title; the bare message is
        // for a scan that gave neither.
        if (!keyPages.empty())
            return Failure::onlyKey();
        if (!assembled.issues.empty())
            return Failure::noSheet(assembled.issues.front().title());
        return Failure::noSheet();
    }
    if (assembled.sheets.size() > 1)
        return Failure::severalSheets(static_cast<int>(assembled.sheets.size()));

    const Date now = Date::now();
    ScannedSheet fresh = std::move(assembled.sheets.front());
    // With the old id and number, whatever refers to the sheet by them still finds it. A sheet
    // that had been left out of the test counts again after a rescan.
    fresh.id = old.id;
    fresh.number = old.number;
    fresh.excluded = false;
    fresh.rescanned = now;

    Replacement replacement;
    // `assembled.images` may also hold pictures this sheet doesn't name; those aren't handed on
    // for storing.
    for (const QUuid& image : fresh.pageImages)
        if (const auto found = assembled.images.find(image); found != assembled.images.end())
            replacement.imagesToStore.insert(*found);

    // Has to come before `refreshFlags`, so that the class's flags are derived with the carried
    // student pick in place.
    const int kept = carryDecisions(old, fresh);

    ExamDocument& updated = replacement.document;
    updated = document;
    updated.sheets[index] = std::move(fresh);
    updated.sheets = Assembly::refreshFlags(std::move(updated.sheets), updated.exam, updated.roster);
    // Taken after the vector was reassigned, since an earlier reference would dangle. `fresh` has
    // been moved from, so the rest works on `placed`.
    ScannedSheet& placed = updated.sheets[index];

    // Asked after the refresh, because a student-ID flag raised there already puts the question to
    // the teacher. The flag added here has no resolution, so `effectiveStudentID` gives none until
    // a student is picked.
    if (const auto note = studentChangeNote(old, placed)) {
        ReviewFlag flag;
        flag.id = QUuid::createUuid();
        flag.kind = FlagKind::studentID;
        flag.note = *note;
        placed.flags.insert(placed.flags.begin(), std::move(flag));
    }
    updated.modified = now;

    Summary& summary = replacement.summary;
    summary.keptDecisions = kept;
    summary.openFlags = static_cast<int>(placed.openFlags().size());
    summary.ignoredPages = static_cast<int>(keyPages.size() + assembled.issues.size());
    summary.differentStudent = std::any_of(placed.flags.begin(), placed.flags.end(), [](const ReviewFlag& f) {
        return f.kind == FlagKind::studentID && f.note.startsWith(studentChangePrefix());
    });
    summary.oldScore = percent(old, document.exam);
    summary.newScore = percent(placed, updated.exam);

    // `old` refers into the input document, not the copy, so it still names the old pictures here.
    replacement.imagesToDelete = old.pageImages;
    return replacement;
}

int carryDecisions(const ScannedSheet& old, ScannedSheet& fresh)
{
    int carried = 0;

    const ReviewFlag* oldID = firstStudentIDFlag(old.flags);
    ReviewFlag* freshID = firstStudentIDFlag(fresh.flags);
    if (oldID && freshID && oldID->resolution) {
        const Resolution& decision = *oldID->resolution;
        // A picked student holds whatever the new scan reads. An accept approves one particular
        // text, so "1042" accepted before says nothing about a new read of "1043".
        if (decision.kind == Resolution::Kind::student ||
            (decision.kind == Resolution::Kind::accept && fresh.readID == old.readID)) {
            freshID->resolution = decision;
            ++carried;
        }
    }

    // A printed position of another version is another question (and, with shuffled
    // choices, other letters): a decision made there says nothing about this row.
    if (old.version != fresh.version)
        return carried;

    for (ReviewFlag& flag : fresh.flags) {
        if (!flag.position)
            continue;
        const int p = *flag.position;
        if (!inside(p, old.marks) || !inside(p, fresh.marks))
            continue;
        // The first old flag of this kind at this position decides: if it is unresolved, no later
        // one is tried.
        const auto match = std::find_if(old.flags.begin(), old.flags.end(), [&](const ReviewFlag& f) {
            return f.position == p && f.kind == flag.kind;
        });
        if (match == old.flags.end() || !match->resolution ||
            match->resolution->kind == Resolution::Kind::exclude)
            continue;
        const auto at = static_cast<std::size_t>(p);
        // If the old row had A and a faint B, and the new one has A alone, the teacher judged a
        // different picture; the flag stays open.
        if (markedSet(old.marks[at]) != markedSet(fresh.marks[at]))
            continue;
        flag.resolution = match->resolution;
        ++carried;
    }
    return carried;
}

std::optional<QString> studentChangeNote(const ScannedSheet& old, const ScannedSheet& fresh)
{
    // Without such a flag, the new sheet's effective ID is simply its read ID, or none when that
    // is empty or holds a "?".
    if (firstStudentIDFlag(fresh.flags))
        return std::nullopt;
    const std::optional<QString> oldID = old.effectiveStudentID();
    const std::optional<QString> freshID = fresh.effectiveStudentID();
    if (!oldID || !freshID)
        return std::nullopt;
    // Compared in normalized form, but the note shows both IDs as they stand: an old "1042" and a
    // new "1043" give "This scan reads ID 1043; the sheet it replaced was 1042’s. Pick the
    // student."
    if (normalizedStudentID(*oldID) == normalizedStudentID(*freshID))
        return std::nullopt;
    return studentChangePrefix() + *freshID + QStringLiteral("; the sheet it replaced was ") + *oldID +
           QStringLiteral("’s. Pick the student.");
}

} // namespace Rescan
