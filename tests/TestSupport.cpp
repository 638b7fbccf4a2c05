/*
 * Builds test inputs, runs callbacks on throwaway file systems and measures what processes use.
 * The process helpers share one walk over /proc: children() gives one level, and the zygote,
 * helper and memory queries are built on it, with MemoryWatch sampling the memory figure from a
 * thread of its own. Both disk runners go through one fork, whose child answers over a pipe with a
 * letter and a text. The PDF inspection and the German locale go through runTool. Umask and
 * GermanNumbers change state of the whole process and put it back on destruction, so overlapping
 * objects must end in reverse order.
 */
#include "TestSupport.h"

#include "Scan/GrayImage.h"
#include "Sheets/ScanSimulator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

std::filesystem::path dataPath(const QString& relative)
{
    // The macro must be defined by the build. A `relative` starting with a slash would replace the
    // data folder instead of extending it.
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
    // ADD_FAILURE marks the test failed without ending it, so the caller still gets the path and
    // goes on.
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
    // After a failure an empty file is still written, so the returned path is one the caller can
    // open.
    return writeFile(folder, name, pdf.value_or(QByteArray()));
}

namespace {

// A stream object of `data`, deflated, with `keys` in its dictionary.
QByteArray deflatedStream(const QByteArray& data, const QByteArray& keys = {})
{
    const QByteArray packed = qCompress(data, 9).mid(4);  // qCompress puts the length first
    // Length counts the deflated bytes alone, not the line break before endstream.
    return "<< " + keys + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + " >>\nstream\n" + packed
        + "\nendstream";
}

// A page's content, what it names in its resources, and the object that is.
struct EndlessDrawing {
    QByteArray content;
    QByteArray resources;
    QByteArray object;
};

// The page of `kind`, whose resource is object `number`; a Type 3 font's glyph is the
// object after it.
EndlessDrawing endlessDrawing(EndlessPage kind, int number)
{
    const QByteArray reference = QByteArray::number(number) + " 0 R";
    switch (kind) {
    case EndlessPage::type3Glyphs: {
        QByteArray names;
        QByteArray procs;
        QByteArray text;
        const QByteArray glyph = QByteArray::number(number + 1) + " 0 R";
        // All 256 codes get a name of their own but the same glyph object, and the hex string
        // 000102…ff shows each code once, so one short text runs the glyph's content 256 times.
        for (int code = 0; code < 256; ++code) {
            names += " /g" + QByteArray::number(code);
            procs += " /g" + QByteArray::number(code) + " " + glyph;
            text += QByteArray::number(code, 16).rightJustified(2, '0');
        }
        return {"BT /F1 12 Tf 72 700 Td <" + text + "> Tj ET",
                "/Font << /F1 " + reference + " >>",
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/CharProcs <<" + procs + " >> /Encoding << /Type /Encoding /Differences [0" + names + "] >> "
                "/FirstChar 0 /LastChar 255 /Widths [" + QByteArray("1 ").repeated(256) + "] /Resources << >> >>"};
    }
    // The cell is 1 × 1 point but steps by 0.001, so a 612 × 792 page asks for about 612,000 ×
    // 792,000 overlapping cells. The stream is written undeflated, and its Length of 12 must match
    // "0 0 1 1 re f" exactly.
    case EndlessPage::tinyTiles:
        return {"/Pattern cs /P0 scn 0 0 612 792 re f", "/Pattern << /P0 " + reference + " >>",
                "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 0.001 "
                "/YStep 0.001 /Resources << >> /Length 12 >>\nstream\n0 0 1 1 re f\nendstream"};
    case EndlessPage::coveringMesh: {
        // Each triangle's corners, 16 bits a coordinate over -1000 … 3000 points: (-1000, -1000),
        // (3000, -1000) and (-1000, 3000) cover the page.
        const char corners[] = {0, 0, 0, 0, 0, 0, 0, char(0xff), char(0xff), 0, 0, char(0x80),
                                0, 0, 0, char(0xff), char(0xff), char(0xff)};
        // A corner takes six bytes: flag, two for x, two for y, gray. Flag 0 starts a new
        // triangle, and 0xffff decodes to 3000. The size is passed because the data is full of
        // zero bytes, at which a plain C string would end. The slanted side is x + y = 2000,
        // beyond the page's far corner at 612 + 792 = 1404.
        const QByteArray triangle(corners, sizeof(corners));
        return {"/Sh0 sh", "/Shading << /Sh0 " + reference + " >>",
                deflatedStream(triangle.repeated(200000), "/ShadingType 4 /ColorSpace /DeviceGray "
                                                          "/BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
                                                          "/Decode [-1000 3000 -1000 3000 0 1]")};
    }
    }
    // Reached only for a value outside the enum, since each case above returns.
    return {};
}

} // namespace

