#pragma once

#include "Support/Json.h"

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

// One roster entry: the student ID as imported (number characters only, leading zeros
// kept) and the two names, either of which may be empty.
struct Student {
    QString id;
    QString firstName;
    QString lastName;

    // "Ada Grey": the names joined by one space, an empty one and its space left out.
    QString displayName() const;
    // "Grey, Ada"; the one name that is not empty; or "" — the sort key everywhere.
    QString sortName() const;

    friend bool operator==(const Student&, const Student&) = default;
};

// The class list of one test, in roster order (the rows of the imported file).
struct Roster {
    std::vector<Student> students;
    std::optional<QString> sourceName;  // the imported file's name

    // The first student in roster order whose normalized ID equals the given one's.
    std::optional<Student> student(const QString& id) const;
    // The most characters among the students' IDs (leading zeros count); 0 when empty.
    int maxIDLength() const;
    // The students in display order: by sortName in the localized standard order,
    // stable; the roster itself is unchanged.
    std::vector<Student> sortedStudents() const;

    friend bool operator==(const Roster&, const Roster&) = default;
};

// A roster's students by normalized ID, each ID normalized once: the lookup of an export
// over many sheets. Gives exactly what Roster::student gives (the first student in
// roster order with that ID).
class RosterIndex {
public:
    explicit RosterIndex(const Roster& roster);
    std::optional<Student> student(const QString& id) const;

private:
    QHash<QString, Student> m_students;
};

// The one rule by which student IDs are compared everywhere: the number characters of
// the text with leading ASCII zeros dropped ("0" when all were zeros); a text without
// any number character is compared as written.
QString normalizedStudentID(const QString& id);

Json::Value toJson(const Student& student);
void fromJson(const Json::Value& value, Student& student);
Json::Value toJson(const Roster& roster);
void fromJson(const Json::Value& value, Roster& roster);
