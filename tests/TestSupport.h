#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QLocale>
#include <QString>
#include <vector>

class GrayImage;
class QImage;
class QWidget;
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Helpers shared by the test executables.
namespace TestSupport {

// Path of a file under tests/data.
std::filesystem::path dataPath(const QString& relative);

// Reads a whole file; empty when it can't be read.
QByteArray readFile(const std::filesystem::path& path);

// `image` encoded in `format` ("PNG", "JPEG"); empty when it can't be.
QByteArray encodedImage(const QImage& image, const char* format);

// Writes `bytes` as the file `name` in `folder` and returns its path; a file that can't
// be written fails the test.
QString writeFile(const std::filesystem::path& folder, const QString& name, const QByteArray& bytes);

// Writes `pages` as a scanned PDF at `dpi` (ScanSimulator::scanPDF) as the file `name`
// in `folder` and returns its path; a PDF that can't be made fails the test.
QString writeScanPdf(const std::filesystem::path& folder, const QString& name, const std::vector<GrayImage>& pages,
                     double dpi);

// Pages whose drawing takes minutes or never ends, each in a few kilobytes: what only a
// bound from outside the drawing holds, since each is one drawing call or runs content no
// budget of the page's own counts.
enum class EndlessPage {
    type3Glyphs,   // text in a Type 3 font whose 256 glyphs each draw a million operators
    tinyTiles,     // the page filled with a tiling pattern that steps a thousandth of a point
    coveringMesh,  // a type 4 mesh shading of 200,000 triangles, each covering the page
};
// A PDF of Letter pages, one of each kind given, in order.
QByteArray endlessPagesPdf(const std::vector<EndlessPage>& pages);

// A progressive JPEG of `width` × `height` of even gray whose coefficients come in `scans`
// scans: each one more pass over every block of the picture, in a few bytes (20,000 scans
// of 4000 × 2999 took 22 s to decode).
QByteArray manyScanJpeg(int width, int height, int scans);

// The processes this one started, and theirs, and so on (the page helpers are forked from
// one helper program this process started).
std::vector<int> descendants();
// The page helpers' zygote this process started (none until a page was first asked for), and
// the helpers forked from it, waiting or answering.
std::optional<int> pageZygote();
std::vector<int> pageHelpers();
// The CPU time a process has used, in seconds; none once it is gone.
std::optional<double> cpuSeconds(int process);
// Whether a process is gone (ended, or ended and not yet reaped).
bool processGone(int process);

// What this process holds in its heap (as malloc counts it, mallinfo2; nothing under
// AddressSanitizer, whose heap is its own), and what the processes it started and theirs,
// the page helpers its threads draw and decode in, hold of their own (resident and backed by
// no file), in megabytes: what a grading run's pages take, wherever they are decoded.
double memoryInUseMegabytes();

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

// Something other than a regular file, made where a file is expected.
enum class SpecialFile {
    fifo,    // a named pipe with no reader or writer
    socket,  // a bound Unix socket, left behind once closed
    device,  // a character device with the null device's numbers, made in the folder
};
// Makes `kind` at `path`; false when this system or user can't (only root may make a
// device node), and the caller then skips that case.
bool makeSpecialFile(const std::filesystem::path& path, SpecialFile kind);
const char* specialFileName(SpecialFile kind);

// What a child process of runWithReadOnlyDisk or runWithSmallDisk gave back: the text it made, or why it
// couldn't run (`skipped`: the test skips) or failed to set up (`failed`).
struct ChildOutcome {
    std::string output;
    std::string skipped;
    std::string failed;
};

// Runs `look` in a child process in which `folder` (an empty folder) is a read-only file
// system of its own: a small tmpfs mounted there in a new user and mount namespace, so no
// root is needed and nobody else sees it, filled by `fill` while still writable and then
// remounted read-only. `fill` gives false when it couldn't. The child is a fork with one
// thread: `fill` and `look` must not wait on any of the parent's threads.
ChildOutcome runWithReadOnlyDisk(const std::filesystem::path& folder, const std::function<bool()>& fill,
                                 const std::function<std::string()>& look);

// Runs `look` in a child process, as runWithReadOnlyDisk does, in which `folder` is a
// writable tmpfs of `kilobytes`: a disk that fills up for real. The child may start
// threads of its own, but not wait on the parent's.
ChildOutcome runWithSmallDisk(const std::filesystem::path& folder, int kilobytes,
                              const std::function<std::string()>& look);

// Creates files with `mask` as the process's umask for its lifetime, then restores it.
class Umask {
public:
    explicit Umask(unsigned mask);
    ~Umask();
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    unsigned m_saved;
};

// Switches the C library's numbers (and Qt's default locale) to German — a comma as the
// decimal point — for its lifetime, then restores them. The locale is compiled into a
// temporary folder, so it works whatever locales the machine has generated; `active()`
// is false when it could not be made (tests then skip).
class GermanNumbers {
public:
    GermanNumbers();
    ~GermanNumbers();
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;
    bool active() const { return m_active; }

private:
    TemporaryFolder m_folder;
    bool m_active = false;
    bool m_hadLocPath = false;
    std::string m_savedLocPath;
    std::string m_savedNumeric;
    QLocale m_savedDefault;
};

// A PDF written to a temporary folder and looked at with poppler's tools.
class PdfFile {
public:
    explicit PdfFile(const QByteArray& bytes, const QString& fileName = QStringLiteral("file.pdf"));
    QString path() const;
    QString folder() const;
    // pdfinfo's "Key: value" lines (of pages first … last when given); an empty map when
    // pdfinfo refuses the file.
    std::map<QString, QString> info(int firstPage = 0, int lastPage = 0) const;
    // The page count pdfinfo reports; -1 when it refuses the file.
    int pageCount() const;
    // One page's text (pdftotext), in reading order or laid out as on the page.
    QString text(int page, bool layout = false) const;

private:
    TemporaryFolder m_folder;
    QString m_fileName;
};

// Runs a program with arguments and returns its standard output (empty on failure).
QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

// The file dialog showing on screen, waited for up to `timeoutMs`; null when none shows.
QFileDialog* visibleFileDialog(int timeoutMs);

// The most memory the process and its page helpers held beyond what they held at the start
// (memoryInUseMegabytes), looked at every millisecond while the watch lives: a page decoded
// in full shows however briefly it was held, wherever it was decoded.
class MemoryWatch {
public:
    MemoryWatch();
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;
    // Megabytes, once the watch has stopped.
    double mostMegabytes();
    // False where the heap in use can't be looked at: under AddressSanitizer the heap is
    // the sanitizer's own, which mallinfo2 doesn't see.
    static bool seesTheHeap();

private:
    struct Watching;
    std::unique_ptr<Watching> m_watching;
};

// Saves a picture of `widget` (when there is one) as the file `name` in the folder
// OVELLE_SCREENSHOTS names, for looking at; nothing when it names none.
void saveShot(QWidget* widget, const QString& name);

} // namespace TestSupport
