#include "RosterImport.h"

#include "Exam/CSV.h"
#include "Support/Text.h"

#include <QSet>

#include <algorithm>

namespace RosterImport {

namespace {

// Past 12 characters a number is more likely a phone number or a running total than a
// student ID; the limit only tells ID columns apart in files without headings.
constexpr qsizetype maxUnlabelledIDLength = 12;

// In ASCII every code unit is a user-perceived character of its own, but for CR LF.
bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c != QLatin1Char('\r'); });
}

bool looksLikeID(const QString& cell)
{
    const QString trimmed = Text::trimmed(cell);
    if (trimmed.isEmpty())
        return false;
    const std::vector<QString> characters = Text::characters(trimmed);
    if (static_cast<qsizetype>(characters.size()) > maxUnlabelledIDLength)
        return false;
    for (const QString& character : characters)
        if (!Text::isNumberCharacter(character))
            return false;
    return true;
}

QString cell(const std::vector<QString>& row, std::optional<std::size_t> column)
{
    if (!column || *column >= row.size())
        return QString();
    return row[*column];
}

QString normalizedHeading(const QString& heading)
{
    QString result = heading.toLower();
    result.replace(QLatin1Char('_'), QLatin1Char(' '));
    return result;
}

struct Match {
    std::size_t column = 0;
    QStringView word;
};

// The first word of the list that equals some heading decides; its leftmost column wins.
template <std::size_t N>
std::optional<Match> findColumn(const std::vector<QString>& headings, const std::array<QStringView, N>& words)
{
    for (const QStringView word : words)
        for (std::size_t column = 0; column < headings.size(); ++column)
            if (headings[column] == word)
                return Match{column, word};
    return std::nullopt;
}