// An object's number is its index in `objects` plus one. The references are written before the
// objects they name exist, so the order of the push_back calls must match the numbers handed out.
QByteArray endlessPagesPdf(const std::vector<EndlessPage>& pages)
{
    // Objects 1 and 2 are the catalog and the page tree; each page then takes its own, its
    // content's and its resource's (and a Type 3 font its glyph's).
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    for (const EndlessPage kind : pages) {
        // The first page is object 3, its content 4 and its resource 5. If that is a Type 3 font,
        // its glyph is 6 and the next page starts at 7, otherwise at 6.
        const int page = int(objects.size()) + 1;
        const EndlessDrawing drawing = endlessDrawing(kind, page + 2);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(page + 1)
                          + " 0 R /Resources << " + drawing.resources + " >> >>");
        objects.push_back(deflatedStream(drawing.content));
        objects.push_back(drawing.object);
        // The glyph has to follow its font directly, because endlessDrawing already named it as
        // `number` + 1. Each of the 500,000 lines holds two operators, re and f.
        if (kind == EndlessPage::type3Glyphs)
            objects.push_back(deflatedStream("1000 0 0 0 1000 1000 d1\n" + QByteArray("0 0 1 1 re f\n").repeated(500000)));
        kids += QByteArray::number(page) + " 0 R ";
    }
    // The page tree can only be filled in now that the page numbers are known; until here its slot
    // was an empty placeholder that kept number 2 taken.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    QByteArray pdf = "%PDF-1.7\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs the byte position at which each object begins, so it is
        // noted just before the object is appended.
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = pdf.size();
    // Each entry must be exactly 20 bytes: ten digits, a space, five digits, a space, a letter and
    // a two-byte line end, here space and newline. Entry 0 is the head of the free list, which is
    // why the count and Size are one more than the number of objects.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

// Encodes a small-to-store progressive picture, finds one scan that can be decoded again, and
// appends copies of it, header and data, before the end marker. Gives an empty array when the
// picture can't be written or has no such scan.
QByteArray manyScanJpeg(int width, int height, int scans)
{
    QImage gray(width, height, QImage::Format_Grayscale8);
    gray.fill(200);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(gray))
        return {};
    const QByteArray jpeg = buffer.data();
    // The first scan of the AC coefficients (Ss > 0, Ah 0), repeated before the end.
    qsizetype at = 2;
    // `at` starts behind the two-byte start marker and stands on a marker at each turn. The end
    // marker has only two bytes, so it ends the loop.
    while (at + 4 <= jpeg.size()) {
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // 0xda starts a scan. A segment's length includes its own two bytes but not the marker,
        // hence the step of 2 + length.
        if (marker != 0xda) {
            at += 2 + length;
            continue;
        }
        // The scan's data runs to the next marker that is no restart and no stuffed byte.
        qsizetype end = at + 2 + length;
        while (end + 1 < jpeg.size()
               && !(uchar(jpeg[end]) == 0xff && jpeg[end + 1] != 0
                    && !(uchar(jpeg[end + 1]) >= 0xd0 && uchar(jpeg[end + 1]) <= 0xd7)))
            ++end;
        // The header holds the component count, two bytes for each component, then the spectral
        // start, spectral end and approximation. With one component these last three are at
        // offsets 7, 8 and 9.
        const int components = uchar(jpeg[at + 4]);
        const int spectralStart = uchar(jpeg[at + 5 + 2 * components]);
        const int approximation = uchar(jpeg[at + 7 + 2 * components]);
        // The high four bits are zero in the first pass over a band; later passes only refine bits
        // already sent.
        if (spectralStart > 0 && (approximation >> 4) == 0)
            return jpeg.left(jpeg.size() - 2) + jpeg.mid(at, end - at).repeated(scans) + "\xff\xd9";
        at = end;
    }
    return {};
}

