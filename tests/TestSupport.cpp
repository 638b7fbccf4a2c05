#include "TestSupport.h"

#include "Scan/GrayImage.h"
#include "Sheets/ScanSimulator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <QWidget>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace TestSupport {

std::filesystem::path dataPath(const QString& relative)
{
    return std::filesystem::path(OVELLE_TEST_DATA) / relative.toStdString();
}

QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format))
        return {};
    return bytes;
}

QString writeFile(const std::filesystem::path& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString((folder / name.toStdString()).string());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "couldn't write " << path.toStdString();
    return path;
}

QString writeScanPdf(const std::filesystem::path& folder, const QString& name, const std::vector<GrayImage>& pages,
                     double dpi)
{
    const std::optional<QByteArray> pdf = ScanSimulator::scanPDF(pages, dpi);
    if (!pdf)
        ADD_FAILURE() << "couldn't make the PDF " << name.toStdString();
    return writeFile(folder, name, pdf.value_or(QByteArray()));
}

QByteArray readFile(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool makeSpecialFile(const std::filesystem::path& path, SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::fifo:
        return ::mkfifo(path.c_str(), 0644) == 0;
    case SpecialFile::socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.native().size() >= sizeof address.sun_path)
            return false;
        std::strcpy(address.sun_path, path.c_str());
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return false;
        const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(descriptor);
        return bound;
    }
    case SpecialFile::device:
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    }
    return false;
}

const char* specialFileName(SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::fifo: return "a FIFO";
    case SpecialFile::socket: return "a socket";
    case SpecialFile::device: return "a device node";
    }
    return "?";
}

Umask::Umask(unsigned mask) : m_saved(::umask(static_cast<mode_t>(mask))) {}

Umask::~Umask()
{
    ::umask(static_cast<mode_t>(m_saved));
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

PdfFile::PdfFile(const QByteArray& bytes, const QString& fileName)
    : m_fileName(fileName)
{
    QFile file(path());
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QString PdfFile::path() const
{
    return folder() + QLatin1Char('/') + m_fileName;
}

QString PdfFile::folder() const
{
    return QString::fromStdString(m_folder.path().string());
}

std::map<QString, QString> PdfFile::info(int firstPage, int lastPage) const
{
    QStringList arguments;
    if (firstPage > 0)
        arguments << QStringLiteral("-f") << QString::number(firstPage) << QStringLiteral("-l")
                  << QString::number(lastPage);
    int exitCode = -1;
    const QString text = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), arguments << path(), &exitCode));
    std::map<QString, QString> fields;
    if (exitCode != 0)
        return fields;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            fields[line.left(colon)] = line.mid(colon + 1).trimmed();
    }
    return fields;
}

int PdfFile::pageCount() const
{
    const auto fields = info();
    const auto found = fields.find(QStringLiteral("Pages"));
    return found == fields.end() ? -1 : found->second.toInt();
}

QString PdfFile::text(int page, bool layout) const
{
    QStringList arguments;
    if (layout)
        arguments << QStringLiteral("-layout");
    arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page) << path()
              << QStringLiteral("-");
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), arguments));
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

QFileDialog* visibleFileDialog(int timeoutMs)
{
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    }, timeoutMs);
    return found;
}

void saveShot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("OVELLE_SCREENSHOTS");
    if (!folder.isEmpty() && widget)
        widget->grab().save(QDir(folder).filePath(name));
}

} // namespace TestSupport
