#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// What the banner shows of a running job: its title and the pages read (done of total)
// of the source being read.
struct BannerProgress {
    QString title;
    int done = 0;
    int total = 0;
};

// The page count beside a job's bar: "Opening…" until the reader knows the number of
// pages, then "3 of 12 pages".
QString progressCountText(const BannerProgress& progress);

// The running job at the top of a step: its title, a bar of pages done, the page count
// and Cancel (also Escape). The Grade step and the Test step each hold one.
//
// The banner only shows a progress and asks to cancel; its owner connects
// cancelRequested to the model's running job.
class ProgressBanner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressBanner(QWidget* parent = nullptr);

    void setProgress(const BannerProgress& progress);

    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* bar() const { return m_bar; }
    QString countText() const;

Q_SIGNALS:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QProgressBar* m_bar;
    QLabel* m_count;
    QPushButton* m_cancel;
};
