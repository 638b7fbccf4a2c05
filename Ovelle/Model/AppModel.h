#pragma once

#include "Exam/Exam.h"
#include "Exam/RosterImport.h"
#include "Exam/StarterQuiz.h"
#include "Library/ExamDocument.h"
#include "Library/ScannedSheet.h"
#include "Model/FileReading.h"
#include "Model/RosterFile.h"
#include "Model/LibraryStore.h"
#include "Model/UiServices.h"
#include "Model/UnsavedPictures.h"
#include "Reports/ItemAnalysis.h"
#include "Reports/ResultSlip.h"
#include "Scan/Grader.h"
#include "Scan/GrayImage.h"
#include "Scan/ImageDecoding.h"
#include "Scan/KeyScan.h"
#include "Sheets/SheetRenderer.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

class FileQueue;
class QTimer;
struct StudentIndex;

// The one state object of the application: the library of tests, the selection, the
// step shown, the one long job and its progress, the one message waiting to be shown,
// the panels the window presents, the Print step's settings, the pending saves and a
// few caches. Every screen and menu reads it and calls its operations; every change to
// a stored test goes through `update`.
//
// Lives on the GUI thread; every member is called there. Background work (reading
// scans, writing files) runs on copies and hands its results back through queued calls.
//
// Observation: one signal per observed field. Fields with equality stay silent when
// assigned an equal value; `message`, `progress` and `keyCheck` notify on every
// assignment. Operations assign a field only when the value differs.
class AppModel : public QObject {
    Q_OBJECT

public:
    // ---- Small records ------------------------------------------------------------------

    // The five steps of the main window, in the order the switcher and menus show them.
    enum class Tab { builder, sheets, grading, review, report };
    static std::vector<Tab> allTabs();
    static QString title(Tab tab);     // "Test", "Print", "Grade", "Review", "Results"
    static QString rawValue(Tab tab);  // "builder", "sheets", "grading", "review", "report"

    // The running job: a title set when it starts, then the reader's (done, total) of the
    // source being read, and the test it works on (none: no test in particular).
    struct Progress {
        QString title;
        int done = 0;
        int total = 0;
        std::optional<QUuid> test;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // The one message shown as an alert. Each message has a fresh id, so the same texts
    // are shown again.
    struct Message {
        QUuid id;
        QString title;
        QString detail;
        static Message make(const QString& title, const QString& detail);
        friend bool operator==(const Message&, const Message&) = default;
    };

    // A scanned key waiting for the teacher's check; identified by its key's id.
    struct KeyCheck {
        ScannedKey key;
        QUuid examID;
        std::optional<QString> gradingNote;  // lines separated by "\n"
    };

    // An item of the Review list: a flag of a sheet, or a scan issue.
    struct ReviewItem {
        enum class Kind { flag, issue };
        Kind kind = Kind::issue;
        QUuid sheet;  // flag items
        QUuid flag;   // flag items
        QUuid issue;  // issue items
        static ReviewItem flagItem(const QUuid& sheet, const QUuid& flag);
        static ReviewItem issueItem(const QUuid& issue);
        friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
    };

    // One input of a reading job: a file (PDF or image), decoded pages, or image files
    // held in memory (pasted or dropped pictures, their pages decoded one at a time as
    // they are read, as a file's are), with a name that stands for them in the progress
    // title and as their source name.
    struct ScanSource {
        std::optional<QString> file;
        std::vector<GrayImage> images;
        std::vector<ImageDecoding::ImageFile> imageFiles;
        QString name;
        static ScanSource fromFile(const QString& path);
        static ScanSource fromImages(std::vector<GrayImage> images, const QString& name);
        static ScanSource fromImageFiles(std::vector<ImageDecoding::ImageFile> files, const QString& name);
        bool isFile() const { return file.has_value(); }
    };

    // One answer-sheet page to print or save: version (0 = A), page (from 1), and what is
    // pre-printed on it (none: a blank sheet).
    struct SheetPage {
        int version = 0;
        int page = 1;
        std::optional<SheetFill> fill;
        friend bool operator==(const SheetPage&, const SheetPage&) = default;
    };

