/*
 * Turns what the scanner read and what the teacher decided into the answers the rest of the
 * program uses, and converts sheets, flags and issues to and from JSON. The reads and the
 * decisions are kept apart: marks and the read ID stay as scanned, each decision sits on its flag
 * as a resolution, and the `effective…` methods combine the two afresh on every call. The stored
 * form keeps the same separation, so a decision can be changed later without losing the original
 * read.
 */
#include "ScannedSheet.h"

#include "Support/EnumNames.h"

namespace {

// These strings are what test files hold, so changing one makes the flags already saved under it
// unreadable. The enumerator is `double_` because `double` is a C++ keyword; its stored name has
// no underscore.
constexpr EnumNames<FlagKind, 5> flagKindNames{"FlagKind",
                                               {{{FlagKind::blank, "blank"},
                                                 {FlagKind::double_, "double"},
                                                 {FlagKind::faint, "faint"},
                                                 {FlagKind::studentID, "studentID"},
                                                 {FlagKind::missingPage, "missingPage"}}}};

} // namespace

std::vector<FlagKind> allFlagKinds()
{
    return flagKindNames.all();
}

QString rawValue(FlagKind kind)
{
    return flagKindNames.name(kind);
}

std::optional<FlagKind> flagKindFromRawValue(const QString& raw)
{
    return flagKindNames.parse(raw);
}

// Wording for the screen, separate from the stored names above, so it can change without touching
// saved files.
QString title(FlagKind kind)
{
    switch (kind) {
    case FlagKind::blank:
        return QStringLiteral("Blank");
    case FlagKind::double_:
        return QStringLiteral("Two marks");
    case FlagKind::faint:
        return QStringLiteral("Faint mark");
    case FlagKind::studentID:
        return QStringLiteral("Student ID");
    case FlagKind::missingPage:
        return QStringLiteral("Missing page");
    }
    return {};
}

// The tests run left to right, so the mark is looked up only once the position is known to lie
// inside `marks`. The check is needed because a flag's position is read from the file without
// being compared with the number of marks.
bool flaggedInShadow(const ScannedSheet& sheet, const ReviewFlag& flag)
{
    return flag.kind == FlagKind::faint && flag.position && *flag.position >= 0
        && std::size_t(*flag.position) < sheet.marks.size() && sheet.marks[std::size_t(*flag.position)].inShadow;
}

// Changes the shown name alone: the flag's kind stays `faint`, in the file and wherever kinds are
// compared.
QString flagName(const ScannedSheet& sheet, const ReviewFlag& flag)
{
    return flaggedInShadow(sheet, flag) ? QStringLiteral("In shadow") : title(flag.kind);
}

// Carries the reader's per-row flags into the wider review enum, whose `studentID` and
// `missingPage` have no counterpart among the marks.
FlagKind flagKind(MarkFlag flag)
{
    switch (flag) {
    case MarkFlag::blank:
        return FlagKind::blank;
    case MarkFlag::double_:
        return FlagKind::double_;
    case MarkFlag::faint:
        return FlagKind::faint;
    }
    return FlagKind::blank;
}

// The payload counts only for the kind that uses it, so two `accept` decisions are equal whatever
// their `choice` and `studentID` fields hold.
bool operator==(const Resolution& a, const Resolution& b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == Resolution::Kind::choice)
        return a.choice == b.choice;
    if (a.kind == Resolution::Kind::student)
        return a.studentID == b.studentID;
    return true;
}

// Whose sheet this is, or none while that is unsettled. With "1042" read: no student-ID flag gives
// "1042", an open one gives none, an accepted one gives "1042", and one resolved to student "1043"
// gives "1043".
std::optional<QString> ScannedSheet::effectiveStudentID() const
{
    std::optional<QString> read;
    // A "?" anywhere makes the read unusable as an ID. Accepting the flag doesn't change that:
    // "10?2" accepted still gives none.
    if (!readID.isEmpty() && !readID.contains(QLatin1Char('?')))
        read = readID;
    for (const ReviewFlag& flag : flags) {
        if (flag.kind != FlagKind::studentID)
            continue;
        // Only the first student-ID flag counts.
        if (!flag.resolution)
            return std::nullopt;
        // A decision of any other kind doesn't name a student, so the sheet stays without one.
        switch (flag.resolution->kind) {
        case Resolution::Kind::student:
            return flag.resolution->studentID;
        case Resolution::Kind::accept:
            return read;
        default:
            return std::nullopt;
        }
    }
    return read;
}

