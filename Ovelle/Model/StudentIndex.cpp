/*
 * Sorts a roster once, then fills two lists parallel to the sorted one, so a position means the
 * same student in each.
 */
#include "Model/StudentIndex.h"

StudentIndex::StudentIndex(const Roster& source)
    : roster(source)
    , sorted(source.sortedStudents())
    , names(source.students)
{
    normalizedIDs.reserve(sorted.size());
    searchTexts.reserve(sorted.size());
    for (const Student& student : sorted) {
        normalizedIDs.push_back(normalizedStudentID(student.id));
        searchTexts.push_back(student.displayName().toLower());
    }
}
