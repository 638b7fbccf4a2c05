/*
 * Drives the Review step through a real window and checks what it shows and what it stores. Apart
 * from the placeholder layout and the symbol check, the tests fill an ExamDocument, hand it to a
 * Harness, then send keys, clicks or model calls and read the result back from the list, the
 * detail pane and the model's document. The local document is only saved from, so afterwards it
 * serves for its ids and h.document() holds the current state. Settling an item can replace the
 * pane, so settle() has to run before checking, and widgets must be looked up again after it.
 */
#include "ReviewTestSupport.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include "Library/Assembly.h"
#include "Screens/Review/ReviewWidgets.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QSplitter>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>

using ReviewTest::Harness;
using Item = AppModel::ReviewItem;

namespace {

Student student(const QString& id, const QString& first, const QString& last)
{
    return Student{id, first, last};
}

// An evenly grey picture, for tests where it only matters that a crop can be decoded and shown,
// not what is in it.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(200);
    return TestSupport::encodedImage(image, "PNG");
}

// Leaves sheets and issues empty for the test to fill. That has to happen before the Harness is
// built, because its constructor saves the document and works from the saved one; later changes to
// the local copy reach nothing on screen. The three roster students are those that the sheet IDs
// in the tests refer to.
ExamDocument emptyDocument(int versions = 1)
{
    ExamDocument document;
    document.exam = Fixtures::exam(20, 4, 4, versions);
    document.roster.students = {student("1234", "Ada", "Grey"), student("5678", "Ben", "Adams"),
                                student("0517", "Cleo", "Baker")};
    document.modified = Date::now();
    return document;
}

// The fixed source name turns up in the expected texts, as in "scan.pdf p. 3". The image is only
// an id: for the page to have a picture, the same id must also be a key of the image map given to
// the Harness.
ScanIssue issue(PageProblem problem, int page, std::optional<QUuid> image = std::nullopt)
{
    ScanIssue i;
    i.id = QUuid::createUuid();
    i.source = QStringLiteral("scan.pdf");
    i.sourcePage = page;
    i.problem = problem;
    i.image = image;
    return i;
}

// True when the pane or something inside it has the focus. The pane is compared on its own because
// isAncestorOf doesn't count a widget as its own ancestor. A null pane, or no focus at all, gives
// false.
bool focusIsIn(const QWidget* pane)
{
    const QWidget* focus = QApplication::focusWidget();
    return pane && focus && (focus == pane || pane->isAncestorOf(focus));
}

// Flattens the list to one string per entry, so that a single comparison covers order, headings
// and rows. A heading becomes "# Sheet 2" and a row becomes "Question 5 | Two marks".
QStringList listTexts(const ReviewListView& list)
{
    QStringList texts;
    for (const ReviewListModel::Entry& entry : list.rows().entries())
        texts.append(entry.header ? QStringLiteral("# ") + entry.heading
                                  : entry.row.title + QStringLiteral(" | ") + entry.row.shownDetail());
    return texts;
}

// Clicks a listed item as the mouse would. The row is scrolled into view first, since visualRect
// of a row outside the viewport gives a point that a user couldn't click. A failed ASSERT here
// returns from this helper only, so the calling test goes on and has to check the selection
// itself.
void clickRow(ReviewListView& list, const Item& item)
{
    QTreeView* view = list.view();
    const QModelIndex index = view->model()->index(list.rows().rowOf(item), 0);
    ASSERT_TRUE(index.isValid());
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    Harness::settle();
}

} // namespace

// ---- The frame and the list -----------------------------------------------------------------

TEST(ReviewView, PlaceholdersWhenThereIsNothingToReview)
{
    {
        // The inner block closes this window before the second Harness opens its own, so the two
        // don't compete to be the active window that the constructor waits for.
        Harness h(emptyDocument());
        EXPECT_FALSE(h.view->showsList());
        EXPECT_EQ(h.view->emptyPlaceholder()->title(), QStringLiteral("Nothing Graded Yet"));
        EXPECT_EQ(h.view->emptyPlaceholder()->description(),
                  QStringLiteral("Grade a scan first. Marks that need a look show up here."));
        EXPECT_FALSE(h.view->emptyPlaceholder()->button()->isVisible());
    }
    ExamDocument clear = emptyDocument();
    // A sheet without flags counts as graded, so the placeholder changes from "Nothing Graded Yet"
    // to "Nothing to Review" and gains its button.
    clear.sheets = {Fixtures::sheet(1, QStringLiteral("1234"))};
    Harness h(clear);
    EXPECT_EQ(h.view->emptyPlaceholder()->title(), QStringLiteral("Nothing to Review"));
    QPushButton* seeResults = h.view->emptyPlaceholder()->button();
    ASSERT_TRUE(seeResults->isVisible());
    EXPECT_EQ(seeResults->text(), QStringLiteral("See Results"));
    // The button only switches the model's tab; the Harness has no main window that would show the
    // other step.
    QTest::mouseClick(seeResults, Qt::LeftButton);
    EXPECT_EQ(h.model->tab(), AppModel::Tab::report);
}

TEST(ContentPlaceholderLayout, TheSentenceWrapsAtTheColumnNotAtANarrowGuess)
{
    // In a wide pane the sentence stands on one line; in a narrow one it wraps inside it.
    const QString sentence = QStringLiteral("Grade a scan first. Marks that need a look show up here.");
    for (const int width : {1040, 420, 380}) {  // 380: the Grade step's narrowest detail pane
        QWidget pane;
        pane.resize(width, 700);
        auto* placeholder = new ContentPlaceholder(QStringLiteral("checkmark.seal"), &pane);
        placeholder->setTexts(QStringLiteral("Nothing Graded Yet"), sentence);
        placeholder->resize(pane.size());
        pane.show();
        QCoreApplication::processEvents();
        // The description label is found by its text, and the ASSERT below stops the test if the
        // placeholder ever shows the sentence in another form.
        QLabel* description = nullptr;
        for (QLabel* label : placeholder->findChildren<QLabel*>())
            if (label->text() == sentence)
                description = label;
        ASSERT_NE(description, nullptr);
        const QFontMetrics metrics(description->font());
        // Whole-number division drops the rounding and margin left over: with a line spacing of
        // 16, a label 20 high counts as one line and one 32 high as two.
        const int lines = description->height() / metrics.lineSpacing();
        if (width > 600) {
            EXPECT_EQ(lines, 1) << description->width();
        }
        EXPECT_LE(description->geometry().right(), width) << width;
        EXPECT_LE(placeholder->minimumSizeHint().width(), width) << width;
        // geometry() is relative to the label's parent, so the label is mapped into the pane
        // before its edges are compared. QRect::right() is the last pixel inside the rectangle,
        // which makes width - 1 the furthest it may reach.
        const QRect inPane(description->mapTo(&pane, QPoint(0, 0)), description->size());
        EXPECT_GE(inPane.left(), 0) << width;
        EXPECT_LE(inPane.right(), width - 1) << width;
        // Lays the sentence out again at the label's own width. Word wrap can't break a single
        // word, so a word wider than the label would make this rectangle wider than the label and
        // show that text is cut off. The height of 10000 only keeps the layout from being limited
        // downwards.
        EXPECT_LE(QFontMetrics(description->font()).boundingRect(QRect(0, 0, description->width(), 10000),
                                                                 Qt::TextWordWrap, sentence).width(),
                  description->width()) << width;
    }
}

