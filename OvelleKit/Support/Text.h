#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Text rules shared by the whole engine, and by the small modules' string tables.
namespace Text {

// The user-perceived characters (grapheme clusters) of a text, in order: CR LF is one
// character, a letter with a combining mark is one.
std::vector<QString> characters(const QString& text);

// The number of user-perceived characters.
qsizetype characterCount(const QString& text);

// The order a file browser uses for names: letters compared without regard to case,
// runs of digits by their value ("Student 2" before "Student 10"), in the default
// locale (tests fix it). Returns <0, 0 or >0.
int localizedStandardCompare(const QString& a, const QString& b);

// True when the character's first code point has a numeric type (decimal digit, digit
// or numeral, so ½ and other scripts' digits count).
bool isNumberCharacter(const QString& character);

// Removes white space and line breaks (Unicode white space, no-break space included)
// from both ends.
QString trimmed(const QString& text);

// Replaces %1…%9 in `format` by the arguments in a single left-to-right pass, so an
// argument that itself holds "%2" is never substituted again; a marker without an
// argument stays as written.
QString substitute(const QString& format, const QStringList& args);

} // namespace Text
