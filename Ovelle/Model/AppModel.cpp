#include "AppModel.h"

#include "Model/FileQueue.h"
#include "Model/JobTexts.h"

#include "Library/Assembly.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QSessionManager>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

// ---- Small records ------------------------------------------------------------------------

std::vector<AppModel::Tab> AppModel::allTabs()
{
    return {Tab::builder, Tab::sheets, Tab::grading, Tab::review, Tab::report};
}

QString AppModel::title(Tab tab)
{
    switch (tab) {
    case Tab::builder: return QStringLiteral("Test");
    case Tab::sheets: return QStringLiteral("Print");
    case Tab::grading: return QStringLiteral("Grade");
    case Tab::review: return QStringLiteral("Review");
    case Tab::report: return QStringLiteral("Results");
    }
    return {};
}

QString AppModel::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::builder: return QStringLiteral("builder");
    case Tab::sheets: return QStringLiteral("sheets");
    case Tab::grading: return QStringLiteral("grading");
    case Tab::review: return QStringLiteral("review");
    case Tab::report: return QStringLiteral("report");
    }
    return {};
}

AppModel::Message AppModel::Message::make(const QString& title, const QString& detail)
{
    return Message{QUuid::createUuid(), title, detail};
}

AppModel::ReviewItem AppModel::ReviewItem::flagItem(const QUuid& sheet, const QUuid& flag)
{
    return ReviewItem{Kind::flag, sheet, flag, QUuid()};
}

AppModel::ReviewItem AppModel::ReviewItem::issueItem(const QUuid& issue)
{
    return ReviewItem{Kind::issue, QUuid(), QUuid(), issue};
}

size_t qHash(const AppModel::ReviewItem& item, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(item.kind), item.sheet, item.flag, item.issue);
}

AppModel::ScanSource AppModel::ScanSource::fromFile(const QString& path)
{
    ScanSource source;
    source.file = path;
    return source;
}

AppModel::ScanSource AppModel::ScanSource::fromImages(std::vector<GrayImage> images, const QString& name)
{
    ScanSource source;
    source.images = std::move(images);
    source.name = name;
    return source;
}

AppModel::ScanSource AppModel::ScanSource::fromImageFiles(std::vector<ImageDecoding::ImageFile> files, const QString& name)
{
    ScanSource source;
    source.imageFiles = std::move(files);
    source.name = name;
    return source;
}

// ---- Creation -------------------------------------------------------------------------------

namespace {

QPointer<AppModel> sharedModel;

// When this process started, on the clock the file system stamps files with: taken while
// the program's statics are set up, before main() runs, so every file this process
// writes is at least as new.
const std::int64_t processStartedNs = ExamLibrary::fileClockNowNs();

// An Exam that stands only for its identifier: the library's picture operations need
// nothing else of it, and a deleted test has no document left to take one from.
Exam examWithID(const QUuid& id)
{
    Exam exam;
    exam.id = id;
    return exam;
}

QString savedTitle(const QString& title)
{
    return QStringLiteral("\u201C%1\u201D couldn\u2019t be saved").arg(title);
}

} // namespace

