#pragma once

#include <QString>

#include <optional>
#include <vector>

// The module grid of a QR symbol, without its quiet zone: `size` modules a side,
// `cells` row by row from the top, each row from the left, true for a dark module.
struct QRMatrix {
    int size = 0;
    std::vector<bool> cells;

    // The symbol that carries the payload's UTF-8 bytes at error-correction level Q.
    // None when the encoder refuses the text (too long for any symbol) or its output is
    // not one square symbol with one cell per module.
    static std::optional<QRMatrix> make(const QString& payload);

    // The module in column x, row y (both inside 0 ..< size).
    bool lookup(int x, int y) const { return cells[static_cast<std::size_t>(y) * size + x]; }

    friend bool operator==(const QRMatrix&, const QRMatrix&) = default;
};
