#pragma once

#include "Exam/Exam.h"
#include "Library/ScannedSheet.h"

#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

// A short note that points the teacher at a question worth a second look.
struct ItemNote {
    enum class Kind { hard, easy, negative, strongDistractor, unusedDistractor };
    Kind kind = Kind::hard;
    int choice = 0;  // the distractor, for strongDistractor and unusedDistractor

    static ItemNote hard() { return {Kind::hard, 0}; }
    static ItemNote easy() { return {Kind::easy, 0}; }
    static ItemNote negative() { return {Kind::negative, 0}; }
    static ItemNote strongDistractor(int choice) { return {Kind::strongDistractor, choice}; }
    static ItemNote unusedDistractor(int choice) { return {Kind::unusedDistractor, choice}; }

    // The sentence shown in the item rows, without a full stop.
    QString text() const;
    // True for the notes that ask the teacher to check the key.
    bool suggestsKeyCheck() const;

    // Cases compare with their own payload only.
    friend bool operator==(const ItemNote& a, const ItemNote& b);
};

// The statistics of one master question over the counted sheets.
struct ItemStats {
    int question = 0;    // master index, from 0
    std::set<int> key;   // accepted choices
    bool dropped = false;
    int count = 0;         // counted sheets (the same for every item)
    int correctCount = 0;  // counted sheets that answered it right
    double p = 0;          // difficulty: correctCount ÷ count, 0 without sheets
    // (right in the upper group − right in the lower group) ÷ group size; 0 without groups.
    double discrimination = 0;
    std::optional<double> pointBiserial;  // item score against the rest of the total
    std::vector<int> choiceCounts;        // per choice index, `choiceCount` entries
    int blankCount = 0;                   // no answer, or one beyond the choices
    std::vector<ItemNote> notes;

    friend bool operator==(const ItemStats&, const ItemStats&) = default;
};

// The class at a glance; percentages are sheet percents (0 … 100).
struct ExamSummary {
    int count = 0;  // counted sheets, N
    double mean = 0;
    double median = 0;
    double standardDeviation = 0;  // population
    double high = 0;
    double low = 0;
    std::optional<double> reliability;  // KR-20 over the counted questions
    std::vector<int> histogram = std::vector<int>(10, 0);  // sheets per ten points, 90–100 last
    // Only versions with at least one counted sheet; 0 is A.
    std::map<int, double> versionMeans;
    std::map<int, int> versionCounts;

    friend bool operator==(const ExamSummary&, const ExamSummary&) = default;
};

// The class-level statistics of a graded test.
struct ItemAnalysis {
    ExamSummary summary;
    std::vector<ItemStats> items;  // one per key entry, master order

    // All of a test's sheets, excluded ones included (they are left out here). Pure.
    static ItemAnalysis analyzeItems(const Exam& exam, const std::vector<ScannedSheet>& sheets);

    // Population variance; 0 for fewer than two values.
    static double variance(const std::vector<double>& values);
    // Pearson correlation with population moments; none when either list has fewer than
    // two values or no spread.
    static std::optional<double> correlation(const std::vector<double>& x, const std::vector<double>& y);

    friend bool operator==(const ItemAnalysis&, const ItemAnalysis&) = default;
};
