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
#include <functional>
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

// The library's own temporaries go once nothing can still be writing them, that is when
// they are older than the start given (the app gives its process's start), whatever they
// were for: a test's file that exists or was never written, the summary cache, a page
// picture of a test read from its file, known only from the cache, or held by no file.
// Nothing a user put there, nothing written since the start, nothing through a link.
TEST(LibraryListing, TemporariesOlderThanTheStartAreClearedAndNothingElse)
{
    TemporaryFolder folder;
    const fs::path root = folder.path() / "Ovelle";
    const fs::path tests = root / "Tests";
    const fs::path images = root / "Images";
    const ExamLibrary library(qpath(root));
    const ExamDocument graded = gradedTest(QStringLiteral("Graded"), Date{720000000}, 30);
    ASSERT_TRUE(library.save(graded).ok());
    const ExamDocument cached = gradedTest(QStringLiteral("From the cache"), Date{720000001}, 31);
    ASSERT_TRUE(library.save(cached).ok());
    for (const ExamDocument* document : {&graded, &cached})
        age(tests / uuidName(document->id(), ".json"), std::chrono::minutes(10));

    const QUuid never = QUuid::createUuid(), picture = QUuid::createUuid(), other = QUuid::createUuid();
    const fs::path gradedPictures = images / uuidName(graded.id(), "");
    const fs::path outside = folder.path() / "outside";
    const std::vector<Leftover> old = {
        {"a test's temporary", tests / ("." + uuidName(graded.id(), ".json") + ".aB3xY9"), true},
        {"a temporary of a test never saved", tests / ("." + uuidName(never, ".json") + ".aaaaaa"), true},
        {"a cache temporary", root / "..summaries.json.q1w2e3", true},
        {"a picture's temporary", gradedPictures / ("." + uuidName(picture, ".jpg") + ".k9K9k9"), true},
        {"a picture's temporary of a test known from the cache",
         images / uuidName(cached.id(), "") / ("." + uuidName(picture, ".jpg") + ".k9K9k8"), true},
        {"a picture's temporary of a test no file holds",
         images / uuidName(never, "") / ("." + uuidName(picture, ".jpg") + ".k9K9k7"), true},
        {"a user's hidden file", tests / ".notes.txt.aB3xY9", false},
        {"a lower-case name", tests / ("." + Json::uuidText(graded.id()).toLower().toStdString() + ".json.aB3xY9"), false},
        {"a name one letter short", tests / ("." + uuidName(graded.id(), ".json") + ".aB3xY"), false},
        {"a test's temporary among the pictures", gradedPictures / ("." + uuidName(picture, ".json") + ".aB3xY9"), false},
        {"a picture's temporary outside a test's folder", images / ("." + uuidName(picture, ".jpg") + ".k9K9k6"), false},
    };
    for (const Leftover& file : old) {
        writeFile(file.path, "bytes");
        age(file.path, std::chrono::hours(1));
    }
    // Links named like temporaries, and a test's whole picture folder that is a link to a
    // folder outside, all older than the start.
    writeFile(outside / "a user's file", "a user's file");
    writeFile(outside / "Images" / ("." + uuidName(picture, ".jpg") + ".k9K9k5"), "a user's file");
    age(outside / "Images" / ("." + uuidName(picture, ".jpg") + ".k9K9k5"), std::chrono::hours(1));
    const fs::path testLink = tests / ("." + uuidName(other, ".json") + ".l1nk00");
    const fs::path pictureLink = gradedPictures / ("." + uuidName(other, ".jpg") + ".l1nk00");
    fs::create_symlink(outside / "a user's file", testLink);
    fs::create_symlink(outside / "a user's file", pictureLink);
    fs::create_symlink(outside / "Images", images / uuidName(other, ""));
    for (const fs::path& link : {testLink, pictureLink, images / uuidName(other, "")})
        age(link, std::chrono::hours(1));

    const std::int64_t started = ExamLibrary::fileClockNowNs();
    const std::vector<Leftover> recent = {
        {"a test's temporary written since the start", tests / ("." + uuidName(cached.id(), ".json") + ".Zz0000"), false},
        {"a picture's temporary written since the start", gradedPictures / ("." + uuidName(picture, ".jpg") + ".n0w000"),
         false},
    };
    for (const Leftover& file : recent)
        writeFile(file.path, "bytes");
    writeFile(root / ".summaries.json", "{}");

    ExamLibrary::Listing listing = library.listTests();
    for (ExamLibrary::StoredTest& test : listing.tests)
        if (test.summary.id == cached.id())
            test.pictures.reset();
    library.clearLeftovers(listing.tests, started);

    for (const std::vector<Leftover>* files : {&old, &recent})
        for (const Leftover& file : *files)
            EXPECT_EQ(!fs::exists(fs::symlink_status(file.path)), file.removed) << file.what;
    for (const fs::path& link : {testLink, pictureLink, images / uuidName(other, "")})
        EXPECT_TRUE(fs::is_symlink(link)) << "a link is never removed: " << link;
    EXPECT_TRUE(fs::exists(outside / "a user's file"));
    EXPECT_TRUE(fs::exists(outside / "Images" / ("." + uuidName(picture, ".jpg") + ".k9K9k5")))
        << "a linked folder is never entered";
    EXPECT_TRUE(fs::exists(root / ".summaries.json"));
    EXPECT_EQ(library.loadAll().size(), 2u);
}

