/*
 * Condenses a test document into the few values its list row needs, and moves that summary to and
 * from JSON. The counts are worked out once and stored, so a summary goes stale when the document
 * changes and has to be made again. Reading JSON does not judge the values; a caller that doubts
 * their source runs isPlausible afterwards.
 */
#include "TestSummary.h"

#include "Exam/Exam.h"
#include "Library/ExamDocument.h"

TestSummary TestSummary::of(const ExamDocument& document)
{
    TestSummary summary;
    summary.id = document.id();
    summary.title = document.exam.title;
    summary.questionCount = document.exam.questionCount;
    summary.versionCount = document.exam.versionCount();
    // An excluded sheet adds 0, so five sheets with two excluded give 3.
    for (const ScannedSheet& sheet : document.sheets)
        summary.gradedSheets += sheet.excluded ? 0 : 1;
    summary.openItems = document.openItemCount();
    summary.modified = document.modified;
    return summary;
}

bool TestSummary::isPlausible() const
{
    // One value out of range rejects the whole summary, while zero sheets and zero open items
    // pass.
    return !id.isNull() && questionCount >= 1 && questionCount <= Exam::maxQuestions && versionCount >= 1
           && versionCount <= Exam::maxVersions && gradedSheets >= 0 && openItems >= 0;
}

Json::Value toJson(const TestSummary& summary)
{
    return Json::Value{{"id", Json::uuid(summary.id)},
                       {"title", Json::string(summary.title)},
                       {"questionCount", summary.questionCount},
                       {"versionCount", summary.versionCount},
                       {"gradedSheets", summary.gradedSheets},
                       {"openItems", summary.openItems},
                       {"modified", Json::date(summary.modified)}};
}

void fromJson(const Json::Value& value, TestSummary& summary)
{
    summary.id = Json::toUuid(Json::required(value, "id"));
    summary.title = Json::toString(Json::required(value, "title"));
    summary.questionCount = Json::toInt(Json::required(value, "questionCount"));
    summary.versionCount = Json::toInt(Json::required(value, "versionCount"));
    summary.gradedSheets = Json::toInt(Json::required(value, "gradedSheets"));
    summary.openItems = Json::toInt(Json::required(value, "openItems"));
    summary.modified = Json::toDate(Json::required(value, "modified"));
}
