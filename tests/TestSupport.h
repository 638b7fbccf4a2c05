#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>

// Helpers shared by the test executables.
namespace TestSupport {

// Path of a file under tests/data.
std::filesystem::path dataPath(const QString& relative);

// Reads a whole file; empty when it can't be read.
QByteArray readFile(const std::filesystem::path& path);

// A fresh, empty folder under the system's temporary folder, removed when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Runs a program with arguments and returns its standard output (empty on failure).
QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

} // namespace TestSupport
