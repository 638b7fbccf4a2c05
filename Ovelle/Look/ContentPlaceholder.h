#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// What an empty pane shows: a symbol, a short title, one sentence and, where there is
// one, a button.
class ContentPlaceholder : public QWidget {
public:
    ContentPlaceholder(const QString& symbol, QWidget* parent);

    void setTexts(const QString& title, const QString& description);
    // A button under the text; null when the placeholder has none.
    QPushButton* button() const { return m_button; }
    QPushButton* addButton(const QString& text);

    QString title() const;
    QString description() const;

private:
    QLabel* m_title;
    QLabel* m_description;
    QPushButton* m_button = nullptr;
    QVBoxLayout* m_column;
};
