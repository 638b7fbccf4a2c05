// The library listed by summary, read whole on demand, and cleared of what interrupted
// writes left behind; and files no test could be, which must never stop a load.
#include "Library/Assembly.h"
#include "Library/ExamLibrary.h"

#include "LibraryFixtures.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using TestSupport::TemporaryFolder;

namespace {

QString qpath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

void writeFile(const fs::path& path, const QByteArray& bytes)
{
    fs::create_directories(path.parent_path());
    QFile file(qpath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sets a file's (or a link's own) last write to `age` before now.
void age(const fs::path& path, std::chrono::seconds ago)
{
    const auto when = std::chrono::system_clock::now() - ago;
    const auto since = when.time_since_epoch();
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()),
                                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()
                                                  % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Picture-like bytes: Base64 of random bytes holds '/' and '+', as real crops do.
QByteArray crop(std::mt19937& random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A graded test as a class leaves it: sheets with ID and name crops, row flags with
// crops (open, settled, on a left-out sheet), an issue, and its page pictures.
ExamDocument gradedTest(const QString& title, Date modified, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Exam exam = Fixtures::exam(20, 4, 4, 2);
    exam.title = title;
    exam.pasteKey(QStringLiteral("ABCDABCDABCDABCDABCD"), 0);
    const Roster roster{{{"0042", "Ada", "Grey"}, {"0043", "Ben", "Hale"}}, QStringLiteral("period 2/3.csv")};
    std::vector<PageOutcome> pages;
    for (int s = 0; s < 4; ++s)
        pages.push_back(Fixtures::page(exam, s % 2, 1, s + 1, {{3, Fixtures::row({0.6, 0.7, 0, 0})}}, s < 2 ? "0042" : "0043"));
    pages.push_back(Fixtures::problemPage(5, PageProblem::noMarks()));
    AssemblyResult graded = Assembly::assemble(pages, exam, roster, {});
    for (ScannedSheet& sheet : graded.sheets) {
        sheet.idCrop = crop(random, 3000);
        sheet.nameCrop = crop(random, 2000);
        for (ReviewFlag& flag : sheet.flags)
            if (flag.position)
                flag.crop = crop(random, 700);
    }
    graded.sheets[1].flags.front().resolution = Resolution::makeChoice(2);
    graded.sheets[2].excluded = true;
    return ExamDocument{exam, roster, graded.sheets, graded.issues, modified};
}

QByteArray encoded(const ExamDocument& document)
{
    return Json::encodeValue(document).value();
}

std::vector<TestSummary> summaries(const std::vector<ExamDocument>& documents)
{
    std::vector<TestSummary> result;
    for (const ExamDocument& document : documents)
        result.push_back(TestSummary::of(document));
    return result;
}

std::vector<TestSummary> summaries(const ExamLibrary::Listing& listing)
{
    std::vector<TestSummary> result;
    for (const ExamLibrary::StoredTest& test : listing.tests)
        result.push_back(test.summary);
    return result;
}

std::string uuidName(const QUuid& id, const char* extension)
{
    return Json::uuidText(id).toStdString() + extension;
}

// --- listing by summary ------------------------------------------------------------------

// Every standard way of writing the same document lists as what reading it whole gives,
// and reads whole (crops parsed apart and put back) equal to what the strict reader makes
// of the whole text: crops and all.
TEST(LibraryListing, EveryFormOfADocumentListsAndLoadsAsReadingItWhole)
{
    TemporaryFolder folder;
    const fs::path tests = folder.path() / "Tests";
    const ExamLibrary library(qpath(folder.path()));

    // As this release writes it.
    ASSERT_TRUE(library.save(gradedTest(QStringLiteral("Saved"), Date{720000600}, 1)).ok());
    // Forward slashes escaped inside every string, as other encoders write Base64.
    QByteArray escaped = encoded(gradedTest(QStringLiteral("Escaped / slashes"), Date{720000500}, 2));
    ASSERT_TRUE(escaped.contains('/'));
    escaped.replace("/", "\\/");
    writeFile(tests / "escaped.json", escaped);
    // Indented, with spaces around every colon.
    writeFile(tests / "pretty.json",
              QByteArray::fromStdString(toJson(gradedTest(QStringLiteral("Pretty"), Date{720000400}, 3)).dump(2))
                  .replace("\":", "\" :"));
    // A picture key written with an escape, and quotes and backslashes where the scan for
    // strings must not lose its place.
    ExamDocument tricky = gradedTest(QStringLiteral("Say \"crop\": \\ and \\\"idCrop\\\":"), Date{720000300}, 4);
    tricky.sheets[0].source = QStringLiteral("ends in a backslash\\");
    tricky.roster.students[0].firstName = QStringLiteral("nameCrop");
    QByteArray trickyBytes = encoded(tricky);
    ASSERT_EQ(trickyBytes.count("\"idCrop\":"), 4);
    trickyBytes.replace(trickyBytes.indexOf("\"idCrop\":"), 9, "\"\\u0069dCrop\":");
    writeFile(tests / "tricky.json", trickyBytes);
    // Crops written as null: absent.
    Json::Value nulls = toJson(gradedTest(QStringLiteral("Null crops"), Date{720000200}, 5));
    nulls["sheets"][0]["idCrop"] = nullptr;
    nulls["sheets"][0]["flags"][0]["crop"] = nullptr;
    writeFile(tests / "nulls.json", Json::dump(nulls));
    // A test without sheets, and files that are no test at all.
    ASSERT_TRUE(library.save(ExamDocument{Fixtures::exam(5), {}, {}, {}, Date{720000100}}).ok());
    writeFile(tests / "truncated.json", escaped.left(escaped.size() / 2));
    writeFile(tests / "unterminated.json", "{\"exam\": \"never ends");
    Json::Value noIssues = toJson(gradedTest(QStringLiteral("No issues"), Date{720000000}, 6));
    noIssues.erase("issues");
    writeFile(tests / "no-issues.json", Json::dump(noIssues));
    writeFile(tests / "range.json", encoded(gradedTest(QStringLiteral("Range"), Date{720000000}, 7))
                                        .replace("\"questionCount\":20", "\"questionCount\":1e999"));
    writeFile(tests / "notes.txt", escaped);

    const std::vector<ExamDocument> whole = library.loadAll();
    ASSERT_EQ(whole.size(), 6u);
    const ExamLibrary::Listing listing = library.listTests();
    EXPECT_EQ(summaries(listing), summaries(whole));
    ASSERT_EQ(listing.tests.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(whole[i].exam.title.toStdString());
        const ExamLibrary::StoredTest& test = listing.tests[i];
        // The plain way: the strict reader over the whole text, crops parsed with the rest.
        const auto plain = Json::decodeValue<ExamDocument>(TestSupport::readFile(test.file.toStdString()));
        ASSERT_TRUE(plain.ok());
        EXPECT_EQ(whole[i], *plain);
        EXPECT_EQ(library.load(test), *plain);
        std::vector<QUuid> pictures;
        for (const ScannedSheet& sheet : whole[i].sheets)
            pictures.insert(pictures.end(), sheet.pageImages.begin(), sheet.pageImages.end());
        for (const ScanIssue& issue : whole[i].issues)
            if (issue.image)
                pictures.push_back(*issue.image);
        EXPECT_EQ(test.pictures, pictures) << "every picture a sheet or issue names";
    }
    // The graded summary counts what the sidebar shows.
    const TestSummary& saved = listing.tests[0].summary;
    EXPECT_EQ(saved.title, "Saved");
    EXPECT_EQ(saved.versionCount, 2);
    EXPECT_EQ(saved.gradedSheets, 3) << "one of four sheets left out";
    EXPECT_EQ(saved.openItems, whole[0].openItemCount());
    EXPECT_GT(saved.openItems, 0);
}

// A crop that isn't Base64 only shows when the test is read whole; the listing can't see
// it without reading the crops, so the whole read is what refuses it.
TEST(LibraryListing, ADamagedCropIsRefusedWhenTheTestIsReadWhole)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    const ExamDocument document = gradedTest(QStringLiteral("Damaged crop"), Date{720000000}, 8);
    QByteArray bytes = encoded(document);
    const qsizetype at = bytes.indexOf("\"idCrop\":\"") + 12;
    bytes[at] = '*';
    writeFile(folder.path() / "Tests" / uuidName(document.id(), ".json"), bytes);

    EXPECT_TRUE(library.loadAll().empty());
    const ExamLibrary::Listing listing = library.listTests();
    ASSERT_EQ(listing.tests.size(), 1u);
    EXPECT_EQ(listing.tests[0].summary.title, "Damaged crop");
    EXPECT_EQ(library.load(listing.tests[0]), std::nullopt);
}

// The cache is written by a start that lists the library a minute from now: a file's
// status-change time can't be set back, so only the listing's own time can make the
// files settled.
void rememberLater(const ExamLibrary& library, ExamLibrary::Listing listing)
{
    listing.listedAtNs += std::int64_t(60) * 1000000000;
    library.rememberSummaries(listing);
}

int readFromFiles(const ExamLibrary::Listing& listing)
{
    int count = 0;
    for (const ExamLibrary::StoredTest& test : listing.tests)
        count += test.pictures.has_value();
    return count;
}

// The summary cache answers only for files exactly as they were; listing writes nothing,
// and a damaged or missing cache only means reading the files again.
TEST(LibraryListing, TheSummaryCacheAnswersOnlyForUnchangedFiles)
{
    TemporaryFolder folder;
    const fs::path tests = folder.path() / "Tests";
    const ExamLibrary library(qpath(folder.path()));
    std::vector<ExamDocument> documents;
    for (int i = 0; i < 3; ++i) {
        documents.push_back(gradedTest(QStringLiteral("Test %1").arg(i), Date{720000000.0 + i}, 10 + i));
        ASSERT_TRUE(library.save(documents.back()).ok());
    }
    // Files last written an hour ago, as a library is between two launches.
    const auto settle = [&](std::optional<QUuid> only = std::nullopt) {
        for (const auto& entry : fs::directory_iterator(tests))
            if (!only || entry.path().filename() == uuidName(*only, ".json"))
                age(entry.path(), std::chrono::hours(1));
    };
    const fs::path cache = folder.path() / ".summaries.json";

    settle();
    ExamLibrary::Listing first = library.listTests();
    EXPECT_EQ(readFromFiles(first), 3);
    EXPECT_TRUE(first.cacheOutdated);
    EXPECT_FALSE(fs::exists(cache)) << "listing writes nothing";
    rememberLater(library, first);
    ASSERT_TRUE(fs::exists(cache));

    ExamLibrary::Listing second = library.listTests();
    EXPECT_EQ(readFromFiles(second), 0);
    EXPECT_FALSE(second.cacheOutdated);
    EXPECT_EQ(summaries(second), summaries(first));
    EXPECT_EQ(library.load(second.tests[1]), documents[1]) << "a cached test still reads whole";

    // A changed file is read again; its neighbours still come from the cache.
    documents[1].exam.title = QStringLiteral("Test X");
    ASSERT_TRUE(library.save(documents[1]).ok());
    settle(documents[1].id());
    ExamLibrary::Listing third = library.listTests();
    EXPECT_EQ(readFromFiles(third), 1);
    EXPECT_TRUE(third.cacheOutdated);
    ASSERT_EQ(third.tests.size(), 3u);
    EXPECT_EQ(third.tests[1].summary.title, "Test X");

    // Edited in place at the same size, its last-write time put back as a sync or backup
    // tool restores it: same size, same inode, same time, and still read again.
    rememberLater(library, third);
    const fs::path edited = tests / uuidName(documents[2].id(), ".json");
    const auto writtenBefore = fs::last_write_time(edited);
    {
        QByteArray bytes = TestSupport::readFile(edited);
        ASSERT_EQ(bytes.count("\"title\":\"Test 2\""), 1);
        bytes.replace("\"title\":\"Test 2\"", "\"title\":\"Test Y\"");
        QFile file(qpath(edited));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    fs::last_write_time(edited, writtenBefore);
    ExamLibrary::Listing inPlace = library.listTests();
    EXPECT_EQ(readFromFiles(inPlace), 1);
    ASSERT_EQ(inPlace.tests.size(), 3u);
    EXPECT_EQ(inPlace.tests[0].summary.title, "Test Y");

    // A file whose status changed just now isn't cached: a change within the same clock
    // tick would look the same. Every file here was written a moment ago.
    library.rememberSummaries(library.listTests());
    EXPECT_EQ(readFromFiles(library.listTests()), 3);

    // A removed file leaves the cache; a damaged cache is read past.
    settle();
    rememberLater(library, library.listTests());
    fs::remove(tests / uuidName(documents[2].id(), ".json"));
    const ExamLibrary::Listing removed = library.listTests();
    EXPECT_EQ(readFromFiles(removed), 0);
    EXPECT_TRUE(removed.cacheOutdated);
    writeFile(cache, "{\"format\":1,\"tests\":[{\"file\":");
    settle();
    ExamLibrary::Listing afterDamage = library.listTests();
    EXPECT_EQ(readFromFiles(afterDamage), 2);
    EXPECT_EQ(afterDamage.tests.size(), 2u);

    // No library folder: nothing is made.
    const ExamLibrary missing(qpath(folder.path() / "none"));
    missing.rememberSummaries(missing.listTests());
    EXPECT_FALSE(fs::exists(folder.path() / "none"));
}

// A cache entry whose stamp matches but whose summary no stored test could have (a count
// below zero, more sheets than its file has bytes, a question count out of range) is not
// shown: that test is read from its file, and the rest still come from the cache.
TEST(LibraryListing, ACachedSummaryNoTestCouldHaveIsReadAgainFromItsFile)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    std::vector<ExamDocument> documents;
    for (int i = 0; i < 2; ++i) {
        documents.push_back(gradedTest(QStringLiteral("Test %1").arg(i), Date{720000000.0 + i}, 40 + i));
        ASSERT_TRUE(library.save(documents.back()).ok());
    }
    const ExamLibrary::Listing truth = library.listTests();
    rememberLater(library, truth);
    const fs::path cache = folder.path() / ".summaries.json";
    const Json::Value good = *Json::parse(TestSupport::readFile(cache), nullptr);
    const std::string changedFile = uuidName(documents[1].id(), ".json");

    const struct {
        const char* what;
        const char* key;
        Json::Value value;
    } cases[] = {
        {"negative sheets", "gradedSheets", -3},
        {"negative open items", "openItems", -1},
        {"more sheets than the file has bytes", "gradedSheets", 2000000000},
        {"more open items than the file has bytes", "openItems", 2000000000},
        {"no questions", "questionCount", 0},
        {"more questions than a test can have", "questionCount", 100000},
        {"no versions", "versionCount", 0},
        {"nine versions", "versionCount", 9},
        {"no identifier", "id", "00000000-0000-0000-0000-000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value changed = good;
        bool found = false;
        for (Json::Value& entry : changed["tests"])
            if (entry["file"] == changedFile) {
                entry["summary"][c.key] = c.value;
                found = true;
            }
        ASSERT_TRUE(found);
        writeFile(cache, Json::dump(changed));
        const ExamLibrary::Listing listing = library.listTests();
        EXPECT_EQ(summaries(listing), summaries(truth));
        EXPECT_EQ(readFromFiles(listing), 1);
        EXPECT_TRUE(listing.cacheOutdated);
    }
    writeFile(cache, Json::dump(good));
    EXPECT_EQ(readFromFiles(library.listTests()), 0) << "the untouched cache answers for both";
}

// Reading a test whole takes its crops apart from the rest of the text for speed; what
// it accepts must be exactly what the strict reader accepts of the whole text. Picture
// values holding a raw control character, a byte that isn't UTF-8 or other text, under
// the keys that are read and under keys no reader reads (a "crop" beside a mark), and a
// thousand seeded mutations of picture values and of any byte.
TEST(LibraryListing, ReadingWholeAcceptsExactlyWhatTheStrictReaderAccepts)
{
    TemporaryFolder folder;
    const ExamLibrary library(qpath(folder.path()));
    const ExamDocument document = gradedTest(QStringLiteral("Mutated"), Date{720000000}, 50);
    Json::Value withStray = toJson(document);
    withStray["sheets"][0]["marks"][0]["crop"] = "TUFSSw==";
    withStray["issues"][0]["crop"] = "SVNTVUU=";
    const QByteArray base = Json::dump(withStray);
    const fs::path file = folder.path() / "Tests" / uuidName(document.id(), ".json");

    // Where each picture value's text is.
    std::vector<std::pair<qsizetype, qsizetype>> values;
    for (const char* key : {"\"crop\":\"", "\"idCrop\":\"", "\"nameCrop\":\""})
        for (qsizetype at = base.indexOf(key); at >= 0; at = base.indexOf(key, at + 1)) {
            const qsizetype begin = at + qsizetype(std::strlen(key));
            values.emplace_back(begin, base.indexOf('"', begin));
        }
    ASSERT_GE(values.size(), 10u);

    int refused = 0;
    const auto compare = [&](const QByteArray& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        writeFile(file, bytes);
        const auto whole = Json::decodeValue<ExamDocument>(bytes);
        const std::vector<ExamDocument> loaded = library.loadAll();
        refused += whole.ok() ? 0 : 1;
        ASSERT_EQ(loaded.size(), whole.ok() ? 1u : 0u);
        if (whole.ok()) {
            EXPECT_EQ(loaded[0], *whole);
        }
    };

    compare(base, "as written");
    const auto spanOf = [&](const char* text) {
        const qsizetype at = base.indexOf(text);
        EXPECT_GE(at, 0) << text;
        return std::pair<qsizetype, qsizetype>(at, at + qsizetype(std::strlen(text)));
    };
    const auto markCrop = spanOf("TUFSSw==");
    const auto sheetCrop = spanOf(document.sheets[0].idCrop->toBase64().constData());
    const struct {
        const char* what;
        std::pair<qsizetype, qsizetype> value;
        QByteArray put;
    } placed[] = {
        {"a control character in a crop under a mark", markCrop, QByteArray("\x01", 1)},
        {"a line break in a crop under a mark", markCrop, "\n"},
        {"a tab in a read crop", sheetCrop, "\t"},
        {"a zero byte in a read crop", sheetCrop, QByteArray("\0", 1)},
        {"a byte that isn't UTF-8 under a mark", markCrop, "\xff"},
        {"an unfinished UTF-8 sequence under a mark", markCrop, "\xc3"},
        {"a letter with an accent under a mark", markCrop, "\xc3\xa9"},
        {"a delete character under a mark", markCrop, "\x7f"},
    };
    for (const auto& p : placed) {
        QByteArray bytes = base;
        bytes.insert(p.value.first + 2, p.put);
        compare(bytes, p.what);
    }

    std::mt19937 random(1234);
    for (int round = 0; round < 1000; ++round) {
        QByteArray bytes = base;
        qsizetype at = 0;
        if (round % 2 == 0) {
            const auto& value = values[random() % values.size()];
            at = value.first + qsizetype(random() % std::uint32_t(value.second - value.first));
        } else {
            at = qsizetype(random() % std::uint32_t(bytes.size()));
        }
        bytes[at] = static_cast<char>(round % 4 == 0 ? random() % 0x20 : random() % 0x100);
        compare(bytes, "round " + std::to_string(round));
    }
    EXPECT_GT(refused, 100) << "the mutations reach the reader's refusals";
}

// --- files no test could be ----------------------------------------------------------------

// A 200 GB file named like a test (sparse, so it takes no room) is skipped by every way
// of reading the library, never read, and moved aside when that test is saved.
TEST(LibraryListing, AFileLargerThanAnyTestIsSkippedAndKeptBeside)
{
    TemporaryFolder folder;
    const fs::path tests = folder.path() / "Tests";
    const ExamLibrary library(qpath(folder.path()));
    const ExamDocument good = gradedTest(QStringLiteral("Good"), Date{720000000}, 20);
    ASSERT_TRUE(library.save(good).ok());
    ExamDocument huge = gradedTest(QStringLiteral("Huge"), Date{720000001}, 21);
    const fs::path hugeFile = tests / uuidName(huge.id(), ".json");
    const int descriptor = ::open(hugeFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    const QByteArray start = encoded(huge);
    ASSERT_EQ(::write(descriptor, start.constData(), static_cast<std::size_t>(start.size())), start.size());
    const off_t size = off_t(200) * 1024 * 1024 * 1024;
    if (::ftruncate(descriptor, size) != 0) {
        ::close(descriptor);
        GTEST_SKIP() << "this file system holds no 200 GB file";
    }
    ::close(descriptor);

    const std::vector<ExamDocument> loaded = library.loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], good);
    const ExamLibrary::Listing listing = library.listTests();
    ASSERT_EQ(listing.tests.size(), 1u);
    EXPECT_EQ(listing.tests[0].summary.title, "Good");

    ASSERT_TRUE(library.save(huge).ok());
    EXPECT_EQ(fs::file_size(fs::path(hugeFile) += ".unreadable"), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(library.listTests().tests.size(), 2u);
}

// --- what interrupted writes leave ----------------------------------------------------------

struct Leftover {
    const char* what;
    fs::path path;
    bool removed;
};

// Only the library's own stale files go: temporaries older than the file they were to
// replace, and pictures no sheet or issue names that are older than the test's file as
// listed. Nothing a user put there, nothing newer, nothing through a link.
TEST(LibraryListing, LeftoversOfTheLibrarysOwnAreClearedAndNothingElse)
{
    TemporaryFolder folder;
    const fs::path root = folder.path() / "Ovelle";
    const fs::path tests = root / "Tests";
    const ExamLibrary library(qpath(root));
    const ExamDocument graded = gradedTest(QStringLiteral("Graded"), Date{720000000}, 30);
    ASSERT_TRUE(library.save(graded).ok());
    const ExamDocument cached = gradedTest(QStringLiteral("From the cache"), Date{720000001}, 31);
    ASSERT_TRUE(library.save(cached).ok());
    const fs::path testFile = tests / uuidName(graded.id(), ".json");
    age(testFile, std::chrono::minutes(10));
    age(tests / uuidName(cached.id(), ".json"), std::chrono::minutes(10));

    const QUuid named = graded.sheets[0].pageImages.front();
    const QUuid orphan = QUuid::createUuid(), newOrphan = QUuid::createUuid(), other = QUuid::createUuid();
    const fs::path pictures = root / "Images" / uuidName(graded.id(), "");
    const fs::path outside = folder.path() / "outside";
    writeFile(outside / uuidName(other, ".jpg"), "a user's file");
    writeFile(outside / "Images" / uuidName(other, ".jpg"), "a user's file");
    const std::vector<Leftover> files = {
        {"a temporary older than its test", tests / ("." + uuidName(graded.id(), ".json") + ".aB3xY9"), true},
        {"a temporary newer than its test", tests / ("." + uuidName(cached.id(), ".json") + ".Zz0000"), false},
        {"a temporary of a test never saved", tests / ("." + uuidName(other, ".json") + ".aaaaaa"), false},
        {"a user's hidden file", tests / ".notes.txt.aB3xY9", false},
        {"a lower-case name", tests / ("." + Json::uuidText(graded.id()).toLower().toStdString() + ".json.aB3xY9"), false},
        {"a cache temporary", root / "..summaries.json.q1w2e3", true},
        {"a picture a sheet names", pictures / uuidName(named, ".jpg"), false},
        {"a picture nothing names", pictures / uuidName(orphan, ".jpg"), true},
        {"a picture written since the test's save", pictures / uuidName(newOrphan, ".jpg"), false},
        {"a picture's temporary", pictures / ("." + uuidName(orphan, ".jpg") + ".k9K9k9"), true},
        {"a user's photo", pictures / "class photo.jpg", false},
        {"a picture of the cached test", root / "Images" / uuidName(cached.id(), "") / uuidName(orphan, ".jpg"), false},
    };
    for (const Leftover& file : files)
        writeFile(file.path, "bytes");
    writeFile(root / ".summaries.json", "{}");
    for (const Leftover& file : files)
        if (file.path.filename().string().find(uuidName(newOrphan, "")) == std::string::npos
            && file.path.filename().string().find(".Zz0000") == std::string::npos)
            age(file.path, std::chrono::hours(1));
    // Links: one named like an orphan picture, pointing out; a test's whole picture folder
    // that is a link to a folder outside.
    const fs::path link = pictures / uuidName(QUuid::createUuid(), ".jpg");
    fs::create_symlink(outside / uuidName(other, ".jpg"), link);
    age(link, std::chrono::hours(1));
    ExamDocument linked = gradedTest(QStringLiteral("Linked"), Date{720000002}, 32);
    ASSERT_TRUE(library.save(linked).ok());
    age(tests / uuidName(linked.id(), ".json"), std::chrono::minutes(10));
    fs::create_symlink(outside / "Images", root / "Images" / uuidName(linked.id(), ""));
    age(outside / "Images" / uuidName(other, ".jpg"), std::chrono::hours(1));

    // The cached test is known by its summary only: its pictures are unknown.
    ExamLibrary::Listing listing = library.listTests();
    for (ExamLibrary::StoredTest& test : listing.tests)
        if (test.summary.id == cached.id())
            test.pictures.reset();
    library.clearLeftovers(listing.tests);

    for (const Leftover& file : files)
        EXPECT_EQ(!fs::exists(fs::symlink_status(file.path)), file.removed) << file.what;
    EXPECT_TRUE(fs::is_symlink(link)) << "a link is never removed";
    EXPECT_TRUE(fs::exists(outside / uuidName(other, ".jpg")));
    EXPECT_TRUE(fs::exists(outside / "Images" / uuidName(other, ".jpg"))) << "a linked folder is never entered";
    EXPECT_TRUE(fs::exists(testFile));
    EXPECT_EQ(library.loadAll().size(), 3u);
}

} // namespace
