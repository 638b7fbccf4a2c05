#include "FileWriting.h"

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

std::optional<QString> replaceFile(const std::filesystem::path& path, const QByteArray& bytes,
                                   std::optional<mode_t> permissions, const Writer& write)
{
    if (!permissions) {
        struct stat replaced {};
        permissions = ::stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)
            ? replaced.st_mode & 07777
            : mode_t(0644);
    }
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        return systemErrorText(errno);
    const auto fail = [&](int error) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return systemErrorText(error);
    };
    if (::fchmod(descriptor, *permissions) != 0)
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
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return systemErrorText(error);
    }
    return std::nullopt;
}

} // namespace FileWriting