    // Pasted or dropped data that is not a local file (a phone scanner's PDF, photos):
    // what MIME types it offers, and a loader for one of them. `load` is called off the
    // GUI thread and must not touch widgets or the clipboard (capture the bytes).
    struct ImportedItem {
        QStringList mimeTypes;
        std::function<std::optional<QByteArray>(const QString& mimeType)> load;
    };

    // Makes the page read of a grading run (the seam tests use to slow down or replace
    // the reader); none means the engine's own reader.
    using PageReaderFactory = std::function<Grader::PageReading(const Exam& exam, const QString& source)>;
    // Reads a roster file whole, refusing one over `maxBytes` (the seam tests use to hold
    // a read back); none means FileReading::readRegularFile. Called off the GUI thread.
    using RosterFileReader = RosterFile::ByteReader;

    struct Options {
        QString libraryFolder;                  // the library's folder
        std::shared_ptr<UiServices> ui;         // panels and printing
        std::shared_ptr<LibraryStore> store;    // none: the library folder as it is
        PageReaderFactory pageReader;           // none: the engine's reader
        RosterFileReader rosterFileReader;      // none: the file as it is on disk
        std::chrono::milliseconds saveDelay{500};
        // How long quitting waits for a roster file still being read, to store it with the
        // saves. A whole school's export takes a second or two; a file that takes longer
        // sits on a stalled share, and the app quits without it (saying so on stderr). A
        // logout waits as long, but leaves a longer read running: it may be cancelled.
        std::chrono::milliseconds rosterQuitWait{10000};
        // Decoded page pictures kept in memory, in bytes; the least recently used go
        // first, and an evicted picture is read from its file again when asked for.
        qsizetype imageCacheBytes = qsizetype(256) * 1024 * 1024;
        // Page pictures held in memory because the disk had no room for them, in bytes.
        // Past this, grading and rescans are refused until there is room. A page picture
        // is about 85 KB (a 1080-pixel gray JPEG of a sheet), so this holds some 3,000
        // pages: several whole classes graded onto a full disk.
        qsizetype heldPictureBytes = qsizetype(256) * 1024 * 1024;
    };

    // ---- Creation ----------------------------------------------------------------------

    explicit AppModel(Options options, QObject* parent = nullptr);
    ~AppModel() override;

    // The application's one instance: made by main() with `createShared` before the
    // window, parented to the application so it goes before the QApplication does.
    static AppModel* shared();
    static AppModel* createShared(std::shared_ptr<UiServices> ui, QObject* parent);

    // ---- Observed fields ---------------------------------------------------------------

