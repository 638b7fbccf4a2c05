#pragma once

#include "Clock.h"
#include "Transport.h"
#include "UserDriver.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace SoftwareUpdate::Testing {

// Answers requests from a table by URL, on a later turn of the event loop like a real
// network, and records every request.
class FakeTransport : public Transport {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QUrl finalURL; // the request's URL when empty
        std::optional<TransportFailure::Kind> failure;
    };

    QHash<QUrl, Answer> answers;
    std::vector<HttpRequest> requests;
    QStringList sinkFiles; // the files bodies were written into

    std::function<void()> send(const HttpRequest& request, std::function<void(TransportResult)> done) override
    {
        requests.push_back(request);
        if (auto* file = qobject_cast<QFile*>(request.sink))
            sinkFiles.append(file->fileName());
        auto cancelled = std::make_shared<bool>(false);
        auto finished = std::make_shared<bool>(false);
        const Answer answer = answers.value(request.url, Answer{404, {}, {}, {}});
        QTimer::singleShot(0, [request, answer, done, cancelled, finished, this] {
            *finished = true;
            if (*cancelled) {
                done(TransportFailure{TransportFailure::Kind::cancelled, "cancelled"});
                return;
            }
            if (answer.failure) {
                done(TransportFailure{*answer.failure, "fake failure"});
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

class FakeClock : public Clock {
public:
    QDateTime time = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    QDateTime now() const override { return time; }
};

// Records every callback by name, with what it was given.
class RecordingDriver : public UserDriver {
public:
    QStringList calls;
    std::optional<UpdateItem> item;
    UserUpdateState state;
    ChoiceReply reply;           // the latest update-found or ready-to-install reply
    PermissionReply permission;
    Acknowledgement acknowledge;
    RetryTermination retry;
    Cancellation cancel;
    std::optional<UpdateError> error;
    std::optional<bool> applicationTerminated;
    QByteArray releaseNotes;
    std::uint64_t expectedLength = 0;
    std::uint64_t received = 0;
    double extraction = 0;

    void showUpdateFound(const UpdateItem& i, const UserUpdateState& s, ChoiceReply r) override
    {
        calls << "updateFound";
        item = i;
        state = s;
        reply = r;
    }
    void showUpdateInFocus() override { calls << "inFocus"; }
    void dismissUpdateInstallation() override { calls << "dismiss"; }
    void showUpdatePermissionRequest(const PermissionRequest&, PermissionReply r) override
    {
        calls << "permission";
        permission = r;
    }
    void showUserInitiatedUpdateCheck(Cancellation c) override
    {
        calls << "userCheck";
        cancel = c;
    }
    void showUpdateReleaseNotes(const QByteArray& data) override
    {
        calls << "releaseNotes";
        releaseNotes = data;
    }
    void showUpdateReleaseNotesFailedToDownload(const UpdateError&) override { calls << "releaseNotesFailed"; }
    void showUpdateNotFound(const UpdateError& e, Acknowledgement a) override
    {
        calls << "notFound";
        error = e;
        acknowledge = a;
    }
    void showUpdaterError(const UpdateError& e, Acknowledgement a) override
    {
        calls << "error";
        error = e;
        acknowledge = a;
    }
    void showDownloadInitiated(Cancellation c) override
    {
        calls << "downloadStarted";
        cancel = c;
    }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override
    {
        calls << "expectedLength";
        expectedLength = length;
    }
    void showDownloadDidReceiveData(std::uint64_t length) override
    {
        if (calls.isEmpty() || calls.last() != "data")
            calls << "data";
        received += length;
    }
    void showDownloadDidStartExtractingUpdate() override { calls << "extracting"; }
    void showExtractionReceivedProgress(double p) override
    {
        if (calls.isEmpty() || calls.last() != "extractionProgress")
            calls << "extractionProgress";
        extraction = p;
    }
    void showReadyToInstallAndRelaunch(ChoiceReply r) override
    {
        calls << "readyToInstall";
        reply = r;
    }
    void showInstallingUpdate(bool terminated, RetryTermination r) override
    {
        calls << "installing";
        applicationTerminated = terminated;
        retry = r;
    }
    void showUpdateInstalledAndRelaunched(bool, Acknowledgement a) override
    {
        calls << "installed";
        acknowledge = a;
    }
};

} // namespace SoftwareUpdate::Testing
