/*
 * Sorts pasted or dropped data into local scan files, which are graded from disk, and loose PDF or
 * image bytes, which are copied out at once and offered to the model's import. A paste tries the
 * files first and falls back to the bytes. The byte route turns away data that names a local file,
 * and the drop check applies the same test, so the two agree on what counts as data. That check
 * looks only at the offered formats and fetches no bytes, so its yes doesn't promise that the
 * capture will find content.
 */
#include "Shell/ScanImport.h"

#include "Model/Files.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

#include <memory>

namespace ScanImport {

namespace {

// Image types in the order we take them: lossless first, then what cameras write.
const QStringList preferredImageTypes{QStringLiteral("image/png"), QStringLiteral("image/tiff"),
                                      QStringLiteral("image/jpeg"), QStringLiteral("image/heic"),
                                      QStringLiteral("image/heif")};

// One local file among the addresses is enough, even one that is no scan. Web addresses alone
// don't count, so a picture copied along with its link is still taken as data.
bool isFileList(const QMimeData& data)
{
    if (!data.hasUrls())
        return false;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            return true;
    return false;
}

// Gives the type as the source spells it, since the bytes must be asked for under that name;
// importedItems files them under pdfType either way.
QString offeredPdfType(const QMimeData& data)
{
    for (const QString& type : {pdfType, QStringLiteral("application/x-pdf")})
        if (data.hasFormat(type))
            return type;
    return {};
}

QString offeredImageType(const QMimeData& data)
{
    const QStringList formats = data.formats();
    for (const QString& type : preferredImageTypes)
        if (formats.contains(type))
            return type;
    // With no preferred type on offer, the first image type in the source's own order is taken.
    for (const QString& type : formats)
        if (type.startsWith(QLatin1String("image/")))
            return type;
    return {};
}

} // namespace

bool isScanFileName(const QString& path)
{
    return Files::scanSuffixes().contains(QFileInfo(path).suffix().toLower());
}

QStringList scanFiles(const QMimeData& data)
{
    QStringList files;
    if (!data.hasUrls())
        return files;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // The name is tested before the disk is touched. isFile() then drops a folder that happens
        // to be called "june.pdf" and a file that is gone.
        if (isScanFileName(path) && QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

std::vector<AppModel::ImportedItem> importedItems(const QMimeData& data)
{
    // A file manager's copy offers the files' addresses (and sometimes their icons as
    // images): those are files, not data.
    if (isFileList(data))
        return {};

    // Shared with the loader below, so the bytes outlive both this call and `data`.
    auto captured = std::make_shared<QHash<QString, QByteArray>>();
    const QString pdf = offeredPdfType(data);
    if (!pdf.isEmpty()) {
        const QByteArray bytes = data.data(pdf);
        // A format can be offered and still deliver nothing; it is then not listed in the item.
        if (!bytes.isEmpty())
            captured->insert(pdfType, bytes);
    }
    const QString image = offeredImageType(data);
    if (!image.isEmpty()) {
        const QByteArray bytes = data.data(image);
        if (!bytes.isEmpty())
            captured->insert(image, bytes);
    } else if (data.hasImage()) {
        // An image copied inside this process arrives as a QImage only.
        const QImage picture = qvariant_cast<QImage>(data.imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!picture.isNull() && buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"))
            captured->insert(QStringLiteral("image/png"), bytes);
    }
    if (captured->isEmpty())
        return {};

    AppModel::ImportedItem item;
    // The PDF first: the model tries it before an image.
    if (captured->contains(pdfType))
        item.mimeTypes.append(pdfType);
    // Adds one image type at most, since only one of the two image branches above can store
    // anything.
    for (auto it = captured->cbegin(); it != captured->cend(); ++it)
        if (it.key() != pdfType)
            item.mimeTypes.append(it.key());
    item.load = [captured](const QString& mimeType) -> std::optional<QByteArray> {
        const auto found = captured->constFind(mimeType);
        if (found == captured->cend())
            return std::nullopt;
        return *found;
    };
    return {std::move(item)};
}

bool hasImportableData(const QMimeData& data)
{
    if (isFileList(data))
        return false;
    return !offeredPdfType(data).isEmpty() || !offeredImageType(data).isEmpty() || data.hasImage();
}

bool paste(AppModel& model, const QMimeData* data)
{
    // Asked before `data` is read, so a refused paste fetches nothing from the clipboard.
    if (!model.selectedDocument() || model.isBusy())
        return false;
    if (data) {
        const QStringList files = scanFiles(*data);
        if (!files.isEmpty()) {
            std::vector<AppModel::ScanSource> sources;
            for (const QString& file : files)
                sources.push_back(AppModel::ScanSource::fromFile(file));
            model.grade(sources);
            return true;
        }
    }
    // Null `data` becomes an empty list, so the model still gets to answer a paste that holds
    // nothing.
    return model.acceptImport(data ? importedItems(*data) : std::vector<AppModel::ImportedItem>{});
}

} // namespace ScanImport
