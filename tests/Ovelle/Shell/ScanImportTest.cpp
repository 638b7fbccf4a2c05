/*
 * Checks which file names count as scans, which PDF or image bytes in a QMimeData become an item
 * to import, and when a paste is turned down. The data is built by hand, so each case controls
 * exactly which formats and URLs are present. Files and raw data are kept apart: URLs go through
 * scanFiles, while bytes go through importedItems and are read back later with load. The paste
 * test needs real windows, because the answer there depends on the model's state and not on the
 * data.
 */
#include "Shell/ScanImport.h"

#include "Ovelle/Shell/ShellTestSupport.h"

#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A real encoded image, for cases where the bytes may have to decode.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_Grayscale8);
    image.fill(200);
    return TestSupport::encodedImage(image, "PNG");
}

TEST(ScanImport, ScanFileNames)
{
    // Upper and mixed case must match too.
    for (const char* name : {"class.pdf", "CLASS.PDF", "page.png", "p.JPG", "p.jpeg", "p.heic", "p.tif", "p.TIFF"})
        EXPECT_TRUE(ScanImport::isScanFileName(QString::fromLatin1(name))) << name;
    // A bare "pdf" has no suffix to match, and in "archive.pdf.zip" only the last suffix counts.
    for (const char* name : {"roster.csv", "notes.txt", "pdf", "archive.pdf.zip", ""})
        EXPECT_FALSE(ScanImport::isScanFileName(QString::fromLatin1(name))) << name;
}

// Data from other applications: what is offered, and what the model can later load.
TEST(ScanImport, CapturesPdfAndImageDataNow)
{
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> formats;
        // Left empty when no item at all is expected.
        QStringList types;  // what the item offers, PDF first
    };
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4 fake");
    const QByteArray png = pngBytes();
    // The older PDF type comes back under the standard name, and of several image formats just one
    // is offered.
    const std::vector<Case> cases = {
        {"a PDF", {{"application/pdf", pdf}}, {"application/pdf"}},
        {"an older PDF type", {{"application/x-pdf", pdf}}, {"application/pdf"}},
        {"a photo", {{"image/jpeg", QByteArrayLiteral("jpeg")}}, {"image/jpeg"}},
        {"PNG preferred over JPEG", {{"image/jpeg", QByteArrayLiteral("jpeg")}, {"image/png", png}}, {"image/png"}},
        {"a PDF with its preview", {{"image/png", png}, {"application/pdf", pdf}}, {"application/pdf", "image/png"}},
        {"text only", {{"text/plain", QByteArrayLiteral("hello")}}, {}},
        {"an empty PDF", {{"application/pdf", QByteArray()}}, {}},
    };
    for (const Case& c : cases) {
        QMimeData data;
        for (const auto& [type, bytes] : c.formats)
            data.setData(type, bytes);
        const auto items = ScanImport::importedItems(data);
        // For the empty PDF this expects true although importedItems gives nothing: its first
        // format is not text/plain. Only the text case expects false.
        EXPECT_EQ(ScanImport::hasImportableData(data), !c.types.isEmpty() || c.formats.front().first != "text/plain")
            << c.what;
        if (c.types.isEmpty()) {
            EXPECT_TRUE(items.empty()) << c.what;
            continue;
        }
        // Stops here on a wrong count, since items[0] is read next.
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].mimeTypes, c.types) << c.what;
        // Loaded later, after the data itself has changed: the bytes were taken at once.
        data.clear();
        for (const QString& type : c.types)
            EXPECT_TRUE(items[0].load(type).has_value()) << c.what;
        // A type the item doesn't offer gives no value.
        EXPECT_FALSE(items[0].load(QStringLiteral("image/gif")).has_value()) << c.what;
    }

    // An image copied inside the app arrives as a QImage and is handed over as PNG.
    QMimeData inProcess;
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt keeps this as an image object, with no PNG bytes until something encodes it.
    inProcess.setImageData(image);
    const auto items = ScanImport::importedItems(inProcess);
    ASSERT_EQ(items.size(), 1u);
    const auto bytes = items[0].load(items[0].mimeTypes.front());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(QImage::fromData(*bytes).isNull());
}

TEST(ScanImport, FilesAreFilesNotData)
{
    TestSupport::TemporaryFolder folder;
    const QString base = QString::fromStdString(folder.path().string());
    for (const char* name : {"/scan.pdf", "/photo.JPG", "/roster.csv"}) {
        QFile file(base + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QMimeData data;
    // Two of the five URLs should survive: roster.csv is not a scan by name, missing.pdf was never
    // created, and the last is not a local file.
    data.setUrls({QUrl::fromLocalFile(base + "/scan.pdf"), QUrl::fromLocalFile(base + "/roster.csv"),
                  QUrl::fromLocalFile(base + "/missing.pdf"), QUrl::fromLocalFile(base + "/photo.JPG"),
                  QUrl(QStringLiteral("https://example.com/remote.pdf"))});
    // A file manager's copy may carry an icon too; it is not a scan.
    data.setData(QStringLiteral("image/png"), pngBytes());
    EXPECT_EQ(ScanImport::scanFiles(data), (QStringList{base + "/scan.pdf", base + "/photo.JPG"}));
    // With file URLs present, even valid PNG bytes make no item.
    EXPECT_TRUE(ScanImport::importedItems(data).empty());
    EXPECT_FALSE(ScanImport::hasImportableData(data));
}

TEST(ScanImport, PasteIsRefusedWithoutATestOrWhileBusy)
{
    // The library is empty, so there is no test to paste into.
    ShellTest::Window w;
    w.open();
    QMimeData data;
    data.setData(ScanImport::pdfType, QByteArrayLiteral("%PDF"));
    EXPECT_FALSE(ScanImport::paste(*w.model, &data));

    // This window has a test, so the progress set below is what makes the paste fail.
    ShellTest::Window busy;
    busy.library.add(QStringLiteral("Quiz"));
    busy.open();
    AppModelTestAccess::setProgress(*busy.model, AppModel::Progress{QStringLiteral("Reading"), 0, 2});
    EXPECT_FALSE(ScanImport::paste(*busy.model, &data));
    // The refusal is silent: no message is left for the user.
    EXPECT_FALSE(busy.model->message().has_value());
}

} // namespace
