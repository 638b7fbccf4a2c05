#include "ExamLibrary.h"

#include "Scan/Grader.h"
#include "Support/FileWriting.h"
#include "Support/Json.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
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

// Replaces a file whole (see FileWriting::replaceFile): the old file stays intact when
// anything fails, and a failure carries the system's own reason ("No space left on
// device"), which the caller shows the teacher. As a file created in the library folder
// is by default: readable by all, written by its owner.
std::optional<QString> writeAtomically(const fs::path& path, const QByteArray& bytes)
{
    return FileWriting::replaceFile(path, bytes, mode_t(0644));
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

// What loading makes of a stored file: the document, or none when it can't be read or
// decoded.
std::optional<ExamDocument> loadDocument(const fs::path& path)
{
    const auto bytes = readRegularFile(path);
    if (!bytes)
        return std::nullopt;
    auto document = Json::decodeValue<ExamDocument>(*bytes);
    if (!document)
        return std::nullopt;
    return std::move(*document);
}

// A file in the place of a document that is about to be written, and that loading
// skipped (damaged, or written by a newer release), may hold the only copy of a class's
// sheets: it is moved aside to "<name>.unreadable" (then "-2", "-3", …), where it no
// longer loads, rather than written over. The move's failure ends the save.
std::optional<QString> keepUnloadable(const fs::path& file)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::exists(status) || loadDocument(file))
        return std::nullopt;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        fs::path kept = file;
        kept += attempt == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(attempt);
        if (fs::exists(fs::symlink_status(kept, error)))
            continue;
        fs::rename(file, kept, error);
        if (error)
            return errorText(error);
        return std::nullopt;
    }
    return errorText(std::make_error_code(std::errc::file_exists));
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

    std::vector<fs::path> files;
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        if (entry.extension() == ".json" && !name.starts_with("._"))
            files.push_back(entry);
    }

    // A graded class's file is megabytes of JSON (its ID and name crops are stored
    // inline), so a library of a hundred tests is seconds of parsing before the window
    // shows: the files are parsed side by side. Each slot keeps its listing position, so
    // which of two files with one identifier comes first doesn't depend on the timing.
    std::vector<std::optional<ExamDocument>> loaded(files.size());
    std::vector<std::exception_ptr> failures(files.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            try {
                loaded[i] = loadDocument(files[i]);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    // This thread reads too, so it starts one fewer than it uses. The cores counted are
    // the ones this process may run on: under a CPU set, more threads only take turns.
    const std::size_t threads = std::min<std::size_t>(files.size(), std::max(1, Grader::availableCores()));
    {
        std::vector<std::jthread> helpers;
        for (std::size_t k = 1; k < threads; ++k)
            helpers.emplace_back(work);
        work();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    std::vector<ExamDocument> documents;
    documents.reserve(files.size());
    for (auto& document : loaded)
        if (document)
            documents.push_back(std::move(*document));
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
    const fs::path file = tests / fileName(document.id(), ".json");
    if (const auto failure = keepUnloadable(file))
        return *failure;
    if (const auto failure = writeAtomically(file, *bytes))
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
