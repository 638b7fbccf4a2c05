/*
 * Checks that an exam document counts its open work correctly and that the on-disk library stores,
 * lists, replaces and deletes such documents without losing data. A shared helper builds one small
 * graded document; tests either save it through the library or write raw, often damaged, bytes
 * straight into the library's Tests folder, then compare what loadAll returns. Expectations look
 * at the folder as well as at the loaded values, so leftover temporaries and files set aside are
 * noticed. Library tests work in their own temporary folders. A few change process-wide settings,
 * such as an environment variable or the file-size limit, and must put them back before they end.
 */
#include "Library/Assembly.h"
#include "Library/ExamLibrary.h"
#include "Reports/Scoring.h"

#include "LibraryFixtures.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;
using Fixtures::flag;
using TestSupport::TemporaryFolder;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid identifier. Pass
// literals here, not values read from a document.
QUuid uuid(const char* text)
{
    return *Json::parseUuid(QString::fromLatin1(text));
}

QString qpath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// ASSERT macros return from the function they stand in, which is why this returns void. A failure
// here ends the helper but not the calling test, which goes on with the file missing or short.
void writeFile(const fs::path& path, const QByteArray& bytes)
{
    // Lets a test place files under Tests before the library has ever saved anything, since the
    // library creates that folder itself on save.
    fs::create_directories(path.parent_path());
    QFile file(qpath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A small but complete document: a keyed test, a roster, one graded sheet with flags,
// one issue.
ExamDocument document(const QString& title = QStringLiteral("Quiz"), Date modified = Date{710000000})
{
    // Each call yields an exam with its own identifier. Tests that save two documents side by side
    // depend on that, because the identifier becomes the file name.
    Exam exam = Fixtures::exam(20, 4, 4);
    exam.title = title;
    // ABCD five times over gives 20 letters, one for each of the 20 questions, so no unkeyed
    // question keeps the document from being ready for results.
    exam.pasteKey(QStringLiteral("ABCDABCDABCDABCDABCD"), 0);
    const Roster roster{{{"0042", "Ada", "Grey"}}, QStringLiteral("class.csv")};
    // The fills 0.6 and 0.7 in one row are both strong enough to count, which yields the single
    // row flag. The page without marks yields the single issue. The empty last argument means
    // there are no earlier sheets, so this one gets number 1.
    const AssemblyResult graded = Assembly::assemble(
        {Fixtures::page(exam, 0, 1, 1, {{3, Fixtures::row({0.6, 0.7, 0, 0})}}, "0042"),
         Fixtures::problemPage(2, PageProblem::noMarks())},
        exam, roster, {});
    // The modified date comes from the caller or the fixed default, never from the clock, so
    // documents made here tie on date unless a test says otherwise.
    return ExamDocument{exam, roster, graded.sheets, graded.issues, modified};
}

// Uses EXPECT because an ASSERT can't return from a function with a result. When encoding fails
// the test is marked failed and the caller gets empty bytes.
QByteArray encoded(const ExamDocument& doc)
{
    const auto bytes = Json::encodeValue(doc);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : QByteArray();
}

// The file names of a folder in the order the file system lists them.
std::vector<std::string> listing(const fs::path& folder)
{
    // The names stay unsorted because tests on equal dates compare loadAll with this very order.
    // Sorting here would break them wherever the file system lists names differently.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Keeps the order of the documents, so comparing the result checks both which ones loaded and how
// they were sorted.
std::vector<QString> titles(const std::vector<ExamDocument>& documents)
{
    std::vector<QString> result;
    for (const ExamDocument& d : documents)
        result.push_back(d.exam.title);
    return result;
}

// --- the document ------------------------------------------------------------------------

TEST(ExamDocument, CountsAndReadiness)
{
    ExamDocument doc = document();
    ASSERT_EQ(doc.sheets.size(), 1u);
    ASSERT_EQ(doc.issues.size(), 1u);
    EXPECT_EQ(doc.id(), doc.exam.id);
    // One open row flag (the ID is clean and on the roster) and one open issue.
    EXPECT_EQ(doc.openItemCount(), 2);
    EXPECT_FALSE(doc.isReadyForResults());

    // The count is the open flags on graded sheets plus the open issues: 1 + 1 = 2 at first, 1
    // once the flag is accepted, 0 once the issue is dismissed.
    doc.sheets[0].flags[0].resolution = Resolution::makeAccept();
    EXPECT_EQ(doc.openItemCount(), 1);
    doc.issues[0].dismissed = true;
    EXPECT_EQ(doc.openItemCount(), 0);
    EXPECT_TRUE(doc.openIssues().empty());
    EXPECT_TRUE(doc.isReadyForResults());

    // Nothing is open at this point, so the change in readiness can come from the missing answer
    // alone.
    doc.exam.setAnswer(5, std::nullopt);
    EXPECT_FALSE(doc.isReadyForResults()) << "an unkeyed question";
    doc.exam.setKey(5, {}, 1, true);
    EXPECT_TRUE(doc.isReadyForResults()) << "a dropped question needs no key";

    // All sheets left out: nothing graded, and their open flags count for nothing.
    doc.sheets[0].flags[0].resolution.reset();
    doc.sheets[0].excluded = true;
    EXPECT_TRUE(doc.gradedSheets().empty());
    EXPECT_EQ(doc.openItemCount(), 0);
    EXPECT_FALSE(doc.isReadyForResults());

    // Reopening an issue makes it count again.
    doc.sheets[0].excluded = false;
    // With the sheet back and its flag settled by a choice, the total is 0 flags + 1 issue = 1.
    doc.sheets[0].flags[0].resolution = Resolution::makeChoice(1);
    doc.issues[0].dismissed = false;
    EXPECT_EQ(doc.openIssues().size(), 1u);
    EXPECT_EQ(doc.gradedSheets().size(), 1u);
    EXPECT_EQ(doc.openItemCount(), 1);
}

TEST(ExamDocument, AppendAndRefresh)
{
    ExamDocument doc = document();
    const Date before = doc.modified;
    // Passing the existing sheets is what makes the new one number 2 and lets the repeated ID 0042
    // be noticed. With an empty list it would start at 1 with no duplicate flag.
    const AssemblyResult more = Assembly::assemble(
        {Fixtures::page(doc.exam, 0, 1, 1, {}, "0042"), Fixtures::problemPage(2, PageProblem::noCode())}, doc.exam,
        doc.roster, doc.sheets);
    ASSERT_EQ(more.sheets.size(), 1u);
    EXPECT_EQ(more.sheets[0].number, 2);
    doc.append(more.sheets, more.issues);
    // Appending moves the date forward from the fixed start value, unlike refreshFlags further
    // down, which must leave it alone.
    EXPECT_GT(doc.modified, before);
    ASSERT_EQ(doc.sheets.size(), 2u);
    ASSERT_EQ(doc.issues.size(), 2u);
    EXPECT_EQ(doc.sheets[1], more.sheets[0]);
    EXPECT_EQ(doc.issues[1], more.issues[0]);
    EXPECT_EQ(doc.sheets[1].flags[0].note, QStringLiteral("ID 0042 is also on sheet 1."));

    // Leaving the first sheet out and refreshing clears the duplicate; the date stays.
    doc.sheets[0].excluded = true;
    // Taken after append, so the comparison below measures the effect of refreshFlags and nothing
    // else.
    const Date modified = doc.modified;
    doc.refreshFlags();
    EXPECT_TRUE(doc.sheets[1].flags.empty());
    EXPECT_EQ(doc.modified, modified);
}

TEST(ExamDocument, StoredFormNeedsAllFiveKeys)
{
    const Json::Value full = toJson(document());
    for (const char* key : {"exam", "roster", "sheets", "issues", "modified"}) {
        // Starting from a full copy on each pass leaves exactly one key at fault, so a failure
        // message naming the key points at the cause. A null must be refused just as an absent key
        // is.
        Json::Value without = full;
        without.erase(key);
        EXPECT_FALSE(Json::decodeValue<ExamDocument>(Json::dump(without)).ok()) << key;
        Json::Value nulled = full;
        nulled[key] = nullptr;
        EXPECT_FALSE(Json::decodeValue<ExamDocument>(Json::dump(nulled)).ok()) << key;
    }
    Json::Value wrong = full;
    wrong["modified"] = "yesterday";
    EXPECT_FALSE(Json::decodeValue<ExamDocument>(Json::dump(wrong)).ok());
    // Resetting to the full document drops the bad date first. Otherwise that fault alone would
    // make the decode fail and the sheets check would pass for the wrong reason.
    wrong = full;
    wrong["sheets"] = Json::Value::object();
    EXPECT_FALSE(Json::decodeValue<ExamDocument>(Json::dump(wrong)).ok());
}

// --- the library -------------------------------------------------------------------------

TEST(ExamLibrary, GoldenDocumentReadsFieldForField)
{
    TemporaryFolder folder;
    const QByteArray golden = TestSupport::readFile(TestSupport::dataPath("library/golden.json"));
    ASSERT_FALSE(golden.isEmpty());
    // The file name is the exam's own identifier in upper case. The save near the end therefore
    // lands on this same file, and the reload finds one document, not two.
    writeFile(folder.path() / "Tests" / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.json", golden);
    const ExamLibrary library(qpath(folder.path()));
    const auto documents = library.loadAll();
    ASSERT_EQ(documents.size(), 1u);
    const ExamDocument& doc = documents[0];

    // Compared exactly, without a tolerance: the number in the text has to become the same double
    // as this literal, so a reader that rounds or goes through a shorter type fails.
    EXPECT_EQ(doc.modified.secondsSince2001, 712345678.123456);
    const Exam& exam = doc.exam;
    EXPECT_EQ(exam.id, uuid("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    EXPECT_EQ(exam.shortCode(), QStringLiteral("3F2504E0"));
    EXPECT_EQ(exam.title, QStringLiteral("Biología – Quiz 1"));
    EXPECT_EQ(exam.created.secondsSince2001, 700000000.5);
    EXPECT_EQ(exam.signature(), (LayoutSignature{3, 4, 2, Paper::letter}));
    // The first question takes choice 1 for one point, the second takes choice 0 or 2 with 2.5
    // points, and the third is dropped, so its empty answer list is valid.
    EXPECT_EQ(exam.key, (std::vector<QuestionKey>{{{1}, 1, false}, {{0, 2}, 2.5, false}, {{}, 1, true}}));
    ASSERT_EQ(exam.versions.size(), 2u);
    EXPECT_EQ(exam.versions[0], (ExamVersion{0, {0, 1, 2}, std::nullopt}));
    // The order is a permutation of the 3 questions, and the three inner lists are permutations of
    // the 4 choices. Version 0 above has no choice orders at all, which must read as absent, not
    // as an empty list.
    EXPECT_EQ(exam.versions[1],
              (ExamVersion{1, {2, 0, 1}, std::vector<std::vector<int>>{{1, 0, 2, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}}}));
    EXPECT_TRUE(exam.shuffleChoices);
    // This is 2^64 - 59, too large for a signed 64-bit number and not exactly representable as a
    // double. Reading it through either type would change the seed.
    EXPECT_EQ(exam.seed, 18446744073709551557ULL);
    ASSERT_TRUE(exam.questions.has_value());
    ASSERT_EQ(exam.questions->size(), 3u);
    EXPECT_EQ((*exam.questions)[1].explanation, QStringLiteral("Two answers count."));
    EXPECT_EQ((*exam.questions)[2].choices[0], QStringLiteral("1/2")) << "an escaped slash";

    EXPECT_EQ(doc.roster, (Roster{{{"0042", "Ada", "Grey"}, {"7", "", "Lovelace"}}, QStringLiteral("Period 3.csv")}));

    ASSERT_EQ(doc.sheets.size(), 2u);
    const ScannedSheet& first = doc.sheets[0];
    EXPECT_EQ(first.id, uuid("8D0C3D7E-58A4-4D3B-9F1E-0C2B7A6E5F41")) << "lower-case UUID text reads too";
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.source, QStringLiteral("Period 3 scan.pdf"));
    EXPECT_EQ(first.sourcePages, std::vector<int>{4});
    EXPECT_EQ(first.version, 1);
    // Three kinds of row: a clear 0.9 that reads as choice 1; 0.6 against 0.7, which reads as no
    // choice with a double flag and 1, the index of the stronger fill, as its last value; and an
    // empty row that has neither choice nor suggestion.
    EXPECT_EQ(first.marks, (std::vector<MarkRead>{{{0, 0.9, 0.1, 0}, 1, std::nullopt, 1},
                                                  {{0.6, 0.7, 0, 0}, std::nullopt, MarkFlag::double_, 1},
                                                  {{0, 0, 0, 0}, std::nullopt, MarkFlag::blank, std::nullopt}}));
    // The filled positions 4 and 2 are the digits of the ID read as 42. The fill of 1.5 shows that
    // values above 1 load as stored and aren't clamped.
    EXPECT_EQ(first.idColumns, (std::vector<MarkRead>{{{0, 0, 0, 0, 0.95, 0, 0, 0, 0, 0}, 4, std::nullopt, 4},
                                                      {{0, 0, 1.5, 0, 0, 0, 0, 0, 0, 0}, 2, std::nullopt, 2}}));
    EXPECT_EQ(first.readID, QStringLiteral("42"));
    // These bytes aren't valid UTF-8, so a crop that passed through text handling on the way in
    // would come out changed.
    EXPECT_EQ(first.idCrop, QByteArray("\xfb\xff\xbf"));
    EXPECT_EQ(first.pageImages, std::vector<QUuid>{uuid("C56A4180-65AA-42EC-A945-5FD21DEC0538")});
    ASSERT_EQ(first.flags.size(), 3u);
    EXPECT_EQ(first.flags[0], (ReviewFlag{uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"), FlagKind::studentID,
                                          std::nullopt, std::nullopt, {}, std::nullopt,
                                          QStringLiteral("ID 42 is also on sheet 2."), Resolution::makeStudent("0042")}));
    EXPECT_EQ(first.flags[1], (ReviewFlag{uuid("7C9E6679-7425-40DE-944B-E07FC1F90AE7"), FlagKind::double_, 1,
                                          QByteArray("row"), {0.6, 0.7, 0, 0}, 1,
                                          QStringLiteral("B and A are both marked."), Resolution::makeChoice(0)}));
    EXPECT_EQ(first.flags[2], (ReviewFlag{uuid("A8098C1A-F86E-11DA-BD1A-00112444BE1E"), FlagKind::blank, 2,
                                          std::nullopt, {0, 0, 0, 0}, std::nullopt,
                                          QStringLiteral("No bubble is filled."), std::nullopt}))
        << "a null suggestion reads as absent";
    EXPECT_FALSE(first.excluded);
    EXPECT_EQ(first.gradedAt.secondsSince2001, 700000100.25);
    EXPECT_EQ(first.name, (NameRead{QStringLiteral("Ada Grey"), {QStringLiteral("Ada Gray"), QStringLiteral("Ada Grev")}, 0.87}));
    EXPECT_EQ(first.nameCrop, QByteArray("name"));
    EXPECT_EQ(first.rescanned, Date{700000200.75});
    // The settled student flag overrides the ID that was read: the bubbles say 42, the resolution
    // says 0042.
    EXPECT_EQ(first.effectiveStudentID(), QStringLiteral("0042"));
    // The first mark stands as read, the double mark takes choice 0 from its resolution although 1
    // was suggested, and the blank one stays unanswered because its flag is still open.
    EXPECT_EQ(first.effectiveMarks(), (std::vector<std::optional<int>>{1, 0, std::nullopt}));

    const ScannedSheet& second = doc.sheets[1];
    EXPECT_EQ(second.number, 2);
    EXPECT_TRUE(second.excluded);
    EXPECT_TRUE(second.idColumns.empty());
    EXPECT_TRUE(second.pageImages.empty());
    EXPECT_FALSE(second.idCrop || second.name || second.nameCrop || second.rescanned);
    ASSERT_EQ(second.flags.size(), 3u);
    EXPECT_EQ(second.flags[0].resolution, Resolution::makeAccept());
    EXPECT_EQ(second.flags[1].resolution, Resolution::makeBlank());
    // Index 0 is a real suggestion and must not be mistaken for an absent one.
    EXPECT_EQ(second.flags[1].suggestion, 0);
    EXPECT_EQ(second.flags[2].kind, FlagKind::missingPage);
    EXPECT_EQ(second.flags[2].resolution, Resolution::makeExclude());
    EXPECT_EQ(second.flags[2].note,
              QStringLiteral("Page 2 wasn't in the scan. Accept it with those answers blank, or leave the sheet out."));
    EXPECT_TRUE(second.openFlags().empty());
    EXPECT_EQ(second.effectiveStudentID(), std::nullopt);

    ASSERT_EQ(doc.issues.size(), 4u);
    EXPECT_EQ(doc.issues[0], (ScanIssue{uuid("6BA7B811-9DAD-11D1-80B4-00C04FD430C8"), "Period 3 scan.pdf", 1,
                                        PageProblem::noCode(), std::nullopt,
                                        uuid("6BA7B812-9DAD-11D1-80B4-00C04FD430C8"), false}));
    EXPECT_EQ(doc.issues[1].problem, PageProblem::otherExam("ABCD1234"));
    EXPECT_TRUE(doc.issues[1].dismissed);
    EXPECT_EQ(doc.issues[2].problem, PageProblem::layoutChanged({20, 5, 6, Paper::a4}));
    // An issue needs no page problem. Here that field is absent and a page number of 2 is stored
    // instead, from which the title is worked out.
    EXPECT_EQ(doc.issues[3], (ScanIssue{uuid("DC1B4F36-7E5B-4B48-9F5C-0D2B2E3C4A51"), "extra.pdf", 6, std::nullopt, 2,
                                        std::nullopt, false}));
    EXPECT_EQ(doc.issues[3].title(), QStringLiteral("Page 2 without page 1"));

    // Derived values over the golden document.
    EXPECT_EQ(doc.gradedSheets().size(), 1u);
    EXPECT_EQ(doc.openIssues().size(), 3u);
    // The 1 is the unresolved blank flag of the first sheet, whose other two flags are settled.
    // The 3 are the issues not dismissed out of four. The second sheet is left out and adds
    // nothing.
    EXPECT_EQ(doc.openItemCount(), 1 + 3);
    EXPECT_FALSE(doc.isReadyForResults());

    // Saved again, compactly, and read back the same.
    ASSERT_TRUE(library.save(doc).ok());
    const QByteArray saved =
        TestSupport::readFile(folder.path() / "Tests" / "3F2504E0-4F89-41D3-9A0C-0305E82C3301.json");
    EXPECT_FALSE(saved.contains('\n'));
    EXPECT_FALSE(saved.contains("unknownKey")) << "unknown keys are not carried over";
    EXPECT_TRUE(saved.contains("18446744073709551557")) << "the seed is written whole";
    const auto reloaded = library.loadAll();
    ASSERT_EQ(reloaded.size(), 1u);
    // Comparing whole documents catches a field that is read correctly but forgotten when writing,
    // which the checks on single fields above can't.
    EXPECT_EQ(reloaded[0], doc);
}

TEST(ExamLibrary, SaveAndLoadRoundTrip)
{
    TemporaryFolder folder;
    // Neither level of this path exists yet. Loading must treat that as an empty library, and the
    // first save must create the whole chain of folders.
    const fs::path root = folder.path() / "deeper" / "Ovelle";
    const ExamLibrary library(qpath(root));
    EXPECT_EQ(library.folder(), qpath(root));
    EXPECT_TRUE(library.loadAll().empty()) << "no library folder yet";

    const ExamDocument doc = document();
    const auto saved = library.save(doc);
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
    const std::string fileName = Json::uuidText(doc.id()).toStdString() + ".json";
    // Matching the complete listing, not just looking for the file, is what reveals a temporary
    // left behind by the save.
    EXPECT_EQ(listing(root / "Tests"), std::vector<std::string>{fileName}) << "upper-case id, no temporaries left";
    // The groups are 8-4-4-4-12 hexadecimal digits. The character class has no lower-case letters,
    // and the \A and \z anchors leave no room for braces or trailing characters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json\\z"))
                    .match(QString::fromStdString(fileName))
                    .hasMatch())
        << fileName;
    auto loaded = library.loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], doc);

    // Saving again replaces the file.
    ExamDocument changed = doc;
    // The title changes but the identifier doesn't, so the second save has to land on the same
    // file name.
    changed.exam.title = QStringLiteral("Renamed");
    changed.sheets[0].flags[0].resolution = Resolution::makeChoice(1);
    ASSERT_TRUE(library.save(changed).ok());
    loaded = library.loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], changed);
    EXPECT_EQ(listing(root / "Tests").size(), 1u);
}

