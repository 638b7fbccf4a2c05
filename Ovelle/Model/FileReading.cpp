#include "FileReading.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace FileReading {

namespace {

Failure systemFailure(int error)
{
    return Failure{Failure::Kind::system,
                   QString::fromStdString(std::error_code(error, std::generic_category()).message())};
}

} // namespace

Result<QByteArray, Failure> readRegularFile(const QString& path, qint64 maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    // The type is checked on the open descriptor, so a path swapped after a check can't
    // slip through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemFailure(errno);
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return systemFailure(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{Failure::Kind::notARegularFile, {}};
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        return Failure{Failure::Kind::tooLarge, {}};
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return systemFailure(error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<qsizetype>(n));
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() > maxBytes) {
            ::close(fd);
            return Failure{Failure::Kind::tooLarge, {}};
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace FileReading
