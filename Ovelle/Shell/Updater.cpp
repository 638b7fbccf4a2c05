/*
 * Runs a check for updates asked for by the user, in two stages. A short HEAD request first probes
 * the feed; if it answers, the controller does the real check, otherwise an alert says that the
 * app is up to date or that the check failed. Everything is asynchronous up to the alert, and
 * m_checking keeps a second request out while a probe is running.
 */
#include "Shell/Updater.h"

#include "Shell/Panels.h"

#include "Shell/DesktopUiServices.h"

#include "Configuration.h"
#include "NetworkTransport.h"
#include "SoftwareUpdater.h"
#include "StandardUserDriver.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

using namespace SoftwareUpdate;

namespace {

// The update layer behind the controller's interface.
class LayerUpdater : public UpdateBannerUpdater {
public:
    LayerUpdater(UserDriver& driver, Transport& transport, std::function<bool()> canQuitNow)
    {
        UpdaterServices services;
        services.transport = &transport;
        services.canQuitNow = std::move(canQuitNow);
        m_updater = std::make_unique<SoftwareUpdater>(Configuration::fromBuild(), driver, std::move(services));
    }

    std::optional<UpdateError> start() override { return m_updater->start(); }
    void checkForUpdates() override { m_updater->checkForUpdates(); }
    std::optional<QUrl> feedURL() const override { return m_updater->feedURL(); }

private:
    std::unique_ptr<SoftwareUpdater> m_updater;
};

} // namespace

// Builds the single updater on the first call; later calls return it and ignore their canQuitNow.
// The application object must exist by then, as it becomes the parent of both the transport and
// the updater.
Updater& Updater::shared(std::function<bool()> canQuitNow)
{
    static Updater* updater = [&canQuitNow] {
        // One transport for the layer and the probe: no cookies, no cache, https kept.
        auto* transport = new NetworkTransport(qApp);
        auto controller = std::make_unique<UpdateBannerController>(
            true,
            [transport, canQuitNow = std::move(canQuitNow)](UserDriver& driver) {
                // The controller supplies the driver here, so the update layer reports to the
                // controller's driver while sharing the probe's transport.
                return std::make_unique<LayerUpdater>(driver, *transport, canQuitNow);
            },
            UpdateBanner::shared(), std::make_unique<StandardUserDriver>(UpdateBanner::appDisplayName(), appVersion()));
        return new Updater(std::move(controller), *transport, &Updater::showAlert, qApp);
    }();
    return *updater;
}

Updater::Updater(std::unique_ptr<UpdateBannerController> controller, Transport& transport, Alert alert, QObject* parent)
    : QObject(parent), m_controller(std::move(controller)), m_transport(transport), m_alert(std::move(alert))
{
}

Updater::~Updater() = default;

void Updater::checkForUpdates()
{
    if (m_checking)
        return;
    const std::optional<QUrl> feed = m_controller->feedURL();
    // With no feed address there is nothing to probe, so the controller handles the request
    // directly.
    if (!feed) {
        m_controller->checkForUpdates();
        return;
    }
    m_checking = true;
    // The answer can arrive after this object is gone; the QPointer is null by then and the result
    // is dropped.
    probeFeed(*feed, [self = QPointer(this)](FeedProbeResult result) {
        if (self)
            self->finishCheck(result);
    });
}

void Updater::probeFeed(const QUrl& feed, std::function<void(FeedProbeResult)> done)
{
    // Only an https feed is asked anything.
    if (feed.scheme() != u"https" || feed.host().isEmpty()) {
        // Answered from the event loop, so the callback never runs before probeFeed() has returned
        // on this path.
        QTimer::singleShot(0, this, [done] { done(FeedProbeResult::failed); });
        return;
    }
    HttpRequest request;
    // HEAD asks for the status without the body, and classify() needs no more than that.
    request.method = "HEAD";
    request.url = feed;
    request.maximumBytes = 0;
    request.timeout = std::chrono::milliseconds(probeTimeoutMs);

    // The transport's timeout counts silence; the timer holds the whole probe to 15 s.
    auto finished = std::make_shared<bool>(false);
    // The reply and the timer each hold a copy of this lambda, so the flag is shared through a
    // pointer. Whichever comes first calls done; the other finds the flag set and does nothing.
    auto report = [finished, done](FeedProbeResult result) {
        if (*finished)
            return;
        *finished = true;
        done(result);
    };
    auto* limit = new QTimer(this);
    limit->setSingleShot(true);
    // The timer is a child of this object and may be deleted before the reply comes, hence the
    // QPointer.
    const std::function<void()> cancel = m_transport.send(request, [report, limit = QPointer(limit)](TransportResult result) {
        if (limit)
            limit->deleteLater();
        report(classify(result));
    });
    // Reports before cancelling, so a result that the cancelled request might still deliver is
    // ignored. If the reply comes after 2 s instead, the timer is deleted and this never runs.
    connect(limit, &QTimer::timeout, this, [report, cancel, limit] {
        report(FeedProbeResult::failed);
        limit->deleteLater();
        // Calling an empty std::function would throw.
        if (cancel)
            cancel();
    });
    limit->start(probeTimeoutMs);
}

Updater::FeedProbeResult Updater::classify(const TransportResult& result)
{
    if (!result)
        return FeedProbeResult::failed;
    const int status = result->status;
    // 405 and 501 mean the server refuses HEAD, not that the feed is missing, so the real check
    // goes ahead.
    if ((status >= 200 && status <= 299) || status == 405 || status == 501)
        return FeedProbeResult::reachable;
    // The server answered but has no feed at that address, which is treated as no newer version.
    // Other statuses, such as 500, count as a failed check.
    if (status == 404 || status == 410)
        return FeedProbeResult::upToDate;
    return FeedProbeResult::failed;
}

void Updater::finishCheck(FeedProbeResult result)
{
    // Cleared before the switch, because showAlert() blocks in exec() until the box is closed.
    m_checking = false;
    const QString name = UpdateBanner::appDisplayName();
    switch (result) {
    case FeedProbeResult::reachable:
        m_controller->checkForUpdates();
        break;
    case FeedProbeResult::upToDate:
        m_alert(QStringLiteral("You\u2019re up to date"),
                QStringLiteral("%1 %2 is the newest version. %1 checks for updates on its own and will let you know "
                               "when there\u2019s a new one.")
                    .arg(name, appVersion()));
        break;
    case FeedProbeResult::failed:
        m_alert(QStringLiteral("Couldn\u2019t check for updates"),
                QStringLiteral("Check your internet connection and try again. %1 also checks on its own about once a day.")
                    .arg(name));
        break;
    }
}

QString Updater::appVersion()
{
    return QCoreApplication::applicationVersion();
}

void Updater::showAlert(const QString& title, const QString& message)
{
    QWidget* front = DesktopUiServices::panelParent();
    // Brings the parent window forward first, so the box doesn't open behind other windows;
    // without a parent it opens on its own.
    if (front) {
        front->raise();
        front->activateWindow();
    }
    QMessageBox box(front);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(UpdateBanner::appDisplayName());
    box.setStandardButtons(QMessageBox::Ok);
    setAlertTexts(box, title, message);
    box.setWindowModality(Qt::ApplicationModal);
    // The button exists only once setStandardButtons() has run.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}
