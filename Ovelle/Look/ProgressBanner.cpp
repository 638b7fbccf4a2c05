/*
 * Shows a job's progress as a painted strip and passes on the wish to cancel. The constructor
 * builds the widgets and ends with an empty progress, so the strip starts in its "Opening…" state.
 * After that, setProgress writes title, tooltip, bar and count from the one value it is given.
 * Cancel only emits cancelRequested; the strip stays as it is until its owner acts.
 */
#include "Look/ProgressBanner.h"

#include "Look/TextStyles.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

QString progressCountText(const BannerProgress& progress)
{
    if (progress.total < 1)
        return QStringLiteral("Opening\u2026");
    return QString::number(progress.done) + QStringLiteral(" of ") + QString::number(progress.total)
           + QStringLiteral(" pages");
}

ProgressBanner::ProgressBanner(QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_count(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("progressBanner"));
    setAccessibleName(QStringLiteral("Progress"));

    // The title names files: outside text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("progressTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setMinimumWidth(40);
    // The width a long title asks for is ignored, so a file name cannot widen the banner; the
    // minimum of 40 is all it claims.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_bar->setTextVisible(false);
    m_bar->setRange(0, 1);
    m_bar->setMaximumHeight(8);

    m_count->setTextFormat(Qt::PlainText);
    m_count->setObjectName(QStringLiteral("progressCount"));
    // Fixed, so the bar keeps its length when "9 of 12 pages" becomes "10 of 12 pages".
    m_count->setFixedWidth(120);
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, countPalette.color(QPalette::PlaceholderText));
    m_count->setPalette(countPalette);

    m_cancel->setObjectName(QStringLiteral("cancelJob"));
    // A button's setText replaces its shortcut, so code that changes the words later must set
    // Escape again.
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressBanner::cancelRequested);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(m_title);
    text->addWidget(m_bar);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(14);
    layout->addLayout(text, 1);
    layout->addWidget(m_count);
    layout->addWidget(m_cancel);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setProgress({});
}

void ProgressBanner::setProgress(const BannerProgress& progress)
{
    if (m_title->text() != progress.title)
        m_title->setText(progress.title);
    m_title->setToolTip(TextStyles::plainToolTip(progress.title));
    // A range of 0 to 0 would turn the bar into a busy indicator; an unknown total counts as 1,
    // which leaves the bar empty at 0 of 1.
    const int total = std::max(progress.total, 1);
    m_bar->setRange(0, total);
    // QProgressBar ignores a value outside its range, so 14 of 12 is brought to 12 and fills the
    // bar.
    m_bar->setValue(std::clamp(progress.done, 0, total));
    m_count->setText(progressCountText(progress));
    // Reads the count label, so it has to come after the label's new text.
    setAccessibleDescription(progress.title + QStringLiteral(", ") + m_count->text());
}

QString ProgressBanner::countText() const
{
    return m_count->text();
}

void ProgressBanner::paintEvent(QPaintEvent*)
{
    // A bar across the step: the window colour over the step's base, a hairline under it.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}