// One entry per mark, in the order of `marks`; none means no answer. Reads of 2, none and 0, with
// a decision for choice 1 at position 1 and for blank at position 0, give none, 1 and 0.
std::vector<std::optional<int>> ScannedSheet::effectiveMarks() const
{
    std::vector<std::optional<int>> result;
    result.reserve(marks.size());
    for (const MarkRead& mark : marks)
        result.push_back(mark.choice);
    // Flags are applied in their order, so of two decisions on the same position the later one
    // stands. An open flag, an accept or an exclude leaves the choice as it was read.
    for (const ReviewFlag& flag : flags) {
        if (!flag.position || *flag.position < 0 || *flag.position >= static_cast<int>(result.size())
            || !flag.resolution)
            continue;
        auto& entry = result[static_cast<std::size_t>(*flag.position)];
        if (flag.resolution->kind == Resolution::Kind::choice)
            entry = flag.resolution->choice;
        else if (flag.resolution->kind == Resolution::Kind::blank)
            entry = std::nullopt;
    }
    return result;
}

// An excluded sheet asks nothing of the teacher, whatever its flags say. The flags are copies, so
// resolving one means finding it in `flags` by its id.
std::vector<ReviewFlag> ScannedSheet::openFlags() const
{
    std::vector<ReviewFlag> result;
    if (excluded)
        return result;
    for (const ReviewFlag& flag : flags)
        if (flag.isOpen())
            result.push_back(flag);
    return result;
}

std::vector<NameMatch> ScannedSheet::nameSuggestions(const std::vector<Student>& students) const
{
    return NameMatcher::matches(name, students, 3);
}

// An issue is either a page problem or a later page whose first page is missing; the problem wins
// if both are set. Without an `orphanPage` the title assumes 2, giving "Page 2 without page 1".
// `Rescan` adds the full stop when it quotes this.
QString ScanIssue::title() const
{
    if (problem)
        return problem->title();
    return QStringLiteral("Page ") + QString::number(orphanPage.value_or(2)) + QStringLiteral(" without page 1");
}

QString ScanIssue::detail() const
{
    if (problem)
        return problem->detail();
    return QStringLiteral("Its first page wasn't just before it in the scan. Scan both pages of each sheet in order.");
}

// --- stored form -------------------------------------------------------------------------

Json::Value toJson(FlagKind kind)
{
    return flagKindNames.toJson(kind);
}

void fromJson(const Json::Value& value, FlagKind& kind)
{
    kind = flagKindNames.fromJson(value);
}

// Written as a tagged case. Only `choice` and `student` carry a payload, and the names must match
// those tested in `fromJson` below.
Json::Value toJson(const Resolution& resolution)
{
    switch (resolution.kind) {
    case Resolution::Kind::choice:
        return Json::tagged("choice", Json::Value(resolution.choice));
    case Resolution::Kind::blank:
        return Json::tagged("blank");
    case Resolution::Kind::student:
        return Json::tagged("student", Json::string(resolution.studentID));
    case Resolution::Kind::accept:
        return Json::tagged("accept");
    case Resolution::Kind::exclude:
        return Json::tagged("exclude");
    }
    return {};
}

void fromJson(const Json::Value& value, Resolution& resolution)
{
    // `caseValue` is opened only for the two cases with a payload. A name not in this list fails
    // with the same message as a malformed value.
    const auto [name, caseValue] = Json::taggedCase(value);
    if (name == "choice")
        resolution = Resolution::makeChoice(Json::toInt(Json::payload(*caseValue)));
    else if (name == "blank")
        resolution = Resolution::makeBlank();
    else if (name == "student")
        resolution = Resolution::makeStudent(Json::toString(Json::payload(*caseValue)));
    else if (name == "accept")
        resolution = Resolution::makeAccept();
    else if (name == "exclude")
        resolution = Resolution::makeExclude();
    else
        Json::fail("Invalid number of keys found, expected one.");
}

Json::Value toJson(const ReviewFlag& flag)
{
    Json::Value result{{"id", Json::uuid(flag.id)},
                       {"kind", toJson(flag.kind)},
                       {"fills", Json::doubleArray(flag.fills)},
                       {"note", Json::string(flag.note)}};
    // These tests ask whether a value is present, not whether it is nonzero: position 0, the first
    // row, is written. An absent value leaves its key out altogether.
    if (flag.position)
        result["position"] = *flag.position;
    if (flag.crop)
        result["crop"] = Json::bytes(*flag.crop);
    if (flag.suggestion)
        result["suggestion"] = *flag.suggestion;
    if (flag.resolution)
        result["resolution"] = toJson(*flag.resolution);
    return result;
}

void fromJson(const Json::Value& value, ReviewFlag& flag)
{
    // Keys read with `required` must be in the file, while those `toJson` may leave out are read
    // as optional. A key added later has to be optional too, or tests saved before it stop
    // loading.
    flag.id = Json::toUuid(Json::required(value, "id"));
    flag.kind = Json::readKey<FlagKind>(value, "kind");
    flag.position = Json::readOptionalKey<int>(value, "position");
    flag.crop = Json::readOptionalKey<QByteArray>(value, "crop");
    flag.fills = Json::toDoubleArray(Json::required(value, "fills"));
    flag.suggestion = Json::readOptionalKey<int>(value, "suggestion");
    flag.note = Json::toString(Json::required(value, "note"));
    flag.resolution = Json::readOptionalKey<Resolution>(value, "resolution");
}

