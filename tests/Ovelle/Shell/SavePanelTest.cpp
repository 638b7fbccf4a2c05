// The save panel writes the file whose name it shows: every panel the model opens, run
// for real on the offscreen platform, confirmed with Return, and run again over the file
// it made.
#include "Ovelle/Look/ShownText.h"
#include "Ovelle/Model/ModelTestSupport.h"
#include "Ovelle/Shell/ShellTestSupport.h"
#include "OvelleKit/Reports/ReportsFixtures.h"

#include "Shell/DesktopUiServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString saveFolderKey = QStringLiteral("Panels/lastSaveFolder");

class SavePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().remove(QStringLiteral("Panels"));
        QSettings().setValue(saveFolderKey, folder());
    }
    void TearDown() override
    {
        QSettings().remove(QStringLiteral("Panels"));
        QStandardPaths::setTestModeEnabled(false);
    }

    QString folder() const { return QString::fromStdString(saved.path().string()); }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }

    static QFileDialog* visiblePanel() { return TestSupport::visibleFileDialog(5000); }

    // The name in the panel's name field.
    static QString shownName(QFileDialog* panel)
    {
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        return field ? field->text() : QString();
    }

    // Presses Return in the name field. A question about replacing a file is answered by
    // its button of `role` once it shows (Qt's own asks inside a nested event loop); its
    // text, as shown, is returned.
    static std::optional<QString> pressReturn(QFileDialog* panel, std::optional<QMessageBox::ButtonRole> answer,
                                              const char* shot = nullptr)
    {
        std::optional<QString> question;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QMessageBox* box : panel->findChildren<QMessageBox*>()) {
                if (!box->isVisible() || !answer)
                    continue;
                question = ShownText::shown(box->text(), box->textFormat()).text;
                if (shot)
                    TestSupport::saveShot(box, QString::fromLatin1(shot) + QStringLiteral(".png"));
                for (QAbstractButton* button : box->buttons())
                    if (box->buttonRole(button) == *answer
                        || (*answer == QMessageBox::AcceptRole && box->buttonRole(button) == QMessageBox::YesRole)
                        || (*answer == QMessageBox::RejectRole && box->buttonRole(button) == QMessageBox::NoRole)) {
                        button->click();
                        break;
                    }
            }
        });
        watch.start();
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QTest::keyClick(field, Qt::Key_Return);
        if (answer)
            (void)QTest::qWaitFor([&] { return question.has_value(); }, 5000);
        watch.stop();
        return question;
    }

    TestSupport::TemporaryFolder saved;
};

