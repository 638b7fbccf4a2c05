#include "PageRead.h"

namespace {

// The stored names of the causes of a page not drawn.
QString troubleName(PageHelper::Trouble trouble)
{
    switch (trouble) {
    case PageHelper::Trouble::stopped: return QStringLiteral("stopped");
    case PageHelper::Trouble::unavailable: return QStringLiteral("unavailable");
    case PageHelper::Trouble::broken: return QStringLiteral("broken");
    }
    return {};
}

std::optional<PageHelper::Trouble> troubleNamed(const QString& name)
{
    for (const PageHelper::Trouble trouble :
         {PageHelper::Trouble::stopped, PageHelper::Trouble::unavailable, PageHelper::Trouble::broken}) {
        if (troubleName(trouble) == name)
            return trouble;
    }
    return std::nullopt;
}

} // namespace

QString PageProblem::title() const
{
    switch (kind) {
    case Kind::noCode:
        if (notDrawn)
            return QStringLiteral("Page not read");
        return shaded ? QStringLiteral("Sheet code in shadow") : QStringLiteral("No Ovelle code found");
    case Kind::noMarks:
        if (shaded)
            return QStringLiteral("Sheet in shadow");
        if (covered)
            return QStringLiteral("Bubbles covered by marks");
        return angled ? QStringLiteral("Photo taken at an angle") : QStringLiteral("Corner squares not found");
    case Kind::otherExam:
        return QStringLiteral("From another test");
    case Kind::layoutChanged:
        return QStringLiteral("Printed for a different layout");
    case Kind::versionRemoved:
        return QStringLiteral("Printed for version ") + Choices::letter(version);
    }
    return {};
}

QString PageProblem::detail() const
{
    switch (kind) {
    case Kind::noCode:
        // Nothing is wrong with the page: the scan, graded again once the cause is gone, reads it.
        if (notDrawn)
            return QStringLiteral("Ovelle couldn’t draw this page of the scan. ")
                + PageHelper::troubleText(*notDrawn, QStringLiteral("grade the page again from its scan"));
        // Taken again in the same light, the photo keeps its shadow. Grading it as a chosen
        // version needs no code, and stays offered.
        if (shaded)
            return QStringLiteral("A shadow over the sheet code leaves it too dark to read. Take the photo again "
                                  "in even light, or grade it as a version you choose.");
        return QStringLiteral("If this is an answer sheet, rescan it, or grade it as a version you choose.");
    case Kind::noMarks:
        // The squares are there: asking for them again would send the teacher looking for
        // a fault the sheet doesn't have.
        if (angled)
            return QStringLiteral("All four corner squares are there, but the sheet is seen too much from the side. "
                                  "Hold the phone straight above the sheet and take the photo again.");
        // The sheet is fine, the light on it is not: the remedy a question row under such a
        // shadow gives.
        if (shaded)
            return QStringLiteral("A shadow across the sheet leaves part of it too dark to read. Take the photo again "
                                  "in even light.");
        // Rescanning the same sheet brings back the same ink.
        if (covered)
            return QStringLiteral("All four corner squares are there, but marks cover too many of the printed bubbles "
                                  "to line the sheet up. Copy the answers onto a new answer sheet, then scan that.");
        return QStringLiteral("Make sure all four corner squares are on the page, then rescan it.");
    case Kind::otherExam:
        return QStringLiteral("Its code is ") + code + QStringLiteral(". Grade it with that test.");
    case Kind::layoutChanged:
        return QStringLiteral("It was printed for ") + signature.description()
            + QStringLiteral(". Change the test back, or reprint the sheets.");
    case Kind::versionRemoved: {
        const QString letter = Choices::letter(version);
        return QStringLiteral("This page was printed as version ") + letter
            + QStringLiteral(", which the test no longer has. Add versions up to ") + letter
            + QStringLiteral(" on the Test step, then grade the scan again.");
    }
    }
    return {};
}

bool operator==(const PageProblem& a, const PageProblem& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case PageProblem::Kind::otherExam:
        return a.code == b.code;
    case PageProblem::Kind::layoutChanged:
        return a.signature == b.signature;
    case PageProblem::Kind::versionRemoved:
        return a.version == b.version;
    case PageProblem::Kind::noMarks:
        return a.angled == b.angled && a.covered == b.covered && a.shaded == b.shaded;
    case PageProblem::Kind::noCode:
        return a.shaded == b.shaded && a.notDrawn == b.notDrawn;
    default:
        return true;
    }
}

