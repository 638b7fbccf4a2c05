#include "Support/FileWriting.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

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
    ASSERT_FALSE(FileWriting::replaceFile(file, "old", std::nullopt));
    EXPECT_EQ(permissionsOf(file), mode_t(0644)) << "a new file";
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    EXPECT_EQ(FileWriting::replaceFile(file, QByteArray(100000, 'n'), std::nullopt, ontoAFullDisk),
              QStringLiteral("No space left on device"));
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"Scores.csv"});

    ASSERT_FALSE(FileWriting::replaceFile(file, "new", std::nullopt));
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(permissionsOf(file), mode_t(0640)) << "the replaced file's permissions";
    ASSERT_FALSE(FileWriting::replaceFile(file, "newer", mode_t(0600)));
    EXPECT_EQ(permissionsOf(file), mode_t(0600));
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"Scores.csv"});

    EXPECT_EQ(FileWriting::replaceFile(folder.path() / "gone" / "Scores.csv", "x", std::nullopt),
              QStringLiteral("No such file or directory"));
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

} // namespace
