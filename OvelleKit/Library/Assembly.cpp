#include "Assembly.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace Assembly {

namespace {

// The faint level of the grading thresholds: the letters named in a note are the
// bubbles the reader could see at all.
constexpr double noteThreshold = 0.2;

// A stored test is checked before it reaches here, but the counts still bound every
// allocation: a damaged count must not ask for gigabytes of empty reads.
int boundedQuestionCount(int questionCount)
{
    return std::clamp(questionCount, 0, Exam::maxQuestions);
}

int boundedChoiceCount(int choiceCount)
{
    return std::clamp(choiceCount, 0, Exam::maxChoices);
}

// A picture entry for a page's preview; none without one.
std::optional<QUuid> addPicture(const PageOutcome& page, std::map<QUuid, QByteArray>& images)
{
    if (!page.preview)
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    images[id] = *page.preview;
    return id;
}

std::vector<ReviewFlag> questionFlags(const PageOutcome& page)
{
    std::vector<ReviewFlag> flags;
    for (const QuestionRead& question : page.questions) {
        if (!question.mark.flag)
            continue;
        ReviewFlag flag;
        flag.id = QUuid::createUuid();
        flag.kind = flagKind(*question.mark.flag);
        flag.position = question.position;
        if (const auto crop = page.crops.find(question.position); crop != page.crops.end())
            flag.crop = crop->second;
        flag.fills = question.mark.fills;
        flag.suggestion = question.mark.strongest;
        flag.note = flagNote(*question.mark.flag, question.mark);
        flags.push_back(std::move(flag));
    }
    return flags;
}

void placeMarks(const std::vector<QuestionRead>& questions, std::vector<MarkRead>& marks)
{
    for (const QuestionRead& question : questions)
        if (question.position >= 0 && question.position < static_cast<int>(marks.size()))
            marks[static_cast<std::size_t>(question.position)] = question.mark;
}

ScanIssue makeIssue(const PageOutcome& page, std::optional<PageProblem> problem, std::optional<int> orphanPage,
                    std::optional<QUuid> image)
{
    ScanIssue issue;
    issue.id = QUuid::createUuid();
    issue.source = page.source;
    issue.sourcePage = page.sourcePage;
    issue.problem = std::move(problem);
    issue.orphanPage = orphanPage;
    issue.image = image;
    issue.dismissed = false;
    issue.blackAndWhite = page.twoLevels;
    return issue;
}

} // namespace

