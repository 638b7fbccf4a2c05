// Words that come from outside the app (a test's title, a roster's names, a scan's file
// name) shown wherever the app shows them: as written, never read as markup, no picture
// loaded from the disk, no "&" taken for a shortcut, no "[*]" taken for the title bar's
// marker.
#include "Ovelle/Look/ShownText.h"
#include "Ovelle/Shell/PrintTestSupport.h"
#include "Ovelle/Shell/ShellTestSupport.h"
#include "OvelleKit/Reports/ReportsFixtures.h"

#include "Look/Appearance.h"
#include "Look/ProgressBanner.h"
#include "Look/TextStyles.h"
#include "Screens/Grade/GradingView.h"
#include "Screens/Grade/SheetTable.h"
#include "Screens/Results/ReportSections.h"
#include "Screens/Results/ReportView.h"
#include "Shell/DesktopUiServices.h"
#include "Shell/SidebarView.h"
#include "Shell/TestListModel.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using ShownText::Shown;
using ShownText::shown;
using ShownText::shownMnemonic;

// The tooltip label on screen, if any.
QLabel* visibleToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    return nullptr;
}

// Hovers `widget` at `at` as the pointer resting there would, and reads the tooltip shown.
std::optional<Shown> hover(QWidget* widget, QPoint at)
{
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QLabel* tip = visibleToolTip();
    if (!tip)
        return std::nullopt;
    return shown(tip->text(), tip->textFormat());
}

std::optional<Shown> hoverCell(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    return hover(view->viewport(), view->visualRect(index).center());
}

void expectAsWritten(const char* place, const std::optional<Shown>& seen, const QString& written)
{
    SCOPED_TRACE(place);
    ASSERT_TRUE(seen) << "nothing shown";
    EXPECT_EQ(seen->text.toStdString(), written.toStdString());
    EXPECT_TRUE(seen->loaded.isEmpty()) << "asked for " << seen->loaded.join(QStringLiteral(", ")).toStdString();
}

// A picture file that markup naming it would load, and the words of each case.
struct Case {
    const char* name;
    QString words;
};

std::vector<Case> cases(const QString& picture)
{
    return {
        {"an image", QStringLiteral("<img src=") + picture + QLatin1Char('>')},
        {"bold markup", QStringLiteral("<b>x</b> Quiz")},
        {"an entity", QStringLiteral("Bio &amp; Chem &lt;2&gt;")},
        {"an ampersand and quotes", QStringLiteral("Bio & Chem \"Final\" Period 2")},
        {"the title bar's marker", QStringLiteral("Quiz [*] 4")},
    };
}

QString writePicture(const TestSupport::TemporaryFolder& folder)
{
    const QString path = QString::fromStdString((folder.path() / "picture.png").string());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    EXPECT_TRUE(picture.save(path));
    return path;
}

// Saves a picture of a window with the tooltip over it when OVELLE_SCREENSHOTS names a
// folder, for looking at, in the app's own style.
void saveToolTipShot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("OVELLE_SCREENSHOTS");
    QLabel* tip = visibleToolTip();
    if (folder.isEmpty() || !window || !tip)
        return;
    QPixmap shot = window->grab();
    QPainter painter(&shot);
    painter.drawPixmap(tip->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), tip->grab());
    painter.end();
    shot.save(QDir(folder).filePath(name));
}

