#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

#include <clocale>
#include <cstdlib>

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

GermanNumbers::GermanNumbers()
{
    const QString target = QString::fromStdString((m_folder.path() / "de_DE.UTF-8").string());
    runTool(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
    const char* oldLocPath = std::getenv("LOCPATH");
    m_hadLocPath = oldLocPath != nullptr;
    m_savedLocPath = oldLocPath ? oldLocPath : "";
    const char* oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    m_savedNumeric = oldNumeric ? oldNumeric : "C";
    setenv("LOCPATH", m_folder.path().c_str(), 1);
    m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr
        && std::string(std::localeconv()->decimal_point) == ",";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

GermanNumbers::~GermanNumbers()
{
    QLocale::setDefault(m_savedDefault);
    std::setlocale(LC_NUMERIC, m_savedNumeric.c_str());
    if (m_hadLocPath)
        setenv("LOCPATH", m_savedLocPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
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
