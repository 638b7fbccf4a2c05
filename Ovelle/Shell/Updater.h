#pragma once

#include "UpdateBannerController.h"

#include "Transport.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// The app's end of the update machinery: made once after launch, it starts the update
// layer with the in-window banner as its interface, and runs Help > "Check for
// Updates…": one HEAD request to the feed first; a feed that answers hands the check to
// the layer, one that is gone says the app is up to date, and no usable answer says the
// check failed. GUI thread only.
class Updater : public QObject {
    Q_OBJECT

public:
    enum class FeedProbeResult { reachable, upToDate, failed };
    using Alert = std::function<void(const QString& title, const QString& message)>;

    // Made on first use; making it starts the update layer. `canQuitNow` tells the layer
    // whether an install may quit the app now (not while a reading job runs).
    static Updater& shared(std::function<bool()> canQuitNow = {});

    // `transport` carries the probe and must outlive the updater.
    Updater(std::unique_ptr<UpdateBannerController> controller, SoftwareUpdate::Transport& transport, Alert alert,
            QObject* parent = nullptr);
    ~Updater() override;

    UpdateBannerController& controller() const { return *m_controller; }
    bool checking() const { return m_checking; }

    // What the menu command does; returns at once.
    void checkForUpdates();
    // Sends the HEAD request and reports its outcome once, on the GUI thread.
    void probeFeed(const QUrl& feed, std::function<void(FeedProbeResult)> done);
    void finishCheck(FeedProbeResult result);

    // A probe answer: 2xx, 405 and 501 reach a feed; 404 and 410 mean none is published
    // (so nothing newer); anything else, or no answer at all, fails.
    static FeedProbeResult classify(const SoftwareUpdate::TransportResult& result);

    static QString appVersion();
    // An application-modal information alert with one "OK", the app brought forward first.
    static void showAlert(const QString& title, const QString& message);

    // How long the probe may take in all.
    static constexpr int probeTimeoutMs = 15000;

private:
    std::unique_ptr<UpdateBannerController> m_controller;
    SoftwareUpdate::Transport& m_transport;
    Alert m_alert;
    bool m_checking = false;
};
