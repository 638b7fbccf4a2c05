#pragma once

#include "Exam/Roster.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

// Turns a class list saved from a spreadsheet as CSV into a roster without asking
// anything: the ID and name columns are found by their headings, or by the look of the
// first row when there are none; rows without a usable numeric ID and repeated IDs are
// left out and reported in plain sentences.
namespace RosterImport {

// What an import made of a file.
struct Result {
    Roster roster;                  // students in file order, with the given source name
    int skipped = 0;                // data rows without a usable numeric ID
    std::vector<QString> warnings;  // zero to two sentences for the user

    friend bool operator==(const Result&, const Result&) = default;
};

// Why nothing could be imported.
enum class Failure { unreadable, noIDColumn, empty };

// The sentence shown to the user for a failure.
QString text(Failure failure);

// Headings, normalized (lower-cased, "_" read as a space), that name each column. The
// order decides which column wins when several headings match. "student" names an ID
// column only when the cell below it looks like an ID; otherwise it names full names.
inline constexpr std::array<QStringView, 12> idHeaders = {
    u"id", u"student id", u"student number", u"student no", u"student no.", u"student #",
    u"id number", u"number", u"sis id", u"student", u"local id", u"#"};
inline constexpr std::array<QStringView, 6> firstNameHeaders = {
    u"first", u"first name", u"firstname", u"given name", u"given", u"preferred name"};
inline constexpr std::array<QStringView, 6> lastNameHeaders = {
    u"last", u"last name", u"lastname", u"surname", u"family name", u"family"};
inline constexpr std::array<QStringView, 7> fullNameHeaders = {
    u"name", u"student name", u"full name", u"fullname", u"names", u"student", u"pupil"};

// Imports the decoded text of a file; `sourceName` (the file's name) goes into the
// roster. Fails with noIDColumn or empty, never with unreadable.
::Result<Result, Failure> read(const QString& text, const std::optional<QString>& sourceName);

// Decodes a file's bytes as CSV text, then imports it; undecodable bytes give unreadable.
::Result<Result, Failure> read(const QByteArray& data, const std::optional<QString>& sourceName);

struct FullName {
    QString firstName;
    QString lastName;

    friend bool operator==(const FullName&, const FullName&) = default;
};

// "Grey, Ada Mary" → Ada Mary / Grey; "Ada Mary Grey" → Ada Mary / Grey; a single word
// is a first name only. Spaces and tabs around the parts are dropped.
FullName splitFullName(const QString& name);

} // namespace RosterImport
