/*
 * Chooses an interface language from lists of locale identifiers and looks texts up in a JSON
 * table for it. appLanguage() feeds the system's language list through preferredLocalizations()
 * and then chooseLanguage(), both of which use languageCode() so that regional variants match.
 * StringTable::load() takes a language code, and the text() methods answer with the English key
 * where the table has no entry.
 */
#include "Language.h"

#include "Support/Text.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace Ashlar {

QString languageCode(const QString& identifier)
{
    const QLocale locale(identifier);
    // QLocale answers the C locale for anything it cannot place ("Base", "xx").
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return identifier;
    return QLocale::languageToCode(locale.language());
}

QStringList preferredLocalizations(const QStringList& localizations, const QStringList& preferredLanguages)
{
    QStringList offered = localizations;
    offered.removeAll(QStringLiteral("Base"));
    if (offered.isEmpty())
        return {};
    for (const QString& language : preferredLanguages) {
        if (offered.contains(language))
            return {language};
        // Reached when the exact identifier is not offered. With en and es offered and fr-FR,
        // es-MX preferred, fr-FR matches nothing and es-MX gives es, before the first-listed
        // fallback is considered.
        const QString code = languageCode(language);
        for (const QString& localization : offered) {
            if (languageCode(localization) == code)
                return {localization};
        }
    }
    return {offered.first()};
}

QString chooseLanguage(const QStringList& localizations, const QStringList& preferredLocalizations,
                       const QStringList& preferredLanguages, bool isApplication, const QStringList& supported)
{
    const QString fallback = QStringLiteral("en");
    const bool localized = std::any_of(localizations.begin(), localizations.end(),
                                       [](const QString& l) { return l != QLatin1String("Base"); });
    if (localized || isApplication) {
        // Just the first localization counts: if it is fr and supported holds en and es, the
        // answer is en even when the user also lists es.
        const QString code = preferredLocalizations.isEmpty() ? fallback : languageCode(preferredLocalizations.first());
        return supported.contains(code) ? code : fallback;
    }
    for (const QString& language : preferredLanguages) {
        const QString code = languageCode(language);
        if (supported.contains(code))
            return code;
    }
    return fallback;
}

QStringList appLocalizations()
{
    return {QStringLiteral("en")};
}

QString appLanguage(const QStringList& supported)
{
    const QStringList languages = QLocale::system().uiLanguages();
    // With en as the sole localization, the preferred one is en whatever the system lists, so the
    // result is en too.
    return chooseLanguage(appLocalizations(), preferredLocalizations(appLocalizations(), languages), languages,
                          true, supported);
}

namespace {

std::optional<QHash<QString, QString>> readTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Malformed JSON yields a null document, which is not an object, so it counts as a missing
    // table. An empty object is a valid table and ends the search in load().
    if (!document.isObject())
        return std::nullopt;
    QHash<QString, QString> texts;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

} // namespace

StringTable StringTable::load(const QString& resourcePrefix, const QString& code)
{
    StringTable table;
    for (const QString& candidate : {code, QStringLiteral("en")}) {
        if (auto texts = readTable(resourcePrefix + u'/' + candidate + QStringLiteral(".json"))) {
            table.m_code = candidate;
            table.m_texts = std::move(*texts);
            break;
        }
    }
    return table;
}

QString StringTable::text(const QString& englishKey) const
{
    return m_texts.value(englishKey, englishKey);
}

QString StringTable::text(const QString& englishKey, const QStringList& args) const
{
    return Text::substitute(text(englishKey), args);
}

} // namespace Ashlar
