#include "DebianPackage.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace SoftwareUpdate::DebianPackage {

namespace {

constexpr int startMs = 5000;
constexpr int runMs = 30000;
// A version field is a few dozen bytes; anything longer is not one.
constexpr qint64 longestOutput = 256;

} // namespace

std::optional<QString> version(const QString& packagePath)
{
    // The system's own dpkg-deb, not whatever a changed PATH would find first.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"),
                                                           {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (program.isEmpty()) {
        qWarning("Update layer: dpkg-deb was not found, so the package's version can't be read.");
        return std::nullopt;
    }
    QProcess dpkg;
    dpkg.setProgram(program);
    // An argument vector, no shell; the absolute path can't be taken for an option.
    dpkg.setArguments({QStringLiteral("--field"), QFileInfo(packagePath).absoluteFilePath(), QStringLiteral("Version")});
    dpkg.setStandardInputFile(QProcess::nullDevice());
    dpkg.start(QIODevice::ReadOnly);
    if (!dpkg.waitForStarted(startMs))
        return std::nullopt;
    if (!dpkg.waitForFinished(runMs)) {
        dpkg.kill();
        dpkg.waitForFinished(1000);
        return std::nullopt;
    }
    if (dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0)
        return std::nullopt;
    const QByteArray output = dpkg.readAllStandardOutput();
    if (output.size() > longestOutput)
        return std::nullopt;
    const QString value = QString::fromUtf8(output).trimmed();
    if (value.isEmpty() || value.contains(u'\n'))
        return std::nullopt;
    return value;
}

} // namespace SoftwareUpdate::DebianPackage
