/*
 * The choice of the banner's language and its string tables are checked here. The first test feeds
 * localizations and user languages through the platform's preference and then through the chooser;
 * the others read the JSON tables from the resources and look strings up in them. English text
 * serves as the key, so a missing translation or table falls back to readable English.
 */
#include "UpdateBannerLanguage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// An app follows its own localizations: an English-only one stays English on a Spanish desktop. A
// tool without localizations follows the user's list instead, where fr-FR is passed over and es-ES
// gives "es". An app running in pt-BR gets "en".
TEST(UpdateBannerLanguageTest, ChooserCases)
{
    struct Case {
        const char* name;
        QStringList localizations;
        QStringList userLanguages;
        bool isApp;
        QString expected;
    };
    // The preferred localizations are the platform's pick among the app's localizations.
    const std::vector<Case> cases = {
        {"en+es app, user prefers es-MX", {"en", "es", "Base"}, {"es-MX"}, true, "es"},
        {"en+es app, user lists only fr-FR", {"en", "es", "Base"}, {"fr-FR"}, true, "en"},
        {"en+es app, user fr-FR then Spanish", {"en", "es", "Base"}, {"fr-FR", "es"}, true, "es"},
        {"app localized into pt-BR", {"pt-BR", "en"}, {"pt-BR"}, true, "en"},
        {"tool without localizations, fr-FR then es-ES", {}, {"fr-FR", "es-ES"}, false, "es"},
        {"English-only Ovelle, Spanish desktop", {"en"}, {"es-MX"}, true, "en"},
        {"English-only Ovelle, Brazilian desktop", {"en"}, {"pt-BR"}, true, "en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updateBannerLanguage::choose(c.localizations,
                                               Ashlar::preferredLocalizations(c.localizations, c.userLanguages),
                                               c.userLanguages, c.isApp),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(updateBannerLanguage::code(), "en");
}

// A file that can't be opened or parsed yields an empty object, which the caller must check for;
// two empty tables would otherwise compare as equal.
QJsonObject table(const QString& code, const QString& module = "UpdateBanner")
{
    QFile file(":/" + module + "/strings/" + code + ".json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The banner's table and the update layer's windows' table alike.
TEST(UpdateBannerLanguageTest, SpanishTableIsWhole)
{
    for (const QString module : {"UpdateBanner", "SoftwareUpdate"}) {
        SCOPED_TRACE(module.toStdString());
        const QJsonObject english = table("en", module);
        const QJsonObject spanish = table("es", module);
        ASSERT_FALSE(english.isEmpty());
        // QJsonObject returns its keys sorted, so the order of the entries in the files doesn't
        // matter.
        EXPECT_EQ(english.keys(), spanish.keys());
        for (const QString& key : english.keys()) {
            // A value that is not a string reads as empty and fails here as well.
            EXPECT_EQ(english.value(key).toString(), key) << "English text is the key";
            const QString translated = spanish.value(key).toString();
            EXPECT_FALSE(translated.isEmpty()) << key.toStdString();
            // Every argument of the key survives the translation.
            for (const QString marker : {"%1", "%2", "%3"})
                EXPECT_EQ(key.contains(marker), translated.contains(marker)) << key.toStdString();
        }
    }
}

// A key the table lacks comes back as it is, and "fr" gives the English text, so a lookup has
// something to show in both cases.
TEST(UpdateBannerLanguageTest, LookupsInEitherLanguage)
{
    const auto spanish = updateBannerLanguage::strings("es");
    EXPECT_EQ(spanish.text("%1 %2 is available", {"Ovelle", "1.2"}), "Ovelle 1.2 está disponible");
    EXPECT_EQ(spanish.text("A key the table lacks"), "A key the table lacks");
    EXPECT_EQ(updateBannerLanguage::text("What’s New in %1 %2", {"Ovelle", "1.2"}), "What’s New in Ovelle 1.2");
    // No table for a language: English.
    EXPECT_EQ(updateBannerLanguage::strings("fr").text("Later"), "Later");
}

} // namespace
