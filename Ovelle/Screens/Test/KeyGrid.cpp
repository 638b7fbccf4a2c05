/*
 * Draws an exam's answer key as rows of letter bubbles and turns clicks and menu picks into edits.
 * Data flows down: KeyGrid::setExam hands each shown row its QuestionKey, and KeyRow::setKey sets
 * the bubbles' checked state from it. Edits flow up as functions: a bubble emits clickedWith, its
 * row wraps the click in a change to a QuestionKey and emits edited, and the grid passes that on.
 * Nothing here applies the function, so a new answer shows only once setExam is called with the
 * changed exam. Rows and bubbles are made on demand, then kept and hidden when not needed.
 */
#include "Screens/Test/KeyGrid.h"

#include "Look/AdaptiveGridLayout.h"
#include "Look/TextStyles.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int bubbleSize = 22;
constexpr int itemSpacing = 5;
constexpr int numberWidth = 30;
constexpr int rowMargin = 1;

// Choice 0 starts at 30 + 5 = 35 and choice 1 at 35 + 27 = 62. Passing the number of choices gives
// the x one gap past the last bubble, where the trailing text starts: 170 for five choices.
int bubbleX(int choice)
{
    return numberWidth + itemSpacing + choice * (bubbleSize + itemSpacing);
}

} // namespace

// ---- ChoiceBubble ------------------------------------------------------------------------

ChoiceBubble::ChoiceBubble(int question, int choice, QWidget* parent)
    : QAbstractButton(parent), m_choice(choice)
{
    setCheckable(true);
    // Clicking the key must not take focus from the field being typed in, and 1000
    // bubbles in the tab order would bury every other control.
    setFocusPolicy(Qt::NoFocus);
    // Has Qt repaint the bubble when the mouse enters or leaves, which the hover fill in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setText(Choices::letter(choice));
    setAccessibleName(QStringLiteral("Question %1, %2").arg(question + 1).arg(Choices::letter(choice)));
    setFixedSize(bubbleSize, bubbleSize);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The release handlers set the modifiers just before the base class emits clicked. A click
        // made in code through click() skips those handlers and so reports no modifiers.
        const Qt::KeyboardModifiers modifiers = m_clickModifiers;
        m_clickModifiers = Qt::NoModifier;
        Q_EMIT clickedWith(m_choice, modifiers);
    });
}

QSize ChoiceBubble::sizeHint() const
{
    return QSize(bubbleSize, bubbleSize);
}

void ChoiceBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 px outline, centred on this path, ends at the
    // widget's edge instead of being cut off.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A chosen answer is content, not a selection: it keeps the accent in a window that
    // is not active.
    const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
    QColor secondary = palette().color(QPalette::PlaceholderText);
    QFont letterFont = TextStyles::caption(font());
    letterFont.setBold(true);
    painter.setFont(letterFont);
    if (isChecked()) {
        painter.setPen(QPen(accent, 1));
        painter.setBrush(accent);
        painter.drawEllipse(circle);
        painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
    } else {
        QColor edge = secondary;
        edge.setAlphaF(0.5);
        QColor fill = accent;
        fill.setAlphaF(underMouse() ? 0.12 : 0.0);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        painter.setPen(secondary);
    }
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// Limits clicks to the circle by measuring from the pixel's middle to the centre at (11, 11). The
// corner pixel (0, 0) is 10.5 away on both axes, 220.5 squared against 121, and misses; the pixel
// (0, 11) gives 110.5 and hits.
bool ChoiceBubble::hitButton(const QPoint& pos) const
{
    const QPointF centre = QRectF(rect()).center();
    const QPointF offset = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    const qreal radius = bubbleSize / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

// QAbstractButton calls this during a click on a checkable button, before it emits clicked. The
// empty body keeps the bubble from toggling, so an edit that is not applied leaves the display
// right.
void ChoiceBubble::nextCheckState()
{
    // The stored key decides the checked state; see KeyRow::setKey.
}

void ChoiceBubble::mouseReleaseEvent(QMouseEvent* event)
{
    // The modifiers of this click, not of whatever is held when the change is applied.
    m_clickModifiers = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
    // A release outside the circle emits no clicked, so the constructor's handler never clears the
    // value; clearing it here keeps it out of a later click. This write comes after the signal, so
    // a receiver must not delete the bubble while handling it.
    m_clickModifiers = Qt::NoModifier;
}

// The base class can also click on a key release, so the modifiers are captured here just as for
// the mouse.
void ChoiceBubble::keyReleaseEvent(QKeyEvent* event)
{
    m_clickModifiers = event->modifiers();
    QAbstractButton::keyReleaseEvent(event);
    m_clickModifiers = Qt::NoModifier;
}

// ---- KeyRow --------------------------------------------------------------------------------

KeyRow::KeyRow(int question, QWidget* parent) : QWidget(parent), m_question(question)
{
    setFont(TextStyles::callout(font()));
    setAccessibleName(QStringLiteral("Question %1").arg(question + 1));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Checks against the choices shown, not the bubbles made: after going from five choices to four,
// bubble(4) is null although the hidden fifth bubble still exists.
ChoiceBubble* KeyRow::bubble(int choice) const
{
    if (choice < 0 || choice >= m_choices)
        return nullptr;
    return m_bubbles[static_cast<std::size_t>(choice)];
}

void KeyRow::setKey(const QuestionKey& key, int choices)
{
    const bool sameChoices = choices == m_choices;
    if (sameChoices && key == m_key)
        return;
    // Has to be read before m_key is overwritten, as trailingText() works from m_key; the
    // comparison below needs the old wording.
    const QString oldTrailing = trailingText();
    m_key = key;
    // Bubbles are only ever added, so a bubble's index in m_bubbles is its choice for good and its
    // position is set once.
    while (static_cast<int>(m_bubbles.size()) < choices) {
        const int choice = static_cast<int>(m_bubbles.size());
        auto* bubble = new ChoiceBubble(m_question, choice, this);
        bubble->move(bubbleX(choice), rowMargin);
        connect(bubble, &ChoiceBubble::clickedWith, this, [this](int clicked, Qt::KeyboardModifiers modifiers) {
            const bool adds = BuilderRules::clickAddsChoice(modifiers);
            // Works on the stored answer passed in when the edit is applied, not on the row's
            // copy, so two clicks made before the next setKey build on each other.
            Q_EMIT edited(m_question, [clicked, adds](QuestionKey& stored) {
                stored.correct = BuilderRules::clickedAnswer(stored.correct, clicked, adds);
            });
        });
        m_bubbles.push_back(bubble);
    }
    m_choices = choices;
    for (int choice = 0; choice < static_cast<int>(m_bubbles.size()); ++choice) {
        ChoiceBubble* bubble = m_bubbles[static_cast<std::size_t>(choice)];
        // Also needed for new bubbles: a child added to a parent already on screen stays hidden
        // until it is shown.
        bubble->setVisible(choice < choices);
        const bool accepted = key.correct.count(choice) > 0;
        // setChecked does not emit clicked, so showing the key never sends an edit back.
        if (bubble->isChecked() != accepted)
            bubble->setChecked(accepted);
    }
    refreshAccessibility();
    // The width depends on the choice count and the trailing text alone, so a changed answer
    // repaints the row without a new layout of the grid.
    if (!sameChoices || trailingText() != oldTrailing)
        updateGeometry();
    update();
}

QString KeyRow::trailingText() const
{
    QStringList parts;
    const QString points = BuilderRules::pointsLabel(m_key.points);
    if (!points.isEmpty())
        parts << points;
    if (m_key.dropped)
        parts << QStringLiteral("dropped");
    return parts.join(QLatin1Char(' '));
}

void KeyRow::refreshAccessibility()
{
    QString description;
    if (m_key.dropped)
        description = QStringLiteral("Dropped");
    if (m_key.points != 1) {
        if (!description.isEmpty())
            description += QStringLiteral(", ");
        description += BuilderRules::pointsText(m_key.points) + QStringLiteral(" points");
    }
    // Set only when it differs, as each call notifies assistive technology of a change.
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

QSize KeyRow::sizeHint() const
{
    const QFontMetrics caption(TextStyles::caption(font()));
    // Room for the usual trailing text, so rows rarely change width when points change.
    const int reserve = std::max(caption.horizontalAdvance(QStringLiteral("\u00D70.5 dropped")),
                                 caption.horizontalAdvance(trailingText()));
    // The text begins at bubbleX(m_choices) here and in paintEvent, so the two must change
    // together. The height is 22 + 2 = 24, which leaves the bubbles their 1 px margin above and
    // below.
    return QSize(bubbleX(m_choices) + reserve, bubbleSize + 2 * rowMargin);
}

QSize KeyRow::minimumSizeHint() const
{
    return sizeHint();
}

// Paints the number and the trailing text only; the bubbles are child widgets that paint
// themselves over the row.
void KeyRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont number = font();
    number.setWeight(QFont::DemiBold);
    number.setStrikeOut(m_key.dropped);
    painter.setFont(number);
    painter.setPen(palette().color(m_key.dropped ? QPalette::PlaceholderText : QPalette::WindowText));
    painter.drawText(QRect(0, 0, numberWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(m_question + 1));

    const QString trailing = trailingText();
    if (!trailing.isEmpty()) {
        painter.setFont(TextStyles::caption(font()));
        painter.setPen(palette().color(QPalette::PlaceholderText));
        const int x = bubbleX(m_choices);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, trailing);
    }
}

// Each action emits a function to run on the stored key, as a bubble click does. Titles come from
// the row's copy, so a menu describes the key as it was when the menu was made.
QMenu* KeyRow::makeMenu()
{
    auto* menu = new QMenu(this);
    QMenu* points = menu->addMenu(QStringLiteral("Points"));
    for (double value : BuilderRules::pointsChoices()) {
        QAction* action = points->addAction(BuilderRules::pointsMenuTitle(value, m_key.points));
        connect(action, &QAction::triggered, this, [this, value] {
            Q_EMIT edited(m_question, [value](QuestionKey& stored) { stored.points = value; });
        });
    }
    QAction* drop = menu->addAction(m_key.dropped ? QStringLiteral("Count This Question Again")
                                                  : QStringLiteral("Drop This Question"));
    // Flips the stored flag rather than writing a value fixed when the menu was built.
    connect(drop, &QAction::triggered, this, [this] {
        Q_EMIT edited(m_question, [](QuestionKey& stored) { stored.dropped = !stored.dropped; });
    });
    QAction* clear = menu->addAction(QStringLiteral("Clear Answer"));
    connect(clear, &QAction::triggered, this, [this] {
        Q_EMIT edited(m_question, [](QuestionKey& stored) { stored.correct.clear(); });
    });
    return menu;
}

void KeyRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeMenu();
    // popup() returns at once, so the menu must outlive this method. Without this flag each
    // right-click would leave another menu behind as a child of the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- KeyGrid -------------------------------------------------------------------------------

KeyGrid::KeyGrid(QWidget* parent)
    : QWidget(parent), m_layout(new AdaptiveGridLayout(196, 14, 6, this))
{
    setObjectName(QStringLiteral("keyGrid"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Null for a question past the ones shown, even if a hidden row from a longer exam is still kept
// for it.
KeyRow* KeyGrid::row(int question) const
{
    if (question < 0 || question >= m_shown)
        return nullptr;
    return m_rows[static_cast<std::size_t>(question)];
}

void KeyGrid::setExam(const Exam& exam)
{
    // The smaller of the two keeps the exam.key index below in range: 50 questions with 40 key
    // entries show 40 rows.
    const int count = std::min(exam.questionCount, static_cast<int>(exam.key.size()));
    // New rows are made while the grid is hidden: showing the grid once shows them all,
    // where showing each on a visible grid costs a layout and a repaint request apiece.
    const bool regrow = count > static_cast<int>(m_rows.size()) && isVisible();
    if (regrow)
        hide();
    while (static_cast<int>(m_rows.size()) < count) {
        auto* row = new KeyRow(static_cast<int>(m_rows.size()), this);
        connect(row, &KeyRow::edited, this, &KeyGrid::edited);
        m_layout->addWidget(row);
        m_rows.push_back(row);
    }
    for (int question = 0; question < static_cast<int>(m_rows.size()); ++question) {
        KeyRow* row = m_rows[static_cast<std::size_t>(question)];
        // Rows past the count keep their old key while hidden. They get the current one here
        // before they are shown again.
        if (question < count)
            row->setKey(exam.key[static_cast<std::size_t>(question)], exam.choiceCount);
        // True when the row's state is the wrong one, so unchanged rows are left alone. isHidden()
        // reads the row's own flag; isVisible() would be false for every row while the grid is
        // hidden.
        if (row->isHidden() == (question < count))
            row->setVisible(question < count);
    }
    m_shown = count;
    if (regrow)
        show();
}
