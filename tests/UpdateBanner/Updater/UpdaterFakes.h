#pragma once

#include "Clock.h"
#include "Transport.h"
#include "UserDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace SoftwareUpdate::Testing {

// A small but real Debian package of `version`, built once per version and size by
// dpkg-deb (part of every Debian system), with `fillerBytes` (64 KiB unless asked) of
// incompressible filler so a download takes more than one chunk. Empty when dpkg-deb fails.
inline QByteArray dummyPackage(const QString& version, qsizetype fillerBytes = 64 * 1024)
{
    static QHash<QString, QByteArray> made;
    const QString key = version + QLatin1Char('/') + QString::number(fillerBytes);
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    QDir().mkpath(root + QStringLiteral("/DEBIAN"));
    QDir().mkpath(root + QStringLiteral("/usr/share/ovelle-test"));
    QFile control(root + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return {};
    control.write("Package: ovelle\nVersion: " + version.toUtf8()
                  + "\nArchitecture: all\nMaintainer: Tests <tests@example.com>\nDescription: A stand-in for the update tests\n");
    control.close();
    QFile filler(root + QStringLiteral("/usr/share/ovelle-test/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return {};
    QRandomGenerator random(42);
    QByteArray bytes(fillerBytes, '\0');
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    filler.write(bytes);
    filler.close();
    const QString out = work.filePath(QStringLiteral("package.deb"));
    QProcess build;
    // Random filler can't be compressed: a large package is stored as it is, in a fraction
    // of the time gzip would spend trying.
    const QString compression = fillerBytes > 1024 * 1024 ? QStringLiteral("-Znone") : QStringLiteral("-Zgzip");
    build.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), compression,
                                              QStringLiteral("--build"), root, out});
    if (!build.waitForFinished(60000) || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0)
        return {};
    QFile result(out);
    if (!result.open(QIODevice::ReadOnly))
        return {};
    return made[key] = result.readAll();
}

// Release notes of about 256 KiB (the feed's cap) in shapes that once froze the windows:
// nested table cells for a rich-text layout, and style elements that are never closed for
// a tag pattern that looks ahead for the closing tag. Each unit carries a word, so a
// stripped result that is not capped stays long.
inline std::vector<std::pair<const char*, QString>> hostileNotes()
{
    std::vector<std::pair<const char*, QString>> shapes;
    for (const auto& [name, unit] : {std::pair{"nested table cells", QStringLiteral("<table><tr><td>cell ")},
                                     std::pair{"unclosed style elements", QStringLiteral("<style>note ")}}) {
        QString notes;
        while (notes.size() + unit.size() <= maximumNotesBytes)
            notes += unit;
        shapes.emplace_back(name, notes);
    }
    return shapes;
}

// Answers requests from a table by URL, on a later turn of the event loop like a real
// network, and records every request.
class FakeTransport : public Transport {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QUrl finalURL; // the request's URL when empty
        std::optional<TransportFailure::Kind> failure;
        QString detail = QStringLiteral("fake failure"); // what a failure says
        // Never ends on its own, like a server that sends a byte now and then so no
        // inactivity timeout fires: only a cancel ends it.
        bool endless = false;
    };

    QHash<QUrl, Answer> answers;
    std::vector<HttpRequest> requests;
    QStringList sinkFiles; // the files bodies were written into
    int cancels = 0;       // endless transfers cancelled

    std::function<void()> send(const HttpRequest& request, std::function<void(TransportResult)> done) override
    {
        requests.push_back(request);
        if (auto* file = qobject_cast<QFile*>(request.sink))
            sinkFiles.append(file->fileName());
        auto cancelled = std::make_shared<bool>(false);
        auto finished = std::make_shared<bool>(false);
        const Answer answer = answers.value(request.url, Answer{404, {}, {}, {}});
        if (answer.endless) {
            return [done, finished, this] {
                if (std::exchange(*finished, true))
                    return;
                ++cancels;
                QTimer::singleShot(0, [done] { done(TransportFailure{TransportFailure::Kind::cancelled, "cancelled"}); });
            };
        }
        QTimer::singleShot(0, [request, answer, done, cancelled, finished, this] {
            *finished = true;
            if (*cancelled) {
                done(TransportFailure{TransportFailure::Kind::cancelled, "cancelled"});
                return;
            }
            if (answer.failure) {
                done(TransportFailure{*answer.failure, answer.detail});
                return;
            }
            if (answer.body.size() > request.maximumBytes) {
                done(TransportFailure{TransportFailure::Kind::tooLarge, "too large"});
                return;
            }
            HttpResponse response;
            response.status = answer.status;
            response.finalURL = answer.finalURL.isEmpty() ? request.url : answer.finalURL;
            if (request.sink) {
                request.sink->write(answer.body);
            } else {
                response.body = answer.body;
            }
            if (request.progress)
                request.progress(answer.body.size(), answer.body.size());
            done(response);
        });
        return [cancelled, finished] {
            if (!*finished)
                *cancelled = true;
        };
    }

    int requestsTo(const QUrl& url) const
    {
        return int(std::count_if(requests.begin(), requests.end(), [&](const HttpRequest& r) { return r.url == url; }));
    }
};

