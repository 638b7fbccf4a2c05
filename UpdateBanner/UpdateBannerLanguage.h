#pragma once

#include "Language.h"

#include <QString>
#include <QStringList>

// The update banner's interface language, English or Spanish, chosen once per run with
// the baseline's chooser: the banner follows the language the application itself runs
// in. Texts are looked up in the banner's string table by their English text.
namespace updateBannerLanguage {

// "en", "es".
QStringList supportedCodes();

// The chooser over the application's localizations, the platform's pick among them, the
// user's languages and whether this is an application.
QString choose(const QStringList& localizations, const QStringList& preferredLocalizations,
               const QStringList& preferredLanguages, bool isAppBundle);

// A locale identifier's language code ("es" for "es-MX").
QString languageCode(const QString& identifier);

// The running application's choice, made on first use and kept for the run.
QString code();

// The banner's string table for a code (the English table when there is none for it).
Ashlar::StringTable strings(const QString& code);
// The table for code(), loaded once.
const Ashlar::StringTable& strings();

// A text of the banner in the run's language, with %1… filled from `args`.
QString text(const QString& englishKey, const QStringList& args = {});

} // namespace updateBannerLanguage
