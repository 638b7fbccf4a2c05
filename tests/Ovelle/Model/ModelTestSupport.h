#pragma once

#include "Model/AppModel.h"
#include "Model/FileQueue.h"
#include "Model/LibraryStore.h"
#include "Model/UiServices.h"

#include "TestSupport.h"

#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The model's private setters and its file queue, for tests only.
struct AppModelTestAccess {
    static void setProgress(AppModel& model, std::optional<AppModel::Progress> progress)
    {
        model.setProgress(std::move(progress));
    }
    static FileQueue& files(AppModel& model) { return *model.m_files; }
    static const UnsavedPictures& unsavedPictures(const AppModel& model) { return *model.m_unsavedPictures; }
    static void writePageImages(AppModel& model, std::map<QUuid, QByteArray> images, const QUuid& examID,
                                std::function<void(std::optional<QString>)> done)
    {
        model.writePageImages(std::move(images), examID, std::move(done));
    }
    static void deleteTestFiles(AppModel& model, const QUuid& examID) { model.deleteTestFiles(examID); }
    static void prepareToQuit(AppModel& model) { model.prepareToQuit(); }
    // How many waits for a roster read have begun; safe from any thread.
    static int rosterWaitsBegun(const AppModel& model) { return model.m_rosterWaitsBegun.load(); }
    static void saveForLogout(AppModel& model) { model.saveForLogout(); }
    // Lets the model's background work finish and hands its results to the model.
    static void finishBackgroundWork(AppModel& model)
    {
        model.m_background.waitForDone();
        EXPECT_TRUE(model.waitForRosterRead(std::chrono::seconds(20))) << "a roster file is still being read";
        QCoreApplication::sendPostedEvents();
        // A roster's reading thread posts its result just after it has it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isImportingRoster(); }, 20000));
    }
};

namespace ModelTest {

using namespace std::chrono_literals;

// A gate that background work passes, or waits at while it is held. The wait is bounded
// (20 s), so a test that fails while holding it still ends.
class Gate {
public:
    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    void pass() const
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.wait_for(lock, 20s, [this] { return !m_held; });
        --m_waiting;
    }
    // How many are waiting at it now.
    int waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_held = false;
    mutable int m_waiting = 0;
};

// Panels, printing and questions without a window: each open or save panel answers at
// once with the path set beforehand (none: the user cancelled), each question with the
// answer set beforehand, and every request is kept.
class FakeUi : public UiServices {
public:
    std::optional<QString> scanToChoose;
    std::optional<QString> saveLocation;
    PrintOutcome printOutcome = PrintOutcome::cancelled;
    bool confirmAnswer = false;
    std::vector<OpenRequest> openRequests;
    std::vector<SaveRequest> saveRequests;
    std::vector<PrintJob> printJobs;
    std::vector<Confirmation> confirmations;

    void chooseScanFile(const OpenRequest& request, std::function<void(std::optional<QString>)> done) override
    {
        openRequests.push_back(request);
        done(scanToChoose);
    }
    void chooseSaveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> done) override
    {
        saveRequests.push_back(request);
        done(saveLocation);
    }
    PrintOutcome print(const PrintJob& job) override
    {
        printJobs.push_back(job);
        return printOutcome;
    }
    void confirm(const Confirmation& request, std::function<void(bool)> done) override
    {
        confirmations.push_back(request);
        done(confirmAnswer);
    }
};

// The library folder as the model sees it, with a hand on its writes: a test can hold
// document writes (they wait on the file queue's thread until released), make them fail,
// and count writes and picture reads.
class Store : public LibraryStore {
public:
    explicit Store(const QString& folder) : LibraryStore(ExamLibrary(folder)) {}

    ExamLibrary::SaveOutcome save(const ExamDocument& document) const override
    {
        m_gate.pass();
        {
            const std::lock_guard lock(m_mutex);
            ++m_attempts;
            if (m_failure && !m_failureInPlace)
                return *m_failure;
        }
        ExamLibrary::SaveOutcome outcome = LibraryStore::save(document);
        const std::lock_guard lock(m_mutex);
        ++m_writes;
        m_written.push_back(document);
        // The file written, and the folder's sync after its rename failed, as a disk's
        // I/O error makes FileWriting::replaceFile say.
        if (outcome.ok() && m_failure && m_failureInPlace) {
            outcome = *m_failure;
            outcome.inPlace = true;
        }
        return outcome;
    }

