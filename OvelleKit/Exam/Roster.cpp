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

namespace {

bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// normalizedStudentID(id) == normalized, without making the normalized text of an ASCII
// ID: a roster's lookup compares every student's ID this way.
bool hasNormalizedID(const QString& id, const QString& normalized)
{
    if (!isAscii(id))
        return normalizedStudentID(id) == normalized;
    qsizetype matched = 0;
    bool anyDigit = false;
    bool leadingZeros = true;
    for (const QChar c : id) {
        if (!isAsciiDigit(c))
            continue;
        anyDigit = true;
        if (leadingZeros && c == QLatin1Char('0'))
            continue;
        leadingZeros = false;
        if (matched >= normalized.size() || normalized[matched] != c)
            return false;
        ++matched;
    }
    if (!anyDigit)
        return id == normalized;
    if (leadingZeros)
        return normalized == QLatin1String("0");
    return matched == normalized.size();
}

} // namespace

QString normalizedStudentID(const QString& id)
{
    // In ASCII, the usual case, every code unit is a character and only 0 to 9 are
    // number characters: no splitting into characters is needed, and an ID that is
    // already in its normal form is returned as it is.
    if (isAscii(id)) {
        QString result;
        bool anyDigit = false;
        bool changed = false;
        for (const QChar c : id) {
            if (!isAsciiDigit(c)) {
                changed = true;
                continue;
            }
            anyDigit = true;
            if (result.isEmpty() && c == QLatin1Char('0')) {
                changed = true;
                continue;
            }
            result += c;
        }
        if (!anyDigit)
            return id;
        if (result.isEmpty())
            return QStringLiteral("0");
        return changed ? result : id;
    }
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
        if (hasNormalizedID(s.id, wanted))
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
