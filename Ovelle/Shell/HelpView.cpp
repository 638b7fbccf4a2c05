/*
 * Builds the help dialog and draws its topics. The HelpView constructor takes the list from
 * topics(), moves each entry into a HelpTopicRow and stacks the rows in a vertical scroll area
 * above the Done button. A row has no child widgets: it measures its wrapped text in textRect(),
 * reports the height through heightForWidth() and paints into that same rectangle. Measuring and
 * painting must therefore use the same fonts, column constants and wrap flag, or text gets cut off
 * or leaves gaps.
 */
#include "Shell/HelpView.h"

#include "Look/Appearance.h"
#include "Look/TextStyles.h"
#include "Look/Symbols.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Measuring and painting share these four values. Topic text starts at 26 + 12 = 38 from the row's
// left edge.
constexpr int symbolColumn = 26;  // the symbol's frame
constexpr int symbolSize = 20;
constexpr int columnGap = 12;     // symbol to text
constexpr int lineGap = 3;        // title to text

} // namespace

// Builds a fresh vector on each call, so the caller owns the entries and may move from them.
std::vector<HelpView::Topic> HelpView::topics()
{
    // Entries follow the field order of Topic: symbol name, title, text. All three are QStrings,
    // so a swapped pair would still compile.
    return {
        {QStringLiteral("printer"), QStringLiteral("Printing sheets"),
         QStringLiteral("Print at 100% on plain paper, or print one and photocopy it. Keep the four black corner squares "
                        "and the code on the page. With a roster, each sheet can have the student\u2019s name printed and "
                        "ID filled in.")},
        {QStringLiteral("doc.viewfinder"), QStringLiteral("Scanning at the copier"),
         QStringLiteral("Scan the whole stack to one PDF at 200 to 300 dpi, in grayscale if the copier offers it: black "
                        "and white can drop light pencil marks. Pages can be in any order and even upside down. For "
                        "two-page tests, scan each student\u2019s pages one after the other.")},
        {QStringLiteral("iphone"), QStringLiteral("No scanner?"),
         QStringLiteral("Scan the sheets with your phone\u2019s document scanner or camera, bring the PDF or photos to "
                        "this computer, and drop them on the Grade step or paste them with Ctrl+V. They\u2019re graded "
                        "the same way.")},
        {QStringLiteral("key"), QStringLiteral("Scanning the answer key"),
         QStringLiteral("Print an answer key sheet on the Print step, bubble the right answers and put it anywhere in the "
                        "class\u2019s stack, or use Scan Answer Key\u2026 on the Test step for a sheet scanned on its own "
                        "(any sheet of the test works there). Ovelle shows the key it read for you to check; blank or "
                        "double-marked answers are flagged, never guessed, and nothing changes until you choose Use This "
                        "Key.")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Rescanning one sheet"),
         QStringLiteral("A smudged page or a late makeup test? Select the sheet on the Grade step and click Rescan "
                        "Sheet\u2026 (or right-click it), then choose a scan of just that student\u2019s sheet. Only that "
                        "sheet is replaced: it keeps its place, the rest of the class isn\u2019t regraded and their review "
                        "answers stay. The new scan\u2019s answers are reviewed as usual; a review answer carries over only "
                        "where the new scan reads the same marks, and a student you picked stays picked. If the new scan "
                        "reads another student\u2019s ID, Review asks you to pick.")},
        {QStringLiteral("pencil"), QStringLiteral("Marks"),
         QStringLiteral("A dark pencil or pen and a full bubble read best. Light marks, two marks on a question, blanks "
                        "and check marks all wait for you in Review, with the scanned bubbles beside each one.")},
        {QStringLiteral("shuffle"), QStringLiteral("Versions"),
         QStringLiteral("Versions B to D print their letter in the code. Save Answer Keys PDF lists each version\u2019s "
                        "order, so you can arrange that version\u2019s question paper. Results and the item report count "
                        "every version under version A\u2019s numbers.")},
        {QStringLiteral("graduationcap"), QStringLiteral("The sample class"),
         QStringLiteral("Help > Try the Sample Class adds a made-up class of 26 students and grades their scanned sheets, "
                        "so you can see Review and Results before printing anything. Delete it when you\u2019re done.")},
        {QStringLiteral("lock.shield"), QStringLiteral("Privacy"),
         QStringLiteral("Scans are read on this computer and kept in Ovelle\u2019s own folder. Nothing is uploaded, and "
                        "there\u2019s no account. The only network requests are update checks.")},
    };
}

