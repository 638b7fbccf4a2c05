/*
 * Binds the shared Ashlar chooser and string table to the banner's own two languages and resource
 * folder. text() asks strings(), which asks code(), so the first lookup fixes the language and
 * loads the table, and later lookups reuse both.
 */
#include "UpdateBannerLanguage.h"

namespace updateBannerLanguage {

QStringList supportedCodes()
{
    return {QStringLiteral("en"), QStringLiteral("es")};
}

QString choose(const QStringList& localizations, const QStringList& preferredLocalizations,
               const QStringList& preferredLanguages, bool isAppBundle)
{
    return Ashlar::chooseLanguage(localizations, preferredLocalizations, preferredLanguages, isAppBundle,
                                  supportedCodes());
}

QString languageCode(const QString& identifier)
{
    return Ashlar::languageCode(identifier);
}

QString code()
{
    static const QString chosen = Ashlar::appLanguage(supportedCodes());
    return chosen;
}

Ashlar::StringTable strings(const QString& code)
{
    return Ashlar::StringTable::load(QStringLiteral(":/UpdateBanner/strings"), code);
}

const Ashlar::StringTable& strings()
{
    // With an argument this calls the loading overload, not this function, so it does not recurse.
    static const Ashlar::StringTable table = strings(code());
    return table;
}

QString text(const QString& englishKey, const QStringList& args)
{
    return strings().text(englishKey, args);
}

} // namespace updateBannerLanguage
