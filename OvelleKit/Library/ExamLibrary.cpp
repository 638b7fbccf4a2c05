#include "ExamLibrary.h"

#include "Support/FileWriting.h"
#include "Support/Json.h"
#include "Support/Parallel.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <set>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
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
// anything fails before the rename, and a failure carries the system's own reason ("No
// space left on device"), which the caller shows the teacher. A new file is as private as
// the user's umask makes it (the tests hold students' names and grades); a file replaced
// keeps its permissions.
std::optional<FileWriting::Failure> writeAtomically(const fs::path& path, const QByteArray& bytes)
{
    return FileWriting::replaceFile(path, bytes, std::nullopt);
}

// An open file or folder, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    bool ok() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// A stored file read whole, with its stamp as read.
struct ReadFile {
    QByteArray bytes;
    ExamLibrary::FileStamp stamp;
};

std::int64_t nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

ExamLibrary::FileStamp stampOf(const struct stat& info)
{
    return {static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), static_cast<std::uint64_t>(info.st_ino),
            nanoseconds(info.st_ctim)};
}

// The whole regular file open at `descriptor`, of at most `limit` bytes; the descriptor
// stays open. Anything else (a folder, a pipe that would block, a device, a file over the
// limit) is not read, and a read that fails in any way gives none. What is checked is
// what is read: the open file itself.
std::optional<ReadFile> readOpenFile(int descriptor, std::int64_t limit)
{
    struct stat info = {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return std::nullopt;
    ReadFile file{{}, stampOf(info)};
    try {
        // One byte more than the size, to see a file that grew past the limit meanwhile.
        file.bytes.resize(static_cast<qsizetype>(std::min<std::int64_t>(info.st_size, limit) + 1));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    qsizetype filled = 0;
    for (;;) {
        if (filled == file.bytes.size()) {
            if (filled > limit)
                return std::nullopt;
            file.bytes.resize(std::min<qsizetype>(filled * 2, static_cast<qsizetype>(limit) + 1));
        }
        const ssize_t got = ::read(descriptor, file.bytes.data() + filled, static_cast<std::size_t>(file.bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > limit)
        return std::nullopt;
    file.bytes.truncate(filled);
    return file;
}

// A whole regular file (symbolic links followed) of at most `limit` bytes, as
// readOpenFile reads it.
std::optional<ReadFile> readRegularFile(const fs::path& path, std::int64_t limit)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return file.ok() ? readOpenFile(file.get(), limit) : std::nullopt;
}

// The keys whose values are picture bytes (Base64 PNG crops): nine tenths of a graded
// class's file.
bool isPictureKey(std::string_view key)
{
    return key == "crop" || key == "idCrop" || key == "nameCrop";
}

// The index just past the string whose opening quote is at `open`, or none when it
// doesn't end. A quote preceded by an odd run of backslashes is escaped.
std::optional<qsizetype> stringEnd(const QByteArray& bytes, qsizetype open)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype at = open + 1; at < size;) {
        const void* found = std::memchr(data + at, '"', static_cast<std::size_t>(size - at));
        if (!found)
            return std::nullopt;
        const qsizetype quote = static_cast<const char*>(found) - data;
        qsizetype slashes = 0;
        while (quote - 1 - slashes > open && data[quote - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return quote + 1;
        at = quote + 1;
    }
    return std::nullopt;
}

// Whether a string's text is read by the JSON reader byte for byte: printable ASCII, no
// escapes. Anything else (a control character, which the reader refuses raw, a byte of
// UTF-8 it must check, an escape it must decode) stays in the text for the reader.
// Sixteen bytes at a time where the processor has SSE2 (every x86-64 does): a graded
// class's crops are megabytes, and checked so they add about 1% to reading it whole
// (measured with perf over a hundred classes; eight bytes at a time by word arithmetic
// added 5%).
bool isPlainText(const char* text, qsizetype size)
{
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        // Compared as signed bytes, 0x80 to 0xFF are below zero, so below a space too.
        const __m128i odd = _mm_or_si128(_mm_cmpgt_epi8(space, bytes),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, del), _mm_cmpeq_epi8(bytes, backslash)));
        if (_mm_movemask_epi8(odd) != 0)
            return false;
    }
#endif
    for (; at < size; ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c >= 0x7F || c == '\\')
            return false;
    }
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where a picture value's text is in the stored bytes.
struct Span {
    qsizetype begin = 0;
    qsizetype size = 0;
};