    ExamLibrary::Outcome saveImages(const std::map<QUuid, QByteArray>& images, const Exam& exam) const override
    {
        m_gate.pass();
        {
            const std::lock_guard lock(m_mutex);
            if (m_pictureFailure)
                return *m_pictureFailure;
        }
        return LibraryStore::saveImages(images, exam);
    }

    std::optional<QByteArray> imageData(const QUuid& image, const Exam& exam) const override
    {
        ++m_imageReads;
        return LibraryStore::imageData(image, exam);
    }

    std::optional<ExamDocument> load(const ExamLibrary::StoredTest& test) const override
    {
        ++m_loads;
        return LibraryStore::load(test);
    }

    // From now on writes (documents and pictures) wait until `release`.
    void hold() { m_gate.hold(); }
    void release() { m_gate.release(); }
    // Runs the event loop (the save timers live there) until a write waits on the hold;
    // false after five seconds without one.
    bool waitForHeldWrite() const
    {
        return QTest::qWaitFor([this] { return m_gate.waiting() > 0; }, 5000);
    }
    // Document writes fail with this text (none: they succeed again); `inPlace`: after
    // the new file has taken the old one's place.
    void failWrites(std::optional<QString> error, bool inPlace = false)
    {
        const std::lock_guard lock(m_mutex);
        m_failure = std::move(error);
        m_failureInPlace = inPlace;
    }

    // Picture writes fail with this text (none: they succeed again).
    void failPictureWrites(std::optional<QString> error)
    {
        const std::lock_guard lock(m_mutex);
        m_pictureFailure = std::move(error);
    }

    int writes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_writes;
    }
    // Document writes tried, failed ones too.
    int attempts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_attempts;
    }
    std::vector<ExamDocument> written() const
    {
        const std::lock_guard lock(m_mutex);
        return m_written;
    }
    int imageReads() const { return m_imageReads; }
    // Tests read whole from their files.
    int loads() const { return m_loads; }

private:
    Gate m_gate;
    mutable std::mutex m_mutex;
    std::optional<QString> m_failure;
    bool m_failureInPlace = false;
    std::optional<QString> m_pictureFailure;
    mutable int m_writes = 0;
    mutable int m_attempts = 0;
    mutable std::vector<ExamDocument> m_written;
    mutable std::atomic<int> m_imageReads = 0;
    mutable std::atomic<int> m_loads = 0;
};

// A temporary library folder with a store over it and the model's options, so each test
// makes its model in one line and looks at the folder afterwards.
struct Library {
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<Store> store = std::make_shared<Store>(path());
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();

    QString path() const { return QString::fromStdString(folder.path().string()); }
    ExamLibrary library() const { return ExamLibrary(path()); }

    // A test stored in the folder, as an earlier run would have left it.
    ExamDocument add(const QString& title, Date modified = Date::now(), int questions = 10) const
    {
        ExamDocument document;
        document.exam = Exam::make(QUuid::createUuid(), title, modified, questions, 4, 4, Paper::letter, 7);
        document.modified = modified;
        EXPECT_TRUE(library().save(document).ok());
        return document;
    }

    // The stored copy of a test, read back from its file.
    std::optional<ExamDocument> stored(const QUuid& id) const
    {
        for (ExamDocument& document : library().loadAll())
            if (document.id() == id)
                return document;
        return std::nullopt;
    }

    QString testFile(const QUuid& id) const
    {
        return path() + QStringLiteral("/Tests/") + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
    }

    AppModel::Options options(std::chrono::milliseconds saveDelay = std::chrono::milliseconds(40)) const
    {
        AppModel::Options options;
        options.libraryFolder = path();
        options.ui = ui;
        options.store = store;
        options.saveDelay = saveDelay;
        return options;
    }

    std::unique_ptr<AppModel> model(std::chrono::milliseconds saveDelay = std::chrono::milliseconds(40)) const
    {
        return std::make_unique<AppModel>(options(saveDelay));
    }
};

// Runs the event loop for a while (timers, queued results).
inline void spin(std::chrono::milliseconds duration)
{
    QTest::qWait(static_cast<int>(duration.count()));
}

} // namespace ModelTest
