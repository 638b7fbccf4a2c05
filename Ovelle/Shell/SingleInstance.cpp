#include "Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray activateRequest = QByteArrayLiteral("activate\n");

QString runtimeFolder()
{
    // Qt makes and checks the runtime folder (owned by the user, mode 0700), falling
    // back to a private folder under /tmp when XDG_RUNTIME_DIR is unset.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::nameFor(const QString& libraryFolder)
{
    const QString path = QFileInfo(libraryFolder).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("ovelle-") + QString::fromLatin1(hash);
}

QString SingleInstance::socketPath() const
{
    return runtimeFolder() + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

QString SingleInstance::lockPath() const
{
    return runtimeFolder() + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

SingleInstance::Role SingleInstance::start(std::chrono::milliseconds wait)
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process has died is stale (QLockFile checks the pid), never one
    // that is merely old: a teacher may keep the app open for weeks.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Role::primary;
    m_lock.reset();
    return handOver(wait) ? Role::handedOver : Role::failed;
}

bool SingleInstance::listen()
{
    if (!m_lock || !m_lock->isLocked())
        return false;
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind is a dead process's.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        qWarning("Ovelle: could not listen on %s", qPrintable(socketPath()));
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
    return true;
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    // One short line is all a launch sends; anything longer or different is ignored.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(64);
    if (line == activateRequest)
        Q_EMIT activationRequested();
    socket->disconnectFromServer();
}

bool SingleInstance::handOver(std::chrono::milliseconds wait)
{
    QElapsedTimer clock;
    clock.start();
    // The running process may hold the lock a moment before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(activateRequest);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            return sent;
        }
        if (clock.elapsed() >= wait.count())
            return false;
        QThread::msleep(50);
    }
}