TEST(ReviewView, SectionsRowsHeaderAndTheFirstOpenItemWhenShown)
{
    ExamDocument document = emptyDocument();
    ScanIssue left = issue(PageProblem::noMarks(), 3);
    // A dismissed page is settled. It stays listed as "Left out", but it is neither counted as
    // open nor chosen first.
    left.dismissed = true;
    document.issues = {left};
    // One settled and one open flag on the same sheet. Positions count from 0 and titles from 1,
    // so position 1 is listed as "Question 2".
    ScannedSheet ada = Fixtures::sheet(1, QStringLiteral("1234"),
                                       {Fixtures::flag(FlagKind::blank, 0, Resolution::makeBlank()),
                                        ReviewTest::flag(FlagKind::faint, 1, {0.3, 0.05, 0, 0}, 0)});
    ScannedSheet unknown = Fixtures::sheet(2, QStringLiteral("9999"), {ReviewTest::flag(FlagKind::double_, 4)});
    ScannedSheet clean = Fixtures::sheet(3, QStringLiteral("5678"));
    document.sheets = {unknown, clean, ada};  // stored out of number order
    Harness h(document);

    ASSERT_TRUE(h.view->showsList());
    EXPECT_EQ(listTexts(*h.view->list()),
              (QStringList{"# Pages Not Read", "scan.pdf p. 3 | Left out", "# Sheet 1 \u00b7 Ada Grey",
                           "Question 1 | Left blank", "Question 2 | Faint mark", "# Sheet 2", "Question 5 | Two marks"}));
    // Of the four listed items, the dismissed page and the blank already decided are settled,
    // which leaves the faint mark and the double mark.
    EXPECT_EQ(h.header(), QStringLiteral("2 to settle"));

    // The first open item, past the settled ones, is chosen and its pane takes the keys.
    const Item faint = Item::flagItem(ada.id, ada.flags[1].id);
    EXPECT_EQ(h.model->reviewSelection(), faint);
    ASSERT_NE(h.flagPane(), nullptr);
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagTitle"))->text(), QStringLiteral("Question 2: Faint mark"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagSubtitle"))->text(),
              QStringLiteral("Ada Grey \u00b7 Version A \u00b7 scan.pdf"));
    EXPECT_EQ(QApplication::focusWidget(), h.flagPane()->focusTarget());
    // Headings take up rows of their own: row 0 is the pages heading, 1 the page, 2 the heading of
    // sheet 1, 3 its first question and 4 the faint mark.
    const QModelIndexList chosen = h.view->list()->view()->selectionModel()->selectedIndexes();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].row(), 4);

    // The split view: the list 260 to 380 wide, the pane at least 460.
    EXPECT_EQ(h.view->list()->minimumWidth(), 260);
    EXPECT_EQ(h.view->list()->maximumWidth(), 380);
    EXPECT_GE(h.view->splitter()->widget(1)->minimumWidth(), 460);

    // Everything settled: every row stays, the header turns to "All settled".
    h.model->setResolution(Resolution::makeChoice(0), ada.flags[1].id, ada.id);
    h.model->setResolution(Resolution::makeChoice(1), unknown.flags[0].id, unknown.id);
    Harness::settle();
    EXPECT_EQ(h.header(), QStringLiteral("All settled"));
    EXPECT_EQ(listTexts(*h.view->list()).size(), 7);
    // Entry 6 is the last of the seven, the double mark on sheet 2 that was settled just above.
    EXPECT_EQ(h.view->list()->rows().entries()[6].row.shownIcon(), QStringLiteral("checkmark.circle.fill"));
}

// A question the reader left to the teacher because a shadow hid its marks: the list and
// the pane call it "In shadow" and give the note's cause and remedy; the pane shows the
// scanned row but no fill bars and no darkest mark to take, and a letter settles it.
TEST(ReviewView, ARowReadInAShadowSaysSo)
{
    ExamDocument document = emptyDocument();
    // The row's picture as the reader crops it: four bubbles, the right half in shadow.
    QImage crop(int((4 * 17 + 28 + 8) * 2.5), int((19 + 6) * 2.5), QImage::Format_Grayscale8);
    crop.fill(240);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved below.
        QPainter painter(&crop);
        painter.setRenderHint(QPainter::Antialiasing);
        // From here on the drawing is in the row's own units, 2.5 pixels each. The picture is 104
        // units wide, (4 * 17 + 28 + 8), which comes to 260 pixels.
        painter.scale(2.5, 2.5);
        painter.setPen(QPen(QColor(77, 77, 77), 0.8));
        // The centres fall at x = 37.5, 54.5, 71.5 and 88.5, 17 units apart.
        for (int choice = 0; choice < 4; ++choice)
            painter.drawEllipse(QPointF(4 + 22 + (choice + 0.5) * 17 + 3, 3 + 9.5), 6, 6);
        // The shade starts at x = 55, halfway through the second bubble, and runs past the right
        // edge at 104, where it is clipped. The third and fourth bubbles lie wholly inside it.
        painter.fillRect(QRectF(55, 0, 60, 25), QColor(0, 0, 0, 120));
    }
    // The picture is encoded in memory. This local variable hides the png() helper for the rest of
    // the test.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    crop.save(&buffer, "PNG");
    // inShadow turns an ordinary reading into a shaded one. Its flag is dereferenced just below to
    // get the note, so the reading must carry one. The note comes from Assembly instead of being
    // typed here, which makes the text expected in the pane a check of Assembly's wording too.
    const MarkRead shaded = MarkReading::inShadow(MarkReading::read({0.1, 0.0, 0.45, 0.6}));
    ReviewFlag flag = ReviewTest::flag(FlagKind::faint, 1, shaded.fills, std::nullopt,
                                       Assembly::flagNote(*shaded.flag, shaded));
    flag.crop = png;
    ScannedSheet ada = Fixtures::sheet(1, QStringLiteral("1234"), {flag});
    // The sheet's mark for the same question gets the same reading as the flag, so the two agree
    // that it is in shadow. Index 1 matches the flag's position 1.
    ada.marks[1] = shaded;
    document.sheets = {ada};
    Harness h(document);

    EXPECT_EQ(listTexts(*h.view->list()), (QStringList{"# Sheet 1 \u00b7 Ada Grey", "Question 2 | In shadow"}));
    ASSERT_NE(h.flagPane(), nullptr);
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagTitle"))->text(), QStringLiteral("Question 2: In shadow"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagNote"))->text(),
              QString::fromUtf8("A shadow across the sheet hides whether this question is marked. Take the photo "
                                "again in even light, or choose the answer from the picture."));
    EXPECT_NE(h.find<QWidget>(QStringLiteral("bubbleRow")), nullptr);
    // Looks through the widgets by C++ type, because an absent object name would prove nothing if
    // the bars were merely named differently. dynamic_cast works whether or not the class has a
    // meta-object of its own.
    const QList<QWidget*> widgets = h.flagPane()->findChildren<QWidget*>();
    EXPECT_TRUE(std::none_of(widgets.begin(), widgets.end(), [](QWidget* w) { return dynamic_cast<FillBars*>(w); }));
    EXPECT_EQ(h.find<QWidget>(QStringLiteral("useSuggestion")), nullptr);
    for (const char* letter : {"choiceA", "choiceB", "choiceC", "choiceD", "blank"})
        EXPECT_NE(h.find<QWidget>(QString::fromLatin1(letter)), nullptr) << letter;
    // Its hint offers no Return: there is no darkest mark to take.
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("answerKeysHint"))->text(),
              QStringLiteral("Press a letter, or Delete for blank. Ctrl+[ and Ctrl+] move through the list."));
    // Saves a picture of the window when OVELLE_GRAB holds a path, for looking at by eye. Without
    // the variable nothing is written, and the checks don't depend on it.
    if (const QByteArray path = qgetenv("OVELLE_GRAB"); !path.isEmpty())
        h.window->grab().save(QString::fromLocal8Bit(path));

    // Return takes nothing, and the flag stays where it is, open.
    ASSERT_NE(h.model->selectedDocument(), nullptr);
    // A copy, not a reference, since the model's own document is what the key might change.
    // Comparing the whole document afterwards catches a change to anything in it, not just to this
    // flag.
    const ExamDocument before = *h.model->selectedDocument();
    Harness::key(Qt::Key_Return);
    EXPECT_FALSE(h.resolution(ada.id, flag.id));
    EXPECT_EQ(*h.model->selectedDocument(), before);
    EXPECT_NE(h.flagPane(), nullptr);
    // C is the third letter and choices count from 0, hence makeChoice(2).
    Harness::key(Qt::Key_C);
    EXPECT_EQ(h.resolution(ada.id, flag.id), Resolution::makeChoice(2));
}

