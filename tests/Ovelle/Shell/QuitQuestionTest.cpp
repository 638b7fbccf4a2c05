#include "Model/JobTexts.h"
#include "Shell/DesktopUiServices.h"
#include "Shell/MainWindow.h"
#include "SoftwareUpdater.h"

#include "Ovelle/Shell/ShellTestSupport.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

const QString noSpace = QStringLiteral("No space left on device");

// What a quit now would lose.
enum class Unsaved {
    pictures,  // two page pictures wait for room on the disk (the store refuses picture writes)
    aSave,     // a change to the test whose save failed (the store refuses document writes)
};

// The main window over a test of which something isn't saved, asking its questions as the
// desktop does.
struct NotSaved {
    ModelTest::Library library;
    ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    // Another window of the app, as More Apps or an update's window would be.
    QWidget other;
    // What the updater's quit said of the app, when it was the one that quit.
    std::optional<bool> updateQuitting;

    explicit NotSaved(Unsaved what = Unsaved::pictures)
    {
        AppModel::Options options = library.options(what == Unsaved::pictures ? 1h : 10ms);
        options.ui = std::make_shared<DesktopUiServices>();
        model = std::make_unique<AppModel>(options);
        if (what == Unsaved::pictures) {
            library.store->failPictureWrites(noSpace);
            AppModelTestAccess::writePageImages(
                *model, {{QUuid::createUuid(), QByteArray("jpeg-1")}, {QUuid::createUuid(), QByteArray("jpeg-2")}},
                quiz.id(), nullptr);
        } else {
            library.store->failWrites(noSpace);
            model->update(quiz.id(), [](ExamDocument& document) { document.exam.title = QStringLiteral("Quiz"); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return library.store->attempts() > 0; }, 10000));
        }
        AppModelTestAccess::files(*model).waitUntilIdle();
        // The save's failure was told; the teacher has read it.
        QCoreApplication::sendPostedEvents();
        model->setMessage(std::nullopt);
        window = std::make_unique<MainWindow>(*model);
        other.show();
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    ~NotSaved()
    {
        window.reset();
        model.reset();
    }
    int held() const { return AppModelTestAccess::unsavedPictures(*model).heldCount(); }
    // Whether the test's file holds the test as the window shows it.
    bool saved() const { return library.stored(quiz.id()) == *model->document(quiz.id()); }
    // The question, over whichever window was active when it came.
    static QMessageBox* question()
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box && box->objectName() == QStringLiteral("confirmation") && box->isVisible())
                return box;
        return nullptr;
    }
};

// Counts the close events a window is sent (refused ones too).
class CloseCount : public QObject {
public:
    explicit CloseCount(QWidget& window) { window.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Close;
        return false;
    }
};

// What a run of the event loop came to: how it ended (0: a quit), and the question it
// showed, if any.
struct QuitRun {
    int ended = -1;
    QString title;
    QString detail;
    QString quitButton;
};

// Starts `quit` from the event loop, and once the quit question is up gives it to
// `answer`. The run ends with the quit, or 7 after the answer when nothing quits, or 9
// when no question came within two seconds.
QuitRun runQuit(NotSaved& h, const std::function<void()>& quit, const std::function<void(QMessageBox&)>& answer)
{
    QuitRun run;
    // Timers of this run only: one left over would end the next run.
    QTimer start, poll, end;
    start.setSingleShot(true);
    end.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, quit);
    QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++ticks;
        if (QMessageBox* box = h.question()) {
            poll.stop();
            run.title = box->text();
            run.detail = box->informativeText();
            if (auto* button = box->findChild<QPushButton*>(QStringLiteral("confirm")))
                run.quitButton = button->text();
            answer(*box);
            end.start(300);
        } else if (ticks == 200) {
            QCoreApplication::exit(9);
        }
    });
    poll.start(10);
    start.start(0);
    run.ended = QApplication::exec();
    return run;
}