// A clock that only moves when told; its deadlines come due as it is moved past them.
class FakeClock : public Clock {
public:
    QDateTime time = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    QDateTime now() const override { return time; }

    std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> action) const override
    {
        auto timer = std::make_shared<Timer>(Timer{time.addMSecs(delay.count()), std::move(action)});
        m_timers.push_back(timer);
        return [weak = std::weak_ptr<Timer>(timer)] {
            if (auto t = weak.lock())
                t->action = nullptr;
        };
    }

    // Moves the time on, running every deadline passed on the way, earliest first.
    void advance(std::chrono::seconds by)
    {
        const QDateTime end = time.addSecs(by.count());
        for (;;) {
            std::shared_ptr<Timer> next;
            for (const auto& t : m_timers) {
                if (t->action && t->due <= end && (!next || t->due < next->due))
                    next = t;
            }
            if (!next)
                break;
            time = std::max(time, next->due);
            std::exchange(next->action, nullptr)();
        }
        time = end;
        std::erase_if(m_timers, [](const auto& t) { return !t->action; });
    }

    // Deadlines set and not yet run nor cancelled.
    int pending() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return bool(t->action); }));
    }

private:
    struct Timer {
        QDateTime due;
        std::function<void()> action;
    };
    mutable std::vector<std::shared_ptr<Timer>> m_timers;
};

// Records every callback by name, with what it was given and when.
class RecordingDriver : public UserDriver {
public:
    RecordingDriver() { sinceMade.start(); }

    QStringList calls;
    QElapsedTimer sinceMade;
    QHash<QString, qint64> lastCalledNs; // by name, nanoseconds on `sinceMade`
    std::optional<UpdateItem> item;
    UserUpdateState state;
    ChoiceReply reply;           // the latest update-found or ready-to-install reply
    PermissionReply permission;
    Acknowledgement acknowledge;
    RetryTermination retry;
    Cancellation cancel;
    std::optional<UpdateError> error;
    std::optional<UpdateError> notesError; // why the release notes couldn't be fetched
    std::optional<bool> applicationTerminated;
    std::optional<bool> handedOver;  // as the last showInstallingUpdate said
    QByteArray releaseNotes;
    std::uint64_t expectedLength = 0;
    std::uint64_t received = 0;
    double extraction = 0;
    QString notInstalledVersion;
    // Called with each callback's name as it is recorded.
    std::function<void(const QString&)> onCall;

    void showUpdateFound(const UpdateItem& i, const UserUpdateState& s, ChoiceReply r) override
    {
        note("updateFound");
        item = i;
        state = s;
        reply = r;
    }
    void showUpdateInFocus() override { note("inFocus"); }
    void dismissUpdateInstallation() override { note("dismiss"); }
    void showUpdatePermissionRequest(const PermissionRequest&, PermissionReply r) override
    {
        note("permission");
        permission = r;
    }
    void showUserInitiatedUpdateCheck(Cancellation c) override
    {
        note("userCheck");
        cancel = c;
    }
    void showUpdateReleaseNotes(const QByteArray& data) override
    {
        note("releaseNotes");
        releaseNotes = data;
    }
    void showUpdateReleaseNotesFailedToDownload(const UpdateError& e) override
    {
        note("releaseNotesFailed");
        notesError = e;
    }
    void showUpdateNotFound(const UpdateError& e, Acknowledgement a) override
    {
        note("notFound");
        error = e;
        acknowledge = a;
    }
    void showUpdaterError(const UpdateError& e, Acknowledgement a) override
    {
        note("error");
        error = e;
        acknowledge = a;
    }
    void showDownloadInitiated(Cancellation c) override
    {
        note("downloadStarted");
        cancel = c;
    }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override
    {
        note("expectedLength");
        expectedLength = length;
    }
    void showDownloadDidReceiveData(std::uint64_t length) override
    {
        if (calls.isEmpty() || calls.last() != "data")
            note("data");
        received += length;
    }
    void showDownloadDidStartExtractingUpdate() override { note("extracting"); }
    void showExtractionReceivedProgress(double p) override
    {
        if (calls.isEmpty() || calls.last() != "extractionProgress")
            note("extractionProgress");
        extraction = p;
    }
    void showReadyToInstallAndRelaunch(ChoiceReply r) override
    {
        note("readyToInstall");
        reply = r;
    }
    void showInstallingUpdate(bool terminated, bool withInstaller, RetryTermination r) override
    {
        note("installing");
        applicationTerminated = terminated;
        handedOver = withInstaller;
        retry = r;
    }
    void showUpdateInstalledAndRelaunched(bool, Acknowledgement a) override
    {
        note("installed");
        acknowledge = a;
    }
    void showUpdateNotInstalled(const QString& version, Acknowledgement a) override
    {
        note("notInstalled");
        notInstalledVersion = version;
        acknowledge = a;
    }
    void showOpeningInstaller() override { note("openingInstaller"); }

private:
    void note(const QString& name)
    {
        calls << name;
        lastCalledNs[name] = sinceMade.nsecsElapsed();
        if (onCall)
            onCall(name);
    }
};

} // namespace SoftwareUpdate::Testing
