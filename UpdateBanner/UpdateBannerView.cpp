/*
 * Draws the offer as a bar inside a window and as a popover with its notes, and passes the user's
 * choice to UpdateBanner::dismiss. The banner holds the offer: each offerChanged signal runs
 * refresh(), which sets the buttons and texts from it, then refreshTitle(), which fits the title
 * to the room left. The view keeps a reference to the banner, so the banner must outlive it. The
 * popover works on the offer it was built from and reports back by signals, while a link click
 * reads the banner's offer again. Links from both go through openChecked().
 */
#include "UpdateBannerView.h"

#include "UpdateBannerLanguage.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Keys are decoded as UTF-8 because several hold a curly apostrophe, and the lookup needs the
// exact English text.
QString t(const char* key, const QStringList& args = {})
{
    return updateBannerLanguage::text(QString::fromUtf8(key), args);
}

std::function<void(const QUrl&)>& linkOpener()
{
    // One opener is shared by all views in the process. It starts empty, which means the desktop's
    // browser.
    static std::function<void(const QUrl&)> opener;
    return opener;
}

// Release-notes links come from the feed: only https pages open, in the browser.
void openChecked(const std::optional<QUrl>& url)
{
    if (!url || url->scheme() != u"https" || url->host().isEmpty())
        return;
    if (linkOpener())
        linkOpener()(*url);
    else
        QDesktopServices::openUrl(*url);
}

QString installTitle(UpdateBannerStage stage)
{
    return stage == UpdateBannerStage::installing ? t("Restart to Update") : t("Install");
}

QFont calloutFont(const QFont& base)
{
    QFont font = base;
    // A font sized in pixels reports -1 points and is left as it is. Otherwise the size shrinks in
    // proportion, 13 points becoming 12.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    return font;
}

void styleAsLink(QPushButton* button)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Colours are named by palette role, so the link follows the desktop's theme instead of a
    // fixed blue.
    button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 2px 4px; }"
                                         "QPushButton:hover { text-decoration: underline; }"));
}

void styleAsProminent(QPushButton* button)
{
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: 1px solid "
        "palette(highlight); border-radius: 4px; padding: 3px 12px; }"
        "QPushButton:pressed { background: palette(dark); }"));
}

} // namespace

// ---- The notes popover -------------------------------------------------------------------

UpdateBannerNotesPopover::UpdateBannerNotesPopover(const UpdateBannerOffer& offer, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_notes(new QTextEdit(this))
    , m_close(new QPushButton(t("Close"), this))
    , m_install(new QPushButton(installTitle(offer.stage), this))
{
    setObjectName(QStringLiteral("updateBannerNotes"));
    // Closing also deletes the popover, so whoever keeps it needs a guarded pointer, as m_popover
    // is.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(380);

    auto* heading = new QLabel(t("What’s New in %1 %2", {offer.appName, offer.version}), this);
    // A label left to guess the format would render markup found in the app name or version.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);

    // Notes are shown as they came: never as rich text.
    m_notes->setAcceptRichText(false);
    m_notes->setReadOnly(true);
    m_notes->setPlainText(offer.notes);
    m_notes->setFont(calloutFont(m_notes->font()));
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This must follow setReadOnly(), which resets the interaction flags and would drop selection
    // by keyboard.
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette notesPalette = m_notes->palette();
    // The text area takes the window colour, so the notes blend into the popover rather than sit
    // in a white box.
    notesPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    m_notes->setPalette(notesPalette);
    // As tall as the notes, up to 320; longer notes scroll.
    const int textWidth = 380 - 2 * 14 - m_notes->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The height depends on where lines wrap, so text and font are set before this and the width
    // before measuring. The scroll bar's width is taken off even when none shows: with a 16-pixel
    // bar, 380 - 28 - 16 leaves 336.
    m_notes->document()->setTextWidth(textWidth);
    // Rounded up so the last line is not cut: a document 101.2 high, without a frame, asks for 102
    // + 4 = 106. The clamp below keeps very short notes at 24 and turns 500 into 320.
    const int wanted = int(std::ceil(m_notes->document()->size().height())) + 2 * m_notes->frameWidth() + 4;
    m_notes->setFixedHeight(std::clamp(wanted, 24, 320));

    auto* buttons = new QHBoxLayout;
    // Without a link the button is never made, and openNotesButton() returns null.
    if (offer.notesURL) {
        m_openNotes = new QPushButton(t("Open Release Notes"), this);
        styleAsLink(m_openNotes);
        buttons->addWidget(m_openNotes);
        connect(m_openNotes, &QPushButton::clicked, this, &UpdateBannerNotesPopover::openLinkRequested);
    }
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_install);
    styleAsProminent(m_install);
    m_close->setToolTip(QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText));
    m_install->setToolTip(QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_install, &QPushButton::clicked, this, &UpdateBannerNotesPopover::installRequested);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(heading);
    column->addWidget(m_notes);
    column->addLayout(buttons);
    m_install->setFocus();
}