// The stored bytes with the picture values taken out, so that the JSON reader, which
// goes through a string byte by byte, skips the megabytes of crops. Without `taken` each
// value is emptied (""), for a summary; with it, each value of plain text (isPlainText)
// becomes `marker` followed by its number (a JSON string, `marker` already escaped) and
// its text goes to `taken`, to be put back after parsing: the whole read then accepts
// exactly what the reader accepts of the whole text. Only plainly written keys are
// recognised; a key written with escapes keeps its value, which is then only read more
// slowly. Outside strings there are no quotes, so the scan jumps from string to string.
// Bytes that aren't well-formed are returned as they are, for the reader to refuse.
QByteArray withoutPictures(const QByteArray& bytes, const QByteArray& marker = {}, std::vector<Span>* taken = nullptr)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    QByteArray result;
    result.reserve(size / 8);
    qsizetype copied = 0;          // bytes before this are in `result`
    qsizetype keyColon = -1;       // where the colon after the last picture key is
    for (qsizetype at = 0; at < size;) {
        const void* found = std::memchr(data + at, '"', static_cast<std::size_t>(size - at));
        if (!found)
            break;
        const qsizetype open = static_cast<const char*>(found) - data;
        const auto end = stringEnd(bytes, open);
        if (!end)
            return bytes;
        qsizetype before = open - 1;
        while (before >= 0 && isSpace(data[before]))
            --before;
        const Span value{open + 1, *end - open - 2};
        if (keyColon >= 0 && before == keyColon && (!taken || isPlainText(data + value.begin, value.size))) {
            // The value of a picture key: keep the quotes, replace what is between them.
            result.append(data + copied, open + 1 - copied);
            if (taken) {
                result.append(marker).append(QByteArray::number(static_cast<qsizetype>(taken->size())));
                taken->push_back(value);
            }
            copied = *end - 1;
            keyColon = -1;
            at = *end;
            continue;
        }
        qsizetype after = *end;
        while (after < size && isSpace(data[after]))
            ++after;
        const bool isKey = after < size && data[after] == ':';
        keyColon = isKey && isPictureKey(std::string_view(data + value.begin, static_cast<std::size_t>(value.size)))
                       ? after
                       : -1;
        at = *end;
    }
    result.append(data + copied, size - copied);
    return result;
}

// Puts the taken picture values back where the reader reads pictures (a sheet's ID and
// name crops, its flags' crops), so the parsed value is what parsing the whole text
// gives. Placeholders anywhere else are under keys the reader doesn't read.
void putPicturesBack(Json::Value& document, const std::string& marker, const QByteArray& bytes,
                     const std::vector<Span>& taken)
{
    const auto restore = [&](Json::Value& holder, const char* key) {
        if (!holder.is_object())
            return;
        const auto found = holder.find(key);
        if (found == holder.end() || !found->is_string())
            return;
        const std::string& text = found->get_ref<const std::string&>();
        if (!text.starts_with(marker))
            return;
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(text.data() + marker.size(), text.data() + text.size(), index);
        if (error != std::errc() || end != text.data() + text.size() || index >= taken.size())
            return;
        *found = std::string(bytes.constData() + taken[index].begin, static_cast<std::size_t>(taken[index].size));
    };
    if (!document.is_object())
        return;
    const auto sheets = document.find("sheets");
    if (sheets == document.end() || !sheets->is_array())
        return;
    for (Json::Value& sheet : *sheets) {
        restore(sheet, "idCrop");
        restore(sheet, "nameCrop");
        if (!sheet.is_object())
            continue;
        const auto flags = sheet.find("flags");
        if (flags != sheet.end() && flags->is_array())
            for (Json::Value& flag : *flags)
                restore(flag, "crop");
    }
}