TEST(ExamLibrary, LoadSkipsWhatIsNotADocument)
{
    TemporaryFolder folder;
    const fs::path tests = folder.path() / "Tests";
    const ExamDocument good = document(QStringLiteral("Good"));
    // This file and the next two hold complete, valid documents. Their names alone must rule them
    // out: a leading dot-underscore, an upper-case extension, and an extension other than json.
    writeFile(tests / ("._" + Json::uuidText(document().id()).toStdString() + ".json"), encoded(document("Dot")));
    writeFile(tests / "Upper.JSON", encoded(document("Upper")));
    writeFile(tests / "notes.txt", encoded(document("Text extension")));
    writeFile(tests / "readme.json", "Just some text, not JSON.");
    const QByteArray whole = encoded(document("Truncated"));
    writeFile(tests / "truncated.json", whole.left(whole.size() / 2));
    // Still well-formed JSON, so this one has to be turned down by the document decoder, whereas
    // the truncated file before it already fails to parse.
    Json::Value noIssues = toJson(document("No issues"));
    noIssues.erase("issues");
    writeFile(tests / "noissues.json", Json::dump(noIssues));
    writeFile(tests / "empty.json", "");
    writeFile(tests / "array.json", "[]");
    // Numbers no double holds, anywhere in a document, and a date no clock reaches.
    for (const char* number : {"1e999", "-1E400"}) {
        QByteArray bytes = encoded(document("Out of range"));
        // Edited as text because a JSON value built in memory can't carry a number beyond the
        // range of a double. The search string relies on the compact form, with no space after the
        // colon.
        bytes.replace("\"questionCount\":20", QByteArray("\"questionCount\":") + number);
        // Replacing a string that isn't found changes nothing and reports nothing. Without this
        // check a change in formatting would leave a valid file here and hide the reason for the
        // failure below.
        ASSERT_TRUE(bytes.contains(number));
        writeFile(tests / (std::string("range") + number + ".json"), bytes);
    }
    Json::Value farDate = toJson(document("Far date"));
    // 1e300 is an ordinary finite double, so it parses. It has to be refused because of its size
    // as a date, both here and in the nested date of the sheet below.
    farDate["modified"] = 1e300;
    writeFile(tests / "far-date.json", Json::dump(farDate));
    Json::Value farGraded = toJson(document("Far graded"));
    farGraded["sheets"][0]["gradedAt"] = -1e300;
    writeFile(tests / "far-graded.json", Json::dump(farGraded));
    // A folder whose name ends in .json must be passed over, not opened as a document.
    fs::create_directories(tests / "folder.json");
    writeFile(tests / "good.json", encoded(good));
    writeFile(tests / "good.json.bak", encoded(document("Backup")));

    const auto loaded = ExamLibrary(qpath(folder.path())).loadAll();
    EXPECT_EQ(titles(loaded), std::vector<QString>{"Good"});
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], good);
    // Skipped files are left where they are.
    EXPECT_TRUE(fs::exists(tests / "truncated.json"));
}