void UpdateBannerNotesPopover::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // Goes through the button, so the key and the mouse send the same installRequested signal.
        m_install->click();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

// ---- The bar -------------------------------------------------------------------------------

UpdateBannerView::UpdateBannerView(UpdateBanner& banner, QWidget* parent)
    : QWidget(parent)
    , m_banner(banner)
    , m_icon(new QLabel(this))
    , m_titleArea(new QWidget(this))
    , m_title(new QLabel(m_titleArea))
    , m_current(new QLabel(m_titleArea))
{
    setObjectName(QStringLiteral("UpdateBanner"));
    setAccessibleName(t("Update available"));
    setFont(calloutFont(font()));
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    // Tries two theme icons in turn and ends with the style's own arrow, so a desktop without an
    // icon theme still gets a symbol.
    const QIcon download = QIcon::fromTheme(QStringLiteral("emblem-downloads"),
                                            QIcon::fromTheme(QStringLiteral("go-down"),
                                                             style()->standardIcon(QStyle::SP_ArrowDown)));
    m_icon->setPixmap(download.pixmap(iconSize, iconSize, QIcon::Disabled));
    m_icon->setAccessibleName(QString());
    m_icon->setFocusPolicy(Qt::NoFocus);

    // The title is one line that never wraps: which of its three forms shows follows the
    // room it has (resizeEvent).
    for (QLabel* label : {m_title, m_current}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        // Fixed width keeps each label as wide as its text, and the stretch after them takes the
        // rest of the area.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QFont medium = m_title->font();
    medium.setWeight(QFont::Medium);
    m_title->setFont(medium);
    // The secondary colour: the text colour most of the way to the bar's.
    QPalette secondary = m_current->palette();
    const QColor text = secondary.color(QPalette::WindowText);
    const QColor back = secondary.color(QPalette::Window);
    secondary.setColor(QPalette::WindowText, QColor::fromRgbF(text.redF() * 0.5f + back.redF() * 0.5f,
                                                              text.greenF() * 0.5f + back.greenF() * 0.5f,
                                                              text.blueF() * 0.5f + back.blueF() * 0.5f));
    m_current->setPalette(secondary);
    auto* titleRow = new QHBoxLayout(m_titleArea);
    titleRow->setContentsMargins(0, 0, 0, 0);
    // chooseTitle() adds the same 4 between the two labels. Change both together, or the full form
    // is picked when it does not quite fit.
    titleRow->setSpacing(4);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_current);
    titleRow->addStretch(1);
    // Ignored makes the row disregard the labels' width, so the area takes what the buttons leave
    // and may shrink below its text. It also means that changing the title cannot change the
    // area's width and set off another resize.
    m_titleArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_titleArea->setMinimumWidth(0);
    m_titleArea->installEventFilter(this);

    // Created in the order they stand in the bar, which is also the order Tab visits them.
    m_whatsNew = makeButton(t("What’s New"), Qt::Key_N, {});
    m_skip = makeButton(t("Skip This Version"), Qt::Key_S, {});
    m_later = makeButton(t("Later"), Qt::Key_L, t("Hides this until the next check."));
    m_install = makeButton(t("Install"), Qt::Key_I, {});
    styleAsLink(m_whatsNew);
    styleAsProminent(m_install);

    connect(m_whatsNew, &QPushButton::clicked, this, &UpdateBannerView::whatsNew);
    connect(m_skip, &QPushButton::clicked, this, [this] { m_banner.dismiss(UpdateBannerChoice::skip); });
    connect(m_later, &QPushButton::clicked, this, [this] { m_banner.dismiss(UpdateBannerChoice::later); });
    connect(m_install, &QPushButton::clicked, this, [this] { m_banner.dismiss(UpdateBannerChoice::install); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_titleArea, 1);
    row->addSpacing(6);
    for (QPushButton* button : {m_whatsNew, m_skip, m_later, m_install})
        row->addWidget(button, 0, Qt::AlignVCenter);

    connect(&m_banner, &UpdateBanner::offerChanged, this, &UpdateBannerView::refresh);
    // Runs last because it touches every child made above. It is needed since an offer may already
    // exist, for which no further signal would come.
    refresh();
}

QPushButton* UpdateBannerView::makeButton(const QString& text, Qt::Key key, const QString& hint)
{
    auto* button = new QPushButton(text, this);
    // Reached by Tab but not focused by a click, so clicking the bar does not take the focus from
    // the text being edited in the window.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleDescription(hint);
    // Ctrl+Alt+Shift: Ctrl+Alt+L locks the screen on common desktops, and the Meta key
    // belongs to the desktop.
    const QKeySequence keys(Qt::CTRL | Qt::ALT | Qt::SHIFT | key);
    button->setToolTip(keys.toString(QKeySequence::NativeText));
    auto* shortcut = new QShortcut(keys, button);
    // The shortcut works wherever the focus is within the same window. The button owns it, so both
    // go together.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, button, [button] {
        // A hidden button must not act: while installing, the Skip shortcut does nothing.
        if (button->isVisible() && button->isEnabled())
            button->click();
    });
    return button;
}

