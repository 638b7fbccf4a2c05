#pragma once

#include <QWidget>

// What the overlay's colours mean: a green circle "Right", a red one "Wrong", an orange
// one "To review", in the caption font. Read by accessibility tools as one element.
class Legend : public QWidget {
public:
    explicit Legend(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
