#include "Shell/DesktopUiServices.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The dialogs run for real on the offscreen platform; remembered folders go to the test
// settings, never the user's.
class DesktopPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().remove(QStringLiteral("Panels"));
    }
    void TearDown() override
    {
        QSettings().remove(QStringLiteral("Panels"));
        QStandardPaths::setTestModeEnabled(false);
    }

    static QFileDialog* openFileDialog() { return TestSupport::visibleFileDialog(2000); }

    DesktopUiServices ui;
    TestSupport::TemporaryFolder folder;
};

// The save panel: the message as its title, the suggested name, the one type and its
// suffix; it answers with the chosen path and remembers the folder for the next panel.
TEST_F(DesktopPanels, SavePanelSuggestsTheNameAndRemembersTheFolder)
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.show();

    std::optional<std::optional<QString>> answer;
    ui.chooseSaveLocation({QStringLiteral("Quiz 3 Scores.csv"), QStringLiteral("csv"),
                           QStringLiteral("Save the scores for your gradebook.")},
                          [&](std::optional<QString> path) { answer = path; });
    QFileDialog* dialog = openFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save the scores for your gradebook."));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("csv"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("CSV text (*.csv)")});
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(dialog->directory().absolutePath(),
              QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(), QStringLiteral("Quiz 3 Scores.csv"));

    const QString chosen = QString::fromStdString((folder.path() / "Scores.csv").string());
    dialog->selectFile(chosen);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Save));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    // The dialog's file-system model looks at the folder on its own thread; on a loaded
    // machine the answer can come an event-loop turn later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, chosen);

    // The next panel opens where the last file went; a cancelled one answers none.
    answer.reset();
    ui.chooseSaveLocation({QStringLiteral("Quiz 3 Item Analysis.pdf"), QStringLiteral("pdf"), QStringLiteral("Save.")},
                          [&](std::optional<QString> path) { answer = path; });
    dialog = openFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QString::fromStdString(folder.path().string())).absolutePath());
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("pdf"));
    dialog->reject();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

// Panels open at a file browser's size, so the size and date columns are not cut, but
// never larger than the window they belong to.
TEST_F(DesktopPanels, PanelsOpenWithRoomForTheirColumnsInsideTheirWindow)
{
    struct Case {
        QSize window;
        QSize panel;
    };
    for (const Case& c : {Case{{1280, 820}, {900, 560}}, Case{{760, 540}, {720, 500}}}) {
        QMainWindow window;
        window.setObjectName(QStringLiteral("main"));
        window.resize(c.window);
        window.show();
        std::optional<std::optional<QString>> answer;
        ui.chooseSaveLocation({QStringLiteral("Quiz.pdf"), QStringLiteral("pdf"), QStringLiteral("Save.")},
                              [&](std::optional<QString> path) { answer = path; });
        QFileDialog* dialog = openFileDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->size(), c.panel.expandedTo(dialog->minimumSizeHint())) << c.window.width();
        auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(files, nullptr);
        ASSERT_GE(files->header()->count(), 4);
        EXPECT_EQ(files->header()->sectionResizeMode(0), QHeaderView::Stretch);
        for (int column = 1; column < files->header()->count(); ++column)
            EXPECT_EQ(files->header()->sectionResizeMode(column), QHeaderView::ResizeToContents) << column;
        dialog->reject();
        EXPECT_TRUE(answer);
    }
}

// Without any window the panels are application-modal.
TEST_F(DesktopPanels, OpenPanelWithoutAWindowIsApplicationModal)
{
    EXPECT_EQ(DesktopUiServices::panelParent(), nullptr);
    std::optional<std::optional<QString>> answer;
    ui.chooseScanFile({QStringLiteral("Choose the scan of the answer key."), QStringLiteral("Read Key")},
                      [&](std::optional<QString> path) { answer = path; });
    QFileDialog* dialog = openFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose the scan of the answer key."));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Read Key"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

// The print dialog offers the job's pages as its range; cancelling it prints nothing.
TEST_F(DesktopPanels, PrintDialogOffersThePageRange)
{
    int drawn = 0;
    UiServices::PrintJob job{QStringLiteral("Quiz 3"), 6, QPageSize(QPageSize::A4),
                             [&](QPainter&, int) { return ++drawn > 0; }};
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seen = true;
        EXPECT_EQ(dialog->minPage(), 1);
        EXPECT_EQ(dialog->maxPage(), 6);
        EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintPageRange));
        EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintShowPageSize));
        EXPECT_EQ(dialog->printer()->pageLayout().pageSize().id(), QPageSize::A4);
        EXPECT_TRUE(dialog->printer()->fullPage());
        dialog->reject();
    });
    EXPECT_EQ(ui.print(job), UiServices::PrintOutcome::cancelled);
    EXPECT_TRUE(seen);
    EXPECT_EQ(drawn, 0);
}

// A question over the main window: its texts, Cancel as the button Return presses, and
// the answer given only for the confirming button.
TEST_F(DesktopPanels, AQuestionGoesAheadOnlyOnItsOwnButton)
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const UiServices::Confirmation question{QStringLiteral("Make new orders for versions B to D?"),
                                            QStringLiteral("Sheets were printed."), QStringLiteral("Make New Orders")};
    for (const bool goAhead : {false, true}) {
        std::optional<bool> answer;
        ui.confirm(question, [&](bool yes) { answer = yes; });
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("confirmation"));
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), question.title);
        EXPECT_EQ(box->informativeText(), question.detail);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
        EXPECT_FALSE(answer) << "asked, not yet answered";
        if (goAhead)
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ(*answer, goAhead);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
