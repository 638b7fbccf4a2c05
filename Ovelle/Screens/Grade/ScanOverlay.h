#pragma once

#include "Exam/Exam.h"
#include "Library/ScannedSheet.h"

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <vector>

// One mark drawn over a scanned page, in canvas coordinates (the canvas being the
// rectangle the scan frame fills on screen, origin at its top left).
struct OverlayShape {
    enum class Kind {
        reviewFrame,  // orange rounded frame around a question still to settle
        right,        // green circle on the answer that counts, when the key accepts it
        wrong,        // red circle on the answer that counts, when the key doesn't
        keyAnswer,    // dashed green circle on the key's lowest accepted letter
    };
    Kind kind = Kind::right;
    QRectF rect;

    friend bool operator==(const OverlayShape&, const OverlayShape&) = default;
};

// What the scan overlay draws for sheet page `page` (from 1) on a canvas `canvasWidth`
// wide, in ascending question order. The canvas shows the scan frame (the page inset by
// the corner-square centres), so a page point (x, y) lands at ((x − 36)s, (y − 36)s)
// with s = canvasWidth ÷ frame width. Circles are 16 page points across; a frame is the
// question's row widened by one canvas point on each side.
//
// A damaged stored sheet (fewer marks than questions, a flag on a question the test
// doesn't have, a version it doesn't have, a choice past the last bubble) only loses the
// marks that can't be placed; nothing outside the test is drawn.
std::vector<OverlayShape> overlayShapes(const Exam& exam, const ScannedSheet& sheet, int page, double canvasWidth);

// The overlay's accessible description: "Scanned sheet, page 1. Wrong or blank:
// questions 2, 7." (at most 20 named) or "… Every answer is right.", then " 3 to review."
// with the number of questions still flagged on the whole sheet.
QString overlayAccessibleLabel(const Exam& exam, const ScannedSheet& sheet, int page);

// The canvas inside `available`: the largest rectangle of the scan frame's aspect that
// fits, centred.
QRectF overlayCanvasRect(const QSizeF& available, const Exam& exam);

// A stored page scan with each answer drawn over it: green on a right answer, red on a
// wrong one with a dashed green circle on the key's answer, orange around a question
// still to settle. Drawn afresh at every size, so the circles stay on their bubbles.
class ScanOverlay : public QWidget {
public:
    explicit ScanOverlay(QWidget* parent = nullptr);

    // The stored picture of the page shown.
    void setImage(const QImage& image);
    // What is drawn over it: sheet page `page` (from 1) of `sheet`.
    void setMarks(const Exam& exam, const ScannedSheet& sheet, int page);

    // The canvas in this widget's coordinates, as painted now.
    QRectF canvasRect() const;
    // The shapes as painted now, in this widget's coordinates.
    std::vector<OverlayShape> paintedShapes() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_scan;
    Exam m_exam;
    ScannedSheet m_sheet;
    int m_page = 1;
};
