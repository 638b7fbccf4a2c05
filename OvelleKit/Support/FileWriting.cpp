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

// What stands at a path, the link itself for a link; none when nothing does or it can't
// be looked at.
std::optional<mode_t> typeAt(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status.st_mode;
}

bool replaceable(std::optional<mode_t> type)
{
    return !type || S_ISREG(*type) || S_ISLNK(*type);
}

std::optional<QString> refusal(const std::filesystem::path& path)
{
    return notARegularFileText(QFile::decodeName(path.filename().c_str()));
}

// Makes the temporary ".<name>.XXXXXX" beside `path` with `mode` (the umask taken off,
// as for any new file), as mkstemp names its files: six letters or digits, tried again
// when the name is taken. The descriptor, or -1 with errno set.
int makeTemporary(const std::filesystem::path& path, mode_t mode, std::string& temporary)
{
    static constexpr char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = (path.parent_path() / ("." + path.filename().string() + ".")).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem;
        for (int i = 0; i < 6; ++i)
            temporary += characters[::arc4random_uniform(sizeof characters - 1)];
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool isReplaceable(const std::filesystem::path& path)
{
    return replaceable(typeAt(path));
}

QString notARegularFileText(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D isn\u2019t a regular file, so Ovelle left it as it is.").arg(name);
}

std::optional<QString> replaceFile(const std::filesystem::path& path, const QByteArray& bytes,
                                   std::optional<mode_t> permissions, const Writer& write)
{
    // Renaming over a FIFO or a device node would swap it for a plain file (as root, the
    // system's own /dev/null), so what stands there is looked at before anything is made.
    const std::optional<mode_t> replaced = typeAt(path);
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
    const int descriptor = makeTemporary(path, permissions ? (*permissions & 0666) : mode_t(0666), temporary);
    if (descriptor < 0)
        return systemErrorText(errno);
    const auto fail = [&](int error) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return systemErrorText(error);
    };
    if (permissions && ::fchmod(descriptor, *permissions) != 0)
        return fail(errno);
    if (const std::optional<QString> failure = write(descriptor, bytes)) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return failure;
    }
    if (::fsync(descriptor) != 0)
        return fail(errno);
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return systemErrorText(error);
    }
    // Looked at again: a long write leaves time for the name to be taken by something else.
    if (!isReplaceable(path)) {
        ::unlink(temporary.c_str());
        return refusal(path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return systemErrorText(error);
    }
    return std::nullopt;
}

} // namespace FileWriting
