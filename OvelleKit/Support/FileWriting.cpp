#include "FileWriting.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileWriting {

QString systemErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

std::optional<QString> writeAll(int descriptor, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return systemErrorText(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

namespace {

// What stands at `name` in the folder `folder`, the link itself for a link; none when
// nothing does or it can't be looked at.
std::optional<mode_t> typeAt(int folder, const char* name)
{
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status.st_mode;
}

bool replaceable(std::optional<mode_t> type)
{
    return !type || S_ISREG(*type) || S_ISLNK(*type);
}

Failure refusal(const std::filesystem::path& path)
{
    return Failure{notARegularFileText(QFile::decodeName(path.filename().c_str()))};
}

// Makes the temporary ".<name>.XXXXXX" in `folder` with `mode` (the umask taken off, as
// for any new file), as mkstemp names its files: six letters or digits, tried again when
// the name is taken. The descriptor, or -1 with errno set.
int makeTemporary(int folder, const std::string& name, mode_t mode, std::string& temporary)
{
    static constexpr char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = "." + name + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem;
        for (int i = 0; i < 6; ++i)
            temporary += characters[::arc4random_uniform(sizeof characters - 1)];
        const int descriptor =
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// The folder `path` is in, opened once: every later step names its files relative to
// it, so a link among the folders above that changes meanwhile can't send one step to
// another folder (a temporary made in one folder and renamed in another stayed behind, a
// whole copy each time). Opened for reading, so it can be synced; a folder that may be
// written but not read is opened only as a place.
int openFolderOf(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0 || errno != EACCES)
        return descriptor;
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

bool isReplaceable(const std::filesystem::path& path)
{
    return replaceable(typeAt(AT_FDCWD, path.c_str()));
}

QString notARegularFileText(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D isn\u2019t a regular file, so Ovelle left it as it is.").arg(name);
}

std::optional<Failure> replaceFile(const std::filesystem::path& path, const QByteArray& bytes,
                                   std::optional<mode_t> permissions, const Writer& write, const FolderSync& syncFolder)
{
    const Descriptor folder(openFolderOf(path));
    if (folder.get() < 0)
        return Failure{systemErrorText(errno)};
    const std::string name = path.filename().string();
    // Renaming over a FIFO or a device node would swap it for a plain file (as root, the
    // system's own /dev/null), so what stands there is looked at before anything is made.
    const std::optional<mode_t> replaced = typeAt(folder.get(), name.c_str());
    if (!replaceable(replaced))
        return refusal(path);
    // The kept mode is the file's permission bits only: setuid or setgid carried over
    // would make the new contents a program that runs as the old file's owner or group,
    // which nobody chose (editors and install drop them the same way).
    if (!permissions && replaced && S_ISREG(*replaced))
        permissions = *replaced & 0777;
    // A new file is made as every program makes one: rw-rw-rw- with the umask (and a
    // default ACL of the folder) taken off by the system. A given or kept mode is set
    // once the temporary exists, which is made with no more than that mode so its bytes
    // are never open to more users than the file's will be.
    std::string temporary;
    const int descriptor =
        makeTemporary(folder.get(), name, permissions ? (*permissions & 0666) : mode_t(0666), temporary);
    if (descriptor < 0)
        return Failure{systemErrorText(errno)};
    const auto removeTemporary = [&] { ::unlinkat(folder.get(), temporary.c_str(), 0); };
    const auto fail = [&](int error) {
        ::close(descriptor);
        removeTemporary();
        return Failure{systemErrorText(error)};
    };
    if (permissions && ::fchmod(descriptor, *permissions) != 0)
        return fail(errno);
    if (const std::optional<QString> failure = write(descriptor, bytes)) {
        ::close(descriptor);
        removeTemporary();
        return Failure{*failure};
    }
    if (::fsync(descriptor) != 0)
        return fail(errno);
    if (::close(descriptor) != 0) {
        const int error = errno;
        removeTemporary();
        return Failure{systemErrorText(error)};
    }
    // Looked at again: a long write leaves time for the name to be taken by something else.
    if (!replaceable(typeAt(folder.get(), name.c_str()))) {
        removeTemporary();
        return refusal(path);
    }
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        const int error = errno;
        removeTemporary();
        return Failure{systemErrorText(error)};
    }
    // The rename itself is written down with the folder. A file system that keeps no
    // record of folders to sync says so (EINVAL) and has nothing to lose; a folder opened
    // only as a place can't be synced (EBADF), as before folders were synced at all. Any
    // other failure comes after the rename: the new file is the one in place, and a
    // caller that took it for the old one would take away what it names.
    if (syncFolder(folder.get()) != 0 && errno != EINVAL && errno != EBADF)
        return Failure{systemErrorText(errno), true};
    return std::nullopt;
}

} // namespace FileWriting