namespace {

// The processes `process` (a process id, or "self") started, one level down.
std::vector<int> children(const QString& process)
{
    std::vector<int> found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
    // The kernel lists a child under the thread that created it, so each thread's list has to be
    // read, not just the main one's.
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks + QLatin1Char('/') + thread + QStringLiteral("/children"));
        // A thread can end between the listing and this open; its list is then skipped.
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : list.readAll().split(' ')) {
            // The list ends with a space, which leaves an empty last piece after the split.
            if (!child.trimmed().isEmpty())
                found.push_back(child.trimmed().toInt());
        }
    }
    return found;
}

// The processes started by `process`, and theirs, and so on.
void addDescendants(const QString& process, std::vector<int>& found)
{
    // Parents come before their children in `found`. A process whose parent has ended hangs under
    // another parent and may no longer be reached.
    for (const int child : children(process)) {
        found.push_back(child);
        addDescendants(QString::number(child), found);
    }
}

} // namespace

std::vector<int> descendants()
{
    std::vector<int> found;
    addDescendants(QStringLiteral("self"), found);
    return found;
}

namespace {

QByteArray commandName(int process)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(process));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// The fields of /proc/<process>/stat after the command name.
QList<QByteArray> statFields(int process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The name stands in parentheses and may itself contain spaces or a closing parenthesis, so
    // only the last one marks its end. Skipping ") " makes field 0 the state letter.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : line.mid(close + 2).split(' ');
}

} // namespace

std::optional<int> pageZygote()
{
    for (const int child : children(QStringLiteral("self"))) {
        // An ended process that hasn't been reaped keeps its name, so the name alone doesn't show
        // that the zygote still runs.
        if (commandName(child) == "ovelle-pages" && !processGone(child))
            return child;
    }
    return std::nullopt;
}

std::vector<int> pageHelpers()
{
    std::vector<int> helpers;
    if (const std::optional<int> zygote = pageZygote()) {
        for (const int helper : children(QString::number(*zygote))) {
            if (!processGone(helper))
                helpers.push_back(helper);
        }
    }
    return helpers;
}

