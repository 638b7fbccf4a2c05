/*
 * The banner's collaborators (badge, announcer, host and updater) are replaced here by objects
 * that write down the calls they get and answer from fields a test can set. FakeBanner wires the
 * first three into a real UpdateBanner and keeps raw pointers to them, so a test drives the banner
 * and then reads what reached each side. FakeUpdater goes to the controller instead, through the
 * factory a test passes it.
 */
#pragma once

#include "UpdateBanner.h"
#include "UpdateBannerController.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace BannerTesting {

// A launcher badge that only remembers.
class FakeBadge : public UpdateBannerDockBadge {
public:
    std::optional<QString> current;
    int sets = 0;
    std::optional<QString> text() const override { return current; }
    void setText(const std::optional<QString>& text) override
    {
        current = text;
        ++sets;
    }
};

class FakeAnnouncer : public UpdateBannerAnnouncer {
public:
    // Texts in the order they were announced; the widget passed along is dropped.
    QStringList announced;
    void announce(QWidget*, const QString& text) override { announced << text; }
};

// A host without windows: a window "holds the bar" after a reattach when one is eligible.
class FakeHost : public UpdateBannerHosting {
public:
    QStringList calls;
    bool eligible = true;
    bool holding = false;
    QRect frame{100, 50, 800, 600};
    std::vector<QRect> centredOn;

    void detach() override
    {
        calls << "detach";
        holding = false;
    }
    void startObserving() override { calls << "observe"; }
    void stop() override
    {
        calls << "stop";
        holding = false;
    }
    // Whether the bar is held is decided afresh from `eligible`, so a test that turns `eligible`
    // off must do so before the banner reattaches.
    void reattachIfNeeded() override
    {
        calls << "reattach";
        holding = eligible;
    }
    bool hasEligibleWindow() const override { return eligible; }
    std::optional<QRect> holderOrBestFrame() const override
    {
        // A frame is given while the bar is held even if `eligible` has since been turned off;
        // nullopt needs both to be false.
        return holding || eligible ? std::optional<QRect>(frame) : std::nullopt;
    }
    QWidget* bar() const override { return nullptr; }
    void centerUpdaterWindows(const QRect& f) override { centredOn.push_back(f); }
};

// A banner over the three fakes, which it owns; the pointers stay valid while it lives.
struct FakeBanner {
    FakeBadge* badge = new FakeBadge;
    FakeAnnouncer* announcer = new FakeAnnouncer;
    FakeHost* host = new FakeHost;
    // The fakes are declared before the banner because its initialiser wraps them in owning
    // pointers. The factory hands out the same `host` whenever it runs, so a second run would give
    // one object two owners.
    UpdateBanner banner{[this](UpdateBanner&) { return std::unique_ptr<UpdateBannerHosting>(host); },
                        std::unique_ptr<UpdateBannerDockBadge>(badge), std::unique_ptr<UpdateBannerAnnouncer>(announcer)};
    FakeBanner() { banner.host(); }
};

// The update layer's updater as the controller sees it.
class FakeUpdater : public UpdateBannerUpdater {
public:
    std::optional<QUrl> feed;
    std::optional<SoftwareUpdate::UpdateError> startProblem;
    int starts = 0;
    int checks = 0;
    std::optional<SoftwareUpdate::UpdateError> start() override
    {
        ++starts;
        return startProblem;
    }
    void checkForUpdates() override { ++checks; }
    std::optional<QUrl> feedURL() const override { return feed; }
};

inline UpdateBannerOffer sampleOffer(const QString& version = QStringLiteral("2.0"))
{
    return UpdateBannerOffer{QStringLiteral("Ovelle"), version, QStringLiteral("1.4"),
                             QStringLiteral("Faster reading."), std::nullopt, UpdateBannerStage::notDownloaded};
}

} // namespace BannerTesting