AssemblyResult assemble(const std::vector<PageOutcome>& pages, const Exam& exam, const Roster& roster,
                        const std::vector<ScannedSheet>& existing)
{
    AssemblyResult result;
    int next = 0;
    for (const ScannedSheet& sheet : existing)
        next = std::max(next, sheet.number);
    const int questionCount = boundedQuestionCount(exam.questionCount);
    const int choiceCount = boundedChoiceCount(exam.choiceCount);

    std::optional<ScannedSheet> pending;
    std::set<int> pendingPages;
    std::vector<ScannedSheet> finished;

    for (const PageOutcome& page : pages) {
        if (page.problem) {
            const auto image = addPicture(page, result.images);
            result.issues.push_back(makeIssue(page, page.problem, std::nullopt, image));
            continue;
        }
        if (!page.identity) {
            // A page that was neither read nor given a reason: dropping it would lose a
            // student's page without a word, so it goes to Review as a page without a code.
            const auto image = addPicture(page, result.images);
            result.issues.push_back(makeIssue(page, PageProblem::noCode(), std::nullopt, image));
            continue;
        }
        const SheetIdentity& identity = *page.identity;
        std::vector<ReviewFlag> flags = questionFlags(page);

        if (identity.page == 1) {
            if (pending)
                finishSheet(std::move(*pending), pendingPages, exam.questionCount, finished);
            if (next < INT_MAX)
                ++next;
            ScannedSheet sheet;
            sheet.id = QUuid::createUuid();
            sheet.number = next;
            sheet.source = page.source;
            sheet.sourcePages = {page.sourcePage};
            sheet.version = identity.version;
            sheet.marks.assign(static_cast<std::size_t>(questionCount), MarkRead::empty(choiceCount));
            placeMarks(page.questions, sheet.marks);
            sheet.idColumns = page.idColumns;
            sheet.readID = readIDString(page.idColumns);
            sheet.idCrop = page.idCrop;
            if (const auto image = addPicture(page, result.images))
                sheet.pageImages.push_back(*image);
            sheet.flags = std::move(flags);
            sheet.excluded = false;
            sheet.gradedAt = Date::now();
            sheet.name = page.name;
            sheet.nameCrop = page.nameCrop;
            pending = std::move(sheet);
            pendingPages = {1};
            continue;
        }

        const int n = identity.page;
        if (pending && pending->version == identity.version && !pendingPages.contains(n)) {
            placeMarks(page.questions, pending->marks);
            pending->flags.insert(pending->flags.end(), flags.begin(), flags.end());
            pending->sourcePages.push_back(page.sourcePage);
            if (const auto image = addPicture(page, result.images))
                pending->pageImages.push_back(*image);
            pendingPages.insert(n);
        } else {
            // Its first page wasn't pending: the page's flags go with it, unread.
            const auto image = addPicture(page, result.images);
            result.issues.push_back(makeIssue(page, std::nullopt, n, image));
        }
    }
    if (pending)
        finishSheet(std::move(*pending), pendingPages, exam.questionCount, finished);

    // The existing sheets only serve the duplicate check: refresh them with the new ones
    // and hand back the new ones alone.
    std::vector<ScannedSheet> all = existing;
    all.insert(all.end(), finished.begin(), finished.end());
    all = refreshFlags(std::move(all), exam, roster);
    result.sheets.assign(std::make_move_iterator(all.end() - static_cast<std::ptrdiff_t>(finished.size())),
                         std::make_move_iterator(all.end()));
    return result;
}

QString flagNote(MarkFlag kind, const MarkRead& mark)
{
    // Its fills say nothing sure about its marks: the cause and the remedy instead.
    if (mark.inShadow)
        return QStringLiteral("A shadow across the sheet hides whether this question is marked. Take the photo "
                              "again in even light, or choose the answer from the picture.");
    QStringList letters;
    for (int choice : mark.markedChoices(noteThreshold))
        letters.push_back(Choices::letter(choice));
    const QString joined = letters.join(QStringLiteral(" and "));
    switch (kind) {
    case MarkFlag::blank:
        return QStringLiteral("No bubble is filled.");
    case MarkFlag::double_:
        return MarkReading::doubleNote(letters);
    case MarkFlag::faint:
        if (letters.isEmpty())
            return QStringLiteral("Only a light mark.");
        return QStringLiteral("Only a light mark on ") + joined + QStringLiteral(".");
    }
    return {};
}

QString readIDString(const std::vector<MarkRead>& idColumns)
{
    QString text;
    for (const MarkRead& column : idColumns) {
        if (column.choice)
            text += QString::number(*column.choice);
        else if (column.flag == MarkFlag::blank)
            text += QLatin1Char(' ');
        else
            text += QLatin1Char('?');
    }
    const auto isPadding = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isPadding(text.at(begin)))
        ++begin;
    while (end > begin && isPadding(text.at(end - 1)))
        --end;
    QString id = text.mid(begin, end - begin);
    id.replace(QLatin1Char(' '), QLatin1Char('?'));
    return id;
}