TEST(ExamLibrary, NewestFirstAndEqualDatesInListingOrder)
{
    TemporaryFolder folder;
    const fs::path tests = folder.path() / "Tests";
    writeFile(tests / "a.json", encoded(document("Tie A", Date{720000000})));
    writeFile(tests / "old.json", encoded(document("Oldest", Date{600000000})));
    writeFile(tests / "b.json", encoded(document("Tie B", Date{720000000})));
    writeFile(tests / "new.json", encoded(document("Newest", Date{730000000.5})));
    writeFile(tests / "c.json", encoded(document("Tie C", Date{720000000})));
    // Later than the ties by one millisecond. Comparing dates as whole seconds would make it a
    // fourth tie and lose its place ahead of them.
    writeFile(tests / "fraction.json", encoded(document("Just later", Date{720000000.001})));

    std::vector<QString> ties;
    for (const std::string& name : listing(tests))
        if (name.size() == 6 && name[1] == '.')
            ties.push_back(QStringLiteral("Tie ") + QChar(name[0]).toUpper());
    std::vector<QString> expected{"Newest", "Just later"};
    expected.insert(expected.end(), ties.begin(), ties.end());
    expected.push_back("Oldest");
    EXPECT_EQ(titles(ExamLibrary(qpath(folder.path())).loadAll()), expected);
}