// The document stored bytes hold, or none when they can't be decoded. The picture
// values are parsed apart from the rest (see withoutPictures) and put back before the
// strict reader reads the whole: reading a graded class went from about 25 to 8 ms.
// Nothing the bytes hold ends the load: an allocation that fails on a huge array is a
// damaged file like any other.
std::optional<ExamDocument> decodeDocument(const QByteArray& bytes)
{
    try {
        // A marker no file can hold: a control character and a number drawn for this read.
        const std::string marker = "\x01" + std::to_string(QRandomGenerator::global()->generate64()) + ":";
        std::vector<Span> taken;
        const QByteArray text = withoutPictures(bytes, "\\u0001" + QByteArray::fromStdString(marker.substr(1)), &taken);
        std::optional<Json::Value> value = Json::parse(text, nullptr);
        if (!value)
            return std::nullopt;
        putPicturesBack(*value, marker, bytes, taken);
        return Json::read<ExamDocument>(*value);
    } catch (...) {
        return std::nullopt;
    }
}

// The same without the picture values at all (each read as empty), for a summary.
std::optional<ExamDocument> decodeWithoutPictures(const QByteArray& bytes)
{
    try {
        auto document = Json::decodeValue<ExamDocument>(withoutPictures(bytes));
        if (!document)
            return std::nullopt;
        return std::move(*document);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ExamDocument> loadDocument(const fs::path& path)
{
    try {
        const auto file = readRegularFile(path, ExamLibrary::maxDocumentBytes);
        return file ? decodeDocument(file->bytes) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// A file in the place of a document that is about to be written, and that doesn't hold
// that document's test (it doesn't load: damaged, or written by a newer release; or it
// loads as another test: a copy put under the wrong name, a backup restored there), may
// hold the only copy of a class's sheets: it is moved aside to "<name>.unreadable" (then
// "-2", "-3", …), where it no longer loads, rather than written over. The move's failure
// ends the save.
std::optional<QString> keepUnloadable(const fs::path& file, const QUuid& examID)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::exists(status))
        return std::nullopt;
    if (const auto held = loadDocument(file); held && held->id() == examID)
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

namespace {

// The files of Tests/ that may hold a test, in listing order: hidden entries are listed
// too; the extension must be exactly "json" and names beginning "._" (copies of a file's
// metadata left by other systems) are not tests.
std::vector<fs::path> testFiles(const fs::path& tests)
{
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator it(tests, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::path& entry = it->path();
        if (entry.extension() == ".json" && !entry.filename().string().starts_with("._"))
            files.push_back(entry);
    }
    return files;
}

template <typename T, typename Modified>
void newestFirst(std::vector<T>& items, Modified modified)
{
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return modified(a) > modified(b); });
}

// A test's summary and the pictures it names, read from the stored bytes with the
// pictures' bytes left out.
std::optional<std::pair<TestSummary, std::vector<QUuid>>> summarise(const QByteArray& bytes)
{
    const auto document = decodeWithoutPictures(bytes);
    if (!document)
        return std::nullopt;
    return std::pair{TestSummary::of(*document), document->pictures()};
}

std::int64_t nowNs()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// A summary is cached only for a file last written and last changed this long before the
// listing began: a file system's clock advances in ticks (a few milliseconds here,
// seconds on some network and FAT disks), and a rewrite within the tick of the read, at
// the same size and with a reused inode, would look unchanged.
constexpr std::int64_t settledNs = std::int64_t(3) * 1000000000;

constexpr std::int64_t maxCacheBytes = std::int64_t(64) * 1024 * 1024;
// 2: stamps with the status-change time. A cache of another format is read past, once.
constexpr int cacheFormat = 2;

// Every sheet, flag and issue a summary counts is an object of its own in the file, with
// at least its identifier ("id":"<36 characters>"): a file has fewer of them than this
// many bytes each.
constexpr std::int64_t leastBytesPerCountedItem = 40;

// Whether a summary could be that of the file stamped so: plausible in itself, and
// counting no more than the file has room for.
bool couldSummarise(const TestSummary& summary, const ExamLibrary::FileStamp& stamp)
{
    return summary.isPlausible()
           && std::int64_t(summary.gradedSheets) + summary.openItems <= stamp.size / leastBytesPerCountedItem;
}

fs::path cachePath(const fs::path& folder)
{
    return folder / ".summaries.json";
}

struct CachedSummary {
    ExamLibrary::FileStamp stamp;
    TestSummary summary;
};

// The cache by file name; empty when it is missing, damaged or of another format, and
// without the entries whose summary no file could have.
std::map<std::string, CachedSummary> readCache(const fs::path& folder)
{
    std::map<std::string, CachedSummary> cache;
    try {
        const auto file = readRegularFile(cachePath(folder), maxCacheBytes);
        if (!file)
            return cache;
        QString error;
        const auto value = Json::parse(file->bytes, &error);
        if (!value || Json::toInt(Json::required(*value, "format")) != cacheFormat)
            return cache;
        for (const Json::Value& entry : Json::array(Json::required(*value, "tests"))) {
            CachedSummary cached;
            cached.stamp.size = Json::toInt64(Json::required(entry, "size"));
            cached.stamp.modifiedNs = Json::toInt64(Json::required(entry, "modified"));
            cached.stamp.inode = Json::toUInt64(Json::required(entry, "inode"));
            cached.stamp.changedNs = Json::toInt64(Json::required(entry, "changed"));
            cached.summary = Json::readKey<TestSummary>(entry, "summary");
            // Only a copy: one no file could have is not shown, and its file is read.
            if (couldSummarise(cached.summary, cached.stamp))
                cache[Json::toString(Json::required(entry, "file")).toStdString()] = std::move(cached);
        }
    } catch (...) {
        cache.clear();
    }
    return cache;
}

} // namespace

std::vector<ExamDocument> ExamLibrary::loadAll() const
{
    const std::vector<fs::path> files = testFiles(toPath(m_folder) / "Tests");
    // Files are read side by side. Each slot keeps its listing position, so which of two
    // files with one identifier comes first doesn't depend on the timing.
    std::vector<std::optional<ExamDocument>> loaded(files.size());
    Parallel::forEachIndex(files.size(), [&](std::size_t i) { loaded[i] = loadDocument(files[i]); });

    std::vector<ExamDocument> documents;
    documents.reserve(files.size());
    for (auto& document : loaded)
        if (document)
            documents.push_back(std::move(*document));
    newestFirst(documents, [](const ExamDocument& document) { return document.modified; });
    return documents;
}

ExamLibrary::Listing ExamLibrary::listTests() const
{
    Listing listing;
    listing.listedAtNs = nowNs();
    const fs::path folder = toPath(m_folder);
    const std::vector<fs::path> files = testFiles(folder / "Tests");
    const std::map<std::string, CachedSummary> cache = files.empty() ? std::map<std::string, CachedSummary>{}
                                                                      : readCache(folder);

    std::vector<std::optional<StoredTest>> listed(files.size());
    std::vector<std::size_t> toRead;
    std::size_t fromCache = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto cached = cache.find(files[i].filename().string());
        struct stat info = {};
        if (cached == cache.end() || ::stat(files[i].c_str(), &info) != 0 || !S_ISREG(info.st_mode)
            || stampOf(info) != cached->second.stamp) {
            toRead.push_back(i);
            continue;
        }
        listed[i] = StoredTest{QString::fromStdString(files[i].string()), cached->second.stamp, cached->second.summary,
                               std::nullopt};
        ++fromCache;
    }
    Parallel::forEachIndex(toRead.size(), [&](std::size_t k) {
        const std::size_t i = toRead[k];
        try {
            const auto file = readRegularFile(files[i], maxDocumentBytes);
            if (!file)
                return;
            auto summary = summarise(file->bytes);
            if (!summary)
                return;
            listed[i] = StoredTest{QString::fromStdString(files[i].string()), file->stamp, std::move(summary->first),
                                   std::move(summary->second)};
        } catch (...) {
            // Whatever a file does, the listing goes on without it.
        }
    });

    for (auto& test : listed)
        if (test)
            listing.tests.push_back(std::move(*test));
    // Read files join the cache; entries of files gone or changed leave it.
    listing.cacheOutdated = fromCache != cache.size()
                            || std::any_of(listing.tests.begin(), listing.tests.end(),
                                           [](const StoredTest& test) { return test.pictures.has_value(); });
    newestFirst(listing.tests, [](const StoredTest& test) { return test.summary.modified; });
    return listing;
}