AppModel::AppModel(Options options, QObject* parent)
    : QObject(parent)
    , m_ui(std::move(options.ui))
    , m_store(options.store ? std::move(options.store)
                            : std::make_shared<LibraryStore>(ExamLibrary(options.libraryFolder)))
    , m_pageReader(std::move(options.pageReader))
    , m_saveDelay(options.saveDelay)
    , m_files(std::make_unique<FileQueue>())
    , m_unsavedPictures(std::make_shared<UnsavedPictures>(std::max<qsizetype>(options.heldPictureBytes, 0)))
{
    m_imageCache.setMaxCost(std::max<qsizetype>(options.imageCacheBytes, 1));
    m_rosterFileReader = options.rosterFileReader ? std::move(options.rosterFileReader) : FileReading::readRegularFile;
    m_rosterQuitWait = std::max(options.rosterQuitWait, std::chrono::milliseconds(0));
    // The window needs the list and one test: the others are read whole when something
    // needs them, so start-up doesn't grow with the library.
    ExamLibrary::Listing listing = m_store->listTests();
    // Off the window's thread, and ahead of every write of this run on the file queue, so
    // no test of this run is being saved and no picture of its jobs is there yet when the
    // leftovers are looked at; and whatever was written since this process started is
    // left alone, whoever wrote it.
    m_files->submit([store = m_store, tests = listing.tests] { store->clearLeftovers(tests, processStartedNs); });
    // The pictures a test names are only for that; the slots and the cache keep the rest.
    for (ExamLibrary::StoredTest& test : listing.tests)
        test.pictures.reset();
    for (const ExamLibrary::StoredTest& test : listing.tests) {
        m_tests.push_back(test.summary);
        m_slots.push_back(TestSlot{test, nullptr});
    }
    if (listing.cacheOutdated)
        m_files->submit([store = m_store, listing = std::move(listing)] { store->rememberSummaries(listing); });
    if (!m_tests.empty())
        setSelectedID(m_tests.front().id);
}

AppModel::~AppModel()
{
    // A roster file still being read (a stalled share) is left to its thread, which
    // reports to nobody from now on.
    detachRosterReads();
    // The job threads post to this object: they end before it does.
    stopJobs();
    // Pictures and documents already handed to the queue are the only copies: let them
    // land before the model goes.
    m_files.reset();
}

AppModel* AppModel::shared()
{
    return sharedModel.data();
}

AppModel* AppModel::createShared(std::shared_ptr<UiServices> ui, QObject* parent)
{
    if (sharedModel)
        return sharedModel.data();
    Options options;
    options.libraryFolder = ExamLibrary::defaultFolder();
    options.ui = std::move(ui);
    auto* model = new AppModel(std::move(options), parent ? parent : QCoreApplication::instance());
    sharedModel = model;
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, model, [model] { model->prepareToQuit(); });
    return model;
}

// ---- Observed fields ----------------------------------------------------------------------

void AppModel::setSelectedID(std::optional<QUuid> id)
{
    // Every screen reads the selected test's sheets: it is whole before anyone is told.
    // A test whose file no longer reads leaves the list, and the first one is taken.
    for (std::optional<std::size_t> index; id && (index = indexOf(*id)) && !wholeDocument(*index);) {
        dropTest(*index);
        id = m_tests.empty() ? std::nullopt : std::optional<QUuid>(m_tests.front().id);
    }
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
    // What belonged to the test shown before; the step stays.
    setSelectedSheet(std::nullopt);
    setReviewSelection(std::nullopt);
    setPreviewPage(1);
    setPrintVersion(0);
}

