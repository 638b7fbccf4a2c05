#pragma once

#include "Support/Date.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

struct ExamDocument;

// What the library's list shows of a test without holding its sheets: a sidebar row
// (title, counts) and the library's order (`modified`). Small and cheap to copy, so a
// library of a thousand tests is listed without reading a thousand class scans.
struct TestSummary {
    QUuid id;
    QString title;
    int questionCount = 0;
    int versionCount = 0;
    int gradedSheets = 0;  // sheets not left out
    int openItems = 0;     // ExamDocument::openItemCount
    Date modified;

    // The summary of a whole document, from its fields as they are now.
    static TestSummary of(const ExamDocument& document);

    // Whether a test as the app makes and keeps it could have this summary: an
    // identifier, 1 to Exam::maxQuestions questions, 1 to Exam::maxVersions versions and
    // no count below zero. A copy kept elsewhere (the library's summary cache) that fails
    // this is not believed; a summary read from a test's own file is what that file says.
    bool isPlausible() const;

    friend bool operator==(const TestSummary&, const TestSummary&) = default;
};

Json::Value toJson(const TestSummary& summary);
void fromJson(const Json::Value& value, TestSummary& summary);
