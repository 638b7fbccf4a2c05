#include "ExamLibrary.h"

#include "Support/Json.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& text)
{
    return fs::path(text.toStdString());
}

QString errorText(const std::error_code& error)
{
    return QString::fromStdString(error.message());
}

// The only way a name is made for a file or folder: the identifier's own upper-case
// text, never a stored string.
std::string fileName(const QUuid& id, const char* extension = "")
{
    return (Json::uuidText(id) + QLatin1String(extension)).toStdString();
}

// Creates a folder with its missing parents; an existing folder is fine, anything else
// in its place is the error.
std::optional<QString> makeFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return errorText(error);
    if (!fs::is_directory(folder, error))
        return errorText(error ? error : std::make_error_code(std::errc::not_a_directory));
    return std::nullopt;
}

// Replaces a file whole: QSaveFile writes a temporary beside it, syncs it and renames
// it over the old one, so the old file stays intact when anything fails.
std::optional<QString> writeAtomically(const fs::path& path, const QByteArray& bytes)
{
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return message;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// A whole regular file (symbolic links followed). Anything else (a folder, a pipe that
// would block, a device) is not read.
std::optional<QByteArray> readRegularFile(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

ExamLibrary::ExamLibrary(QString folder)
    : m_folder(std::move(folder))
{
}

QString ExamLibrary::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ovelle");
}

std::vector<ExamDocument> ExamLibrary::loadAll() const
{
    const fs::path tests = toPath(m_folder) / "Tests";
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(tests, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error))
        entries.push_back(it->path());

    std::vector<ExamDocument> documents;
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        if (entry.extension() != ".json" || name.starts_with("._"))
            continue;
        const auto bytes = readRegularFile(entry);
        if (!bytes)
            continue;
        auto document = Json::decodeValue<ExamDocument>(*bytes);
        if (!document)
            continue;
        documents.push_back(std::move(*document));
    }
    std::stable_sort(documents.begin(), documents.end(),
                     [](const ExamDocument& a, const ExamDocument& b) { return a.modified > b.modified; });
    return documents;
}

ExamLibrary::Outcome ExamLibrary::save(const ExamDocument& document) const
{
    const fs::path tests = toPath(m_folder) / "Tests";
    if (const auto failure = makeFolder(tests))
        return *failure;
    const auto bytes = Json::encodeValue(document);
    if (!bytes)
        return bytes.error();
    if (const auto failure = writeAtomically(tests / fileName(document.id(), ".json"), *bytes))
        return *failure;
    return std::monostate{};
}

void ExamLibrary::deleteTest(const QUuid& examID) const
{
    const fs::path folder = toPath(m_folder);
    std::error_code ignored;
    fs::remove(folder / "Tests" / fileName(examID, ".json"), ignored);
    fs::remove_all(folder / "Images" / fileName(examID), ignored);
}

ExamLibrary::Outcome ExamLibrary::saveImages(const std::map<QUuid, QByteArray>& images, const Exam& exam) const
{
    if (images.empty())
        return std::monostate{};
    const fs::path folder = toPath(m_folder) / "Images" / fileName(exam.id);
    if (const auto failure = makeFolder(folder))
        return *failure;
    for (const auto& [id, bytes] : images)
        if (const auto failure = writeAtomically(folder / fileName(id, ".jpg"), bytes))
            return *failure;
    return std::monostate{};
}

std::optional<QByteArray> ExamLibrary::imageData(const QUuid& image, const Exam& exam) const
{
    return readRegularFile(toPath(m_folder) / "Images" / fileName(exam.id) / fileName(image, ".jpg"));
}

void ExamLibrary::removeImages(const std::vector<QUuid>& images, const Exam& exam) const
{
    const fs::path folder = toPath(m_folder) / "Images" / fileName(exam.id);
    for (const QUuid& image : images) {
        std::error_code ignored;
        fs::remove(folder / fileName(image, ".jpg"), ignored);
    }
}
