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

// The signature of everything readable from `data`, or none when reading fails or the
// key is not a secret key.
std::optional<QByteArray> sign(QIODevice& data, const QByteArray& secretKey);

enum class Check { valid, wrongLength, badSignature, unreadable };

// Reads `file` from its start in chunks: its size must be exactly `expectedLength` and
// its signature must verify against `publicKey`. `progress` gets the fraction read.
Check verify(QIODevice& file, std::int64_t expectedLength, const QByteArray& signature, const QByteArray& publicKey,
             const std::function<void(double)>& progress = {});

} // namespace SoftwareUpdate::PackageSignature
