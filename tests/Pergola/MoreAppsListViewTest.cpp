/*
 * Builds the list widget over a list fed from given bytes and checks what a user meets: row
 * titles, accessible names, footer, language, and the links opened by mouse and keyboard. A
 * callback collects opened links in a vector, so no browser starts and each click can be counted.
 * The remaining tests call the row builder, link, tint and symbol functions and the footer
 * directly, without the list view. A direct build ends its list with a row for all apps, so row
 * counts there are one above the number of entries shown.
 */
#include "MoreAppsFixtures.h"
#include "MoreAppsListView.h"
#include "MoreAppsValidator.h"

#include "TestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace MoreAppsFixtures;

// Three entries: one on the App Store, one on the maker's site (with Spanish name only),
// one on the payment storefront; plus this app's own, which the list leaves out.
QByteArray threeEntryFeed()
{
    Json::Value store = entry(QStringLiteral("tally"));
    store["name"] = "Tally";
    store["detail"] = "Counts anything with one tap, and keeps the totals by day.";
    store["symbol"] = "checklist";
    store["tint"] = "green";
    store["url"] = "https://store.test/app/tally/id100";
    store["localized"] = {{"es", {{"name", "Cuenta"}, {"detail", "Cuenta lo que sea con un toque."}}}};

    Json::Value site = entry(QStringLiteral("notes"));
    site["name"] = "Notes <b>Pro</b>";
    site["tint"] = "orange";
    site["localized"] = {{"es", {{"name", "Notas"}}}};

    Json::Value pay = entry(QStringLiteral("ledger"));
    pay["name"] = "Ledger";
    pay["detail"] = "A household budget in plain numbers.";
    // A symbol name the feed rules accept without it being one of the known pictures; the entry
    // must still get its row.
    pay["symbol"] = "unknown.symbol";
    pay["tint"] = "purple";
    pay["url"] = "https://shop.pay.test/ledger";

    Json::Value self = entry(QStringLiteral("ovelle"));
    // This app's own entry sits in the middle, so the test also shows that the others close up in
    // feed order.
    return feedBytes({store, self, site, pay});
}

// Has no bundle id, so this app's own entry is recognised by its id "ovelle" alone.
MoreAppsConfig config(bool isDirect)
{
    return MoreAppsConfig(QStringLiteral("ovelle"), std::nullopt, isDirect, std::nullopt, false, hosts());
}

// A view over a list filled from `bundled`, recording the links it opens.
struct ViewFixture {
    ViewFixture(bool isDirect, std::optional<QByteArray> bundled, const QString& language = QStringLiteral("en"))
    {
        // Clears what an earlier test may have shared. The folder made for this fixture holds no
        // cache, so the list starts from `bundled`, or empty when that is nullopt.
        MoreAppsList::resetSharedStart();
        const QString cache = QString::fromStdString(folder.path().string());
        auto* list = new MoreAppsList(config(isDirect), loader(cache, transport, Date{700000000}, bundled), false);
        MoreAppsViewOptions options;
        options.languageCode = language;
        // Captures `this`, so the fixture has to stay at the address where it was built.
        options.openURL = [this](const QUrl& url) { opened.push_back(url); };
        view = std::make_unique<MoreAppsListView>(list, options);
        view->resize(440, 400);
    }
    ~ViewFixture() { MoreAppsList::resetSharedStart(); }

    std::vector<QString> titles() const
    {
        std::vector<QString> result;
        // Includes the closing row for all apps, which is not an entry of the feed.
        for (const MoreAppsRow* row : view->rows())
            result.push_back(row->content().title);
        return result;
    }

    TestSupport::TemporaryFolder folder;
    FakeTransport transport;
    std::vector<QUrl> opened;
    // Declared last, so it is destroyed first, while the transport, the folder and the vector its
    // callback writes to still exist.
    std::unique_ptr<MoreAppsListView> view;
};