// A symbol without a bundled drawing would leave a blank where the row's state shows.
TEST(ReviewView, EverySymbolOfTheStepHasADrawing)
{
    for (const char* name : {"checkmark.circle.fill", "checkmark.seal", "exclamationmark.bubble", "doc.questionmark",
                             "doc.on.doc", "circle.dashed", "circle.grid.2x1.fill", "circle.lefthalf.filled",
                             "person.text.rectangle"})
        EXPECT_FALSE(Symbols::tinted(QString::fromLatin1(name), 16, Qt::black).isNull()) << name;
}

TEST(ReviewView, ClicksArrowKeysAndMenuMovesPutTheKeysInTheDetailPane)
{
    ExamDocument document = emptyDocument();
    // Pages are listed ahead of sheets, so this open issue is the item chosen when the step
    // appears.
    document.issues = {issue(PageProblem::noMarks(), 2)};
    ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1234"),
                                         {ReviewTest::flag(FlagKind::blank, 0), ReviewTest::flag(FlagKind::faint, 3)});
    document.sheets = {sheet};
    Harness h(document);
    const Item page = Item::issueItem(document.issues[0].id);
    const Item blank = Item::flagItem(sheet.id, sheet.flags[0].id);
    const Item faint = Item::flagItem(sheet.id, sheet.flags[1].id);
    ASSERT_EQ(h.model->reviewSelection(), page);
    ASSERT_NE(h.issuePane(), nullptr);
    EXPECT_TRUE(focusIsIn(h.issuePane()));

    clickRow(*h.view->list(), faint);
    EXPECT_EQ(h.model->reviewSelection(), faint);
    EXPECT_EQ(QApplication::focusWidget(), h.flagPane()->focusTarget());

    // Up from the first flag passes the sheet's heading by.
    h.view->list()->view()->setFocus();
    clickRow(*h.view->list(), blank);
    h.view->list()->view()->setFocus();
    QTest::keyClick(h.view->list()->view(), Qt::Key_Up);
    Harness::settle();
    EXPECT_EQ(h.model->reviewSelection(), page);
    EXPECT_TRUE(focusIsIn(h.issuePane()));

    // The menu's Next Item moves the model's selection; the list and the keys follow.
    h.model->moveReviewSelection(1);
    Harness::settle();
    EXPECT_EQ(h.model->reviewSelection(), blank);
    EXPECT_EQ(QApplication::focusWidget(), h.flagPane()->focusTarget());
    EXPECT_EQ(h.view->list()->view()->currentIndex().row(), h.view->list()->rows().rowOf(blank));

    // A selection that is no longer listed shows the count and the shortcut to the next one.
    h.model->setReviewSelection(Item::issueItem(QUuid::createUuid()));
    Harness::settle();
    EXPECT_EQ(h.view->detailPane(), nullptr);
    EXPECT_EQ(h.view->detailPlaceholder()->title(), QStringLiteral("3 to Review"));
    EXPECT_EQ(h.view->detailPlaceholder()->description(),
              QStringLiteral("Choose an item from the list, or press Ctrl+Shift+] for the next open one."));
}

// ---- Answer flags ---------------------------------------------------------------------------

TEST(ReviewView, AnswerKeysSettleTheFlagInViewAndMoveOn)
{
    ExamDocument document = emptyDocument();
    // The suggestion is an index, so 2 means C, which also has the highest fill. This one flag
    // feeds the ring, the accessible names and the "Use C" button checked below.
    ReviewFlag two = ReviewTest::flag(FlagKind::double_, 2, {0.1, 0.6, 0.9, 0}, 2);
    two.crop = png(120, 24);
    ReviewFlag blank = ReviewTest::flag(FlagKind::blank, 5, {0, 0, 0, 0});
    // Bytes that no image format can decode: the pane must leave out the picture and still take
    // answers.
    blank.crop = QByteArray("not a picture");
    ReviewFlag faint = ReviewTest::flag(FlagKind::faint, 7, {0.3, 0.05, 0.02, 0}, 0);
    ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1234"), {two, blank, faint});
    document.sheets = {sheet};
    Harness h(document);
    const auto at = [&](const ReviewFlag& f) { return Item::flagItem(sheet.id, f.id); };
    ASSERT_EQ(h.model->reviewSelection(), at(two));

    // The darkest mark: ringed, named, and offered as "Use C".
    auto* c = h.find<ChoiceButton>(QStringLiteral("choiceC"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->accessibleName(), QStringLiteral("Answer C, darkest mark"));
    EXPECT_EQ(h.find<ChoiceButton>(QStringLiteral("choiceA"))->accessibleName(), QStringLiteral("Answer A"));
    // The pane makes buttons only for the choices the test has, here A to D.
    EXPECT_EQ(h.find<ChoiceButton>(QStringLiteral("choiceE")), nullptr);
    EXPECT_EQ(h.find<QPushButton>(QStringLiteral("useSuggestion"))->text(), QStringLiteral("Use C"));
    auto* row = h.find<CropView>(QStringLiteral("bubbleRow"));
    ASSERT_NE(row, nullptr);
    // Only B and C are read out; the 10% in A isn't mentioned.
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Scanned bubbles for this question. B 60% filled, C 90% filled"));

    // Keys beyond the choices, or with a modifier, do nothing.
    for (const auto& [key, modifiers] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
             {Qt::Key_E, Qt::NoModifier}, {Qt::Key_A, Qt::ShiftModifier}, {Qt::Key_B, Qt::AltModifier},
             {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Delete, Qt::MetaModifier}})
        Harness::key(key, modifiers);
    // Checked once after the five keys: had one of them settled the flag, it would have a
    // resolution and the selection would have moved to the next item.
    EXPECT_FALSE(h.resolution(sheet.id, two.id));
    EXPECT_EQ(h.model->reviewSelection(), at(two));

    // Return without a modifier takes the suggestion, choice 2. The same key with Ctrl did nothing
    // in the loop above.
    Harness::key(Qt::Key_Return);
    EXPECT_EQ(h.resolution(sheet.id, two.id), Resolution::makeChoice(2));
    EXPECT_EQ(h.model->reviewSelection(), at(blank));
    EXPECT_EQ(QApplication::focusWidget(), h.flagPane()->focusTarget());
    EXPECT_EQ(h.find<CropView>(QStringLiteral("bubbleRow")), nullptr);  // its crop doesn't decode

    // No suggestion: Return does nothing; Backspace leaves it blank.
    Harness::key(Qt::Key_Return);
    EXPECT_FALSE(h.resolution(sheet.id, blank.id));
    Harness::key(Qt::Key_Backspace);
    EXPECT_EQ(h.resolution(sheet.id, blank.id), Resolution::makeBlank());
    EXPECT_EQ(h.model->reviewSelection(), at(faint));

    // The last open item: the selection stays, and the pane made again shows the decision
    // and still takes the keys.
    Harness::key(Qt::Key_Delete);
    EXPECT_EQ(h.resolution(sheet.id, faint.id), Resolution::makeBlank());
    EXPECT_EQ(h.model->reviewSelection(), at(faint));
    ASSERT_NE(h.find<QWidget>(QStringLiteral("flagResolution")), nullptr);
    EXPECT_EQ(h.find<QWidget>(QStringLiteral("flagResolution"))->accessibleName(), QStringLiteral("Left blank"));
    EXPECT_EQ(h.find<QPushButton>(QStringLiteral("useSuggestion")), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), h.flagPane()->focusTarget());
    Harness::key(Qt::Key_Return);  // settled: Return takes nothing
    EXPECT_EQ(h.resolution(sheet.id, faint.id), Resolution::makeBlank());
    // Unlike Return, a letter still works on a settled flag and replaces its decision, here blank
    // with D.
    Harness::key(Qt::Key_D);
    EXPECT_EQ(h.resolution(sheet.id, faint.id), Resolution::makeChoice(3));
    EXPECT_EQ(h.header(), QStringLiteral("All settled"));
}

