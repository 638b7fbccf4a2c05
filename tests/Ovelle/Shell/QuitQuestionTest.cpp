#include "Model/JobTexts.h"
#include "Shell/DesktopUiServices.h"
#include "Shell/MainWindow.h"
#include "SoftwareUpdater.h"

#include "Ovelle/Shell/ShellTestSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// The main window over a test two of whose page pictures wait for room on the disk (the
// store refuses picture writes), asking its questions as the desktop does.
struct HeldPictures {
    ModelTest::Library library;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    // Another window of the app, as More Apps or an update's window would be.
    QWidget other;
    // What the updater's quit said of the app, when it was the one that quit.
    std::optional<bool> updateQuitting;

    HeldPictures()
    {
        const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
        AppModel::Options options = library.options(std::chrono::hours(1));
        options.ui = std::make_shared<DesktopUiServices>();
        model = std::make_unique<AppModel>(options);
        library.store->failPictureWrites(QStringLiteral("No space left on device"));
        AppModelTestAccess::writePageImages(
            *model, {{QUuid::createUuid(), QByteArray("jpeg-1")}, {QUuid::createUuid(), QByteArray("jpeg-2")}},
            quiz.id(), nullptr);
        AppModelTestAccess::files(*model).waitUntilIdle();
        window = std::make_unique<MainWindow>(*model);
        other.show();
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    ~HeldPictures()
    {
        window.reset();
        model.reset();
    }
    int held() const { return AppModelTestAccess::unsavedPictures(*model).heldCount(); }
    QMessageBox* question() const
    {
        auto* box = window->findChild<QMessageBox*>(QStringLiteral("confirmation"));
        return box && box->isVisible() ? box : nullptr;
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
QuitRun runQuit(HeldPictures& h, const std::function<void()>& quit, const std::function<void(QMessageBox&)>& answer)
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

// Every quit the teacher makes while page pictures wait for room asks first: how many
// aren't saved and that quitting loses them. Staying is the default (Return) and keeps
// the windows and the pictures; Quit Anyway quits. The same through the window's close
// button, Quit's shortcut, and Qt's own quit, which an update's install-and-quit makes.
TEST(QuitQuestion, QuittingWhilePicturesWaitForRoomAsksFirst)
{
    struct Road {
        const char* what;
        std::function<void(HeldPictures&)> quit;
        int closesAsked;  // close events the main window is sent on the way to the question
    };
    const Road roads[] = {
        {"the window's close button", [](HeldPictures& h) { h.window->close(); }, 1},
        {"File \u203A Quit's shortcut",
         [](HeldPictures& h) {
             // Back to the window once the question has gone, as the desktop would.
             QApplication::setActiveWindow(h.window.get());
             QTest::keyClick(h.window.get(), Qt::Key_Q, Qt::ControlModifier);
         },
         0},
        {"an update's quit",
         [](HeldPictures& h) {
             // The updater's own quit, which reads from the quit whether the app stays.
             h.updateQuitting = SoftwareUpdate::quitApplication();
         },
         0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        HeldPictures h;
        ASSERT_EQ(h.held(), 2);
        // A quit is asked about before Qt closes any window: one it closed before the
        // main window's turn would stay closed.
        const CloseCount mainCloses(*h.window), otherCloses(h.other);

        const QuitRun stayed = runQuit(h, [&] { road.quit(h); },
                                   [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
        EXPECT_EQ(stayed.ended, 7) << "the run didn't go on (9: no question came)";
        EXPECT_EQ(stayed.title, QStringLiteral("2 page pictures aren\u2019t saved"));
        EXPECT_EQ(stayed.detail, JobTexts::quitQuestionDetail(2));
        EXPECT_EQ(stayed.quitButton, QStringLiteral("Quit Anyway"));
        EXPECT_TRUE(h.window->isVisible());
        EXPECT_TRUE(h.other.isVisible());
        EXPECT_EQ(mainCloses.count, road.closesAsked);
        EXPECT_EQ(otherCloses.count, 0);
        EXPECT_EQ(h.held(), 2);
        // Asked, the quit is declined for now: an update's install doesn't wait on a quit
        // that isn't coming.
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

// With nothing held a quit asks nothing; nor does a signal's, which nobody may be there
// to answer (a session ending, a kill that comes back as SIGKILL if it waits).
TEST(QuitQuestion, NothingHeldOrASignalQuitsWithoutAsking)
{
    {
        HeldPictures h;
        h.library.store->failPictureWrites(std::nullopt);  // room again: written as the quit asks
        const QuitRun run = runQuit(h, [&] { QTest::keyClick(h.window.get(), Qt::Key_Q, Qt::ControlModifier); },
                                [](QMessageBox&) {});
        EXPECT_EQ(run.ended, 0);
        EXPECT_EQ(run.title, QString());
        EXPECT_EQ(h.held(), 0);
    }
    {
        HeldPictures h;
        AppModel::installQuitHandlers();
        const QuitRun run = runQuit(h, [] { std::raise(SIGTERM); }, [](QMessageBox&) {});
        EXPECT_EQ(run.ended, 0);
        EXPECT_EQ(run.title, QString());
        EXPECT_EQ(h.held(), 2);
    }
}

} // namespace
