#pragma once

#include "Scan/MarkReading.h"
#include "Exam/Roster.h"
#include "Scan/NameReader.h"
#include "Scan/PageRead.h"
#include "Support/Date.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

// What a review flag asks the teacher to settle. Stored as its case name.
enum class FlagKind { blank, double_, faint, studentID, missingPage };

std::vector<FlagKind> allFlagKinds();
QString rawValue(FlagKind kind);  // "blank", "double", "faint", "studentID", "missingPage"
std::optional<FlagKind> flagKindFromRawValue(const QString& raw);
// "Blank", "Two marks", "Faint mark", "Student ID", "Missing page".
QString title(FlagKind kind);
// The question flag raised by a row's mark flag.
FlagKind flagKind(MarkFlag flag);

// The teacher's decision on a flag.
struct Resolution {
    enum class Kind { choice, blank, student, accept, exclude };
    Kind kind = Kind::accept;
    int choice = 0;     // for choice: the answer to count (0 = A)
    QString studentID;  // for student: the student the sheet belongs to

    static Resolution makeChoice(int c) { return {Kind::choice, c, {}}; }
    static Resolution makeBlank() { return {Kind::blank, 0, {}}; }
    static Resolution makeStudent(const QString& id) { return {Kind::student, 0, id}; }
    static Resolution makeAccept() { return {Kind::accept, 0, {}}; }
    static Resolution makeExclude() { return {Kind::exclude, 0, {}}; }

    // Cases compare with their own payload only.
    friend bool operator==(const Resolution& a, const Resolution& b);
};

// One item of the Review step on a sheet.
struct ReviewFlag {
    QUuid id;
    FlagKind kind = FlagKind::blank;
    std::optional<int> position;      // printed position of a question flag
    std::optional<QByteArray> crop;   // PNG of the flagged row
    std::vector<double> fills;        // the row's fills (empty for ID and page flags)
    std::optional<int> suggestion;    // the strongest choice, offered as the likely answer
    QString note;
    std::optional<Resolution> resolution;  // absent while open

    bool isOpen() const { return !resolution.has_value(); }

    friend bool operator==(const ReviewFlag&, const ReviewFlag&) = default;
};

// One student's graded answer sheet.
struct ScannedSheet {
    QUuid id;
    int number = 0;                  // within the test, from 1, in grading order
    QString source;                  // the scan that held the first page
    std::vector<int> sourcePages;    // page numbers in their scans, first page first
    int version = 0;                 // 0 = A … 3 = D
    std::vector<MarkRead> marks;     // one per printed position of the version
    std::vector<MarkRead> idColumns; // the first page's ID columns, left to right
    QString readID;                  // digits, "?" for an unclear digit inside the ID
    std::optional<QByteArray> idCrop;
    std::vector<QUuid> pageImages;   // stored JPEG pictures of the pages, in page order
    std::vector<ReviewFlag> flags;   // in display order
    bool excluded = false;           // left out of results and of Review
    Date gradedAt;
    std::optional<NameRead> name;
    std::optional<QByteArray> nameCrop;
    std::optional<Date> rescanned;   // the last replacement by a rescan

    // The ID that counts after Review: the read ID when clean, or what the first
    // student-ID flag's decision says.
    std::optional<QString> effectiveStudentID() const;
    // The choice that counts at each printed position after Review decisions.
    std::vector<std::optional<int>> effectiveMarks() const;
    // Flags still to settle; none on an excluded sheet.
    std::vector<ReviewFlag> openFlags() const;
    // Up to three roster students whose names resemble the handwritten name, best first;
    // empty without a name read.
    std::vector<NameMatch> nameSuggestions(const std::vector<Student>& students) const;

    friend bool operator==(const ScannedSheet&, const ScannedSheet&) = default;
};

// Whether a flag is a question row that the reader left to the teacher because a shadow
// hid its marks (MarkRead::inShadow of the sheet's read at the flag's position). Such a
// flag is stored as faint, so that a version that doesn't know it still shows it.
bool flaggedInShadow(const ScannedSheet& sheet, const ReviewFlag& flag);
// The name of a flag's kind as the Review step shows it: title(kind), or "In shadow" for
// a row flagged in a shadow.
QString flagName(const ScannedSheet& sheet, const ReviewFlag& flag);

// A scanned page that cannot become part of any sheet.
struct ScanIssue {
    QUuid id;
    QString source;
    int sourcePage = 1;
    std::optional<PageProblem> problem;  // why the page was not read
    std::optional<int> orphanPage;       // a read page that belongs to no sheet
    std::optional<QUuid> image;          // its stored JPEG picture
    bool dismissed = false;
    // The page as drawn was black and white, of two pixel values (PageOutcome::twoLevels):
    // its picture, a JPEG, no longer shows it, and a name read from it again must be as
    // cautious as a first read. Stored only when true; files written before this meaning
    // hold the PDF's 1-bit note here, which only makes a name read again more cautious.
    bool blackAndWhite = false;

    QString title() const;
    QString detail() const;

    friend bool operator==(const ScanIssue&, const ScanIssue&) = default;
};

Json::Value toJson(FlagKind kind);
void fromJson(const Json::Value& value, FlagKind& kind);
Json::Value toJson(const Resolution& resolution);
void fromJson(const Json::Value& value, Resolution& resolution);
Json::Value toJson(const ReviewFlag& flag);
void fromJson(const Json::Value& value, ReviewFlag& flag);
Json::Value toJson(const ScannedSheet& sheet);
void fromJson(const Json::Value& value, ScannedSheet& sheet);
Json::Value toJson(const ScanIssue& issue);
void fromJson(const Json::Value& value, ScanIssue& issue);