TEST(MoreAppsListView, DirectBuildListsEntriesThenSeeAllWithTheirLinks)
{
    ViewFixture f(true, threeEntryFeed());
    f.view->show();
    // Focus and key events need a window that is really on screen, so the test stops here if it
    // does not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    TestSupport::saveShot(f.view.get(), QStringLiteral("more-apps-list-en.png"));

    EXPECT_EQ(f.titles(), (std::vector<QString>{QStringLiteral("Tally"), QStringLiteral("Notes <b>Pro</b>"),
                                               QStringLiteral("Ledger"), QStringLiteral("See all apps on maker.test")}));
    EXPECT_EQ(f.view->footerText(), QStringLiteral("Each one opens in your browser, on the App Store\u2019s website or on maker.test."));

    // These row pointers are used to the end of the test, which holds because no new feed is
    // applied meanwhile.
    const auto rows = f.view->rows();
    // The wording follows the link's host: the store is named as the App Store, the maker's site
    // by its host, and the payment shop only as the browser. Only links to the maker's site carry
    // the utm query, and the last row adds utm_content=all to it.
    const struct {
        const char* name;
        const char* hint;
        const char* link;
    } expected[] = {
        {"Opens Tally in the App Store", "Counts anything with one tap, and keeps the totals by day.",
         "https://store.test/app/tally/id100"},
        {"Opens Notes <b>Pro</b> on maker.test", "Quick notes for the week.",
         "https://maker.test/notes?utm_source=ovelle&utm_medium=mac-app&utm_campaign=more-apps"},
        {"Opens Ledger in your browser", "A household budget in plain numbers.", "https://shop.pay.test/ledger"},
        {"See all apps on maker.test", "",
         "https://maker.test/mac?utm_source=ovelle&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all"},
    };
    // Must stop the test on failure, since the loop uses the row index to read `expected`, which
    // has four elements.
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i]->accessibleName(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(rows[i]->accessibleDescription(), QString::fromUtf8(expected[i].hint));
        // Assistive tools should announce a row as a link although it behaves as a button.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(rows[i])->role(), QAccessible::Link);
        EXPECT_EQ(rows[i]->focusPolicy(), Qt::StrongFocus);
        // Clicks 20 pixels from the right edge at mid height, to show that the row reacts there
        // and not just on its title.
        QTest::mouseClick(rows[i], Qt::LeftButton, {}, QPoint(rows[i]->width() - 20, rows[i]->height() / 2));
        // Row i must bring the total to i + 1: a click that opens nothing or opens twice is caught
        // at once.
        ASSERT_EQ(f.opened.size(), i + 1);
        EXPECT_EQ(f.opened.back().toString(QUrl::FullyEncoded), QString::fromUtf8(expected[i].link));
    }

    // The keyboard: Tab moves between rows, Return and Space open.
    rows[0]->setFocus();
    QTest::keyClick(rows[0], Qt::Key_Tab);
    EXPECT_TRUE(rows[1]->hasFocus());
    QTest::keyClick(rows[1], Qt::Key_Return);
    QTest::qWait(200); // animateClick releases after a moment
    // Four mouse clicks plus Return make five.
    ASSERT_EQ(f.opened.size(), 5u);
    EXPECT_EQ(f.opened.back(), rows[1]->content().link);
    // Space clicks when the key is released, and keyClick sends the release too, so no wait is
    // needed as it was after Return.
    QTest::keyClick(rows[1], Qt::Key_Space);
    EXPECT_EQ(f.opened.size(), 6u);
}

