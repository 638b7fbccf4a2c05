#pragma once

#include "Exam/Exam.h"
#include "Library/ScannedSheet.h"

#include <optional>
#include <vector>

// The score of one graded sheet. Never stored: every consumer recomputes it.
struct SheetScore {
    double earned = 0;    // points earned on the counted questions
    double possible = 0;  // points of all counted questions (the same for every sheet)
    // The answer that counts per master question, as a master choice index; none where
    // the sheet holds no answer. `questionCount` entries, master order.
    std::vector<std::optional<int>> responses;
    // Per master question: whether the answer is right; none for a question that does
    // not count (dropped, or without an accepted choice).
    std::vector<std::optional<bool>> correct;
    bool provisional = false;  // the sheet still has open review flags

    // earned ÷ possible × 100, or 0 when nothing is possible.
    double percent() const;

    friend bool operator==(const SheetScore&, const SheetScore&) = default;
};

// Pure scoring of graded sheets against a test; nothing here can fail. A question counts
// when it is not dropped and its key accepts at least one choice.
namespace Scoring {

// The screens' entry; the same as scoreSheet.
SheetScore score(const ScannedSheet& sheet, const Exam& exam);
SheetScore scoreSheet(const ScannedSheet& sheet, const Exam& exam);

// The sheet's effective answers mapped through its version to master question and
// master choice order: `questionCount` entries. A sheet whose version is not among the
// test's gets no response at all; a stored order or choice-order entry that points
// outside the test is taken as absent.
std::vector<std::optional<int>> masterResponses(const ScannedSheet& sheet, const Exam& exam);

} // namespace Scoring