std::optional<ExamDocument> ExamLibrary::load(const StoredTest& test) const
{
    auto document = loadDocument(toPath(test.file));
    if (!document || document->id() != test.summary.id)
        return std::nullopt;
    return document;
}

void ExamLibrary::rememberSummaries(const Listing& listing) const
{
    const fs::path folder = toPath(m_folder);
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return;
    try {
        Json::Value tests = Json::Value::array();
        for (const StoredTest& test : listing.tests) {
            if (std::max(test.stamp.modifiedNs, test.stamp.changedNs) > listing.listedAtNs - settledNs
                || !couldSummarise(test.summary, test.stamp))
                continue;
            tests.push_back(Json::Value{{"file", fs::path(test.file.toStdString()).filename().string()},
                                        {"size", test.stamp.size},
                                        {"modified", test.stamp.modifiedNs},
                                        {"inode", test.stamp.inode},
                                        {"changed", test.stamp.changedNs},
                                        {"summary", toJson(test.summary)}});
        }
        const auto bytes = Json::encode([&] { return Json::Value{{"format", cacheFormat}, {"tests", std::move(tests)}}; });
        if (bytes)
            writeAtomically(cachePath(folder), *bytes);
    } catch (...) {
        // Only a copy: the next listing reads the files instead.
    }
}

