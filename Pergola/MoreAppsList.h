#pragma once

#include "MoreAppsConfig.h"
#include "MoreAppsFeed.h"
#include "MoreAppsLoader.h"

#include <QObject>

#include <optional>
#include <utility>
#include <vector>

// The entries a more-apps list shows and where they came from. It starts filled from
// what is on the machine (the process's shared start, else the cache, else the built-in
// copy), filtered for the application that shows it; where its configuration allows the
// network, `refresh` may replace them with a newer feed. GUI thread only.
class MoreAppsList : public QObject {
    Q_OBJECT

public:
    // Fills the list at once. With `usesSharedStart`, a feed that an earlier list of this
    // process found (or a refresh brought) is used without reading the cache, and the feed
    // found here becomes the shared start for later lists.
    MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool usesSharedStart, QObject* parent = nullptr);

    const std::vector<MoreAppsEntry>& apps() const { return m_apps; }
    MoreAppsSource source() const { return m_source; }
    const MoreAppsConfig& config() const { return m_config; }
    const MoreAppsLoader& loader() const { return m_loader; }

    // Shows the feed's visible entries with that source; signals only what changed.
    void apply(const MoreAppsFeed& feed, MoreAppsSource source);

    // With the network allowed: runs the loader's daily check on a worker thread and, when
    // it brings a feed, shows it (source `network`) and makes it the shared start (as
    // `cache`). Without: nothing happens. Emits refreshFinished() when done either way.
    void refresh();

    // The entries to show: all but this application's own (by id, or by bundle id when
    // both are known); an App Store build keeps only App Store links. Feed order is kept.
    static std::vector<MoreAppsEntry> visibleApps(const std::vector<MoreAppsEntry>& entries,
                                                  const MoreAppsConfig& config);

    // The process-wide shared start: a feed and its source, or none.
    static std::optional<std::pair<MoreAppsFeed, MoreAppsSource>> sharedStart();
    // Empties the shared start, as at launch (tests).
    static void resetSharedStart();

Q_SIGNALS:
    void appsChanged();
    void sourceChanged();
    void refreshFinished();

private:
    MoreAppsConfig m_config;
    MoreAppsLoader m_loader;
    std::vector<MoreAppsEntry> m_apps;
    MoreAppsSource m_source = MoreAppsSource::none;
};