Json::Value toJson(const ScannedSheet& sheet)
{
    // Only the pictures' ids are stored here, in page order; the ID and name crops below go into
    // the document as bytes.
    Json::Value images = Json::Value::array();
    for (const QUuid& image : sheet.pageImages)
        images.push_back(Json::uuid(image));
    // Marks, ID columns and read ID are written as scanned, not as corrected by the flags. The
    // effective answers are worked out again after loading, so the flags have to be saved with
    // them.
    Json::Value result{{"id", Json::uuid(sheet.id)},
                       {"number", sheet.number},
                       {"source", Json::string(sheet.source)},
                       {"sourcePages", Json::intArray(sheet.sourcePages)},
                       {"version", sheet.version},
                       {"marks", Json::writeArray(sheet.marks)},
                       {"idColumns", Json::writeArray(sheet.idColumns)},
                       {"readID", Json::string(sheet.readID)},
                       {"pageImages", std::move(images)},
                       {"flags", Json::writeArray(sheet.flags)},
                       {"excluded", sheet.excluded},
                       {"gradedAt", Json::date(sheet.gradedAt)}};
    if (sheet.idCrop)
        result["idCrop"] = Json::bytes(*sheet.idCrop);
    if (sheet.name)
        result["name"] = toJson(*sheet.name);
    if (sheet.nameCrop)
        result["nameCrop"] = Json::bytes(*sheet.nameCrop);
    if (sheet.rescanned)
        result["rescanned"] = Json::date(*sheet.rescanned);
    return result;
}

// Sets each field that `toJson` writes, so an absent optional key clears what the sheet held
// before. Fields aren't checked against each other: a flag may name a row that `marks` doesn't
// have, which is why the methods above test positions before using them.
void fromJson(const Json::Value& value, ScannedSheet& sheet)
{
    sheet.id = Json::toUuid(Json::required(value, "id"));
    sheet.number = Json::toInt(Json::required(value, "number"));
    sheet.source = Json::toString(Json::required(value, "source"));
    sheet.sourcePages = Json::toIntArray(Json::required(value, "sourcePages"));
    sheet.version = Json::toInt(Json::required(value, "version"));
    sheet.marks = Json::readArray<MarkRead>(Json::required(value, "marks"));
    sheet.idColumns = Json::readArray<MarkRead>(Json::required(value, "idColumns"));
    sheet.readID = Json::toString(Json::required(value, "readID"));
    sheet.idCrop = Json::readOptionalKey<QByteArray>(value, "idCrop");
    sheet.pageImages = Json::readArray<QUuid>(Json::required(value, "pageImages"));
    sheet.flags = Json::readArray<ReviewFlag>(Json::required(value, "flags"));
    sheet.excluded = Json::toBool(Json::required(value, "excluded"));
    sheet.gradedAt = Json::toDate(Json::required(value, "gradedAt"));
    sheet.name = Json::readOptionalKey<NameRead>(value, "name");
    sheet.nameCrop = Json::readOptionalKey<QByteArray>(value, "nameCrop");
    sheet.rescanned = Json::readOptionalKey<Date>(value, "rescanned");
}

// `problem` and `orphanPage` are each written only when present, so a reloaded issue gives the
// same title as before.
Json::Value toJson(const ScanIssue& issue)
{
    Json::Value result{{"id", Json::uuid(issue.id)},
                       {"source", Json::string(issue.source)},
                       {"sourcePage", issue.sourcePage},
                       {"dismissed", issue.dismissed}};
    if (issue.problem)
        result["problem"] = toJson(*issue.problem);
    if (issue.orphanPage)
        result["orphanPage"] = *issue.orphanPage;
    if (issue.image)
        result["image"] = Json::uuid(*issue.image);
    // Written only when true; a missing key reads back as false, so both values survive a save and
    // files without the key still load.
    if (issue.blackAndWhite)
        result["blackAndWhite"] = true;
    return result;
}

void fromJson(const Json::Value& value, ScanIssue& issue)
{
    issue.id = Json::toUuid(Json::required(value, "id"));
    issue.source = Json::toString(Json::required(value, "source"));
    issue.sourcePage = Json::toInt(Json::required(value, "sourcePage"));
    issue.problem = Json::readOptionalKey<PageProblem>(value, "problem");
    issue.orphanPage = Json::readOptionalKey<int>(value, "orphanPage");
    issue.image = Json::readOptionalKey<QUuid>(value, "image");
    issue.dismissed = Json::toBool(Json::required(value, "dismissed"));
    issue.blackAndWhite = Json::readOptionalKey<bool>(value, "blackAndWhite").value_or(false);
}
