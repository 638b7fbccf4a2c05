#pragma once

#include "UpdateBannerLogic.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// An update found in the background, as the bar shows it.
struct UpdateBannerOffer {
    QString appName;         // the application's name as shown to the user
    QString version;         // the version on offer, as the feed shows it to users
    QString currentVersion;  // the running version (empty when unknown)
    QString notes;           // plain-text release notes, possibly empty
    std::optional<QUrl> notesURL;
    UpdateBannerStage stage = UpdateBannerStage::notDownloaded;

    // Notes to show, or a link to them.
    bool hasNotes() const { return !notes.isEmpty() || notesURL.has_value(); }
    std::vector<UpdateBannerAction> actions() const { return UpdateBannerLogic::actions(stage, hasNotes()); }

    friend bool operator==(const UpdateBannerOffer&, const UpdateBannerOffer&) = default;
};

// The badge on the application's launcher icon. Desktops have no way to read it back, so
// an implementation answers with what it last set.
class UpdateBannerDockBadge {
public:
    virtual ~UpdateBannerDockBadge() = default;
    virtual std::optional<QString> text() const = 0;
    // None removes the badge.
    virtual void setText(const std::optional<QString>& text) = 0;
};

// The badge through the launcher-entry D-Bus signal that docks and panels listen to
// (a count, shown or hidden), for the application's desktop file. Without a session bus
// it only remembers.
class LauncherEntryBadge : public UpdateBannerDockBadge {
public:
    std::optional<QString> text() const override { return m_text; }
    void setText(const std::optional<QString>& text) override;

private:
    std::optional<QString> m_text;
};

// Tells screen-reader users about the bar.
class UpdateBannerAnnouncer {
public:
    virtual ~UpdateBannerAnnouncer() = default;
    // `near` is the bar when it is in a window, else null.
    virtual void announce(QWidget* near, const QString& text) = 0;
};

// Posts an accessibility alert from the bar, with the text as its description.
class AccessibleAnnouncer : public UpdateBannerAnnouncer {
public:
    void announce(QWidget* near, const QString& text) override;
};

// What the banner asks of the object that puts the bar into windows (UpdateBannerHost;
// a fake in tests).
class UpdateBannerHosting {
public:
    virtual ~UpdateBannerHosting() = default;
    // Removes the bar from its window, if any.
    virtual void detach() = 0;
    // Starts following windows that close, minimise or become active; registers once.
    virtual void startObserving() = 0;
    // Detaches and stops following windows.
    virtual void stop() = 0;
    // Puts the bar into the best window when an offer is shown and no window holds it.
    virtual void reattachIfNeeded() = 0;
    // True when some window may carry the bar.
    virtual bool hasEligibleWindow() const = 0;
    // The frame of the window that holds the bar, else of the best window, else none.
    virtual std::optional<QRect> holderOrBestFrame() const = 0;
    // The bar as it sits in a window now, or null.
    virtual QWidget* bar() const = 0;
    // Moves the update layer's visible windows so their centres lie on `frame`'s centre.
    virtual void centerUpdaterWindows(const QRect& frame) = 0;
};

// The state behind the in-window update bar: the offer shown, the handler waiting for
// the user's answer, the host that places the bar, the frame of the window that last
// held it, and the launcher badge. GUI thread only.
class UpdateBanner : public QObject {
    Q_OBJECT

public:
    using Offer = UpdateBannerOffer;
    using Handler = std::function<void(UpdateBannerChoice)>;
    using HostFactory = std::function<std::unique_ptr<UpdateBannerHosting>(UpdateBanner&)>;

    // The banner's own badge text.
    static inline const QString badgeText = QStringLiteral("1");

    // The application's banner: the real host, the launcher badge and accessibility alerts.
    static UpdateBanner& shared();

    UpdateBanner(HostFactory makeHost, std::unique_ptr<UpdateBannerDockBadge> badge,
                 std::unique_ptr<UpdateBannerAnnouncer> announcer, QObject* parent = nullptr);
    ~UpdateBanner() override;

    const std::optional<Offer>& offer() const { return m_offer; }
    bool attachesToWindows() const { return m_attachesToWindows; }
    void setAttachesToWindows(bool attaches) { m_attachesToWindows = attaches; }
    std::optional<QRect> lastFrame() const { return m_lastFrame; }
    bool badgeIsOurs() const { return m_badgeIsOurs; }
    bool hasHandler() const { return static_cast<bool>(m_handler); }

    // Made on first use.
    UpdateBannerHosting& host();
    UpdateBannerDockBadge& badge() { return *m_badge; }

    // Shows an offer: stores it and its handler (a waiting handler is dropped uncalled),
    // sets the badge, puts the bar into the best window and announces it.
    void show(Offer offer, Handler handler);
    // Ends the offer: records the holding (or best) window's frame, clears the offer,
    // removes the bar, clears the badge, then calls the handler with the choice.
    void dismiss(UpdateBannerChoice choice);
    // Ends the offer without calling its handler (the update layer withdrew it).
    void withdraw();

    void setDockBadge();
    void clearDockBadge();
    void announce(const QString& text);

    // applicationDisplayName(), else applicationName(), else the program's file name.
    static QString appDisplayName();
    // The running program's version, as the application states it (empty when unknown).
    static QString runningVersion();

    // Shows an offer with this version and these notes, the running version ("1.0"
    // without one), no link, not downloaded, and a handler that does nothing. For looking
    // at the bar.
    void preview(const QString& version, const QString& notes);

Q_SIGNALS:
    // Only when the offer changes.
    void offerChanged();

private:
    void setOffer(std::optional<Offer> offer);

    HostFactory m_makeHost;
    std::unique_ptr<UpdateBannerHosting> m_host;
    std::unique_ptr<UpdateBannerDockBadge> m_badge;
    std::unique_ptr<UpdateBannerAnnouncer> m_announcer;
    std::optional<Offer> m_offer;
    bool m_attachesToWindows = true;
    Handler m_handler;
    std::optional<QRect> m_lastFrame;
    bool m_badgeIsOurs = false;
};