void finishSheet(ScannedSheet sheet, const std::set<int>& pagesSeen, int questionCount,
                 std::vector<ScannedSheet>& finished)
{
    const int pageCount = (boundedQuestionCount(questionCount) + Exam::questionsPerPage - 1) / Exam::questionsPerPage;
    // The pages the test prints that were not joined. Counting the set alone would let a
    // stray page number stand in for a missing page and leave its answers blank unflagged.
    QStringList missing;
    for (int page = 1; page <= pageCount; ++page)
        if (!pagesSeen.contains(page))
            missing.push_back(QString::number(page));
    if (!missing.isEmpty()) {
        ReviewFlag flag;
        flag.id = QUuid::createUuid();
        flag.kind = FlagKind::missingPage;
        flag.note = QStringLiteral("Page ") + missing.join(QStringLiteral(", "))
            + QStringLiteral(" wasn't in the scan. Accept it with those answers blank, or leave the sheet out.");
        sheet.flags.push_back(std::move(flag));
    }
    finished.push_back(std::move(sheet));
}

namespace {

// The roster's IDs in their compared form, made once per refresh: a class of a few
// hundred would otherwise normalize every roster ID again for every sheet.
std::set<QString> normalizedIDs(const std::vector<Student>& students)
{
    std::set<QString> ids;
    for (const Student& student : students)
        ids.insert(normalizedStudentID(student.id));
    return ids;
}

std::vector<ReviewFlag> studentIDFlag(const ScannedSheet& sheet, const Exam& exam, const std::set<QString>& roster,
                                      const std::map<QString, int>& seen)
{
    const QString& id = sheet.readID;
    QString note;
    if (exam.idDigits == 0) {
        if (roster.empty())
            return {};
        note = QStringLiteral("This test has no ID bubbles. Pick the student.");
    } else if (id.isEmpty()) {
        note = QStringLiteral("No student ID is filled in.");
    } else if (id.contains(QLatin1Char('?'))) {
        note = QStringLiteral("Some ID digits are unclear (") + id + QStringLiteral(").");
    } else if (!roster.empty() && !roster.contains(normalizedStudentID(id))) {
        note = QStringLiteral("ID ") + id + QStringLiteral(" isn't on the roster.");
    } else if (const auto first = seen.find(normalizedStudentID(id)); first != seen.end()) {
        note = QStringLiteral("ID ") + id + QStringLiteral(" is also on sheet ") + QString::number(first->second)
            + QStringLiteral(".");
    } else {
        return {};
    }
    ReviewFlag flag;
    flag.id = QUuid::createUuid();
    flag.kind = FlagKind::studentID;
    flag.note = note;
    return {flag};
}

} // namespace

std::vector<ReviewFlag> studentIDFlags(const ScannedSheet& sheet, const Exam& exam,
                                       const std::vector<Student>& students,
                                       const std::map<QString, int>& seen)
{
    return studentIDFlag(sheet, exam, normalizedIDs(students), seen);
}

std::vector<ScannedSheet> refreshFlags(std::vector<ScannedSheet> sheets, const Exam& exam, const Roster& roster)
{
    const std::set<QString> rosterIDs = normalizedIDs(roster.students);
    std::map<QString, int> seen;
    const auto registerSheet = [&seen](const ScannedSheet& sheet) {
        if (sheet.excluded)
            return;
        if (const auto id = sheet.effectiveStudentID())
            seen.emplace(normalizedStudentID(*id), sheet.number);  // a key keeps its first sheet
    };
    const auto isStudentID = [](const ReviewFlag& flag) { return flag.kind == FlagKind::studentID; };

    for (ScannedSheet& sheet : sheets) {
        const auto first = std::find_if(sheet.flags.begin(), sheet.flags.end(), isStudentID);
        if (first != sheet.flags.end() && first->resolution) {
            registerSheet(sheet);
            continue;
        }
        std::optional<QUuid> keptID;
        if (first != sheet.flags.end())
            keptID = first->id;
        std::erase_if(sheet.flags, isStudentID);
        if (sheet.excluded)
            continue;
        std::vector<ReviewFlag> flags = studentIDFlag(sheet, exam, rosterIDs, seen);
        if (!flags.empty() && keptID)
            flags.front().id = *keptID;
        sheet.flags.insert(sheet.flags.begin(), flags.begin(), flags.end());
        // With the new flag open the sheet has no effective ID; without one it is the
        // clean read ID.
        registerSheet(sheet);
    }
    return sheets;
}

} // namespace Assembly
