#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

#include <sys/types.h>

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

// Replaces `path` whole: the bytes go to a hidden temporary beside it
// (".<name>.XXXXXX"), are synced, get `permissions` (none: those of the file replaced,
// else rw-r--r--), and the temporary is renamed over `path`, so the old file stays whole
// when anything fails. A symbolic link at `path` is itself replaced, never followed. None
// on success, else the system's reason; the temporary is gone either way.
std::optional<QString> replaceFile(const std::filesystem::path& path, const QByteArray& bytes,
                                   std::optional<mode_t> permissions, const Writer& write = writeAll);

} // namespace FileWriting