// Files are parsed side by side; the result must still be every readable file, in the
// listing's order where dates tie, whatever order the parsing finished in.
TEST(ExamLibrary, AManyFileLibraryLoadsWholeAndInListingOrder)
{
    TemporaryFolder folder;
    const fs::path tests = folder.path() / "Tests";
    for (int i = 0; i < 64; ++i) {
        const std::string name = "t" + std::to_string(i);
        // Hits i = 3, 10, 17 and so on up to 59, which is 9 damaged files spread among the good
        // ones. That leaves 64 - 9 = 55 to load, and a damaged one must neither stop its
        // neighbours nor leave a gap.
        if (i % 7 == 3)
            writeFile(tests / (name + ".json"), QByteArray("{\"exam\": [damaged"));
        else
            writeFile(tests / (name + ".json"), encoded(document(QString::fromStdString(name), Date{720000000})));
    }

    std::vector<QString> expected;
    for (const std::string& file : listing(tests)) {
        // stoi stops at the first character that isn't a digit, so t12.json gives 12. Below,
        // cutting the five characters of .json from the end gives back the title t12.
        const int number = std::stoi(file.substr(1));
        if (number % 7 != 3)
            expected.push_back(QString::fromStdString(file.substr(0, file.size() - 5)));
    }
    ASSERT_EQ(expected.size(), 55u);
    EXPECT_EQ(titles(ExamLibrary(qpath(folder.path())).loadAll()), expected);
}