HelpView::HelpView(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Ovelle Help"));
    setFixedSize(520, 560);

    auto* title = new QLabel(QStringLiteral("Ovelle Help"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(TextStyles::helpTitle(font()));

    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("helpTopics"));
    auto* rows = new QVBoxLayout(list);
    // The right margin keeps the wrapped text clear of the scroll bar.
    rows->setContentsMargins(0, 0, 12, 0);
    rows->setSpacing(14);
    // The loop keeps the returned vector alive until it ends, so moving the strings out of each
    // element is fine.
    for (Topic& topic : topics())
        rows->addWidget(new HelpTopicRow(std::move(topic), list));
    // Takes up spare height, so the rows stay together at the top instead of being spread apart.
    rows->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(list);
    // Lets the list follow the viewport's width, which is the width the rows wrap to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the wrapping and
    // height of every row.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns background filling on for the widget it is given.
    list->setAutoFillBackground(false);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("done"));
    // Return presses the default button; Escape is handled by QDialog itself.
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
}

HelpTopicRow::HelpTopicRow(HelpView::Topic topic, QWidget* parent)
    : QWidget(parent), m_topic(std::move(topic))
{
    // The row paints its words and has no labels, so assistive tools get them from these two
    // properties.
    setAccessibleName(m_topic.title);
    setAccessibleDescription(m_topic.text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Matches the hasHeightForWidth() override, so layouts take the row's height from its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Derived from the row's current font at each call, so measuring and painting both follow a font
// change.
QFont HelpTopicRow::titleFont() const
{
    return Appearance::scaledFont(font(), 1.0, QFont::Bold);
}

QRect HelpTopicRow::textRect(int width) const
{
    const int left = symbolColumn + columnGap;
    // Keeps the wrap width positive when the row is narrower than the symbol column and gap.
    const int textWidth = std::max(1, width - left);
    const QFontMetrics body(font());
    // The height of 100000 is only generous room; the wrapped text's own height is what gets used.
    const QRect bounds = body.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_topic.text);
    const int top = QFontMetrics(titleFont()).height() + lineGap;
    return QRect(left, top, textWidth, bounds.height());
}

int HelpTopicRow::heightForWidth(int width) const
{
    // QRect::bottom() is top + height - 1, so the 1 restores the full height: top 21 and height 48
    // give bottom 68 and a row height of 69.
    return textRect(width).bottom() + 1;
}

QSize HelpTopicRow::sizeHint() const
{
    // Only a preferred width; the width the layout really gives decides the final height.
    const int width = 440;
    return QSize(width, heightForWidth(width));
}

QSize HelpTopicRow::minimumSizeHint() const
{
    // The title and one line of text: the height the row's width gives comes from
    // heightForWidth. A height measured at this narrowest width was taken as the list's
    // least height, and the list scrolled on through blank space after its last topic.
    return QSize(symbolColumn + columnGap + 120, QFontMetrics(titleFont()).height() + lineGap + fontMetrics().height());
}

void HelpTopicRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QFontMetrics titleMetrics(titleFont());
    // The symbol sits on the title's line, centred in its column.
    // Drawn once per screen density: rendering the SVG on every repaint redid the same
    // work for each row on every scroll step.
    if (m_symbol.isNull() || m_symbol.devicePixelRatio() != devicePixelRatioF())
        m_symbol = Symbols::tinted(m_topic.symbol, symbolSize, Appearance::accent(), devicePixelRatioF());
    const int symbolTop = std::max(0, (titleMetrics.height() - symbolSize) / 2);
    // The target is in logical pixels, so a denser pixmap still covers 20 × 20, inset (26 - 20) /
    // 2 = 3 from the left.
    painter.drawPixmap(QRect((symbolColumn - symbolSize) / 2, symbolTop, symbolSize, symbolSize), m_symbol);

    const int left = symbolColumn + columnGap;
    painter.setFont(titleFont());
    painter.setPen(palette().color(QPalette::WindowText));
    // The title stays on one line and is shortened with an ellipsis, because textRect() reserves
    // just one title line.
    painter.drawText(QRect(left, 0, width() - left, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_topic.title, Qt::ElideRight, width() - left));

    // Back to the font textRect() measured with; the bold one would wrap differently and overrun
    // the rectangle.
    painter.setFont(font());
    painter.setPen(Appearance::secondaryText(palette()));
    painter.drawText(textRect(width()), Qt::TextWordWrap, m_topic.text);
}

// Row heights depend on the font, so the layout is told to ask for them again after a font or
// style change.
void HelpTopicRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