TEST(ReviewView, AnswerKeysActWhereverTheFocusIsInThePane)
{
    // Where the teacher last clicked or tabbed to in the pane, the key then pressed, and
    // what the flag in view is settled as (none: it stays open and selected).
    enum class Place { title, note, belowFooter, footerButton, answers };
    // One click or focus change, one key, and the outcome. An empty expected value means that the
    // key must leave the flag as it was.
    struct Case {
        Place place;
        Qt::Key key;
        std::optional<Resolution> expected;
    };
    // The order matters, because the cases share one window and each works on the flag the
    // previous one left in view. The first settles nothing, so the second acts on the same flag.
    const Case cases[] = {
        {Place::title, Qt::Key_E, std::nullopt},  // beyond the test's four choices
        {Place::title, Qt::Key_B, Resolution::makeChoice(1)},
        {Place::note, Qt::Key_Delete, Resolution::makeBlank()},
        {Place::belowFooter, Qt::Key_Return, Resolution::makeChoice(2)},
        {Place::footerButton, Qt::Key_A, Resolution::makeChoice(0)},
        {Place::title, Qt::Key_Return, Resolution::makeChoice(2)},
        {Place::belowFooter, Qt::Key_D, Resolution::makeChoice(3)},
        {Place::footerButton, Qt::Key_Backspace, Resolution::makeBlank()},
        {Place::note, Qt::Key_Return, Resolution::makeChoice(2)},
        {Place::answers, Qt::Key_C, Resolution::makeChoice(2)},
    };
    ExamDocument document = emptyDocument();
    // One flag for each case, which is one more than gets settled: nine of the ten cases settle a
    // flag. An open flag is therefore still left after the last case, so the selection can move on
    // there too and the final check of the loop holds for it. Another case that settles nothing is
    // fine, but there must not be fewer flags than this.
    std::vector<ReviewFlag> flags;
    for (int n = 0; n < static_cast<int>(std::size(cases)); ++n)
        flags.push_back(ReviewTest::flag(FlagKind::double_, n, {0.1, 0.6, 0.9, 0}, 2,
                                         QStringLiteral("Two bubbles look filled.")));
    const ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1234"), flags);
    document.sheets = {sheet};
    Harness h(document);

    for (const Case& c : cases) {
        // Taken before the key is sent, since settling moves the selection on. Afterwards it still
        // names the flag whose resolution has to be checked.
        const std::optional<Item> inView = h.model->reviewSelection();
        ASSERT_TRUE(inView.has_value());
        SCOPED_TRACE(QStringLiteral("%1 at place %2").arg(QKeySequence(c.key).toString()).arg(int(c.place)).toStdString());
        FlagDetail* pane = h.flagPane();
        ASSERT_NE(pane, nullptr);
        switch (c.place) {
        case Place::title:
            QTest::mouseClick(h.find<QLabel>(QStringLiteral("flagTitle")), Qt::LeftButton);
            break;
        case Place::note:
            QTest::mouseClick(h.find<QLabel>(QStringLiteral("flagNote")), Qt::LeftButton);
            break;
        // A click on the pane's own background, 12 pixels under the footer. geometry() is relative
        // to the footer's parent, so the point is right only while the footer is a direct child of
        // the pane.
        case Place::belowFooter: {
            const QWidget* footer = h.find<QWidget>(QStringLiteral("flagFooter"));
            QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(12, footer->geometry().bottom() + 12));
            break;
        }
        // The button gets the focus as if by Tab, because a click would leave the sheet out and
        // settle the flag before the key is tried.
        case Place::footerButton:
            h.find<QPushButton>(QStringLiteral("leaveSheetOut"))->setFocus(Qt::TabFocusReason);
            break;
        case Place::answers:
            QTest::mouseClick(pane->focusTarget(), Qt::LeftButton, {}, QPoint(2, 2));
            break;
        }
        Harness::settle();
        // Harness::key sends to whatever has the focus, so without this check a key could go to
        // the list and the case would say nothing about the pane.
        ASSERT_TRUE(focusIsIn(pane));
        Harness::key(c.key);
        EXPECT_EQ(h.resolution(sheet.id, inView->flag), c.expected);
        // Either both happen or neither: a settled flag hands the selection on, and an unsettled
        // one keeps it.
        EXPECT_EQ(h.model->reviewSelection() != inView, c.expected.has_value());
    }
}

TEST(ReviewView, ThirtyFlagsSettledInARowByKeysThenByClicks)
{
    // Each settle makes the pane again while the key or click that caused it is still
    // being handled; the old pane must outlive its handler.
    for (const bool byKeys : {true, false}) {
        SCOPED_TRACE(byKeys ? "keys" : "clicks");
        ExamDocument document = emptyDocument();
        // n % 20 keeps the positions between 0 and 19: sheet 19 has position 19, sheet 20 has 0
        // and sheet 30 has 10. No suggestion is given, so only a definite answer can settle these
        // flags.
        for (int n = 1; n <= 30; ++n)
            document.sheets.push_back(
                Fixtures::sheet(n, QStringLiteral("1234"), {ReviewTest::flag(FlagKind::faint, n % 20, {0.3, 0, 0, 0})}));
        Harness h(document);
        for (int n = 0; n < 30; ++n) {
            // Kept only to compare addresses. settle() carries out deferred deletions, so the old
            // pane may be gone by then and must not be used through this pointer.
            const QWidget* before = h.view->detailPane();
            if (byKeys) {
                Harness::key(Qt::Key_B);
            } else {
                // Looked up anew in each round, as the button goes away together with the pane it
                // belongs to.
                auto* b = h.find<ChoiceButton>(QStringLiteral("choiceB"));
                ASSERT_NE(b, nullptr);
                QTest::mouseClick(b, Qt::LeftButton);
                Harness::settle();
            }
            // Holds for the last round too: with no open item left the selection stays, but the
            // pane is still made again to show the decision.
            ASSERT_NE(h.view->detailPane(), before) << n;
            ASSERT_TRUE(focusIsIn(h.view->detailPane())) << n;
        }
        for (const ScannedSheet& sheet : h.document().sheets)
            EXPECT_EQ(sheet.flags[0].resolution, Resolution::makeChoice(1)) << sheet.number;
        EXPECT_EQ(h.header(), QStringLiteral("All settled"));
    }
}

