#pragma once

#include "Exam/Roster.h"
#include "Scan/NameReader.h"

#include <QString>
#include <vector>

// What the Review step's student list needs of a roster, worked out once for the roster
// instead of for every item shown: the display order, each listed student's normalized ID
// and lower-cased display name, and the names made ready for matching a name line. A
// whole school's roster takes a moment to index; each item then takes milliseconds.
struct StudentIndex {
    explicit StudentIndex(const Roster& roster);

    Roster roster;                       // the roster it was made from
    std::vector<Student> sorted;         // Roster::sortedStudents
    std::vector<QString> normalizedIDs;  // of `sorted`, position by position
    std::vector<QString> searchTexts;    // each `sorted` student's displayName, lower-cased
    NameMatcher::Index names;            // the students in roster order
};