void AppModel::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void AppModel::setMessage(std::optional<Message> message)
{
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

void AppModel::showMessage(const QString& title, const QString& detail)
{
    setMessage(Message::make(title, detail));
}

void AppModel::setProgress(std::optional<Progress> progress)
{
    m_progress = std::move(progress);
    Q_EMIT progressChanged();
}

std::optional<AppModel::Progress> AppModel::selectedTestProgress() const
{
    if (m_progress && m_progress->test && m_progress->test != m_selectedID)
        return std::nullopt;
    return m_progress;
}

void AppModel::setSelectedSheet(std::optional<QUuid> sheet)
{
    if (sheet == m_selectedSheet)
        return;
    m_selectedSheet = sheet;
    Q_EMIT selectedSheetChanged();
}

void AppModel::setReviewSelection(std::optional<ReviewItem> item)
{
    if (item == m_reviewSelection)
        return;
    m_reviewSelection = item;
    Q_EMIT reviewSelectionChanged();
}

void AppModel::setTestToDelete(std::optional<ExamDocument> document)
{
    if (document == m_testToDelete)
        return;
    m_testToDelete = std::move(document);
    Q_EMIT testToDeleteChanged();
}

namespace {

template <typename T, typename Signal>
void assignField(AppModel* model, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT (model->*signal)();
}

} // namespace

void AppModel::setShowRosterImporter(bool show)
{
    assignField(this, m_showRosterImporter, show, &AppModel::showRosterImporterChanged);
}

void AppModel::setShowHelp(bool show)
{
    assignField(this, m_showHelp, show, &AppModel::showHelpChanged);
}

void AppModel::setShowScanImporter(bool show)
{
    assignField(this, m_showScanImporter, show, &AppModel::showScanImporterChanged);
}

void AppModel::setShowStarterLibrary(bool show)
{
    assignField(this, m_showStarterLibrary, show, &AppModel::showStarterLibraryChanged);
}

void AppModel::setKeyCheck(std::optional<KeyCheck> check)
{
    m_keyCheck = std::move(check);
    Q_EMIT keyCheckChanged();
}

void AppModel::setPrintVersion(int version)
{
    assignField(this, m_printVersion, version, &AppModel::printVersionChanged);
}

void AppModel::setPrintForRoster(bool forRoster)
{
    assignField(this, m_printForRoster, forRoster, &AppModel::printForRosterChanged);
}

void AppModel::setPrintCopies(int copies)
{
    assignField(this, m_printCopies, copies, &AppModel::printCopiesChanged);
}

void AppModel::setPreviewPage(int page)
{
    assignField(this, m_previewPage, page, &AppModel::previewPageChanged);
}

// ---- Lookups ------------------------------------------------------------------------------

std::optional<ExamDocument> AppModel::selected() const
{
    if (const ExamDocument* document = selectedDocument())
        return *document;
    return std::nullopt;
}

const ExamDocument* AppModel::selectedDocument() const
{
    return m_selectedID ? document(*m_selectedID) : nullptr;
}

const ExamDocument* AppModel::document(const QUuid& examID) const
{
    const auto index = indexOf(examID);
    return index ? wholeDocument(*index) : nullptr;
}

bool AppModel::hasTest(const QUuid& examID) const
{
    return indexOf(examID).has_value();
}

ExamDocument* AppModel::mutableDocument(const QUuid& examID)
{
    return const_cast<ExamDocument*>(document(examID));
}

// ---- The library's tests ------------------------------------------------------------------

std::optional<std::size_t> AppModel::indexOf(const QUuid& examID) const
{
    for (std::size_t index = 0; index < m_tests.size(); ++index)
        if (m_tests[index].id == examID)
            return index;
    return std::nullopt;
}

ExamDocument* AppModel::wholeDocument(std::size_t index) const
{
    TestSlot& slot = m_slots[index];
    if (slot.whole)
        return slot.whole.get();
    std::optional<ExamDocument> loaded = slot.stored ? m_store->load(*slot.stored) : std::nullopt;
    if (!loaded) {
        // Not from inside a lookup: its caller may be walking the list.
        QMetaObject::invokeMethod(
            const_cast<AppModel*>(this),
            [self = const_cast<AppModel*>(this), file = slot.stored ? slot.stored->file : QString()] {
                self->dropUnreadable(file);
            },
            Qt::QueuedConnection);
        return nullptr;
    }
    slot.whole = std::make_unique<ExamDocument>(std::move(*loaded));
    // The file may have changed since it was listed (another program saved it): the row
    // follows what was read, at the next turn of the event loop.
    if (TestSummary::of(*slot.whole) != m_tests[index])
        QMetaObject::invokeMethod(
            const_cast<AppModel*>(this),
            [self = const_cast<AppModel*>(this), id = m_tests[index].id] {
                if (const auto at = self->indexOf(id); at && self->m_slots[*at].whole && self->refreshSummary(*at))
                    Q_EMIT self->documentsChanged();
            },
            Qt::QueuedConnection);
    return slot.whole.get();
}

void AppModel::insertTest(std::size_t index, ExamDocument document)
{
    m_tests.insert(m_tests.begin() + static_cast<std::ptrdiff_t>(index), TestSummary::of(document));
    m_slots.insert(m_slots.begin() + static_cast<std::ptrdiff_t>(index),
                   TestSlot{std::nullopt, std::make_unique<ExamDocument>(std::move(document))});
}

void AppModel::eraseTest(std::size_t index)
{
    m_tests.erase(m_tests.begin() + static_cast<std::ptrdiff_t>(index));
    m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(index));
}