TEST(ReviewView, MarkAllBlanksOnlyOnABlankFlagWithTwoOpenBlanks)
{
    // The first sheet has three open blanks next to a faint mark, the second a single blank.
    // Between them they cover the wrong kind of flag, enough blanks, and too few.
    ExamDocument document = emptyDocument();
    const ReviewFlag faint = ReviewTest::flag(FlagKind::faint, 0, {0.3, 0, 0, 0});
    ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1234"),
                                         {faint, ReviewTest::flag(FlagKind::blank, 1), ReviewTest::flag(FlagKind::blank, 2),
                                          ReviewTest::flag(FlagKind::blank, 3)});
    ScannedSheet one = Fixtures::sheet(2, QStringLiteral("5678"), {ReviewTest::flag(FlagKind::blank, 1)});
    document.sheets = {sheet, one};
    Harness h(document);
    EXPECT_EQ(h.find<QPushButton>(QStringLiteral("markAllBlank")), nullptr);  // on the faint flag

    // The middle one of the three blanks, so the button has to settle one before the flag in view
    // and one after it.
    h.model->setReviewSelection(Item::flagItem(sheet.id, sheet.flags[2].id));
    Harness::settle();
    auto* markAll = h.find<QPushButton>(QStringLiteral("markAllBlank"));
    ASSERT_NE(markAll, nullptr);
    EXPECT_EQ(markAll->text(), QStringLiteral("Mark All 3 Blanks on This Sheet as Blank"));
    QTest::mouseClick(markAll, Qt::LeftButton);
    Harness::settle();
    // Flags 1 to 3 are the blanks. Flag 0 is the faint mark, which must stay open.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(h.sheet(sheet.id).flags[static_cast<std::size_t>(i)].resolution, Resolution::makeBlank());
    EXPECT_FALSE(h.sheet(sheet.id).flags[0].resolution);
    // The selection goes forward to the next sheet, although the faint mark earlier on this sheet
    // is still open.
    EXPECT_EQ(h.model->reviewSelection(), Item::flagItem(one.id, one.flags[0].id));
    EXPECT_EQ(h.find<QPushButton>(QStringLiteral("markAllBlank")), nullptr);  // one open blank only
    EXPECT_EQ(QApplication::focusWidget(), h.flagPane()->focusTarget());
}

TEST(ReviewView, FooterLeavesTheSheetOutAndUndoAndIncludeKeepTheSelection)
{
    ExamDocument document = emptyDocument();
    ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1234"),
                                         {ReviewTest::flag(FlagKind::double_, 0, {0.7, 0.8, 0, 0}, 1),
                                          ReviewTest::flag(FlagKind::blank, 1, {}, {}, {})});
    // This flag is decided before the document is saved, so there is an earlier decision that
    // leaving the sheet out and including it again must not lose.
    sheet.flags[1].resolution = Resolution::makeBlank();
    ScannedSheet other = Fixtures::sheet(2, QStringLiteral("5678"), {ReviewTest::flag(FlagKind::faint, 0)});
    document.sheets = {sheet, other};
    Harness h(document);
    const Item two = Item::flagItem(sheet.id, sheet.flags[0].id);
    const Item settled = Item::flagItem(sheet.id, sheet.flags[1].id);
    ASSERT_EQ(h.model->reviewSelection(), two);
    EXPECT_EQ(h.find<QPushButton>(QStringLiteral("undo")), nullptr);

    QTest::mouseClick(h.find<QPushButton>(QStringLiteral("leaveSheetOut")), Qt::LeftButton);
    Harness::settle();
    EXPECT_TRUE(h.sheet(sheet.id).excluded);
    // Leaving the sheet out writes an exclude resolution into its open flag, which is what lets
    // "Include Sheet" tell later which flags to open again.
    EXPECT_EQ(h.resolution(sheet.id, sheet.flags[0].id), Resolution::makeExclude());
    EXPECT_EQ(h.model->reviewSelection(), Item::flagItem(other.id, other.flags[0].id));

    // Back on the left-out sheet: "Include Sheet" reopens what was left out, keeps the
    // blank decision, and stays where it is.
    h.model->setReviewSelection(settled);
    Harness::settle();
    // Entry 2 is the second flag, after the heading and the first flag. Its stored decision is
    // still "blank", but while the sheet is out the row says so instead.
    EXPECT_EQ(h.view->list()->rows().entries()[2].row.shownDetail(), QStringLiteral("Left out"));
    QTest::mouseClick(h.find<QPushButton>(QStringLiteral("includeSheet")), Qt::LeftButton);
    Harness::settle();
    EXPECT_FALSE(h.sheet(sheet.id).excluded);
    // Only the flag that was settled by leaving the sheet out is open again; the one decided by
    // hand keeps its decision.
    EXPECT_FALSE(h.resolution(sheet.id, sheet.flags[0].id));
    EXPECT_EQ(h.resolution(sheet.id, sheet.flags[1].id), Resolution::makeBlank());
    EXPECT_EQ(h.model->reviewSelection(), settled);

    // "Undo" clears this flag's decision and doesn't move either.
    QTest::mouseClick(h.find<QPushButton>(QStringLiteral("undo")), Qt::LeftButton);
    Harness::settle();
    EXPECT_FALSE(h.resolution(sheet.id, sheet.flags[1].id));
    EXPECT_EQ(h.model->reviewSelection(), settled);

    // On a left-out sheet "Undo" puts the sheet back first.
    h.model->setExcluded(true, sheet.id);
    h.model->setResolution(Resolution::makeChoice(2), sheet.flags[1].id, sheet.id);
    Harness::settle();
    QTest::mouseClick(h.find<QPushButton>(QStringLiteral("undo")), Qt::LeftButton);
    Harness::settle();
    EXPECT_FALSE(h.sheet(sheet.id).excluded);
    EXPECT_FALSE(h.resolution(sheet.id, sheet.flags[1].id));
    EXPECT_EQ(h.model->reviewSelection(), settled);
}

// ---- Student-ID flags -----------------------------------------------------------------------

