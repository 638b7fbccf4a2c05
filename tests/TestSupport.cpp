#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

namespace TestSupport {

std::filesystem::path dataPath(const QString& relative)
{
    return std::filesystem::path(OVELLE_TEST_DATA) / relative.toStdString();
}

QByteArray readFile(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TemporaryFolder::TemporaryFolder()
{
    m_path = std::filesystem::temp_directory_path()
        / ("ovelle-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    std::filesystem::create_directories(m_path);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

} // namespace TestSupport
