#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The symbols the screens show, named as the rest of the app names them ("printer",
// "doc.viewfinder", "books.vertical"…). Each name maps to a freedesktop icon-theme name
// and to a monochrome SVG compiled into the binary; a desktop without that theme icon
// (Xvfb, CI, a bare window manager) still shows the bundled drawing. One table, so every
// screen draws the same symbol for the same idea.
namespace Symbols {

// The icon for a symbol: the theme's icon when the desktop has one, else the bundled
// drawing in the palette's text colour (greyed when disabled, light on a selection).
// An unknown name answers a null icon.
QIcon icon(const QString& name);

// The bundled drawing alone, in the palette's colours: for places that must look the
// same on every desktop (the help topics, the empty library).
QIcon bundledIcon(const QString& name);

// The bundled drawing at `size` device-independent pixels in one colour, for a given
// device pixel ratio. Null for an unknown name.
QPixmap tinted(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The freedesktop theme name a symbol maps to; empty for an unknown name.
QString themeName(const QString& name);

// Every symbol of the table, in its order.
QStringList names();

} // namespace Symbols
