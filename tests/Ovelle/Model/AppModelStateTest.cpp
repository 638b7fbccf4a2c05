/*
 * Checks how AppModel starts, picks a selection, resets state and notifies, without running any
 * scan job. Most tests fill a Library with documents first and only then build the model over it,
 * so the selection it starts with follows from the dates given to those documents. Changes are
 * then made through the model's setters and read back through its getters, with QSignalSpy
 * counting the change signals. The last test needs neither library nor model and checks only
 * static tab texts and the identity of review items.
 */
#include "ModelTestSupport.h"

#include "Support/Json.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using ModelTest::Library;

namespace {

// Runs the same expectations twice, since a folder that doesn't exist must look the same to the
// model as one with nothing in it.
TEST(AppModelState, StartsEmptyOnAMissingOrEmptyFolder)
{
    for (const bool folderExists : {false, true}) {
        SCOPED_TRACE(folderExists ? "empty folder" : "missing folder");
        Library library;
        // The missing folder is a child path of the library's own folder, so the final check can
        // tell whether building the model created it.
        const QString folder = folderExists ? library.path() : library.path() + QStringLiteral("/Ovelle");
        // The options are filled by hand here because the folder varies between the two passes.
        AppModel::Options options;
        options.libraryFolder = folder;
        options.ui = library.ui;
        AppModel model(options);

        EXPECT_TRUE(model.tests().empty());
        EXPECT_FALSE(model.selectedID().has_value());
        EXPECT_FALSE(model.selected().has_value());
        EXPECT_EQ(model.selectedDocument(), nullptr);
        // These starting values matter to the later tests, which assign different ones (12 copies,
        // page 2, version 3) so that a reset or a change shows.
        EXPECT_EQ(model.tab(), AppModel::Tab::builder);
        EXPECT_EQ(model.printCopies(), 30);
        EXPECT_EQ(model.previewPage(), 1);
        EXPECT_EQ(model.printVersion(), 0);
        EXPECT_FALSE(model.printForRoster());
        EXPECT_FALSE(model.message().has_value());
        EXPECT_FALSE(model.progress().has_value());
        EXPECT_FALSE(model.keyCheck().has_value());
        // Nothing is made on disk before the first save.
        EXPECT_EQ(QDir(folder).exists(), folderExists);
    }
}

// The dates are out of step with the order of adding (100, 300, 200), so a list left in insertion
// order would fail.
TEST(AppModelState, SelectsTheNewestTestAndFindsTheFirstOfTwoWithOneID)
{
    Library library;
    const ExamDocument old = library.add(QStringLiteral("Old"), Date{100});
    const ExamDocument newest = library.add(QStringLiteral("Newest"), Date{300});
    const ExamDocument middle = library.add(QStringLiteral("Middle"), Date{200});
    // A second file holding the old test's id, changed later than the first copy.
    ExamDocument twin = old;
    // The copy keeps the ID of the old test but is dated 150, which puts it between Middle (200)
    // and Old (100).
    twin.exam.title = QStringLiteral("Old, newer copy");
    twin.modified = Date{150};
    // Written directly under another file name, so two files carry one ID. QFile creates no
    // folders, so Tests must already exist at this point.
    QFile file(library.path() + QStringLiteral("/Tests/copy.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Json::encodeValue(twin).value());
    // Closing flushes the buffered bytes, so the whole file is on disk before the model is built.
    file.close();

    auto model = library.model();
    std::vector<QString> titles;
    for (const TestSummary& test : model->tests())
        titles.push_back(test.title);
    // Newest first by modified date: 300, 200, 150, 100. Both holders of the shared ID stay in the
    // list.
    EXPECT_EQ(titles, (std::vector<QString>{"Newest", "Middle", "Old, newer copy", "Old"}));
    EXPECT_EQ(model->selectedID(), newest.id());
    EXPECT_EQ(model->selected()->exam.title, "Newest");
    EXPECT_EQ(model->tab(), AppModel::Tab::builder);

    // Two entries match this ID. The one dated 150 comes first in the list, so both lookups below
    // must return it and not the one dated 100.
    model->setSelectedID(old.id());
    EXPECT_EQ(model->selected()->exam.title, "Old, newer copy");
    EXPECT_EQ(model->document(old.id())->exam.title, "Old, newer copy");
    EXPECT_EQ(model->document(middle.id())->exam.title, "Middle");

    // A selection naming no document selects nothing.
    model->setSelectedID(QUuid::createUuid());
    EXPECT_FALSE(model->selected().has_value());
    EXPECT_EQ(model->selectedDocument(), nullptr);
}

// What the selection hook leaves behind, for each kind of new selection.
TEST(AppModelState, SelectionHookResetsWhatBelongedToTheOldTest)
{
    Library library;
    const ExamDocument first = library.add(QStringLiteral("First"), Date{200});
    const ExamDocument second = library.add(QStringLiteral("Second"), Date{100});
    const QUuid sheet = QUuid::createUuid();
    const auto review = AppModel::ReviewItem::issueItem(QUuid::createUuid());

    struct Case {
        const char* name;
        std::optional<QUuid> selection;
        // True when the selection really changes; it decides both the signal counts and the values
        // expected afterwards.
        bool resets;
    };
    const Case cases[] = {
        {"same test", first.id(), false},
        {"another test", second.id(), true},
        {"no test", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case starts again on First, the newer of the two (200 against 100),
        // so no case inherits another's state.
        auto model = library.model();
        ASSERT_EQ(model->selectedID(), first.id());
        model->setSelectedSheet(sheet);
        model->setReviewSelection(review);
        model->setPreviewPage(2);
        model->setPrintVersion(3);
        model->setTab(AppModel::Tab::review);
        model->setPrintCopies(12);
        // The spies are attached after the setup, so the signals sent by the setters above aren't
        // counted.
        QSignalSpy selectionSpy(model.get(), &AppModel::selectedIDChanged);
        QSignalSpy sheetSpy(model.get(), &AppModel::selectedSheetChanged);

        model->setSelectedID(c.selection);

        EXPECT_EQ(selectionSpy.count(), c.resets ? 1 : 0);
        // The sheet was set above, so clearing it is a real change and must notify once;
        // reselecting the same test must send nothing.
        EXPECT_EQ(sheetSpy.count(), c.resets ? 1 : 0);
        EXPECT_EQ(model->selectedID(), c.selection);
        EXPECT_EQ(model->selectedSheet(), c.resets ? std::nullopt : std::optional(sheet));
        EXPECT_EQ(model->reviewSelection(), c.resets ? std::nullopt : std::optional(review));
        EXPECT_EQ(model->previewPage(), c.resets ? 1 : 2);
        EXPECT_EQ(model->printVersion(), c.resets ? 0 : 3);
        // The tab and the number of copies don't belong to one test, so they survive in every
        // case, even when nothing is selected.
        EXPECT_EQ(model->tab(), AppModel::Tab::review);
        EXPECT_EQ(model->printCopies(), 12);
    }
}

// Every observed field: assigning the same value twice notifies once, except message,
// progress and the key check, which notify on every assignment.
TEST(AppModelState, EqualAssignmentsAreSilentExceptMessageProgressAndKeyCheck)
{
    Library library;
    const ExamDocument document = library.add(QStringLiteral("Quiz"));
    auto model = library.model();
    // The model starts with its only test selected. Without clearing that, the selectedID case
    // would assign an equal value and count 0 signals instead of 1.
    model->setSelectedID(std::nullopt);
    const QUuid id = QUuid::createUuid();
    AppModel::KeyCheck check;
    check.key.id = QUuid::createUuid();
    check.examID = document.id();
    const AppModel::Message message = AppModel::Message::make(QStringLiteral("T"), QStringLiteral("D"));

    struct Case {
        const char* name;
        void (AppModel::*signal)();
        // The lambdas capture by reference, so the model, document, id, message and check must
        // outlive the table.
        std::function<void()> assign;
        int notifications;
    };
    AppModel* m = model.get();
    const Case cases[] = {
        {"selectedID", &AppModel::selectedIDChanged, [&] { m->setSelectedID(document.id()); }, 1},
        {"tab", &AppModel::tabChanged, [&] { m->setTab(AppModel::Tab::report); }, 1},
        {"selectedSheet", &AppModel::selectedSheetChanged, [&] { m->setSelectedSheet(id); }, 1},
        {"reviewSelection", &AppModel::reviewSelectionChanged,
         [&] { m->setReviewSelection(AppModel::ReviewItem::flagItem(id, id)); }, 1},
        {"testToDelete", &AppModel::testToDeleteChanged, [&] { m->setTestToDelete(document); }, 1},
        {"showRosterImporter", &AppModel::showRosterImporterChanged, [&] { m->setShowRosterImporter(true); }, 1},
        {"showHelp", &AppModel::showHelpChanged, [&] { m->setShowHelp(true); }, 1},
        {"showScanImporter", &AppModel::showScanImporterChanged, [&] { m->setShowScanImporter(true); }, 1},
        {"showStarterLibrary", &AppModel::showStarterLibraryChanged, [&] { m->setShowStarterLibrary(true); }, 1},
        {"printVersion", &AppModel::printVersionChanged, [&] { m->setPrintVersion(2); }, 1},
        {"printForRoster", &AppModel::printForRosterChanged, [&] { m->setPrintForRoster(true); }, 1},
        {"printCopies", &AppModel::printCopiesChanged, [&] { m->setPrintCopies(5); }, 1},
        {"previewPage", &AppModel::previewPageChanged, [&] { m->setPreviewPage(2); }, 1},
        {"message", &AppModel::messageChanged, [&] { m->setMessage(message); }, 2},
        {"progress", &AppModel::progressChanged,
         [&] { AppModelTestAccess::setProgress(*m, AppModel::Progress{QStringLiteral("Reading…"), 0, 0}); }, 2},
        {"keyCheck", &AppModel::keyCheckChanged, [&] { m->setKeyCheck(check); }, 2},
    };
    // All cases share one model, so each has to assign a value its field doesn't hold yet. For
    // previewPage the first call goes from 1 to 2 and notifies, and the second finds 2 already
    // there and stays silent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(m, c.signal);
        c.assign();
        c.assign();
        EXPECT_EQ(spy.count(), c.notifications);
    }
    // Two messages with the same texts are two messages: the alert shows again.
    EXPECT_NE(AppModel::Message::make("T", "D"), AppModel::Message::make("T", "D"));
}

TEST(AppModelState, TabsAndReviewItems)
{
    std::vector<QString> titles, raws;
    for (AppModel::Tab tab : AppModel::allTabs()) {
        titles.push_back(AppModel::title(tab));
        raws.push_back(AppModel::rawValue(tab));
    }
    // Both lists follow the order of allTabs(). Titles and raw values differ on purpose: the
    // builder tab reads "Test" and the report tab "Results".
    EXPECT_EQ(titles, (std::vector<QString>{"Test", "Print", "Grade", "Review", "Results"}));
    EXPECT_EQ(raws, (std::vector<QString>{"builder", "sheets", "grading", "review", "report"}));

    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    QSet<AppModel::ReviewItem> items{AppModel::ReviewItem::flagItem(a, b), AppModel::ReviewItem::flagItem(a, b),
                                     AppModel::ReviewItem::flagItem(b, a), AppModel::ReviewItem::issueItem(a),
                                     AppModel::ReviewItem::issueItem(a)};
    // Five items go in and three remain: the repeated flag item (a, b) and the repeated issue item
    // collapse, while (b, a) stays apart because the order of the IDs counts. This needs equality
    // and hash to agree.
    EXPECT_EQ(items.size(), 3);
    // The kind is part of an item's identity, so sharing the same ID isn't enough to make two
    // items equal.
    EXPECT_NE(AppModel::ReviewItem::issueItem(a), AppModel::ReviewItem::flagItem(a, a));
}

} // namespace
