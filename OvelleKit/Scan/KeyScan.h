#pragma once

#include "Exam/Exam.h"
#include "Scan/PageOutcome.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>
#include <vector>

// The reading of one question of a scanned answer key.
struct KeyRead {
    int question = 0;               // master question, from 0
    int position = 0;               // printed position on the key sheet's version
    MarkRead mark;                  // the row as printed (fills in printed choice order)
    std::optional<int> choice;      // decided choice, as a master choice
    std::optional<int> suggestion;  // the strongest choice, as a master choice
    std::optional<QByteArray> crop; // PNG of the printed row, for flagged rows
    bool missing = false;           // its page of the key sheet was not in the scan

    // blank when missing, else the mark's own flag.
    std::optional<MarkFlag> flag() const;
    // The text shown beside the answer on the key-check screen, in printed letters;
    // empty for a clear answer.
    QString note() const;

    friend bool operator==(const KeyRead&, const KeyRead&) = default;
};

// One read answer key, shown for checking before it is applied. Not stored.
struct ScannedKey {
    // Fresh for each reading, and for each key made from its fields: the key-check
    // screen tells keys apart by it, so it is never null.
    QUuid id = QUuid::createUuid();
    QString source;
    std::vector<int> sourcePages;     // of the key pages used, in scan order
    int version = 0;
    std::vector<KeyRead> answers;     // one per question, master order
    std::vector<int> missingPages;    // key-sheet pages not found, ascending
    int extraSheets = 0;              // further key sheets after the pages used
    std::optional<QByteArray> preview;

    // Answers that are missing or flagged, master order.
    std::vector<KeyRead> needingReview() const;
    // Each answer's choice, master order.
    std::vector<std::optional<int>> choices() const;
    // Master questions whose read choice is present and not accepted by a non-empty
    // current key.
    std::vector<int> differences(const Exam& exam) const;
};

// Why no key could be read.
struct KeyScanError {
    std::optional<PageProblem> problem;  // the first page's problem, when there was one

    QString text() const;
    friend bool operator==(const KeyScanError&, const KeyScanError&) = default;
};

namespace KeyScan {

// (answer-key pages, all other pages), each in the given order. A key page has no
// problem, a sheet code, and the code's key mark.
std::pair<std::vector<PageOutcome>, std::vector<PageOutcome>> splitKeyPages(const std::vector<PageOutcome>& pages);

// Reads the key pages into a key in master order.
Result<ScannedKey, KeyScanError> read(const std::vector<PageOutcome>& keyPages, const Exam& exam);

// Sets the key of each question whose confirmed choice it does not accept yet;
// returns how many changed.
int apply(const std::vector<std::optional<int>>& choices, Exam& exam);

} // namespace KeyScan