// Every quit the teacher makes while something isn't saved asks first: page pictures
// waiting for room, or a test whose save failed. Staying is the default (Return) and
// keeps the windows and what isn't saved; Quit Anyway quits. The same through File ›
// Quit, its shortcut, the window's close button, and Qt's own quit, which an update's
// install-and-quit makes.
TEST(QuitQuestion, QuittingWhileSomethingIsntSavedAsksFirst)
{
    struct Road {
        const char* what;
        std::function<void(NotSaved&)> quit;
        int closesAsked;  // close events the main window is sent on the way to the question
    };
    const Road roads[] = {
        {"File \u203A Quit",
         [](NotSaved& h) {
             for (QAction* menu : h.window->menuBar()->actions())
                 for (QAction* item : menu->menu() ? menu->menu()->actions() : QList<QAction*>())
                     if (item->text() == QStringLiteral("Quit"))
                         return item->trigger();
             ADD_FAILURE() << "no Quit in the menus";
         },
         0},
        {"File \u203A Quit's shortcut",
         [](NotSaved& h) {
             // Back to the window once the question has gone, as the desktop would.
             QApplication::setActiveWindow(h.window.get());
             QTest::keyClick(h.window.get(), Qt::Key_Q, Qt::ControlModifier);
         },
         0},
        {"the window's close button", [](NotSaved& h) { h.window->close(); }, 1},
        {"an update's quit",
         [](NotSaved& h) {
             // The updater's own quit, which reads from the quit whether the app stays.
             h.updateQuitting = SoftwareUpdate::quitApplication();
         },
         0},
    };
    struct What {
        Unsaved unsaved;
        QString title;
        QString detail;
    };
    const What whats[] = {
        {Unsaved::pictures, QStringLiteral("2 page pictures aren\u2019t saved"), JobTexts::quitQuestionDetail(2)},
        {Unsaved::aSave, QStringLiteral("\u201CQuiz\u201D isn\u2019t saved"),
         QStringLiteral("The latest changes to \u201CQuiz\u201D couldn\u2019t be saved (No space left on device). Quitting "
                        "now loses them. Make room on the disk, then quit: Ovelle saves them first.")},
    };
    for (const What& what : whats)
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(what.unsaved == Unsaved::pictures ? "pictures, " : "a save, ") + road.what);
            NotSaved h(what.unsaved);
            const int heldBefore = h.held();
            ASSERT_EQ(heldBefore, what.unsaved == Unsaved::pictures ? 2 : 0);
            ASSERT_EQ(h.saved(), what.unsaved == Unsaved::pictures);
            // A quit is asked about before Qt closes any window: one it closed before the
            // main window's turn would stay closed.
            const CloseCount mainCloses(*h.window), otherCloses(h.other);

            const QuitRun stayed = runQuit(h, [&] { road.quit(h); }, [&](QMessageBox& box) {
                TestSupport::saveShot(&box, QStringLiteral("quit-question-%1.png").arg(int(what.unsaved)));
                QTest::keyClick(&box, Qt::Key_Return);
            });
            EXPECT_EQ(stayed.ended, 7) << "the run didn't go on (9: no question came)";
            EXPECT_EQ(stayed.title, what.title);
            EXPECT_EQ(stayed.detail, what.detail);
            EXPECT_EQ(stayed.quitButton, QStringLiteral("Quit Anyway"));
            EXPECT_TRUE(h.window->isVisible());
            EXPECT_TRUE(h.other.isVisible());
            EXPECT_EQ(mainCloses.count, road.closesAsked);
            EXPECT_EQ(otherCloses.count, 0);
            EXPECT_EQ(h.held(), heldBefore);
            EXPECT_EQ(h.saved(), what.unsaved == Unsaved::pictures);
            // Asked, the quit is declined for now: an update's install doesn't wait on a
            // quit that isn't coming.
            if (h.updateQuitting)
                EXPECT_FALSE(*h.updateQuitting);

            const QuitRun quit = runQuit(h, [&] { road.quit(h); }, [](QMessageBox& box) {
                QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
            });
            EXPECT_EQ(quit.ended, 0) << "the app didn't quit";
            EXPECT_EQ(quit.title, stayed.title);
            EXPECT_FALSE(h.window->isVisible());
        }
}

// Quit Anyway goes for the quit it makes: when another window won't close and the app
// goes on, the next quit asks again rather than losing what isn't saved unasked.
TEST(QuitQuestion, AQuitAnotherWindowDeclinedAsksAgain)
{
    struct Staying : QWidget {
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    NotSaved h(Unsaved::aSave);
    Staying staying;
    staying.show();
    const auto quit = [&] {
        h.window->show();
        QApplication::setActiveWindow(h.window.get());
        QTest::keyClick(h.window.get(), Qt::Key_Q, Qt::ControlModifier);
    };
    const auto quitAnyway = [](QMessageBox& box) {
        QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
    };
    const QuitRun first = runQuit(h, quit, quitAnyway);
    EXPECT_EQ(first.ended, 7) << "the app quit, or no question came (9)";
    EXPECT_EQ(first.title, QStringLiteral("\u201CQuiz\u201D isn\u2019t saved"));
    EXPECT_TRUE(staying.isVisible());

    const QuitRun again = runQuit(h, quit, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_EQ(again.ended, 7) << "no question came (9)";
    EXPECT_EQ(again.title, first.title);
    EXPECT_FALSE(h.saved());
}

// With nothing unsaved a quit asks nothing; nor does a signal's, which nobody may be there
// to answer (a session ending, a kill that comes back as SIGKILL if it waits), nor a
// logout's save, which the session doesn't wait on either.
TEST(QuitQuestion, NothingUnsavedASignalOrALogoutQuitsWithoutAsking)
{
    for (const Unsaved what : {Unsaved::pictures, Unsaved::aSave}) {
        SCOPED_TRACE(what == Unsaved::pictures ? "pictures" : "a save");
        {
            NotSaved h(what);
            // Room again: written as the quit asks.
            h.library.store->failPictureWrites(std::nullopt);
            h.library.store->failWrites(std::nullopt);
            const QuitRun run = runQuit(h, [&] { QTest::keyClick(h.window.get(), Qt::Key_Q, Qt::ControlModifier); },
                                    [](QMessageBox&) {});
            EXPECT_EQ(run.ended, 0);
            EXPECT_EQ(run.title, QString());
            EXPECT_EQ(h.held(), 0);
            EXPECT_TRUE(h.saved());
        }
        {
            NotSaved h(what);
            AppModel::installQuitHandlers();
            const QuitRun run = runQuit(h, [] { std::raise(SIGTERM); }, [](QMessageBox&) {});
            EXPECT_EQ(run.ended, 0);
            EXPECT_EQ(run.title, QString());
            EXPECT_EQ(h.held(), what == Unsaved::pictures ? 2 : 0);
            EXPECT_EQ(h.saved(), what == Unsaved::pictures);
        }
        {
            // The session may end the process once the save is done: nothing waits for an
            // answer. The run goes on (7) with no question (9 once none came in two seconds).
            NotSaved h(what);
            const int attempts = h.library.store->attempts();
            const QuitRun run = runQuit(h, [&] { AppModelTestAccess::saveForLogout(*h.model); }, [](QMessageBox&) {});
            EXPECT_EQ(run.ended, 9);
            EXPECT_EQ(run.title, QString());
            if (what == Unsaved::aSave)
                EXPECT_GT(h.library.store->attempts(), attempts) << "the logout didn't save";
        }
    }
}

} // namespace
