#include "AppModel.h"

#include "Model/RosterFile.h"

#include "Exam/RosterImport.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>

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

// Off the window's thread: the file's reading, decoding and parsing. A whole school's
// export takes a second or two, and the window keeps answering meanwhile.
AppModel::RosterRead AppModel::readRoster(const QString& path)
{
    auto imported = RosterFile::read(path);
    if (!imported.ok())
        return {std::nullopt, imported.error()};
    return {std::move(*imported), QString()};
}

void AppModel::importRoster(const QString& path)
{
    // The roster goes to the test it was chosen for, whatever is selected by the time it
    // has been read; a file chosen after it takes its place.
    const std::uint64_t serial = ++m_rosterImportSerial;
    const std::optional<QUuid> target = m_selectedID;
    if (!m_importingRoster) {
        m_importingRoster = true;
        Q_EMIT jobStateChanged();
    }
    runInBackground([this, path, serial, target] {
        RosterRead read = readRoster(path);
        QMetaObject::invokeMethod(
            this, [this, serial, target, read = std::move(read)] { finishRosterImport(serial, target, read); },
            Qt::QueuedConnection);
    });
}

void AppModel::finishRosterImport(std::uint64_t serial, const std::optional<QUuid>& target, const RosterRead& read)
{
    if (serial != m_rosterImportSerial)
        return;
    m_importingRoster = false;
    Q_EMIT jobStateChanged();
    if (!read.result) {
        showMessage(QStringLiteral("That roster couldn\u2019t be imported"), read.failure);
        return;
    }
    const RosterImport::Result& imported = *read.result;
    QStringList lines;
    for (const QString& warning : imported.warnings)
        lines.push_back(warning);
    if (const ExamDocument* current = target ? document(*target) : nullptr) {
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
    // Nothing to say: the Test step's roster section shows the result.
    if (!lines.isEmpty())
        showMessage(QStringLiteral("Imported %1 students").arg(imported.roster.students.size()),
                    lines.join(QLatin1Char('\n')));
}
