#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// What an empty pane shows: a large symbol, a short title and one sentence, centred.
class UnavailableView : public QWidget {
public:
    UnavailableView(const QString& symbol, const QString& title, const QString& description,
                    QWidget* parent = nullptr);

    QString title() const;
    QString description() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshSymbol();

    QString m_symbolName;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_description;
};
