#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QString>

// Reading a file the user chose, whole, without letting it hang or swamp the app: a
// FIFO, a device or a folder is refused before anything is read (opening never waits for
// a writer), and so is a file over the size limit.
namespace FileReading {

struct Failure {
    // True when the path is not a regular file or is over the limit: nothing was read.
    bool refused = false;
    // Otherwise the system's text for why it couldn't be opened or read.
    QString systemText;
};

Result<QByteArray, Failure> readRegularFile(const QString& path, qint64 maxBytes);

} // namespace FileReading