// One graded test's page pictures, and the files of Tests/ that hold it or may hold it.
struct PictureLibrary {
    TemporaryFolder folder;
    fs::path root = folder.path() / "Ovelle";
    fs::path tests = root / "Tests";
    ExamLibrary library{qpath(root)};
    ExamDocument test = gradedTest(QStringLiteral("Class"), Date{720000000}, 60);
    fs::path pictures = root / "Images" / uuidName(test.id(), "");
    std::vector<QUuid> named = namedBy(test);
    QUuid orphan = QUuid::createUuid();

    static std::vector<QUuid> namedBy(const ExamDocument& document)
    {
        std::vector<QUuid> result;
        for (const ScannedSheet& sheet : document.sheets)
            result.insert(result.end(), sheet.pageImages.begin(), sheet.pageImages.end());
        for (const ScanIssue& issue : document.issues)
            if (issue.image)
                result.push_back(*issue.image);
        return result;
    }
    std::string own() const { return uuidName(test.id(), ".json"); }
    // The test as it was before its last sheets were graded: they name pictures it doesn't.
    ExamDocument earlier(std::size_t sheetsLeft) const
    {
        ExamDocument copy = test;
        copy.sheets.resize(sheetsLeft);
        copy.issues.clear();
        return copy;
    }
    void put(const std::string& name, const QByteArray& bytes) const { writeFile(tests / name, bytes); }
    QByteArray damaged() const { return encoded(test).chopped(40); }
};

struct PictureCase {
    const char* what;
    std::function<void(PictureLibrary&)> files;         // Tests/ as the listing finds it
    std::function<void(PictureLibrary&)> afterListing;  // changed before the clearing
    std::function<void(ExamLibrary::Listing&)> cached;  // tests the listing knew from the cache
    bool orphanGoes;
};

