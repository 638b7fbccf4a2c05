#include "Support/FileWriting.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileWriting {

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << '"' << failure.reason.toStdString() << '"' << (failure.inPlace ? ", in place" : "");
}

} // namespace FileWriting

namespace {

namespace fs = std::filesystem;
using FileWriting::Failure;

// Writes into the full device instead of the descriptor it is given: the disk is full
// for real, as the kernel says it.
std::optional<QString> ontoAFullDisk(int, const QByteArray& bytes)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        return FileWriting::systemErrorText(errno);
    const std::optional<QString> failure = FileWriting::writeAll(full, bytes);
    ::close(full);
    return failure;
}

QByteArray contents(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

mode_t permissionsOf(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : mode_t(0);
}

TEST(FileWriting, AFullDiskIsNamedAsTheSystemNamesIt)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const QByteArray bytes(200000, 'x');  // more than one write, so a short one comes first
    EXPECT_EQ(ontoAFullDisk(0, bytes), QStringLiteral("No space left on device"));
}

// The old file stays whole until the new one is entirely down; a failure says why and
// leaves no temporary behind.
TEST(FileWriting, AFileIsReplacedWholeOrNotAtAll)
{
    TestSupport::TemporaryFolder folder;
    const fs::path file = folder.path() / "Scores.csv";
    {
        const TestSupport::Umask usual(022);
        ASSERT_FALSE(FileWriting::replaceFile(file, "old", std::nullopt));
    }
    EXPECT_EQ(permissionsOf(file), mode_t(0644)) << "a new file";
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    EXPECT_EQ(FileWriting::replaceFile(file, QByteArray(100000, 'n'), std::nullopt, ontoAFullDisk),
              Failure{QStringLiteral("No space left on device")});
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"Scores.csv"});

    ASSERT_FALSE(FileWriting::replaceFile(file, "new", std::nullopt));
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(permissionsOf(file), mode_t(0640)) << "the replaced file's permissions";
    ASSERT_FALSE(FileWriting::replaceFile(file, "newer", mode_t(0600)));
    EXPECT_EQ(permissionsOf(file), mode_t(0600));
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"Scores.csv"});

    EXPECT_EQ(FileWriting::replaceFile(folder.path() / "gone" / "Scores.csv", "x", std::nullopt),
              Failure{QStringLiteral("No such file or directory")});
}

// A new file gets what the user's umask leaves of rw-rw-rw-, as any program's new file
// does: a teacher who keeps a private umask finds a gradebook in a shared folder readable
// by no one else. A file replaced keeps its own permissions, whatever the umask.
TEST(FileWriting, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode)
{
    struct Case {
        unsigned mask;
        mode_t created;
    };
    for (const Case& c : {Case{077, 0600}, Case{022, 0644}, Case{027, 0640}, Case{002, 0664}, Case{0, 0666}}) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.mask);
        TestSupport::TemporaryFolder folder;
        const fs::path file = folder.path() / "Gradebook.csv";
        const TestSupport::Umask umask(c.mask);
        ASSERT_FALSE(FileWriting::replaceFile(file, "first", std::nullopt));
        EXPECT_EQ(permissionsOf(file), c.created) << "a new file";

        ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
        ASSERT_FALSE(FileWriting::replaceFile(file, "second", std::nullopt));
        EXPECT_EQ(contents(file), "second");
        EXPECT_EQ(permissionsOf(file), mode_t(0604)) << "the replaced file's own mode";
        EXPECT_EQ(names(folder.path()), std::vector<std::string>{"Gradebook.csv"});
    }
}

// A replaced file keeps its permission bits but not setuid, setgid or sticky: the new
// bytes must not run as the old file's owner or group.
TEST(FileWriting, AReplacedFileLosesSetuidSetgidAndSticky)
{
    struct Case {
        mode_t before;
        mode_t after;
    };
    for (const Case& c : {Case{04755, 0755}, Case{02750, 0750}, Case{06711, 0711}, Case{01644, 0644},
                          Case{07777, 0777}}) {
        SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << c.before);
        TestSupport::TemporaryFolder folder;
        const fs::path file = folder.path() / "grade-tool";
        ASSERT_FALSE(FileWriting::replaceFile(file, "old", std::nullopt));
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        ASSERT_EQ(permissionsOf(file), c.before) << "the system kept the bits asked for";
        ASSERT_FALSE(FileWriting::replaceFile(file, "new", std::nullopt));
        EXPECT_EQ(contents(file), "new");
        EXPECT_EQ(permissionsOf(file), c.after);
    }
}

// Only a regular file (or a new name) is replaced: a FIFO, a socket, a device node or a
// folder where the file would go is refused before anything is written, and stays the
// very same thing (same inode, same kind, same device numbers).
TEST(FileWriting, AnythingButARegularFileIsLeftAsItIs)
{
    using TestSupport::SpecialFile;
    TestSupport::TemporaryFolder folder;
    std::vector<std::pair<std::string, fs::path>> targets;
    for (const SpecialFile kind : {SpecialFile::fifo, SpecialFile::socket, SpecialFile::device}) {
        const fs::path path = folder.path() / (std::string("special-") + std::to_string(int(kind)) + ".csv");
        if (TestSupport::makeSpecialFile(path, kind))
            targets.emplace_back(TestSupport::specialFileName(kind), path);
        else
            std::cout << "[ note     ] " << TestSupport::specialFileName(kind) << " can't be made here\n";
    }
    fs::create_directory(folder.path() / "folder.csv");
    targets.emplace_back("a folder", folder.path() / "folder.csv");
    const std::vector<std::string> before = names(folder.path());

    for (const auto& [what, path] : targets) {
        struct stat was {};
        ASSERT_EQ(::lstat(path.c_str(), &was), 0) << what;
        for (const std::optional<mode_t> permissions : {std::optional<mode_t>(), std::optional<mode_t>(0644)}) {
            EXPECT_EQ(FileWriting::replaceFile(path, "grades", permissions),
                      Failure{QStringLiteral("\u201C%1\u201D isn\u2019t a regular file, so Ovelle left it as it is.")
                                  .arg(QString::fromStdString(path.filename().string()))})
                << what;
        }
        struct stat is {};
        ASSERT_EQ(::lstat(path.c_str(), &is), 0) << what;
        EXPECT_EQ(is.st_ino, was.st_ino) << what;
        EXPECT_EQ(is.st_mode, was.st_mode) << what;
        EXPECT_EQ(is.st_rdev, was.st_rdev) << what;
    }
    EXPECT_EQ(names(folder.path()), before) << "no temporary left behind";
}

