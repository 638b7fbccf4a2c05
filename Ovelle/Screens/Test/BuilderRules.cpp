/*
 * Turns exam, roster and document data into the texts of the Test step, and clicks and typed texts
 * into changes. The functions keep no state between calls, and those that change an exam go
 * through its setters. Versions, questions and choices are counted from zero in the data and shown
 * as letters or as numbers from 1, so the shift by one happens where text is made. A typed order
 * passes through parseOrder first and then setTypedOrder, which does the range checks.
 */
#include "Screens/Test/BuilderRules.h"

#include "Support/Text.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace BuilderRules {

QString questionCountCaption(int questionCount)
{
    return questionCount > Exam::questionsPerPage ? QStringLiteral("Two pages per student")
                                                   : QStringLiteral("Up to 100 fit on one page");
}

std::optional<int> parseQuestionCount(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The locale goes first so that its own digits and grouping are understood; plain notation is
    // the second attempt. A number such as 99999999999 fits 64 bits and is cut to INT_MAX here,
    // before the cast could wrap it.
    qlonglong value = locale.toLongLong(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toLongLong(trimmed, &ok);
    if (ok)
        return static_cast<int>(std::clamp<qlonglong>(value, INT_MIN, INT_MAX));
    // Digits beyond 64 bits still ask for a count: the most, or the least.
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    // The comparison counts as 0 or 1, so exactly one leading sign is skipped. The text is known
    // not to be empty, which front() requires.
    const QStringView digits = QStringView(trimmed).mid(trimmed.front() == QLatin1Char('-')
                                                        || trimmed.front() == QLatin1Char('+'));
    // all_of is true for an empty range, so a lone "-" needs the separate test to count as no
    // number.
    if (digits.isEmpty()
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return negative ? INT_MIN : INT_MAX;
}

QString choicesTitle(int choiceCount)
{
    // Letters are indexed from zero, so 5 choices end at index 4, the letter E.
    return QStringLiteral("A\u2013") + Choices::letter(choiceCount - 1);
}

QString idDigitsText(int idDigits)
{
    if (idDigits == 0)
        return QStringLiteral("No ID bubbles");
    return QString::number(idDigits) + QStringLiteral(" digits");
}

std::optional<QString> rosterHint(int idDigits, const Roster& roster)
{
    const int longest = roster.maxIDLength();
    if (idDigits >= longest)
        return std::nullopt;
    return QStringLiteral("The roster has %1-digit IDs").arg(longest);
}

bool isLayoutLocked(const ExamDocument* selected, bool jobRunning)
{
    // Without a selected test only a running job locks the layout.
    return jobRunning || (selected && !selected->sheets.empty());
}

// A running job takes precedence over graded sheets. The second text is returned in every other
// case, so it is meaningful only while isLayoutLocked is true.
QString lockNotice(bool jobRunning)
{
    if (jobRunning)
        return QStringLiteral("Grading is running.");
    return QStringLiteral("Sheets have been graded with this layout, so it\u2019s fixed now. "
                          "Duplicate the test to change it.");
}

KeyStatus keyStatus(const Exam& exam)
{
    const std::size_t toGo = exam.unkeyedQuestions().size();
    if (toGo == 0)
        return {QStringLiteral("Complete"), true};
    return {QString::number(toGo) + QStringLiteral(" to go"), false};
}

bool clickAddsChoice(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::AltModifier);
}

std::set<int> clickedAnswer(const std::set<int>& accepted, int choice, bool adds)
{
    if (adds) {
        std::set<int> result = accepted;
        // erase returns how many elements it removed, so 0 means the choice was not accepted yet
        // and has to be added. From {0, 2}, adding 2 gives {0} and adding 1 gives {0, 1, 2}.
        if (!result.erase(choice))
            result.insert(choice);
        return result;
    }
    // Without adding, a click on 2 turns {0, 2} into {2}, and a second click turns {2} into the
    // empty set.
    if (accepted == std::set<int>{choice})
        return {};
    return {choice};
}

void applyKeyEdit(Exam& exam, int question, const KeyEdit& edit)
{
    if (question < 0 || question >= static_cast<int>(exam.key.size()))
        return;
    // The edit works on a copy, and the stored key changes only through setKey, so an edit cannot
    // bypass the setter's limits.
    QuestionKey key = exam.key[static_cast<std::size_t>(question)];
    edit(key);
    exam.setKey(question, key.correct, key.points, key.dropped);
}

const std::vector<double>& pointsChoices()
{
    static const std::vector<double> values{0.5, 1, 2, 3, 4, 5};
    return values;
}

QString pointsText(double points, const QLocale& locale)
{
    // The shortest text that reads back as the value, in the locale's digits and
    // decimal sign, without grouping (points stay within 0 … 100).
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(points, 'g', QLocale::FloatingPointShortest);
}

QString pointsLabel(double points, const QLocale& locale)
{
    if (points == 1)
        return {};
    return QStringLiteral("\u00D7") + pointsText(points, locale);
}

QString pointsMenuTitle(double value, double current, const QLocale& locale)
{
    const QString text = pointsText(value, locale);
    // The comparison is exact, so points that are not among the offered values, such as 2.5, leave
    // every item without a check mark.
    return value == current ? QStringLiteral("\u2713 ") + text : text;
}

QString versionCountTitle(int count)
{
    switch (count) {
    case 1: return QStringLiteral("A only");
    case 2: return QStringLiteral("A and B");
    case 3: return QStringLiteral("A to C");
    // Any count outside 1 to 3 ends up here, so the caller has to keep it within 1 to 4.
    default: return QStringLiteral("A to D");
    }
}

namespace {
constexpr std::size_t orderShown = 24;
constexpr std::size_t keyShown = 40;
} // namespace

QString orderLine(const ExamVersion& version, int questionCount)
{
    QStringList numbers;
    for (std::size_t i = 0; i < version.order.size() && i < orderShown; ++i)
        numbers << QString::number(version.order[i] + 1);
    QString line = QStringLiteral("Order: ") + numbers.join(QStringLiteral(", "));
    // The question count decides about the ellipsis, not the length of the order, so the count
    // passed in must belong to the same test as the version.
    if (questionCount > static_cast<int>(orderShown))
        line += QStringLiteral(" \u2026");
    return line;
}

QString keyLine(const Exam& exam, int version)
{
    const std::vector<std::set<int>> key = exam.keyForVersion(version);
    QString line = QStringLiteral("Key: ");
    // Entries follow each other without a separator; an empty set has no letter to show and
    // becomes "?", which keeps later entries in their place.
    for (std::size_t i = 0; i < key.size() && i < keyShown; ++i)
        line += key[i].empty() ? QStringLiteral("?") : Choices::format(key[i]);
    if (exam.questionCount > static_cast<int>(keyShown))
        line += QStringLiteral(" \u2026");
    return line;
}

// parseOrder reads this text back as the same numbers: the stored order {2, 0, 1} becomes "3, 1,
// 2" and then 3, 1, 2.
QString orderEditText(const ExamVersion& version)
{
    QStringList numbers;
    for (int master : version.order)
        numbers << QString::number(master + 1);
    return numbers.join(QStringLiteral(", "));
}

// Number characters are collected into a piece until another character ends it. "3, 1, 2²" gives 3
// and 1, since the piece "2²" is dropped whole, and "-4" gives 4. Dropped pieces are not reported;
// the list is just shorter.
std::vector<std::int64_t> parseOrder(const QString& text)
{
    std::vector<std::int64_t> numbers;
    QString piece;
    const auto finishPiece = [&] {
        if (piece.isEmpty())
            return;
        const bool digitsOnly = std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        std::int64_t value = 0;
        if (digitsOnly) {
            // Only ASCII digits get this far, so the conversion loses nothing. from_chars reports
            // a value beyond 64 bits as an error, and the piece is then skipped.
            const QByteArray ascii = piece.toLatin1();
            const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, 10);
            if (error == std::errc() && end == ascii.data() + ascii.size())
                numbers.push_back(value);
        }
        piece.clear();
    };
    for (const QString& character : Text::characters(text)) {
        if (Text::isNumberCharacter(character))
            piece += character;
        else
            finishPiece();
    }
    // The last number usually has no separator after it and would be lost without this call.
    finishPiece();
    return numbers;
}

std::optional<ExamError> setTypedOrder(Exam& exam, const std::vector<std::int64_t>& typed, int version)
{
    // Index 0 is version A, whose order cannot be typed; an index past the last version gets the
    // same error.
    if (version <= 0 || version >= exam.versionCount())
        return ExamError::versionA();
    std::vector<int> numbers;
    numbers.reserve(typed.size());
    for (std::int64_t number : typed) {
        // The check comes before the cast, which would turn 4294967297 into 1. Returning here
        // leaves the exam unchanged, as the order is stored only by the last call. The numbers go
        // there as typed, counted from 1.
        if (number < INT_MIN || number > INT_MAX)
            return ExamError::notAPermutation(exam.questionCount);
        numbers.push_back(static_cast<int>(number));
    }
    return exam.setVersionOrder(numbers, version);
}

QString rosterCountText(const Roster& roster)
{
    QString text = QString::number(roster.students.size()) + QStringLiteral(" students");
    // A missing source name and an empty one both leave the count on its own, without empty
    // quotation marks.
    if (roster.sourceName && !roster.sourceName->isEmpty())
        text += QStringLiteral(" from \u201C") + *roster.sourceName + QStringLiteral("\u201D");
    return text;
}

} // namespace BuilderRules