// Feed names are shown as written: an "&" in a name is no shortcut letter (Alt+D opened
// "R&D Tools"), and markup or entities stay text.
TEST(MoreAppsListView, FeedNamesAreWordsNotShortcutsOrMarkup)
{
    const char* names[] = {"R&D Tools", "Bits & Pieces", "<b>x</b> Notes", "Tom &amp; Jerry"};
    std::vector<Json::Value> entries;
    for (const char* name : names) {
        // Turns the name into an id of small letters, since the raw name has characters an id
        // should not need: "R&D Tools" becomes "rdtools" and "<b>x</b> Notes" becomes "bxbnotes".
        Json::Value app = entry(QString::fromLatin1(name).toLower().remove(QRegularExpression(QStringLiteral("[^a-z]"))));
        app["name"] = name;
        entries.push_back(app);
    }
    ViewFixture f(true, feedBytes(entries));
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    const auto rows = f.view->rows();
    ASSERT_EQ(rows.size(), std::size(names) + 1);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const QString name = QString::fromLatin1(names[i]);
        EXPECT_EQ(rows[i]->content().title, name);
        // A Qt button takes the letter after a single "&" in its text as an Alt shortcut, so an
        // empty shortcut shows that the name did not create one.
        EXPECT_TRUE(rows[i]->shortcut().isEmpty());
        // Screen readers get the name as written, without a doubled "&" or a changed entity.
        EXPECT_EQ(rows[i]->accessibleName(), QStringLiteral("Opens ") + name + QStringLiteral(" on maker.test"));
    }
    // Tries the characters next to an ampersand: the D in "R&D", the space after the one in "Bits
    // & Pieces", and the P that follows it.
    for (const Qt::Key key : {Qt::Key_D, Qt::Key_Space, Qt::Key_P})
        QTest::keyClick(f.view.get(), key, Qt::AltModifier);
    QTest::qWait(200);  // a shortcut clicks a button a moment after the key
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(f.opened.empty()) << f.opened.front().toString().toStdString();
}

TEST(MoreAppsListView, StoreBuildWithNothingToShowHasOnlyItsFooter)
{
    // The only App Store entry is this app's own, so nothing is left.
    Json::Value self = entry(QStringLiteral("ovelle"));
    self["url"] = "https://store.test/app/ovelle";
    // "notes" is on the maker's site, which a store build leaves out, and "ovelle" is dropped as
    // this app itself.
    ViewFixture f(false, feedBytes({self, entry(QStringLiteral("notes"))}));
    // A store build has no row for all apps either, because that link leads to the maker's site;
    // the footer leaves the site out as well.
    EXPECT_TRUE(f.view->rows().empty());
    EXPECT_EQ(f.view->footerText(), QStringLiteral("Each one opens in your browser, on the App Store\u2019s website."));

    // With no feed at all, a direct build still offers the row for all apps.
    ViewFixture direct(true, std::nullopt);
    EXPECT_EQ(direct.titles(), std::vector<QString>{QStringLiteral("See all apps on maker.test")});
}

TEST(MoreAppsListView, FollowsTheListWhenARefreshBringsAFeed)
{
    ViewFixture f(true, feedOf(1));
    EXPECT_EQ(f.view->rows().size(), 2u);
    f.view->show();
    // Puts the focus on a row that the new feed is about to replace, so the rebuild has to cope
    // with losing the focused widget.
    f.view->rows()[0]->setFocus();
    // Applies the feed straight to the list, so the view can learn of it only through the list's
    // signals.
    f.view->list()->apply(*MoreAppsValidator::decode(threeEntryFeed(), 200, hosts()), MoreAppsSource::network);
    // Lets queued events run, so that any work the view left to the event loop is done before the
    // rows are counted.
    QTest::qWait(0);
    // Three entries and the row for all apps. The rows are fetched anew because pointers taken
    // before the apply may no longer be valid.
    EXPECT_EQ(f.view->rows().size(), 4u);
    EXPECT_EQ(f.view->rows()[0]->content().id, QStringLiteral("tally"));
}

