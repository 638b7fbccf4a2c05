#include "AppModel.h"

#include "Model/RosterFile.h"

#include "Exam/RosterImport.h"

#include <QFile>
#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

ExamDocument newDocument(Exam exam, Roster roster = {})
{
    return ExamDocument{std::move(exam), std::move(roster), {}, {}, Date::now()};
}

} // namespace

// ---- Tests ---------------------------------------------------------------------------------

void AppModel::insertNewDocument(ExamDocument document, Tab tab)
{
    const QUuid id = document.id();
    advanceRevision(id);
    insertTest(0, std::move(document));
    Q_EMIT documentsChanged();
    setSelectedID(id);
    setTab(tab);
    // A new test is not a change of an existing one: its `modified` stays as made, and
    // only its first save is scheduled.
    scheduleSave(id);
    Q_EMIT testCreated(id);
}

void AppModel::newTest()
{
    insertNewDocument(newDocument(Exam::make(QUuid::createUuid(), QStringLiteral("Untitled Test"), Date::now(), 20,
                                             4, 6, Paper::letter)),
                      Tab::builder);
}

void AppModel::newTest(const StarterQuiz& quiz)
{
    std::optional<Exam> exam = makeExamFromQuiz(quiz, 6, Paper::letter);
    if (!exam) {
        // The browser stays open so another quiz can be chosen.
        showMessage(QStringLiteral("This quiz couldn\u2019t be made into a test"),
                    QStringLiteral("Please choose another one."));
        return;
    }
    insertNewDocument(newDocument(std::move(*exam)), Tab::sheets);
    setShowStarterLibrary(false);
}

void AppModel::duplicateTest(const QUuid& examID)
{
    const ExamDocument* original = document(examID);
    if (!original)
        return;
    Exam copy = original->exam;
    copy.id = QUuid::createUuid();
    copy.title += QStringLiteral(" (Copy)");
    copy.created = Date::now();
    insertNewDocument(newDocument(std::move(copy), original->roster), Tab::builder);
}

void AppModel::deleteTest(const QUuid& examID)
{
    dropPendingSave(examID);
    bool removed = false;
    while (const auto index = indexOf(examID)) {
        eraseTest(*index);
        removed = true;
    }
    if (removed)
        Q_EMIT documentsChanged();
    // Through the file queue: a save or picture write submitted before lands first, so
    // the deletion is the last word and the test can't come back at the next launch.
    deleteTestFiles(examID);
    forgetPrintedSheets(examID);
    if (m_selectedID == examID)
        setSelectedID(m_tests.empty() ? std::nullopt : std::optional<QUuid>(m_tests.front().id));
}

void AppModel::setVersionCount(int count)
{
    update(std::nullopt, [count](ExamDocument& document) { document.exam.setVersionCount(count); });
    // Compared with the count asked for, not the clamped one.
    if (m_printVersion != 0 && m_printVersion >= count)
        setPrintVersion(0);
}

const StarterLibrary& AppModel::starterLibrary()
{
    if (!m_starterCache) {
        QFile resource(QStringLiteral(":/starter-quizzes.json"));
        std::optional<StarterLibrary> loaded;
        if (resource.open(QIODevice::ReadOnly)) {
            auto result = StarterLibrary::load(resource.readAll());
            if (result.ok())
                loaded = std::move(*result);
        }
        m_starterCache = loaded ? std::move(*loaded) : StarterLibrary();
    }
    return *m_starterCache;
}

// ---- Roster --------------------------------------------------------------------------------

struct AppModel::RosterOwner {
    std::mutex mutex;
    AppModel* model = nullptr;  // null once the model is gone
};

struct AppModel::RosterJob {
    QString path;
    std::optional<QUuid> target;  // the test selected when the file was chosen
    std::mutex mutex;
    std::condition_variable finished;
    // The import, or the text of why there is none; set once, by the reading thread.
    std::optional<Result<RosterImport::Result, QString>> read;
};

void AppModel::importRoster(const QString& path)
{
    // The roster goes to the test it was chosen for, whatever is selected by the time it
    // has been read; a file chosen after it takes its place.
    const bool wasImporting = isImportingRoster();
    auto job = std::make_shared<RosterJob>();
    job->path = path;
    job->target = m_selectedID;
    m_rosterJob = job;
    if (!m_rosterOwner) {
        m_rosterOwner = std::make_shared<RosterOwner>();
        m_rosterOwner->model = this;
    }
    if (!wasImporting)
        Q_EMIT jobStateChanged();
    // Off the window's thread: the file's reading, decoding and parsing. A whole school's
    // export takes a second or two, and the window keeps answering meanwhile. A thread of
    // its own, not the model's pool: a file on a stalled share may never finish, and
    // neither quitting nor the model's end may wait for it without bound. The thread
    // holds only the job and the owner, never the model itself.
    std::thread([job, owner = m_rosterOwner, reader = m_rosterFileReader] {
        auto read = RosterFile::read(job->path, reader);
        {
            const std::lock_guard lock(job->mutex);
            job->read = std::move(read);
        }
        job->finished.notify_all();
        // Posted under the owner's lock, so the model can't go while the call is posted;
        // once it is gone, Qt drops the call with it.
        const std::lock_guard lock(owner->mutex);
        if (AppModel* model = owner->model)
            QMetaObject::invokeMethod(model, [model, job] { model->finishRosterImport(job); }, Qt::QueuedConnection);
    }).detach();
}

