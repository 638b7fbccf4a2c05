#pragma once

#include <QString>

#include <optional>

// Release notes come from the feed or from a page it names: they are only ever shown as
// plain text of bounded length, so no feed can make a window build rich text or lay out
// megabytes of it.
namespace SoftwareUpdate {

// The most characters of notes shown; longer notes are cut there and end in "…".
inline constexpr qsizetype maximumShownNotes = 4000;
// The most UTF-16 units of a version shown to users; a longer one is cut and ends in "…".
inline constexpr qsizetype maximumShownVersion = 32;

// Release notes as plain text. Notes in a format other than "html" (any letter case) are
// only trimmed at both ends; HTML (also when no format is given) loses its tags, scripts
// and styles with their content, turns paragraphs, breaks and list items into lines
// ("• " before an item), decodes character references, collapses runs of spaces and
// drops empty lines. Runs in time linear in the length of the notes, whatever they hold.
// Empty notes give empty text.
QString plainNotes(const std::optional<QString>& notes, const std::optional<QString>& format);

// Text from the feed shown on one line, as the version meant for users is: every run of
// white space and line breaks becomes one space, control and format characters (direction
// overrides and isolates, zero-width joiners, byte-order marks) go, the ends are trimmed,
// and a text longer than `maximum` UTF-16 units is cut there and ends in "…". Reads no
// further than it needs, so its time is bounded by `maximum`, not by the text.
QString plainLine(const QString& text, qsizetype maximum);

// HTML character references replaced: thirteen named ones (case-sensitive), decimal and
// lower-case-x hexadecimal numeric references that name a Unicode scalar value, and
// "&amp;" last, so "&amp;lt;" becomes "&lt;" and is not decoded again.
QString decodeEntities(const QString& text);

} // namespace SoftwareUpdate