TEST(MoreAppsListView, SpeaksSpanishWhenTheChooserSaysSo)
{
    // The chooser's inputs: an app localized in Spanish, a Mexican Spanish user.
    const QString code = Ashlar::chooseLanguage({QStringLiteral("en"), QStringLiteral("es")}, {QStringLiteral("es-MX")},
                                                {QStringLiteral("es-MX"), QStringLiteral("en-US")}, true,
                                                MoreAppsLanguage::supported());
    // "es-MX" is no supported code of its own here, so the match falls to plain "es". The rest of
    // the test depends on it.
    ASSERT_EQ(code, QStringLiteral("es"));
    // Ovelle itself ships English only, so a Spanish desktop still gets English.
    EXPECT_EQ(Ashlar::chooseLanguage(Ashlar::appLocalizations(),
                                     Ashlar::preferredLocalizations(Ashlar::appLocalizations(), {QStringLiteral("es-MX")}),
                                     {QStringLiteral("es-MX")}, true, MoreAppsLanguage::supported()),
              QStringLiteral("en"));

    ViewFixture f(true, threeEntryFeed(), code);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    TestSupport::saveShot(f.view.get(), QStringLiteral("more-apps-list-es.png"));

    const auto rows = f.view->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->content().title, QStringLiteral("Cuenta"));
    // The translated name goes into the translated sentence, so both have to come from the same
    // language.
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Abre Cuenta en la App Store"));
    // A Spanish name without a Spanish detail: the entry's own detail.
    EXPECT_EQ(rows[1]->content().title, QStringLiteral("Notas"));
    EXPECT_EQ(rows[1]->content().detail, QStringLiteral("Quick notes for the week."));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Abre Notas en maker.test"));
    // Ledger has no translation: its own name is placed in the Spanish sentence.
    EXPECT_EQ(rows[2]->accessibleName(), QStringLiteral("Abre Ledger en tu navegador"));
    EXPECT_EQ(rows[3]->content().title, QStringLiteral("Ver todas las apps en maker.test"));
    EXPECT_EQ(f.view->footerText(), QStringLiteral("Cada una se abre en tu navegador, en la web de la App Store o en maker.test."));

    const MoreAppsTexts spanish(code);
    EXPECT_EQ(spanish.title(), QStringLiteral("Más apps"));
    EXPECT_EQ(spanish.menuTitle(), QStringLiteral("Más apps…"));
    EXPECT_EQ(spanish.makerBlurb(QStringLiteral("Ovelle")),
              QStringLiteral("Ovelle es obra de Wrenfield, que también hace otras apps pequeñas."));
    const MoreAppsTexts english(QStringLiteral("en"));
    // The app name itself holds "%2". Filling placeholders one after another with QString::arg
    // could take it for one of the text's own, so the name must come through unchanged.
    EXPECT_EQ(english.makerBlurb(QStringLiteral("Ovelle %2")),
              QStringLiteral("Ovelle %2 is made by Wrenfield, who also make other small apps."));
}

TEST(MoreAppsRows, LinksOpenOnlyFromValidatedURLs)
{
    const MoreAppsTexts texts(QStringLiteral("en"));
    auto entryAt = [](const char* id, const char* url) {
        return MoreAppsEntry{QString::fromLatin1(id), QStringLiteral("N"),          QStringLiteral("D"),
                             QStringLiteral("app.fill"), QStringLiteral("blue"), QString::fromLatin1(url),
                             std::nullopt, std::nullopt};
    };
    // Entries made directly, not through the validator: only allowed links get a row.
    const std::vector<MoreAppsEntry> apps{
        entryAt("good", "https://maker.test/good"),
        entryAt("plain", "http://maker.test/plain"),
        entryAt("script", "javascript:alert(1)"),
        entryAt("file", "file:///etc/passwd"),
        entryAt("elsewhere", "https://elsewhere.test/"),
        entryAt("www", "https://www.maker.test/w"),
    };
    // "plain" fails for http, "script" and "file" for their schemes, and "elsewhere" for its host.
    // The www form of the maker's site passes.
    std::vector<QString> kept;
    for (const MoreAppsRowContent& row : moreAppsEntryRows(apps, config(true), texts))
        kept.push_back(row.id);
    EXPECT_EQ(kept, (std::vector<QString>{QStringLiteral("good"), QStringLiteral("www")}));
    EXPECT_EQ(moreAppsEntryRows({apps.back()}, config(true), texts)[0].accessibleName, QStringLiteral("Opens N on maker.test"));
}

