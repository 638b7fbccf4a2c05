/*
 * Works out the banner's decisions from plain values and window snapshots, keeping nothing between
 * calls, so the caller must pass the current state each time. Window choice filters by
 * isEligible() first and ranks afterwards, while the text functions hand over to SoftwareUpdate.
 */
#include "UpdateBannerLogic.h"

#include "ReleaseNotes.h"

#include <algorithm>

bool UpdateWindowCandidate::isEligible() const
{
    // Both size limits are inclusive: a frame of exactly 360 by 160 passes, one 159 high does not.
    return isVisible && !isMiniaturized && (isMain || canBecomeMain) && isNormalLevel && !isSheet && !isPanel
        && !isUpdaterWindow && width >= UpdateBannerLogic::minimumWidth && height >= UpdateBannerLogic::minimumHeight;
}

namespace UpdateBannerLogic {

std::vector<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes)
{
    std::vector<UpdateBannerAction> result;
    if (hasNotes)
        result.push_back(UpdateBannerAction::whatsNew);
    // An update already installing with notes gives What's New, Later, Install.
    if (stage != UpdateBannerStage::installing)
        result.push_back(UpdateBannerAction::skip);
    result.push_back(UpdateBannerAction::later);
    result.push_back(UpdateBannerAction::install);
    return result;
}

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool hasWindow)
{
    if (userInitiated || critical || informationOnly || !hasWindow)
        return UpdateBannerRoute::standard;
    return UpdateBannerRoute::banner;
}

UpdateBannerPlacement placement(bool hasTitleBar)
{
    return hasTitleBar ? UpdateBannerPlacement::titlebarAccessory : UpdateBannerPlacement::overlay;
}

std::optional<QString> badgeToSet(const std::optional<QString>& current, const QString& ours)
{
    // No badge and an empty badge both count as free. With "3" shown and "1" as ours, the result
    // is none, so the other badge stays.
    if (!current || current->isEmpty() || *current == ours)
        return ours;
    return std::nullopt;
}

bool shouldClearBadge(const std::optional<QString>& current, const QString& ours, bool isOurs)
{
    // The text alone is not enough, since another badge may happen to read the same.
    return current && isOurs && *current == ours;
}

std::optional<std::int64_t> pickWindow(const std::vector<UpdateWindowCandidate>& candidates)
{
    std::vector<UpdateWindowCandidate> eligible;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(eligible),
                 [](const UpdateWindowCandidate& c) { return c.isEligible(); });
    if (eligible.empty())
        return std::nullopt;
    // Each flag is tried over the whole list before the next, so a key window further back beats a
    // main window in front of it. Within one flag the frontmost wins.
    for (auto test : {&UpdateWindowCandidate::isKey, &UpdateWindowCandidate::isMain}) {
        auto it = std::find_if(eligible.begin(), eligible.end(), [test](const auto& c) { return c.*test; });
        if (it != eligible.end())
            return it->id;
    }
    return eligible.front().id;
}

// One stripper serves the bar and the layer's window alike: linear in the notes' length
// and capped, so no feed can freeze either.
QString decodeEntities(const QString& text)
{
    return SoftwareUpdate::decodeEntities(text);
}

QString plainNotes(const std::optional<QString>& notes, const std::optional<QString>& format)
{
    return SoftwareUpdate::plainNotes(notes, format);
}

} // namespace UpdateBannerLogic
