#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The interface language of the small modules (window baseline, update banner, more-apps
// list): English or Spanish, chosen once per launch from the application's and the user's
// language preferences. Every module calls the same chooser with its own supported list
// and looks its texts up in its own string table, whose keys are the English texts.
namespace Ashlar {

// The language code of a locale identifier: "es" for "es-MX" and "es_ES", "en" for
// "en_GB". An identifier that names no known language is answered unchanged.
QString languageCode(const QString& identifier);

// The platform's pick among an application's localizations for the user's languages,
// best first: the first user language whose identifier or language code the application
// offers, else the development localization (the first one listed). Empty when the
// application lists no localization.
QStringList preferredLocalizations(const QStringList& localizations, const QStringList& preferredLanguages);

// The language a module speaks, one of `supported` (English is the fallback):
//  - an application, or a bundle with a localization other than "Base", follows the
//    application's first preferred localization, so a module never speaks a language
//    the window around it does not;
//  - anything else takes the first of the user's preferred languages that is supported.
QString chooseLanguage(const QStringList& localizations, const QStringList& preferredLocalizations,
                       const QStringList& preferredLanguages, bool isApplication,
                       const QStringList& supported = {QStringLiteral("en"), QStringLiteral("es")});

// The localizations Ovelle's own interface ships: English only.
QStringList appLocalizations();

// The language of the running application for a module supporting `supported`, worked
// out from the application's localizations and QLocale::system().uiLanguages(). The modules cache
// it once per launch, so a language change takes effect at the next launch.
QString appLanguage(const QStringList& supported = {QStringLiteral("en"), QStringLiteral("es")});

// One language's string table of a module, compiled in as a Qt resource
// "<resourcePrefix>/<code>.json": a JSON object from English text to translated text.
// A missing table falls back to the English one, a missing key to the key itself, so a
// packaging slip shows English rather than stopping the program.
class StringTable {
public:
    StringTable() = default;

    static StringTable load(const QString& resourcePrefix, const QString& code);

    // The code of the table that was found ("en" when the asked one was missing), or
    // empty when neither exists.
    QString code() const { return m_code; }
    bool contains(const QString& englishKey) const { return m_texts.contains(englishKey); }

    QString text(const QString& englishKey) const;
    // The text with %1…%9 replaced by the arguments in one pass, so an argument that
    // itself holds "%2" is never substituted again.
    QString text(const QString& englishKey, const QStringList& args) const;

private:
    QString m_code;
    QHash<QString, QString> m_texts;
};

} // namespace Ashlar
