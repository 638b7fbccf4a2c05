#pragma once

#include "MoreAppsHosts.h"

#include "Language.h"

#include <QString>
#include <QStringList>

// The module's interface language: "en" or "es", from the application's one chooser
// (Ashlar), worked out on first use and kept for the run.
namespace MoreAppsLanguage {
const QStringList& supported();
QString code();
} // namespace MoreAppsLanguage

// The module's own texts in one language, looked up in its string table (English texts
// are the keys; a missing table or key shows the English). Names from feeds are inserted
// as they are, never looked up.
class MoreAppsTexts {
public:
    explicit MoreAppsTexts(const QString& languageCode = MoreAppsLanguage::code());

    QString languageCode() const { return m_code; }

    // "More Apps": the window's title.
    QString title() const;
    // "More Apps…": menu items and buttons that open the window.
    QString menuTitle() const;
    // "<app name> is made by Wrenfield, who also make other small apps."
    QString makerBlurb(const QString& appName) const;
    // The list's footer: where links open, for a direct or an App Store build.
    QString footer(bool isDirect, const MoreAppsHosts& hosts) const;
    // "See all apps on <maker host>"
    QString seeAll(const MoreAppsHosts& hosts) const;
    // The accessible name of an entry's row, by where its link leads.
    QString opensInAppStore(const QString& name) const;
    QString opensOnMakerSite(const QString& name, const MoreAppsHosts& hosts) const;
    QString opensInBrowser(const QString& name) const;

private:
    QString m_code;
    Ashlar::StringTable m_table;
};

// The spec's names for the texts the application uses, in the list language.
QString moreMacAppsTitle();
QString moreMacAppsMenuTitle();
QString makerBlurb(const QString& appName);
