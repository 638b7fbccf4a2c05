#include "PackageSignature.h"

#include <QIODevice>

#include <sodium.h>

namespace SoftwareUpdate::PackageSignature {

namespace {

bool ready()
{
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

constexpr qint64 chunkBytes = 64 * 1024;

std::optional<QByteArray> keyFromBase64(const QString& text, int size)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

KeyPair generate()
{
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

std::optional<QByteArray> sign(QIODevice& data, const QByteArray& secretKey)
{
    if (!ready() || secretKey.size() != secretKeyBytes)
        return std::nullopt;
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray chunk(chunkBytes, '\0');
    for (;;) {
        const qint64 read = data.read(chunk.data(), chunkBytes);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()), quint64(read));
    }
    QByteArray signature(signatureBytes, '\0');
    if (crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                 reinterpret_cast<const unsigned char*>(secretKey.constData()))
        != 0)
        return std::nullopt;
    return signature;
}

Check verify(QIODevice& file, std::int64_t expectedLength, const QByteArray& signature, const QByteArray& publicKey,
             const std::function<void(double)>& progress)
{
    if (!ready() || signature.size() != signatureBytes || publicKey.size() != publicKeyBytes)
        return Check::badSignature;
    if (!file.isSequential() && file.size() != expectedLength)
        return Check::wrongLength;
    if (!file.isSequential() && !file.seek(0))
        return Check::unreadable;

    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray chunk(chunkBytes, '\0');
    std::int64_t total = 0;
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunkBytes);
        if (read < 0)
            return Check::unreadable;
        if (read == 0)
            break;
        total += read;
        if (total > expectedLength)
            return Check::wrongLength;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()), quint64(read));
        if (progress)
            progress(double(total) / double(expectedLength));
    }
    if (total != expectedLength)
        return Check::wrongLength;
    // final_verify takes a non-const signature pointer; it does not write through it.
    QByteArray copy = signature;
    if (crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(copy.data()),
                                 reinterpret_cast<const unsigned char*>(publicKey.constData()))
        != 0)
        return Check::badSignature;
    return Check::valid;
}

} // namespace SoftwareUpdate::PackageSignature
