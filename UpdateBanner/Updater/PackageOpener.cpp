#include "PackageOpener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SoftwareUpdate {

// xdg-open hands the file to the desktop's own opener (gio open, kde-open, exo-open), which
// starts the handler for .deb files and ends at once: a few hundred milliseconds on a
// cold start, and a failure (no handler, nothing could start it) comes back as fast. Two
// seconds leaves room for a slow machine, yet is short to wait before the app quits. An
// opener still running then (xdg-open running a handler itself, without a desktop) is
// taken to have started the installer, as it most likely did.
const std::chrono::milliseconds openerWatch{2000};

namespace {

// How often the opener is looked at while it is watched, and afterwards until it ends.
constexpr std::chrono::milliseconds pollWhileWatched{20};
constexpr std::chrono::seconds pollAfterwards{1};

// One started opener: reports its outcome once, then stays only to collect the process.
class OpenerWatch : public QObject {
public:
    OpenerWatch(pid_t id, std::chrono::milliseconds watch, std::function<void(InstallerLaunch)> done)
        : QObject(QCoreApplication::instance()), m_id(id), m_watch(watch), m_done(std::move(done))
    {
        m_started.start();
        m_timer.setInterval(pollWhileWatched);
        connect(&m_timer, &QTimer::timeout, this, &OpenerWatch::look);
        m_timer.start();
    }

private:
    void look()
    {
        int status = 0;
        const pid_t ended = ::waitpid(m_id, &status, WNOHANG);
        if (ended < 0 && errno == EINTR)
            return;
        if (ended == 0) {
            if (m_done && m_started.hasExpired(m_watch.count())) {
                report(InstallerLaunch{InstallerLaunch::Outcome::started, identifyProcess(m_id)});
                m_timer.setInterval(pollAfterwards);
            }
            return;
        }
        m_timer.stop();
        if (ended < 0) {
            // Collected elsewhere: its status is unknown, and a failure can't be told.
            qWarning("Update layer: the package opener's exit status couldn't be read.");
            report(InstallerLaunch{InstallerLaunch::Outcome::started, std::nullopt});
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            report(InstallerLaunch{InstallerLaunch::Outcome::started, std::nullopt});
        } else {
            if (m_done) {
                if (WIFEXITED(status))
                    qWarning("Update layer: the package opener ended with status %d.", WEXITSTATUS(status));
                else
                    qWarning("Update layer: the package opener was ended by signal %d.", WTERMSIG(status));
            }
            report(InstallerLaunch{InstallerLaunch::Outcome::notOpened, std::nullopt});
        }
        deleteLater();
    }

    // Only the first report counts: after the watch, the process is only collected.
    void report(const InstallerLaunch& launch)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(launch);
    }

    pid_t m_id;
    std::chrono::milliseconds m_watch;
    std::function<void(InstallerLaunch)> m_done;
    QElapsedTimer m_started;
    QTimer m_timer;
};

// Starts the opener, or answers the reason it couldn't be (an errno value).
int spawn(const QString& opener, const QString& packagePath, pid_t& id)
{
    QByteArray program = QFile::encodeName(opener);
    QByteArray argument = QFile::encodeName(QFileInfo(packagePath).absoluteFilePath());
    char* arguments[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals as a fresh program expects them, whatever this process blocks or ignores.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A session of its own: the app quitting, or its terminal closing, leaves it running.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawn(&id, program.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

void openPackage(const QString& opener, const QString& packagePath, std::chrono::milliseconds watch,
                 std::function<void(InstallerLaunch)> done)
{
    Q_ASSERT(QCoreApplication::instance());
    pid_t id = 0;
    if (const int error = spawn(opener, packagePath, id)) {
        qWarning("Update layer: %s couldn't be started: %s", qPrintable(opener), strerror(error));
        QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done)] { done(InstallerLaunch{}); });
        return;
    }
    new OpenerWatch(id, watch, std::move(done));
}

} // namespace SoftwareUpdate
