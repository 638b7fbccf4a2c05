#include "Scan/PageHelper.h"

#include "PdfFixture.h"
#include "Scan/PdfDocument.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <signal.h>

// Pages drawn in the page helper: what the system holds it to, and what becomes of a page
// whose helper ends under it.

namespace {

using namespace std::chrono_literals;

// A Letter page drawing `content`, stored deflated.
QByteArray onePage(const QByteArray& content)
{
    PdfFixture::HandMadePdf pdf;
    const QByteArray packed = qCompress(content, 9).mid(4);
    const int stream = pdf.add("<< /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + " >>\nstream\n"
                               + packed + "\nendstream");
    const int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                             + QByteArray::number(stream) + " 0 R >>");
    pdf.set(2, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    return pdf.bytes();
}

} // namespace

// A million unbalanced "q" is 2 MB of content within the drawing budget's tokens, and took
// 688 MB to draw: MuPDF keeps every graphics state saved, and tells no device of it. In the
// helper the page runs into its memory cap, and is set aside as one that can't be drawn,
// with the memory of this process and its helpers kept under the cap.
TEST(PageHelper, APageWantingMoreMemoryThanTheCapIsSetAsideWithinIt)
{
    const QByteArray pdf = onePage(QByteArray("q\n").repeated(1000000));
    ASSERT_LT(pdf.size(), 16 * 1024);
    auto document = PdfDocument::open(pdf);
    ASSERT_TRUE(document.ok());
    TestSupport::MemoryWatch watch;
    const auto page = document->render(0, 1700, 2200);
    const double most = watch.mostMegabytes();
    EXPECT_FALSE(page.has_value());
    EXPECT_TRUE(document->overDrawingBudget(0));
    // Under AddressSanitizer the heap is the sanitizer's own, and the helpers' memory holds its
    // shadow: neither says what the page took.
    if (!TestSupport::MemoryWatch::seesTheHeap())
        GTEST_SKIP() << "the heap in use can't be looked at here";
    EXPECT_LT(most, double(PageHelper::drawingMemory) / 1e6 + 64) << "MB in use beyond what was before";
}

// A helper that ends in the middle of a page (a crash, the system's OOM killer) takes
// nothing else with it: the page is asked again of a new helper within what is left of its
// ceiling, this process goes on, and the next page is drawn, though the helpers that waited
// ended too.
TEST(PageHelper, AHelperThatEndsMidPageTakesNothingElseWithIt)
{
    auto endless = PdfDocument::open(TestSupport::endlessPagesPdf({TestSupport::EndlessPage::tinyTiles}));
    ASSERT_TRUE(endless.ok());
    PdfDocument::DrawingBudget budget = PdfDocument::drawingBudget;
    budget.ceilingMilliseconds = 2000;
    std::optional<GrayImage> page{GrayImage()};
    const auto started = std::chrono::steady_clock::now();
    std::thread draw([&] { page = endless->renderByDrawing(0, 1700, 2200, budget); });
    std::this_thread::sleep_for(500ms);
    const std::vector<int> helpers = TestSupport::descendants();
    for (const int helper : helpers)
        ::kill(pid_t(helper), SIGKILL);
    draw.join();
    ASSERT_FALSE(helpers.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(page.has_value());
    EXPECT_TRUE(endless->overDrawingBudget(0));

    auto plain = PdfDocument::open(PdfFixture::write({PdfFixture::Page{.topLeftSquare = true}}));
    ASSERT_TRUE(plain.ok());
    const auto drawn = plain->render(0, 1700, 2200);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->pixel(100, 100), 0);
    EXPECT_EQ(drawn->pixel(1600, 2100), 255);
}