TEST(ReviewView, TypingInTheRosterSearchOnlyTypesAndTheKeyboardReachesTheRows)
{
    ExamDocument document = emptyDocument();
    // The question mark stands for a digit that couldn't be read. Such an ID can't be kept, which
    // is why no "Keep ID" button is expected for this sheet, while 4444 on the next one gets it.
    ScannedSheet unclear = Fixtures::sheet(1, QStringLiteral("05?7"),
                                           {ReviewTest::flag(FlagKind::studentID, {}, {}, {}, QStringLiteral("Unclear ID"))});
    ScannedSheet readable = Fixtures::sheet(2, QStringLiteral("4444"),
                                            {ReviewTest::flag(FlagKind::studentID, {}, {}, {}, QStringLiteral("Not on the roster"))});
    // Needs no review itself; it is here so that ID 5678 is already taken by a sheet, which moves
    // that student to the end of the roster list.
    ScannedSheet ben = Fixtures::sheet(3, QStringLiteral("5678"));
    document.sheets = {unclear, readable, ben};
    Harness h(document);
    ASSERT_NE(h.flagPane(), nullptr);
    EXPECT_TRUE(focusIsIn(h.flagPane()));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagTitle"))->text(), QStringLiteral("Student ID"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("readAs"))->text(), QStringLiteral("Read as: 05?7"));
    EXPECT_EQ(h.find<QPushButton>(QStringLiteral("keepID")), nullptr);

    // With a read ID of 05?7 the closest ID comes first, and Ben, who has a sheet, last.
    QListView* roster = h.flagPane()->rosterList();
    ASSERT_NE(roster, nullptr);
    ASSERT_EQ(roster->model()->rowCount(), 3);
    // 0517 agrees with 05?7 in three of the four places, the first, second and fourth, while 1234
    // and 5678 agree in none.
    EXPECT_EQ(roster->model()->index(0, 0).data(Qt::AccessibleTextRole), QStringLiteral("Use Cleo Baker, ID 0517"));
    EXPECT_EQ(roster->model()->index(2, 0).data(Qt::AccessibleTextRole), QStringLiteral("Use Ben Adams, ID 5678"));

    Harness::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), h.flagPane()->searchField());
    // In the search field the letters a, b and c must end up as text and not act as answer keys.
    // No student matches "abc", so the list is empty as well.
    Harness::type(QStringLiteral("abc"));
    EXPECT_EQ(h.flagPane()->searchField()->text(), QStringLiteral("abc"));
    EXPECT_FALSE(h.resolution(unclear.id, unclear.flags[0].id));
    EXPECT_EQ(roster->model()->rowCount(), 0);

    h.flagPane()->searchField()->clear();
    // Typed in capitals to show that the search ignores case: it finds the one student named Grey.
    Harness::type(QStringLiteral("GREY"));
    ASSERT_EQ(roster->model()->rowCount(), 1);
    // Down moves the focus from the field into the list, and Space then takes the row that is
    // current there.
    Harness::key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), roster);
    Harness::key(Qt::Key_Space);
    EXPECT_EQ(h.resolution(unclear.id, unclear.flags[0].id), Resolution::makeStudent(QStringLiteral("1234")));
    EXPECT_EQ(h.model->reviewSelection(), Item::flagItem(readable.id, readable.flags[0].id));

    // A clean read ID can be kept as read.
    auto* keep = h.find<QPushButton>(QStringLiteral("keepID"));
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->text(), QStringLiteral("Keep ID 4444"));
    QTest::mouseClick(keep, Qt::LeftButton);
    Harness::settle();
    // Keeping the ID is stored as an acceptance of what was read, not as a choice of a student,
    // since 4444 isn't on the roster.
    EXPECT_EQ(h.resolution(readable.id, readable.flags[0].id), Resolution::makeAccept());
}

TEST(ReviewView, ReturnInTheRosterSearchPicksTheOneStudentLeft)
{
    ExamDocument document = emptyDocument();
    ScannedSheet unclear = Fixtures::sheet(1, QStringLiteral("05?7"),
                                           {ReviewTest::flag(FlagKind::studentID, {}, {}, {}, QStringLiteral("Unclear ID"))});
    document.sheets = {unclear};
    Harness h(document);
    ASSERT_NE(h.flagPane(), nullptr);
    QLineEdit* search = h.flagPane()->searchField();
    ASSERT_NE(search, nullptr);
    search->setFocus();

    // No row, or more than one, and Return picks nobody; nor does an empty search over a
    // roster that happens to list one student.
    for (const char* text : {"zzz", "a"}) {
        search->clear();
        Harness::type(QString::fromLatin1(text));
        ASSERT_NE(h.flagPane()->rosterList()->model()->rowCount(), 1) << text;
        Harness::key(Qt::Key_Return);
        EXPECT_FALSE(h.resolution(unclear.id, unclear.flags[0].id)) << text;
        EXPECT_EQ(QApplication::focusWidget(), search) << text;
    }

    // Only Baker contains "bak", so one row is left and Return may take it without the focus
    // leaving the field.
    search->clear();
    Harness::type(QStringLiteral("bak"));
    ASSERT_EQ(h.flagPane()->rosterList()->model()->rowCount(), 1);
    Harness::key(Qt::Key_Return);
    EXPECT_EQ(h.resolution(unclear.id, unclear.flags[0].id), Resolution::makeStudent(QStringLiteral("0517")));
}

TEST(ReviewView, ATypedIDKeepsItsAsciiDigitsOnly)
{
    ExamDocument document = emptyDocument();
    // With an empty roster there is nobody to search for, so the pane offers a field for typing an
    // ID in place of the roster search.
    document.roster.students.clear();
    ScannedSheet sheet = Fixtures::sheet(1, QString(), {ReviewTest::flag(FlagKind::studentID, {}, {}, {}, QStringLiteral("No ID"))});
    document.sheets = {sheet};
    Harness h(document);
    EXPECT_EQ(h.find<QLineEdit>(QStringLiteral("rosterSearch")), nullptr);
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("readAs"))->text(), QStringLiteral("Read as: nothing"));

    // What is typed, and the ID that should be stored, if any. The second case consists of
    // Arabic-Indic digits, which Unicode counts as decimal digits, and the fourth contains a
    // one-half sign, a number but not a digit; both have to be dropped. So "12a3" gives 123, and
    // 1, one half, 2 gives 12.
    const struct {
        QString typed;
        std::optional<QString> stored;
    } cases[] = {
        {QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("\u0661\u0662\u0663"), std::nullopt},
        {QStringLiteral("12a3"), QStringLiteral("123")},
        {QStringLiteral("1\u00bd2"), QStringLiteral("12")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Fetched again for each case, because storing an ID replaces the pane and the field with
        // it.
        QLineEdit* field = h.flagPane()->typedIDField();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        Harness::settle();
        field->clear();
        Harness::type(c.typed);
        // The button is enabled exactly when at least one ASCII digit is left after the others are
        // dropped, the same condition under which Return stores something.
        EXPECT_EQ(h.find<QPushButton>(QStringLiteral("useTypedID"))->isEnabled(), c.stored.has_value());
        Harness::key(Qt::Key_Return);
        const std::optional<Resolution> stored = h.resolution(sheet.id, sheet.flags[0].id);
        if (c.stored) {
            EXPECT_EQ(stored, Resolution::makeStudent(*c.stored));
            // The only item: the pane is made again, with an empty field.
            EXPECT_TRUE(h.flagPane()->typedIDField()->text().isEmpty());
            // Opens the flag again, so that the next case starts without a stored ID.
            h.model->setResolution(std::nullopt, sheet.flags[0].id, sheet.id);
            Harness::settle();
        } else {
            EXPECT_FALSE(stored);
            // When nothing was stored the text stays in the field, letters included, for the
            // teacher to correct.
            EXPECT_EQ(h.flagPane()->typedIDField()->text(), c.typed);
        }
    }
}