std::optional<double> cpuSeconds(int process)
{
    const QList<QByteArray> fields = statFields(process);
    // utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
    if (fields.size() < 13)
        return std::nullopt;
    // Both values are in clock ticks: 150 user and 50 system ticks at 100 a second give 2.0
    // seconds.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool processGone(int process)
{
    const QList<QByteArray> fields = statFields(process);
    // Z is a process that has ended but not been reaped, X a dead one. No fields means that its
    // stat file couldn't be read.
    return fields.isEmpty() || fields[0] == "Z" || fields[0] == "X";
}

double memoryInUseMegabytes()
{
    const struct mallinfo2 heap = mallinfo2();
    // malloc counts large blocks, which it maps one by one, in hblkhd and not in uordblks, so a
    // picture's pixels would be missing without the second term.
    double bytes = double(heap.uordblks + heap.hblkhd);
    const long page = sysconf(_SC_PAGESIZE);
    for (const int process : descendants()) {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(process));
        // A process that ended since the walk adds nothing.
        if (!statm.open(QIODevice::ReadOnly))
            continue;
        // size, resident, shared (file-backed) pages, …
        const QList<QByteArray> fields = statm.readAll().split(' ');
        // With 5000 resident and 2000 shared pages of 4096 bytes, 3000 pages or about 12.3 MB are
        // added.
        if (fields.size() > 2)
            bytes += double(fields[1].toLongLong() - fields[2].toLongLong()) * double(page);
    }
    return bytes / 1e6;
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
        // The path must leave room for its terminating zero, so one that fills sun_path exactly is
        // refused and the strcpy below stays within the array.
        if (path.native().size() >= sizeof address.sun_path)
            return false;
        std::strcpy(address.sun_path, path.c_str());
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return false;
        // It is bind that makes the file.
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

namespace {

// A write may take only part of the text or be interrupted by a signal, so it goes on from `done`
// until everything is out.
bool writeWhole(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += std::size_t(written);
    }
    return true;
}

bool writeSystemFile(const char* path, const std::string& text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = writeWhole(descriptor, text);
    ::close(descriptor);
    return written;
}

// What the child process of a disk of its own does: mounts the disk, fills it, makes it
// read-only when asked, and runs `look`.
struct OwnDisk {
    std::filesystem::path folder;
    int kilobytes = 1024;
    bool readOnly = false;
    // May be empty; the disk then starts out empty.
    std::function<bool()> fill;
    // Must be set, as it is called without a check.
    std::function<std::string()> look;
};

// The child's side of a disk of its own: never returns. Its answer is one letter (O
// output, S skipped, F failed) and the text.
[[noreturn]] void ownDiskChild(int channel, uid_t uid, gid_t gid, const OwnDisk& disk)
{
    // Sends the answer and ends the child, so code after a call to it isn't reached. _exit skips
    // exit handlers and the flushing of output buffers copied from the parent, which would
    // otherwise print the parent's pending text twice.
    const auto answer = [channel](char kind, const std::string& text) {
        writeWhole(channel, std::string(1, kind) + text);
        ::_exit(0);
    };
    // Reads errno, so it must be called before anything else can change it.
    const auto reason = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
    // A new user namespace is refused to a process with several threads; the fork left this one
    // with a single thread. Inside it the child has the rights to mount.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        answer('S', reason("no user and mount namespace for a disk of the test's own here"));
    // The same user inside as outside, so the files made there are the caller's.
    writeSystemFile("/proc/self/setgroups", "deny");
    // For user 1000 the line is "0 1000 1": id 0 inside is 1000 outside, for one id. Without
    // privileges outside, the kernel accepts the group map only after setgroups has been denied,
    // so that write comes first.
    if (!writeSystemFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeSystemFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        answer('S', reason("no user mapping in the namespace"));
    // Nothing mounted here reaches the parent's namespace.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // Kept in a variable because the read-only remount sets the flags anew and has to repeat
    // these.
    const unsigned long flags = MS_NOSUID | MS_NODEV;
    const std::string options = "size=" + std::to_string(disk.kilobytes) + "k,mode=0755";
    if (::mount("ovelle-test", disk.folder.c_str(), "tmpfs", flags, options.c_str()) != 0)
        answer('S', reason("no tmpfs in the namespace"));
    // Filling has to come before the remount. A failure here is F, not S: the system could provide
    // the disk, but the test's own preparation went wrong.
    if (disk.fill && !disk.fill())
        answer('F', "the disk couldn't be filled");
    if (disk.readOnly && ::mount(nullptr, disk.folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | flags, nullptr) != 0)
        answer('S', reason("the tmpfs couldn't be made read-only"));
    // Nothing is sent until `look` has returned, so a crash inside it leaves the pipe empty, which
    // the parent reports as failed.
    answer('O', disk.look());
    ::_exit(0);
}

ChildOutcome runWithOwnDisk(const OwnDisk& disk)
{
    int channel[2];
    // Close-on-exec keeps programs started meanwhile from holding the write end open, which would
    // delay the end of the parent's reading.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {{}, {}, std::string("no pipe: ") + std::strerror(errno)};
    // Taken before the child enters its namespace, where the ids would read as the overflow id
    // until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {{}, {}, std::string("no child process: ") + std::strerror(errno)};
    }
    if (child == 0) {
        ::close(channel[0]);
        ownDiskChild(channel[1], uid, gid, disk);
    }
    ::close(channel[1]);
    std::string received;
    char buffer[4096];
    // Reads until the child's end closes, which works only because the parent closed its own write
    // end above. Reading comes before waitpid: a child with more text than the pipe holds would
    // block in its write and never end.
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(buffer, std::size_t(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Even an empty output arrives as the letter O, so nothing at all means that the child died
    // early. The status is the raw wait status: 9 for a kill by signal 9, 256 for exit code 1.
    if (received.empty())
        return {{}, {}, "the child ended without an answer (status " + std::to_string(status) + ")"};
    const std::string text = received.substr(1);
    switch (received.front()) {
    case 'O': return {text, {}, {}};
    case 'S': return {{}, text, {}};
    default: return {{}, {}, text};
    }
}

} // namespace

ChildOutcome runWithReadOnlyDisk(const std::filesystem::path& folder, const std::function<bool()>& fill,
                                 const std::function<std::string()>& look)
{
    return runWithOwnDisk({folder, 1024, true, fill, look});
}

ChildOutcome runWithSmallDisk(const std::filesystem::path& folder, int kilobytes,
                              const std::function<std::string()>& look)
{
    return runWithOwnDisk({folder, kilobytes, false, {}, look});
}

// umask sets the new mask and returns the old in one call. The mask belongs to the whole process,
// so files made by other threads meanwhile get it too.
Umask::Umask(unsigned mask) : m_saved(::umask(static_cast<mode_t>(mask))) {}

Umask::~Umask()
{
    ::umask(static_cast<mode_t>(m_saved));
}

TemporaryFolder::TemporaryFolder()
{
    // A random id keeps test processes running at the same time out of each other's folders.
    m_path = std::filesystem::temp_directory_path()
        / ("ovelle-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    std::filesystem::create_directories(m_path);
}

TemporaryFolder::~TemporaryFolder()
{
    // The overload with an error code reports a failed removal there instead of throwing, which in
    // a destructor would end the program.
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
    // A first page of 0 or less leaves the range out; otherwise `lastPage` has to be given as
    // well.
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
        // Only the first colon splits, so a value such as a time of 10:20:30 stays whole. Lines
        // without a key are dropped, and a repeated key keeps its last value.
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
    // The final dash makes pdftotext write to standard output, where runTool picks the text up.
    arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page) << path()
              << QStringLiteral("-");
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), arguments));
}

