/*
 * Drives the sidebar inside a real main window and checks that its list, the model's selection and
 * the delete question stay in step. Tests are put in a temporary library first and the window is
 * opened over them; after that, clicks and keys go to the view while edits go to the model, and
 * each side is checked against the other. Deleting from the key or the row menu only sets
 * testToDelete, which the confirmation panel then shows. One test paints a row onto a device that
 * records text, to see which words survive in a narrow sidebar.
 */
#include "Look/TextStyles.h"
#include "Shell/Panels.h"
#include "Shell/SidebarView.h"
#include "Shell/TestListModel.h"

#include "Ovelle/Shell/ShellTestSupport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Tab = AppModel::Tab;

// Reads the default display role, which holds the title.
QStringList rowTitles(const TestListModel& list)
{
    QStringList titles;
    for (int row = 0; row < list.rowCount(); ++row)
        titles.append(list.index(row).data().toString());
    return titles;
}

// A paint device that keeps the texts drawn on it, as they were handed to the painter.
class TextCatcher : public QPaintDevice {
public:
    explicit TextCatcher(QSize size) : m_size(size) {}
    QStringList texts() const { return m_engine.texts; }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // Font sizes and layout depend on these values. A fixed 96 dpi and a pixel ratio of 1 keep
    // text widths independent of the screen.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio as an integer multiplied by its own scale factor, so a plain 1
            // would be read as almost zero.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    // Claims every feature so that the painter passes operations on instead of emulating them, and
    // discards all but text. begin must return true or the painter never becomes active.
    struct Engine : QPaintEngine {
        QStringList texts;
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // Shortened text arrives here already shortened, so a cut caption differs from the full
        // string.
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
        Type type() const override { return User; }
    };
    // Mutable because paintEngine is const yet must hand out a pointer that can be written
    // through.
    mutable Engine m_engine;
    QSize m_size;
};

// Gives no value for an empty selection and also for more than one selected row, so a stray extra
// selection fails the comparison.
std::optional<QUuid> viewSelection(const SidebarView& sidebar)
{
    const QModelIndexList rows = sidebar.list()->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return std::nullopt;
    return rows.front().data(TestListModel::IdRole).toUuid();
}

TEST(Sidebar, RowsFollowTheLibraryAndKeepTheSelection)
{
    ShellTest::Window w;
    // B is the older of the two, so the newest-first order puts A on top and selects it.
    const ExamDocument b = w.library.add(QStringLiteral("B"), Date::now().addingSeconds(-120));
    const ExamDocument a = w.library.add(QStringLiteral("A"), Date::now().addingSeconds(-60));
    w.open();
    SidebarView* sidebar = w.window->sidebar();
    TestListModel* list = sidebar->listModel();
    // Watches the list's signals and indexes through every change below, so it has to live as long
    // as the test.
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Warning);

    EXPECT_EQ(rowTitles(*list), (QStringList{"A", "B"}));
    EXPECT_EQ(viewSelection(*sidebar), a.id());

    // Selecting in the view selects the test; selecting in the model moves the view.
    QSignalSpy selections(w.model.get(), &AppModel::selectedIDChanged);
    const QRect second = sidebar->list()->visualRect(list->indexOf(b.id()));
    // The click goes to the viewport, since visualRect gives viewport coordinates.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(w.model->selectedID(), b.id());
    EXPECT_EQ(selections.count(), 1);
    w.model->setSelectedID(a.id());
    EXPECT_EQ(viewSelection(*sidebar), a.id());
    // One signal for the click and one for setSelectedID. A third would mean that the view, on
    // following the model, had sent the selection back.
    EXPECT_EQ(selections.count(), 2);

    // A new test is inserted as a row and selected; the rows below keep theirs.
    w.model->newTest();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(viewSelection(*sidebar), w.model->selectedID());
    // The new test takes row 0, so A moves from row 0 to row 1.
    EXPECT_EQ(list->idAt(1), a.id());

    // An edit repaints its row only.
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    // This edits the new test, which is the selected one. Title and sheets change together but
    // must give a single dataChanged.
    w.change([](ExamDocument& d) {
        d.exam.title = QStringLiteral("Renamed");
        d.sheets.push_back(ShellTest::sheet(5));
    });
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex row = changed.front().at(0).toModelIndex();
    EXPECT_EQ(row.data().toString(), "Renamed");
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), TextStyles::plainToolTip(QStringLiteral("Renamed")));
    EXPECT_EQ(row.data(TestListModel::SummaryRole).toString(), "1 graded");
    // The added sheet has five unsettled flags, hence 1 graded and 5 to review.
    EXPECT_EQ(row.data(TestListModel::BadgeRole).toString(), "5 to review");

    // A removed test takes its row; the selection follows the model's choice.
    w.model->deleteTest(a.id());
    // A is not selected at this point, so the new test should stay selected while the count goes
    // from 3 to 2.
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_FALSE(list->indexOf(a.id()).isValid());
    EXPECT_EQ(viewSelection(*sidebar), w.model->selectedID());
}