// Every panel of the model, for a test whose title has double quotes: the name shown is
// the file written, and the next time the panel asks to replace that same file.
TEST_F(SavePanel, EveryPanelWritesTheFileItShows)
{
    const QString title = QStringLiteral("Bio & Chem \"Final\" Period 2");
    ModelTest::Library library;
    ExamDocument document = ReportsFixtures::gradedQuiz(title);
    ShellTest::addQuestionTexts(document.exam);
    ASSERT_TRUE(library.library().save(document).ok());
    AppModel::Options options = library.options(std::chrono::hours(1));
    options.ui = std::make_shared<DesktopUiServices>();
    AppModel model(options);
    ASSERT_TRUE(model.selectedDocument());
    ASSERT_FALSE(model.starterLibrary().quizzes().empty());
    const StarterQuiz starter = model.starterLibrary().quizzes().front();

    const struct Panel {
        const char* name;
        std::function<void()> open;
    } panels[] = {
        {"gradebook", [&] { model.exportGradebookCSV(); }},
        {"result slips", [&] { model.exportResultSlips(Reports::SlipLayout::fourPerPage); }},
        {"item analysis", [&] { model.exportItemAnalysis(); }},
        {"answer sheets", [&] { model.saveSheetsPDF(); }},
        {"answer-key sheet", [&] { model.saveAnswerKeySheetPDF(); }},
        {"answer keys", [&] { model.saveAnswerKeysPDF(); }},
        {"question sheet", [&] { model.saveQuestionSheetPDF(false); }},
        {"teacher copy", [&] { model.saveQuestionSheetPDF(true); }},
        {"starter question sheet", [&] { model.saveStarterQuestionSheet(starter); }},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.name);
        for (const QString& file : files())
            QFile::remove(QDir(folder()).filePath(file));

        p.open();
        QFileDialog* panel = visiblePanel();
        ASSERT_TRUE(panel);
        const QString shown = shownName(panel);
        ASSERT_FALSE(shown.isEmpty());
        TestSupport::saveShot(panel, QString::fromLatin1(p.name) + QStringLiteral(".png"));
        if (QString(p.name) != QLatin1String("starter question sheet")) {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Bio & Chem"))) << shown.toStdString();
        }
        EXPECT_FALSE(pressReturn(panel, std::nullopt));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !files().isEmpty(); }, 5000)) << "nothing written";
        EXPECT_EQ(files().join(QLatin1Char('|')).toStdString(), shown.toStdString());
        EXPECT_FALSE(model.message()) << model.message()->title.toStdString();

        // Again, over the file just made: the question names it, and replacing keeps one file.
        QFile::resize(QDir(folder()).filePath(shown), 0);
        p.open();
        panel = visiblePanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(shownName(panel).toStdString(), shown.toStdString());
        const std::optional<QString> question = pressReturn(panel, QMessageBox::AcceptRole);
        ASSERT_TRUE(question) << "no question before replacing";
        EXPECT_TRUE(question->contains(shown)) << question->toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(QDir(folder()).filePath(shown)).size() > 0; }, 5000));
        EXPECT_EQ(files().join(QLatin1Char('|')).toStdString(), shown.toStdString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A name the teacher types is written as typed: one with double quotes in it is one name;
// over a file of that name the panel asks first, naming it as written, and Cancel keeps
// the panel open.
TEST_F(SavePanel, ATypedNameIsWrittenAsTyped)
{
    DesktopUiServices ui;
    const struct Case {
        QString typed;
        QString written;
    } cases[] = {
        {QStringLiteral("My \"best\" scores"), QStringLiteral("My \"best\" scores.csv")},
        {QStringLiteral("\"a\" \"b\".csv"), QStringLiteral("\"a\" \"b\".csv")},
        {QStringLiteral("Quiz 3.csv"), QStringLiteral("Quiz 3.csv")},
        {QStringLiteral("<b>x &amp; y Scores"), QStringLiteral("<b>x &amp; y Scores.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString path = QDir(folder()).filePath(c.written);
        QFile::remove(path);
        for (const bool exists : {false, true}) {
            std::optional<std::optional<QString>> answer;
            ui.chooseSaveLocation({QStringLiteral("Scores.csv"), QStringLiteral("csv"), QStringLiteral("Save.")},
                                  [&](std::optional<QString> chosen) { answer = chosen; });
            QFileDialog* panel = visiblePanel();
            ASSERT_TRUE(panel);
            panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(c.typed);
            if (exists) {
                const std::optional<QString> question = pressReturn(panel, QMessageBox::RejectRole, "replace question");
                ASSERT_TRUE(question);
                EXPECT_TRUE(question->contains(c.written)) << question->toStdString();
                EXPECT_FALSE(answer) << "cancelled the question, not the panel";
                ASSERT_TRUE(panel->isVisible());
                EXPECT_TRUE(pressReturn(panel, QMessageBox::AcceptRole));
            } else {
                EXPECT_FALSE(pressReturn(panel, std::nullopt));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
            ASSERT_TRUE(*answer);
            EXPECT_EQ(QFileInfo(**answer).absoluteFilePath().toStdString(), QFileInfo(path).absoluteFilePath().toStdString());
            QFile made(path);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