TEST(ExamLibrary, TwoFilesWithOneIdentifier)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    ExamDocument doc = document(QStringLiteral("Original"));
    ASSERT_TRUE(library.save(doc).ok());
    ExamDocument copy = doc;
    copy.exam.title = QStringLiteral("Copy");
    const QByteArray copyBytes = encoded(copy);
    // The identifier inside equals that of the saved document, but the file name doesn't. Loading
    // goes through files and doesn't merge by identifier, so both are expected.
    writeFile(folder.path() / "Tests" / "copy.json", copyBytes);
    EXPECT_EQ(library.loadAll().size(), 2u);

    doc.exam.title = QStringLiteral("Saved");
    ASSERT_TRUE(library.save(doc).ok());
    EXPECT_EQ(TestSupport::readFile(folder.path() / "Tests" / "copy.json"), copyBytes);
    auto names = titles(library.loadAll());
    // Both documents carry the same date, so their order follows the folder listing and can't be
    // predicted. Sorting the titles makes the comparison independent of it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{"Copy", "Saved"}));
}

TEST(ExamLibrary, IdentifiersNeverBecomeOtherPaths)
{
    TemporaryFolder folder;
    const fs::path root = folder.path() / "lib";
    Json::Value evil = toJson(document("Evil"));
    // An identifier is used to build file and folder names, so text that isn't a UUID has to fail
    // at loading, before it can take part in a path. The same holds for the image identifier
    // below.
    evil["exam"]["id"] = "../../x";
    writeFile(root / "Tests" / "evil.json", Json::dump(evil));
    Json::Value evilImage = toJson(document("Evil image"));
    evilImage["sheets"][0]["pageImages"] = Json::Value::array({"../../../escape"});
    writeFile(root / "Tests" / "evil-image.json", Json::dump(evilImage));
    Json::Value braces = toJson(document("Braces"));
    // Qt's own UUID parser accepts the form in braces. The stored format allows the bare form
    // alone, so passing the text straight to Qt would let this document load.
    braces["exam"]["id"] = "{" + braces["exam"]["id"].get<std::string>() + "}";
    writeFile(root / "Tests" / "braces.json", Json::dump(braces));

    const ExamLibrary library(qpath(root));
    EXPECT_TRUE(library.loadAll().empty());
    // Nothing was made beside the library.
    EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"lib"});
}

