/*
 * Shows the sheet where a scanned key is looked over, and hands the accepted answers to the model.
 * The dialog holds the one KeyCheckState; the rows, the grid model and the grid delegate only read
 * it. A click travels up as a signal to the dialog, which changes the state and then calls
 * refresh() to bring the rows, grid, counts and "Use This Key" up to date, so no letter changes
 * its own chosen look. The grid's letters are painted rather than being widgets, so they get
 * accessible objects of their own, which send the same signal as a mouse click.
 */
#include "Screens/Grade/KeyCheckView.h"

#include "Look/SymbolLabel.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor accent(const QWidget* widget)
{
    // A chosen answer is content, not a selection: it keeps the accent when the window is
    // not active.
    return widget->palette().color(QPalette::Active, QPalette::Highlight);
}

QColor secondary(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Replaces the colour's own alpha instead of multiplying it, so a given opacity looks the same
    // even if the palette colour is already translucent.
    color.setAlphaF(alpha);
    return color;
}

// A rounded panel filled with the text colour at a low opacity (the grading note, a row).
class TintedPanel : public QWidget {
public:
    TintedPanel(qreal opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {}
    void setOpacity(qreal opacity)
    {
        if (m_opacity != opacity) {
            m_opacity = opacity;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(secondary(palette()), m_opacity));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    qreal m_opacity;
};

// The scanned row of a question, fitted inside 300 × 60 on white, with an orange edge.
class CropView : public QWidget {
public:
    CropView(const QImage& image, int question, QWidget* parent) : QWidget(parent), m_image(image)
    {
        // Scales up as well as down: 600 × 240 becomes 150 × 60, and 100 × 20 becomes 300 × 60.
        const QSize fitted = image.size().scaled(QSize(300, 60), Qt::KeepAspectRatio);
        // A very flat image can round to no height at all: 2000 × 2 fits as 300 × 0, which is
        // raised to 300 × 1 so the view still has an area.
        setFixedSize(fitted.expandedTo(QSize(1, 1)));
        setAccessibleName(QStringLiteral("Scanned row of question ") + QString::number(question + 1));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        // The clip rounds the corners of the picture itself, not just its edge.
        painter.setClipPath(shape);
        // White goes down first so transparent parts of the image don't let the panel show
        // through.
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(QRectF(rect()), m_image);
        // The clip has to end before the edge is drawn, or it would shave the outline at the
        // corners.
        painter.setClipping(false);
        painter.setPen(QPen(Appearance::attention(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // A pen 1.5 wide reaches 0.75 to each side of its path, so the path is inset by that much
        // to stay inside the widget, and the corner radius shrinks from 4 to 3.25 to match.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3.25, 3.25);
    }

private:
    QImage m_image;
};

bool insideCircle(const QRect& box, const QPoint& point)
{
    // Half a pixel is added to measure from the pixel's middle. In a 34 × 34 box the centre is
    // (17, 17) and the radius 17: point (0, 16) gives 272.25 + 0.25, within 289, while the corner
    // (0, 0) gives 544.5 and misses.
    const QPointF offset = QPointF(point) + QPointF(0.5, 0.5) - QRectF(box).center();
    const qreal radius = box.width() / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color, const QWidget* widget)
{
    return Symbols::tinted(name, size, color, widget->devicePixelRatioF());
}

} // namespace

// ---- Row letters -------------------------------------------------------------------------

KeyLetterButton::KeyLetterButton(const QString& letter, QWidget* parent) : QAbstractButton(parent)
{
    setText(letter);
    setCheckable(true);
    // Reachable with Tab, but a mouse click doesn't take the focus, so the focus ring doesn't
    // follow the mouse around.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The sides must stay equal, because insideCircle takes its radius from the width alone.
    setFixedSize(sizeHint());
}

void KeyLetterButton::setRinged(bool ringed)
{
    if (m_ringed != ringed) {
        m_ringed = ringed;
        update();
    }
}

QSize KeyLetterButton::sizeHint() const
{
    return {34, 34};
}

void KeyLetterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the smoothed rim isn't cut off at the widget's border.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? accent(this) : withAlpha(secondary(palette()), underMouse() ? 0.2 : 0.12));
    painter.drawEllipse(circle);
    // The suggestion ring gives way once the letter is chosen; the accent fill then says enough.
    if (m_ringed && !isChecked()) {
        painter.setPen(QPen(Appearance::attention(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    // Drawn further in than the suggestion ring: that one covers 0 to 2 pixels from the rim and
    // this one 2 to 4, so a focused suggestion shows both.
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(accent(this), 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(3, 3, -3, -3));
    }
    painter.setFont(TextStyles::headline(font()));
    painter.setPen(isChecked() ? QColor(Qt::white) : palette().color(QPalette::Active, QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

bool KeyLetterButton::hitButton(const QPoint& pos) const
{
    // Clicks in the corners of the square, outside the painted circle, are not taken.
    return insideCircle(rect(), pos);
}

// QAbstractButton would flip the checked flag here before it sends clicked(). Leaving the body
// empty means a second press on the chosen letter can't uncheck it while the state still holds
// that answer.
void KeyLetterButton::nextCheckState()
{
    // The sheet's state decides what is chosen; see KeyCheckRow::refresh.
}

// ---- Needs-a-look rows -------------------------------------------------------------------

KeyCheckRow::KeyCheckRow(const KeyCheckState& state, const KeyRead& read, QWidget* parent)
    : QWidget(parent)
    , m_question(read.question)
    , m_icon(new QLabel(this))
    , m_title(TextStyles::plainLabel(state.rowTitle(read), this))
    , m_note(TextStyles::plainLabel(read.note(), this))
    , m_keep(new QPushButton(this))
{
    setObjectName(QStringLiteral("keyCheckRow") + QString::number(m_question + 1));

    m_icon->setAccessibleName(QString());
    m_icon->setFixedSize(16, 16);
    QFont titleFont = TextStyles::callout(font());
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_note->setFont(TextStyles::caption(font()));
    m_note->setWordWrap(true);
    Appearance::setSecondary(m_note);
    // An empty note is hidden so the layout doesn't reserve a line and its spacing for it.
    m_note->setVisible(!m_note->text().isEmpty());

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(m_icon);
    titleRow->addWidget(m_title, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addLayout(titleRow);
    left->addWidget(m_note);
    // The crop is optional, and data that can't be decoded yields a null image; in both cases the
    // row is built without a picture.
    if (read.crop) {
        const QImage image = QImage::fromData(*read.crop);
        if (!image.isNull()) {
            m_crop = new CropView(image, m_question, this);
            left->addWidget(m_crop, 0, Qt::AlignLeft);
        }
    }
    left->addStretch(1);
    auto* leftColumn = new QWidget(this);
    // Leaves room for the widest crop, 300, and being fixed it lines up the letters of all rows.
    leftColumn->setFixedWidth(320);
    leftColumn->setLayout(left);
    left->setContentsMargins(0, 0, 0, 0);

    auto* letters = new QHBoxLayout;
    letters->setSpacing(8);
    for (int c = 0; c < state.choiceCount(); ++c) {
        auto* letter = new KeyLetterButton(Choices::letter(c), this);
        letter->setAccessibleName(state.rowLetterName(m_question, c));
        // The row only reports the click. The dialog changes the state and calls refresh(), which
        // is what marks the letter.
        connect(letter, &QAbstractButton::clicked, this, [this, c] { Q_EMIT letterChosen(m_question, c); });
        letters->addWidget(letter);
        // The position in this list is the choice number; letter() and refresh() both index by it.
        m_letters.push_back(letter);
    }
    letters->addStretch(1);

    m_keep->setObjectName(QStringLiteral("keepButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Return away from "Use This Key".
    m_keep->setAutoDefault(false);
    m_keep->setToolTip(state.keepToolTip(m_question));
    connect(m_keep, &QPushButton::clicked, this, [this] { Q_EMIT kept(m_question); });

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->addLayout(letters);
    right->addWidget(m_keep, 0, Qt::AlignLeft);
    right->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(16);
    layout->addWidget(leftColumn, 0, Qt::AlignTop);
    layout->addLayout(right, 1);

    // Also does the first fill: the keep button has no title and the icon no picture until this
    // call.
    refresh(state);
}

KeyLetterButton* KeyCheckRow::letter(int choice) const
{
    return choice >= 0 && choice < static_cast<int>(m_letters.size()) ? m_letters[static_cast<std::size_t>(choice)]
                                                                        : nullptr;
}

void KeyCheckRow::refresh(const KeyCheckState& state)
{
    // Asks the state again instead of storing the read passed to the constructor; it may be null,
    // which simply means no ring.
    const KeyRead* read = state.read(m_question);
    for (int c = 0; c < static_cast<int>(m_letters.size()); ++c) {
        KeyLetterButton* letter = m_letters[static_cast<std::size_t>(c)];
        const bool chosen = state.isRowLetterChosen(m_question, c);
        if (letter->isChecked() != chosen)
            letter->setChecked(chosen);
        // The ring follows the scan's suggestion and not the answer, so it comes back if another
        // letter is chosen.
        letter->setRinged(read && read->suggestion == c);
    }
    const QString keep = state.keepTitle(m_question);
    if (m_keep->text() != keep)
        m_keep->setText(keep);
    const bool settled = state.isSettled(m_question);
    // The check for an empty pixmap makes the first call set the icon, even when m_settled already
    // has the right value.
    if (settled != m_settled || m_icon->pixmap().isNull()) {
        m_settled = settled;
        m_icon->setPixmap(settled ? symbolPixmap(QStringLiteral("checkmark.circle.fill"), 16, Appearance::good(), this)
                                  : symbolPixmap(QStringLiteral("exclamationmark.circle.fill"), 16,
                                                 Appearance::attention(), this));
        // The background depends on m_settled as well, and changing the icon alone would not
        // repaint the row itself.
        update();
    }
}

void KeyCheckRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A settled row fades to half the tint, which leaves the undecided ones standing out.
    painter.setBrush(withAlpha(secondary(palette()), m_settled ? 0.04 : 0.08));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---- The key grid ------------------------------------------------------------------------

KeyCheckGridModel::KeyCheckGridModel(const KeyCheckState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state)
{
}

int KeyCheckGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: an item has no children, so any valid parent gets zero rows.
    return parent.isValid() ? 0 : m_state.questionCount();
}

QVariant KeyCheckGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_state.questionCount())
        return {};
    const int q = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(q + 1);
    case Qt::AccessibleTextRole: {
        // Read from the same set the delegate paints, so the spoken answer and the filled circles
        // agree, including letters that are kept from the old key.
        const std::set<int>& shown = m_state.shownKey(q);
        return QStringLiteral("Question ") + QString::number(q + 1) + QStringLiteral(": ")
               + (shown.empty() ? QStringLiteral("no answer") : Choices::format(shown));
    }
    case Qt::ToolTipRole:
        return m_state.numberToolTip(q);
    default:
        return {};
    }
}

void KeyCheckGridModel::refresh()
{
    // Without rows there is no first or last index to announce. Otherwise the whole range is
    // reported, so the view repaints whatever a click affected.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

QRect KeyCheckCellGeometry::numberRect(const QRect& cell)
{
    return {cell.left(), cell.top(), numberWidth, cell.height()};
}

QRect KeyCheckCellGeometry::letterRect(const QRect& cell, int choice)
{
    // Each letter takes letterSize + gap, so choice 2 starts two such steps to the right of choice
    // 0.
    const int x = cell.left() + numberWidth + gap + choice * (letterSize + gap);
    const int y = cell.top() + (cell.height() - letterSize) / 2;
    return {x, y, letterSize, letterSize};
}

QRect KeyCheckCellGeometry::trailingRect(const QRect& cell, int choices)
{
    // Starts where one more letter would have stood.
    const int x = cell.left() + numberWidth + gap + choices * (letterSize + gap);
    // QRect::right() is the last pixel inside, hence the + 1: with right at 195 and x at 180, 16
    // pixels remain. The clamp covers cells that the letters fill completely.
    return {x, cell.top(), std::max(0, cell.right() - x + 1), cell.height()};
}

std::optional<int> KeyCheckCellGeometry::letterAt(const QRect& cell, int choices, const QPoint& point)
{
    // Tests the circles, not their boxes, and returns nothing for the gaps. Mouse clicks and the
    // accessible hit test both go through here, and painting uses the same letterRect, so a change
    // of geometry reaches all three.
    for (int c = 0; c < choices; ++c)
        if (insideCircle(letterRect(cell, c), point))
            return c;
    return std::nullopt;
}

void KeyCheckGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Needs the grid's own model, since the cell is drawn straight from the state and not from
    // item roles; with any other model nothing is painted.
    const auto* model = qobject_cast<const KeyCheckGridModel*>(index.model());
    if (!model)
        return;
    const KeyCheckState& state = model->state();
    const int q = index.row();
    const QRect cell = option.rect;
    const QPalette& palette = option.palette;
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor quiet = secondary(palette);
    const QColor orange = Appearance::attention();
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const bool differs = state.differs(q);
    const bool open = state.isOpen(q);

    // The view uses one painter for many cells, so its font, pen and hints are put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QFont number = TextStyles::callout(option.font);
    number.setWeight(QFont::DemiBold);
    painter->setFont(number);
    // A question can be open and differing at once. Orange wins for the number here, while further
    // down the open symbol wins over the "was" text.
    painter->setPen(differs ? orange : open ? quiet : text);
    painter->drawText(KeyCheckCellGeometry::numberRect(cell), Qt::AlignRight | Qt::AlignVCenter, QString::number(q + 1));

    QFont letterFont = TextStyles::caption(option.font);
    letterFont.setBold(true);
    painter->setFont(letterFont);
    for (int c = 0; c < state.choiceCount(); ++c) {
        const QRectF circle = QRectF(KeyCheckCellGeometry::letterRect(cell, c)).adjusted(0.5, 0.5, -0.5, -0.5);
        // Uses the letters to show rather than the raw answer, so several can be filled when a
        // kept key accepts more than one.
        if (state.isGridLetterShown(q, c)) {
            painter->setPen(QPen(highlight, 1));
            painter->setBrush(highlight);
            painter->drawEllipse(circle);
            painter->setPen(Qt::white);
        } else {
            // While the question is open, its unfilled letters are outlined in orange as an
            // invitation to pick one.
            painter->setPen(QPen(open ? orange : withAlpha(quiet, 0.5), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(circle);
            painter->setPen(quiet);
        }
        painter->drawText(circle, Qt::AlignCenter, Choices::letter(c));
    }

    const QRect trailing = KeyCheckCellGeometry::trailingRect(cell, state.choiceCount());
    if (open) {
        const int size = QFontMetrics(TextStyles::caption(option.font)).height();
        // Rendered at the pixel ratio of the device being painted on, with 1.0 as the fallback
        // when the painter reports none.
        const QPixmap symbol = Symbols::tinted(QStringLiteral("exclamationmark.circle.fill"), size, orange,
                                               painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        painter->drawPixmap(QPoint(trailing.left(), trailing.top() + (trailing.height() - size) / 2), symbol);
    } else if (differs) {
        const QFont small = TextStyles::footnote(option.font);
        painter->setFont(small);
        painter->setPen(orange);
        // Shortened with an ellipsis, since a key with many accepted letters may not fit in what
        // is left of the cell.
        const QString was = QFontMetrics(small).elidedText(state.wasText(q), Qt::ElideRight, trailing.width());
        painter->drawText(trailing, Qt::AlignLeft | Qt::AlignVCenter, was);
    }
    painter->restore();
}

QSize KeyCheckGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The width is whatever relayout() set last; the gaps between cells belong to the grid slot
    // and not to this size.
    return {m_cellWidth, KeyCheckCellGeometry::height};
}

bool KeyCheckGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    // A letter reacts when the button is released; other events keep their default handling.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto* grid = qobject_cast<const KeyCheckGridModel*>(model);
    if (!grid || mouse->button() != Qt::LeftButton)
        return false;
    // Uses the cell rectangle the view passes in, as paint() does, so the circle that was drawn is
    // the one that is hit.
    const std::optional<int> choice =
        KeyCheckCellGeometry::letterAt(option.rect, grid->state().choiceCount(), mouse->position().toPoint());
    if (!choice)
        return false;
    // Only reported here: the view passes it on and the dialog changes the state.
    Q_EMIT letterClicked(index.row(), *choice);
    return true;
}

bool KeyCheckGridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // The number's help text only: "The key has A/C now" where the question differs.
    if (event->type() == QEvent::ToolTip && KeyCheckCellGeometry::numberRect(option.rect).contains(event->pos())) {
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    // Away from the number, or with nothing to say, a tip still on screen is removed. Returning
    // true keeps the default handling from showing the number's tip over the whole cell.
    QToolTip::hideText();
    return true;
}

namespace {

// One letter of the grid to assistive technology: a checkable button named "Question 3, B".
class GridLetterAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    GridLetterAccessible(KeyCheckGridView* view, int question, int choice)
        : m_view(view), m_question(question), m_choice(choice)
    {
    }

    bool isValid() const override
    {
        // The view pointer clears itself when the view is destroyed, so an object still held by an
        // assistive client reports itself invalid instead of reaching into a dead widget.
        return m_view && m_question < m_view->gridModel()->state().questionCount();
    }
    // A letter has no QObject behind it, so nothing ties its lifetime to one; GridAccessible's
    // destructor removes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? KeyCheckState::gridLetterName(m_question, m_choice) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!m_view)
            return {};
        // letterRect is in viewport coordinates, whereas assistive technology expects screen
        // coordinates.
        const QRect local = m_view->letterRect(m_question, m_choice);
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.checkable = true;
        // The grid takes no keyboard focus, so its letters must not claim to.
        state.focusable = false;
        if (m_view) {
            state.checked = m_view->gridModel()->state().isGridLetterShown(m_question, m_choice);
            const QRect box = m_view->letterRect(m_question, m_choice);
            state.invisible = !m_view->viewport()->rect().intersects(box);
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base class, at a different address
        // from the object's start, and the caller treats the returned pointer as exactly that
        // type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Sends the same signal as a mouse click, so the dialog updates the state and repaints in
        // the same way.
        if (m_view && name == pressAction())
            Q_EMIT m_view->letterClicked(m_question, m_choice);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<KeyCheckGridView> m_view;
    int m_question;
    int m_choice;
};

// The grid to assistive technology: a list whose children are every letter of every
// question, in question order.
class GridAccessible : public QAccessibleWidget {
public:
    explicit GridAccessible(KeyCheckGridView* view) : QAccessibleWidget(view, QAccessible::List) {}

    int childCount() const override
    {
        const KeyCheckState& state = grid()->gridModel()->state();
        // One child per letter: 40 questions with 4 choices make 160. child() and childAt() rely
        // on this numbering.
        return state.questionCount() * state.choiceCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        // Also protects the division below: with no choices the child count is 0, so every index
        // is turned away before it is divided by zero.
        if (index < 0 || index >= childCount())
            return nullptr;
        // A letter keeps the object made for it on first request. If its id no longer resolves, a
        // new one is made and takes its place in the map.
        auto found = m_children.find(index);
        if (found != m_children.end())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(found->second))
                return known;
        const int choices = grid()->gridModel()->state().choiceCount();
        // With 4 choices, index 10 is question 2 and choice 2, named "Question 3, C".
        auto* made = new GridLetterAccessible(grid(), index / choices, index % choices);
        // Registering hands the object to Qt's accessibility cache; only the id is kept here, for
        // lookup and for the clean-up in the destructor.
        m_children[index] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Searches only the letters already handed out; any other interface gives -1.
        for (const auto& [index, id] : m_children)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        KeyCheckGridView* view = grid();
        // Screen coordinates are turned into viewport ones, which indexAt and visualRect work in.
        const QPoint local = view->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view->indexAt(local);
        if (!index.isValid())
            return nullptr;
        const int choices = view->gridModel()->state().choiceCount();
        const std::optional<int> choice = KeyCheckCellGeometry::letterAt(view->visualRect(index), choices, local);
        // The reverse of the split in child(): question 2, choice 2 of 4 gives 10. A point between
        // the circles belongs to no letter.
        return choice ? child(index.row() * choices + *choice) : nullptr;
    }
    ~GridAccessible() override
    {
        // Must happen here, because the cache would otherwise keep letters whose grid is gone.
        for (const auto& [index, id] : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

private:
    KeyCheckGridView* grid() const { return static_cast<KeyCheckGridView*>(widget()); }
    mutable std::map<int, QAccessible::Id> m_children;
};

QAccessibleInterface* gridAccessibleFactory(const QString&, QObject* object)
{
    // Qt offers objects of all kinds to an installed factory; returning null lets it look
    // elsewhere for the rest.
    if (auto* view = qobject_cast<KeyCheckGridView*>(object))
        return new GridAccessible(view);
    return nullptr;
}

} // namespace

KeyCheckGridView::KeyCheckGridView(KeyCheckGridModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(new KeyCheckGridDelegate(this))
{
    // The initialiser of a static local runs once, so one installation serves all grids.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gridAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;

    setObjectName(QStringLiteral("keyCheckGrid"));
    setAccessibleName(QStringLiteral("The Key"));
    setModel(model);
    setItemDelegate(m_delegate);
    connect(m_delegate, &KeyCheckGridDelegate::letterClicked, this, &KeyCheckGridView::letterClicked);
    setViewMode(QListView::ListMode);
    // Left to right with wrapping makes the question numbers run across each line before going
    // down.
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // One size is measured for all items, which holds because the delegate gives every cell the
    // same one.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // This turns off editors only: the view still passes mouse events to the delegate's
    // editorEvent, which is how letters are clicked.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid never needs to scroll, as relayout() makes it tall enough for all its rows; the
    // sheet's scroll area moves it as a whole.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    relayout();
}

QRect KeyCheckGridView::letterRect(int question, int choice) const
{
    const QModelIndex index = m_model->index(question);
    if (!index.isValid())
        return {};
    return KeyCheckCellGeometry::letterRect(visualRect(index), choice);
}

void KeyCheckGridView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // A new width can change the number of columns, and with it the rows and the height.
    relayout();
}

void KeyCheckGridView::relayout()
{
    // Columns at least 196 wide and 14 apart, sharing the width; rows 6 apart. Each cell
    // sits in a grid slot that carries the gap after it, and the list wraps a slot that
    // would cross the right edge, so the slots together stay within the width.
    constexpr int minimum = 196;
    constexpr int columnGap = 14;
    constexpr int rowGap = 6;
    // Never less than one slot, so even a very narrow viewport gets one column with cells of the
    // minimum width.
    const int width = std::max(minimum + columnGap, viewport()->width());
    // A viewport 800 wide gives 800 / 210 = 3 columns and slots of 266; together they take 798,
    // and each cell is 252 wide.
    m_columns = std::max(1, width / (minimum + columnGap));
    const QSize slot(width / m_columns, KeyCheckCellGeometry::height + rowGap);
    // Set before the grid size, so the layout that brings on asks the delegate for the new width.
    m_delegate->setCellWidth(slot.width() - columnGap);
    if (gridSize() != slot)
        setGridSize(slot);
    // Rounds up: 40 questions in 3 columns need (40 + 2) / 3 = 14 rows.
    const int rows = (m_model->rowCount() + m_columns - 1) / m_columns;
    // The last row's gap is taken off again. With no questions the clamp leaves a height of 2
    // instead of a negative one.
    const int height = std::max(0, rows * slot.height() - rowGap) + 2;
    // Setting the height resizes the view and leads back here through resizeEvent; the test ends
    // that round as soon as the height is right.
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
}

// ---- The sheet ---------------------------------------------------------------------------

KeyCheckView::KeyCheckView(AppModel& model, const AppModel::KeyCheck& check, const Exam& exam, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_examID(check.examID)
    , m_state(check.key, exam)
    , m_source(TextStyles::plainLabel(m_state.sourceLine(), this))
    , m_message(TextStyles::plainLabel(m_state.headerMessage(), this))
    , m_differ(TextStyles::plainLabel(QString(), this))
    , m_gridModel(new KeyCheckGridModel(m_state, this))
    , m_grid(nullptr)
    , m_scroll(new QScrollArea(this))
    , m_status(TextStyles::plainLabel(QString(), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_use(new QPushButton(QStringLiteral("Use This Key"), this))
{
    setObjectName(QStringLiteral("keyCheckView"));
    setWindowTitle(KeyCheckState::title());
    // Blocks the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(760, 560);
    resize(860, 720);

    // Header.
    auto* title = TextStyles::plainLabel(KeyCheckState::title(), this);
    title->setFont(TextStyles::largeTitle(font()));
    Appearance::setSecondary(m_source);
    m_source->setObjectName(QStringLiteral("keySource"));
    m_message->setObjectName(QStringLiteral("keyCheckMessage"));
    m_message->setFont(TextStyles::callout(font()));
    m_message->setWordWrap(true);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(4);
    header->addWidget(title);
    header->addWidget(m_source);
    header->addWidget(m_message);

    // The scrolling content.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("keyCheckContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    if (check.gradingNote) {
        auto* panel = new TintedPanel(0.08, content);
        panel->setObjectName(QStringLiteral("gradingNote"));
        auto* icon = new QLabel(panel);
        // The symbol is as tall as a line of the note's text, so it sits level with the first line
        // when the note wraps.
        const int size = QFontMetrics(TextStyles::callout(font())).height();
        icon->setPixmap(symbolPixmap(QStringLiteral("doc.viewfinder"), size,
                                     palette().color(QPalette::Active, QPalette::WindowText), this));
        m_gradingNote = TextStyles::plainLabel(*check.gradingNote, panel);
        m_gradingNote->setFont(TextStyles::callout(font()));
        m_gradingNote->setWordWrap(true);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(6);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(m_gradingNote, 1);
        column->addWidget(panel);
    }

    // Built once and left out of refresh(): the notes describe how the key was read, which no
    // click changes.
    const std::vector<KeyCheckState::Note> notes = m_state.readingNotes();
    if (!notes.empty()) {
        auto* noteColumn = new QVBoxLayout;
        noteColumn->setSpacing(6);
        for (const KeyCheckState::Note& note : notes) {
            auto* label = new SymbolLabel(note.symbol, content);
            label->setText(note.text);
            label->textLabel()->setFont(TextStyles::callout(font()));
            label->textLabel()->setWordWrap(true);
            label->setColor(note.warning ? Appearance::attention() : palette().color(QPalette::Active, QPalette::WindowText));
            noteColumn->addWidget(label);
            m_notes.push_back(label);
        }
        column->addLayout(noteColumn);
    }

    // Without flagged reads the section isn't created, and m_rows stays empty. Rows are never
    // removed once made, so a settled question can still be changed.
    if (!m_state.needingReview().empty()) {
        m_needsLook = new QWidget(content);
        m_needsLook->setObjectName(QStringLiteral("needsLook"));
        auto* section = new QVBoxLayout(m_needsLook);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(12);
        auto* heading = TextStyles::plainLabel(QStringLiteral("Needs a Look"), m_needsLook);
        heading->setFont(TextStyles::headline(font()));
        section->addWidget(heading);
        if (const std::optional<QString> caption = m_state.needsLookCaption()) {
            m_caption = TextStyles::plainLabel(*caption, m_needsLook);
            m_caption->setFont(TextStyles::caption(font()));
            m_caption->setWordWrap(true);
            Appearance::setSecondary(m_caption);
            section->addWidget(m_caption);
        }
        for (const KeyRead& read : m_state.needingReview()) {
            auto* row = new KeyCheckRow(m_state, read, m_needsLook);
            // Refreshes the whole sheet and not just this row, because the choice also affects the
            // grid, the counts and the button.
            connect(row, &KeyCheckRow::letterChosen, this, [this](int question, int choice) {
                m_state.chooseRowLetter(question, choice);
                refresh();
            });
            connect(row, &KeyCheckRow::kept, this, [this](int question) {
                m_state.keep(question);
                refresh();
            });
            section->addWidget(row);
            m_rows.push_back(row);
        }
        column->addWidget(m_needsLook);
    }

    auto* keySection = new QVBoxLayout;
    keySection->setSpacing(8);
    auto* keyHeader = new QHBoxLayout;
    auto* keyTitle = TextStyles::plainLabel(QStringLiteral("The Key"), content);
    keyTitle->setFont(TextStyles::headline(font()));
    m_differ->setObjectName(QStringLiteral("differCount"));
    m_differ->setFont(TextStyles::caption(font()));
    TextStyles::setColor(m_differ, Appearance::attention());
    keyHeader->addWidget(keyTitle);
    keyHeader->addStretch(1);
    keyHeader->addWidget(m_differ);
    auto* keyCaption = TextStyles::plainLabel(
        QStringLiteral("Click a letter to change an answer. \u201Cwas \u2026\u201D shows the "
                       "answer in the key now, where the scan differs."),
        content);
    keyCaption->setFont(TextStyles::caption(font()));
    keyCaption->setWordWrap(true);
    Appearance::setSecondary(keyCaption);
    // Created this late because its parent is the scrolled content, which doesn't exist while the
    // members are initialised.
    m_grid = new KeyCheckGridView(m_gridModel, content);
    connect(m_grid, &KeyCheckGridView::letterClicked, this, [this](int question, int choice) {
        // A click here can settle a question in the section above, so the rows have to be
        // refreshed too.
        m_state.clickGridLetter(question, choice);
        refresh();
    });
    keySection->addLayout(keyHeader);
    keySection->addWidget(keyCaption);
    keySection->addWidget(m_grid);
    column->addLayout(keySection);
    column->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("keyCheckScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present, the height of the content can't change the width left for the
    // grid, which would in turn change its columns and height again.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Takes ownership of the content, which was created without a parent. As it is resizable, it
    // follows the width of the scroll area, and the grid's columns with it.
    m_scroll->setWidget(content);

    // Footer. Only "Use This Key" answers Return; no other button ever becomes the default.
    m_cancel->setObjectName(QStringLiteral("cancelKeyCheck"));
    m_cancel->setAutoDefault(false);
    // Nothing needs undoing on cancel: edits live only in m_state until useKey().
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_use->setObjectName(QStringLiteral("useKey"));
    m_use->setAutoDefault(false);
    m_use->setDefault(true);
    // The prominent button: white on the accent while it can be pressed, plain and quiet
    // while answers are left to settle; the same size either way.
    const QColor fill = accent(this);
    // The colours are read once, while the sheet is being built. name() writes them without alpha,
    // so the quiet text comes out opaque. The enabled rule replaces only colours, leaving padding
    // and border width alone.
    m_use->setStyleSheet(QStringLiteral("QPushButton#useKey { padding: 4px 14px; border-radius: 4px; "
                                        "border: 1px solid %3; background-color: %4; color: %5; }"
                                        "QPushButton#useKey:enabled { background-color: %1; color: white; "
                                        "border-color: %2; }")
                             .arg(fill.name(), fill.darker(125).name(), palette().color(QPalette::Mid).name(),
                                  palette().color(QPalette::Button).name(), secondary(palette()).name()));
    connect(m_use, &QPushButton::clicked, this, &KeyCheckView::useKey);
    m_status->setObjectName(QStringLiteral("keyCheckStatus"));
    m_status->setFont(TextStyles::callout(font()));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    footer->addWidget(m_status);
    footer->addSpacing(8);
    footer->addWidget(m_use);

    // Makes a new line on each call, since one widget can't sit in two places of the layout.
    const auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        return line;
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(divider());
    // The only stretching part, so header and footer stay in place while the middle takes up the
    // height.
    layout->addWidget(m_scroll, 1);
    layout->addWidget(divider());
    layout->addLayout(footer);

    // Must come last: it touches the rows, the grid model, the labels and the button, and gives
    // the status and difference labels their first text.
    refresh();
}

KeyCheckRow* KeyCheckView::row(int question) const
{
    // Only flagged questions have a row, so null is an ordinary result for the others.
    for (KeyCheckRow* row : m_rows)
        if (row->question() == question)
            return row;
    return nullptr;
}

void KeyCheckView::refresh()
{
    for (KeyCheckRow* row : m_rows)
        row->refresh(m_state);
    m_gridModel->refresh();
    const QString differ = m_state.differCountText();
    if (m_differ->text() != differ)
        m_differ->setText(differ);
    // Hidden while nothing differs.
    m_differ->setVisible(!differ.isEmpty());
    const KeyCheckState::Status status = m_state.status();
    if (m_status->text() != status.text)
        m_status->setText(status.text);
    TextStyles::setColor(m_status, status.warning ? Appearance::attention() : secondary(palette()));
    // Enabled once no flagged read is left unsettled; status() goes by the same count, so the
    // button and the text beside it change together.
    m_use->setEnabled(m_state.canUseKey());
}

void KeyCheckView::useKey()
{
    // Checked again because this can be called without going through the button, whose disabled
    // state would otherwise be the only barrier.
    if (!m_state.canUseKey())
        return;
    // A copy, because the call below can close the sheet while the answers are still being used.
    const std::vector<std::optional<int>> answers = m_state.answers();
    // Passes the id that came with the check, so the answers are tied to that test and not to
    // whichever is selected by now.
    m_model.useKey(answers, m_examID);
    // The model clears its key check, which closes the sheet through the window; a sheet
    // shown on its own closes here.
    if (isVisible())
        accept();
}
