/*
 * Shows the more-apps entries as a scrolling column of link rows with a footer text below. The
 * view owns the list object, builds one row per visible entry and builds them all again whenever
 * the list reports changed entries; showing the view asks the list to refresh. A row measures
 * itself with the same layout routine that it paints with, and a click goes from the row through
 * the view to the openURL callback. The surrounding group paints the background and the
 * separators, reading their positions from the rows. A separate small widget offers a blurb and a
 * button.
 */
#include "MoreAppsListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sizes from the row's design, in device-independent pixels.
constexpr int rowHorizontalPadding = 12;
constexpr int rowVerticalPadding = 8; // the form's own inset plus the row's 2
constexpr int tileSize = 36;
constexpr int tileRadius = 8;
constexpr int symbolSize = 20;
constexpr int itemSpacing = 12;
constexpr int arrowSize = 16;
constexpr int lineSpacing = 2;
constexpr int groupRadius = 10;

QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont calloutFont(const QFont& base)
{
    QFont font = base;
    // The size never drops below 7 points: a base of 10 gives 9, and a base of 7.5 gives 7 rather
    // than 6.5.
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1));
    return font;
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.5));
    return font;
}

QColor secondaryTextColor(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

// An icon drawn in one flat colour: symbols are shapes; their own colours are ignored.
QPixmap tinted(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    // An icon without an image gives a null pixmap, which cannot be painted on; the caller gets it
    // back as it is.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the transparency already in the pixmap and replaces only the colour, so the
    // fill takes the symbol's shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}

// Rows are links: one element each, announced as a link, pressed by the screen reader's
// default action.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        // The cast relies on the factory below, which makes this interface only for objects whose
        // class name is MoreAppsRow.
        if (actionName == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true;
        state.linked = true;
        return state;
    }
};

QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object)
{
    // Qt asks with the class name from the meta-object, so this text must change along with the
    // class. Returning null for other classes leaves them to Qt's other factories.
    if (className == QLatin1String("MoreAppsRow") && object && object->isWidgetType())
        return new RowAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The section's rounded background, with a hairline between rows that starts where
// the texts start.
class RowGroup : public QWidget {
public:
    explicit RowGroup(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the border whole:
        // at a width of 100 the path runs from 0.5 to 99.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette().color(QPalette::Mid).lighter(125), 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(box, groupRadius, groupRadius);

        // The separators are straight, and without antialiasing they stay sharp instead of
        // spreading over two pixel lines.
        painter.setRenderHint(QPainter::Antialiasing, false);
        QColor hairline = palette().color(QPalette::Text);
        hairline.setAlphaF(0.12);
        painter.setPen(QPen(hairline, 1));
        QList<MoreAppsRow*> rows = findChildren<MoreAppsRow*>(Qt::FindDirectChildrenOnly);
        // Rows replaced by rebuildRows stay children of the group until they are deleted, but they
        // are hidden, so they are left out here.
        rows.removeIf([](const MoreAppsRow* row) { return row->isHidden(); });
        // The order of child objects need not be the order on screen, and the loop below draws
        // between neighbours.
        std::sort(rows.begin(), rows.end(),
                  [](const MoreAppsRow* a, const MoreAppsRow* b) { return a->y() < b->y(); });
        // 12 + 36 + 12 = 60, the same left edge that layoutFor gives the texts.
        const int textStart = rowHorizontalPadding + tileSize + itemSpacing;
        // The last row gets no line below it: three rows give two lines, and one row or none gives
        // none.
        for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
            // QRect::bottom() is the last pixel inside the row, so the line falls on the first
            // pixel after it: a row at y 2 with height 52 ends at 53 and the line is at 54.
            const int y = rows[i]->geometry().bottom() + 1;
            painter.drawLine(textStart, y, width() - 2, y);
        }
    }
};

} // namespace

// --- rows --------------------------------------------------------------------------------

struct MoreAppsRow::Geometry {
    // All rectangles are in the row's own coordinates; `detail` stays null when the entry has no
    // description, and paintEvent tests for that.
    QRect tile;
    QRect title;
    QRect detail;
    QRect arrow;
    int height = 0;
};

