#pragma once

#include "Scan/CornerMethod.h"
#include "Scan/GrayImage.h"
#include "Scan/MarkReading.h"
#include "Scan/PageHelper.h"
#include "Scan/StageTimes.h"
#include "Sheets/SheetIdentity.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

// Why a page was not read, in words a teacher can act on.
struct PageProblem {
    enum class Kind { noCode, noMarks, otherExam, layoutChanged, versionRemoved };
    Kind kind = Kind::noCode;
    QString code;               // otherExam: the code printed on the page
    LayoutSignature signature;  // layoutChanged: the layout the page was printed for
    int version = 0;            // versionRemoved: the version printed (0 = A)
    // noMarks: all four corner squares were found, but the frame they make is too uneven
    // for a sheet seen from above (one side 10 % or more longer than its opposite, see
    // PageReader::oppositeSidesEven): a photo taken too much from the side. Stored only
    // when true, inside the noMarks case, which a reader that doesn't know it ignores.
    bool angled = false;
    // noMarks: all four corner squares were found, but ink covers the printed rings that
    // would prove where the straightened sheet lies (marks spilling over many bubbles at
    // the ends of the columns), while every ring found lies where it should. Stored only
    // when true, inside the noMarks case, as `angled` is.
    bool covered = false;
    // noMarks: a corner square couldn't be found where the paper is too dark to see
    // through (MarkReading::darkestLight), or the printed rings that would prove where the
    // straightened sheet lies couldn't be found under a shadow (PageReader::ringsInShadow):
    // a shadow across the photo. noCode: the page is a sheet whose code box lies under
    // paper too dark to see through (PageReader::codeInShadow). Stored only when true,
    // inside its case, as `angled` is.
    bool shaded = false;
    // noCode: the page wasn't drawn at all, for a cause that isn't the page's: no page helper
    // could be had, or the system ended it twice (PageHelper::Trouble). What was read was the
    // blank page put in its place. Stored only when set, inside its case, as `angled` is.
    std::optional<PageHelper::Trouble> notDrawn;

    static PageProblem noCode() { return {Kind::noCode, {}, {}}; }
    static PageProblem noMarks() { return {Kind::noMarks, {}, {}}; }
    static PageProblem otherExam(const QString& code) { return {Kind::otherExam, code, {}}; }
    static PageProblem layoutChanged(const LayoutSignature& printed) { return {Kind::layoutChanged, {}, printed}; }
    // A page printed for a version the test no longer has (versions were taken away
    // after printing): never graded as some other version, never scored blank.
    static PageProblem versionRemoved(int printed) { return {Kind::versionRemoved, {}, {}, printed}; }
    static PageProblem angledPhoto() { return {Kind::noMarks, {}, {}, 0, true}; }
    static PageProblem coveredRings() { return {Kind::noMarks, {}, {}, 0, false, true}; }
    static PageProblem inShadow() { return {Kind::noMarks, {}, {}, 0, false, false, true}; }
    static PageProblem codeInShadow() { return {Kind::noCode, {}, {}, 0, false, false, true}; }
    static PageProblem notDrawnFor(PageHelper::Trouble trouble)
    {
        return {Kind::noCode, {}, {}, 0, false, false, false, trouble};
    }

    // "No Ovelle code found" ("Sheet code in shadow" when shaded, "Page not read" when not
    // drawn), "Corner squares not
    // found" ("Photo taken at an angle" when
    // angled, "Bubbles covered by marks" when covered, "Sheet in shadow" when shaded),
    // "From another test", "Printed for a different layout", "Printed for version <letter>".
    QString title() const;
    QString detail() const;

    // Cases compare with their own payload only.
    friend bool operator==(const PageProblem& a, const PageProblem& b);
};

// One question row read on a page.
struct QuestionRead {
    int position = 0;  // printed position over the whole version (page 2 starts at 100)
    MarkRead mark;

    friend bool operator==(const QuestionRead&, const QuestionRead&) = default;
};

// The handwritten name line as read.
struct NameRead {
    QString text;                       // the line as read, never empty
    std::vector<QString> alternatives;  // whole-line variants, best first
    double confidence = 0;              // 0 … 1
    // Read from a black-and-white page: one whose pixels, as drawn, take at most two
    // values (PageReader::hasTwoLevels), where one misread letter is common. Its
    // suggestions must be surer before one is called likely (see NameMatcher). A 1-bit
    // scan drawn scaled, its edges gray, reads as well as gray and is not noted. Stored
    // only when true.
    bool blackAndWhite = false;

    friend bool operator==(const NameRead&, const NameRead&) = default;
};

// The result of reading one page (not stored: the grading run turns it into a
// PageOutcome).
struct PageRead {
    std::optional<SheetIdentity> identity;
    std::optional<PageProblem> problem;  // present when the page was not read
    std::vector<QuestionRead> questions;
    std::vector<MarkRead> idColumns;
    std::optional<GrayImage> straightened;
    std::optional<CornerMethod> method;
    std::optional<NameRead> name;
    StageTimes timings;  // where the read's time went (not stored)

    // The failure form: empty lists, no image, method or name.
    static PageRead failure(std::optional<SheetIdentity> identity, PageProblem problem)
    {
        PageRead read;
        read.identity = std::move(identity);
        read.problem = std::move(problem);
        return read;
    }
};

Json::Value toJson(const PageProblem& problem);
void fromJson(const Json::Value& value, PageProblem& problem);
Json::Value toJson(const QuestionRead& read);
void fromJson(const Json::Value& value, QuestionRead& read);
Json::Value toJson(const NameRead& read);
void fromJson(const Json::Value& value, NameRead& read);
