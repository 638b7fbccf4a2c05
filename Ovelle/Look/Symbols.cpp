/*
 * Turns the app's symbol names into icons and pixmaps through one constant table. Each lookup goes
 * through find, and an unknown name ends in a null or empty result. icon prefers the desktop theme
 * and hands it bundledIcon as the fallback. bundledIcon wraps the name in an engine that holds no
 * pixels: whenever it is asked to draw, it picks a palette colour and calls tinted, which renders
 * the SVG and recolours it.
 */
#include "Look/Symbols.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <array>

namespace {

struct Symbol {
    const char* name;   // the app's name for it
    const char* theme;  // the freedesktop icon-naming name (or a name common themes carry)
};

// Theme names from the freedesktop icon naming specification where one fits; the others
// are names that Adwaita and Breeze both ship.
constexpr std::array symbols{
    Symbol{"checklist", "view-list-details"},
    Symbol{"plus.circle", "list-add"},
    Symbol{"books.vertical", "accessories-dictionary"},
    Symbol{"doc.viewfinder", "scanner"},
    Symbol{"printer", "document-print"},
    Symbol{"iphone", "phone"},
    Symbol{"key", "dialog-password"},
    Symbol{"arrow.triangle.2.circlepath", "view-refresh"},
    Symbol{"pencil", "document-edit"},
    Symbol{"shuffle", "media-playlist-shuffle"},
    Symbol{"graduationcap", "applications-education"},
    Symbol{"lock.shield", "security-high"},
    Symbol{"trash", "edit-delete"},
    Symbol{"plus.square.on.square", "edit-copy"},
    Symbol{"questionmark.circle", "help-browser"},
    Symbol{"doc", "text-x-generic"},
    Symbol{"doc.text", "x-office-document"},
    Symbol{"info.circle", "dialog-information"},
    Symbol{"viewfinder", "zoom-fit-best"},
    Symbol{"list.bullet.rectangle", "view-list-details"},
    Symbol{"checkmark.circle.fill", "emblem-ok-symbolic"},
    Symbol{"checkmark.seal", "emblem-default"},
    Symbol{"exclamationmark.bubble", "dialog-warning"},
    Symbol{"doc.questionmark", "dialog-question"},
    Symbol{"doc.on.doc", "edit-copy"},
    Symbol{"circle.dashed", "checkbox"},
    Symbol{"circle.grid.2x1.fill", "media-record"},
    Symbol{"circle.lefthalf.filled", "contrast"},
    Symbol{"person.text.rectangle", "contact-new"},
    Symbol{"lock.fill", "changes-prevent"},
    Symbol{"exclamationmark.triangle.fill", "dialog-warning"},
    Symbol{"exclamationmark.circle.fill", "dialog-error"},
    Symbol{"arrow.triangle.swap", "view-sort"},
    Symbol{"doc.badge.ellipsis", "document-properties"},
    Symbol{"square.on.square", "edit-copy"},
    Symbol{"doc.text.magnifyingglass", "edit-find"},
    Symbol{"photo", "image-x-generic"},
    Symbol{"chart.bar", "office-chart-bar"},
    Symbol{"checkmark.seal.fill", "emblem-default"},
    Symbol{"tablecells", "x-office-spreadsheet"},
    Symbol{"doc.richtext", "x-office-document"},
};

// Compares names exactly, case included, and answers a pointer into the constant table, so it
// stays valid for the whole run. Callers must check for null.
const Symbol* find(const QString& name)
{
    for (const Symbol& symbol : symbols)
        if (name == QLatin1String(symbol.name))
            return &symbol;
    return nullptr;
}

// The file carries the app's name, not the theme's: "printer" gives ":/symbols/printer.svg". A new
// table entry therefore needs a drawing under that same name.
QString resourcePath(const QString& name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// Draws the monochrome SVG in the colour of the mode it is asked for, read from the
// application palette at paint time, so a palette set after the icon was made still
// applies.
class TintedSymbolEngine : public QIconEngine {
public:
    explicit TintedSymbolEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The ratio of the device painted on keeps the drawing sharp on a dense screen; a painter
        // without a device counts as 1.0.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        const QPixmap pixmap = Symbols::tinted(m_name, side, colorFor(mode), ratio);
        // The symbol stays square and centred: in a rect 24 wide and 16 high the side is 16, and
        // the drawing starts 4 to the right of the rect's left edge.
        const QPoint origin(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->drawPixmap(QRect(origin, QSize(side, side)), pixmap);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // No ratio is passed, so the size counts in plain pixels: a request for 24 by 16 gives a
        // pixmap 16 by 16.
        return Symbols::tinted(m_name, std::min(size.width(), size.height()), colorFor(mode));
    }

    // The name is the engine's whole state, so a copy made from it draws the same; the caller owns
    // the new engine.
    QIconEngine* clone() const override { return new TintedSymbolEngine(m_name); }
    QString key() const override { return QStringLiteral("OvelleSymbol"); }
    QString iconName() override { return m_name; }

private:
    static QColor colorFor(QIcon::Mode mode)
    {
        const QPalette palette = QApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        // Normal and Active share the colour returned after the switch. It is taken from the
        // palette's Active group, so an icon does not change when its window loses focus.
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::Active, QPalette::WindowText);
    }

    QString m_name;
};

} // namespace

namespace Symbols {

QString themeName(const QString& name)
{
    const Symbol* symbol = find(name);
    return symbol ? QString::fromLatin1(symbol->theme) : QString();
}

QStringList names()
{
    QStringList list;
    for (const Symbol& symbol : symbols)
        list.append(QString::fromLatin1(symbol.name));
    return list;
}

QIcon bundledIcon(const QString& name)
{
    // Checked here so that an unknown name gives an icon for which isNull is true, rather than one
    // with an engine that draws nothing.
    if (!find(name))
        return {};
    return QIcon(new TintedSymbolEngine(name));
}

QIcon icon(const QString& name)
{
    // Several symbols share a theme name, such as "doc.on.doc" and "square.on.square" with
    // "edit-copy", so they look alike where the theme has that icon and can differ only in the
    // bundled drawings.
    const Symbol* symbol = find(name);
    if (!symbol)
        return {};
    // With no icon theme at all, fromTheme answers the fallback.
    return QIcon::fromTheme(QString::fromLatin1(symbol->theme), bundledIcon(name));
}

QPixmap tinted(const QString& name, int size, const QColor& color, qreal devicePixelRatio)
{
    if (!find(name) || size <= 0)
        return {};
    // Size 16 at a ratio of 1.25 renders 20 pixels. The lower bound matters for tiny results: size
    // 1 at 0.25 would round to 0.
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    // The SVG icon engine renders the drawing at the exact pixel size asked for.
    const QIcon drawing(resourcePath(name));
    // The format needs an alpha channel, since the tinting below takes the symbol's shape from it.
    // A drawing that yields no pixmap becomes a null image here and is caught by the next check.
    QImage image = drawing.pixmap(QSize(pixels, pixels)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // An answer of another size is fitted into the square; one that is not square keeps its
    // proportions and so stays shorter on one side.
    if (image.size() != QSize(pixels, pixels))
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&image);
    // SourceIn replaces the drawing's own colours and keeps its coverage: an edge pixel of half
    // opacity gets the new colour at half strength.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Tells Qt how dense the pixels are, so the 20 rendered for size 16 at 1.25 take up 16 units
    // on screen.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace Symbols