TEST(ReviewView, OutsideTextShowsAsWritten)
{
    ExamDocument document = emptyDocument();
    // The markup is put in places that come from outside the app: roster names, the file name, the
    // name read from the sheet, and the note.
    document.roster.students = {student("1234", "<i>Ada</i>", "Grey"), student("5678", "Ben", "<b>Adams</b>")};
    ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1?34"),
                                         {ReviewTest::flag(FlagKind::studentID, {}, {}, {}, QStringLiteral("<u>note</u>"))});
    sheet.source = QStringLiteral("<b>scan</b>.pdf");
    sheet.name = NameRead{QStringLiteral("<img src=x>"), {}, 0.9};
    sheet.nameCrop = png(200, 30);
    document.sheets = {sheet};
    Harness h(document);
    ASSERT_NE(h.flagPane(), nullptr);
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("nameReadsAs"))->text(), QStringLiteral("Reads as \u201c<img src=x>\u201d"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagNote"))->text(), QStringLiteral("<u>note</u>"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagSubtitle"))->text(),
              QStringLiteral("Sheet 1 \u00b7 Version A \u00b7 <b>scan</b>.pdf"));
    EXPECT_EQ(h.find<CropView>(QStringLiteral("nameCrop"))->accessibleName(),
              QStringLiteral("Scanned name line, read as <img src=x>"));
    // The texts compared above would be equal even if a label rendered them as markup, since
    // text() returns the raw string. A QLabel left at its default format guesses from the content
    // and would treat "<b>" as bold, so the format itself is checked, on every label in the
    // window.
    for (const QLabel* label : h.window->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

// ---- Pages ----------------------------------------------------------------------------------

TEST(ReviewView, AMissingPageIsGradedWithThoseAnswersBlank)
{
    ExamDocument document = emptyDocument();
    ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("1234"),
                                         {ReviewTest::flag(FlagKind::missingPage, {}, {}, {}, QStringLiteral("Page 2 is missing."))});
    document.sheets = {sheet};
    Harness h(document);
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("flagTitle"))->text(), QStringLiteral("Missing Page"));
    // Entry 0 is the sheet's heading. A missing page belongs to no question, so its row is titled
    // "Pages".
    EXPECT_EQ(h.view->list()->rows().entries()[1].row.title, QStringLiteral("Pages"));
    // One Tab from the pane's focus target reaches the button, and Space then presses it, so the
    // flag can be settled without the mouse.
    Harness::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), h.find<QPushButton>(QStringLiteral("gradeWithBlanks")));
    Harness::key(Qt::Key_Space);
    EXPECT_EQ(h.resolution(sheet.id, sheet.flags[0].id), Resolution::makeAccept());
    EXPECT_EQ(h.find<QWidget>(QStringLiteral("flagResolution"))->accessibleName(), QStringLiteral("Accepted"));
}

TEST(ReviewView, UnreadPagesAreLeftOutOrGradedAsAVersionOnce)
{
    // Two versions, so that the menu has more than one entry to offer.
    ExamDocument document = emptyDocument(2);
    const QUuid picture = QUuid::createUuid();
    // The three pages cover a picture that can be graded, a picture from another test, and no
    // picture. The first two share one stored image.
    document.issues = {issue(PageProblem::noCode(), 5, picture), issue(PageProblem::otherExam(QStringLiteral("AB12CD34")), 6, picture),
                       issue(PageProblem::noCode(), 7)};
    document.sheets = {Fixtures::sheet(1, QStringLiteral("1234"), {ReviewTest::flag(FlagKind::blank, 0)})};
    // A picture with nothing on it: read again, it still has no corner squares.
    Harness h(document, {{picture, *GrayImage(400, 520, 250).jpegData(0.8)}});
    const Item first = Item::issueItem(document.issues[0].id);
    ASSERT_EQ(h.model->reviewSelection(), first);
    IssueDetail* pane = h.issuePane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueTitle"))->text(), QStringLiteral("No Ovelle code found"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueSource"))->text(), QStringLiteral("scan.pdf, page 5"));
    EXPECT_NE(h.find<CropView>(QStringLiteral("pageImage")), nullptr);

    // The button exists only for a page that can be graded as one of this test's versions; for
    // others the accessor gives null, as checked further down.
    QPushButton* grade = pane->gradeAsVersion();
    ASSERT_NE(grade, nullptr);
    QStringList versions;
    for (const QAction* action : grade->menu()->actions())
        versions.append(action->text());
    EXPECT_EQ(versions, (QStringList{"Version A", "Version B"}));

    // A running job disables it.
    AppModelTestAccess::setProgress(*h.model, AppModel::Progress{QStringLiteral("Reading…"), 0, 1});
    EXPECT_FALSE(grade->isEnabled());
    AppModelTestAccess::setProgress(*h.model, std::nullopt);
    EXPECT_TRUE(grade->isEnabled());

    // While the page is read again, a second choice reads nothing more.
    grade->menu()->actions()[1]->trigger();
    EXPECT_TRUE(h.model->isGradingIssue(first.issue));
    EXPECT_FALSE(grade->isEnabled());
    EXPECT_TRUE(h.find<QLabel>(QStringLiteral("readingAgain"))->isVisible());
    grade->menu()->actions()[0]->trigger();
    // The page is read in the background, so the test waits with the event loop running, for up to
    // 10 seconds, until the model says it has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.model->isGradingIssue(first.issue); }, 10000));
    Harness::settle();
    ASSERT_TRUE(h.model->message().has_value());
    EXPECT_EQ(h.model->message()->title, QStringLiteral("Corner squares not found"));
    // A failed reading changes nothing in the document: no sheet is added, and the page stays
    // among the issues, ready to be tried again.
    EXPECT_EQ(h.document().sheets.size(), 1u);
    EXPECT_EQ(h.document().issues.size(), 3u);
    EXPECT_TRUE(h.issuePane()->gradeAsVersion()->isEnabled());

    // Left out: the next open item is chosen; back on the page, "Undo" keeps it chosen.
    QTest::mouseClick(h.find<QPushButton>(QStringLiteral("leavePageOut")), Qt::LeftButton);
    Harness::settle();
    EXPECT_TRUE(h.document().issues[0].dismissed);
    EXPECT_EQ(h.model->reviewSelection(), Item::issueItem(document.issues[1].id));
    EXPECT_EQ(h.issuePane()->gradeAsVersion(), nullptr);            // from another test
    EXPECT_NE(h.find<CropView>(QStringLiteral("pageImage")), nullptr);  // its picture still shows
    h.model->setReviewSelection(first);
    Harness::settle();
    // A page that is already left out offers "Undo" in place of "Leave out".
    EXPECT_EQ(h.find<QPushButton>(QStringLiteral("leavePageOut")), nullptr);
    QTest::mouseClick(h.find<QPushButton>(QStringLiteral("undo")), Qt::LeftButton);
    Harness::settle();
    EXPECT_FALSE(h.document().issues[0].dismissed);
    EXPECT_EQ(h.model->reviewSelection(), first);

    // No stored picture: no menu and no page.
    h.model->setReviewSelection(Item::issueItem(document.issues[2].id));
    Harness::settle();
    EXPECT_EQ(h.issuePane()->gradeAsVersion(), nullptr);
    EXPECT_EQ(h.find<CropView>(QStringLiteral("pageImage")), nullptr);
}