MoreAppsRow::MoreAppsRow(MoreAppsRowContent content, const MoreAppsSymbols::Lookup& symbols,
                                     QWidget* parent)
    : QAbstractButton(parent)
    , m_content(std::move(content))
{
    // The initializer of a local static runs once, so only the first row of the process installs
    // the factory.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A button takes "&" as the mark of its shortcut letter: "R&D Tools" would open on
    // Alt+D. A feed's name is words, so each "&" is doubled to show as one.
    setText(QString(m_content.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setAccessibleName(m_content.accessibleName);
    setAccessibleDescription(m_content.accessibleHint);
    // Fully encoded: a decoded link could carry markup into the tool tip.
    setToolTip(m_content.link.toString(QUrl::FullyEncoded));

    const qreal dpr = devicePixelRatioF();
    // The tile symbol is always white and is coloured once here. The arrow stays an icon, because
    // its colour can depend on the palette at the time of painting.
    m_tileSymbol = tinted(MoreAppsSymbols::resolve(symbols, m_content.symbol), symbolSize, Qt::white, dpr);
    m_arrow = MoreAppsSymbols::resolve(symbols, QStringLiteral("arrow.up.forward.app"));
}

// Serves both the height calculation and the painting, so a change here keeps the two in step. The
// fonts measured must be the ones paintEvent draws with, or text would be cut off or badly spaced.
MoreAppsRow::Geometry MoreAppsRow::layoutFor(int width) const
{
    Geometry g;
    const int textLeft = rowHorizontalPadding + tileSize + itemSpacing;
    // At a width of 320 this leaves 320 - 60 - 12 - 16 - 12 = 220 for the text. The floor of 40
    // keeps the wrapping width positive in a very narrow row.
    const int textWidth = std::max(40, width - textLeft - itemSpacing - arrowSize - rowHorizontalPadding);
    const QFontMetrics titleMetrics(headlineFont(font()));
    const QFontMetrics detailMetrics(calloutFont(font()));
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    // The very tall box lets the text wrap to as many lines as it needs; only the resulting height
    // is used.
    const QRect titleBox = titleMetrics.boundingRect(QRect(0, 0, textWidth, 100000), flags, m_content.title);
    const QRect detailBox = m_content.detail.isEmpty()
        ? QRect()
        : detailMetrics.boundingRect(QRect(0, 0, textWidth, 100000), flags, m_content.detail);
    const int textHeight = titleBox.height() + (detailBox.isNull() ? 0 : lineSpacing + detailBox.height());
    // A title of 18 and a detail of 16 need 18 + 2 + 16 = 36, as much as the tile, so the row is
    // 36 + 16 = 52 high. With a detail of 32 the text needs 52 and the row grows to 68.
    const int contentHeight = std::max(tileSize, textHeight);
    g.height = contentHeight + 2 * rowVerticalPadding;

    const int top = rowVerticalPadding;
    g.tile = QRect(rowHorizontalPadding, top + (contentHeight - tileSize) / 2, tileSize, tileSize);
    // Whichever of tile and text is shorter is centred against the other, so a row with only a
    // title has it level with the middle of the tile.
    const int textTop = top + (contentHeight - textHeight) / 2;
    g.title = QRect(textLeft, textTop, textWidth, titleBox.height());
    if (!detailBox.isNull())
        g.detail = QRect(textLeft, g.title.bottom() + 1 + lineSpacing, textWidth, detailBox.height());
    g.arrow = QRect(width - rowHorizontalPadding - arrowSize, top + (contentHeight - arrowSize) / 2, arrowSize, arrowSize);
    return g;
}

QSize MoreAppsRow::sizeHint() const
{
    // The hint follows the current width, because the height depends on how the text wraps there;
    // below 320 it is worked out for 320.
    const int width = std::max(320, this->width());
    return QSize(width, heightForWidth(width));
}

QSize MoreAppsRow::minimumSizeHint() const
{
    return QSize(200, tileSize + 2 * rowVerticalPadding);
}

int MoreAppsRow::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

void MoreAppsRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = layoutFor(width());
    const QColor accent = palette().color(QPalette::Highlight);

    // Pressing wins over hovering and gives the stronger wash, an alpha of 46 out of 255 instead
    // of 22.
    if (isDown() || m_hovered) {
        QColor wash = accent;
        wash.setAlpha(isDown() ? 46 : 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 2, -3, -2), 7, 7);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 7, 7);
    }

    QPainterPath tile;
    tile.addRoundedRect(QRectF(g.tile), tileRadius, tileRadius);
    QLinearGradient gradient(g.tile.topLeft(), g.tile.bottomLeft());
    gradient.setColorAt(0, m_content.tileColor.lighter(118));
    gradient.setColorAt(1, m_content.tileColor);
    painter.fillPath(tile, gradient);
    if (!m_tileSymbol.isNull()) {
        // The pixmap's size counts device pixels: 40 at a ratio of 2 becomes 20 in the painter's
        // units.
        const QSizeF symbol = QSizeF(m_tileSymbol.size()) / m_tileSymbol.devicePixelRatio();
        const QPointF at(g.tile.center().x() + 0.5 - symbol.width() / 2, g.tile.center().y() + 0.5 - symbol.height() / 2);
        painter.drawPixmap(at, m_tileSymbol);
    }

    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(headlineFont(font()));
    // Drawn from the content and not from text(), where each ampersand has been doubled.
    painter.drawText(g.title, flags, m_content.title);
    if (!g.detail.isNull()) {
        painter.setPen(secondaryTextColor(palette()));
        painter.setFont(calloutFont(font()));
        painter.drawText(g.detail, flags, m_content.detail);
    }

    // An invalid colour in the content means that none was chosen, and the palette's highlight
    // colour is used.
    const QColor arrowColor = m_content.arrowColor.isValid() ? m_content.arrowColor : accent;
    painter.drawPixmap(g.arrow.topLeft(), tinted(m_arrow, arrowSize, arrowColor, devicePixelRatioF()));
}