// A picture no file names goes only when every file of Tests/ that holds or may hold its
// test was read: the test's own file, copies under other names and extensions, files set
// aside when they didn't load or held another test, and any file that couldn't be read
// (it may hold any test, so then no picture goes). Pictures some file names always stay,
// as do a user's files, links, and pictures newer than the test's files or the start.
TEST(LibraryListing, APictureGoesOnlyWhenEveryFileThatMayHoldItsTestWasReadAndNamesItNot)
{
    const auto none = [](PictureLibrary&) {};
    const auto anyCached = [](ExamLibrary::Listing&) {};
    const std::vector<PictureCase> cases = {
        {"its own file names the others", [](PictureLibrary& p) { p.put(p.own(), encoded(p.test)); }, none, anyCached,
         true},
        {"a damaged file was set aside when the test was made again",
         [](PictureLibrary& p) {
             p.put(p.own(), p.damaged());
             ExamDocument again = p.test;
             again.sheets.clear();
             again.issues.clear();
             ASSERT_TRUE(p.library.save(again).ok());
             ASSERT_TRUE(fs::exists(p.tests / (p.own() + ".unreadable")));
         },
         none, anyCached, false},
        {"its own file is damaged and an earlier copy loads",
         [](PictureLibrary& p) {
             p.put(p.own(), p.damaged());
             p.put(Json::uuidText(p.test.id()).toStdString() + " copy.json", encoded(p.earlier(2)));
         },
         none, anyCached, false},
        {"a file set aside holds it, readable",
         [](PictureLibrary& p) {
             ExamDocument other = gradedTest(QStringLiteral("Other"), Date{720000100}, 61);
             p.put(uuidName(other.id(), ".json"), encoded(p.test));
             ASSERT_TRUE(p.library.save(other).ok());
             ASSERT_TRUE(fs::exists(p.tests / (uuidName(other.id(), ".json") + ".unreadable")));
         },
         none, anyCached, true},
        {"a user's backup holds more of it than its file",
         [](PictureLibrary& p) {
             p.put(p.own(), encoded(p.earlier(2)));
             p.put(p.own() + ".bak", encoded(p.test));
         },
         none, anyCached, true},
        {"another test's file is damaged",
         [](PictureLibrary& p) {
             p.put(p.own(), encoded(p.test));
             p.put("other.json", "{\"exam\": ");
         },
         none, anyCached, false},
        {"a link named like a test leads nowhere",
         [](PictureLibrary& p) {
             p.put(p.own(), encoded(p.test));
             fs::create_symlink(p.folder.path() / "unplugged drive" / "test.json", p.tests / "gone.json");
         },
         none, anyCached, false},
        {"its own file changed since the listing",
         [](PictureLibrary& p) { p.put(p.own(), encoded(p.earlier(1))); },
         [](PictureLibrary& p) {
             p.put(p.own(), encoded(p.test));
             age(p.tests / p.own(), std::chrono::hours(1));
         },
         anyCached, true},
        {"its file is known from the cache", [](PictureLibrary& p) { p.put(p.own(), encoded(p.test)); }, none,
         [](ExamLibrary::Listing& listing) { listing.tests[0].pictures.reset(); }, false},
        {"a copy of it is known from the cache",
         [](PictureLibrary& p) {
             p.put(p.own(), encoded(p.test));
             p.put("copy.json", encoded(p.earlier(1)));
         },
         none,
         [](ExamLibrary::Listing& listing) {
             for (ExamLibrary::StoredTest& test : listing.tests)
                 if (test.file.endsWith(QStringLiteral("copy.json")))
                     test.pictures.reset();
         },
         false},
        {"what can't hold a test: metadata, notes, a folder",
         [](PictureLibrary& p) {
             p.put(p.own(), encoded(p.test));
             p.put("._" + p.own(), "metadata");
             p.put("notes.txt", "notes");
             fs::create_directories(p.tests / "old.json");
         },
         none, anyCached, true},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        PictureLibrary p;
        ASSERT_EQ(p.named.size(), 5u);
        c.files(p);
        for (const auto& entry : fs::directory_iterator(p.tests))
            if (!fs::is_symlink(entry.symlink_status()))
                age(entry.path(), std::chrono::hours(1));
        for (const QUuid& picture : p.named)
            writeFile(p.pictures / uuidName(picture, ".jpg"), "named");
        const fs::path orphan = p.pictures / uuidName(p.orphan, ".jpg");
        const fs::path sinceSave = p.pictures / uuidName(QUuid::createUuid(), ".jpg");
        const fs::path userPhoto = p.pictures / "class photo.jpg";
        const fs::path link = p.pictures / uuidName(QUuid::createUuid(), ".jpg");
        writeFile(orphan, "nothing names it");
        writeFile(sinceSave, "written after the test's last save");
        writeFile(userPhoto, "a user's photo");
        writeFile(p.folder.path() / "outside.jpg", "a user's file");
        fs::create_symlink(p.folder.path() / "outside.jpg", link);
        for (const fs::path& path : {orphan, userPhoto, link})
            age(path, std::chrono::hours(2));
        for (const QUuid& picture : p.named)
            age(p.pictures / uuidName(picture, ".jpg"), std::chrono::hours(2));
        age(sinceSave, std::chrono::minutes(30));
        const std::int64_t started = ExamLibrary::fileClockNowNs();
        const fs::path sinceStart = p.pictures / uuidName(QUuid::createUuid(), ".jpg");
        writeFile(sinceStart, "written since the start");

        ExamLibrary::Listing listing = p.library.listTests();
        c.cached(listing);
        c.afterListing(p);
        p.library.clearLeftovers(listing.tests, started);

        for (const QUuid& picture : p.named)
            EXPECT_TRUE(fs::exists(p.pictures / uuidName(picture, ".jpg"))) << "a named picture";
        EXPECT_EQ(!fs::exists(orphan), c.orphanGoes);
        for (const fs::path& kept : {sinceSave, sinceStart, userPhoto, p.folder.path() / "outside.jpg"})
            EXPECT_TRUE(fs::exists(kept)) << kept;
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

} // namespace