namespace {

// A folder opened without following a symbolic link in its place; -1 when it is not a
// real folder. Removals go through the descriptor, so a folder swapped for a link
// meanwhile can't lead them elsewhere.
int openFolder(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open folder, "." and ".." left out; none when the folder can't be read
// to its end.
std::optional<std::vector<std::string>> namesIn(int folder)
{
    const int listed = ::dup(folder);
    if (listed < 0)
        return std::nullopt;
    DIR* directory = ::fdopendir(listed);
    if (!directory) {
        ::close(listed);
        return std::nullopt;
    }
    // The copy shares its place in the folder with `folder`: from the start every time.
    ::rewinddir(directory);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(directory);
    return complete ? std::optional(std::move(names)) : std::nullopt;
}

// The status of a regular file in an open folder, a symbolic link not followed (a link
// is never one of the library's files).
std::optional<struct stat> regularFile(int folder, const std::string& name)
{
    struct stat info = {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

std::int64_t modifiedNs(const struct stat& info)
{
    return nanoseconds(info.st_mtim);
}

// The identifier of a name "<UUID><extension>" as the library writes it (upper case).
std::optional<QUuid> libraryName(std::string_view name, std::string_view extension)
{
    if (name.size() != 36 + extension.size() || !name.ends_with(extension))
        return std::nullopt;
    const QString text = QString::fromLatin1(name.data(), 36);
    const auto id = Json::parseUuid(text);
    if (!id || Json::uuidText(*id) != text)
        return std::nullopt;
    return id;
}

// The name a temporary of writeAtomically stands in for: ".<name>.XXXXXX", the six
// characters being mkstemp's letters and digits.
std::optional<std::string_view> temporaryFor(std::string_view name)
{
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.')
        return std::nullopt;
    for (const char c : name.substr(name.size() - 6))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    return name.substr(1, name.size() - 8);
}

// Removes `name` from an open folder when it is a regular file (a link is never one of
// the library's files) last written before `beforeNs`.
void removeIfOlder(int folder, const std::string& name, std::int64_t beforeNs)
{
    if (const auto info = regularFile(folder, name); info && modifiedNs(*info) < beforeNs)
        ::unlinkat(folder, name.c_str(), 0);
}

// Removes the temporaries among the `names` of a folder that stand in for a name `target`
// accepts and were last written before `beforeNs`: a write still going on keeps touching
// its temporary, and this process's own writes all began after `beforeNs`. Only hidden
// names are looked at closely, so a folder of pictures costs nothing but its listing.
template <typename Target>
void clearTemporaries(int folder, const std::vector<std::string>& names, std::int64_t beforeNs, Target target)
{
    for (const std::string& name : names) {
        const auto replaced = name.starts_with('.') ? temporaryFor(name) : std::nullopt;
        if (replaced && target(*replaced))
            removeIfOlder(folder, name, beforeNs);
    }
}

bool isCacheName(std::string_view name)
{
    return name == cachePath({}).filename().string();
}

bool isTestName(std::string_view name)
{
    return libraryName(name, ".json").has_value();
}

bool isPictureName(std::string_view name)
{
    return libraryName(name, ".jpg").has_value();
}

// Whether a file of Tests/ may hold a test, by its name: what loads ("….json"), and what
// was or may have been one, under another extension or case ("….json.unreadable", a
// backup "….json.bak", "….JSON"). Names beginning "._" are other systems' copies of a
// file's metadata, never a test.
bool mayHoldTest(std::string_view name)
{
    if (name.starts_with("._"))
        return false;
    for (std::size_t at = 0; at + 5 <= name.size(); ++at)
        if (name[at] == '.' && std::tolower(static_cast<unsigned char>(name[at + 1])) == 'j'
            && std::tolower(static_cast<unsigned char>(name[at + 2])) == 's'
            && std::tolower(static_cast<unsigned char>(name[at + 3])) == 'o'
            && std::tolower(static_cast<unsigned char>(name[at + 4])) == 'n')
            return true;
    return false;
}

// What the files of Tests/ say of one test's page pictures.
struct Holding {
    std::set<QUuid> pictures;                                     // named by some file
    std::int64_t savedNs = std::numeric_limits<std::int64_t>::max(); // the earliest file's last write
    bool complete = true;                                         // every file holding it was read
};

// The tests the files `names` of Tests/ hold, with the pictures each names; none when a
// file that may hold a test couldn't be read (it may hold any test). A file the listing
// read and that is unchanged since is taken from `tests`; every other one is read now.
std::optional<std::map<QUuid, Holding>> holdings(int folder, const std::vector<std::string>& names,
                                                 const std::vector<ExamLibrary::StoredTest>& tests)
{
    std::map<std::string, const ExamLibrary::StoredTest*> listed;
    for (const ExamLibrary::StoredTest& test : tests)
        listed[fs::path(test.file.toStdString()).filename().string()] = &test;
    std::map<QUuid, Holding> held;
    for (const std::string& name : names) {
        if (!mayHoldTest(name))
            continue;
        // A link is followed, as listing follows it: what it leads to may be a test.
        struct stat info = {};
        if (::fstatat(folder, name.c_str(), &info, 0) != 0) {
            struct stat own = {};
            if (errno == ENOENT && ::fstatat(folder, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone since it was listed (a temporary cleared): it holds nothing now
            return std::nullopt;
        }
        if (S_ISDIR(info.st_mode))
            continue;
        const auto known = listed.find(name);
        if (known != listed.end() && known->second->stamp == stampOf(info)) {
            Holding& holding = held[known->second->summary.id];
            if (!known->second->pictures) {
                holding.complete = false;
                continue;
            }
            holding.pictures.insert(known->second->pictures->begin(), known->second->pictures->end());
            holding.savedNs = std::min(holding.savedNs, known->second->stamp.modifiedNs);
            continue;
        }
        const Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        const auto read = file.ok() ? readOpenFile(file.get(), ExamLibrary::maxDocumentBytes) : std::nullopt;
        const auto summary = read ? summarise(read->bytes) : std::nullopt;
        if (!summary)
            return std::nullopt;
        Holding& holding = held[summary->first.id];
        holding.pictures.insert(summary->second.begin(), summary->second.end());
        holding.savedNs = std::min(holding.savedNs, read->stamp.modifiedNs);
    }
    return held;
}

} // namespace

void ExamLibrary::clearLeftovers(const std::vector<StoredTest>& tests, std::int64_t startedNs) const
{
    try {
        const Descriptor root(::open(toPath(m_folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root.ok())
            return;
        if (const auto names = namesIn(root.get()))
            clearTemporaries(root.get(), *names, startedNs, isCacheName);
        const Descriptor testsFolder(openFolder(root.get(), "Tests"));
        const auto testNames = testsFolder.ok() ? namesIn(testsFolder.get()) : std::nullopt;
        if (testNames)
            clearTemporaries(testsFolder.get(), *testNames, startedNs, isTestName);
        const Descriptor images(openFolder(root.get(), "Images"));
        if (!images.ok())
            return;
        const std::vector<std::string> pictureFolders = namesIn(images.get()).value_or(std::vector<std::string>{});

        // The tests whose pictures the files name, none when a file couldn't be read. The
        // files are looked at after the temporaries have gone: a temporary left by a killed
        // write is no test, and one being written is newer than the start and stays,
        // unreadable.
        std::map<QUuid, Holding> held;
        if (testNames && !pictureFolders.empty())
            held = holdings(testsFolder.get(), *testNames, tests).value_or(std::map<QUuid, Holding>{});

        // Every test's picture folder, listed once: its temporaries whatever else is known
        // of the test, and, when every file holding the test was read, the pictures none
        // of them names.
        for (const std::string& folderName : pictureFolders) {
            const auto id = libraryName(folderName, "");
            if (!id)
                continue;
            const Descriptor folder(openFolder(images.get(), folderName.c_str()));
            const auto names = folder.ok() ? namesIn(folder.get()) : std::nullopt;
            if (!names)
                continue;
            clearTemporaries(folder.get(), *names, startedNs, isPictureName);
            const auto found = held.find(*id);
            if (found == held.end() || !found->second.complete)
                continue;
            const Holding& holding = found->second;
            const std::int64_t beforeNs = std::min(holding.savedNs, startedNs);
            for (const std::string& name : *names)
                if (const auto picture = libraryName(name, ".jpg"); picture && !holding.pictures.contains(*picture))
                    removeIfOlder(folder.get(), name, beforeNs);
        }
    } catch (...) {
        // Leftovers only cost room: whatever fails here, the start goes on.
    }
}

std::int64_t ExamLibrary::fileClockNowNs()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

ExamLibrary::SaveOutcome ExamLibrary::save(const ExamDocument& document) const
{
    const fs::path tests = toPath(m_folder) / "Tests";
    if (const auto failure = makeFolder(tests))
        return *failure;
    const auto bytes = Json::encodeValue(document);
    if (!bytes)
        return bytes.error();
    const fs::path file = tests / fileName(document.id(), ".json");
    if (const auto failure = keepUnloadable(file, document.id()))
        return *failure;
    if (const auto failure = writeAtomically(file, *bytes)) {
        SaveOutcome outcome = failure->reason;
        outcome.inPlace = failure->inPlace;
        return outcome;
    }
    return std::monostate{};
}

void ExamLibrary::deleteTest(const QUuid& examID) const
{
    const fs::path folder = toPath(m_folder);
    // The pictures go only once the file naming them has: a test whose file stays (a
    // folder that may not be written, a disk that fails) keeps its scans too.
    std::error_code error;
    fs::remove(folder / "Tests" / fileName(examID, ".json"), error);
    if (error)
        return;
    fs::remove_all(folder / "Images" / fileName(examID), error);
}

ExamLibrary::Outcome ExamLibrary::saveImages(const std::map<QUuid, QByteArray>& images, const Exam& exam) const
{
    if (images.empty())
        return std::monostate{};
    const fs::path folder = toPath(m_folder) / "Images" / fileName(exam.id);
    if (const auto failure = makeFolder(folder))
        return *failure;
    for (const auto& [id, bytes] : images)
        // A picture whose rename wasn't confirmed is a failure too: its caller keeps the
        // bytes in memory until a write is.
        if (const auto failure = writeAtomically(folder / fileName(id, ".jpg"), bytes))
            return failure->reason;
    return std::monostate{};
}

std::optional<QByteArray> ExamLibrary::imageData(const QUuid& image, const Exam& exam) const
{
    // A page picture is a JPEG of a few hundred kilobytes; anything near this is not one.
    constexpr std::int64_t maxPictureBytes = std::int64_t(64) * 1024 * 1024;
    try {
        auto file = readRegularFile(toPath(m_folder) / "Images" / fileName(exam.id) / fileName(image, ".jpg"),
                                    maxPictureBytes);
        if (!file)
            return std::nullopt;
        return std::move(file->bytes);
    } catch (...) {
        return std::nullopt;
    }
}

void ExamLibrary::removeImages(const std::vector<QUuid>& images, const Exam& exam) const
{
    const fs::path folder = toPath(m_folder) / "Images" / fileName(exam.id);
    for (const QUuid& image : images) {
        std::error_code ignored;
        fs::remove(folder / fileName(image, ".jpg"), ignored);
    }
}
