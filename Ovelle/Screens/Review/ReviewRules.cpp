#include "Screens/Review/ReviewRules.h"

#include "Model/ReviewList.h"
#include "Scan/NameReader.h"

#include <QHash>
#include <QKeySequence>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

// ---- Rows ------------------------------------------------------------------------------------

QString ReviewRow::shownIcon() const
{
    return done ? QStringLiteral("checkmark.circle.fill") : icon;
}

ReviewTint ReviewRow::shownColor() const
{
    return done ? ReviewTint::green : color;
}

ReviewRow ReviewRow::of(const ScanIssue& issue)
{
    ReviewRow row;
    row.icon = QStringLiteral("doc.questionmark");
    row.color = ReviewTint::red;
    row.title = issue.source + QStringLiteral(" p. ") + QString::number(issue.sourcePage);
    row.detail = issue.title();
    if (issue.dismissed)
        row.done = QStringLiteral("Left out");
    return row;
}

ReviewRow ReviewRow::of(const ScannedSheet& sheet, const ReviewFlag& flag)
{
    ReviewRow row;
    switch (flag.kind) {
    case FlagKind::blank:
        row.icon = QStringLiteral("circle.dashed");
        row.color = ReviewTint::secondary;
        break;
    case FlagKind::double_:
        row.icon = QStringLiteral("circle.grid.2x1.fill");
        row.color = ReviewTint::red;
        break;
    case FlagKind::faint:
        row.icon = QStringLiteral("circle.lefthalf.filled");
        row.color = ReviewTint::orange;
        break;
    case FlagKind::studentID:
        row.icon = QStringLiteral("person.text.rectangle");
        row.color = ReviewTint::purple;
        break;
    case FlagKind::missingPage:
        row.icon = QStringLiteral("doc.on.doc");
        row.color = ReviewTint::red;
        break;
    }
    // By position, not kind: a stored flag of any kind may carry one.
    if (flag.position)
        row.title = QStringLiteral("Question ") + QString::number(*flag.position + 1);
    else
        row.title = flag.kind == FlagKind::studentID ? QStringLiteral("Student ID") : QStringLiteral("Pages");
    row.detail = flag.kind == FlagKind::studentID ? flag.note : flagName(sheet, flag);
    if (sheet.excluded)
        row.done = QStringLiteral("Left out");
    else if (flag.resolution)
        row.done = ReviewRules::resolutionText(*flag.resolution);
    return row;
}

namespace ReviewRules {

// ---- The list and its frame ----------------------------------------------------------------

QString resolutionText(const Resolution& resolution)
{
    switch (resolution.kind) {
    case Resolution::Kind::choice:
        return QStringLiteral("Set to ") + Choices::letter(resolution.choice);
    case Resolution::Kind::student:
        return QStringLiteral("ID ") + resolution.studentID;
    case Resolution::Kind::blank:
        return QStringLiteral("Left blank");
    case Resolution::Kind::accept:
        return QStringLiteral("Accepted");
    case Resolution::Kind::exclude:
        return QStringLiteral("Left out");
    }
    return {};
}

std::optional<Student> rosterStudent(const ExamDocument& document, const ScannedSheet& sheet)
{
    const std::optional<QString> id = sheet.effectiveStudentID();
    if (!id)
        return std::nullopt;
    return document.roster.student(*id);
}

QString studentName(const ExamDocument& document, const ScannedSheet& sheet)
{
    const std::optional<Student> student = rosterStudent(document, sheet);
    // A roster row without names would leave the line empty.
    if (student && !student->displayName().isEmpty())
        return student->displayName();
    return QStringLiteral("Sheet ") + QString::number(sheet.number);
}

QString sectionTitle(const ExamDocument& document, const ScannedSheet& sheet)
{
    QString text = QStringLiteral("Sheet ") + QString::number(sheet.number);
    const std::optional<Student> student = rosterStudent(document, sheet);
    if (student && !student->displayName().isEmpty())
        text += QStringLiteral(" \u00b7 ") + student->displayName();
    return text;
}

Header listHeader(int openItems)
{
    if (openItems > 0)
        return {QString::number(openItems) + QStringLiteral(" to settle"), ReviewTint::primary};
    return {QStringLiteral("All settled"), ReviewTint::green};
}

Placeholder emptyPlaceholder(const ExamDocument& document)
{
    if (document.sheets.empty())
        return {QStringLiteral("Nothing Graded Yet"),
                QStringLiteral("Grade a scan first. Marks that need a look show up here."), false};
    return {QStringLiteral("Nothing to Review"), QStringLiteral("Every mark was clear. The scores are ready."), true};
}

QString detailPlaceholderTitle(int openItems)
{
    return QString::number(openItems) + QStringLiteral(" to Review");
}

QString detailPlaceholderDescription()
{
    const QString nextOpen = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight).toString(QKeySequence::NativeText);
    return QStringLiteral("Choose an item from the list, or press ") + nextOpen + QStringLiteral(" for the next open one.");
}