TEST(MoreAppsRows, SeeAllLinkAndTints)
{
    // An unusable source is replaced by "mac-app" here, whereas an entry's link drops the whole
    // query in that case. The bad values are a leading dash, an empty string, 61 characters and a
    // capital.
    const struct {
        QString utmSource;
        const char* source;
    } sources[] = {
        {QStringLiteral("ovelle"), "ovelle"}, {QStringLiteral("-ovelle"), "mac-app"}, {QString(), "mac-app"},
        {QString(61, QLatin1Char('a')), "mac-app"}, {QStringLiteral("Ovelle"), "mac-app"},
    };
    for (const auto& c : sources)
        EXPECT_EQ(SeeAllMacAppsRow::url(c.utmSource, hosts()).toString(QUrl::FullyEncoded),
                  QStringLiteral("https://maker.test/mac?utm_source=%1&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all")
                      .arg(QString::fromLatin1(c.source)))
            << c.utmSource.toStdString();

    const QColor blue = moreAppsTintColor(QStringLiteral("blue"));
    // Tint names are matched with case, so "Red" is as unknown as "plaid", and both fall back to
    // blue, as does an empty name.
    EXPECT_EQ(moreAppsTintColor(QStringLiteral("Red")), blue);
    EXPECT_EQ(moreAppsTintColor(QStringLiteral("plaid")), blue);
    EXPECT_EQ(moreAppsTintColor(QString()), blue);
    std::set<QRgb> distinct;
    for (const QString& tint : MoreAppsValidator::allowedTints())
        distinct.insert(moreAppsTintColor(tint).rgb());
    // Two tints with one colour, or a tint falling back to blue, would shrink the set. The number
    // has to change when a tint is added to the feed's list.
    EXPECT_EQ(distinct.size(), 13u) << "every feed tint has a colour of its own";
}

// Draws an icon into pixels so that two icons can be compared by what they show.
QImage render(const QIcon& icon)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill, two drawings of the same icon
    // could differ.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, image.rect());
    return image;
}

TEST(MoreAppsSymbols, NamesAreLookedUpNeverMadeIntoPaths)
{
    const QImage appFill = render(MoreAppsSymbols::standard(QStringLiteral("app.fill")));
    ASSERT_FALSE(appFill.isNull());
    // A null icon paints nothing and leaves the image transparent, so a difference means that real
    // pixels were drawn.
    EXPECT_NE(appFill, render(QIcon())) << "the bundled app.fill draws something";
    for (const char* bundled : {"square.grid.2x2.fill", "arrow.up.forward.app", "checklist"})
        EXPECT_FALSE(MoreAppsSymbols::standard(QString::fromLatin1(bundled)).isNull()) << bundled;

    // Names that pass the feed's symbol rule (dots and all) but are no symbol of ours:
    // nothing is opened for them, and the row shows app.fill.
    for (const char* odd : {"..", "...", "app.fill.svg", "symbols.app.fill", "strings.en", "more-apps.json"}) {
        SCOPED_TRACE(odd);
        EXPECT_TRUE(MoreAppsSymbols::standard(QString::fromLatin1(odd)).isNull());
        // standard() reports an unknown name with a null icon, and resolve() is the step that puts
        // app.fill in its place.
        EXPECT_EQ(render(MoreAppsSymbols::resolve(&MoreAppsSymbols::standard, QString::fromLatin1(odd))), appFill);
    }

    // The host's own lookup is used for every name, the fallback included.
    std::vector<QString> asked;
    // Records each name it is asked for and knows only app.fill, so "note.text" forces the
    // fallback.
    const auto lookup = [&](const QString& name) {
        asked.push_back(name);
        return name == QLatin1String("app.fill") ? QIcon(QStringLiteral(":/Pergola/symbols/app.fill.svg")) : QIcon();
    };
    EXPECT_EQ(render(MoreAppsSymbols::resolve(lookup, QStringLiteral("note.text"))), appFill);
    // The wanted name is asked first, then the fallback, once each, and both go through the host's
    // lookup.
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("note.text"), QStringLiteral("app.fill")}));
}

TEST(MoreAppsFooter, NamesTheMakerAndOpensTheWindow)
{
    // Declared before the footer, whose callback refers to it, so it outlives the footer.
    int opened = 0;
    MoreAppsFooter footer(QStringLiteral("Ovelle"), [&] { ++opened; }, MoreAppsTexts(QStringLiteral("en")));
    const auto* blurb = footer.findChild<QLabel*>();
    ASSERT_NE(blurb, nullptr);
    EXPECT_EQ(blurb->text(), QStringLiteral("Ovelle is made by Wrenfield, who also make other small apps."));
    // Plain text keeps an app name with tags or entities from being read as markup.
    EXPECT_EQ(blurb->textFormat(), Qt::PlainText);
    auto* button = footer.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("More Apps…"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

} // namespace