// Rows come from the tests' summaries; a test is read whole when its row is clicked. A
// test whose file no longer reads then leaves the list, and the selection stays.
TEST(Sidebar, ClickingATestWhoseFileNoLongerReadsTakesItsRowAway)
{
    ShellTest::Window w;
    const ExamDocument gone = w.library.add(QStringLiteral("Gone"), Date::now().addingSeconds(-120));
    const ExamDocument kept = w.library.add(QStringLiteral("Kept"), Date::now().addingSeconds(-60));
    w.open();
    SidebarView* sidebar = w.window->sidebar();
    TestListModel* list = sidebar->listModel();
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(rowTitles(*list), (QStringList{"Kept", "Gone"}));
    // Cut short only after the window has opened, so the row is already listed from the intact
    // file.
    ASSERT_TRUE(QFile::resize(w.library.testFile(gone.id()), 10));

    const QRect row = sidebar->list()->visualRect(list->indexOf(gone.id()));
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(rowTitles(*list), QStringList{"Kept"});
    // Kept is the newer test and was selected from the start; the failed click must not move the
    // selection.
    EXPECT_EQ(w.model->selectedID(), kept.id());
    EXPECT_EQ(viewSelection(*sidebar), kept.id());
    ASSERT_TRUE(w.model->message().has_value());
    EXPECT_EQ(w.model->message()->title, "\u201CGone\u201D couldn\u2019t be opened");
}

TEST(Sidebar, DeleteKeyAsksExceptOnReview)
{
    ShellTest::Window w;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    QListView* list = w.window->sidebar()->list();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));

    struct Case {
        Tab tab;
        Qt::Key key;
        bool asks;
    };
    const Case cases[] = {
        {Tab::builder, Qt::Key_Delete, true},
        {Tab::report, Qt::Key_Backspace, true},
        {Tab::review, Qt::Key_Delete, false},
        {Tab::review, Qt::Key_Backspace, false},
    };
    for (const Case& c : cases) {
        w.model->setTab(c.tab);
        QTest::keyClick(list, c.key);
        // On the review tab the same keys must leave testToDelete unset.
        EXPECT_EQ(w.model->testToDelete().has_value(), c.asks) << AppModel::rawValue(c.tab).toStdString();
        if (c.asks) {
            EXPECT_EQ(w.model->testToDelete()->id(), w.model->selectedID());
            ASSERT_NE(w.window->panels().deleteConfirmation(), nullptr);
            // Escape closes the question. Left open, it would still be pending in the review
            // cases, which expect none.
            QTest::keyClick(w.window->panels().deleteConfirmation(), Qt::Key_Escape);
        }
        // Asking alone must not delete anything.
        EXPECT_EQ(w.model->tests().size(), 1u);
        // The confirmation may have taken the focus, and the next key is meant for the list.
        list->setFocus();
    }

    // With no test selected there is nothing to ask about.
    w.model->setTab(Tab::builder);
    w.model->setSelectedID(std::nullopt);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(w.model->testToDelete().has_value());
}

TEST(Sidebar, ContextMenuActsOnItsOwnRow)
{
    ShellTest::Window w;
    // The title contains markup, which the menu must show as plain characters.
    const ExamDocument other = w.library.add(QStringLiteral("Other <i>quiz</i>"), Date::now().addingSeconds(-60));
    const ExamDocument selected = w.library.add(QStringLiteral("Selected"));
    w.open();
    ASSERT_EQ(w.model->selectedID(), selected.id());
    SidebarView* sidebar = w.window->sidebar();
    // The menu is made for the row that is not selected, so acting on the selection by mistake
    // would show.
    const int row = sidebar->listModel()->indexOf(other.id()).row();

    // Made without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<QMenu> menu(sidebar->makeRowMenu(row, nullptr));
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Duplicate", "-", "Delete \u201COther <i>quiz</i>\u201D\u2026"}));

    menu->actions().last()->trigger();
    ASSERT_TRUE(w.model->testToDelete().has_value());
    EXPECT_EQ(w.model->testToDelete()->id(), other.id());
    EXPECT_EQ(w.model->selectedID(), selected.id());
    // Clears the pending question before the next action is tried.
    w.model->setTestToDelete(std::nullopt);

    menu->actions().first()->trigger();
    // Duplicate acts at once, without asking: two tests become three.
    EXPECT_EQ(w.model->tests().size(), 3u);
}

// What a menu shows of an action's text: "&&" is one "&", and a lone "&" only marks the
// letter after it as the item's shortcut.
QString shownText(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the first "&" and keeps whatever follows: "R&&D" gives "R&D" and "Q&A" gives "QA".
        // A lone "&" at the very end has nothing to mark and is dropped.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        else if (text.at(i) == QLatin1Char('&'))
            continue;
        shown += text.at(i);
    }
    return shown;
}

