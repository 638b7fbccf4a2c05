/*
 * Checks how the model serves page pictures: decoded ones through a memory cache, raw stored bytes
 * straight from the store. Each test saves JPEGs under a test document, asks the model for them,
 * and compares the store's running count of image reads with the number expected so far. That
 * count is what tells a cache hit from a fresh read, so the order of the calls matters, and an
 * added lookup can shift every later figure.
 */
#include "ModelTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using ModelTest::Library;

namespace {

QByteArray jpeg(int width, int height, std::uint8_t gray)
{
    return GrayImage(width, height, gray).jpegData(0.9).value();
}

// Rebuilds the path under which the store keeps a picture, with both ids in upper case and without
// braces. It has to match the store's own naming, or the removal that relies on it fails.
QString imageFile(const Library& library, const ExamDocument& document, const QUuid& image)
{
    const auto name = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    return library.path() + QStringLiteral("/Images/") + name(document.id()) + QLatin1Char('/') + name(image) +
           QStringLiteral(".jpg");
}

TEST(AppModelImages, AStoredPictureIsReadOnceThenServedFromTheCache)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    const QUuid image = QUuid::createUuid();
    ASSERT_TRUE(library.library().saveImages({{image, jpeg(40, 30, 90)}}, quiz.exam).ok());
    auto model = library.model();

    const auto first = model->pageImage(image);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(40, 30));
    EXPECT_EQ(model->pageImage(image)->size(), QSize(40, 30));
    EXPECT_EQ(library.store->imageReads(), 1);

    // The file gone, the picture shown before stays; the stored bytes bypass the cache.
    ASSERT_TRUE(QFile::remove(imageFile(library, quiz, image)));
    EXPECT_TRUE(model->pageImage(image).has_value());
    // Asking for the bytes goes to the store even though the picture is cached; the failed attempt
    // still counts, taking the reads from 1 to 2.
    EXPECT_FALSE(model->pageImageData(image).has_value());
    EXPECT_EQ(library.store->imageReads(), 2);
}

// Pictures are looked up under the selected test; one of another test comes only from
// the cache, and a read that finds nothing caches nothing.
TEST(AppModelImages, PicturesOfAnotherTestComeOnlyFromTheCache)
{
    Library library;
    const ExamDocument shown = library.add(QStringLiteral("Shown"), Date{200});
    const ExamDocument other = library.add(QStringLiteral("Other"), Date{100});
    const QUuid image = QUuid::createUuid();
    const QByteArray bytes = jpeg(20, 10, 128);
    ASSERT_TRUE(library.library().saveImages({{image, bytes}}, other.exam).ok());
    auto model = library.model();
    ASSERT_EQ(model->selectedID(), shown.id());

    // All three lookups miss under the selected test and each costs a read. The third repeats the
    // first, so a remembered miss would leave the count at 2.
    EXPECT_FALSE(model->pageImage(image).has_value());
    EXPECT_FALSE(model->pageImageData(image).has_value());
    EXPECT_FALSE(model->pageImage(image).has_value());
    EXPECT_EQ(library.store->imageReads(), 3);

    // With no test selected and nothing cached, the model answers without asking the store, so the
    // count stays at 3.
    model->setSelectedID(std::nullopt);
    EXPECT_FALSE(model->pageImage(image).has_value());
    EXPECT_FALSE(model->pageImageData(image).has_value());
    EXPECT_EQ(library.store->imageReads(), 3);

    model->setSelectedID(other.id());
    // Bytes come first on purpose: they cost read 4 and leave the cache empty, so the picture
    // costs read 5. The two lookups under other selections then add none.
    EXPECT_EQ(model->pageImageData(image), bytes);
    EXPECT_TRUE(model->pageImage(image).has_value());
    model->setSelectedID(shown.id());
    EXPECT_TRUE(model->pageImage(image).has_value());
    model->setSelectedID(std::nullopt);
    EXPECT_TRUE(model->pageImage(image).has_value());
    EXPECT_EQ(library.store->imageReads(), 5);
}

TEST(AppModelImages, AnEvictedPictureIsReadAgainAndADamagedOneIsNotCached)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), damaged = QUuid::createUuid();
    ASSERT_TRUE(library.library()
                    .saveImages({{a, jpeg(100, 100, 60)}, {b, jpeg(100, 100, 200)}, {damaged, "not a jpeg"}},
                                quiz.exam)
                    .ok());
    AppModel::Options options = library.options();
    // The limit is 11000 bytes, while two pictures would need at least 20000.
    options.imageCacheBytes = 100 * 100 + 1000;  // room for one 8-bit picture of 100 × 100
    AppModel model(options);

    ASSERT_TRUE(model.pageImage(a).has_value());
    ASSERT_TRUE(model.pageImage(b).has_value());  // evicts a
    EXPECT_EQ(library.store->imageReads(), 2);
    EXPECT_TRUE(model.pageImage(b).has_value());
    EXPECT_EQ(library.store->imageReads(), 2);
    const auto again = model.pageImage(a);
    ASSERT_TRUE(again.has_value());
    // Tells the pictures apart by gray, 60 for a and 200 for b; the wide margin allows for JPEG
    // loss.
    EXPECT_LT(qGray(again->pixel(50, 50)), 100);
    EXPECT_EQ(library.store->imageReads(), 3);

    // Each try reads the file again, taking the count from 3 to 5, because a failed decode leaves
    // nothing in the cache.
    EXPECT_FALSE(model.pageImage(damaged).has_value());
    EXPECT_FALSE(model.pageImage(damaged).has_value());
    EXPECT_EQ(library.store->imageReads(), 5);
}

} // namespace