GermanNumbers::GermanNumbers()
{
    // The folder's name must be the locale name given to setlocale below, since the C library
    // looks for that name under LOCPATH.
    const QString target = QString::fromStdString((m_folder.path() / "de_DE.UTF-8").string());
    runTool(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
    // Copied into strings at once, because the setenv and setlocale calls below may invalidate the
    // pointers returned here.
    const char* oldLocPath = std::getenv("LOCPATH");
    m_hadLocPath = oldLocPath != nullptr;
    m_savedLocPath = oldLocPath ? oldLocPath : "";
    const char* oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    m_savedNumeric = oldNumeric ? oldNumeric : "C";
    setenv("LOCPATH", m_folder.path().c_str(), 1);
    // LOCPATH must already be set for this lookup. The decimal point is checked too, so active()
    // is true only when numbers really use a comma.
    m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr
        && std::string(std::localeconv()->decimal_point) == ",";
    // Done even when the C locale failed. The member m_savedDefault was constructed before this
    // body ran and so holds the earlier default.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

GermanNumbers::~GermanNumbers()
{
    QLocale::setDefault(m_savedDefault);
    std::setlocale(LC_NUMERIC, m_savedNumeric.c_str());
    // An unset LOCPATH and an empty one are different states, hence the separate flag.
    if (m_hadLocPath)
        setenv("LOCPATH", m_savedLocPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
}

QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program can't be started. After two minutes the wait gives up, and the
    // QProcess destructor kills what still runs. A program that ends with a nonzero code still has
    // its output returned, so callers who care must look at `exitCode`.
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
        // qWaitFor handles events between the looks, so a dialog opened by a queued event can
        // appear. With several visible, the last in the list wins.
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

// The order of the members matters: the baseline and the maximum exist before the thread starts
// using them, and the thread, declared last, is destroyed first, stopping and joining while they
// are still there.
struct MemoryWatch::Watching {
    double before = memoryInUseMegabytes();
    std::atomic<double> most{0};
    std::jthread thread{[this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const double now = memoryInUseMegabytes() - before;
            // Only this thread writes `most`, so a compare followed by a store loses nothing. It
            // starts at 0, so a drop below the baseline never shows.
            if (now > most)
                most = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }};
};

MemoryWatch::MemoryWatch()
    : m_watching(std::make_unique<Watching>())
{
}

// Defined here because unique_ptr needs the complete Watching to delete it, and the header only
// declares it.
MemoryWatch::~MemoryWatch() = default;

double MemoryWatch::mostMegabytes()
{
    // Asked again, the watch has ended already: the most it saw stands.
    if (m_watching->thread.joinable()) {
        m_watching->thread.request_stop();
        m_watching->thread.join();
    }
    return m_watching->most;
}

bool MemoryWatch::seesTheHeap()
{
    const double before = mallinfo2().hblkhd / 1e6;
    // 64 << 20 is about 67.1 MB, large enough for malloc to map the block on its own and count it
    // in hblkhd; the limit of 60 leaves some room.
    std::vector<char> block(std::size_t(64) << 20, 1);
    return mallinfo2().hblkhd / 1e6 - before >= 60;
}

} // namespace TestSupport
