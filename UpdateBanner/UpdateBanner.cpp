/*
 * Runs the life of one update offer, from showing it to the user's answer or its withdrawal.
 * Showing stores the offer and handler, marks the launcher icon, has the host place the bar and
 * announces it. Dismissing and withdrawing both undo this, but only dismissing calls the handler.
 * The state has no lock, so those three entry points assert the GUI thread. A flag remembers
 * whether the badge was set here, so that clearing can take that into account.
 */
#include "UpdateBanner.h"

#include "UpdateBannerHost.h"
#include "UpdateBannerLanguage.h"

#include "UpdateBannerLogic.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QVariantMap>
#include <QWidget>

namespace {

using UpdateBannerLogic::assertGuiThread;

} // namespace

void LauncherEntryBadge::setText(const std::optional<QString>& text)
{
    // Stored before the early return, so text() answers correctly even when no signal can be sent.
    m_text = text;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString desktopId = QGuiApplication::desktopFileName();
    if (!bus.isConnected() || desktopId.isEmpty())
        return;
    // The launcher-entry signal carries a number: the badge shows it while count-visible.
    bool isNumber = false;
    // "1" gives count 1, visible. No text, or one that is not a number, gives count 0, hidden.
    const qlonglong count = text.value_or(QString()).toLongLong(&isNumber);
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/ovelle"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), isNumber ? count : 0);
    properties.insert(QStringLiteral("count-visible"), text.has_value() && isNumber);
    signal << QStringLiteral("application://%1.desktop").arg(desktopId) << properties;
    bus.send(signal);
}

void AccessibleAnnouncer::announce(QWidget* near, const QString& text)
{
    if (!near || !QAccessible::isActive())
        return;
    // Set before the event goes out, so a screen reader that reacts to the alert finds the new
    // text.
    near->setAccessibleDescription(text);
    QAccessibleEvent alert(near, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

UpdateBanner& UpdateBanner::shared()
{
    // Owned by qApp and so destroyed with it, not at static destruction. The application object
    // must exist before the first call, and the banner must not be used after it is gone.
    static UpdateBanner* banner = new UpdateBanner(
        [](UpdateBanner& owner) { return std::make_unique<UpdateBannerHost>(owner); },
        std::make_unique<LauncherEntryBadge>(), std::make_unique<AccessibleAnnouncer>(), qApp);
    return *banner;
}

UpdateBanner::UpdateBanner(HostFactory makeHost, std::unique_ptr<UpdateBannerDockBadge> badge,
                           std::unique_ptr<UpdateBannerAnnouncer> announcer, QObject* parent)
    : QObject(parent)
    , m_makeHost(std::move(makeHost))
    , m_badge(std::move(badge))
    , m_announcer(std::move(announcer))
{
}

UpdateBanner::~UpdateBanner()
{
    // Uses m_host directly, since host() would create one just to stop it.
    if (m_host)
        m_host->stop();
}

UpdateBannerHosting& UpdateBanner::host()
{
    if (!m_host)
        m_host = m_makeHost(*this);
    return *m_host;
}

void UpdateBanner::setOffer(std::optional<Offer> offer)
{
    // An equal offer emits nothing. Otherwise the new value is stored before the signal, so slots
    // read the new offer.
    if (m_offer == offer)
        return;
    m_offer = std::move(offer);
    Q_EMIT offerChanged();
}

void UpdateBanner::show(Offer offer, Handler handler)
{
    assertGuiThread();
    // Built first because the offer is moved from on the next step.
    const QString announcement = updateBannerLanguage::text(
        QStringLiteral("%1 %2 is available. The update bar is at the top of the window."), {offer.appName, offer.version});
    setOffer(std::move(offer));
    m_handler = std::move(handler);
    setDockBadge();
    if (m_attachesToWindows) {
        UpdateBannerHosting& h = host();
        // reattachIfNeeded() does nothing while a window holds the bar, so detaching first lets a
        // new offer go to the window that is best now.
        h.detach();
        h.startObserving();
        h.reattachIfNeeded();
    }
    // Comes last so that bar() can return the bar already placed in its window.
    announce(announcement);
}

void UpdateBanner::dismiss(UpdateBannerChoice choice)
{
    assertGuiThread();
    // Taken out of the member and called at the very end, so a handler that calls show() does not
    // have its new offer cleared by the steps below. The explicit null is needed because a
    // moved-from std::function has no specified content.
    Handler handler = std::move(m_handler);
    m_handler = nullptr;
    UpdateBannerHosting& h = host();
    // Must be read before stop(), which detaches the bar and so loses the window that held it.
    m_lastFrame = h.holderOrBestFrame();
    setOffer(std::nullopt);
    h.stop();
    clearDockBadge();
    if (handler)
        handler(choice);
}

void UpdateBanner::withdraw()
{
    assertGuiThread();
    // Dropped uncalled. Unlike dismiss(), this path leaves m_lastFrame as it was.
    m_handler = nullptr;
    setOffer(std::nullopt);
    host().stop();
    clearDockBadge();
}

void UpdateBanner::setDockBadge()
{
    // The flag is set only when a text was really written; when badgeToSet gives none, badge and
    // flag stay untouched.
    if (const auto text = UpdateBannerLogic::badgeToSet(m_badge->text(), badgeText)) {
        m_badge->setText(*text);
        m_badgeIsOurs = true;
    }
}

void UpdateBanner::clearDockBadge()
{
    if (UpdateBannerLogic::shouldClearBadge(m_badge->text(), badgeText, m_badgeIsOurs))
        m_badge->setText(std::nullopt);
    // Reset even when the badge was left alone, so ownership does not carry over to the next
    // offer.
    m_badgeIsOurs = false;
}

void UpdateBanner::announce(const QString& text)
{
    // Reads m_host rather than host(), so an announcement alone does not create a host; the
    // announcer then gets null.
    QWidget* bar = m_host ? m_host->bar() : nullptr;
    m_announcer->announce(bar, text);
}

QString UpdateBanner::appDisplayName()
{
    if (const QString display = QGuiApplication::applicationDisplayName(); !display.isEmpty())
        return display;
    if (const QString name = QCoreApplication::applicationName(); !name.isEmpty())
        return name;
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString UpdateBanner::runningVersion()
{
    return QCoreApplication::applicationVersion();
}

void UpdateBanner::preview(const QString& version, const QString& notes)
{
    const QString running = runningVersion();
    // Goes through show(), so a preview replaces an offer on display and drops its waiting
    // handler.
    show(Offer{appDisplayName(), version, running.isEmpty() ? QStringLiteral("1.0") : running, notes, std::nullopt,
               UpdateBannerStage::notDownloaded},
         [](UpdateBannerChoice) {});
}
