#include "Scoring.h"

#include <algorithm>

double SheetScore::percent() const
{
    return possible > 0 ? earned / possible * 100 : 0;
}

namespace Scoring {

SheetScore score(const ScannedSheet& sheet, const Exam& exam)
{
    return scoreSheet(sheet, exam);
}

std::vector<std::optional<int>> masterResponses(const ScannedSheet& sheet, const Exam& exam)
{
    const int questionCount = std::max(0, exam.questionCount);
    std::vector<std::optional<int>> responses(static_cast<std::size_t>(questionCount));
    if (sheet.version < 0 || sheet.version >= exam.versionCount())
        return responses;
    const ExamVersion& version = exam.versions[static_cast<std::size_t>(sheet.version)];
    const std::vector<std::optional<int>> marks = sheet.effectiveMarks();
    const int positions = std::min(questionCount, static_cast<int>(marks.size()));
    for (int p = 0; p < positions; ++p) {
        const std::optional<int>& mark = marks[static_cast<std::size_t>(p)];
        if (!mark)
            continue;
        // A stored order may be shorter than the count or name a question the test
        // doesn't have; such a position prints nothing that can be scored.
        const std::optional<int> master = version.question(p);
        if (!master || *master < 0 || *master >= questionCount)
            continue;
        // The place as read is kept when the version has no choice order for it.
        responses[static_cast<std::size_t>(*master)] = version.masterChoice(*mark, p);
    }
    return responses;
}

SheetScore scoreSheet(const ScannedSheet& sheet, const Exam& exam)
{
    SheetScore score;
    score.responses = masterResponses(sheet, exam);
    score.correct.assign(score.responses.size(), std::nullopt);
    for (std::size_t q = 0; q < exam.key.size(); ++q) {
        const QuestionKey& key = exam.key[q];
        if (key.dropped || key.correct.empty())
            continue;
        score.possible += key.points;
        // A key longer than the question count (only a damaged stored test) has
        // questions nobody can answer: they count, and count as wrong.
        const bool inRange = q < score.responses.size();
        const bool right = inRange && score.responses[q] && key.correct.count(*score.responses[q]) > 0;
        if (inRange)
            score.correct[q] = right;
        if (right)
            score.earned += key.points;
    }
    score.provisional = !sheet.openFlags().empty();
    return score;
}

} // namespace Scoring
