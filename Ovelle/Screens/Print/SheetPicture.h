#pragma once

#include "Exam/Exam.h"
#include "Sheets/SheetRenderer.h"

#include <QRectF>
#include <QWidget>

#include <optional>

// One page of one version of the answer sheet, drawn by the same routine that prints it.
// Each paint draws the page anew at the device's resolution, scaled into the largest
// rectangle of the paper's shape that fits the widget, centred, over a soft shadow:
// nothing is rasterised ahead, so a resize or a screen of another density stays sharp.
//
// A page whose sheet code can't be made (a stored test outside the sheet's limits) is
// not drawn as a sheet: an empty page frame says it can't be printed.
class SheetPicture : public QWidget {
public:
    explicit SheetPicture(QWidget* parent = nullptr);

    // The page to draw: the test (whose paper sets the shape), a version (0 = A), a page
    // (from 1) and what is pre-printed on it (none: a blank sheet). Repaints only when
    // something changed.
    void setSheet(const Exam& exam, int version, int page, const std::optional<SheetFill>& fill);

    const Exam& exam() const { return m_exam; }
    int version() const { return m_version; }
    int page() const { return m_page; }
    const std::optional<SheetFill>& fill() const { return m_fill; }
    // Whether the page can be drawn (its sheet code can be made).
    bool isPrintable() const { return m_printable; }

    // Where the page goes in a widget of `size`: the paper's shape fitted inside the
    // space left by the padding (30 left and right, room for the shadow above and below),
    // centred. In widget pixels.
    static QRectF pageRect(const QSizeF& size, Paper paper);
    // The same for this widget as it is now.
    QRectF pageRect() const { return pageRect(size(), m_exam.paper); }

    // The transform from page points onto `rect`: what a painter needs so that
    // SheetRenderer::drawPage fills `rect` with the page.
    static QTransform pageTransform(const QRectF& rect, Paper paper);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintShadow(QPainter& painter, const QRectF& page) const;
    void paintRefusal(QPainter& painter, const QRectF& page) const;

    Exam m_exam;
    int m_version = 0;
    int m_page = 1;
    std::optional<SheetFill> m_fill;
    bool m_printable = true;
};
