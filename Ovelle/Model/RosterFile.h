#pragma once

#include "Exam/RosterImport.h"
#include "Model/FileReading.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The roster file the teacher chose, read as the app reads it: off the window's thread,
// whole, then decoded and imported.
namespace RosterFile {

// The largest file read as a roster, in bytes. A whole school's export fits with room to
// spare (off the window's thread, 16 MB imports in half a second at a peak near 150 MB,
// 63 MB in 2.5 s and 460 MB); a file past it is no class list, and reading it would
// only hold the import up.
inline constexpr qint64 maxBytes = 64 * 1024 * 1024;

// Why a file over maxBytes isn't imported, naming the limit.
QString tooLargeText();

// Reads, decodes and imports the file at `path`; any thread. Fails with the text shown
// to the teacher: the import's own failure; for a FIFO, a device or a folder the
// import's `unreadable`; tooLargeText() for a file over maxBytes, refused by its size
// before any of it is read; else the system's reason the file couldn't be read.
Result<RosterImport::Result, QString> read(const QString& path);

// The same, with the file's bytes taken from `reader` (given the path and maxBytes)
// in place of FileReading::readRegularFile: a seam for tests that hold a read back.
using ByteReader = std::function<Result<QByteArray, FileReading::Failure>(const QString& path, qint64 maxBytes)>;
Result<RosterImport::Result, QString> read(const QString& path, const ByteReader& reader);

} // namespace RosterFile
