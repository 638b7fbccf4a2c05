/*
 * Fills a list from a stored feed, filters it for the showing application and swaps in a newer
 * feed when a refresh brings one. All lists of the process share one start slot, which holds the
 * unfiltered feed so that each list can apply its own configuration. Only the loader's check runs
 * on a pool thread; its result is posted back to the GUI thread, where the slot and the lists are
 * changed.
 */
#include "MoreAppsList.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace {

// Read and written on the GUI thread only, so it needs no lock.
std::optional<std::pair<MoreAppsFeed, MoreAppsSource>>& sharedStartSlot()
{
    static std::optional<std::pair<MoreAppsFeed, MoreAppsSource>> slot;
    return slot;
}

bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

MoreAppsList::MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool usesSharedStart, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_loader(std::move(loader))
{
    Q_ASSERT(onGuiThread());
    if (usesSharedStart) {
        if (const auto& start = sharedStartSlot()) {
            apply(start->first, start->second);
            return;
        }
    }
    auto [feed, source] = m_loader.loadInitial();
    if (!feed)
        return;
    apply(*feed, source);
    // This comes after apply because the feed is moved into the slot here and must not be read
    // afterwards.
    if (usesSharedStart)
        sharedStartSlot() = std::make_pair(std::move(*feed), source);
}

void MoreAppsList::apply(const MoreAppsFeed& feed, MoreAppsSource source)
{
    std::vector<MoreAppsEntry> visible = visibleApps(feed.apps, m_config);
    // Both comparisons are made before the members change, and both members are set before either
    // signal, so a slot sees the new entries together with their source.
    const bool appsDiffer = visible != m_apps;
    const bool sourceDiffers = source != m_source;
    m_apps = std::move(visible);
    m_source = source;
    if (appsDiffer)
        Q_EMIT appsChanged();
    if (sourceDiffers)
        Q_EMIT sourceChanged();
}

void MoreAppsList::refresh()
{
    if (!m_config.allowsNetwork) {
        Q_EMIT refreshFinished();
        return;
    }
    QPointer<MoreAppsList> self(this);
    // The task works on its own copy of the loader, so it needs nothing from the list, which may
    // be deleted meanwhile.
    QThreadPool::globalInstance()->start([loader = m_loader, self] {
        std::optional<MoreAppsFeed> feed = loader.refreshIfDue();
        // Back on the GUI thread, where the list and the shared start live.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, feed = std::move(feed)] {
                // The slot is filled even when the list is gone, so that later lists still start
                // from the new feed.
                if (feed)
                    sharedStartSlot() = std::make_pair(*feed, MoreAppsSource::cache);
                if (!self)
                    return;
                if (feed)
                    self->apply(*feed, MoreAppsSource::network);
                Q_EMIT self->refreshFinished();
            },
            Qt::QueuedConnection);
    });
}

std::vector<MoreAppsEntry> MoreAppsList::visibleApps(const std::vector<MoreAppsEntry>& entries,
                                                     const MoreAppsConfig& config)
{
    std::vector<MoreAppsEntry> result;
    for (const MoreAppsEntry& entry : entries) {
        if (entry.id == config.thisApp)
            continue;
        // Two unknown ids do not count as equal: an entry without a bundle id is dropped here in
        // no case.
        if (config.bundleID && entry.bundleId && *config.bundleID == *entry.bundleId)
            continue;
        if (!config.isDirect && !entry.isAppStore(config.hosts))
            continue;
        result.push_back(entry);
    }
    return result;
}

std::optional<std::pair<MoreAppsFeed, MoreAppsSource>> MoreAppsList::sharedStart()
{
    Q_ASSERT(onGuiThread());
    return sharedStartSlot();
}

void MoreAppsList::resetSharedStart()
{
    Q_ASSERT(onGuiThread());
    sharedStartSlot().reset();
}