TEST(ExamLibrary, DamagedDocumentsLoadAsStoredOrAreSkipped)
{
    TemporaryFolder folder;
    const fs::path tests = folder.path() / "Tests";

    // Sheets that don't fit the test still load: every reader checks its own indexes.
    Json::Value odd = toJson(document("Odd sheets"));
    odd["sheets"][0]["version"] = 7;
    // One row in place of 20, reading choice 2. It loads as it is, and effectiveMarks below
    // returns that single entry without padding.
    odd["sheets"][0]["marks"] = Json::Value::array({toJson(Fixtures::cleanRow(2))});
    // The flag points far past the one row that is left, and its resolution names choice 9.
    // Applying it must not index out of range, yet it still counts as settled.
    odd["sheets"][0]["flags"][0]["position"] = 500;
    odd["sheets"][0]["flags"][0]["resolution"] = Json::Value::parse(R"({"choice":{"_0":9}})");
    odd["sheets"][0]["idColumns"] = Json::Value::array();
    // The next sheet would be numbered one higher, which overflows a signed int. Assembly has to
    // stay at the maximum, as the end of this test checks.
    odd["sheets"][0]["number"] = std::numeric_limits<int>::max();
    writeFile(tests / "odd.json", Json::dump(odd));

    // A test whose own counts don't fit is treated as damaged.
    const auto damagedExam = [&](const char* name, auto change) {
        Json::Value value = toJson(document(QString::fromLatin1(name)));
        change(value["exam"]);
        writeFile(tests / (std::string(name) + ".json"), Json::dump(value));
    };
    // Leaves 19 keys for 20 questions.
    damagedExam("short-key", [](Json::Value& e) { e["key"].erase(0); });
    damagedExam("huge-count", [](Json::Value& e) { e["questionCount"] = 100000; });
    damagedExam("no-versions", [](Json::Value& e) { e["versions"] = Json::Value::array(); });
    // 19 is a valid index for 20 questions, so a range check alone wouldn't find this. The order
    // is wrong because it no longer lists each question once.
    damagedExam("bad-order", [](Json::Value& e) { e["versions"][0]["order"][0] = 19; });
    damagedExam("one-choice", [](Json::Value& e) { e["choiceCount"] = 1; });
    damagedExam("key-choice", [](Json::Value& e) { e["key"][0]["correct"] = Json::Value::array({7}); });

    const auto loaded = ExamLibrary(qpath(folder.path())).loadAll();
    ASSERT_EQ(titles(loaded), std::vector<QString>{"Odd sheets"});
    ExamDocument doc = loaded[0];
    const ScannedSheet& sheet = doc.sheets[0];
    EXPECT_EQ(sheet.version, 7);
    EXPECT_EQ(sheet.effectiveMarks(), std::vector<std::optional<int>>{2});
    EXPECT_EQ(doc.openItemCount(), 1) << "the issue; the one flag is settled";
    // A version the test doesn't have scores as all unanswered.
    const SheetScore score = Scoring::scoreSheet(sheet, doc.exam);
    // A value-initialised vector of optionals holds 20 empty ones, so the responses are as long as
    // the exam, not as long as the single stored row.
    EXPECT_EQ(score.responses, std::vector<std::optional<int>>(20));
    EXPECT_EQ(score.earned, 0);
    doc.refreshFlags();
    EXPECT_EQ(doc.sheets[0].readID, sheet.readID);
    const AssemblyResult more = Assembly::assemble({Fixtures::page(doc.exam, 0, 1, 1, {}, "0042")}, doc.exam,
                                                   doc.roster, doc.sheets);
    ASSERT_EQ(more.sheets.size(), 1u);
    EXPECT_EQ(more.sheets[0].number, std::numeric_limits<int>::max()) << "no overflow past the largest number";
}

TEST(ExamLibrary, FailedSaveLeavesTheOldFile)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    ExamDocument doc = document();
    ASSERT_TRUE(library.save(doc).ok());
    const fs::path file = folder.path() / "Tests" / (Json::uuidText(doc.id()).toStdString() + ".json");
    const QByteArray before = TestSupport::readFile(file);

    // JSON has no way to write NaN or infinity. The save must refuse such a value before it
    // touches the stored file, or the good copy would be replaced by one that can't be read back.
    doc.exam.key[0].points = std::nan("");
    const auto nanPoints = library.save(doc);
    ASSERT_FALSE(nanPoints.ok());
    EXPECT_FALSE(nanPoints.error().isEmpty());
    EXPECT_EQ(TestSupport::readFile(file), before);
    EXPECT_EQ(listing(folder.path() / "Tests").size(), 1u) << "no temporary left behind";

    // A fresh document has a new identifier, so a save that wrongly succeeded would add a second
    // file. The count of 1 below would then fail.
    doc = document();
    doc.sheets[0].flags[0].fills[0] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(library.save(doc).ok());
    doc = document();
    doc.modified = Date{std::nan("")};
    EXPECT_FALSE(library.save(doc).ok());
    EXPECT_EQ(listing(folder.path() / "Tests").size(), 1u);

    // A library folder that is a file: the file system's error, no crash.
    const fs::path blocked = folder.path() / "blocked";
    // A regular file stands where the library folder should be, so creating Tests or Images
    // beneath it can't succeed. Both kinds of save have to report that as an error with text.
    writeFile(blocked, "not a folder");
    const auto failed = ExamLibrary(qpath(blocked)).save(document());
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().isEmpty());
    const auto imagesFailed = ExamLibrary(qpath(blocked)).saveImages({{QUuid::createUuid(), "jpg"}}, doc.exam);
    ASSERT_FALSE(imagesFailed.ok());
    EXPECT_FALSE(imagesFailed.error().isEmpty());
}

