/*
 * Turns scanned answer-key pages into one answer per exam question and writes confirmed answers
 * back into the exam. Pages are first split into key pages and the rest, then the key pages are
 * read into a ScannedKey, whose rows go from the printed order of the sheet's version to master
 * order. The result can be filtered for doubtful rows or compared with the current key. Only apply
 * changes the exam, and it takes a plain list of choices indexed by master question.
 */
#include "KeyScan.h"

#include <map>

std::optional<MarkFlag> KeyRead::flag() const
{
    if (missing)
        return MarkFlag::blank;
    return mark.flag;
}

QString KeyRead::note() const
{
    // Tested before the flag because read() gives a missing row an empty mark flagged blank, which
    // would otherwise be reported as an unfilled row.
    if (missing)
        return QStringLiteral("Its page of the key sheet wasn\u2019t in the scan.");
    if (!mark.flag)
        return QString();
    // The letters printed on the key sheet's row (the crop shows that row), not master ones.
    QStringList letters;
    // The letters come darkest first, not in printed order: fills of 0.1, 0.5 and 0.9 give index
    // 2, then index 1.
    for (int c : mark.markedChoices(0.2))
        letters << Choices::letter(c);
    const QString marked = letters.join(QStringLiteral(" and "));
    switch (*mark.flag) {
    case MarkFlag::blank:
        return QStringLiteral("No bubble is filled on the key.");
    case MarkFlag::double_:
        return MarkReading::doubleNote(letters);
    case MarkFlag::faint:
        return QStringLiteral("Only a light mark") + (marked.isEmpty() ? QString() : QStringLiteral(" on ") + marked)
            + QStringLiteral(".");
    }
    return QString();
}

std::vector<KeyRead> ScannedKey::needingReview() const
{
    std::vector<KeyRead> result;
    for (const KeyRead& answer : answers)
        if (answer.missing || answer.mark.flag)
            result.push_back(answer);
    return result;
}

// Unread answers stay in the list as empty entries, so that an index remains the master question
// number apply() expects.
std::vector<std::optional<int>> ScannedKey::choices() const
{
    std::vector<std::optional<int>> result;
    result.reserve(answers.size());
    for (const KeyRead& answer : answers)
        result.push_back(answer.choice);
    return result;
}

std::vector<int> ScannedKey::differences(const Exam& exam) const
{
    std::vector<int> result;
    for (const KeyRead& answer : answers) {
        if (!answer.choice || answer.question < 0 || answer.question >= static_cast<int>(exam.key.size()))
            continue;
        // A question with no correct choice yet is not a difference, although apply() would set it
        // and count it.
        const std::set<int>& correct = exam.key[static_cast<std::size_t>(answer.question)].correct;
        if (!correct.empty() && !correct.count(*answer.choice))
            result.push_back(answer.question);
    }
    return result;
}

QString KeyScanError::text() const
{
    if (!problem)
        return QStringLiteral("The scan has no answer sheet for this test.");
    return QStringLiteral("The answer key couldn\u2019t be read. ") + problem->title() + QStringLiteral(": ")
        + problem->detail();
}

namespace KeyScan {

std::pair<std::vector<PageOutcome>, std::vector<PageOutcome>> splitKeyPages(const std::vector<PageOutcome>& pages)
{
    std::pair<std::vector<PageOutcome>, std::vector<PageOutcome>> result;
    for (const PageOutcome& page : pages) {
        if (!page.problem && page.identity && page.identity->isKey)
            result.first.push_back(page);
        else
            result.second.push_back(page);
    }
    return result;
}

Result<ScannedKey, KeyScanError> read(const std::vector<PageOutcome>& keyPages, const Exam& exam)
{
    std::vector<const PageOutcome*> usable;
    for (const PageOutcome& page : keyPages)
        if (!page.problem && page.identity)
            usable.push_back(&page);
    // With pages but none usable, the first page's problem is passed on; it may be empty, and
    // text() then falls back to its general message.
    if (usable.empty())
        return KeyScanError{keyPages.empty() ? std::nullopt : keyPages.front().problem};

    const int v = usable.front()->identity->version;
    const std::optional<ExamVersion> version = exam.version(v);
    if (!version)
        return KeyScanError{std::nullopt};

    // The key sheet's pages: from the first usable page until another version or a
    // repeated page begins (a second key sheet, not read).
    std::map<int, const PageOutcome*> pagesByNumber;
    std::vector<const PageOutcome*> used;
    std::size_t next = 0;
    for (; next < usable.size(); ++next) {
        const SheetIdentity& identity = *usable[next]->identity;
        // The first usable page always passes, so `used` is never empty below. Pages numbered 1,
        // 2, 1, 2 stop at the third.
        if (identity.version != v || pagesByNumber.count(identity.page))
            break;
        pagesByNumber[identity.page] = usable[next];
        used.push_back(usable[next]);
    }
    int extraSheets = 0;
    // Only first pages count, so a leftover page 2 alone adds no extra sheet.
    for (; next < usable.size(); ++next)
        if (usable[next]->identity->page == 1)
            ++extraSheets;

    const auto translate = [&](std::optional<int> printed, int position) -> std::optional<int> {
        if (!printed)
            return std::nullopt;
        return version->masterChoice(*printed, position);
    };

    ScannedKey key;
    key.id = QUuid::createUuid();
    key.source = used.front()->source;
    key.preview = used.front()->preview;
    for (const PageOutcome* page : used)
        key.sourcePages.push_back(page->sourcePage);
    key.version = v;
    key.extraSheets = extraSheets;
    // Bounded by the key as stored, so a damaged count cannot run away.
    const int questions = std::min(exam.questionCount, static_cast<int>(exam.key.size()));
    for (int q = 0; q < questions; ++q) {
        // Without a position in this version, the question is looked up at its master number.
        const int p = version->position(q).value_or(q);
        KeyRead answer;
        answer.question = q;
        answer.position = p;
        // A page holds 100 positions, counted from 0: position 99 is on page 1, position 100 on
        // page 2.
        const auto pageIt = pagesByNumber.find(p / 100 + 1);
        const QuestionRead* row = nullptr;
        if (pageIt != pagesByNumber.end())
            for (const QuestionRead& candidate : pageIt->second->questions)
                if (candidate.position == p) {
                    row = &candidate;
                    break;
                }
        if (row) {
            // The mark keeps its printed choice order, while choice and suggestion are translated
            // to master choices.
            answer.mark = row->mark;
            answer.choice = translate(row->mark.choice, p);
            answer.suggestion = translate(row->mark.strongest, p);
            const auto crop = pageIt->second->crops.find(p);
            if (crop != pageIt->second->crops.end())
                answer.crop = crop->second;
        } else {
            answer.mark = MarkRead::empty(exam.choiceCount);
            answer.missing = true;
        }
        key.answers.push_back(std::move(answer));
    }
    // Rounds up to whole pages: 250 questions need pages 1 to 3, and none are needed for 0.
    for (int page = 1; page <= (questions + 99) / 100; ++page)
        if (!pagesByNumber.count(page))
            key.missingPages.push_back(page);
    return key;
}

int apply(const std::vector<std::optional<int>>& choices, Exam& exam)
{
    int changed = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const std::optional<int> c = choices[i];
        if (!c || *c < 0 || *c >= exam.choiceCount || i >= exam.key.size())
            continue;
        // An accepted choice leaves the question alone, keeping any other correct choices;
        // otherwise the whole set is replaced by the one choice.
        if (exam.key[i].correct.count(*c))
            continue;
        exam.key[i].correct = {*c};
        ++changed;
    }
    return changed;
}

} // namespace KeyScan
