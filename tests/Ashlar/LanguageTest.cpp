/*
 * Checks how the interface language is chosen and how texts are looked up in it. languageCode
 * shortens identifiers, preferredLocalizations matches what is offered with what the user reads,
 * and chooseLanguage turns both into one code. One test chains them as an application would, for
 * several desktops. The last writes small JSON tables to a temporary folder and follows
 * StringTable's fallbacks from the wanted language to English and then to the key.
 */
#include "Language.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// One row of the table below: the inputs to chooseLanguage in argument order, then the expected
// code. The name is printed only when a row fails.
struct ChooserCase {
    const char* name;
    QStringList localizations;
    QStringList preferredLocalizations;
    QStringList preferredLanguages;
    bool isApplication;
    QString expected;
};

TEST(LanguageTest, ChooserFollowsTheApplicationOrTheUser)
{
    // An application follows its own preferred localization: es-MX shortens to es, while fr isn't
    // supported and gives en, even with Spanish second in the user's list. Code that isn't an
    // application and has no localization beyond Base walks the user's languages instead: fr is
    // passed over and es is taken. With a real localization it follows that, whatever the user
    // reads.
    const std::vector<ChooserCase> cases = {
        {"app whose preferred localization is es-MX", {"en", "es", "Base"}, {"es-MX"}, {"es-MX", "en"}, true, "es"},
        {"app in French, Spanish only second for the user", {"en", "fr"}, {"fr"}, {"fr", "es"}, true, "en"},
        {"app localized into Portuguese", {"en", "pt-BR"}, {"pt-BR"}, {"pt-BR"}, true, "en"},
        {"app with no preferred localization", {"en"}, {}, {"es"}, true, "en"},
        {"non-app, only Base, user French then Spanish", {"Base"}, {}, {"fr", "es", "en"}, false, "es"},
        {"non-app, no localization, user fr-FR then es-ES", {}, {}, {"fr-FR", "es-ES"}, false, "es"},
        {"non-app, user speaks neither", {"Base"}, {}, {"fr-FR", "pt-BR"}, false, "en"},
        {"non-app with a real localization follows it", {"Base", "en"}, {"en"}, {"es"}, false, "en"},
        {"English-only app on a Spanish desktop", {"en"}, {"en"}, {"es-MX", "es"}, true, "en"},
    };
    for (const ChooserCase& c : cases) {
        EXPECT_EQ(Ashlar::chooseLanguage(c.localizations, c.preferredLocalizations, c.preferredLanguages,
                                         c.isApplication),
                  c.expected)
            << c.name;
    }
}

TEST(LanguageTest, ChooserTakesTheModulesSupportedList)
{
    // The same input gives de with this list and en without it, so the list decides whether the
    // shortened de-AT is accepted.
    const QStringList supported = {"en", "es", "de"};
    EXPECT_EQ(Ashlar::chooseLanguage({"de"}, {"de-AT"}, {}, true, supported), "de");
    EXPECT_EQ(Ashlar::chooseLanguage({"de"}, {"de-AT"}, {}, true), "en");
}

TEST(LanguageTest, LanguageCodeReducesIdentifiers)
{
    // The code is the part before the first hyphen or underscore, so zh-Hant-TW gives zh. Base has
    // neither and comes back unchanged, capital included.
    const std::vector<std::pair<QString, QString>> cases = {
        {"es-MX", "es"}, {"es_ES", "es"}, {"en_GB", "en"}, {"fr-FR", "fr"},
        {"zh-Hant-TW", "zh"}, {"es", "es"}, {"Base", "Base"},
    };
    for (const auto& [identifier, code] : cases)
        EXPECT_EQ(Ashlar::languageCode(identifier), code) << identifier.toStdString();
}

TEST(LanguageTest, PreferredLocalizationIsThePlatformsPick)
{
    // The result is the offered name, es, and not the user's es-MX.
    EXPECT_EQ(Ashlar::preferredLocalizations({"en", "es", "Base"}, {"es-MX", "en"}), QStringList{"es"});
    // Nothing the user reads is offered: the development language.
    EXPECT_EQ(Ashlar::preferredLocalizations({"en", "es"}, {"fr-FR"}), QStringList{"en"});
    // An unmatched first language doesn't end the search: fr is passed over and es is found before
    // the development language is considered.
    EXPECT_EQ(Ashlar::preferredLocalizations({"en", "es"}, {"fr-FR", "es"}), QStringList{"es"});
    // Base isn't a language, so it never counts as a pick, even when it is all there is.
    EXPECT_TRUE(Ashlar::preferredLocalizations({"Base"}, {"es"}).isEmpty());
}

TEST(LanguageTest, OvelleSpeaksEnglishWhateverTheDesktop)
{
    // Ovelle's own interface ships English only, so the modules inside it must not speak
    // Spanish in an English window.
    for (const QStringList& desktop : {QStringList{"es-MX"}, QStringList{"fr-FR", "es-ES"}, QStringList{"en-US"}}) {
        EXPECT_EQ(Ashlar::chooseLanguage(Ashlar::appLocalizations(),
                                         Ashlar::preferredLocalizations(Ashlar::appLocalizations(), desktop), desktop,
                                         true),
                  "en");
    }
    // Takes no desktop list, so it must give en on whatever machine runs the test.
    EXPECT_EQ(Ashlar::appLanguage(), "en");
}

TEST(LanguageTest, StringTableFallsBackToEnglish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The lambda returns nothing because ASSERT needs that. The file closes when the lambda ends,
    // so the bytes are on disk before a table is loaded.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("en.json", R"json({"Only English": "Only English (en table)", "Hello": "Hello"})json");
    write("es.json", R"json({"Hello": "Hola", "%1 of %2": "%1 de %2"})json");

    const auto spanish = Ashlar::StringTable::load(dir.path(), "es");
    EXPECT_EQ(spanish.code(), "es");
    EXPECT_EQ(spanish.text("Hello"), "Hola");
    EXPECT_EQ(spanish.text("Missing key"), "Missing key");
    EXPECT_EQ(spanish.text("%1 of %2", {"3", "%2"}), "3 de %2"); // an argument is never substituted again

    // A language without a table reads the English one.
    const auto german = Ashlar::StringTable::load(dir.path(), "de");
    // The code names the table that was read, not the language asked for.
    EXPECT_EQ(german.code(), "en");
    EXPECT_EQ(german.text("Only English"), "Only English (en table)");

    // No table at all: the keys themselves.
    const auto none = Ashlar::StringTable::load(dir.path() + "/missing", "es");
    EXPECT_EQ(none.code(), "");
    // Arguments are filled in even when the key itself serves as the text.
    EXPECT_EQ(none.text("%1 Help", {"Ovelle"}), "Ovelle Help");
}

} // namespace