    // Every test of the library, by its summary, in the sidebar's order: read newest
    // first at start-up, new tests inserted at the front. A summary follows each change
    // of its test.
    const std::vector<TestSummary>& tests() const { return m_tests; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    // Runs the selection hook. The selected test is read whole first; when its file can
    // no longer be read, the test leaves the list with a message and the first test is
    // selected instead.
    void setSelectedID(std::optional<QUuid> id);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    const std::optional<Message>& message() const { return m_message; }
    void setMessage(std::optional<Message> message);  // notifies on every assignment
    void showMessage(const QString& title, const QString& detail);

    const std::optional<Progress>& progress() const { return m_progress; }
    bool isBusy() const { return m_progress.has_value(); }
    // Whether the app may quit now without dropping work: no job runs, and no pasted or
    // dropped pages are being read on their way to one.
    bool canQuitNow() const { return !m_progress && !m_importing; }
    // The running job as the selected test's screens show it: none while no job runs or
    // while it works on another test (whose result then names its test).
    std::optional<Progress> selectedTestProgress() const;

    std::optional<QUuid> selectedSheet() const { return m_selectedSheet; }
    void setSelectedSheet(std::optional<QUuid> sheet);

    std::optional<ReviewItem> reviewSelection() const { return m_reviewSelection; }
    void setReviewSelection(std::optional<ReviewItem> item);

    const std::optional<ExamDocument>& testToDelete() const { return m_testToDelete; }
    void setTestToDelete(std::optional<ExamDocument> document);

    bool showRosterImporter() const { return m_showRosterImporter; }
    void setShowRosterImporter(bool show);
    bool showHelp() const { return m_showHelp; }
    void setShowHelp(bool show);
    bool showScanImporter() const { return m_showScanImporter; }
    void setShowScanImporter(bool show);
    bool showStarterLibrary() const { return m_showStarterLibrary; }
    void setShowStarterLibrary(bool show);

    const std::optional<KeyCheck>& keyCheck() const { return m_keyCheck; }
    void setKeyCheck(std::optional<KeyCheck> check);  // notifies on every assignment

    int printVersion() const { return m_printVersion; }
    void setPrintVersion(int version);
    bool printForRoster() const { return m_printForRoster; }
    void setPrintForRoster(bool forRoster);
    int printCopies() const { return m_printCopies; }
    void setPrintCopies(int copies);
    int previewPage() const { return m_previewPage; }
    void setPreviewPage(int page);

    // ---- Lookups -----------------------------------------------------------------------

    // A copy of the selected test's document: the first document whose exam.id is
    // selectedID; none without one.
    std::optional<ExamDocument> selected() const;
    // The same without a copy, for menus and views; valid until the next change.
    const ExamDocument* selectedDocument() const;
    // The whole document of the first test with that exam id, read from its file the
    // first time it is asked for and kept from then on. Null without such a test, or
    // when its file can no longer be read: the test then leaves the list (with a
    // message) once control is back in the event loop.
    const ExamDocument* document(const QUuid& examID) const;
    // Whether the library lists a test with that id; reads nothing.
    bool hasTest(const QUuid& examID) const;

    // ---- Updates and saving ------------------------------------------------------------

    // The one way a stored test changes: finds the document (none: the selected test),
    // applies the change, stamps `modified` and schedules its save. Nothing happens when
    // there is no such test.
    void update(std::optional<QUuid> examID, const std::function<void(ExamDocument&)>& change);
    void scheduleSave(const QUuid& examID);
    // New orders for versions B to D of the selected test. Once sheets of a version B to
    // D have been printed or saved, the new orders would grade those sheets wrongly: the
    // user is asked first (UiServices::confirm), and nothing changes unless they go ahead.
    void reshuffleVersions();
    // "Shuffle the choices too" on the selected test, which makes new orders as well:
    // asked first in the same way.
    void setShuffleChoices(bool shuffle);
    // True once answer or question sheets of a version B to D of the test have been
    // printed or saved, at any launch (kept in the settings by the test's id).
    static bool sheetsWerePrinted(const QUuid& examID);
    void clearRoster();
    // Waits for the file queue to drain, then writes every test with a save entry at
    // once, synchronously. Failures are logged to stderr, not shown. Called at quit.
    void flushSaves();
    // Routes SIGTERM, SIGINT and SIGHUP into a normal quit (through the event loop, so the
    // flush at aboutToQuit runs), and flushes at session logout (commitDataRequest,
    // saveForLogout). Neither asks anything (see mayQuit): a signal or a logout can't wait
    // for an answer.
    static void installQuitHandlers();
    // Asked on the way to every quit the teacher makes (the window's close button, Quit,
    // an update's quit): true when quitting now loses nothing. Page pictures held for want
    // of room, tests whose last save didn't land and tests whose save is still waiting are
    // first written, and waited for, so a disk with room again asks nothing. What still
    // isn't saved would be lost with the process: then false is returned and the teacher
    // is asked (UiServices::confirm) which tests and how many pictures aren't saved and
    // whether to quit anyway, staying being the default. `quitAnyway` runs if they choose
    // to, and says whether the app is on its way out; while it is, this answers true.
    // A quit that something else then declines (a window that won't close) asks again
    // next time. The question comes from the event loop, once the quit that asked has
    // been declined; one is shown at a time. True without a desktop to ask through.
    bool mayQuit(std::function<bool()> quitAnyway);

    // ---- Page images -------------------------------------------------------------------

    // Writes a grading result's page pictures through the file queue.
    void savePageImages(const std::map<QUuid, QByteArray>& images, const QUuid& examID);
    // The decoded picture: the cache, else the selected test's stored file; none when
    // missing or not decodable (nothing is cached then).
    std::optional<QImage> pageImage(const QUuid& imageID);
    // The bytes under the selected test: those of a picture held in memory (waiting on the
    // file queue, or for room on the disk), else the stored file's, in one look; none when
    // missing.
    std::optional<QByteArray> pageImageData(const QUuid& imageID) const;

    // ---- Reading jobs ------------------------------------------------------------------

    void chooseScansToGrade();
    void grade(const std::vector<ScanSource>& sources);
    // True while the running job can be cancelled (a reading task is held).
    bool canCancelJob() const;
    // Asks the running reading task to stop at its next check; nothing without one.
    void cancelJob();
    // Pasted or dropped scans that are not local files: loaded and decoded off the GUI
    // thread (a PDF into a private temporary folder), then graded into the test selected
    // now. False when refused: no test selected, a job running, or an earlier delivery
    // still being read.
    bool acceptImport(std::vector<ImportedItem> items);

    void chooseKeyScan();
    void readKey(const std::vector<ScanSource>& sources);
    void useKey(const std::vector<std::optional<int>>& answers, const QUuid& examID);

    void chooseRescan(const QUuid& sheetID);
    void startRescan(const std::vector<ScanSource>& sources, const QUuid& sheetID);
    // The sheet a running rescan will replace; none otherwise.
    std::optional<QUuid> sheetUnderRescan() const;

    // ---- Tests -------------------------------------------------------------------------

    void newTest();
    void newTest(const StarterQuiz& quiz);
    void duplicateTest(const QUuid& examID);
    void deleteTest(const QUuid& examID);
    void setVersionCount(int count);
    // The starter quizzes (read once; an empty library when they can't be read).
    const StarterLibrary& starterLibrary();

    // ---- Roster ------------------------------------------------------------------------

    // Reads the chosen file off the window's thread, then stores its roster in the test
    // selected now (whatever is selected by then) and says what needs saying: when that
    // test is no longer the one on screen, "Roster imported into “<title>”". A file
    // chosen while another is still being read takes its place. Quitting waits for the
    // read (see Options::rosterQuitWait) and stores the roster with the other saves.
    void importRoster(const QString& path);
    // True from the choice of a roster file until it is stored or refused.
    bool isImportingRoster() const { return m_rosterJob != nullptr; }

    // ---- Sample class ------------------------------------------------------------------

    void openSampleClass();
    void saveSampleScan();

    // ---- Review ------------------------------------------------------------------------

    std::vector<ReviewItem> reviewItems() const;
    bool isOpen(const ReviewItem& item) const;
    static std::optional<int> indexOfReviewItem(const ReviewItem& item, const std::vector<ReviewItem>& items);
    void selectNextOpenItem(const ReviewItem& after);
    void moveReviewSelection(int step);
    // The Review decisions on the selected test (update + the change functions of
    // ReviewChanges.h).
    void setResolution(std::optional<Resolution> resolution, const QUuid& flagID, const QUuid& sheetID);
    void setExcluded(bool excluded, const QUuid& sheetID);
    void markBlanksAsBlank(const QUuid& sheetID);
    void setIssueDismissed(bool dismissed, const QUuid& issueID);
    // Removes a sheet of the selected test and its pictures, at once; refused while a
    // rescan is replacing that sheet.
    void deleteSheet(const QUuid& sheetID);
    // Reads an unreadable page again as the given version, in the background.
    void gradeIssue(const QUuid& issueID, int version);
    // What the student list of a student-ID item needs of a roster (StudentIndex.h): the
    // index last asked for is kept, and made again only for a roster that differs from
    // it, so moving through the items of a school's roster costs nothing more.
    std::shared_ptr<const StudentIndex> studentIndex(const Roster& roster) const;
    // True while that issue's page is being read again.
    bool isGradingIssue(const QUuid& issueID) const;

    // ---- Results and exports -----------------------------------------------------------

    std::optional<ItemAnalysis> itemAnalysis();
    // How many times itemAnalysis() has computed an analysis rather than reused its cache.
    int itemAnalysisComputations() const { return m_analysisComputations; }
    std::optional<QString> exportBlocker() const;
    void exportGradebookCSV();
    void exportResultSlips(Reports::SlipLayout layout);
    void exportItemAnalysis();

    // ---- Printing and saving sheets ----------------------------------------------------

    std::vector<SheetPage> sheetPages() const;
    std::vector<SheetPage> keySheetPages() const;
    void printAnswerSheets();
    void printAnswerKeySheet();
    void saveSheetsPDF();
    void saveAnswerKeySheetPDF();
    void saveAnswerKeysPDF();
    void printQuestionSheet(bool teacherCopy);
    void saveQuestionSheetPDF(bool teacherCopy);
    void saveStarterQuestionSheet(const StarterQuiz& quiz);
    void printStarterQuestionSheet(const StarterQuiz& quiz);

    // The desktop seam, for the operations that show panels or print.
    UiServices& ui() const { return *m_ui; }

Q_SIGNALS:
    void documentsChanged();
    void selectedIDChanged();
    void tabChanged();
    void messageChanged();
    void progressChanged();
    void selectedSheetChanged();
    void reviewSelectionChanged();
    void testToDeleteChanged();
    void showRosterImporterChanged();
    void showHelpChanged();
    void showScanImporterChanged();
    void showStarterLibraryChanged();
    void keyCheckChanged();
    void printVersionChanged();
    void printForRosterChanged();
    void printCopiesChanged();
    void previewPageChanged();
    // Not fields of their own, but the screens and menus follow them: a job's
    // cancellability, the sheet under rescan, the issues being read again and a roster
    // being read.
    void jobStateChanged();
    // A test was just made (new, from a starter quiz, duplicated), added, selected and
    // shown in its first step.
    void testCreated(const QUuid& id);

private:
    // Model tests reach the private setters (progress) and the file queue through it.
    friend struct AppModelTestAccess;

    ExamDocument* mutableDocument(const QUuid& examID);
    void setProgress(std::optional<Progress> progress);

    // ---- The library's tests (AppModel.cpp) --------------------------------------------
    // Beside each summary of `m_tests`, at the same index: where the test is stored and
    // its whole document once read. Tests made in this run are whole from the start.
    struct TestSlot {
        std::optional<ExamLibrary::StoredTest> stored;
        std::unique_ptr<ExamDocument> whole;
    };
    std::optional<std::size_t> indexOf(const QUuid& examID) const;
    // The whole document at that index, read now when it isn't yet; null when its file
    // can't be read (the test is then dropped from the event loop).
    ExamDocument* wholeDocument(std::size_t index) const;
    void insertTest(std::size_t index, ExamDocument document);
    void eraseTest(std::size_t index);
    // Brings a test's summary in line with its whole document; true when it changed.
    bool refreshSummary(std::size_t index);
    // A listed test whose file (given by its path) no longer reads: out of the list,
    // with a message.
    void dropUnreadable(const QString& file);
    void dropTest(std::size_t index);

    // ---- State -------------------------------------------------------------------------
    std::shared_ptr<UiServices> m_ui;
    std::shared_ptr<LibraryStore> m_store;
    PageReaderFactory m_pageReader;
    std::chrono::milliseconds m_saveDelay;

    std::vector<TestSummary> m_tests;
    mutable std::vector<TestSlot> m_slots;  // filled on demand, hence mutable
    std::optional<QUuid> m_selectedID;
    Tab m_tab = Tab::builder;
    std::optional<Message> m_message;
    std::optional<Progress> m_progress;
    std::optional<QUuid> m_selectedSheet;
    std::optional<ReviewItem> m_reviewSelection;
    std::optional<ExamDocument> m_testToDelete;
    bool m_showRosterImporter = false;
    bool m_showHelp = false;
    bool m_showScanImporter = false;
    bool m_showStarterLibrary = false;
    std::optional<KeyCheck> m_keyCheck;
    int m_printVersion = 0;
    bool m_printForRoster = false;
    int m_printCopies = 30;
    int m_previewPage = 1;

    // ---- Saving and files (AppModel.cpp) -----------------------------------------------
    // Every library file operation goes through the one file queue, in submission order
    // (see FileQueue.h); these are the model's ways onto it. Each works on copies and may
    // be called at any time on the GUI thread.

    // The scheduled save's write: the document as it is now, through the queue, after the
    // test's held pictures (m_unsavedPictures). A failure becomes the "couldn’t be saved"
    // message, which says how many pictures are held, and takes the pictures written for
    // the test since its last save off the disk; held pictures that still can't be
    // written are reported once (reportUnsavedPictures).
    void save(const QUuid& examID);
    // Forgets a test's pending save (its timer and its entry): for a deleted test.
    void dropPendingSave(const QUuid& examID);
    // Writes page pictures under the test through the queue; they are held in memory
    // until their files are in place, and after, when a write fails. `done` then runs on
    // the GUI thread with the error text, or none on success (not called when the model
    // is gone). The pictures `replaced` (a page's old picture) are released once all of
    // the new ones are on the disk, however long that takes.
    void writePageImages(std::map<QUuid, QByteArray> images, const QUuid& examID,
                        std::function<void(std::optional<QString> error)> done, std::vector<QUuid> replaced = {});
    // Page pictures the test no longer names, through the queue: each leaves the disk
    // with the first save of the test that lands without naming it (UnsavedPictures::
    // release), so the test's saved file never names a picture that is gone, whether
    // that save comes late, fails, or never comes.
    void releasePageImages(std::vector<QUuid> images, const QUuid& examID);
    // Writes the pictures held for want of room again, through the queue, without a save
    // and without a word: the teacher was told when they came to be held. With `wait`,
    // returns once they have been tried.
    void writeHeldPictures(bool wait);
    // Removes a test's file and picture folder through the queue, after every write
    // queued before it; errors are ignored.
    void deleteTestFiles(const QUuid& examID);
    // Before a quit is allowed (mayQuit): held pictures are written again, and the tests
    // whose last save didn't land or whose save still waits are saved now, without a
    // word, waiting for all of it; their outcome goes to m_failedSaves.
    void saveBeforeQuit();
    // The titles of the listed tests whose last save didn't land, in the library's order,
    // and the reasons those saves gave (each once).
    std::pair<QStringList, QStringList> unsavedTests() const;
    // At quit: the running job is cancelled and joined, then every save is flushed.
    void prepareToQuit();
    // At a session's logout (commitDataRequest), which may end the process without
    // aboutToQuit, or be cancelled and leave the app running: a roster read that ends
    // within rosterQuitWait is stored, then every save is flushed. A read still running
    // is left to land as usual; only quitting gives it up.
    void saveForLogout();

    std::unique_ptr<FileQueue> m_files;
    std::map<QUuid, QTimer*> m_saveTasks;  // entries stay after their save ran
    bool m_quitAsked = false;              // the quit question is up
    bool m_quitAgreed = false;             // the teacher chose to quit and lose what isn't saved
    // The tests whose last save didn't land, with the system's reason. Every save records
    // here as it ends, on the file queue's thread or at quit on this one, so a quit asked
    // for just after a failed save knows of it before its message has come.
    struct FailedSaves {
        // Notes how a save of the test ended: one that landed, or whose file took its
        // place unconfirmed (nothing is lost with the process then), clears the test.
        void record(const QUuid& examID, const ExamLibrary::SaveOutcome& outcome);
        std::map<QUuid, QString> tests() const;

    private:
        mutable std::mutex m_mutex;
        std::map<QUuid, QString> m_tests;
    };
    std::shared_ptr<FailedSaves> m_failedSaves = std::make_shared<FailedSaves>();
    QCache<QUuid, QImage> m_imageCache;    // cost in bytes
    // Pictures not yet safe on the disk (see UnsavedPictures.h): those on the file queue,
    // so a sheet shown the moment it is graded has its scan before the file is there;
    // those the disk had no room for; those written since their test's last save. Every
    // picture write and every save of a test goes through it.
    std::shared_ptr<UnsavedPictures> m_unsavedPictures;

    // ---- Reading jobs (AppModelJobs.cpp) -----------------------------------------------
    // What a reading job read: outcomes in source order (page order within a source), and
    // one warning line per input that couldn't be read.
    struct ReadResult {
        std::vector<PageOutcome> outcomes;
        QStringList warnings;
    };
    // Runs on the job's thread: reads each source in order, stopping between sources and
    // before further pages once `stop` is requested; `progress` gets the reader's reports.
    // Image pages are decoded within `budget`.
    static ReadResult readPages(std::vector<ScanSource> sources, const Exam& exam,
                                const PageReaderFactory& pageReader, std::stop_token stop,
                                const Grader::Progress& progress, ImageDecoding::DecodingBudget& budget);
    // The reading-job pattern over a test (none: the selected one): sets the progress,
    // reads on the job's own thread, posts the reports back, then ends the job (progress
    // and task cleared) and, unless it was cancelled or the test has gone meanwhile, runs
    // `finish` on the GUI thread with what was read and the test's document as it is then.
    // False, with nothing started, without such a test, without sources, or while a job
    // runs.
    using JobFinish = std::function<void(ReadResult& read, const ExamDocument& document)>;
    // Every job first tries again the pictures held for want of room, since room may have
    // come back. A job that makes page pictures gives `refusedTitle`: it is refused with
    // that title when the pictures held are past their bound (heldPictureBytes) even once
    // that try, waited for then, is done.
    bool startReadingJob(const QString& title, std::vector<ScanSource> sources, JobFinish finish,
                         std::optional<QUuid> examID = std::nullopt,
                         std::optional<QString> refusedTitle = std::nullopt);
    // `grade` into a test given by id (none: the selected one); false when nothing started.
    bool startGrading(std::vector<ScanSource> sources, std::optional<QUuid> examID);
    void applyJobReport(std::uint64_t job, int done, int total);
    void endReadingJob(std::uint64_t job);
    void finishGrading(ReadResult& read, const ExamDocument& document);
    void finishKeyRead(ReadResult& read, const ExamDocument& document);
    void finishRescan(ReadResult& read, const QUuid& sheetID, const ExamDocument& document);
    // Shows a job's result message for the test, remembered so that what its save has
    // to say of the job's pictures can join it while it is still shown.
    void showJobResult(const QUuid& examID, const Message& message);
    // `lines` led by the line naming the test `examID` when it isn't the selected one: a
    // job's result can come while the teacher looks at another test.
    QStringList namingTest(const QUuid& examID, QStringList lines) const;
    // Says that page pictures of the test weren't written (`error`, the store's words) and
    // that `held` of them wait in memory: as lines of the test's job result while it is
    // shown, else as a message of its own.
    void reportUnsavedPictures(const QUuid& examID, const QString& error, int held);
    // True, after showing why, when a job that makes page pictures may not start: the
    // pictures held for want of room are past their bound.
    bool refusedForHeldPictures(const QString& title);
    // The last job result shown: its test and its message.
    std::optional<std::pair<QUuid, QUuid>> m_jobResult;
    void finishImport(std::vector<ScanSource> sources, std::vector<std::unique_ptr<QTemporaryDir>> folders,
                      std::optional<QUuid> selectionAtStart);
    // Applies a change that makes new version orders to the selected test, asking first
    // when its sheets were printed (see reshuffleVersions).
    void changeVersionOrders(const std::function<void(ExamDocument&)>& change);
    // Remembers that sheets of the test were printed or saved, when any of them is of a
    // version B to D (version A is always in master order); forgets it with the test.
    static void rememberPrintedSheets(const QUuid& examID, const std::vector<int>& versions);
    static void forgetPrintedSheets(const QUuid& examID);
    // Cancels the reading job and the loading of pasted pages, and waits for both threads.
    void stopJobs();

    std::jthread m_gradeTask;         // the running job's thread and its stop source
    std::uint64_t m_jobSerial = 0;    // the running (or last) job; stale reports are dropped
    std::optional<QUuid> m_sheetUnderRescan;
    // Private temporary folders the running job reads (imported PDFs, the sample scan):
    // removed when the job ends, however it ends.
    std::vector<std::unique_ptr<QTemporaryDir>> m_jobFolders;
    std::jthread m_importTask;        // loading and decoding pasted or dropped pages
    bool m_importing = false;
    // The room every picture this model decodes takes while it is decoded: the pages of a
    // job's image files, and a pasted or dropped picture's first page, tried while it is
    // loaded. A paste read beside a grade decoded outside the grade's own budget: a CMYK
    // page pasted while eight were graded peaked at 2.05 GB, against 1.24 GB for the grade
    // alone and 1.10 GB for the paste alone.
    const std::shared_ptr<ImageDecoding::DecodingBudget> m_decodingBudget =
        std::make_shared<ImageDecoding::DecodingBudget>();

    // ---- Tests, roster, sample class (AppModelTests.cpp, AppModelSample.cpp) ------------
    std::optional<StarterLibrary> m_starterCache;

    // One roster file being read, shared by the model and its reading thread.
    struct RosterJob;
    // The model, for reading threads that outlive it: null once the model is gone.
    struct RosterOwner;
    // Applies a finished read, unless a later file was chosen since.
    void finishRosterImport(const std::shared_ptr<RosterJob>& job);
    // Waits up to `wait` for the file being read, if any; true when none is left reading.
    bool waitForRosterRead(std::chrono::milliseconds wait) const;
    // At quit: waits (up to rosterQuitWait) for the file being read and stores its roster;
    // a read still running then is dropped, with a line on stderr.
    void finishRosterImportAtQuit();
    // At logout: the same wait, but a read still running then is left running.
    void finishRosterImportAtLogout();
    // Tells the reading threads the model is gone; the destructor's first step.
    void detachRosterReads();
    RosterFileReader m_rosterFileReader;
    std::chrono::milliseconds m_rosterQuitWait{0};
    // How many waits for a roster read have begun (at quit, at logout). Tests let a held
    // read through once a wait has begun, so a quit that didn't wait can't pass for one
    // that did, however the machine schedules the threads. Read from any thread.
    mutable std::atomic<int> m_rosterWaitsBegun{0};
    std::shared_ptr<RosterOwner> m_rosterOwner;
    std::shared_ptr<RosterJob> m_rosterJob;  // the file being read; none when no read runs

    // Puts a new test at the top of the library, selects it, shows `tab` and schedules its
    // first save (a new test is not an update: its `modified` stays as made).
    void insertNewDocument(ExamDocument document, Tab tab);
    // The sample scan, once made, in its private folder (none: it couldn't be made):
    // graded into the sample test by its id, whatever test is selected by then, or dropped
    // when that test is gone. The folder goes when the grading job ends.
    void gradeSampleScan(std::unique_ptr<QTemporaryDir> folder);

    // ---- Review (AppModelReview.cpp) ---------------------------------------------------
    // What reading an unreadable page again gave: still a problem, a graded page, or
    // neither (its picture didn't decode).
    struct IssueReading {
        std::optional<PageProblem> problem;
        std::optional<PageOutcome> outcome;
    };
    void finishGradingIssue(const QUuid& examID, const QUuid& issueID, const IssueReading& reading);
    QSet<QUuid> m_issuesBeingRead;
    mutable std::shared_ptr<const StudentIndex> m_studentIndex;

    // Runs work of these operations (a page read again, the sample scan) off the GUI
    // thread. Its own pool: the model's destruction, and the quit, wait for it and for
    // nothing else; jobs hand results back with queued calls on the model.
    void runInBackground(std::function<void()> work);
    QThreadPool m_background;
    bool m_backgroundWaitsAtQuit = false;

    // ---- Results, exports, sheets (AppModelExports.cpp) --------------------------------
    // The analysis last computed, for one test: reused while the test, its revision and
    // its number of sheets (left-out ones included) are the same. Not the modification
    // date: two changes within its millisecond would leave the first one's figures.
    struct AnalysisCache {
        QUuid id;
        std::uint64_t revision = 0;
        std::size_t sheets = 0;
        ItemAnalysis analysis;
    };
    std::optional<AnalysisCache> m_analysisCache;
    // Every change through `update` (and a test's arrival) gives the test the next number
    // of one counter, so a revision is never seen twice, even for a test made anew under
    // an old id (the sample class).
    std::uint64_t revision(const QUuid& examID) const;
    void advanceRevision(const QUuid& examID);
    std::map<QUuid, std::uint64_t> m_revisions;
    std::uint64_t m_lastRevision = 0;
    int m_analysisComputations = 0;
};

size_t qHash(const AppModel::ReviewItem& item, size_t seed = 0);
