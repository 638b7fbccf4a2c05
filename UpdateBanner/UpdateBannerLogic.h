#pragma once

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <cstdint>
#include <optional>
#include <vector>

// Every decision of the update banner that needs no window, dock or updater: which
// buttons the bar shows, whether an update goes to the bar or to the standard update
// window, how the bar sits in a window, when the dock badge may be set or cleared, which
// window carries the bar, and how release notes become plain text. Pure functions.

// Where an update found by the updater is offered.
enum class UpdateBannerRoute { banner, standard };
// How far the offered update has got.
enum class UpdateBannerStage { notDownloaded, downloaded, installing };
// A button of the bar.
enum class UpdateBannerAction { whatsNew, skip, later, install };
// The user's answer to an offer, handed back to the user driver.
enum class UpdateBannerChoice { install, later, skip, showFullWindow };
// How the bar sits in a window: under the title bar, or laid over the top of the content.
enum class UpdateBannerPlacement { titlebarAccessory, overlay };

// A snapshot of one application window, taken when the host looks for a window.
// Sizes are the window frame in device-independent pixels.
struct UpdateWindowCandidate {
    std::int64_t id = 0;
    bool isVisible = false;
    bool isMiniaturized = false;
    bool isKey = false;
    bool isMain = false;
    bool canBecomeMain = false;
    bool isNormalLevel = false;
    bool isSheet = false;
    bool isPanel = false;
    bool isUpdaterWindow = false;
    bool hasTitleBar = false;
    double width = 0;
    double height = 0;

    // The window may carry the bar: visible, not minimized, main or able to become main,
    // at the normal level, neither a sheet nor a panel nor an updater window, and at
    // least 360 × 160.
    bool isEligible() const;

    friend bool operator==(const UpdateWindowCandidate&, const UpdateWindowCandidate&) = default;
};

namespace UpdateBannerLogic {

// The update layer calls its driver on the GUI thread; the banner and its windows need it.
inline void assertGuiThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// The smallest window frame that may carry the bar.
inline constexpr double minimumWidth = 360;
inline constexpr double minimumHeight = 160;

// The bar's buttons in order: What's New (only with notes), Skip (unless installing),
// Later, Install.
std::vector<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes);

// `standard` when the user started the check, the update is critical or information
// only, or no window can carry the bar; `banner` otherwise.
UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool hasWindow);

UpdateBannerPlacement placement(bool hasTitleBar);

// The badge text to set, or none when another, non-empty badge is already shown.
std::optional<QString> badgeToSet(const std::optional<QString>& current, const QString& ours);
// True only when the banner set the badge and it still reads the banner's own text.
bool shouldClearBadge(const std::optional<QString>& current, const QString& ours, bool isOurs);

// The id of the window for the bar among candidates given front to back: the first
// eligible key window, else the first eligible main window, else the first eligible one.
std::optional<std::int64_t> pickWindow(const std::vector<UpdateWindowCandidate>& candidates);

// Release notes as plain text for the notes popover. Notes in a format other than "html"
// (any case) are only trimmed at both ends; HTML (also when no format is given) loses its
// tags, scripts and styles, turns paragraphs, breaks and list items into lines, decodes
// character references, and drops empty lines. Empty notes give empty text. The result
// is at most SoftwareUpdate::maximumShownNotes characters and "…" (ReleaseNotes.h), made
// in time linear in the notes' length.
QString plainNotes(const std::optional<QString>& notes, const std::optional<QString>& format);

// HTML character references replaced: thirteen named ones (case-sensitive), decimal and
// lower-case-x hexadecimal numeric references that name a Unicode scalar value, and
// "&amp;" last, so "&amp;lt;" becomes "&lt;" and is not decoded again.
QString decodeEntities(const QString& text);

} // namespace UpdateBannerLogic
