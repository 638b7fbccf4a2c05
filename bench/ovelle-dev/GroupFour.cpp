/*
 * Packs a gray page into one-bit rows, most significant bit first, and has MuPDF encode them.
 */
#include "GroupFour.h"

#include <vector>

QByteArray groupFour(fz_context* ctx, const GrayImage& page)
{
    const int width = int(page.width());
    const int height = int(page.height());
    // Rows are padded to whole bytes: 10 pixels take 2 bytes.
    const int stride = (width + 7) / 8;
    std::vector<unsigned char> rows(std::size_t(stride) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = page.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x)
            if (row[x] >= 128)
                rows[std::size_t(y) * stride + std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    }
    fz_buffer* buffer = nullptr;
    fz_try(ctx)
        buffer = fz_compress_ccitt_fax_g4(ctx, rows.data(), width, height);
    fz_catch(ctx)
        return {};
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    // Copies the bytes, because dropping the buffer below releases the storage data points into.
    QByteArray encoded(reinterpret_cast<const char*>(data), qsizetype(size));
    fz_drop_buffer(ctx, buffer);
    return encoded;
}
