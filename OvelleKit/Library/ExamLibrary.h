#pragma once

#include "Exam/Exam.h"
#include "Library/ExamDocument.h"
#include "Library/TestSummary.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

// The library folder: one JSON file per test and the page images beside them.
//
//   <folder>/Tests/<TEST-UUID>.json
//   <folder>/Images/<TEST-UUID>/<IMAGE-UUID>.jpg
//
// Identifiers are written upper-case. Only UUID values ever become file names, so no
// stored text can point a path outside the folder. The library holds nothing but its
// location: copies go to background threads freely, and every call builds its paths
// afresh. Files are replaced atomically, so a reader never sees half a document.
//
// A graded class's file is megabytes (its ID and name crops are stored inline), so the
// library can also be listed without reading it whole: `listTests` gives each test's
// summary, from a small cache at the top of the folder ("<folder>/.summaries.json")
// where the file hasn't changed since, and `load` reads one test whole when it is
// needed. The cache is only ever a copy: deleting it costs one slower listing.
class ExamLibrary {
public:
    // Success, or the file system's or the encoder's error text, unchanged.
    using Outcome = Result<std::monostate, QString>;
    // How a test's save ended: an Outcome, and for one that failed only after its new file
    // took the old one's place (FileWriting::Failure::inPlace), `inPlace`: the file read
    // from then on is the new one, though the system couldn't confirm it will outlast a
    // power cut. Nothing the new file names may be taken away then, and nothing the old
    // one named either, since it may come back.
    struct SaveOutcome : Outcome {
        using Outcome::Outcome;
        bool inPlace = false;
    };

    // The largest file taken for a test. A graded class of 30 sheets is about 3.6 MB and
    // 300 sheets of 200 questions about 45 MB; a file beyond this is damage or a mistake,
    // and reading it whole could take the machine's memory. It is skipped like any other
    // file that doesn't read.
    static constexpr std::int64_t maxDocumentBytes = std::int64_t(256) * 1024 * 1024;

    // A stored file as the summary cache knows it: any rewrite changes at least one field
    // (an atomic save makes a new file, so a new inode as well as a new time; a file
    // edited in place with its last-write time put back, as sync and backup tools do,
    // still has a new status-change time, which nothing but the clock can set).
    struct FileStamp {
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;  // last write, nanoseconds since 1970 (the file system's clock)
        std::uint64_t inode = 0;
        std::int64_t changedNs = 0;   // last status change, on the same clock
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    // One stored test as listed: its file, that file as it was read, and what it holds.
    struct StoredTest {
        QString file;  // the file's path, under Tests/
        FileStamp stamp;
        TestSummary summary;
        // The page pictures its sheets and issues name, when the summary was read from the
        // file by this listing; none when it came from the summary cache.
        std::optional<std::vector<QUuid>> pictures;
    };

    struct Listing {
        std::vector<StoredTest> tests;  // newest `modified` first, ties in listing order
        bool cacheOutdated = false;     // `rememberSummaries` would change the cache
        std::int64_t listedAtNs = 0;    // when the listing began, on the file system's clock
    };

    explicit ExamLibrary(QString folder);

    // "<XDG data home>/Ovelle" (~/.local/share/Ovelle unless XDG_DATA_HOME says otherwise).
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }

    // Every readable document of Tests/, newest `modified` first (equal dates keep the
    // listing's order). Files named "._…", files whose extension is not exactly "json",
    // and files that can't be read or decoded are skipped silently. Never fails.
    std::vector<ExamDocument> loadAll() const;

    // Every readable test of Tests/ by its summary, in the order of `loadAll`, reading
    // only the files the summary cache doesn't know as they are now (those are read side
    // by side, their crops skipped unread). Files that can't be read or decoded, and files
    // over `maxDocumentBytes`, are skipped; crops are not looked at, so a test whose crop
    // is damaged is listed and refused by `load`. Writes nothing; never fails.
    Listing listTests() const;

    // The whole document of a listed test, read from its file now; none when the file
    // can't be read or decoded or no longer holds that test.
    std::optional<ExamDocument> load(const StoredTest& test) const;

    // Keeps the listing's summaries in the cache for the next `listTests`, atomically.
    // Files changed in the last few seconds before `listing.listedAtNs` are left out: a
    // change within the file system's clock tick could otherwise go unseen. Writes nothing
    // when the library folder doesn't exist; a failure only costs the next listing its
    // speed. A cached summary that isn't plausible (TestSummary::isPlausible, or counting
    // more sheets and open items than its file has bytes for) is never taken by
    // `listTests`: that test is read from its file.
    void rememberSummaries(const Listing& listing) const;

    // What interrupted writes and grading runs left behind, removed. `startedNs` is when
    // the caller's process started, on the file system's clock: nothing written since is
    // touched, so nothing of the caller's own can go, and the caller saves nothing
    // meanwhile (the app runs this first on the queue that does all its writes).
    //  - The library's own temporaries (".<name>.XXXXXX" beside a test's file, the summary
    //    cache, or a page picture in Images/<test>/) last written before `startedNs`:
    //    nothing is writing them any more.
    //  - Page pictures under Images/<test>/ that no sheet or issue names, last written
    //    before `startedNs` and before every file holding that test, and only when every
    //    file of Tests/ that holds or may hold that test was read: `tests` gives the
    //    listing's (their `pictures` known, and the file unchanged since); any other file
    //    whose name holds ".json" in any case (copies, files set aside as unreadable,
    //    backups) is read here. A file that can't be read may hold any test, so then no
    //    picture goes; a test known only from the summary cache keeps its folder as it is.
    // Only names the library makes are removed; symbolic links are neither followed nor
    // removed. Ignores every failure.
    void clearLeftovers(const std::vector<StoredTest>& tests, std::int64_t startedNs) const;

    // Now on the clock the file system stamps files with (the coarse one, which runs up to
    // a tick behind the precise one): a file written after this is never older. What
    // `clearLeftovers` takes its start on.
    static std::int64_t fileClockNowNs();

    // Writes Tests/<id>.json atomically, creating the folders on first use. A file in that
    // place that doesn't load, or holds another test, is first moved aside to
    // "<id>.json.unreadable" ("-2", "-3", … when taken): it may be the only copy of what
    // it holds.
    SaveOutcome save(const ExamDocument& document) const;

    // Removes the test's JSON file and then its image folder; missing ones are no error.
    // When the file can't be removed, the folder stays too.
    void deleteTest(const QUuid& examID) const;

    // Writes each picture to Images/<test>/<image>.jpg, atomically, stopping at the
    // first failure (files already written stay). An empty map creates nothing.
    Outcome saveImages(const std::map<QUuid, QByteArray>& images, const Exam& exam) const;

    // The stored JPEG of one page picture; none when it can't be read.
    std::optional<QByteArray> imageData(const QUuid& image, const Exam& exam) const;

    // Removes the given pictures, ignoring any that are gone; the folder stays.
    void removeImages(const std::vector<QUuid>& images, const Exam& exam) const;

private:
    QString m_folder;
};