// The library's files hold students' names and grades: a new one is as private as the
// user's umask makes it, and one saved again keeps the permissions it was given.
TEST(ExamLibrary, ItsFilesAreAsPrivateAsTheUmaskSays)
{
    // The mask drops the file type bits and keeps the permissions. A failed stat gives 0, which
    // equals none of the expected modes, so a missing file fails the comparison.
    const auto modeOf = [](const fs::path& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : mode_t(0);
    };
    // New files start from 0666 with the umask bits removed: 0666 without 077 is 0600, and 0666
    // without 022 is 0644.
    for (const auto& [mask, created] : {std::pair{077u, mode_t(0600)}, std::pair{022u, mode_t(0644)}}) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
        TemporaryFolder folder;
        const ExamLibrary library(qpath(folder.path()));
        const TestSupport::Umask umask(mask);
        ExamDocument doc = document();
        ASSERT_TRUE(library.save(doc).ok());
        const QUuid image = QUuid::createUuid();
        ASSERT_TRUE(library.saveImages({{image, "jpeg"}}, doc.exam).ok());
        const fs::path file = folder.path() / "Tests" / (Json::uuidText(doc.id()).toStdString() + ".json");
        const fs::path imageFile = folder.path() / "Images" / Json::uuidText(doc.exam.id).toStdString()
            / (Json::uuidText(image).toStdString() + ".jpg");
        EXPECT_EQ(modeOf(file), created);
        EXPECT_EQ(modeOf(imageFile), created);

        // 0640 differs from both modes a new file could get here. If a save put a fresh file in
        // place without copying the old permissions, the mode would fall back to 0600 or 0644 and
        // be noticed.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        doc.exam.title = QStringLiteral("Renamed");
        ASSERT_TRUE(library.save(doc).ok());
        EXPECT_EQ(modeOf(file), mode_t(0640)) << "kept when saved again";
    }
}

TEST(ExamLibrary, PageImages)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    const Exam exam = Fixtures::exam(20);

    ASSERT_TRUE(library.saveImages({}, exam).ok());
    EXPECT_FALSE(fs::exists(folder.path() / "Images")) << "an empty map creates nothing";

    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), gone = QUuid::createUuid();
    ASSERT_TRUE(library.saveImages({{a, "jpeg a"}, {b, "jpeg b"}}, exam).ok());
    const fs::path images = folder.path() / "Images" / Json::uuidText(exam.id).toStdString();
    EXPECT_TRUE(fs::is_regular_file(images / (Json::uuidText(a).toStdString() + ".jpg")));
    EXPECT_EQ(library.imageData(a, exam), QByteArray("jpeg a"));
    EXPECT_EQ(library.imageData(b, exam), QByteArray("jpeg b"));
    EXPECT_EQ(library.imageData(gone, exam), std::nullopt);
    // Only the test's identifier picks the folder.
    Exam other = Fixtures::exam(20);
    // The other exam is built by the same call but has its own identifier, so it sees no picture.
    // Giving it the first exam's identifier below makes the same picture appear.
    EXPECT_EQ(library.imageData(a, other), std::nullopt);
    other.id = exam.id;
    EXPECT_EQ(library.imageData(a, other), QByteArray("jpeg a"));

    // An identifier without a file may be mixed in with real ones. It is passed over, and the real
    // picture is still removed.
    library.removeImages({gone, a}, exam);
    EXPECT_EQ(library.imageData(a, exam), std::nullopt);
    EXPECT_EQ(library.imageData(b, exam), QByteArray("jpeg b"));
    library.removeImages({b}, exam);
    EXPECT_TRUE(fs::is_directory(images)) << "the folder stays";
    EXPECT_TRUE(fs::is_empty(images));
}

TEST(ExamLibrary, DeleteRemovesTheTestAndItsImages)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    library.deleteTest(QUuid::createUuid());  // nothing there at all
    EXPECT_TRUE(fs::is_empty(folder.path()));

    const ExamDocument kept = document(QStringLiteral("Kept"));
    const ExamDocument gone = document(QStringLiteral("Gone"));
    ASSERT_TRUE(library.save(kept).ok());
    ASSERT_TRUE(library.save(gone).ok());
    ASSERT_TRUE(library.saveImages({{QUuid::createUuid(), "k"}}, kept.exam).ok());
    ASSERT_TRUE(library.saveImages({{QUuid::createUuid(), "g"}}, gone.exam).ok());

    library.deleteTest(gone.id());
    EXPECT_EQ(titles(library.loadAll()), std::vector<QString>{"Kept"});
    // The pictures of a test sit in a folder named after its identifier, and here the folder
    // itself goes too, whereas removeImages leaves it in place.
    EXPECT_FALSE(fs::exists(folder.path() / "Images" / Json::uuidText(gone.id()).toStdString()));
    EXPECT_TRUE(fs::exists(folder.path() / "Images" / Json::uuidText(kept.id()).toStdString()));
    // Deleting has no result to check, so a repeated call must simply do nothing and leave the
    // other test alone.
    library.deleteTest(gone.id());  // again: already gone
    library.deleteTest(kept.id());
    EXPECT_TRUE(library.loadAll().empty());
    EXPECT_TRUE(fs::is_empty(folder.path() / "Images"));
}

// A test whose file can't be removed (here its folder is a read-only disk of its own)
// keeps its pictures: the file still names them.
TEST(ExamLibrary, DeletingATestWhoseFileStaysKeepsItsPictures)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    const ExamDocument test = document(QStringLiteral("Kept"));
    ASSERT_TRUE(library.saveImages({{QUuid::createUuid(), "jpeg"}}, test.exam).ok());
    // The folder has to exist beforehand because the read-only disk takes its place. The pictures
    // lie outside it and stay writable, so they survive only if the library decides to keep them.
    fs::create_directory(folder.path() / "Tests");
    const fs::path images = folder.path() / "Images" / Json::uuidText(test.id()).toStdString();
    // The first callback stores the test while the folder can still be written; the second runs
    // against the read-only state. What the second returns comes back as text, hence the sentence
    // built from the two counts.
    const TestSupport::ChildOutcome outcome = TestSupport::runWithReadOnlyDisk(
        folder.path() / "Tests", [&] { return library.save(test).ok(); },
        [&] {
            library.deleteTest(test.id());
            std::error_code gone;
            // With an error code the iterator doesn't throw when the folder is missing but equals
            // the end iterator. Pictures deleted by mistake are then reported as 0 instead of
            // ending the run with an exception.
            const auto pictures = std::distance(fs::directory_iterator(images, gone), fs::directory_iterator());
            return std::to_string(library.loadAll().size()) + " test, " + std::to_string(pictures) + " picture";
        });
    // Checked before the outcome is judged: where such a disk can't be set up, there is nothing to
    // test.
    if (!outcome.skipped.empty())
        GTEST_SKIP() << outcome.skipped;
    ASSERT_EQ(outcome.failed, "");
    EXPECT_EQ(outcome.output, "1 test, 1 picture");
}

