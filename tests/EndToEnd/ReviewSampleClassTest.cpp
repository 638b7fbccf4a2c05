#include "Ovelle/Screens/Review/ReviewTestSupport.h"

#include "Model/SampleClass.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <gtest/gtest.h>

using ReviewTest::Harness;
using Item = AppModel::ReviewItem;

namespace {

// The key of a choice letter: A for 0, B for 1, …
int letterKey(int choice)
{
    return Qt::Key_A + choice;
}

// Presses Tab until the focus is on `target` (a few steps at most).
bool tabTo(const QWidget* target)
{
    for (int step = 0; step < 12 && QApplication::focusWidget() != target; ++step)
        Harness::key(Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

} // namespace

// The sample class graded through the model, then reviewed as a teacher at the keyboard
// does: every open item in turn, with letters, Return, Delete, Tab, typing and Space only,
// until the list reads "All settled". Each answer is settled to what the student drew,
// each student ID to the student whose sheet it is.
TEST(ReviewSampleClass, EveryOpenItemIsSettledFromTheKeyboard)
{
    const Exam exam = SampleClass::sampleExam();
    const Roster roster = SampleClass::sampleRoster();
    ExamDocument empty;
    empty.exam = exam;
    empty.roster = roster;
    empty.modified = Date::now();
    Harness h(empty);
    EXPECT_EQ(h.view->emptyPlaceholder()->title(), QStringLiteral("Nothing Graded Yet"));

    h.model->grade({AppModel::ScanSource::fromImages(SampleClass::samplePages(), QStringLiteral("Sample Class Scan"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.model->isBusy(); }, 240000));
    h.model->setTab(AppModel::Tab::review);
    Harness::settle();
    ASSERT_EQ(h.document().sheets.size(), 26u);
    ASSERT_EQ(h.document().issues.size(), 1u);
    ASSERT_TRUE(h.view->showsList());

    const std::vector<SimulatedSheet> truth = SampleClass::simulatedSheets(exam, roster);
    const std::vector<Student> students = roster.sortedStudents();
    // What each settled item must hold in the end.
    std::map<std::pair<QUuid, QUuid>, Resolution> expected;
    bool pageLeftOut = false;
    int answerFlags = 0, idFlags = 0;

    for (int step = 0; step < 80 && h.header() != QStringLiteral("All settled"); ++step) {
        const std::optional<Item> selection = h.model->reviewSelection();
        ASSERT_TRUE(selection.has_value());
        ASSERT_TRUE(h.model->isOpen(*selection)) << step;
        const QWidget* pane = h.view->detailPane();
        ASSERT_NE(pane, nullptr);
        const QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && (focus == pane || pane->isAncestorOf(focus))) << step;

        if (selection->kind == Item::Kind::issue) {
            // The blank page: left out with its button.
            ASSERT_TRUE(tabTo(h.find<QPushButton>(QStringLiteral("leavePageOut"))));
            Harness::key(Qt::Key_Space);
            pageLeftOut = true;
            continue;
        }

        const ScannedSheet& sheet = h.sheet(selection->sheet);
        const ReviewFlag* flag = nullptr;
        for (const ReviewFlag& f : sheet.flags)
            if (f.id == selection->flag)
                flag = &f;
        ASSERT_NE(flag, nullptr);
        const auto index = static_cast<std::size_t>(sheet.number - 1);
        ASSERT_LT(index, truth.size());
        const auto key = std::make_pair(sheet.id, flag->id);

        switch (flag->kind) {
        case FlagKind::blank:
        case FlagKind::double_:
        case FlagKind::faint: {
            ++answerFlags;
            ASSERT_TRUE(flag->position.has_value());
            const std::optional<int> drawn = truth[index].answers[static_cast<std::size_t>(*flag->position)];
            if (!drawn) {
                Harness::key(Qt::Key_Delete);
                expected[key] = Resolution::makeBlank();
            } else if (flag->suggestion == drawn) {
                Harness::key(Qt::Key_Return);
                expected[key] = Resolution::makeChoice(*drawn);
            } else {
                Harness::key(letterKey(*drawn));
                expected[key] = Resolution::makeChoice(*drawn);
            }
            break;
        }
        case FlagKind::studentID: {
            ++idFlags;
            const QString id = students[index].id;
            FlagDetail* detail = h.flagPane();
            ASSERT_NE(detail, nullptr);
            ASSERT_TRUE(tabTo(detail->searchField()));
            Harness::type(id);
            ASSERT_EQ(detail->rosterList()->model()->rowCount(), 1);
            ASSERT_TRUE(tabTo(detail->rosterList()));
            Harness::key(Qt::Key_Space);
            expected[key] = Resolution::makeStudent(id);
            break;
        }
        case FlagKind::missingPage:
            ASSERT_TRUE(tabTo(h.find<QPushButton>(QStringLiteral("gradeWithBlanks"))));
            Harness::key(Qt::Key_Space);
            expected[key] = Resolution::makeAccept();
            break;
        }
        ASSERT_EQ(h.resolution(sheet.id, flag->id), expected[key]) << sheet.number;
    }

    EXPECT_EQ(h.header(), QStringLiteral("All settled"));
    EXPECT_EQ(h.document().openItemCount(), 0);
    EXPECT_TRUE(pageLeftOut);
    EXPECT_TRUE(h.document().issues[0].dismissed);
    // The sample's irregular sheets: a faint mark, a double mark, a blank row and IDs to settle.
    EXPECT_GE(answerFlags, 3);
    EXPECT_GE(idFlags, 1);
    for (const auto& [key, resolution] : expected)
        EXPECT_EQ(h.resolution(key.first, key.second), resolution);
    // Every sheet now counts for the student who filled it in.
    for (const ScannedSheet& sheet : h.document().sheets)
        EXPECT_EQ(normalizedStudentID(sheet.effectiveStudentID().value_or(QString())),
                  normalizedStudentID(students[static_cast<std::size_t>(sheet.number - 1)].id))
            << sheet.number;
}
