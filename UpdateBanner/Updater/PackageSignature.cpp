/*
 * Signs packages and checks their signatures with libsodium's multi-part signing calls, reading in
 * 64 KiB chunks so memory use doesn't grow with the package. Signing and verifying feed the same
 * sequence into the state: first the header with version and length, then the file's bytes. A
 * change to any of these, or to their order, on one side only makes verification fail.
 */
#include "PackageSignature.h"

#include "UpdateItem.h"

#include <QIODevice>

#include <sodium.h>

namespace SoftwareUpdate::PackageSignature {

namespace {

bool ready()
{
    // The static runs sodium_init once, on first use. It answers 1 when the library was already
    // initialised, so only a negative result is a failure.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

constexpr qint64 chunkBytes = 64 * 1024;

std::optional<QByteArray> keyFromBase64(const QString& text, int size)
{
    // Whitespace around the key is tolerated, but any invalid character inside it rejects the
    // whole text. The exact size matters because libsodium takes bare pointers and reads a fixed
    // number of bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

// The header that binds a signature to one version and one length. Versions are dotted
// numbers, so no version can run into the next line.
QByteArray header(const QString& version, std::int64_t length)
{
    // Version 1.4.0 and length 2048 give the lines "software-update package", "version 1.4.0" and
    // "length 2048", each ended by a newline. Changing this text invalidates every signature made
    // with it.
    return "software-update package\nversion " + version.toLatin1() + "\nlength " + QByteArray::number(qint64(length))
        + "\n";
}

void add(crypto_sign_state& state, const QByteArray& bytes)
{
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()));
}

} // namespace

KeyPair generate()
{
    // Both buffers get their full size first, since crypto_sign_keypair writes fixed lengths
    // through the pointers.
    KeyPair pair{QByteArray(publicKeyBytes, '\0'), QByteArray(secretKeyBytes, '\0')};
    if (ready())
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                            reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

std::optional<QByteArray> publicKeyFromBase64(const QString& text)
{
    return keyFromBase64(text, publicKeyBytes);
}

std::optional<QByteArray> secretKeyFromBase64(const QString& text)
{
    return keyFromBase64(text, secretKeyBytes);
}

std::optional<QByteArray> sign(QIODevice& package, const QString& version, const QByteArray& secretKey)
{
    // A sequential device is refused because the header, which needs the total length, is fed in
    // before the first byte is read.
    if (!ready() || secretKey.size() != secretKeyBytes || !parseVersion(version) || package.isSequential()
        || !package.seek(0))
        return std::nullopt;
    const std::int64_t length = package.size();
    crypto_sign_state state;
    crypto_sign_init(&state);
    add(state, header(version, length));
    QByteArray chunk(chunkBytes, '\0');
    std::int64_t total = 0;
    for (;;) {
        const qint64 read = package.read(chunk.data(), chunkBytes);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        total += read;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()), quint64(read));
    }
    // The file changed under us: the header would name the wrong length.
    if (total != length)
        return std::nullopt;
    QByteArray signature(signatureBytes, '\0');
    // The length pointer may be null, as the signature always has the same size.
    if (crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                 reinterpret_cast<const unsigned char*>(secretKey.constData()))
        != 0)
        return std::nullopt;
    return signature;
}

Check verify(QIODevice& file, const QString& version, std::int64_t expectedLength, const QByteArray& signature,
             const QByteArray& publicKey, const std::function<void(double)>& progress)
{
    // Malformed input and a libsodium that can't start are reported as a bad signature too, before
    // the file is touched.
    if (!ready() || signature.size() != signatureBytes || publicKey.size() != publicKeyBytes || !parseVersion(version))
        return Check::badSignature;
    // A wrong size is caught here without reading anything. A sequential device can't tell its
    // size, so it is read from where it stands and counted in the loop.
    if (!file.isSequential() && file.size() != expectedLength)
        return Check::wrongLength;
    if (!file.isSequential() && !file.seek(0))
        return Check::unreadable;

    crypto_sign_state state;
    crypto_sign_init(&state);
    add(state, header(version, expectedLength));
    QByteArray chunk(chunkBytes, '\0');
    std::int64_t total = 0;
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunkBytes);
        if (read < 0)
            return Check::unreadable;
        if (read == 0)
            break;
        total += read;
        // For an expected length of 100000, the chunks may bring the total to 65536 and then
        // 100000; one more byte ends the check here. An expected length of zero also returns here
        // on the first byte, so the division below never divides by zero.
        if (total > expectedLength)
            return Check::wrongLength;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()), quint64(read));
        if (progress)
            progress(double(total) / double(expectedLength));
    }
    // Catches a file that ended early.
    if (total != expectedLength)
        return Check::wrongLength;
    // final_verify takes a non-const signature pointer; it does not write through it.
    QByteArray copy = signature;
    // The signature is judged only now, so progress can reach 1.0 for a package that is then
    // rejected.
    if (crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(copy.data()),
                                 reinterpret_cast<const unsigned char*>(publicKey.constData()))
        != 0)
        return Check::badSignature;
    return Check::valid;
}

} // namespace SoftwareUpdate::PackageSignature