bool AppModel::refreshSummary(std::size_t index)
{
    TestSummary summary = TestSummary::of(*m_slots[index].whole);
    if (summary == m_tests[index])
        return false;
    m_tests[index] = std::move(summary);
    return true;
}

void AppModel::dropUnreadable(const QString& file)
{
    // Only a listed test that never read: a whole one (read since, or made here) stays.
    const auto slot = std::find_if(m_slots.begin(), m_slots.end(), [&](const TestSlot& candidate) {
        return !candidate.whole && candidate.stored && candidate.stored->file == file;
    });
    if (slot != m_slots.end())
        dropTest(static_cast<std::size_t>(slot - m_slots.begin()));
}

void AppModel::dropTest(std::size_t index)
{
    const QUuid examID = m_tests[index].id;
    const QString title = m_tests[index].title;
    eraseTest(index);
    Q_EMIT documentsChanged();
    if (m_selectedID == examID)
        setSelectedID(m_tests.empty() ? std::nullopt : std::optional<QUuid>(m_tests.front().id));
    showMessage(QStringLiteral("\u201C%1\u201D couldn\u2019t be opened").arg(title),
                QStringLiteral("Its file in the library can\u2019t be read any more. It was left as it is."));
}

// ---- Updates and saving -------------------------------------------------------------------

void AppModel::update(std::optional<QUuid> examID, const std::function<void(ExamDocument&)>& change)
{
    const std::optional<QUuid> target = examID ? examID : m_selectedID;
    if (!target)
        return;
    // A test read lazily is whole before the change: its save writes every sheet.
    const auto index = indexOf(*target);
    ExamDocument* document = index ? wholeDocument(*index) : nullptr;
    if (!document)
        return;
    change(*document);
    document->modified = Date::now();
    const QUuid id = document->id();
    advanceRevision(id);
    refreshSummary(*index);
    Q_EMIT documentsChanged();
    scheduleSave(id);
}

std::uint64_t AppModel::revision(const QUuid& examID) const
{
    const auto found = m_revisions.find(examID);
    return found == m_revisions.end() ? 0 : found->second;
}

void AppModel::advanceRevision(const QUuid& examID)
{
    m_revisions[examID] = ++m_lastRevision;
}

void AppModel::scheduleSave(const QUuid& examID)
{
    QTimer*& timer = m_saveTasks[examID];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(m_saveDelay);
        connect(timer, &QTimer::timeout, this, [this, examID] { save(examID); });
    }
    // A change while waiting starts the delay again, so a burst of edits ends in one write.
    timer->start();
}

void AppModel::save(const QUuid& examID)
{
    const ExamDocument* current = document(examID);
    if (!current)
        return;
    // The write takes the document as it is now; a newer write queued before this one
    // starts replaces it (FileQueue::submitWrite).
    m_files->submitWrite(examID, [this, store = m_store, pictures = m_unsavedPictures, failures = m_failedSaves,
                                  document = *current] {
        const UnsavedPictures::SaveOutcome outcome = pictures->save(*store, document);
        failures->record(document.id(), outcome.document);
        if (!outcome.document.ok()) {
            // This message replaces the job's result that came just before it: it is the
            // one the teacher reads, so it says what waits in memory too.
            QStringList detail{outcome.document.error()};
            if (outcome.held > 0)
                detail << JobTexts::picturesWaiting(outcome.held);
            QMetaObject::invokeMethod(
                this,
                [this, title = document.exam.title, detail = detail.join(QLatin1Char('\n'))] {
                    showMessage(savedTitle(title), detail);
                },
                Qt::QueuedConnection);
        } else if (outcome.pictures && outcome.news) {
            QMetaObject::invokeMethod(
                this,
                [this, examID = document.id(), error = *outcome.pictures, held = outcome.held] {
                    reportUnsavedPictures(examID, error, held);
                },
                Qt::QueuedConnection);
        }
    });
}

