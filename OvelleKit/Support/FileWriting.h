#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

// Writing files so that a failure says why in the system's own words ("No space left on
// device", "Permission denied"): the library's saves and the app's exports alike. A
// short write is carried on until every byte is down or the system gives its reason.
namespace FileWriting {

// The system's text for an errno value.
QString systemErrorText(int error);

// Writes every byte to an open descriptor, carrying on after short writes and
// interruptions. None on success, else the system's reason.
std::optional<QString> writeAll(int descriptor, const QByteArray& bytes);

// How replaceFile puts the bytes into its temporary: writeAll, or a stand-in for tests.
using Writer = std::function<std::optional<QString>(int descriptor, const QByteArray& bytes)>;

// How replaceFile syncs the folder after its rename: fsync, or a stand-in for tests.
using FolderSync = std::function<int(int descriptor)>;

// Why replaceFile failed: the system's reason, or the refusal. `inPlace` when the new
// file took the old one's place all the same: the rename was made, but syncing the folder
// after it failed (an I/O error), so the system couldn't confirm that the rename is on
// the disk and will outlast a power cut. The file read from then on is the new one.
struct Failure {
    QString reason;
    bool inPlace = false;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// Whether replaceFile puts its file at `path`: nothing is there, a regular file, or a
// symbolic link (replaced itself). Anything else (a FIFO, a device, a socket, a folder)
// is left alone. A path that can't be looked at counts as replaceable, so that writing
// it gives the system's own reason.
bool isReplaceable(const std::filesystem::path& path);

// The refusal for a name that isn't a regular file: "“<name>” isn’t a regular file, so
// Ovelle left it as it is."
QString notARegularFileText(const QString& name);

// Replaces `path` whole: the bytes go to a hidden temporary beside it (".<name>.XXXXXX",
// six letters or digits), are synced, get their permissions, and the temporary is renamed
// over `path`, so the old file stays whole when anything fails. The folder `path` is in is
// found once, when the write starts, and held open: the temporary is made, renamed and
// removed in that folder, and the rename synced with it, whatever a link among the
// folders above comes to name meanwhile. The permissions are
// `permissions` when given; else a regular file replaced keeps its permission bits (rwx
// for owner, group and others; setuid, setgid and sticky are dropped), and a new file
// gets rw-rw-rw- less the process's umask, as any new file does. The temporary never has
// more permissions than the file it becomes. A symbolic link at `path` is itself
// replaced, never followed. Only a regular file, a link or a new name is replaced:
// anything else is refused with notARegularFileText, before the temporary is made and
// again just before the rename, and left as it is. None on success, else the system's
// reason or that refusal (in place when only the folder's sync after the rename failed);
// the temporary is gone either way.
std::optional<Failure> replaceFile(const std::filesystem::path& path, const QByteArray& bytes,
                                   std::optional<mode_t> permissions, const Writer& write = writeAll,
                                   const FolderSync& syncFolder = ::fsync);

} // namespace FileWriting
