#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A joined row of buttons of which one is chosen: a segmented picker. Its titles can
// change (a test gains a version) without the control being made again; `picked` tells
// of a user's choice only, while setCurrent changes the shown choice silently.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // One segment per title, in order; segment i stands for index i. Keeps the chosen
    // index when it still exists.
    void setTitles(const QStringList& titles);
    QStringList titles() const;

    // Shows `index` as chosen; -1 (or an index without a segment) chooses none.
    void setCurrent(int index);
    // The chosen index, -1 for none.
    int current() const;
    int count() const { return m_count; }
    QAbstractButton* segment(int index) const;

Q_SIGNALS:
    void picked(int index);

private:
    QButtonGroup* m_group;
    int m_count = 0;
};