std::optional<AppModel::ReviewItem> validSelection(const ExamDocument& document,
                                                   const std::optional<AppModel::ReviewItem>& current)
{
    const std::vector<AppModel::ReviewItem> items = ReviewList::items(document);
    if (items.empty())
        return std::nullopt;
    if (current && std::find(items.begin(), items.end(), *current) != items.end())
        return current;
    if (const std::optional<AppModel::ReviewItem> open = ReviewList::firstOpen(document))
        return open;
    return items.front();
}

// ---- The flag pane ---------------------------------------------------------------------------

QString flagTitle(const Exam& exam, const ScannedSheet& sheet, const ReviewFlag& flag)
{
    if (!flag.position)
        return flag.kind == FlagKind::studentID ? QStringLiteral("Student ID") : QStringLiteral("Missing Page");
    const int position = *flag.position;
    QString text = QStringLiteral("Question ") + QString::number(position + 1);
    if (sheet.version > 0) {
        int master = position;
        if (const std::optional<ExamVersion> version = exam.version(sheet.version))
            master = version->question(position).value_or(position);
        if (master != position)
            text += QStringLiteral(" (Q") + QString::number(master + 1) + QStringLiteral(" on version A)");
    }
    // Student-ID and page flags never carry a position; a damaged file might.
    return text + QStringLiteral(": ") + flagName(sheet, flag);
}

QString flagSubtitle(const ExamDocument& document, const ScannedSheet& sheet)
{
    return studentName(document, sheet) + QStringLiteral(" \u00b7 Version ") + Choices::letter(sheet.version)
           + QStringLiteral(" \u00b7 ") + sheet.source;
}

namespace {

// Stored fills come from files: anything not a number, or below blank paper, counts as 0.
double boundedFill(double fill)
{
    if (!std::isfinite(fill) || fill < 0)
        return 0;
    return std::min(fill, 1.0);
}

} // namespace

int fillPercent(double fill)
{
    return static_cast<int>(boundedFill(fill) * 100);
}

double fillBarWidth(double fill, double track)
{
    return std::min(track, std::max(4.0, track * boundedFill(fill)));
}

ReviewTint fillTint(double fill)
{
    if (fill >= 0.5)
        return ReviewTint::accent;
    if (fill >= 0.2)
        return ReviewTint::orange;
    return ReviewTint::secondaryHalf;
}

QString fillBarLabel(int choice, double fill)
{
    return Choices::letter(choice) + QStringLiteral(": ") + QString::number(fillPercent(fill))
           + QStringLiteral(" percent filled");
}

QString bubblesLabel(const std::vector<double>& fills)
{
    QStringList parts;
    for (std::size_t i = 0; i < fills.size(); ++i)
        if (fills[i] >= 0.2)
            parts.append(Choices::letter(static_cast<int>(i)) + QLatin1Char(' ') + QString::number(fillPercent(fills[i]))
                         + QStringLiteral("% filled"));
    const QString opening = QStringLiteral("Scanned bubbles for this question. ");
    if (parts.isEmpty())
        return opening + QStringLiteral("None look filled.");
    return opening + parts.join(QStringLiteral(", "));
}

AnswerKey answerKey(int key, Qt::KeyboardModifiers modifiers, int choiceCount, bool suggestionOffered)
{
    // The keypad flag is not a modifier a person holds down: Enter on the keypad carries it.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    if (key >= Qt::Key_A && key <= Qt::Key_E) {
        const int choice = key - Qt::Key_A;
        if (choice < std::min(choiceCount, 5))
            return {AnswerKey::Action::choice, choice};
        return {};
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace)
        return {AnswerKey::Action::blank, 0};
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && suggestionOffered)
        return {AnswerKey::Action::useSuggestion, 0};
    return {};
}

bool offersSuggestion(const ReviewFlag& flag)
{
    return flag.suggestion.has_value() && !flag.resolution;
}

int openBlankCount(const ScannedSheet& sheet)
{
    return static_cast<int>(std::count_if(sheet.flags.begin(), sheet.flags.end(), [](const ReviewFlag& flag) {
        return flag.kind == FlagKind::blank && !flag.resolution;
    }));
}

std::optional<QString> markAllTitle(const ScannedSheet& sheet, const ReviewFlag& flag)
{
    const int count = openBlankCount(sheet);
    if (flag.kind != FlagKind::blank || count < 2)
        return std::nullopt;
    return QStringLiteral("Mark All ") + QString::number(count) + QStringLiteral(" Blanks on This Sheet as Blank");
}

