#pragma once

#include "Library/ExamDocument.h"
#include "Reports/ItemAnalysis.h"
#include "Reports/Scoring.h"

#include <QKeySequence>
#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

// What the Results step shows, as plain values: every text, colour choice and order of
// its sections, computed from the engine's records without a window. The widgets in
// ReportView only draw these.
namespace ReportRules {

// The colour a text or a bar is drawn in; the view maps it to the palette.
enum class Tone { primary, secondary, accent, attention, problem, good };

// ---- Numbers ------------------------------------------------------------------------

// A percentage as printf's "%.0f%%" writes it, locale-free: 72.5 gives "72%".
QString percent(double value);
// Reliability and discrimination as printf's "%.2f": -0.001 gives "-0.00".
QString twoDecimals(double value);

// ---- Banner and exports ---------------------------------------------------------------

struct Banner {
    QString text;
    bool settled = false;        // green "scores are final" rather than the orange blocker
    bool showsOpenReview = false;
    bool exportsEnabled = false;
    friend bool operator==(const Banner&, const Banner&) = default;
};

// The readiness row: the model's blocker text as it comes (orange, exports off), or the
// green "final" line; "Open Review" follows the open items alone.
Banner banner(const std::optional<QString>& blocker, int openItems);

// The export buttons' tooltips, naming the menu commands' shortcuts in the desktop's
// own words ("Ctrl+E").
QString gradebookToolTip(const QKeySequence& shortcut);
QString itemAnalysisToolTip(const QKeySequence& shortcut);

// ---- Summary cards ----------------------------------------------------------------------

struct Card {
    QString title;    // upper-cased by the locale: "SHEETS"
    QString value;
    QString toolTip;  // empty but for Reliability
    friend bool operator==(const Card&, const Card&) = default;
};

// Sheets, Mean, Median, High, Low, Reliability, in that order.
std::vector<Card> cards(const ExamSummary& summary, const QLocale& locale = QLocale());

// ---- Histogram --------------------------------------------------------------------------

struct HistogramBar {
    QString category;  // "0s" … "80s", "90–100"
    QString range;     // spoken: "0 to 9 percent" … "90 to 100 percent"
    int count = 0;
    friend bool operator==(const HistogramBar&, const HistogramBar&) = default;
};

// One bar per bin of the summary, in bin order; a short or damaged histogram is read as
// zeros, never past its end.
std::vector<HistogramBar> histogramBars(const ExamSummary& summary);

// The chart for a screen reader: "0 to 9 percent: 0 students; …; 90 to 100 percent:
// 3 students" ("students" for every count, as the bars' values read).
QString histogramDescription(const ExamSummary& summary);

// The value axis: 0 and about four round steps (1, 2 or 5 times a power of ten) up to
// at least the tallest bar. The last entry is the axis's top.
std::vector<int> axisTicks(int tallest);

// ---- Version means ------------------------------------------------------------------

struct VersionRow {
    QString version;  // "Version A"
    QString mean;     // "74%"
    QString count;    // "(14)"
    friend bool operator==(const VersionRow&, const VersionRow&) = default;
};

// Whether the version box stands beside the histogram: sheets of two or more versions.
bool showsVersionMeans(const ExamSummary& summary);
// One row per version with counted sheets, A first; a version without a mean shows 0%.
std::vector<VersionRow> versionRows(const ExamSummary& summary);

// ---- Scores -------------------------------------------------------------------------

struct ScoreRow {
    QString name;     // the roster student's sort name, else "Sheet <n>"
    QString version;  // "A"
    QString percent;  // "72%"
    bool provisional = false;
    friend bool operator==(const ScoreRow&, const ScoreRow&) = default;
};

// One row per counted sheet, sorted by name as a file browser sorts (stable: equal
// names keep the document's order).
std::vector<ScoreRow> scoreRows(const ExamDocument& document);

inline Tone scoreTone(const ScoreRow& row) { return row.provisional ? Tone::attention : Tone::primary; }
// The hint a screen reader gives after the row's texts.
QString scoreHint(const ScoreRow& row);
// The row read as one element: its name, version and percent.
QString scoreSpoken(const ScoreRow& row);

// ---- Item rows --------------------------------------------------------------------------

struct AnswerCell {
    QString text;       // "A 3"
    bool isKey = false; // bold, in the accent colour
    friend bool operator==(const AnswerCell&, const AnswerCell&) = default;
};

struct ItemRow {
    QString number;         // "1"
    QString key;            // "B", "A/C", "—" when dropped
    double barWidth = 3;    // the fill of the 100-wide bar: 100 × p, at least 3
    Tone barTone = Tone::problem;
    QString right;          // "67%", "dropped"
    QString discrimination; // "0.42", "-0.00"
    Tone discriminationTone = Tone::primary;
    std::vector<AnswerCell> answers;  // one per choice
    QString blanks;         // "– 3", empty when nobody left it blank
    QString notes;          // joined "; "
    Tone notesTone = Tone::secondary;
    QString spoken;         // the row read as one element
    friend bool operator==(const ItemRow&, const ItemRow&) = default;
};

// The bar's colour: red below 0.3, orange below 0.6, green from 0.6.
Tone barTone(double p);
// A question's row for a test of `choices` choices. Counts missing from a short
// `choiceCounts` (damaged or older data) read as 0.
ItemRow itemRow(const ItemStats& item, int choices);

} // namespace ReportRules
