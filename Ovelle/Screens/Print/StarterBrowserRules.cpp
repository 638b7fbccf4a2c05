/*
 * Builds the text and grouping of a quiz list and decides which quiz id stays chosen. The
 * functions keep no state: a caller passes the shown quizzes through sections() for headings and
 * ids() for the id list, then hands that list to openingSelection() or selectionAfterChange().
 * Subject titles and their order come from allSubjects(), which keeps subjectTitles() and
 * subjectAt() in step.
 */
#include "Screens/Print/StarterBrowserRules.h"

#include <algorithm>

namespace StarterBrowser {

QString libraryCountText(int quizzes)
{
    return QString::number(quizzes)
        + QStringLiteral(" ready-made quizzes of 10 questions, each with its answer key and a question sheet to print.");
}

QString sectionTitle(const StarterQuiz& quiz)
{
    return QStringLiteral("Grade ") + QString::number(quiz.grade) + QLatin1Char(' ') + title(quiz.subject);
}

std::vector<Section> sections(const std::vector<StarterQuiz>& shown)
{
    std::vector<Section> grouped;
    for (const StarterQuiz& quiz : shown) {
        const QString key = sectionTitle(quiz);
        // The title is compared with the last section's alone, so quizzes must arrive already
        // ordered: Math, ELA, Math within one grade would give three sections.
        if (grouped.empty() || grouped.back().title != key)
            grouped.push_back(Section{key, {}});
        grouped.back().quizzes.push_back(quiz);
    }
    return grouped;
}

QString rowDetail(const StarterQuiz& quiz)
{
    return quiz.standard.isEmpty() ? title(quiz.subject) : title(quiz.subject) + QStringLiteral(" \u00B7 ") + quiz.standard;
}

QStringList ids(const std::vector<StarterQuiz>& quizzes)
{
    QStringList list;
    for (const StarterQuiz& quiz : quizzes)
        list.append(quiz.id);
    return list;
}

std::optional<QString> openingSelection(const std::optional<QString>& selection, const QStringList& shown)
{
    // A choice already made is returned even if it isn't among the shown ids.
    if (selection)
        return selection;
    return shown.isEmpty() ? std::nullopt : std::optional<QString>(shown.first());
}

std::optional<QString> selectionAfterChange(const std::optional<QString>& selection, const QStringList& shown)
{
    if (!selection || shown.contains(*selection))
        return selection;
    return shown.isEmpty() ? std::nullopt : std::optional<QString>(shown.first());
}

QStringList gradeTitles(const std::vector<int>& grades)
{
    QStringList titles{QStringLiteral("All Grades")};
    for (const int grade : grades)
        titles.append(QStringLiteral("Grade ") + QString::number(grade));
    return titles;
}

QStringList subjectTitles()
{
    QStringList titles{QStringLiteral("All")};
    for (const StarterQuiz::Subject subject : allSubjects())
        titles.append(title(subject));
    return titles;
}

std::optional<StarterQuiz::Subject> subjectAt(int segment)
{
    const std::vector<StarterQuiz::Subject> subjects = allSubjects();
    // Segment 0 is "All", so subjects start at 1: with three subjects, segment 3 reads index 2,
    // while 0, -1 and 4 give none.
    if (segment < 1 || segment > static_cast<int>(subjects.size()))
        return std::nullopt;
    return subjects[static_cast<std::size_t>(segment - 1)];
}

QString questionLine(int index, const QString& text)
{
    return QString::number(index + 1) + QStringLiteral(". ") + text;
}

QString choiceLine(int choice, const QString& text)
{
    return Choices::letter(choice) + QStringLiteral(".  ") + text;
}

QString choiceAccessibleText(int choice, const QString& text, bool isKey)
{
    return Choices::letter(choice) + QStringLiteral(", ") + text + (isKey ? QStringLiteral(", the answer") : QString());
}

} // namespace StarterBrowser
