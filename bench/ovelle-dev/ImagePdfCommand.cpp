/*
 * Builds a scan PDF from image files, generated gray pages, or both. The pages gather in one
 * in-memory list: decoded files in argument order, then generated pages, then repeats of that
 * whole set. ImagePdf::write then encodes the list in one call, and the result goes to the path
 * given with -o. Bad arguments return 2 before any image is read; a failed read, decode, encode or
 * write returns 1.
 */
#include "Command.h"

#include "Exam/SplitMix64.h"
#include "Scan/ImagePdf.h"

namespace {

// A Letter page at 200 dpi as a copier's gray scan looks, for timing and memory runs:
// paper just off white with sensor noise, dark bars where print and marks are.
GrayImage syntheticPage(std::uint64_t seed)
{
    const int width = 1700;
    const int height = 2200;
    SplitMix64 random(seed);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    // Paper values run from 236 to 251, so they stay below pure white and fit a byte.
    for (auto& pixel : pixels)
        pixel = std::uint8_t(236 + random.nextBelow(16));
    for (int bar = 0; bar < 400; ++bar) {
        // The margins keep every bar inside the page without a bounds check: x0 is at most 1639,
        // so a bar's last column is 1678 of 1699, and its last row is at most 2192 of 2199. Bars
        // may overlap.
        const int x0 = int(random.nextBelow(width - 60));
        const int y0 = int(random.nextBelow(height - 20));
        for (int y = y0; y < y0 + 14; ++y)
            for (int x = x0; x < x0 + 40; ++x)
                pixels[std::size_t(y) * width + x] = std::uint8_t(30 + random.nextBelow(40));
    }
    return GrayImage(width, height, std::move(pixels));
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto synthetic = args.integer(QStringLiteral("--synthetic"));
    const auto repeat = args.integer(QStringLiteral("--repeat"));
    const QString dpiText = args.value(QStringLiteral("--dpi"), QStringLiteral("200"));
    const QString title = args.value(QStringLiteral("--title"), QStringLiteral("Scan"));
    const auto output = args.value(QStringLiteral("-o"));
    if (args.failed()) {
        Command::err(args.error());
        return 2;
    }
    if (!args.unknownFlags().isEmpty() || !output) {
        Command::err(QStringLiteral("image-pdf: -o scan.pdf is required"));
        return 2;
    }
    bool ok = false;
    const double dpi = dpiText.toDouble(&ok);
    if (!ok || dpi <= 0) {
        Command::err(QStringLiteral("--dpi needs a positive number"));
        return 2;
    }

    std::vector<GrayImage> pages;
    for (const QString& path : args.positionals()) {
        const auto bytes = Command::readFile(path);
        if (!bytes)
            return 1;
        const auto image = GrayImage::decode(*bytes);
        if (!image) {
            Command::err(QStringLiteral("Couldn't read the image ") + path);
            return 1;
        }
        pages.push_back(*image);
    }
    // Seeds start at 1 and differ by page, so the pages differ from each other but come out the
    // same on every run. Their pixel size is fixed and doesn't follow --dpi.
    for (long long i = 0; i < synthetic.value_or(0); ++i)
        pages.push_back(syntheticPage(std::uint64_t(i + 1)));
    // Taken before the loop grows the list, so each round copies only the original set: 2 pages
    // with --repeat 3 make 6. A repeat of 1 or less adds nothing.
    const std::size_t given = pages.size();
    for (long long r = 1; r < repeat.value_or(1); ++r)
        for (std::size_t i = 0; i < given; ++i)
            pages.push_back(pages[i]);

    const auto pdf = ImagePdf::write(pages, dpi, title);
    if (!pdf) {
        Command::err(QStringLiteral("Nothing written: no pages, or a page couldn't be encoded."));
        return 1;
    }
    if (!Command::writeFile(*output, *pdf))
        return 1;
    Command::out(QStringLiteral("%1: %2 pages, %3 bytes").arg(*output).arg(pages.size()).arg(pdf->size()));
    return 0;
}

const Command::Registration registration(
    QStringLiteral("image-pdf"),
    QStringLiteral("image-pdf [image…] [--synthetic N] [--repeat R] [--dpi 200] [--title T] -o scan.pdf"),
    run);

} // namespace