TEST(ExamLibrary, DefaultFolderFollowsXdgDataHome)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // qgetenv returns an empty array both for an unset variable and for an empty one. This flag
    // tells them apart, so the end of the test can restore the exact earlier state.
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    TemporaryFolder folder;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder.path().string()));
    // EXPECT lets the test go on after a mismatch. An ASSERT would return before the variable is
    // restored, and later tests would use this temporary folder.
    EXPECT_EQ(ExamLibrary::defaultFolder(), qpath(folder.path()) + QStringLiteral("/Ovelle"));
    if (had)
        qputenv("XDG_DATA_HOME", previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

} // namespace

TEST(ExamLibrary, AFileThatFailedToLoadIsKeptBesideNotOverwritten)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    ExamDocument doc = document(QStringLiteral("Sheets of last week"));
    const fs::path tests = folder.path() / "Tests";
    const fs::path file = tests / (Json::uuidText(doc.id()).toStdString() + ".json");
    const fs::path kept = tests / (Json::uuidText(doc.id()).toStdString() + ".json.unreadable");

    // Written by a newer release, or damaged on disk: it doesn't load today.
    QByteArray damaged = encoded(doc);
    // Losing the last byte, the closing brace, is enough to make the text invalid while nearly all
    // the data is still there to be rescued.
    damaged.chop(1);
    // The damaged bytes go exactly where save will want to write. The library therefore has to
    // look at what is already in that place before replacing it.
    writeFile(file, damaged);
    ASSERT_TRUE(library.loadAll().empty());

    // A new test made with the same identifier (a duplicate, a restored backup) is saved.
    doc.exam.title = QStringLiteral("Made again");
    ASSERT_TRUE(library.save(doc).ok());
    EXPECT_EQ(TestSupport::readFile(kept), damaged) << "the old bytes are kept, renamed so they don't load";
    EXPECT_EQ(titles(library.loadAll()), std::vector<QString>{"Made again"});

    // A second damaged file for the same test gets its own name; nothing is lost.
    writeFile(file, "not a document");
    ASSERT_TRUE(library.save(doc).ok());
    EXPECT_EQ(TestSupport::readFile(kept), damaged);
    EXPECT_EQ(TestSupport::readFile(tests / (Json::uuidText(doc.id()).toStdString() + ".json.unreadable-2")),
              QByteArray("not a document"));

    // A file that loads is simply replaced, with nothing set aside.
    ASSERT_TRUE(library.save(doc).ok());
    // The three are the current document, .unreadable and .unreadable-2. A fourth would mean that
    // the readable file had been set aside as well.
    EXPECT_EQ(listing(tests).size(), 3u);
}

TEST(ExamLibrary, AFullDiskSaysWhy)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    // Saved before the limit applies, so the Tests folder exists and there is a good file that the
    // failed save could harm.
    ASSERT_TRUE(library.save(document(QStringLiteral("Small"))).ok());
    // A file-size limit fails the write as a full disk does, with the system's reason.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write returns the error EFBIG
    // instead, which is what the library has to report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Lowers the soft limit to 64 bytes, far less than an encoded document. The hard limit stays
    // as it was, so an ordinary process may raise the soft one again afterwards.
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto failed = library.save(document(QStringLiteral("Large")));
    // Restored before any assertion, because a failing ASSERT would return at once and leave the
    // limit on for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), QString::fromStdString(std::generic_category().message(EFBIG)));
    EXPECT_EQ(titles(library.loadAll()), std::vector<QString>{"Small"}) << "the stored file is untouched";
    EXPECT_EQ(listing(folder.path() / "Tests").size(), 1u) << "no temporary left behind";
}

// A file in a test's place that loads but holds another test (a copy put under the wrong
// name, a restored backup) is that other test's only copy as far as anyone knows: it is
// kept beside, as a file that doesn't load is, and the test saved takes its place.
TEST(ExamLibrary, AFileHoldingAnotherTestIsKeptBesideNotOverwritten)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    const fs::path tests = folder.path() / "Tests";
    ExamDocument saved = document(QStringLiteral("Unit 1"));
    ExamDocument other = document(QStringLiteral("Unit 2, graded"));
    // Brings the other document to six sheets, so it plainly holds more than the one about to be
    // saved. Pushing back an element of the same vector is well defined even when the vector has
    // to grow.
    for (int i = 0; i < 5; ++i)
        other.sheets.push_back(other.sheets.front());
    // Named after the document to be saved but filled with the other one. The two can be told
    // apart only by comparing the identifier inside the file with the one in its name.
    const fs::path place = tests / (Json::uuidText(saved.id()).toStdString() + ".json");
    const QByteArray otherBytes = encoded(other);
    writeFile(place, otherBytes);
    ASSERT_EQ(titles(library.loadAll()), std::vector<QString>{"Unit 2, graded"}) << "it loads, as the other test";

    ASSERT_TRUE(library.save(saved).ok());
    // Appending with += adds to the file name without a separator; the / operator would look for a
    // child of the file. It works on a copy, so place itself is unchanged.
    EXPECT_EQ(TestSupport::readFile(fs::path(place) += ".unreadable"), otherBytes) << "the other test's bytes, unchanged";
    // The file set aside no longer ends in .json, so the other test drops out of the library's
    // list although its bytes are still in the folder.
    EXPECT_EQ(titles(library.loadAll()), std::vector<QString>{"Unit 1"});

    // Its own file, once there, is replaced as usual.
    saved.exam.title = QStringLiteral("Unit 1, edited");
    ASSERT_TRUE(library.save(saved).ok());
    // Still the current file and the one set aside. The identifier inside now matches the name, so
    // the second save replaces the file and keeps nothing extra.
    EXPECT_EQ(listing(tests).size(), 2u);
    EXPECT_EQ(titles(library.loadAll()), std::vector<QString>{"Unit 1, edited"});
}
