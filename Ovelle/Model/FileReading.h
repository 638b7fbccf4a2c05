#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QString>

// Reading a file the user chose, whole, without letting it hang or swamp the app: a
// FIFO, a device or a folder is refused before anything is read (opening never waits for
// a writer), and so is a file over the size limit.
namespace FileReading {

struct Failure {
    enum class Kind {
        system,            // the file couldn't be opened or read: `systemText` says why
        notARegularFile,   // a FIFO, a device, a socket or a folder: nothing was read
        tooLarge,          // over the limit: refused by its size before any of it was read
    };
    Kind kind = Kind::system;
    // The system's text for why the file couldn't be opened or read (Kind::system).
    QString systemText;
};

Result<QByteArray, Failure> readRegularFile(const QString& path, qint64 maxBytes);

} // namespace FileReading