// The library's rule: a link where a file is written is replaced, never followed out of
// its folder.
TEST(FileWriting, ALinkIsReplacedNotFollowed)
{
    TestSupport::TemporaryFolder folder;
    const fs::path target = folder.path() / "elsewhere.json";
    const fs::path link = folder.path() / "test.json";
    ASSERT_FALSE(FileWriting::replaceFile(target, "theirs", std::nullopt));
    fs::create_symlink(target, link);
    ASSERT_FALSE(FileWriting::replaceFile(link, "ours", mode_t(0644)));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(contents(link), "ours");
    EXPECT_EQ(contents(target), "theirs");
}

// Points the link `link` at `target` in one step, as `ln -sfn` does: a new link beside
// it renamed over it, so the link is never missing.
void pointLink(const fs::path& link, const fs::path& target)
{
    const fs::path fresh = link.parent_path() / (".new-" + link.filename().string());
    fs::remove(fresh);
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
}

// The folder a file is written in is found once: a link among the folders above it that
// comes to name another folder while the bytes are written (here, by the writer itself)
// sends neither the rename nor the removal of the temporary elsewhere. The file lands in
// the folder found at the start, the other folder is left alone, and no temporary stays
// in either, whether the write succeeds or fails.
TEST(FileWriting, TheFolderFoundAtTheStartIsTheOneWrittenIn)
{
    const struct {
        const char* what;
        std::optional<QString> writerFailure;
    } cases[] = {
        {"the write succeeds", std::nullopt},
        {"the write fails", QStringLiteral("No space left on device")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryFolder folder;
        const fs::path root = folder.path();
        fs::create_directories(root / "a" / "sub");
        fs::create_directories(root / "b" / "sub");
        fs::create_directory(root / "d");
        pointLink(root / "d" / "via", "../a/sub");
        ASSERT_FALSE(FileWriting::replaceFile(root / "a" / "out.csv", "a's old", std::nullopt));
        ASSERT_FALSE(FileWriting::replaceFile(root / "b" / "out.csv", "b's old", std::nullopt));

        const auto flipThenWrite = [&](int descriptor, const QByteArray& bytes) -> std::optional<QString> {
            pointLink(root / "d" / "via", "../b/sub");
            if (c.writerFailure)
                return c.writerFailure;
            return FileWriting::writeAll(descriptor, bytes);
        };
        EXPECT_EQ(FileWriting::replaceFile(root / "d" / "via" / ".." / "out.csv", "new", std::nullopt, flipThenWrite),
                  c.writerFailure ? std::optional(Failure{*c.writerFailure}) : std::nullopt);
        EXPECT_EQ(contents(root / "a" / "out.csv"), c.writerFailure ? "a's old" : "new");
        EXPECT_EQ(contents(root / "b" / "out.csv"), "b's old");
        EXPECT_EQ(names(root / "a"), (std::vector<std::string>{"out.csv", "sub"}));
        EXPECT_EQ(names(root / "b"), (std::vector<std::string>{"out.csv", "sub"}));
    }
}

// The folder is synced after the rename, so the rename outlasts a power cut. When that
// sync fails (the disk's I/O error), the new file has already taken the old one's place:
// the failure says it is in place, the file reads whole, and no temporary stays. A file
// system with no folders to sync (EINVAL) is no failure, and a failure before the rename
// is never in place.
TEST(FileWriting, AFolderSyncFailingAfterTheRenameSaysTheFileIsInPlace)
{
    TestSupport::TemporaryFolder folder;
    const fs::path file = folder.path() / "test.json";
    ASSERT_FALSE(FileWriting::replaceFile(file, "old", std::nullopt));
    const auto syncFailingWith = [](int error) {
        return [error](int) {
            errno = error;
            return -1;
        };
    };

    EXPECT_EQ(FileWriting::replaceFile(file, "new", std::nullopt, FileWriting::writeAll, syncFailingWith(EIO)),
              (Failure{QStringLiteral("Input/output error"), true}));
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"test.json"});

    EXPECT_EQ(FileWriting::replaceFile(file, "newer", std::nullopt, FileWriting::writeAll, syncFailingWith(EINVAL)),
              std::nullopt);
    EXPECT_EQ(contents(file), "newer");

    if (fs::exists("/dev/full")) {
        EXPECT_EQ(FileWriting::replaceFile(file, QByteArray(100000, 'n'), std::nullopt, ontoAFullDisk,
                                           syncFailingWith(EIO)),
                  Failure{QStringLiteral("No space left on device")});
        EXPECT_EQ(contents(file), "newer");
    }
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"test.json"});
}

} // namespace