void AppModel::dropPendingSave(const QUuid& examID)
{
    const auto entry = m_saveTasks.find(examID);
    if (entry == m_saveTasks.end())
        return;
    entry->second->stop();
    entry->second->deleteLater();
    m_saveTasks.erase(entry);
}

namespace {

QString printedSheetsKey(const QUuid& examID)
{
    return QStringLiteral("PrintedSheets/") + examID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

bool AppModel::sheetsWerePrinted(const QUuid& examID)
{
    return QSettings().value(printedSheetsKey(examID), false).toBool();
}

void AppModel::rememberPrintedSheets(const QUuid& examID, const std::vector<int>& versions)
{
    if (std::any_of(versions.begin(), versions.end(), [](int version) { return version > 0; }))
        QSettings().setValue(printedSheetsKey(examID), true);
}

void AppModel::forgetPrintedSheets(const QUuid& examID)
{
    QSettings().remove(printedSheetsKey(examID));
}

void AppModel::changeVersionOrders(const std::function<void(ExamDocument&)>& change)
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    // A sheet's code names its version, not the orders it was printed with: a sheet
    // printed before new orders are made would be graded against them, and nothing could
    // notice it later.
    const QUuid id = document->id();
    if (!sheetsWerePrinted(id)) {
        update(id, change);
        return;
    }
    const UiServices::Confirmation question{
        QStringLiteral("Make new orders for versions B to D?"),
        QStringLiteral("Sheets of this test have already been printed or saved. Sheets printed with the old orders "
                       "would be graded wrongly against the new ones."),
        QStringLiteral("Make New Orders")};
    QPointer<AppModel> guard(this);
    m_ui->confirm(question, [guard, id, change](bool goAhead) {
        if (guard && goAhead)
            guard->update(id, change);
    });
}

void AppModel::reshuffleVersions()
{
    changeVersionOrders([](ExamDocument& document) { document.exam.reshuffle(); });
}

void AppModel::setShuffleChoices(bool shuffle)
{
    const ExamDocument* document = selectedDocument();
    if (!document || document->exam.shuffleChoices == shuffle)
        return;
    changeVersionOrders([shuffle](ExamDocument& document) { document.exam.setShuffleChoices(shuffle); });
}

void AppModel::clearRoster()
{
    update(std::nullopt, [](ExamDocument& document) {
        document.roster = Roster{};
        document.sheets = Assembly::refreshFlags(std::move(document.sheets), document.exam, document.roster);
    });
}

void AppModel::flushSaves()
{
    for (const auto& entry : m_saveTasks)
        entry.second->stop();
    // Writes already queued (documents, page pictures, removals) land first; page
    // pictures are the only copy of a scan, so quitting must not drop them.
    m_files->waitUntilIdle();
    for (const auto& [id, timer] : m_saveTasks) {
        delete timer;
        const ExamDocument* current = document(id);
        if (!current)
            continue;
        const UnsavedPictures::SaveOutcome outcome = m_unsavedPictures->save(*m_store, *current);
        m_failedSaves->record(id, outcome.document);
        // Nobody is left to read a message at quit, but a lost test or picture must leave
        // a trace. (A test that isn't saved loses the sheets its held pictures belong to.)
        if (!outcome.document.ok())
            qWarning().noquote() << savedTitle(current->exam.title) + QStringLiteral(": ") + outcome.document.error();
        else if (outcome.pictures)
            qWarning().noquote() << JobTexts::picturesLostAtQuit(current->exam.title, outcome.held, *outcome.pictures);
    }
    m_saveTasks.clear();
}

void AppModel::saveForLogout()
{
    finishRosterImportAtLogout();
    flushSaves();
}

void AppModel::FailedSaves::record(const QUuid& examID, const ExamLibrary::SaveOutcome& outcome)
{
    const std::lock_guard lock(m_mutex);
    if (outcome.ok() || outcome.inPlace)
        m_tests.erase(examID);
    else
        m_tests[examID] = outcome.error();
}

std::map<QUuid, QString> AppModel::FailedSaves::tests() const
{
    const std::lock_guard lock(m_mutex);
    return m_tests;
}

std::pair<QStringList, QStringList> AppModel::unsavedTests() const
{
    const std::map<QUuid, QString> failed = m_failedSaves->tests();
    QStringList titles, reasons;
    if (failed.empty())
        return {titles, reasons};
    // A test deleted since its save failed has nothing left to lose.
    for (const TestSummary& test : m_tests)
        if (const auto found = failed.find(test.id); found != failed.end()) {
            titles << test.title;
            if (!reasons.contains(found->second))
                reasons << found->second;
        }
    return {titles, reasons};
}

void AppModel::saveBeforeQuit()
{
    std::vector<ExamDocument> documents;
    const std::map<QUuid, QString> failed = m_failedSaves->tests();
    for (const auto& [id, timer] : m_saveTasks) {
        // A save still waiting would be written only at quit, when nobody is left to ask.
        if (!timer->isActive() && !failed.contains(id))
            continue;
        timer->stop();
        if (const ExamDocument* current = document(id))
            documents.push_back(*current);
    }
    writeHeldPictures(false);
    if (!documents.empty())
        // No message: what still fails is in the question that follows.
        m_files->submit([store = m_store, pictures = m_unsavedPictures, failures = m_failedSaves,
                         documents = std::move(documents)] {
            for (const ExamDocument& document : documents)
                failures->record(document.id(), pictures->save(*store, document).document);
        });
    m_files->waitUntilIdle();
}

bool AppModel::mayQuit(std::function<bool()> quitAnyway)
{
    if (m_quitAgreed || !m_ui)
        return true;
    // A save already on the queue may yet fail.
    m_files->waitUntilIdle();
    const bool waiting = std::any_of(m_saveTasks.begin(), m_saveTasks.end(),
                                     [](const auto& entry) { return entry.second->isActive(); });
    if (m_unsavedPictures->heldCount() == 0 && unsavedTests().first.isEmpty() && !waiting)
        return true;
    saveBeforeQuit();
    if (m_unsavedPictures->heldCount() == 0 && unsavedTests().first.isEmpty())
        return true;
    if (m_quitAsked)
        return false;
    m_quitAsked = true;
    // From the event loop, once the quit or close that asked has been declined: the
    // answer may quit, which must not start inside the one being declined.
    QMetaObject::invokeMethod(
        this,
        [this, quitAnyway = std::move(quitAnyway)] {
            const int held = m_unsavedPictures->heldCount();
            const auto [tests, reasons] = unsavedTests();
            if (held == 0 && tests.isEmpty()) {
                // Saved meanwhile: nothing is lost now, and the quit goes on.
                m_quitAsked = false;
                quitAnyway();
                return;
            }
            const UiServices::Confirmation question{JobTexts::quitQuestionTitle(held, tests),
                                                    JobTexts::quitQuestionDetail(held, tests, reasons),
                                                    QStringLiteral("Quit Anyway")};
            m_ui->confirm(question, [guard = QPointer<AppModel>(this), quitAnyway](bool quit) {
                if (!guard)
                    return;
                guard->m_quitAsked = false;
                if (!quit)
                    return;
                guard->m_quitAgreed = true;
                // Something else may keep the app running (a window that won't close):
                // then the next quit loses things only if the teacher says so again.
                if (!quitAnyway() && guard)
                    guard->m_quitAgreed = false;
            });
        },
        Qt::QueuedConnection);
    return false;
}

void AppModel::prepareToQuit()
{
    // A job's results would land after the flush and be lost; stop it before. A roster
    // the teacher chose is theirs, not a job's result: it is waited for and stored.
    stopJobs();
    finishRosterImportAtQuit();
    flushSaves();
}

namespace {

// The self-pipe: a signal handler may only do async-signal-safe work, so it writes one
// byte and the event loop, woken by the notifier, quits the normal way.
int quitSignalSockets[2] = {-1, -1};

void quitSignalHandler(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(quitSignalSockets[0], &byte, 1);
    errno = saved;
}

} // namespace

void AppModel::installQuitHandlers()
{
    auto* app = QCoreApplication::instance();
    if (!app || quitSignalSockets[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignalSockets) != 0) {
        quitSignalSockets[0] = quitSignalSockets[1] = -1;
        qWarning("Ovelle: no quit-signal socket; a kill signal will not save pending changes");
        return;
    }
    auto* notifier = new QSocketNotifier(quitSignalSockets[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[16];
        while (::read(quitSignalSockets[1], buffer, sizeof buffer) > 0) {
        }
        // The event loop ends without the windows' close, which would ask the teacher
        // first (mayQuit): nobody may be there to answer, and a session ending or a kill
        // that waits too long comes back as SIGKILL. aboutToQuit still comes.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = quitSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    // Logging out may end the process without aboutToQuit: save when the session asks.
    if (auto* gui = qobject_cast<QGuiApplication*>(app))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) {
            if (AppModel* model = AppModel::shared())
                model->saveForLogout();
        });
}

// ---- Page images --------------------------------------------------------------------------

void AppModel::savePageImages(const std::map<QUuid, QByteArray>& images, const QUuid& examID)
{
    writePageImages(images, examID, nullptr);
}

void AppModel::writePageImages(std::map<QUuid, QByteArray> images, const QUuid& examID,
                               std::function<void(std::optional<QString> error)> done, std::vector<QUuid> replaced)
{
    if (images.empty() || !hasTest(examID)) {
        if (done)
            done(std::nullopt);
        return;
    }
    std::vector<QUuid> ids;
    for (const auto& [id, bytes] : images)
        ids.push_back(id);
    // Held from now on, until each file is in place: a sheet shown the moment it is graded
    // has its scan, and one the disk has no room for keeps it.
    m_unsavedPictures->handOver(examID, images, replaced);
    m_files->submit([this, store = m_store, pictures = m_unsavedPictures, exam = examWithID(examID),
                     ids = std::move(ids), done = std::move(done)]() mutable {
        const std::optional<QString> error = pictures->writeHandedOver(*store, exam, ids);
        if (done)
            QMetaObject::invokeMethod(
                this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
    });
}

void AppModel::releasePageImages(std::vector<QUuid> images, const QUuid& examID)
{
    if (images.empty())
        return;
    // On the queue, in order: every save queued before has landed or failed by then, and
    // every save after takes the test as it is now, without them.
    m_files->submit([pictures = m_unsavedPictures, images = std::move(images), examID] {
        pictures->release(examID, images);
    });
}

void AppModel::writeHeldPictures(bool wait)
{
    const std::vector<QUuid> tests = m_unsavedPictures->testsHolding();
    if (tests.empty())
        return;
    m_files->submit([store = m_store, pictures = m_unsavedPictures, tests] {
        for (const QUuid& examID : tests)
            pictures->writeHeld(*store, examWithID(examID));
    });
    if (wait)
        m_files->waitUntilIdle();
}

void AppModel::deleteTestFiles(const QUuid& examID)
{
    m_files->submit([store = m_store, pictures = m_unsavedPictures, examID] {
        pictures->forget(examID);
        store->deleteTest(examID);
    });
}

std::optional<QImage> AppModel::pageImage(const QUuid& imageID)
{
    if (const QImage* cached = m_imageCache.object(imageID))
        return *cached;
    const auto bytes = pageImageData(imageID);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(*bytes);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    m_imageCache.insert(imageID, new QImage(image), std::max<qsizetype>(image.sizeInBytes(), 1));
    return image;
}

std::optional<QByteArray> AppModel::pageImageData(const QUuid& imageID) const
{
    const ExamDocument* current = selectedDocument();
    if (!current)
        return std::nullopt;
    return m_unsavedPictures->picture(*m_store, current->exam, imageID);
}
