#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

// One running Ovelle per user and library. Two processes over one library would each
// save their own copy of a test and overwrite the other's edits, so a second launch
// hands over to the running one, which comes forward, and the second exits.
//
// The first process holds a lock file and listens on a local socket, both in the
// user's private runtime folder (XDG_RUNTIME_DIR, mode 0700) and the socket open to the
// same user only. A later one finds the lock held, connects and asks the first to come
// forward.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,     // this process runs the app: call listen() once the application exists
        handedOver,  // another process runs it and was asked to come forward: exit
        failed,      // another process holds the lock but could not be reached
    };

    // `name` identifies the library: the same name, the same single instance.
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name for a library folder, made from the folder's absolute path so two
    // libraries (tests, a second user profile) never meet.
    static QString nameFor(const QString& libraryFolder);

    // Takes the lock, or hands over to the process holding it. A process that holds the
    // lock but is still starting is retried for up to `wait`. Needs no application
    // object, so a second launch leaves before making one.
    Role start(std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

    // For the primary process, once the application object exists: listens for later
    // launches, which then raise activationRequested(). False when the socket can't be
    // made (later launches then wait and give up; the lock still keeps them off the
    // library).
    bool listen();

    // Where the socket and its lock live.
    QString socketPath() const;
    QString lockPath() const;

Q_SIGNALS:
    // A later launch asked this one to come forward.
    void activationRequested();

private:
    bool handOver(std::chrono::milliseconds wait);
    void readRequest(class QLocalSocket* socket);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