QString answerKeysHint(bool inShadow)
{
    const QString previous = QKeySequence(Qt::CTRL | Qt::Key_BracketLeft).toString(QKeySequence::NativeText);
    const QString next = QKeySequence(Qt::CTRL | Qt::Key_BracketRight).toString(QKeySequence::NativeText);
    const QString keys = inShadow ? QStringLiteral("Press a letter, or Delete for blank. ")
                                  : QStringLiteral("Press a letter, Delete for blank, or Return for the darkest mark. ");
    return keys + previous + QStringLiteral(" and ") + next + QStringLiteral(" move through the list.");
}

// ---- The student-ID body ------------------------------------------------------------------

QSet<QString> takenIDs(const ExamDocument& document, const ScannedSheet& sheet)
{
    QSet<QString> taken;
    for (const ScannedSheet& other : document.sheets) {
        if (other.id == sheet.id || other.excluded)
            continue;
        if (const std::optional<QString> id = other.effectiveStudentID())
            taken.insert(normalizedStudentID(*id));
    }
    return taken;
}

bool hasSheet(const Student& student, const QSet<QString>& taken)
{
    return taken.contains(normalizedStudentID(student.id));
}

int matchingTrailingCharacters(const QString& a, const QString& b)
{
    int count = 0;
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0 && j >= 0; --i, --j)
        if (a[i] == b[j])
            ++count;
    return count;
}

namespace {

// Spaces and tabs only: a line break is not something a search field holds on purpose.
QString trimmedSearch(const QString& search)
{
    qsizetype start = 0;
    qsizetype end = search.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(search[start]))
        ++start;
    while (end > start && blank(search[end - 1]))
        --end;
    return search.mid(start, end - start);
}

} // namespace

std::vector<Student> rosterChoices(const ExamDocument& document, const ScannedSheet& sheet, const QString& search)
{
    return rosterChoices(StudentIndex(document.roster), document, sheet, search);
}

std::vector<Student> rosterChoices(const StudentIndex& index, const ExamDocument& document, const ScannedSheet& sheet,
                                   const QString& search)
{
    const std::vector<Student>& sorted = index.sorted;
    const QString query = trimmedSearch(search).toLower();
    if (!query.isEmpty()) {
        std::vector<Student> found;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            if (index.searchTexts[i].contains(query) || sorted[i].id.contains(query))
                found.push_back(sorted[i]);
        return found;
    }

    // Each student's place in the rules, worked out once: a sort of a school's roster
    // compares each student some twenty times.
    const QSet<QString> taken = takenIDs(document, sheet);
    QHash<QString, double> scores;
    const auto roster = static_cast<int>(index.roster.students.size());
    for (const NameMatch& match : NameMatcher::matches(sheet.name, index.names, roster)) {
        double& score = scores[match.student.id];
        score = std::max(score, match.score);
    }
    QString digits = sheet.readID;
    digits.remove(QLatin1Char('?'));
    struct Key {
        bool taken = false;
        double score = 0;
        int trailing = 0;
    };
    std::vector<Key> keys(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        keys[i] = {taken.contains(index.normalizedIDs[i]), scores.value(sorted[i].id, 0.0),
                   digits.isEmpty() ? 0 : matchingTrailingCharacters(sorted[i].id, digits)};

    std::vector<std::size_t> order(sorted.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (x.taken != y.taken)
            return y.taken;
        if (!scores.isEmpty() && x.score != y.score)
            return x.score > y.score;
        if (!digits.isEmpty() && x.trailing != y.trailing)
            return x.trailing > y.trailing;
        return false;
    });
    std::vector<Student> students;
    students.reserve(order.size());
    for (const std::size_t i : order)
        students.push_back(sorted[i]);
    return students;
}

QString typedDigits(const QString& typed)
{
    QString digits;
    for (const QChar c : typed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

std::optional<QString> keepIDTitle(const ScannedSheet& sheet)
{
    if (sheet.readID.isEmpty() || sheet.readID.contains(QLatin1Char('?')))
        return std::nullopt;
    return QStringLiteral("Keep ID ") + sheet.readID;
}

QString readAsText(const ScannedSheet& sheet)
{
    return QStringLiteral("Read as: ") + (sheet.readID.isEmpty() ? QStringLiteral("nothing") : sheet.readID);
}

// ---- The unread-page pane ---------------------------------------------------------------

QString issueSource(const ScanIssue& issue)
{
    return issue.source + QStringLiteral(", page ") + QString::number(issue.sourcePage);
}

bool offersGradeAsVersion(const ScanIssue& issue)
{
    // A page never drawn has only the blank put in its place to read.
    return issue.problem && issue.problem->kind == PageProblem::Kind::noCode && !issue.problem->notDrawn
        && issue.image.has_value();
}

QStringList versionItems(const Exam& exam)
{
    QStringList items;
    for (int v = 0; v < exam.versionCount(); ++v)
        items.append(QStringLiteral("Version ") + Choices::letter(v));
    return items;
}

} // namespace ReviewRules