// A photo whose four corner squares are all there, taken too much from the side, is kept
// in the test's file and shown with its own words: in the list and the pane it says the
// photo was taken at an angle and what to do, not that squares are missing; so does a
// photo whose square or rings a dark shadow hides, with the shadow's remedy; a page whose
// squares weren't found keeps its words.
TEST(ReviewView, APhotoTakenAtAnAngleSaysWhatToDo)
{
    // The sheet as a phone sees it from the side: its far edge narrower than the near one.
    QImage photo(900, 1200, QImage::Format_Grayscale8);
    // The background is mid-grey, so that both the pale sheet and its black squares stand out from
    // it.
    photo.fill(110);
    {
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::Antialiasing);
        // The far edge is 440 pixels wide, from 230 to 670, and the near edge 820, from 40 to 860.
        const QPointF corners[] = {{230, 120}, {670, 120}, {860, 1150}, {40, 1150}};
        painter.setBrush(QColor(245, 245, 245));
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(corners, 4);
        painter.setBrush(Qt::black);
        // Each square is 30 pixels wide and set 12 in from its corner, towards the middle. At
        // (230, 120) the offset of 12 puts it at (242, 132). At (860, 1150) the offset of -42 puts
        // it at (818, 1108), so that it ends at (848, 1138), again 12 short of the corner.
        for (const QPointF& corner : corners)
            painter.drawRect(QRectF(corner + QPointF(corner.x() < 450 ? 12 : -42, corner.y() < 600 ? 12 : -42),
                                    QSizeF(30, 30)));
    }
    ExamDocument document = emptyDocument();
    const QUuid picture = QUuid::createUuid();
    // The problems are given ready-made, so the texts below come from the stored problem and not
    // from a reading of the picture.
    document.issues = {issue(PageProblem::angledPhoto(), 3, picture), issue(PageProblem::noMarks(), 4),
                       issue(PageProblem::inShadow(), 5, picture)};
    Harness h(document, {{picture, TestSupport::encodedImage(photo, "JPEG")}});

    // Read from the model's document after the save in the Harness, which shows that this kind of
    // problem survives being written to the test's file.
    EXPECT_EQ(h.document().issues[0].problem, PageProblem::angledPhoto());
    EXPECT_EQ(listTexts(*h.view->list()),
              (QStringList{"# Pages Not Read", "scan.pdf p. 3 | Photo taken at an angle",
                           "scan.pdf p. 4 | Corner squares not found", "scan.pdf p. 5 | Sheet in shadow"}));
    ASSERT_EQ(h.model->reviewSelection(), Item::issueItem(document.issues[0].id));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueTitle"))->text(), QStringLiteral("Photo taken at an angle"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueDetailText"))->text(),
              QStringLiteral("All four corner squares are there, but the sheet is seen too much from the side. Hold "
                             "the phone straight above the sheet and take the photo again."));
    EXPECT_NE(h.find<CropView>(QStringLiteral("pageImage")), nullptr);
    TestSupport::saveShot(h.window.get(), QStringLiteral("review-photo-at-an-angle.png"));
    // At the narrowest the step allows, the longer words wrap whole.
    h.window->resize(h.window->minimumSizeHint().width(), 600);
    Harness::settle();
    const QLabel* words = h.find<QLabel>(QStringLiteral("issueDetailText"));
    // A label lower than its text needs at this width would cut off the last lines without any
    // other sign.
    EXPECT_GE(words->height(), words->heightForWidth(words->width()));
    TestSupport::saveShot(h.window.get(), QStringLiteral("review-photo-at-an-angle-narrow.png"));

    h.model->setReviewSelection(Item::issueItem(document.issues[1].id));
    Harness::settle();
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueTitle"))->text(), QStringLiteral("Corner squares not found"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueDetailText"))->text(),
              QStringLiteral("Make sure all four corner squares are on the page, then rescan it."));

    // Back to the size the Harness gives its window, so that the next picture is taken at the
    // usual width.
    h.window->resize(1100, 760);
    h.model->setReviewSelection(Item::issueItem(document.issues[2].id));
    Harness::settle();
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueTitle"))->text(), QStringLiteral("Sheet in shadow"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("issueDetailText"))->text(),
              QStringLiteral("A shadow across the sheet leaves part of it too dark to read. Take the photo again in "
                             "even light."));
    EXPECT_NE(h.find<CropView>(QStringLiteral("pageImage")), nullptr);
    TestSupport::saveShot(h.window.get(), QStringLiteral("review-sheet-in-shadow.png"));
}

// ---- How the step looks -------------------------------------------------------------

namespace {

// A flagged sheet, in the app's palette (whose active and inactive selections differ;
// set on the application, as style sheets take their colours from there).
struct LookedAt {
    // Initialised before the constructor's body runs, so it still holds the palette from before
    // the change.
    QPalette before = QApplication::palette();
    ExamDocument document = emptyDocument();
    std::unique_ptr<Harness> h;

    LookedAt()
    {
        // Set before the Harness is made, so that its widgets are built and styled with these
        // colours from the start.
        QApplication::setPalette(Appearance::palette());
        document.sheets = {Fixtures::sheet(1, QStringLiteral("1234"),
                                           {ReviewTest::flag(FlagKind::blank, 0, {0.05, 0.3, 0.1, 0.02}, 1),
                                            ReviewTest::flag(FlagKind::double_, 1, {0.9, 0.8, 0, 0})})};
        h = std::make_unique<Harness>(document);
    }
    ~LookedAt()
    {
        // The window has to go before the palette is put back. Members are destroyed only after
        // this body ends, so without the explicit reset the widgets would still be there to be
        // restyled.
        h.reset();
        QApplication::setPalette(before);
    }
};

} // namespace

// The keys of the step go to the detail pane, which stands for the list's focus: the
// selected row is in the accent colour while the focus is in either, as a focused
// table's is, and grey once it is elsewhere.
TEST(ReviewViewLook, TheSelectedRowIsInTheAccentWhileTheStepHasTheFocus)
{
    LookedAt look;
    Harness& h = *look.h;
    // A field in the same window but outside the step. Moving the focus here keeps the window
    // active, so a change of the row's colour can only come from where the focus is.
    auto* elsewhere = new QLineEdit(h.window.get());
    h.window->layout()->addWidget(elsewhere);
    QTreeView* rows = h.view->list()->view();
    // Lets the repaint happen, then reads one pixel from a picture of the list, 8 pixels in from
    // the row's left edge and at half its height.
    const auto rowColour = [&] {
        Harness::settle();
        const QRect row = rows->visualRect(rows->currentIndex());
        // Inside the row's rounded fill, left of its symbol.
        return rows->viewport()->grab().toImage().pixelColor(row.left() + 8, row.center().y());
    };
    const QColor accent = h.window->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor resting = h.window->palette().color(QPalette::Inactive, QPalette::Highlight);
    // If the two colours were the same, the checks below would pass whatever the list painted.
    ASSERT_NE(accent, resting);

    ASSERT_TRUE(focusIsIn(h.flagPane()));
    EXPECT_EQ(rowColour(), accent) << "focus in the detail pane";
    elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(rowColour(), resting) << "focus outside the step";
    rows->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(rowColour(), accent) << "focus in the list";
}

// The detail pane is white: its scroll bar's handle has to stand out from it.
TEST(ReviewViewLook, TheDetailScrollBarHandleShowsOnThePane)
{
    LookedAt look;
    Harness& h = *look.h;
    // A low window makes the pane scroll; the next ASSERT makes sure there really is something to
    // scroll, as otherwise no handle need be drawn.
    h.window->resize(1000, 220);  // shorter than the pane's content
    Harness::settle();
    auto* scroll = h.view->findChild<QScrollArea*>(QStringLiteral("reviewDetailScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // The option is filled in by hand because QScrollBar::initStyleOption is protected. Range,
    // value and page step must match the bar, since the style works out the handle's place and
    // length from them.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    // Asks the style where the handle is, so that the pixel is taken from the handle and not from
    // the groove, whichever style is in use.
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    ASSERT_FALSE(handle.isEmpty());
    const QColor centre = bar->grab().toImage().pixelColor(handle.center());
    const QColor pane = scroll->palette().color(QPalette::Base);
    // Lightness runs from 0 to 255, so on a white pane the handle may be no lighter than 215.
    EXPECT_GE(pane.lightness() - centre.lightness(), 40) << centre.name().toStdString() << " on " << pane.name().toStdString();
}
