#pragma once

#include "Support/Json.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Why a row has no accepted choice. Stored as its case name.
enum class MarkFlag { blank, double_, faint };

QString rawValue(MarkFlag flag);  // "blank", "double", "faint"
std::optional<MarkFlag> markFlagFromRawValue(const QString& raw);

// The reading of one row of bubbles (a question's choices, or one ID column's digits).
struct MarkRead {
    // One normalized fill per bubble in printed order: 0 blank paper, 1 a typical pencil
    // mark, at most 1.5.
    std::vector<double> fills;
    std::optional<int> choice;     // the accepted bubble, only when read cleanly
    std::optional<MarkFlag> flag;  // present exactly when choice is absent
    // The highest fill's bubble, whenever that fill reaches the faint level.
    std::optional<int> strongest;
    // The row lay in a shadow that hides whether its bubbles are marked: paper too dark
    // for the reader to tell a mark from it, or the shadow's edge across a bubble that its
    // reading (a choice, two marks or a light one) stood on and that may be no mark. Then
    // it has no choice and no strongest, and its flag is faint,
    // so that a version that doesn't know this keeps it out of the grade as a mark to look
    // at. Stored only when true.
    bool inShadow = false;

    // Bubbles whose fill is at least `threshold`, highest fill first (ties by index).
    std::vector<int> markedChoices(double threshold) const;
    // `count` zero fills, no choice, flag blank, no strongest.
    static MarkRead empty(int count);

    friend bool operator==(const MarkRead&, const MarkRead&) = default;
};

// The decision levels on the normalized scale. Every grading caller uses the defaults.
struct MarkThresholds {
    double mark = 0.5;
    double faint = 0.2;
    double margin = 0.35;

    static MarkThresholds grading() { return {}; }

    friend bool operator==(const MarkThresholds&, const MarkThresholds&) = default;
};

namespace MarkReading {

// Paper and ink levels of one page from all its raw darkness samples (0 white … 1
// black): paper is the 30th percentile, ink the median of the samples clearly darker.
std::pair<double, double> calibrate(std::vector<double> samples);

// How the light falls on a page whose light is uneven (a shadow across part of it): for
// each sample, the light on the bare paper around it over the light on the page's
// best-lit paper, from the brightness of that paper (0 black … 1 white; the best-lit is
// the 95th percentile of them). None when the light is even: every sample's paper at
// least 0.9 of the best-lit, as on a scan and on a photo under a room's light.
std::optional<std::vector<double>> unevenLight(const std::vector<double>& paperBrightness);

// The paper of a grid of gaps between bubbles with the gaps that ink covers given the
// level of the paper around them. `gaps` holds `rows` × `columns` brightness levels (0
// black … 1 white), row by row: the grid's gaps, and around them one ring of points on
// the paper beyond the grid, looked at but never changed. A gap is covered when, looking
// from it along the grid's rows and columns both ways, paper at least 1.1 times as bright
// lies within six gaps on every side: a mark spilling out of its bubble darkens the few
// gaps around it, while a shadow, light that changes smoothly over many bubbles, goes on
// beyond its edge. A covered gap takes the median of the uncovered ones of the grid within
// two gaps (or keeps its level when there are none). Levels that make no grid with a
// ring around it are given back as they are.
std::vector<double> withoutInk(const std::vector<double>& gaps, int rows, int columns);

// The darkest light the reader sees through, as a share of the best-lit paper's: under
// it the paper is too dark to tell a mark from it.
//
// Measured on simulated phone photos (ovelle-dev photos --shadow-light L: 312 photos,
// 17,472 rows read at each light) with no floor at all: no row was misread down to 0.15
// of the light; at 0.10, 3 blank bubbles on a shadow's edge were read as marks. Inside a
// shadow blank bubbles stayed under a fill of 0.13 and marks over 0.95 down to 0.10,
// while erased marks rose to 0.19 at 0.07 and to 0.5 at 0.05. 0.25 keeps 2.5 times the
// light where misreads began; shadows of 30 % and more then send 2 to 5 clear rows to
// Review (a floor of 0.4 sent 3,026 at 40 %).
inline constexpr double darkestLight = 0.25;

// Raw samples (0 white … 1 black) as they would be in the best-lit paper's light: each
// sample's brightness divided by its light (unevenLight), the light taken as at least
// darkestLight, the result within 0 … 1. A page with a shadow is then calibrated,
// normalized and read as one in even light.
std::vector<double> inEvenLight(const std::vector<double>& samples, const std::vector<double>& light);

// A row whose reading the shadow over it makes unsure: its fills kept, no choice, no
// strongest, flag faint, inShadow.
MarkRead inShadow(MarkRead read);

// Raw samples of one row to fills: (v − paper) ÷ max(0.05, ink − paper), clamped 0 … 1.5.
std::vector<double> normalize(const std::vector<double>& samples, double paper, double ink);

// Decides a row: a clean choice, or why not (blank, double, faint).
MarkRead read(const std::vector<double>& fills, const MarkThresholds& thresholds = {});

// The note of a row marked more than once, naming its marked bubbles' letters in the
// order given: "More than one bubble is marked." without any, "C and A are both marked."
// for two, "C, A and B are all marked." for three or more.
QString doubleNote(const QStringList& letters);

} // namespace MarkReading

Json::Value toJson(MarkFlag flag);
void fromJson(const Json::Value& value, MarkFlag& flag);
Json::Value toJson(const MarkRead& read);
void fromJson(const Json::Value& value, MarkRead& read);
Json::Value toJson(const MarkThresholds& thresholds);
void fromJson(const Json::Value& value, MarkThresholds& thresholds);
