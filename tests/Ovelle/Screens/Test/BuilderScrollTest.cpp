/*
 * Checks that the builder page keeps pace with its content: after changes to the question count,
 * the roster, the versions, the choices or the window width, the answer key rows must lie in their
 * box, above the next one, and within scrolling range. One Step carries its state through the
 * whole first test, so a check starts from the layout that the previous change left behind.
 * Positions are compared in page coordinates, and question counts are typed into the real field so
 * that model and view update together. The second test takes the adaptive grid layout alone,
 * without a model.
 */
#include "BuilderTestSupport.h"

#include "Look/AdaptiveGridLayout.h"
#include "Screens/Test/AnswerKeyBox.h"
#include "Screens/Test/KeyGrid.h"
#include "Screens/Test/RosterBox.h"
#include "Screens/Test/SheetSettingsBox.h"
#include "Screens/Test/VersionsBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <string>

using BuilderTest::Step;
using BuilderTest::type;

namespace {

// Translates the origin and keeps the size, so that widgets with different parents can be
// compared. `ancestor` must really be an ancestor of `widget`, as QWidget::mapTo requires.
QRect placeIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Every row of the key lies inside the Answer Key box and above the Versions box, on a
// page tall enough to hold it, and the last row can be scrolled into view. Checked right
// after a change, without waiting for queued layout passes: the window may be painted
// before they run.
void expectEveryKeyRowReachable(const Step& step, const std::string& when)
{
    SCOPED_TRACE(when);
    KeyGrid* grid = step.view->answerKey()->grid();
    QScrollArea* scroll = step.view->scrollArea();
    QWidget* page = scroll->widget();
    const QRect keyBox = placeIn(step.view->answerKey(), page);
    const int versionsTop = placeIn(step.view->versions(), page).top();
    // Without rows the loop would check nothing and the lookup of the last row would ask for index
    // -1.
    ASSERT_GT(grid->rowCount(), 0);
    int bottom = 0;
    for (int q = 0; q < grid->rowCount(); ++q) {
        const QRect row = placeIn(grid->row(q), page);
        ASSERT_TRUE(keyBox.contains(row)) << "question " << q + 1 << " is at y " << row.top()
                                          << ", the Answer Key box ends at " << keyBox.bottom();
        ASSERT_LT(row.bottom(), versionsTop) << "question " << q + 1 << " runs under the Versions box";
        bottom = std::max(bottom, row.bottom());
    }
    EXPECT_GT(page->height(), bottom);
    // The scroll range is the part of the page that doesn't fit: a page of 1500 in a viewport of
    // 700 scrolls to 800, a page shorter than the viewport to 0.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), std::max(0, page->height() - scroll->viewport()->height()));
    KeyRow* last = grid->row(grid->rowCount() - 1);
    scroll->ensureWidgetVisible(last, 0, 0);
    EXPECT_TRUE(scroll->viewport()->rect().contains(placeIn(last, scroll->viewport())))
        << "question " << grid->rowCount() << " can't be scrolled into view";
    scroll->verticalScrollBar()->setValue(0);
}

void typeQuestionCount(const Step& step, int count)
{
    QLineEdit* field = step.view->sheetSettings()->questionField();
    field->setFocus();
    // The digits typed next replace the selected count instead of being inserted into it.
    field->selectAll();
    type(field, QString::number(count));
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

TEST(BuilderScroll, EveryKeyRowStaysInItsBoxAndReachableAsTheTestChanges)
{
    Step step(20);
    QApplication::processEvents();
    expectEveryKeyRowReachable(step, "20 questions");

    // Jumping to 200 and falling to 10 covers a page that has to shrink as well as one that has to
    // grow.
    for (int count : {40, 200, 10, 40}) {
        typeQuestionCount(step, count);
        ASSERT_EQ(step.exam().questionCount, count);
        expectEveryKeyRowReachable(step, std::to_string(count) + " questions");
    }

    // A roster below the key grows the page again (its list is laid out on its own).
    step.change([](ExamDocument& document) {
        for (int i = 0; i < 26; ++i)
            document.roster.students.push_back(
                {QString::number(100000 + i), QStringLiteral("Ada"), QStringLiteral("Pupil %1").arg(i)});
        document.roster.sourceName = QStringLiteral("Period 3.csv");
    });
    expectEveryKeyRowReachable(step, "roster imported");

    QComboBox* versions = step.view->versions()->countPicker();
    versions->setFocus();
    // Three steps down from the first entry, a single version, give four.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(versions, Qt::Key_Down);
    ASSERT_EQ(step.exam().versionCount(), 4);
    expectEveryKeyRowReachable(step, "four versions");

    step.change([](ExamDocument& document) { document.exam.setChoiceCount(5); });
    expectEveryKeyRowReachable(step, "five choices");

    for (int width : {560, 1400, 760}) {
        step.view->resize(width, 700);
        QApplication::processEvents();
        expectEveryKeyRowReachable(step, "window " + std::to_string(width) + " wide");
    }
    typeQuestionCount(step, 200);
    expectEveryKeyRowReachable(step, "200 questions in a narrow window");
}

TEST(BuilderScroll, HiddenGridItemsGiveUpTheirRowsAtOnce)
{
    QWidget holder;
    // At a width of 320 three columns fit exactly: 3 * 100 plus two gaps of 10. The 5 is the gap
    // between rows.
    auto* grid = new AdaptiveGridLayout(100, 10, 5, &holder);
    std::vector<QWidget*> cells;
    for (int i = 0; i < 9; ++i) {
        auto* cell = new QWidget(&holder);
        cell->setFixedSize(80, 20);
        grid->addWidget(cell);
        cells.push_back(cell);
    }
    // 3 columns of 100 at 320: 3 rows, then 1 row once six are hidden, then 3 again.
    EXPECT_EQ(grid->heightForWidth(320), 3 * 20 + 2 * 5);
    // The height is asked for straight after hide(), with no turn of the event loop between, so a
    // stale cached height would show here.
    for (std::size_t i = 3; i < cells.size(); ++i)
        cells[i]->hide();
    EXPECT_EQ(grid->heightForWidth(320), 20);
    for (QWidget* cell : cells)
        cell->show();
    EXPECT_EQ(grid->heightForWidth(320), 3 * 20 + 2 * 5);
    // One column is left at 100: nine rows of 20 and eight gaps of 5 make 220.
    EXPECT_EQ(grid->heightForWidth(100), 9 * 20 + 8 * 5);
}
