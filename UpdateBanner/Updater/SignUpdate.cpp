// ovelle-sign-update: makes the signing keys of update packages and signs a package
// for the update feed. The secret key lives in a file outside the repository; only the
// public key goes into the build (OVELLE_UPDATE_PUBLIC_KEY).
//
//   ovelle-sign-update generate-keys <secret-key-file>
//       writes a new secret key (mode 0600, refusing to overwrite) and prints the public key
//   ovelle-sign-update sign <package> <secret-key-file>
//       prints the feed item's fields for the package: its version, its length and the
//       signature of both with the package (PackageSignature.h)
//   ovelle-sign-update verify <package> <public-key> <signature>
//       exits 0 when the package's signature checks out
//
// The version is the one in the package's control file, read with dpkg-deb, so a package
// can't be signed as a version it isn't.

#include "DebianPackage.h"
#include "PackageSignature.h"
#include "UpdateItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace SoftwareUpdate;

namespace {

int usage()
{
    std::fputs("usage: ovelle-sign-update generate-keys <secret-key-file>\n"
               "       ovelle-sign-update sign <package> <secret-key-file>\n"
               "       ovelle-sign-update verify <package> <public-key> <signature>\n",
               stderr);
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "ovelle-sign-update: %s\n", qPrintable(message));
    return 1;
}

// The package's own version, when it is dotted numbers as the feed needs.
std::optional<QString> packageVersion(const QString& path, QString& problem)
{
    const std::optional<QString> version = DebianPackage::version(path);
    if (!version) {
        problem = QStringLiteral("dpkg-deb can’t read the version of %1").arg(path);
        return std::nullopt;
    }
    if (!parseVersion(*version)) {
        problem = QStringLiteral("the version “%1” of %2 is not dotted numbers").arg(*version, path);
        return std::nullopt;
    }
    return version;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);

    if (args.size() == 2 && args[0] == u"generate-keys") {
        QFile file(args[1]);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("can’t create %1 (it may exist already)").arg(args[1]));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const PackageSignature::KeyPair keys = PackageSignature::generate();
        file.write(keys.secretKey.toBase64() + '\n');
        out << keys.publicKey.toBase64() << '\n';
        return 0;
    }
    if (args.size() == 3 && args[0] == u"sign") {
        QFile keyFile(args[2]);
        if (!keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("can’t read the secret key %1").arg(args[2]));
        const auto secretKey = PackageSignature::secretKeyFromBase64(QString::fromLatin1(keyFile.readAll()));
        if (!secretKey)
            return fail(QStringLiteral("%1 holds no secret key").arg(args[2]));
        QString problem;
        const auto version = packageVersion(args[1], problem);
        if (!version)
            return fail(problem);
        QFile package(args[1]);
        if (!package.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("can’t read %1").arg(args[1]));
        const auto signature = PackageSignature::sign(package, *version, *secretKey);
        if (!signature)
            return fail(QStringLiteral("signing failed"));
        out << "\"version\": \"" << *version << "\"\n"
            << "\"length\": " << package.size() << ", \"signature\": \"" << signature->toBase64() << "\"\n";
        return 0;
    }
    if (args.size() == 4 && args[0] == u"verify") {
        const auto publicKey = PackageSignature::publicKeyFromBase64(args[2]);
        if (!publicKey)
            return fail(QStringLiteral("not a public key"));
        QString problem;
        const auto version = packageVersion(args[1], problem);
        if (!version)
            return fail(problem);
        QFile package(args[1]);
        if (!package.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("can’t read %1").arg(args[1]));
        const auto check = PackageSignature::verify(package, *version, package.size(),
                                                    QByteArray::fromBase64(args[3].toLatin1()), *publicKey);
        if (check != PackageSignature::Check::valid)
            return fail(QStringLiteral("the signature does not match"));
        out << "valid\n";
        return 0;
    }
    return usage();
}