void MoreAppsRow::keyPressEvent(QKeyEvent* event)
{
    // A link row opens with Return as well as with the space bar.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // animateClick shows the row pressed for a moment and then emits clicked, so the keyboard
        // opens the link through the same connection as the mouse.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MoreAppsRow::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // The list view answers this by scrolling the row into sight, which keyboard users need when
    // they tab past the visible part.
    Q_EMIT focused();
}

void MoreAppsRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    // paintEvent reads the flag, so changing it shows nothing until a repaint is asked for.
    update();
    QAbstractButton::enterEvent(event);
}

void MoreAppsRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- the list view ---------------------------------------------------------------------------

MoreAppsListView::MoreAppsListView(const MoreAppsConfig& config, QWidget* parent, MoreAppsViewOptions options)
    : MoreAppsListView(new MoreAppsList(config, MoreAppsLoader::standard(config.hosts), true), std::move(options),
                       parent)
{
}

// The list passed in becomes a child of the view and is deleted with it, so the caller must not
// delete it. `m_texts` reads `m_options` because the parameter has been moved from; the class must
// therefore declare `m_options` first.
MoreAppsListView::MoreAppsListView(MoreAppsList* list, MoreAppsViewOptions options, QWidget* parent)
    : QWidget(parent)
    , m_list(list)
    , m_options(std::move(options))
    , m_texts(m_options.languageCode)
{
    m_list->setParent(this);
    // Calling an empty std::function throws, so the default is put in place before any row can be
    // clicked.
    if (!m_options.openURL)
        m_options.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long texts wrap instead of needing the
    // horizontal scroll bar that is switched off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    content->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(6);

    m_group = new RowGroup(content);
    m_rowsLayout = new QVBoxLayout(m_group);
    m_rowsLayout->setContentsMargins(0, 2, 0, 2);
    m_rowsLayout->setSpacing(0);
    column->addWidget(m_group);

    m_footer = new QLabel(content);
    // Plain text keeps the label from reading anything in the string as markup.
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setWordWrap(true);
    m_footer->setFont(captionFont(font()));
    m_footer->setContentsMargins(rowHorizontalPadding, 0, rowHorizontalPadding, 0);
    QPalette footerPalette = m_footer->palette();
    footerPalette.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_footer->setPalette(footerPalette);
    m_footer->setText(m_texts.footer(m_list->config().isDirect, m_list->config().hosts));
    column->addWidget(m_footer);
    column->addStretch(1);
    // The content is handed over once its layout is in place, as QScrollArea expects.
    m_scroll->setWidget(content);

    // The list was filled before this view could connect to it, so the first rows are built by
    // hand; the signal covers later changes.
    rebuildRows();
    connect(m_list, &MoreAppsList::appsChanged, this, &MoreAppsListView::rebuildRows);
}