// Space and tab and the other Unicode space separators, as a user-perceived character.
bool isSpaceOrTab(const QString& character)
{
    if (character.size() != 1)
        return false;
    const QChar c = character.front();
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString joined(const std::vector<QString>& characters, std::size_t begin, std::size_t end)
{
    QString result;
    for (std::size_t i = begin; i < end; ++i)
        result += characters[i];
    return result;
}

QString trimSpaces(const QString& text)
{
    const std::vector<QString> characters = Text::characters(text);
    std::size_t begin = 0, end = characters.size();
    while (begin < end && isSpaceOrTab(characters[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(characters[end - 1]))
        --end;
    return joined(characters, begin, end);
}

struct Layout {
    std::size_t idColumn = 0;
    std::optional<std::size_t> firstNameColumn;
    std::optional<std::size_t> lastNameColumn;
    std::optional<std::size_t> fullNameColumn;
    std::size_t firstDataRow = 0;
};

// The layout from the file's first row and, when there is one, its second.
::Result<Layout, Failure> chooseLayout(const std::vector<QString>& firstRow, const std::vector<QString>* secondRow)
{
    std::vector<QString> headings;
    for (const QString& heading : firstRow)
        headings.push_back(normalizedHeading(heading));
    const auto id = findColumn(headings, idHeaders);
    const auto first = findColumn(headings, firstNameHeaders);
    const auto last = findColumn(headings, lastNameHeaders);
    const auto full = findColumn(headings, fullNameHeaders);
    const auto columnOf = [](const std::optional<Match>& match) -> std::optional<std::size_t> {
        return match ? std::optional(match->column) : std::nullopt;
    };

    if (id) {
        Layout layout{id->column, columnOf(first), columnOf(last), columnOf(full), 1};
        if (id->word == u"student") {
            // "Student" heads the ID column only over numbers; over names it heads the
            // full names, and then there is no ID column at all.
            if (!secondRow || !looksLikeID(cell(*secondRow, id->column)))
                return Failure::noIDColumn;
            if (layout.fullNameColumn == id->column)
                layout.fullNameColumn.reset();
        }
        return layout;
    }
    if (first || last || full)
        return Failure::noIDColumn;

    // No headings: the first row is data; its first ID-looking cell marks the ID column
    // and its first other cell that does not look like one the full names.
    std::optional<std::size_t> idColumn;
    for (std::size_t column = 0; column < firstRow.size() && !idColumn; ++column)
        if (looksLikeID(firstRow[column]))
            idColumn = column;
    if (!idColumn)
        return Failure::noIDColumn;
    Layout layout{*idColumn, std::nullopt, std::nullopt, std::nullopt, 0};
    for (std::size_t column = 0; column < firstRow.size(); ++column)
        if (column != *idColumn && !looksLikeID(firstRow[column])) {
            layout.fullNameColumn = column;
            break;
        }
    return layout;
}

bool isIDSeparator(const QString& character)
{
    return character == QLatin1String(" ") || character == QLatin1String("-");
}

// The number characters of an ID cell, or none when the cell has none or holds anything
// but number characters, spaces and hyphens ("123-45" and "123 45" pass, "S12345",
// "12.5" and "#123" do not).
std::optional<QString> idDigits(const QString& cellText)
{
    // An ASCII cell, as nearly every ID is, is its code units: one character each.
    if (isAscii(cellText)) {
        QString digits;
        for (const QChar c : cellText) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
            else if (c != QLatin1Char(' ') && c != QLatin1Char('-'))
                return std::nullopt;
        }
        if (digits.isEmpty())
            return std::nullopt;
        return digits.size() == cellText.size() ? cellText : digits;
    }
    QString digits;
    for (const QString& character : Text::characters(cellText)) {
        if (Text::isNumberCharacter(character))
            digits += character;
        else if (!isIDSeparator(character))
            return std::nullopt;
    }
    if (digits.isEmpty())
        return std::nullopt;
    return digits;
}

QString skippedRowsWarning(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"))
        + QStringLiteral(" without a numeric ID") + (n == 1 ? QStringLiteral(" was") : QStringLiteral(" were"))
        + QStringLiteral(" skipped.");
}

QString repeatedIDsWarning(int m)
{
    return QString::number(m) + QStringLiteral(" repeated ID")
        + (m == 1 ? QStringLiteral(" was") : QStringLiteral("s were")) + QStringLiteral(" skipped.");
}

} // namespace

QString text(Failure failure)
{
    switch (failure) {
    case Failure::unreadable:
        return QStringLiteral("That file isn\u2019t text Ovelle can read. Save it from your spreadsheet as CSV.");
    case Failure::noIDColumn:
        return QStringLiteral("No student ID column was found. Name a column \u201CID\u201D or \u201CStudent ID\u201D "
                              "(digits only).");
    case Failure::empty:
        return QStringLiteral("No students were found in that file.");
    }
    return QString();
}

::Result<Result, Failure> read(const QString& text, const std::optional<QString>& sourceName)
{
    // One pass over the text, a row at a time: a whole school's export is never held
    // as a table, only as the students it gives.
    CSV::Reader reader(text);
    const auto nextRow = [&reader]() {
        std::optional<std::vector<QString>> row = reader.next();
        if (row)
            for (QString& c : *row)
                c = Text::trimmed(c);
        return row;
    };
    const std::optional<std::vector<QString>> firstRow = nextRow();
    if (!firstRow)
        return Failure::empty;
    std::optional<std::vector<QString>> secondRow = nextRow();
    const auto layout = chooseLayout(*firstRow, secondRow ? &*secondRow : nullptr);
    if (!layout.ok())
        return layout.error();

    Result result;
    result.roster.sourceName = sourceName;
    QSet<QString> seen;
    int withoutID = 0;
    int repeated = 0;
    const auto take = [&](const std::vector<QString>& row) {
        const std::optional<QString> digits = idDigits(cell(row, layout->idColumn));
        if (!digits) {
            ++withoutID;
            return;
        }
        const QString key = normalizedStudentID(*digits);
        if (seen.contains(key)) {
            ++repeated;
            return;
        }
        seen.insert(key);
        Student student{*digits, cell(row, layout->firstNameColumn), cell(row, layout->lastNameColumn)};
        if (student.firstName.isEmpty() && student.lastName.isEmpty()) {
            const FullName name = splitFullName(cell(row, layout->fullNameColumn));
            student.firstName = name.firstName;
            student.lastName = name.lastName;
        }
        result.roster.students.push_back(std::move(student));
    };
    if (layout->firstDataRow == 0)
        take(*firstRow);
    for (std::optional<std::vector<QString>> row = std::move(secondRow); row; row = nextRow())
        take(*row);
    if (result.roster.students.empty())
        return Failure::empty;

    result.skipped = withoutID;
    if (withoutID > 0)
        result.warnings.push_back(skippedRowsWarning(withoutID));
    if (repeated > 0)
        result.warnings.push_back(repeatedIDsWarning(repeated));
    return result;
}

::Result<Result, Failure> read(const QByteArray& data, const std::optional<QString>& sourceName)
{
    const std::optional<QString> text = CSV::decodeText(data);
    if (!text)
        return Failure::unreadable;
    return read(*text, sourceName);
}

FullName splitFullName(const QString& name)
{
    // ASCII names, one character per code unit, take the same steps on code units.
    if (isAscii(name)) {
        const auto trimSpaceAndTab = [](QStringView text) {
            const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
            while (!text.isEmpty() && blank(text.front()))
                text = text.sliced(1);
            while (!text.isEmpty() && blank(text.back()))
                text.chop(1);
            return text.toString();
        };
        const QString trimmed = trimSpaceAndTab(name);
        if (const qsizetype comma = trimmed.indexOf(QLatin1Char(',')); comma >= 0)
            return FullName{trimSpaceAndTab(QStringView(trimmed).sliced(comma + 1)),
                            trimSpaceAndTab(QStringView(trimmed).first(comma))};
        QStringList pieces = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.size() < 2)
            return FullName{trimmed, QString()};
        const QString last = pieces.takeLast();
        return FullName{pieces.join(QLatin1Char(' ')), last};
    }
    const QString trimmed = trimSpaces(name);
    const std::vector<QString> characters = Text::characters(trimmed);
    for (std::size_t i = 0; i < characters.size(); ++i)
        if (characters[i] == QLatin1String(",")) {
            return FullName{trimSpaces(joined(characters, i + 1, characters.size())),
                            trimSpaces(joined(characters, 0, i))};
        }

    std::vector<QString> pieces;
    QString piece;
    for (const QString& character : characters) {
        if (character == QLatin1String(" ")) {
            if (!piece.isEmpty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += character;
        }
    }
    if (!piece.isEmpty())
        pieces.push_back(piece);
    if (pieces.size() < 2)
        return FullName{trimmed, QString()};
    QString firstName;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (i > 0)
            firstName += QLatin1Char(' ');
        firstName += pieces[i];
    }
    return FullName{firstName, pieces.back()};
}

} // namespace RosterImport