UpdateBannerTitle UpdateBannerView::chooseTitle(int availableWidth, int currentWidth, int room)
{
    // With widths 200 and 150 the full form needs 354: room for 354 shows it, 353 down to 200
    // shows name and version, and 199 falls back to the version alone.
    if (availableWidth + 4 + currentWidth <= room)
        return UpdateBannerTitle::full;
    if (availableWidth <= room)
        return UpdateBannerTitle::nameAndVersion;
    return UpdateBannerTitle::versionOnly;
}

void UpdateBannerView::setLinkOpener(std::function<void(const QUrl&)> opener)
{
    linkOpener() = std::move(opener);
}

QList<QPushButton*> UpdateBannerView::visibleButtons() const
{
    QList<QPushButton*> shown;
    for (QPushButton* button : {m_whatsNew, m_skip, m_later, m_install})
        if (!button->isHidden())
            shown.append(button);
    return shown;
}

void UpdateBannerView::refresh()
{
    // The offer can vanish while the notes are open, so the popover is closed along with the bar.
    const auto& offer = m_banner.offer();
    if (!offer) {
        if (m_popover)
            m_popover->close();
        hide();
        return;
    }
    const std::vector<UpdateBannerAction> actions = offer->actions();
    const auto has = [&actions](UpdateBannerAction action) {
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    };
    m_whatsNew->setHidden(!has(UpdateBannerAction::whatsNew));
    m_skip->setHidden(!has(UpdateBannerAction::skip));
    m_later->setHidden(!has(UpdateBannerAction::later));
    m_install->setHidden(!has(UpdateBannerAction::install));
    // Texts are set before refreshTitle(), which measures the current-version label by the text it
    // holds.
    m_install->setText(installTitle(offer->stage));
    m_whatsNew->setAccessibleDescription(t("Shows what changed in version %1.", {offer->version}));
    m_skip->setAccessibleDescription(t("Won’t offer version %1 again. Later versions still show here.", {offer->version}));
    m_install->setAccessibleDescription(t("Downloads the update, then restarts %1.", {offer->appName}));
    m_current->setText(t("You have version %1.", {offer->currentVersion}));
    refreshTitle();
    // Without a parent, show() would open the bar as a window of its own.
    if (parentWidget())
        show();
}