std::vector<MoreAppsRow*> MoreAppsListView::rows() const
{
    // Reads the layout and not the child objects, so rows already replaced but not yet deleted are
    // not returned.
    std::vector<MoreAppsRow*> result;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto* row = qobject_cast<MoreAppsRow*>(m_rowsLayout->itemAt(i)->widget()))
            result.push_back(row);
    return result;
}

QString MoreAppsListView::footerText() const
{
    return m_footer->text();
}

void MoreAppsListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each showing, not only the first; whether the network is really asked is left to the
    // list's configuration and the loader.
    m_list->refresh();
}

void MoreAppsListView::rebuildRows()
{
    // The list changes only when a refresh brings a new feed; keep the keyboard on the
    // same entry when it is still there.
    QString focusedId;
    bool hadFocus = false;
    // rows() returns a vector of its own, so taking rows out of the layout does not disturb the
    // loop. Focus is read before the row is hidden, since hiding a widget takes its focus away.
    for (MoreAppsRow* row : rows()) {
        if (row->hasFocus()) {
            focusedId = row->content().id;
            hadFocus = true;
        }
        m_rowsLayout->removeWidget(row);
        // Deletion waits for the event loop, in case a row is still handling an event; hiding it
        // makes it disappear at once.
        row->deleteLater();
        row->hide();
    }

    const MoreAppsConfig& config = m_list->config();
    std::vector<MoreAppsRowContent> contents = moreAppsEntryRows(m_list->apps(), config, m_texts);
    if (config.isDirect)
        contents.push_back(SeeAllMacAppsRow::content(config, m_texts));

    MoreAppsRow* refocus = nullptr;
    for (MoreAppsRowContent& content : contents) {
        // The content is moved into the row, so the code below asks the row for its id and link
        // and no longer reads `content`.
        auto* row = new MoreAppsRow(std::move(content), m_options.symbols, m_group);
        connect(row, &QAbstractButton::clicked, this, [this, row] { m_options.openURL(row->content().link); });
        connect(row, &MoreAppsRow::focused, this, [this, row] { m_scroll->ensureWidgetVisible(row, 0, 8); });
        m_rowsLayout->addWidget(row);
        if (hadFocus && row->content().id == focusedId)
            refocus = row;
    }
    // Moving from the elements does not shorten the vector, so this still tells whether any row
    // was made.
    m_group->setVisible(!contents.empty());
    // Focus is given last, when all rows are in the layout and the group is shown. If the entry
    // has gone, no new row is focused here.
    if (refocus)
        refocus->setFocus();
}

// --- footer ---------------------------------------------------------------------------------

MoreAppsFooter::MoreAppsFooter(const QString& appName, std::function<void()> open, const MoreAppsTexts& texts,
                               QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    auto* blurb = new QLabel(texts.makerBlurb(appName), this);
    blurb->setTextFormat(Qt::PlainText);
    blurb->setFont(captionFont(font()));
    QPalette blurbPalette = blurb->palette();
    blurbPalette.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    blurb->setPalette(blurbPalette);
    row->addWidget(blurb, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* button = new QPushButton(texts.menuTitle(), this);
    button->setFont(captionFont(font()));
    // The callback is moved into the connection and lives as long as it does; with an empty
    // callback the button does nothing.
    connect(button, &QPushButton::clicked, this, [open = std::move(open)] {
        if (open)
            open();
    });
    row->addWidget(button, 0, Qt::AlignVCenter);
}
