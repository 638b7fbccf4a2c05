/*
 * Supplies the module's texts in one language by looking up an English key and filling its
 * placeholders with names or hosts. The language is chosen once per run and serves as the
 * constructor's default, so the free functions at the end, which each build a temporary object,
 * follow it too.
 */
#include "MoreAppsTexts.h"

namespace MoreAppsLanguage {

const QStringList& supported()
{
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("es")};
    return codes;
}

QString code()
{
    // The static keeps the first answer, so a language change while the program runs has no effect
    // here.
    static const QString chosen = Ashlar::appLanguage(supported());
    return chosen;
}

} // namespace MoreAppsLanguage

MoreAppsTexts::MoreAppsTexts(const QString& languageCode)
    : m_code(languageCode)
    , m_table(Ashlar::StringTable::load(QStringLiteral(":/Pergola/strings"), languageCode))
{
}

QString MoreAppsTexts::title() const
{
    // This key and the one in menuTitle() differ only by the ellipsis, so each needs its own entry
    // in the string table.
    return m_table.text(QStringLiteral("More Apps"));
}

QString MoreAppsTexts::menuTitle() const
{
    return m_table.text(QStringLiteral("More Apps…"));
}

QString MoreAppsTexts::makerBlurb(const QString& appName) const
{
    return m_table.text(QStringLiteral("%1 is made by Wrenfield, who also make other small apps."), {appName});
}

QString MoreAppsTexts::footer(bool isDirect, const MoreAppsHosts& hosts) const
{
    // Every link goes to the desktop's browser here: an App Store link opens the App
    // Store's web page, not the App Store.
    if (isDirect)
        return m_table.text(QStringLiteral("Each one opens in your browser, on the App Store\u2019s website or on %1."),
                            {hosts.maker});
    return m_table.text(QStringLiteral("Each one opens in your browser, on the App Store\u2019s website."));
}

QString MoreAppsTexts::seeAll(const MoreAppsHosts& hosts) const
{
    return m_table.text(QStringLiteral("See all apps on %1"), {hosts.maker});
}

QString MoreAppsTexts::opensInAppStore(const QString& name) const
{
    return m_table.text(QStringLiteral("Opens %1 in the App Store"), {name});
}

QString MoreAppsTexts::opensOnMakerSite(const QString& name, const MoreAppsHosts& hosts) const
{
    // The list order matters: the name belongs to %1 and the host to %2.
    return m_table.text(QStringLiteral("Opens %1 on %2"), {name, hosts.maker});
}

QString MoreAppsTexts::opensInBrowser(const QString& name) const
{
    return m_table.text(QStringLiteral("Opens %1 in your browser"), {name});
}

QString moreMacAppsTitle()
{
    return MoreAppsTexts().title();
}

QString moreMacAppsMenuTitle()
{
    return MoreAppsTexts().menuTitle();
}

QString makerBlurb(const QString& appName)
{
    return MoreAppsTexts().makerBlurb(appName);
}
