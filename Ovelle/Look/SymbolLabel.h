#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A label that shows a symbol before its text (the lock notice, the roster hint).
class SymbolLabel : public QWidget {
public:
    SymbolLabel(const QString& symbol, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QLabel* textLabel() const { return m_text; }
    void setColor(const QColor& color);

private:
    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_text;
};

// A label holding a symbol drawn in one colour, `size` pixels square.
QLabel* tintedSymbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent);
