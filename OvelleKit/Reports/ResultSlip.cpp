/*
 * Turns scanned sheets into the slips handed back to students. makeResultSlips skips excluded
 * sheets, settles a name and ID for each other sheet, has resultSlip score it and list its wrong
 * answers, and sorts the result. Scores are held by master question but slips are numbered by
 * printed position, so resultSlip translates between the two through the sheet's version.
 */
#include "ResultSlip.h"

#include "Reports/ClassOrder.h"
#include "Reports/Scoring.h"


double ResultSlip::percent() const
{
    return possible > 0 ? earned / possible * 100 : 0;
}

namespace Reports {

// slipLayoutFromRawValue searches this list, so a layout left out here can't be found by its
// number.
std::vector<SlipLayout> allSlipLayouts()
{
    return {SlipLayout::onePerPage, SlipLayout::fourPerPage};
}

int rawValue(SlipLayout layout)
{
    return static_cast<int>(layout);
}

std::optional<SlipLayout> slipLayoutFromRawValue(int raw)
{
    for (SlipLayout layout : allSlipLayouts())
        if (rawValue(layout) == raw)
            return layout;
    return std::nullopt;
}

ResultSlip resultSlip(const ScannedSheet& sheet, const Exam& exam, const QString& name, const QString& studentID)
{
    const SheetScore score = Scoring::scoreSheet(sheet, exam);
    ResultSlip slip;
    slip.name = name;
    slip.studentID = studentID;
    slip.version = Choices::letter(sheet.version);
    slip.earned = score.earned;
    slip.possible = score.possible;
    slip.showsVersion = exam.versionCount() >= 2;
    // The score is already on the slip and stays there. This return also keeps the index into
    // `versions` below within range.
    if (sheet.version < 0 || sheet.version >= exam.versionCount())
        return slip;

    const ExamVersion& version = exam.versions[static_cast<std::size_t>(sheet.version)];
    const std::vector<std::set<int>> printedKey = exam.keyForVersion(sheet.version);
    const std::vector<std::optional<int>> marks = sheet.effectiveMarks();
    for (int i = 0; i < exam.questionCount; ++i) {
        // A stored order shorter than the count, or naming a question the test doesn't
        // have, prints nothing scorable at that position.
        const std::optional<int> master = version.question(i);
        if (!master || *master < 0 || *master >= static_cast<int>(score.correct.size()))
            continue;
        // Correctness is looked up by master question, while the number, the mark and the key go
        // by printed position. If printed question 3 is master index 7, this reads `correct[7]`,
        // but the miss takes number 3, `marks[2]` and `printedKey[2]`.
        const std::optional<bool>& right = score.correct[static_cast<std::size_t>(*master)];
        // Only a definite false becomes a miss; a question with no verdict is passed over like a
        // right one.
        if (!right || *right)
            continue;
        ResultSlip::Miss miss;
        miss.number = i + 1;
        // `given` stays empty for a blank answer and also where the marks end before this
        // position.
        if (i < static_cast<int>(marks.size()) && marks[static_cast<std::size_t>(i)])
            miss.given = Choices::letter(*marks[static_cast<std::size_t>(i)]);
        if (i < static_cast<int>(printedKey.size()))
            miss.correct = Choices::format(printedKey[static_cast<std::size_t>(i)]);
        slip.misses.push_back(miss);
    }
    return slip;
}

std::vector<ResultSlip> makeResultSlips(const Exam& exam, const Roster& roster, const std::vector<ScannedSheet>& sheets)
{
    // Keeps what the sorting needs beside each slip, because the slip itself records neither the
    // sheet number nor whether the roster knew the student.
    struct Entry {
        ResultSlip slip;
        bool matched = false;
        QString sortKey;
        int number = 0;
    };
    std::vector<Entry> entries;
    const RosterIndex index(roster);
    for (const ScannedSheet& sheet : sheets) {
        if (sheet.excluded)
            continue;
        Entry entry;
        entry.number = sheet.number;
        const QString id = sheet.effectiveStudentID().value_or(QString());
        QString name;
        QString studentID;
        // Without an ID the sheet number serves as the name, and the sort key stays empty. An ID
        // the roster doesn't know becomes both part of the name and the sort key.
        if (id.isEmpty()) {
            name = QStringLiteral("Sheet ") + QString::number(sheet.number);
        } else if (const std::optional<Student> student = index.student(id)) {
            name = student->displayName();
            studentID = student->id;
            entry.sortKey = student->sortName();
            entry.matched = true;
        } else {
            name = QStringLiteral("Student ") + id;
            studentID = id;
            entry.sortKey = id;
        }
        entry.slip = resultSlip(sheet, exam, name, studentID);
        entries.push_back(std::move(entry));
    }
    sortInClassOrder(entries,
                     [](const Entry& entry) { return ClassOrderKey{entry.matched, entry.sortKey, entry.number}; });
    std::vector<ResultSlip> slips;
    slips.reserve(entries.size());
    // The slips are moved out, so `entries` must not be read after this loop.
    for (Entry& entry : entries)
        slips.push_back(std::move(entry.slip));
    return slips;
}

} // namespace Reports