void UpdateBannerView::refreshTitle()
{
    const auto& offer = m_banner.offer();
    if (!offer)
        return;
    const QString available = t("%1 %2 is available", {offer->appName, offer->version});
    // Both widths are measured from the long texts, not from the labels, which may now hold the
    // short form or be hidden. That lets the title grow back when the window widens.
    const int availableWidth = m_title->fontMetrics().horizontalAdvance(available);
    const int currentWidth = m_current->fontMetrics().horizontalAdvance(m_current->text());
    m_titleShown = chooseTitle(availableWidth, currentWidth, m_titleArea->width());
    // A version too long even for the short form ends in an ellipsis, never mid-letter.
    m_title->setText(m_titleShown == UpdateBannerTitle::versionOnly
                         ? m_title->fontMetrics().elidedText(t("Version %1", {offer->version}), Qt::ElideRight,
                                                             std::max(0, m_titleArea->width()))
                         : available);
    m_current->setVisible(m_titleShown == UpdateBannerTitle::full);
    // Screen readers read the title as one element, whichever form shows.
    m_titleArea->setAccessibleName(m_titleShown == UpdateBannerTitle::full
                                       ? available + QLatin1Char(' ') + m_current->text()
                                       : m_title->text());
}

void UpdateBannerView::whatsNew()
{
    const auto& offer = m_banner.offer();
    if (!offer)
        return;
    // With a link and no notes there is nothing to put in a popover, so the page opens directly.
    // With both, the popover offers the link.
    if (offer->notes.isEmpty() && offer->notesURL) {
        openChecked(offer->notesURL);
        return;
    }
    // The old popover is closed before m_popover moves on to the new one, or it would stay open
    // with nothing referring to it.
    if (m_popover)
        m_popover->close();
    auto* popover = new UpdateBannerNotesPopover(*offer, this);
    m_popover = popover;
    connect(popover, &UpdateBannerNotesPopover::openLinkRequested, this, &UpdateBannerView::openNotesLink);
    connect(popover, &UpdateBannerNotesPopover::installRequested, this, [this, popover] {
        // The popover goes first, then the choice.
        popover->close();
        // close() deletes the popover later, from the event loop, so returning into its signal
        // from here still finds it alive.
        m_banner.dismiss(UpdateBannerChoice::install);
    });
    // The final size is needed before the position, which is worked out from the popover's width.
    popover->adjustSize();
    QPoint below = m_whatsNew->mapToGlobal(QPoint(0, m_whatsNew->height()));
    // Kept on the window's screen, under the button.
    if (const QScreen* screen = m_whatsNew->screen()) {
        const QRect room = screen->availableGeometry();
        // On a screen spanning 0 to 1919, a button at 1700 puts the 380-wide popover at 1539. The
        // inner max covers a screen narrower than the popover, where the upper limit would fall
        // below the lower one and std::clamp would be undefined.
        below.setX(std::clamp(below.x(), room.left(), std::max(room.left(), room.right() - popover->width())));
    }
    popover->move(below);
    popover->show();
    popover->installButton()->setFocus();
}

void UpdateBannerView::openNotesLink()
{
    // Read afresh, as the offer may have changed or gone since the popover opened.
    if (const auto& offer = m_banner.offer())
        openChecked(offer->notesURL);
}

QSize UpdateBannerView::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    return {hint.width(), std::max(30, hint.height())};
}

QSize UpdateBannerView::minimumSizeHint() const
{
    // Reporting no minimum width lets a narrow window shrink the bar instead of being held wide by
    // it. The height keeps the same floor of 30 as sizeHint().
    return {0, std::max(30, QWidget::minimumSizeHint().height())};
}

void UpdateBannerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshTitle();
}

bool UpdateBannerView::eventFilter(QObject* watched, QEvent* event)
{
    // The row's layout sets the area's width, which can change without the bar changing size, as
    // when Skip is hidden. resizeEvent() alone would miss that. The event is watched, not
    // consumed.
    if (watched == m_titleArea && event->type() == QEvent::Resize)
        refreshTitle();
    return QWidget::eventFilter(watched, event);
}

void UpdateBannerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A bar a shade off the window colour, with a divider along its bottom edge.
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(104));
    painter.setPen(palette().color(QPalette::Mid));
    // The last pixel row is height - 1, so a bar 30 high has its divider at 29. It is drawn after
    // the fill, which would cover it.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
