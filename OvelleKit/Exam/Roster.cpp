#include "Roster.h"

#include "Support/Text.h"

#include <algorithm>

QString Student::displayName() const
{
    if (firstName.isEmpty())
        return lastName;
    if (lastName.isEmpty())
        return firstName;
    return firstName + QLatin1Char(' ') + lastName;
}

QString Student::sortName() const
{
    if (firstName.isEmpty())
        return lastName;
    if (lastName.isEmpty())
        return firstName;
    return lastName + QStringLiteral(", ") + firstName;
}

QString normalizedStudentID(const QString& id)
{
    std::vector<QString> kept;
    for (const QString& character : Text::characters(id))
        if (Text::isNumberCharacter(character))
            kept.push_back(character);
    if (kept.empty())
        return id;
    // Leading zeros are dropped whole characters at a time: a zero carrying a combining
    // mark is one character that is not U+0030, and must not leave its mark behind.
    std::size_t zeros = 0;
    while (zeros < kept.size() && kept[zeros] == QLatin1String("0"))
        ++zeros;
    if (zeros == kept.size())
        return QStringLiteral("0");
    QString result;
    for (std::size_t i = zeros; i < kept.size(); ++i)
        result += kept[i];
    return result;
}

std::optional<Student> Roster::student(const QString& id) const
{
    const QString wanted = normalizedStudentID(id);
    for (const Student& s : students)
        if (normalizedStudentID(s.id) == wanted)
            return s;
    return std::nullopt;
}

RosterIndex::RosterIndex(const Roster& roster)
{
    m_students.reserve(static_cast<qsizetype>(roster.students.size()));
    for (const Student& s : roster.students) {
        const QString key = normalizedStudentID(s.id);
        // The first in roster order wins, as in Roster::student.
        if (!m_students.contains(key))
            m_students.insert(key, s);
    }
}

std::optional<Student> RosterIndex::student(const QString& id) const
{
    const auto found = m_students.constFind(normalizedStudentID(id));
    if (found == m_students.constEnd())
        return std::nullopt;
    return *found;
}

int Roster::maxIDLength() const
{
    int longest = 0;
    for (const Student& s : students)
        longest = std::max(longest, static_cast<int>(Text::characterCount(s.id)));
    return longest;
}

std::vector<Student> Roster::sortedStudents() const
{
    std::vector<Student> sorted = students;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Student& a, const Student& b) {
        return Text::localizedStandardCompare(a.sortName(), b.sortName()) < 0;
    });
    return sorted;
}

Json::Value toJson(const Student& student)
{
    return Json::Value{{"id", Json::string(student.id)},
                       {"firstName", Json::string(student.firstName)},
                       {"lastName", Json::string(student.lastName)}};
}

void fromJson(const Json::Value& value, Student& student)
{
    student.id = Json::toString(Json::required(value, "id"));
    student.firstName = Json::toString(Json::required(value, "firstName"));
    student.lastName = Json::toString(Json::required(value, "lastName"));
}

Json::Value toJson(const Roster& roster)
{
    Json::Value result{{"students", Json::writeArray(roster.students)}};
    if (roster.sourceName)
        result["sourceName"] = Json::string(*roster.sourceName);
    return result;
}

void fromJson(const Json::Value& value, Roster& roster)
{
    roster.students = Json::readArray<Student>(Json::required(value, "students"));
    roster.sourceName = Json::readOptionalKey<QString>(value, "sourceName");
}