Json::Value toJson(const PageProblem& problem)
{
    switch (problem.kind) {
    case PageProblem::Kind::noCode: {
        Json::Value result = Json::tagged("noCode");
        // Beside the case, as noMarks keeps its keys: a version that doesn't know it reads
        // the page as one whose code wasn't found, and still offers to grade it as a
        // chosen version.
        if (problem.shaded)
            result["noCode"]["shaded"] = true;
        if (problem.notDrawn)
            result["noCode"]["notDrawn"] = Json::string(troubleName(*problem.notDrawn));
        return result;
    }
    case PageProblem::Kind::noMarks: {
        Json::Value result = Json::tagged("noMarks");
        // Beside the case, not a case of its own: a version that doesn't know it still
        // reads the page as one whose corner squares weren't found.
        if (problem.angled)
            result["noMarks"]["angled"] = true;
        if (problem.covered)
            result["noMarks"]["covered"] = true;
        if (problem.shaded)
            result["noMarks"]["shaded"] = true;
        return result;
    }
    case PageProblem::Kind::otherExam:
        return Json::tagged("otherExam", Json::string(problem.code));
    case PageProblem::Kind::layoutChanged:
        return Json::tagged("layoutChanged", toJson(problem.signature));
    case PageProblem::Kind::versionRemoved:
        return Json::tagged("versionRemoved", Json::Value(problem.version));
    }
    return {};
}

void fromJson(const Json::Value& value, PageProblem& problem)
{
    const auto [name, caseValue] = Json::taggedCase(value);
    if (name == "noCode") {
        problem = PageProblem::noCode();
        problem.shaded = Json::readOptionalKey<bool>(*caseValue, "shaded").value_or(false);
        // A cause this version doesn't know reads as the one most like it.
        if (const auto notDrawn = Json::readOptionalKey<QString>(*caseValue, "notDrawn"))
            problem.notDrawn = troubleNamed(*notDrawn).value_or(PageHelper::Trouble::unavailable);
    }
    else if (name == "noMarks")
    {
        problem = PageProblem::noMarks();
        problem.angled = Json::readOptionalKey<bool>(*caseValue, "angled").value_or(false);
        problem.covered = Json::readOptionalKey<bool>(*caseValue, "covered").value_or(false);
        problem.shaded = Json::readOptionalKey<bool>(*caseValue, "shaded").value_or(false);
    }
    else if (name == "otherExam")
        problem = PageProblem::otherExam(Json::toString(Json::payload(*caseValue)));
    else if (name == "layoutChanged")
        problem = PageProblem::layoutChanged(Json::read<LayoutSignature>(Json::payload(*caseValue)));
    else if (name == "versionRemoved")
        problem = PageProblem::versionRemoved(Json::toInt(Json::payload(*caseValue)));
    else
        Json::fail("Cannot initialize PageProblem from invalid case " + name + ".");
}

Json::Value toJson(const QuestionRead& read)
{
    return Json::Value{{"position", read.position}, {"mark", toJson(read.mark)}};
}

void fromJson(const Json::Value& value, QuestionRead& read)
{
    read.position = Json::toInt(Json::required(value, "position"));
    read.mark = Json::readKey<MarkRead>(value, "mark");
}

Json::Value toJson(const NameRead& read)
{
    Json::Value result{{"text", Json::string(read.text)},
                       {"alternatives", Json::stringArray(read.alternatives)},
                       {"confidence", Json::number(read.confidence)}};
    // Written only when set, so a gray page's read is stored as it always was.
    if (read.blackAndWhite)
        result["blackAndWhite"] = true;
    return result;
}

void fromJson(const Json::Value& value, NameRead& read)
{
    read.text = Json::toString(Json::required(value, "text"));
    read.alternatives = Json::toStringArray(Json::required(value, "alternatives"));
    read.confidence = Json::toDouble(Json::required(value, "confidence"));
    read.blackAndWhite = Json::readOptionalKey<bool>(value, "blackAndWhite").value_or(false);
}