TEST(Sidebar, AnAmpersandInATitleShowsAsWrittenInTheMenu)
{
    // These cover an "&" before a space, a doubled one, one at the end and one that is the whole
    // title. Each has to be escaped in the action's text to come back unchanged.
    for (const QString& title : {QStringLiteral("Sample Class: Cells & Organelles"), QStringLiteral("R&&D Quiz"),
                                 QStringLiteral("Q&A &"), QStringLiteral("&")}) {
        SCOPED_TRACE(title.toStdString());
        ShellTest::Window w;
        const ExamDocument test = w.library.add(title);
        w.open();
        SidebarView* sidebar = w.window->sidebar();
        std::unique_ptr<QMenu> menu(sidebar->makeRowMenu(sidebar->listModel()->indexOf(test.id()).row(), nullptr));
        const QAction* remove = menu->actions().last();
        EXPECT_EQ(shownText(remove->text()), QStringLiteral("Delete \u201C") + title + QStringLiteral("\u201D\u2026"));
        // An unescaped "&" before a letter would turn that letter into a shortcut.
        EXPECT_TRUE(QKeySequence::mnemonic(remove->text()).isEmpty());
    }
}

// In the narrowest sidebar a long caption gives way before the count to review, which
// stays whole, selected or not.
TEST(Sidebar, TheCountToReviewStaysWholeWhenTheCaptionIsLong)
{
    ShellTest::Window w;
    ExamDocument test = w.library.add(QStringLiteral("Biology Unit 4: Cells & Tissues, Period 3"));
    test.exam.setVersionCount(2);
    // Nine sheets with 6 open flags and one with 5 make 54 + 5 = 59 to review; the other 43 add
    // only to the graded count of 53.
    for (int n = 1; n <= 53; ++n)
        test.sheets.push_back(ShellTest::sheet(n < 10 ? 6 : (n == 10 ? 5 : 0)));
    // Saved before the window opens, because the model reads the library at that point.
    ASSERT_TRUE(w.library.library().save(test).ok());
    w.library.add(QStringLiteral("Other"));
    w.open();
    w.window->resize(1, 1);  // held at its minimum
    // Lets the new size reach the layout before any row rectangle is measured.
    QCoreApplication::processEvents();
    QListView* list = w.window->sidebar()->list();
    // Found by title, so the test doesn't rely on the order of the two rows; -1 means not found.
    int row = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data().toString() == test.exam.title)
            row = r;
    ASSERT_GE(row, 0);
    const QModelIndex index = list->model()->index(row, 0);
    const QString badge = index.data(TestListModel::BadgeRole).toString();
    const QString summary = index.data(TestListModel::SummaryRole).toString();
    // Both texts are checked in full first, or the search for them among the painted texts would
    // prove nothing.
    ASSERT_EQ(badge, QStringLiteral("59 to review"));
    ASSERT_EQ(summary, QStringLiteral("53 graded \u00B7 2 versions"));

    for (const bool selected : {false, true}) {
        // Built by hand so the delegate can be called directly, once per selection state, without
        // changing the real selection.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualRect(index);
        option.font = list->font();
        option.widget = list;
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        if (selected)
            option.state |= QStyle::State_Selected;
        // The row must fit the visible width; otherwise the badge could be painted whole yet lie
        // out of sight.
        ASSERT_LE(option.rect.right(), list->viewport()->width());
        TextCatcher device(list->viewport()->size());
        QPainter painter(&device);
        list->itemDelegate()->paint(&painter, option, index);
        painter.end();
        const QStringList texts = device.texts();
        // The list must hold the badge as one exact entry, so a shortened badge doesn't match.
        EXPECT_TRUE(texts.contains(badge)) << selected << ": " << texts.join(QStringLiteral(" | ")).toStdString();
        // Passes whether the caption was shortened or left out altogether.
        EXPECT_FALSE(texts.contains(summary)) << "the summary gives way";
    }
}

TEST(Sidebar, FooterButtons)
{
    ShellTest::Window w;
    w.open();
    SidebarView* sidebar = w.window->sidebar();
    EXPECT_EQ(sidebar->newTestButton()->toolTip(), "Make a new test (Ctrl+N)");
    EXPECT_EQ(sidebar->starterQuizzesButton()->toolTip(),
              "Make a test from a ready-made quiz, with its key and question sheet (Ctrl+Shift+N)");
    // The library starts empty, so the one test counted next can only come from this click.
    QTest::mouseClick(sidebar->newTestButton(), Qt::LeftButton);
    ASSERT_EQ(w.model->tests().size(), 1u);
    EXPECT_EQ(viewSelection(*sidebar), w.model->selectedID());
}

} // namespace