void AppModel::detachRosterReads()
{
    if (!m_rosterOwner)
        return;
    const std::lock_guard lock(m_rosterOwner->mutex);
    m_rosterOwner->model = nullptr;
}

bool AppModel::waitForRosterRead(std::chrono::milliseconds wait) const
{
    const std::shared_ptr<RosterJob> job = m_rosterJob;
    if (!job)
        return true;
    std::unique_lock lock(job->mutex);
    ++m_rosterWaitsBegun;
    return job->finished.wait_for(lock, wait, [&] { return job->read.has_value(); });
}

void AppModel::finishRosterImportAtLogout()
{
    // Stored now if it can be, in case the session ends the process without a quit; a
    // read that takes longer keeps going, since the logout may yet be cancelled. Quitting
    // (finishRosterImportAtQuit) is where it is given up.
    const std::shared_ptr<RosterJob> job = m_rosterJob;
    if (job && waitForRosterRead(m_rosterQuitWait))
        finishRosterImport(job);
}

void AppModel::finishRosterImportAtQuit()
{
    const std::shared_ptr<RosterJob> job = m_rosterJob;
    if (!job)
        return;
    if (waitForRosterRead(m_rosterQuitWait)) {
        finishRosterImport(job);
        return;
    }
    // Nobody is left to read a message at quit, but a roster that was dropped must leave a
    // trace.
    const ExamDocument* target = job->target ? document(*job->target) : nullptr;
    qWarning().noquote() << QStringLiteral("\u201C%1\u201D was still being read when Ovelle quit; its roster wasn\u2019t "
                                           "imported%2.")
                                .arg(QFileInfo(job->path).fileName(),
                                     target ? QStringLiteral(" into \u201C%1\u201D").arg(target->exam.title) : QString());
    m_rosterJob.reset();
    Q_EMIT jobStateChanged();
}

void AppModel::finishRosterImport(const std::shared_ptr<RosterJob>& job)
{
    if (job != m_rosterJob)
        return;
    // Taken, not copied: only the first call for the job gets this far.
    const Result<RosterImport::Result, QString> read = [&] {
        const std::lock_guard lock(job->mutex);
        return std::move(*job->read);
    }();
    const std::optional<QUuid> target = job->target;
    m_rosterJob.reset();
    Q_EMIT jobStateChanged();
    if (!read.ok()) {
        showMessage(QStringLiteral("That roster couldn\u2019t be imported"), read.error());
        return;
    }
    const RosterImport::Result& imported = *read;
    QStringList lines;
    for (const QString& warning : imported.warnings)
        lines.push_back(warning);
    const ExamDocument* current = target ? document(*target) : nullptr;
    const bool stored = current != nullptr;
    if (current) {
        const int idDigits = current->exam.idDigits;
        const int longest = imported.roster.maxIDLength();
        update(*target, [&](ExamDocument& document) {
            document.roster = imported.roster;
            document.refreshFlags();
        });
        if (longest > idDigits) {
            if (idDigits == 0)
                lines.push_back(QStringLiteral("This test has no ID bubbles, so each sheet's student is picked in Review."));
            else
                lines.push_back(QStringLiteral("Some IDs have %1 digits but the sheet has %2 ID columns. Raise \u201CID "
                                               "digits\u201D before printing.")
                                    .arg(longest)
                                    .arg(idDigits));
        }
    }
    const auto students = static_cast<qsizetype>(imported.roster.students.size());
    if (stored && target != m_selectedID) {
        // Another test is on screen now: its Test step shows nothing of this roster, so
        // where it went is said, with how many students it holds.
        const ExamDocument& landed = *document(*target);
        lines.prepend(students == 1 ? QStringLiteral("Imported 1 student.")
                                    : QStringLiteral("Imported %1 students.").arg(students));
        showMessage(QStringLiteral("Roster imported into \u201C%1\u201D").arg(landed.exam.title),
                    lines.join(QLatin1Char('\n')));
        return;
    }
    // Nothing to say: the Test step's roster section shows the result.
    if (!lines.isEmpty())
        showMessage(QStringLiteral("Imported %1 students").arg(students), lines.join(QLatin1Char('\n')));
}
