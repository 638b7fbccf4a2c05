#pragma once

#include <QColor>

// The colours the Grade step marks answers with, shared by the scan overlay, its legend
// and the sheet table, so a colour means the same thing everywhere.
namespace MarkColors {

inline QColor right() { return QColor(0x28, 0xA7, 0x45); }   // green: right, settled
inline QColor wrong() { return QColor(0xE5, 0x39, 0x35); }   // red: wrong
inline QColor review() { return QColor(0xF0, 0x8C, 0x00); }  // orange: still needs a look

} // namespace MarkColors
