#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QIODevice;

// Ed25519 signatures of update packages, in the pre-hashed form (Ed25519ph) so a package
// is signed and checked in one streamed pass without holding it in memory. Keys and
// signatures travel as Base64: the public key is a build setting, the secret key stays
// with whoever signs releases (scripts/sign-update), never in the repository.
//
// What is signed is a header that names the package's version and length, then every
// byte of the package:
//
//   "software-update package\n" "version <dotted numbers>\n" "length <decimal bytes>\n" <package>
//
// so a signature made for one version or one length never passes for another: a feed
// cannot offer an old signed package under a new version number.
namespace SoftwareUpdate::PackageSignature {

inline constexpr int publicKeyBytes = 32;
inline constexpr int secretKeyBytes = 64;
inline constexpr int signatureBytes = 64;

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};

// A fresh key pair (tests and the signing tool).
KeyPair generate();

// A key from Base64 of exactly the right size, or none.
std::optional<QByteArray> publicKeyFromBase64(const QString& text);
std::optional<QByteArray> secretKeyFromBase64(const QString& text);

// The signature of the whole of `package` (read from its start) as version `version`, or
// none when the device is sequential, reading fails, the version is not dotted numbers
// or the key is not a secret key.
std::optional<QByteArray> sign(QIODevice& package, const QString& version, const QByteArray& secretKey);

enum class Check { valid, wrongLength, badSignature, unreadable };

// Reads `file` from its start in chunks: its size must be exactly `expectedLength` and
// the signature of it as version `version` must verify against `publicKey`. `progress`
// gets the fraction read.
Check verify(QIODevice& file, const QString& version, std::int64_t expectedLength, const QByteArray& signature,
             const QByteArray& publicKey, const std::function<void(double)>& progress = {});

} // namespace SoftwareUpdate::PackageSignature
