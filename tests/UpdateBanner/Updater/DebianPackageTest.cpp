/*
 * Checks that the version is read from a package's control data, and that a file which is no
 * package and a path with no file both give nothing.
 */
#include "DebianPackage.h"
#include "UpdaterFakes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace SoftwareUpdate;

namespace {

TEST(DebianPackageTest, TheControlVersionOrNothing)
{
    QTemporaryDir folder;
    auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    const QByteArray package = Testing::dummyPackage("2.10.3");
    ASSERT_FALSE(package.isEmpty());
    EXPECT_EQ(DebianPackage::version(file("ovelle_2.10.3.deb", package)), QString("2.10.3"));
    // Opens with the signature of an ar archive, as a real package does, so looking at the first
    // bytes alone is not enough.
    EXPECT_EQ(DebianPackage::version(file("fake.deb", "!<arch>\nnot a package\n")), std::nullopt);
    EXPECT_EQ(DebianPackage::version(folder.filePath("missing.deb")), std::nullopt);
}

} // namespace