// Every place of the main window that shows a test's title, a roster student's name or
// a scan's file name.
TEST(OutsideText, TheMainWindowShowsOutsideWordsAsWritten)
{
    TestSupport::TemporaryFolder pictures;
    const QString picture = writePicture(pictures);
    for (const Case& c : cases(picture)) {
        SCOPED_TRACE(c.name);
        ShellTest::Window w;
        ExamDocument document = ReportsFixtures::gradedQuiz(c.words);
        document.roster.students[0].lastName = c.words;  // Ada's sheet is number 1
        ASSERT_TRUE(w.library.library().save(document).ok());
        w.open();
        w.window->resize(1280, 820);

        // The sidebar's row and its context menu.
        SidebarView* sidebar = w.window->sidebar();
        const QModelIndex row = sidebar->listModel()->index(0);
        expectAsWritten("sidebar row tooltip", hoverCell(sidebar->list(), row), c.words);
        saveToolTipShot(w.window.get(), QStringLiteral("sidebar tooltip, %1.png").arg(QLatin1String(c.name)));
        std::unique_ptr<QMenu> menu(sidebar->makeRowMenu(0, nullptr));
        const QList<QAction*> items = menu->actions();
        ASSERT_FALSE(items.isEmpty());
        const QString deleteItem = items.back()->text();
        EXPECT_EQ(shownMnemonic(deleteItem).toStdString(),
                  (QStringLiteral("Delete \u201C") + c.words + QStringLiteral("\u201D\u2026")).toStdString());
        EXPECT_TRUE(QKeySequence::mnemonic(deleteItem).isEmpty()) << "no shortcut letter from the title";

        // The window's title as the title bar gets it.
        ASSERT_TRUE(w.window->windowHandle());
        EXPECT_EQ(w.window->windowHandle()->title().toStdString(), c.words.toStdString());

        // The delete confirmation and a message alert.
        w.model->setTestToDelete(*w.model->selectedDocument());
        auto* confirmation = w.window->findChild<QMessageBox*>(QStringLiteral("deleteConfirmation"));
        ASSERT_TRUE(confirmation);
        expectAsWritten("delete confirmation", shown(confirmation->text(), confirmation->textFormat()),
                        QStringLiteral("Delete \u201C") + c.words + QStringLiteral("\u201D?"));
        w.model->setTestToDelete(std::nullopt);
        w.model->showMessage(c.words, c.words);
        auto* alert = w.window->findChild<QMessageBox*>(QStringLiteral("messageAlert"));
        ASSERT_TRUE(alert);
        expectAsWritten("alert title", shown(alert->text(), alert->textFormat()), c.words);
        auto* detail = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(detail);
        expectAsWritten("alert detail", shown(detail->text(), detail->textFormat()), c.words);
        w.model->setMessage(std::nullopt);

        // The Results step's score list: the student's whole name on hover.
        w.model->setTab(AppModel::Tab::report);
        QApplication::processEvents();
        auto* report = dynamic_cast<ReportView*>(w.window->stepView(AppModel::Tab::report));
        ASSERT_TRUE(report);
        ScoreGridModel* scores = report->scores()->model();
        QModelIndex ada;
        for (int r = 0; r < scores->rowCount() && !ada.isValid(); ++r)
            for (int column = 0; column < scores->columnCount(); ++column)
                if (const QModelIndex cell = scores->index(r, column);
                    cell.data().toString().startsWith(c.words))
                    ada = cell;
        ASSERT_TRUE(ada.isValid());
        expectAsWritten("score list tooltip", hoverCell(report->scores()->grid(), ada),
                        c.words + QStringLiteral(", Ada"));

        // The Grade step's sheet table: the student's name on hover.
        w.model->setTab(AppModel::Tab::grading);
        QApplication::processEvents();
        auto* grading = dynamic_cast<GradingView*>(w.window->stepView(AppModel::Tab::grading));
        ASSERT_TRUE(grading);
        SheetTable* table = grading->sheetTable();
        ASSERT_TRUE(table);
        QModelIndex student;
        for (int r = 0; r < table->tableModel()->rowCount(); ++r)
            for (int column = 0; column < table->tableModel()->columnCount(); ++column)
                if (const QModelIndex cell = table->tableModel()->index(r, column);
                    cell.data().toString().contains(c.words))
                    student = cell;
        ASSERT_TRUE(student.isValid());
        expectAsWritten("sheet table tooltip", hoverCell(table->view(), student), student.data().toString());
        QToolTip::hideText();
    }
}

// The job's banner names the scan's file; its tooltip shows the whole title.
TEST(OutsideText, TheProgressBannerShowsTheFileNameAsWritten)
{
    TestSupport::TemporaryFolder pictures;
    for (const Case& c : cases(writePicture(pictures))) {
        SCOPED_TRACE(c.name);
        ProgressBanner banner;
        banner.resize(600, 60);
        banner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&banner));
        const QString title = QStringLiteral("Reading \u201C") + c.words + QStringLiteral(".pdf\u201D\u2026");
        banner.setProgress({title, 1, 4});
        auto* label = banner.findChild<QLabel*>(QStringLiteral("progressTitle"));
        ASSERT_TRUE(label);
        expectAsWritten("banner title", shown(label->text(), label->textFormat()), title);
        expectAsWritten("banner tooltip", hover(label, label->rect().center()), title);
        QToolTip::hideText();
    }
}

// Printing a test names it in the progress dialog and in the print dialog's title bar.
TEST(OutsideText, PrintingShowsTheTestsTitleAsWritten)
{
    TestSupport::TemporaryFolder pictures;
    for (const Case& c : cases(writePicture(pictures))) {
        SCOPED_TRACE(c.name);
        UiServices::PrintJob job{c.words, 11, QPageSize(QPageSize::Letter), [](QPainter&, int) { return true; }};
        std::optional<Shown> progressLabel;
        PrintTest::printToPdf(job, 0, 0, 1, [&](int index) {
            if (index != 0 || !PrintTest::visibleProgress())
                return;
            if (auto* label = PrintTest::visibleProgress()->findChild<QLabel*>())
                progressLabel = shown(label->text(), label->textFormat());
            TestSupport::saveShot(PrintTest::visibleProgress(), QStringLiteral("print progress, %1.png").arg(QLatin1String(c.name)));
        });
        expectAsWritten("print progress", progressLabel,
                        QStringLiteral("Printing \u201C") + c.words + QStringLiteral("\u201D\u2026"));

        DesktopUiServices ui;
        std::optional<QString> dialogTitle;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (dialog->windowHandle())
                dialogTitle = dialog->windowHandle()->title();
            dialog->reject();
        });
        EXPECT_EQ(ui.print(job), UiServices::PrintOutcome::cancelled);
        ASSERT_TRUE(dialogTitle);
        EXPECT_EQ(dialogTitle->toStdString(), (QStringLiteral("Print \u201C") + c.words + QStringLiteral("\u201D")).toStdString());
    }
}

} // namespace
